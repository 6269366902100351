// Feeds 10^8 intervals through the recording engine of vyrFile (tone window
// on, call trigger, files written into the scratch folder) and compares with
// a plain loop over the same data that only sums the intervals and counts
// those in the tone window. The data: irregular noise intervals with a pair
// of calls every 1,000,000 intervals, so the engine writes about 100 files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "formats/vyrFile.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr std::int64_t kTotal = 100'000'000;
constexpr int kBlock = 1'000'000;

const std::vector<std::int32_t>& Block() {
    static const std::vector<std::int32_t> data = [] {
        std::vector<std::int32_t> d;
        d.reserve(kBlock);
        std::mt19937 rng(7);
        for (int call = 0; call < 2; ++call) {
            for (int i = 0; i < 30; ++i) d.push_back(150);
            d.push_back(50'000);
        }
        while (static_cast<int>(d.size()) < kBlock - 1) d.push_back(50 + static_cast<std::int32_t>(rng() % 4950));
        d.push_back(6'000'000);  // an idle gap ends the block's recording
        return d;
    }();
    return data;
}

void BM_RecordingEngine(benchmark::State& state) {
    const auto& data = Block();
    const std::filesystem::path folder = qwtest::ProcessScratch().dir() / "recording_engine";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        vyrFile v;
        v.StartRecording(8, 5'000'000, 10000, 5, 50, folder.string() + "/", 1, 1, 1);
        v.SetRecordingClock(VRT64(2021, 3, 5, 22, 0, 0, 0));
        state.ResumeTiming();
        std::int64_t files = 0;
        std::string path;
        for (std::int64_t n = 0; n < kTotal; n += kBlock) {
            for (const std::int32_t d : data) {
                if (v.AddInterval(d, 2) < 0) state.SkipWithError("write failed");
            }
            while (v.TakeWrittenFile(path)) ++files;
        }
        v.EndRecording();
        while (v.TakeWrittenFile(path)) ++files;
        state.counters["files"] = static_cast<double>(files);
    }
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * kTotal);
}

void BM_PlainLoop(benchmark::State& state) {
    const auto& data = Block();
    for (auto _ : state) {
        std::int64_t sum = 0, inWindow = 0;
        for (std::int64_t n = 0; n < kTotal; n += kBlock) {
            for (const std::int32_t d : data) {
                sum += d;
                inWindow += (d >= 99 && d <= 101);
            }
            benchmark::DoNotOptimize(sum);
        }
        benchmark::DoNotOptimize(inWindow);
    }
    state.SetItemsProcessed(state.iterations() * kTotal);
}

}  // namespace

BENCHMARK(BM_RecordingEngine)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
