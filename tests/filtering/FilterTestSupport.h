#pragma once
// Helpers of the filter engine tests: dot trains built from known sweeps,
// tones and gaps, a sink that records every batch, and filter files.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "filtering/VRfilterSlave.h"
#include "tests/support/DotTrain.h"

namespace filtertest {

// A dot train: per dot its interval (us) and status (see DotTrain.h).
using Train = qwtest::DotTrain;

// Records the batches the engine releases ("1[0-3] 2s[4-30] ..."), the
// last flag of every dot and the calls sent; checks the dots come once each
// and in order.
struct Recorder {
    std::string batches;
    std::vector<int> flags;
    std::vector<VRfilterResult> sent;
    int nextColour = 0;
    bool inOrder = true;
    int answer = 0;

    static int Sink(VRfilterSlave* e, Recorder* r) {
        const int n = e->GetSinkNdots();
        const int first = e->GetSinkFirstColour();
        if (!r->batches.empty()) r->batches += ' ';
        r->batches += std::to_string(e->GetReleaseKind());
        if (e->IsSendingResult()) {
            r->batches += 's';
            r->sent.push_back(e->GetResult());
        }
        r->batches += '[' + std::to_string(first);
        if (n > 1) r->batches += '-' + std::to_string(first + n - 1);
        r->batches += ']';
        for (int k = 0; k < n; ++k) {
            const int pos = e->GetBufTail() + k;
            const int colour = e->GetColour(pos);
            if (colour != r->nextColour) r->inOrder = false;
            r->nextColour = colour + 1;
            if (colour >= static_cast<int>(r->flags.size())) r->flags.resize(colour + 1, 0);
            r->flags[colour] = e->GetDotFlag(pos);
        }
        return r->answer;
    }

    // "0-1:1 2-19:2": runs of equal flags by colour.
    std::string FlagRuns() const {
        std::string out;
        for (std::size_t i = 0; i < flags.size();) {
            std::size_t j = i;
            while (j + 1 < flags.size() && flags[j + 1] == flags[i]) ++j;
            if (!out.empty()) out += ' ';
            out += std::to_string(i);
            if (j > i) out += '-' + std::to_string(j);
            out += ':' + std::to_string(flags[i]);
            i = j + 1;
        }
        return out;
    }
    // Only the sent batches: "2s[4-30] 2s[40-70]".
    std::string Sent() const {
        std::string out;
        std::size_t at = 0;
        while ((at = batches.find("2s[", at)) != std::string::npos) {
            const std::size_t end = batches.find(']', at);
            if (!out.empty()) out += ' ';
            out += batches.substr(at, end - at + 1);
            at = end;
        }
        return out;
    }
};

inline void Feed(VRfilterSlave& e, const Train& t) {
    for (std::size_t i = 0; i < t.iv.size(); ++i) e.InputData(t.iv[i], t.st[i], static_cast<int>(i));
    e.InputData(-1, 0, 0);
}

// Writes a filter file of "key= value" lines.
inline std::string WriteFilter(const std::string& path, const std::string& lines) {
    std::ofstream(path, std::ios::binary) << lines;
    return path;
}

// Writes a scan file ("by file") of the given step lines.
inline std::string WriteScan(const std::string& path, const std::vector<std::string>& steps) {
    std::string text = "Rodorir Scanfile version 2.0\r\nby file\r\n";
    for (const std::string& s : steps) text += s + "\r\n";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A whole number from lo to hi, both included.
inline int RandomIn(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Switches each range test on at random (one time in three) with limits
// that cut through the values of typical calls: durations up to longest,
// frequencies, sweep, and with shapes also the knee frequency and slopes.
inline void RandomLimits(std::mt19937& rng, VRfilter& f, int longest, bool shapes) {
    auto limits = [&](std::int32_t& on, std::int32_t& lo, std::int32_t& hi, int a, int b) {
        on = RandomIn(rng, 0, 2) == 0;
        lo = RandomIn(rng, a, b);
        hi = RandomIn(rng, lo, b + (b - a) / 2);
    };
    limits(f.useDur, f.mindur, f.maxdur, 0, longest);
    limits(f.useFmax, f.minFmax, f.maxFmax, 10'000'000, 150'000'000);
    limits(f.useFmin, f.minFmin, f.maxFmin, 10'000'000, 150'000'000);
    limits(f.useFmean, f.minFmean, f.maxFmean, 10'000'000, 150'000'000);
    limits(f.usesweep, f.minsweep, f.maxsweep, 0, 80'000'000);
    if (!shapes) return;
    limits(f.useFc, f.minFc, f.maxFc, 10'000'000, 150'000'000);
    limits(f.useSc, f.minSc, f.maxSc, -500'000, 500'000);
    limits(f.useS1, f.minS1, f.maxS1, -2'000'000, 2'000'000);
}

// About 20,000 dots: noise (intervals of 20 to 400 us) in runs of 50 to
// 600, and before a third of them a sweep of random length, frequencies and
// curve followed by a gap.
inline Train RandomNoiseAndSweeps(std::mt19937& rng) {
    Train t;
    while (t.size() < 20000) {
        if (RandomIn(rng, 0, 2) == 0) {
            t.Sweep(RandomIn(rng, 5, 80), RandomIn(rng, 40, 90), 1 + RandomIn(rng, 0, 30) / 1000.0);
            t.Gap(RandomIn(rng, 2000, 60000));
        }
        for (int k = RandomIn(rng, 50, 600); k > 0; --k) t.Add(1, RandomIn(rng, 20, 400));
    }
    return t;
}

// Every number of a result record, for comparing two of them whole.
inline std::vector<std::int64_t> ResultFields(const VRfilterResult& r) {
    return {r.Passed,
            r.TestsPassed,
            r.Decided,
            r.N,
            r.Ntbc,
            r.FirstDot,
            r.LastDot,
            r.st,
            r.StartTime.GetValue(),
            r.EndTime.GetValue(),
            r.Dur,
            r.Fc,
            r.Tc,
            r.Sc,
            r.Dc,
            r.Fknee,
            r.Tknee,
            r.Fmean,
            r.Fmin,
            r.Fmax,
            r.Sweep,
            r.S1,
            r.Pmc,
            r.Line1Height,
            r.Line2Height,
            r.TBC,
            r.Prev,
            r.Next,
            r.Qual,
            r.Qk,
            r.HasH2,
            r.H2FirstDot,
            r.H2LastDot,
            r.H2Dur,
            r.HasH3,
            r.H3FirstDot,
            r.H3LastDot,
            r.H3Dur};
}

// The twelve measures the measurer gives a call, in the order of
// CallMetrics::GetResults.
inline std::vector<std::int32_t> CallMeasures(const VRfilterResult& r) {
    return {r.Fmin, r.Fmax, r.Fmean, r.Dur, r.S1, r.Sc, r.Fc, r.Tc, r.Fknee, r.Tknee, r.Qk, r.Qual};
}

}  // namespace filtertest
