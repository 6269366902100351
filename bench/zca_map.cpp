// One pass over a large eight-channel ZCA file: activity-map generation and
// the TDOA export beside their floors, the reader's own record pass and
// read() of the same bytes. The file is written once per run into a
// scratch folder that is removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/ZCAfile.h"
#include "platform/CpuFeatures.h"
#include "tests/support/ScratchDir.h"
#include "zca/ActivityMapGenerator.h"
#include "zca/ZcaArrayExports.h"
#include "zca/ZcaFrequencyLayout.h"

namespace {

const VRT64 kStart(2022, 7, 1, 21, 0, 0, 0);

// Inside the process's scratch folder, which goes at exit.
const std::string& Scratch() {
    static const std::string dir = qwtest::FreshFolder("zca_map");
    return dir;
}

// About 100 MB: each channel in about half the records, 20..419 us apart,
// so that many spans fall inside the accepted range.
const std::string& File() {
    static const std::string path = [] {
        const std::string p = Scratch() + "/night.zca";
        ZCAfile w;
        w.SetFileName(p);
        for (int i = 0; i < 8; ++i) {
            ChannelData c;
            c.SetDivisionRatio(8);
            w.AddChannel(c);
        }
        w.Create();
        w.WriteRecordAtTime(kStart);
        uint8_t rec[ZCAfile::kMaxRecordBytes];
        uint32_t x = 1;
        for (int64_t i = 0;; ++i) {
            x = x * 1103515245u + 12345u;
            int len = 0;
            for (int ch = 1; ch <= 8; ++ch)
                if ((x >> (ch + 8)) & 1u) rec[len++] = uint8_t(0x80 | ch);
            if (len == 0) rec[len++] = 0x81;
            const int64_t delta = 20 + (x >> 20) % 400;
            int64_t d = delta;
            do {
                rec[len++] = uint8_t(d & 0x7F);
                d >>= 7;
            } while (d);
            w.AppendRecordBytes(rec, len, delta);
            if ((i & 0xFFFF) == 0 && w.GetPosition() >= 100.0 * 1024 * 1024) break;
        }
        w.CloseWrite();
        return p;
    }();
    return path;
}

int64_t Bytes() { return int64_t(std::filesystem::file_size(File())); }

void GenerateMap(benchmark::State& state, bool isLog, int64_t fmin = 10'000'000,
                 ActivityMapGenerator::Threads threads = ActivityMapGenerator::Threads::Auto) {
    File();  // made before the timing
    for (auto _ : state) {
        ZCAfile f;
        f.SetFileName(File());
        f.Open();
        const auto layout = ZcaFrequencyLayout::Make(fmin, 150'000'000, isLog, 400, f);
        ActivityMapGenerator g;
        g.SetThreads(threads);
        benchmark::DoNotOptimize(g.Generate(f, layout, Scratch() + "/night_FREQNIGHT.vrm"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes());
}
// On a logarithmic frequency scale, and on a linear one.
void BM_GenerateMap(benchmark::State& state) { GenerateMap(state, true); }
BENCHMARK(BM_GenerateMap)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_GenerateMapLinear(benchmark::State& state) { GenerateMap(state, false); }
BENCHMARK(BM_GenerateMapLinear)->Unit(benchmark::kMillisecond)->Iterations(3);
// On a processor without AVX-512 (the limit lowered): the dots four at a
// time, the reader's AVX2 columns.
void BM_GenerateMapAvx2(benchmark::State& state) {
    const platform::ScopedVectorLevel limit(platform::kVectorAvx2);
    GenerateMap(state, true);
}
BENCHMARK(BM_GenerateMapAvx2)->Unit(benchmark::kMillisecond)->Iterations(3);
// The same on the caller's thread alone, to set the second thread's share
// beside it.
void BM_GenerateMapOneThread(benchmark::State& state) {
    GenerateMap(state, true, 10'000'000, ActivityMapGenerator::Threads::One);
}
BENCHMARK(BM_GenerateMapOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_GenerateMapOneThreadAvx2(benchmark::State& state) {
    const platform::ScopedVectorLevel limit(platform::kVectorAvx2);
    GenerateMap(state, true, 10'000'000, ActivityMapGenerator::Threads::One);
}
BENCHMARK(BM_GenerateMapOneThreadAvx2)->Unit(benchmark::kMillisecond)->Iterations(3);
// From 2 kHz up: each channel accepts spans up to 4 ms, a table of 4000.
void BM_GenerateMapWide(benchmark::State& state) { GenerateMap(state, true, 2'000'000); }
BENCHMARK(BM_GenerateMapWide)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_GenerateMapWideAvx2(benchmark::State& state) {
    const platform::ScopedVectorLevel limit(platform::kVectorAvx2);
    GenerateMap(state, true, 2'000'000);
}
BENCHMARK(BM_GenerateMapWideAvx2)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_GenerateMapWideOneThreadAvx2(benchmark::State& state) {
    const platform::ScopedVectorLevel limit(platform::kVectorAvx2);
    GenerateMap(state, true, 2'000'000, ActivityMapGenerator::Threads::One);
}
BENCHMARK(BM_GenerateMapWideOneThreadAvx2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportTdoa(benchmark::State& state) {
    File();  // made before the timing
    for (auto _ : state) {
        ZCAfile f;
        f.SetFileName(File());
        f.Open();
        const auto layout = ZcaFrequencyLayout::Make(10'000'000, 150'000'000, true, 400, f);
        ZcaPassContext pass{&f, 0, nullptr, {}};
        benchmark::DoNotOptimize(ZcaArrayExports::ExportTdoa(pass, layout));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes());
}
BENCHMARK(BM_ExportTdoa)->Unit(benchmark::kMillisecond)->Iterations(3);

// Floor of both passes: the reader alone, every record and its channels.
void BM_MapPassReaderOnly(benchmark::State& state) {
    File();  // made before the timing
    for (auto _ : state) {
        ZCAfile f;
        f.SetFileName(File());
        f.Open();
        int64_t dots = 0;
        while (f.ReadRecord() > 0) {
            int n = 0;
            f.GetRecordChannels(n);
            dots += n;
        }
        benchmark::DoNotOptimize(dots);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes());
}
BENCHMARK(BM_MapPassReaderOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same with the bulk reader the passes use.
void BM_MapPassBulkReaderOnly(benchmark::State& state) {
    File();  // made before the timing
    std::vector<ZCAfile::Record> batch(ZCAfile::kMaxRecordsPerBlock);
    for (auto _ : state) {
        ZCAfile f;
        f.SetFileName(File());
        f.Open();
        int64_t dots = 0;
        for (int got; (got = f.ReadRecords(batch.data(), int(batch.size()))) > 0;)
            for (int k = 0; k < got; ++k) dots += batch[size_t(k)].channelCount;
        benchmark::DoNotOptimize(dots);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes());
}
BENCHMARK(BM_MapPassBulkReaderOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same with the column reader the passes use.
void BM_MapPassColumnReaderOnly(benchmark::State& state) {
    File();  // made before the timing
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    for (auto _ : state) {
        ZCAfile f;
        f.SetFileName(File());
        f.Open();
        int64_t dots = 0;
        for (int got; (got = f.ReadColumns(*columns)) > 0;)
            for (int k = 0; k < got; ++k) dots += columns->channelCount[k];
        benchmark::DoNotOptimize(dots);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes());
}
BENCHMARK(BM_MapPassColumnReaderOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MapPassColumnReaderAvx2(benchmark::State& state) {
    const platform::ScopedVectorLevel limit(platform::kVectorAvx2);
    BM_MapPassColumnReaderOnly(state);
}
BENCHMARK(BM_MapPassColumnReaderAvx2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of any pass: read() of the same bytes in 64 KB pieces.
void BM_MapPassPlainRead(benchmark::State& state) {
    std::vector<char> buffer(64 * 1024);
    File();
    for (auto _ : state) {
        const int fd = ::open(File().c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += size_t(got);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes());
}
BENCHMARK(BM_MapPassPlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
