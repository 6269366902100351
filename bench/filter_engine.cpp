// Nanoseconds per dot of the filter engine over 10 million intervals: a
// built-in filter, a filter file (fragments, calls, measuring and tests) and
// a three-step scan pumped over the dots (Reload, Exclude, Keep: every
// interval goes through the engine three times), against a plain loop that
// only computes the dot frequencies. The data at divide ratio 8: every 1000
// intervals a falling call of 30 dots (80 kHz to 45 kHz), a 50 ms gap and
// irregular noise intervals. The long-call data, as in recordings of bats
// with long calls: every 2000 intervals a call of 600 dots that falls
// slowly with a little jitter, so that the body search spans many dots.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "filtering/VRfilterSlave.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr int kTotal = 10'000'000;
constexpr int kBlock = 1'000'000;  // dots of one pumped recording

const std::vector<std::int32_t>& Intervals() {
    static const std::vector<std::int32_t> data = [] {
        std::vector<std::int32_t> d;
        d.reserve(kTotal);
        std::mt19937 rng(11);
        while (static_cast<int>(d.size()) < kTotal) {
            double v = 50;
            for (int k = 0; k < 30; ++k, v *= 1.02) d.push_back(static_cast<std::int32_t>(std::lround(v)));
            d.push_back(50'000);
            for (int k = 0; k < 969; ++k) d.push_back(20 + static_cast<std::int32_t>(rng() % 380));
        }
        d.resize(kTotal);
        return d;
    }();
    return data;
}

const std::vector<std::int32_t>& LongCallIntervals() {
    static const std::vector<std::int32_t> data = [] {
        std::vector<std::int32_t> d;
        d.reserve(kTotal);
        std::mt19937 rng(13);
        while (static_cast<int>(d.size()) < kTotal) {
            double v = 160;  // 50 kHz at ratio 8
            for (int k = 0; k < 600; ++k, v *= 1.0004)
                d.push_back(static_cast<std::int32_t>(std::lround(v)) + static_cast<std::int32_t>(rng() % 3) - 1);
            d.push_back(50'000);
            for (int k = 0; k < 1399; ++k) d.push_back(20 + static_cast<std::int32_t>(rng() % 380));
        }
        d.resize(kTotal);
        return d;
    }();
    return data;
}

// The filter and scan files, written once per run into the process's
// scratch folder, which goes at exit.
std::string Folder() {
    static const std::string folder = [] {
        const std::string f = qwtest::FreshFolder("filter_engine");
        std::ofstream(f + "high.vrf", std::ios::binary) << "smooth= 64\r\nuseFmax= 1\r\nminFmax= 70000000\r\n";
        std::ofstream(f + "low.vrf", std::ios::binary) << "smooth= 64\r\nuseFmax= 1\r\nmaxFmax= 60000000\r\n";
        std::ofstream(f + "all.vrf", std::ios::binary) << "smooth= 64\r\n";
        std::ofstream(f + "three.vrs", std::ios::binary)
            << "Rodorir Scanfile version 2.0\r\nby file\r\nReload\thigh.vrf\tHigh\tNone\r\n"
               "Exclude\tlow.vrf\tLow\tNone\r\nKeep\tall.vrf\tAll\tNone\r\n";
        return f;
    }();
    return folder;
}

int CountSink(VRfilterSlave* e, std::int64_t* released) {
    *released += e->GetSinkNdots();
    return 0;
}

// Times the work of each iteration and reports it per dot as a plain
// number of nanoseconds.
class PerDot {
public:
    explicit PerDot(benchmark::State& state) : state_(state) {}
    ~PerDot() {
        const double dots = static_cast<double>(kTotal) * static_cast<double>(state_.iterations());
        state_.counters["ns_per_dot"] = dots > 0 ? ns_ / dots : 0;
    }
    template <class Work>
    void Time(Work&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ns_ += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }

private:
    benchmark::State& state_;
    double ns_ = 0;
};

// Every dot has status 2, as in a recording without erased dots.
const std::vector<std::int32_t>& Statuses() {
    static const std::vector<std::int32_t> on(kTotal, 2);
    return on;
}

// Feeds the dots as the readers do: the recording's arrays in pieces
// through InputDots, or (dotByDot) one InputData call per dot.
void Feed(benchmark::State& state, const std::string& spec, const std::vector<std::int32_t>& iv,
          bool dotByDot = false) {
    const auto& st = Statuses();
    PerDot perDot(state);
    for (auto _ : state) {
        perDot.Time([&] {
            VRfilterSlave e;
            std::int64_t released = 0;
            e.SetResultCallback(&released, &CountSink);
            e.SetFilter(spec);
            e.init(8, VRT64(0), 0, 0);
            e.ResetRun(0, 1);
            if (dotByDot) {
                for (int i = 0; i < kTotal; ++i) e.InputData(iv[static_cast<std::size_t>(i)], 2, i);
            } else {
                constexpr int kPiece = 4096;
                for (int i = 0; i < kTotal; i += kPiece)
                    e.InputDots(std::min(kPiece, kTotal - i), iv.data() + i, st.data() + i, nullptr, i);
            }
            e.InputData(-1, 0, 0);
            benchmark::DoNotOptimize(released);
        });
    }
}

void BM_DotFrequenciesOnly(benchmark::State& state) {
    const auto& iv = Intervals();
    PerDot perDot(state);
    for (auto _ : state)
        perDot.Time([&] {
            std::int64_t sum = 0;
            std::int32_t previous = 0;
            for (int i = 0; i < kTotal; ++i) {
                const std::int32_t x = iv[static_cast<std::size_t>(i)];
                const std::int64_t pair = static_cast<std::int64_t>(previous) + x;
                if (previous != 0 && pair >= 20) sum += static_cast<std::int64_t>(std::trunc(8e9 / pair + 0.5));
                previous = x;
            }
            benchmark::DoNotOptimize(sum);
        });
}

void BM_BuiltinFilter(benchmark::State& state) { Feed(state, "Builtin 3", Intervals()); }

void BM_BuiltinFilterDotByDot(benchmark::State& state) { Feed(state, "Builtin 3", Intervals(), true); }

void BM_FilterFile(benchmark::State& state) { Feed(state, Folder() + "high.vrf", Intervals()); }

void BM_FilterFileLongCalls(benchmark::State& state) { Feed(state, Folder() + "all.vrf", LongCallIntervals()); }

struct Pumper : VRfilterSlave {
    using VRfilterSlave::Pump;
};

void BM_ThreeStepScan(benchmark::State& state) {
    const auto& iv = Intervals();
    std::vector<std::int32_t> t(kBlock), f(kBlock, 0);
    std::vector<std::uint8_t> s(kBlock);
    PerDot perDot(state);
    for (auto _ : state) {
        Pumper e;
        std::int64_t released = 0;
        e.SetResultCallback(&released, &CountSink);
        e.SetFilter(Folder() + "three.vrs");
        for (int b = 0; b < kTotal / kBlock; ++b) {
            state.PauseTiming();
            // The pump takes the reader's cumulative times and frequencies.
            std::int64_t sum = 0;
            std::int32_t previous = 0;
            for (int i = 0; i < kBlock; ++i) {
                const std::int32_t x = iv[static_cast<std::size_t>(b * kBlock + i)];
                sum += i == 0 ? 0 : x;
                t[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(sum);
                const std::int64_t pair = static_cast<std::int64_t>(previous) + x;
                f[static_cast<std::size_t>(i)] = previous ? static_cast<std::int32_t>(std::trunc(8e9 / pair + 0.5)) : 0;
                previous = x;
                s[static_cast<std::size_t>(i)] = 2;
            }
            state.ResumeTiming();
            perDot.Time([&] { e.Pump(kBlock, t.data(), s.data(), f.data(), 8, VRT64(0), "bench", "bench", 1); });
        }
        benchmark::DoNotOptimize(released);
    }
}

}  // namespace

BENCHMARK(BM_DotFrequenciesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuiltinFilter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuiltinFilterDotByDot)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilterFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilterFileLongCalls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ThreeStepScan)->Unit(benchmark::kMillisecond)->Iterations(3);
