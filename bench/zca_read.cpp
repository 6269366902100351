// Reading a large eight-channel ZCA file record by record against a plain
// read of the same bytes, and the number of blocks a seek by time reads as
// the file grows. Each size of file is generated once a run into the scratch
// folder, reused by every benchmark that reads it, and removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/ZCAfile.h"
#include "tests/support/ScratchDir.h"

namespace {

const VRT64 kStart(2022, 7, 1, 21, 0, 0, 0);

std::string MakeFile(int megabytes) {
    const std::string path = qwtest::ProcessScratch().path() + "bench_" + std::to_string(megabytes) + "mb.zca";
    ZCAfile w;
    w.SetFileName(path);
    for (int i = 0; i < 8; ++i) w.AddChannel(ChannelData());
    w.Create();
    w.WriteRecordAtTime(kStart);
    uint8_t rec[ZCAfile::kMaxRecordBytes];
    const double target = double(megabytes) * 1024 * 1024;
    uint32_t x = 1;
    for (int64_t i = 0;; ++i) {
        x = x * 1103515245u + 12345u;
        int len = 0;
        for (int ch = 1; ch <= 8; ++ch)
            if ((x >> (ch + 8)) & 1u) rec[len++] = uint8_t(0x80 | ch);
        if (len == 0) rec[len++] = 0x81;
        const int64_t delta = 20 + (x >> 20) % 400;
        int64_t d = delta;
        do { rec[len++] = uint8_t(d & 0x7F); d >>= 7; } while (d);
        w.AppendRecordBytes(rec, len, delta);
        if ((i & 0xFFFF) == 0 && w.GetPosition() >= target) break;
    }
    w.CloseWrite();
    return path;
}

// The file of that size, made on first use.
const std::string& FileOf(int megabytes) {
    static std::map<int, std::string> files;
    auto it = files.find(megabytes);
    if (it == files.end()) it = files.emplace(megabytes, MakeFile(megabytes)).first;
    return it->second;
}

void BM_ZcaReadRecords(benchmark::State& state) {
    const std::string& path = FileOf(500);
    int64_t records = 0;
    for (auto _ : state) {
        ZCAfile f;
        f.SetFileName(path);
        f.Open();
        records = 0;
        while (f.ReadRecord() > 0) ++records;
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = double(records);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ZcaReadRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = FileOf(500);
    std::vector<char> buffer(512);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        size_t total = 0;
        while (size_t got = std::fread(buffer.data(), 1, buffer.size(), f)) total += got;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Blocks read per FindOffsetOfTime, without and with an offset table, for
// files of 1, 8, 64 and 500 MB.
void BM_SeekByTimeBlocks(benchmark::State& state) {
    const bool table = state.range(1) != 0;
    const std::string& path = FileOf(int(state.range(0)));
    ZCAfile f;
    f.SetFileName(path);
    f.Open();
    if (table) f.BuildOffsetTable(1000);
    const int64_t span = (f.GetEndTime() - f.GetStartTime()).GetValue();
    uint64_t seeks = 0, blocks = 0;
    uint32_t x = 7;
    for (auto _ : state) {
        x = x * 1103515245u + 12345u;
        const VRT64 t = f.GetStartTime() + int64_t(double(x % 1000003) / 1000003.0 * double(span));
        const uint64_t before = f.GetBlockReadCount();
        benchmark::DoNotOptimize(f.FindOffsetOfTime(t));
        blocks += f.GetBlockReadCount() - before;
        ++seeks;
    }
    state.counters["data_blocks"] = f.GetDataLength() / 512;
    state.counters["blocks_per_seek"] = double(blocks) / double(seeks);
    f.Close();
}
BENCHMARK(BM_SeekByTimeBlocks)
    ->ArgsProduct({{1, 8, 64, 500}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace
