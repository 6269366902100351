// Solving a TDOA file of 10,000 eight-channel fixes into a bat position file
// (with its info report and a weather file) against its floor: reading the
// same file line by line and scanning every channel line's fields. The
// inputs are generated once a run into the scratch folder and removed at exit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "positions/CLocaleScope.h"
#include "positions/Tracker.h"
#include "tests/support/ScratchDir.h"

namespace {

// Simulates bats at random points around eight microphones, writes the arrival-time differences as
// a tab-separated text file, then times two readings of it. One benchmark hands the file to a
// Tracker that already has the array loaded, the other only scans the fields. Both fetch the
// shared inputs before their timed loop, so generating them isn't measured.
constexpr int kFixes = 10000;
// Coordinates in metres, since distances are divided by 344 m/s. Row 0 is the reference channel
// the other delays are taken against.
const double kMics[8][3] = {{0, 0, 0.2},   {6, 0, 0.5},  {6, 5, 0.1}, {0, 5, 0.8},
                            {3, 2.5, 2.5}, {-2, 2, 1.2}, {8, 3, 1.6}, {3, -2, 0.4}};

struct Inputs {
    std::string array, tdoa, weather, bats;
};

const Inputs& Files() {
    static const Inputs inputs = [] {
        const qwtest::ScratchDir& dir = qwtest::ProcessScratch();
        Inputs in;
        std::string array = "T\tArray Definition File\n";
        char buf[400];
        for (int k = 0; k < 8; ++k) {
            std::snprintf(buf, sizeof buf, "M\t%d\t%.3f\t%.3f\t%.3f\n", k + 1, kMics[k][0], kMics[k][1], kMics[k][2]);
            array += buf;
        }
        in.array = dir.Write("bench_Array.txt", array);
        in.weather = dir.Write("bench_Weather.txt",
                               "e\t300\nd\t2024/06/12\t21:00\t15.0\t60\n"
                               "d\t2024/06/12\t22:00\t14.0\t65\nd\t2024/06/12\t23:00\t13.0\t70\n");
        std::string tdoa = "T\tTDOA File\n";
        // The fixed seed gives the same fixes on each run, which keeps timings comparable.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> across(-20.0, 25.0), up(2.0, 20.0);
        const VRT64 start(2024, 6, 12, 21, 0, 0, 0);
        for (int f = 0; f < kFixes; ++f) {
            const double bat[3] = {across(rng), across(rng), up(rng)};
            double t[8];
            for (int k = 0; k < 8; ++k)
                t[k] = std::sqrt(std::pow(bat[0] - kMics[k][0], 2) + std::pow(bat[1] - kMics[k][1], 2) +
                                 std::pow(bat[2] - kMics[k][2], 2)) /
                       344.0;
            // Offsets are in microseconds. The last, 9999 * 300000 = 2,999,700,000, would overflow
            // a 32-bit int, hence the cast; it falls just before 21:50, within the weather file's
            // hours.
            const VRT64 when = start + static_cast<std::int64_t>(f) * 300000;  // a call every 0.3 s
            tdoa += "P\tfix " + std::to_string(f + 1) + "\n";
            for (int k = 0; k < 8; ++k) {
                // The delay is in milliseconds and positive when the sound reaches this channel
                // before channel 1: 3.44 m nearer gives -(-0.010) * 1000 = +10.000.
                std::snprintf(buf, sizeof buf, "C\t%d\t0\t%d\t8\t%s\t5.0\t40.0\t60.0\t20\t20\t%+.3f\t0.0\t1.0\n", k + 1,
                              k == 0 ? 1 : 0, when.Format("YYYYMMDD hhmm:ssdddddd").c_str(), -(t[k] - t[0]) * 1000.0);
                tdoa += buf;
            }
            tdoa += "\n";
        }
        in.tdoa = dir.Write("bench_TDOA.txt", tdoa);
        in.bats = dir.File("bench_Bats.txt");
        return in;
    }();
    return inputs;
}

void BM_TrackerSolveTdoaFile(benchmark::State& state) {
    const Inputs& in = Files();
    Tracker tracker(8);
    tracker.SetNotifier([](const std::string&, bool) {});
    if (tracker.LoadArrayFile(in.array) != 1) state.SkipWithError("array not loaded");
    int fixes = 0;
    tracker.SetStatusCallback([&](int code, std::string) { fixes += code == 5; });
    for (auto _ : state) {
        // Reset each pass, so "solved" reports the last pass and not the sum of three.
        fixes = 0;
        if (tracker.ProcessTdoaFile(in.tdoa, in.bats, in.weather) != 1) state.SkipWithError("not processed");
    }
    state.counters["solved"] = fixes;
    state.counters["fixes/s"] =
        benchmark::Counter(static_cast<double>(kFixes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TrackerSolveTdoaFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the same file read line by line, every channel line's fields scanned.
void BM_ReadTdoaFileOnly(benchmark::State& state) {
    const Inputs& in = Files();
    // sscanf takes the decimal point for %lf from the locale, and the file uses a full stop.
    CLocaleScope cLocale;
    for (auto _ : state) {
        std::FILE* f = std::fopen(in.tdoa.c_str(), "r");
        char line[512];
        double sum = 0.0;
        while (std::fgets(line, sizeof line, f)) {
            int ch, ex, base, div, dots, corr;
            char when[64];
            double dur, fmin, fmax, xs, vs, dev;
            // The +2 skips "C" and its tab. The scanset includes the space, so date and time land
            // together in when, and the width 63 leaves room for the terminator. Only lines
            // yielding all 13 fields count.
            if (line[0] == 'C' &&
                std::sscanf(line + 2, "%d\t%d\t%d\t%d\t%63[0123456789.: ]\t%lf\t%lf\t%lf\t%d\t%d\t%lf\t%lf\t%lf", &ch,
                            &ex, &base, &div, when, &dur, &fmin, &fmax, &dots, &corr, &xs, &vs, &dev) == 13)
                sum += xs;
        }
        std::fclose(f);
        // Keeps the sum observable, so the compiler can't drop the work behind it.
        benchmark::DoNotOptimize(sum);
    }
    state.counters["fixes/s"] =
        benchmark::Counter(static_cast<double>(kFixes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadTdoaFileOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
