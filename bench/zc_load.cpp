// Loading and decoding ZC call files against only reading their bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "formats/ViretaFile.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr int kFiles = 10000;

// 10,000 type-132 files of about 32 KB each, written once a run by our own
// writer into the scratch folder (removed at exit).
const std::vector<std::string>& Files() {
    static std::vector<std::string> paths = [] {
        const std::string dir = qwtest::FreshFolder("zc_load");
        std::mt19937 rng(7);
        std::vector<std::string> out;
        for (int k = 0; k < kFiles; ++k) {
            // Calls of slowly changing intervals (one byte each) with gaps.
            std::vector<std::int32_t> times{0};
            std::vector<std::uint8_t> statuses{2};
            std::int32_t interval = 20;
            while (times.size() < 30000) {
                if (rng() % 400 == 0) interval = 5000 + static_cast<int>(rng() % 40000);
                else interval = 15 + static_cast<int>(rng() % 40);
                times.push_back(times.back() + interval);
                statuses.push_back(rng() % 100 == 0 ? 1 : 2);
            }
            char name[64];
            std::snprintf(name, sizeof name, "%05d.zc", k);
            out.push_back(dir + name);
            const std::string error = qwtest::WritePoints(out.back(), times, statuses);
            if (!error.empty()) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::abort();
            }
        }
        return out;
    }();
    return paths;
}

void BM_ReadBytesOnly(benchmark::State& state) {
    const auto& files = Files();
    std::vector<char> buffer(1 << 20);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& p : files) {
            const int fd = ::open(p.c_str(), O_RDONLY);
            struct stat st {};
            ::fstat(fd, &st);
            bytes += ::read(fd, buffer.data(), static_cast<std::size_t>(st.st_size));
            ::close(fd);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
    state.counters["files"] = benchmark::Counter(static_cast<double>(files.size()) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

void BM_LoadAndDecode(benchmark::State& state) {
    const auto& files = Files();
    ViretaFile f;
    std::int64_t bytes = 0, points = 0;
    for (auto _ : state) {
        for (const auto& p : files) {
            if (!f.Load(p)) state.SkipWithError("load failed");
            bytes += f.GetHeaderLength() + f.GetDataLength();
            points += f.GetPointCount();
        }
    }
    state.SetBytesProcessed(bytes);
    state.counters["files"] = benchmark::Counter(static_cast<double>(files.size()) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
    state.counters["points"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ReadBytesOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadAndDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
