// Reading a large eight-channel ZCA file record by record against a plain
// read of the same bytes, and the number of blocks a seek by time reads as
// the file grows. Files are generated into the temporary folder and deleted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/ZCAfile.h"

namespace {

const VRT64 kStart(2022, 7, 1, 21, 0, 0, 0);

std::string MakeFile(double megabytes, const char* tag) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("qw_bench_" + std::string(tag) + ".zca")).string();
    ZCAfile w;
    w.SetFileName(path);
    for (int i = 0; i < 8; ++i) w.AddChannel(ChannelData());
    w.Create();
    w.WriteRecordAtTime(kStart);
    uint8_t rec[ZCAfile::kMaxRecordBytes];
    const double target = megabytes * 1024 * 1024;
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

void BM_ZcaReadRecords(benchmark::State& state) {
    const std::string path = MakeFile(500, "read");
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
    std::filesystem::remove(path);
}
BENCHMARK(BM_ZcaReadRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainRead(benchmark::State& state) {
    const std::string path = MakeFile(500, "plain");
    std::vector<char> buffer(512);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        size_t total = 0;
        while (size_t got = std::fread(buffer.data(), 1, buffer.size(), f)) total += got;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Blocks read per FindOffsetOfTime, without and with an offset table, for
// files of 1, 8, 64 and 500 MB.
void BM_SeekByTimeBlocks(benchmark::State& state) {
    const double mb = double(state.range(0));
    const bool table = state.range(1) != 0;
    const std::string path = MakeFile(mb, "seek");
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
    std::filesystem::remove(path);
}
BENCHMARK(BM_SeekByTimeBlocks)
    ->ArgsProduct({{1, 8, 64, 500}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace
