// A call candidate that a range test refuses is not measured further (the
// engine's screen), and a call's measures are worked out in two steps.
// These tests hold both against the plain forms: measure everything, then
// run every test; each measure from its own formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/ScratchFolder.h"
#include "FilterTestSupport.h"
#include "core/ProgramLog.h"
#include "PlainBodySearch.h"
#include "filtering/CallMetrics.h"

using namespace filtertest;

namespace {

struct Probe : VRfilterSlave {
    using VRfilterSlave::DotFlags;
    using VRfilterSlave::Filter;
    using VRfilterSlave::Frequencies;
    using VRfilterSlave::Intervals;
    using VRfilterSlave::MeasureCall;
    using VRfilterSlave::MeasureCallScreened;
    using VRfilterSlave::TestCall;
};

}  // namespace

// Random candidates in the ring (some dots off or without a frequency, some
// already marked as body) under random limits, some right at the call's
// values: whenever the screen refuses
// a call the plain path refuses it too and the screen left every flag as it
// was; otherwise the screened record and the flags equal the plain ones.
TEST(CallScreening, ScreenedMeasureAgreesWithMeasuringEverything) {
    std::mt19937 rng(21);
    int refused = 0, passedScreen = 0;
    Probe e;
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(trial);
        e.init(RandomIn(rng, 1, 16), VRT64(0), 0, 0);
        e.ResetRun(0, RandomIn(rng, 0, 3) != 0);
        RandomLimits(rng, e.Filter, 3000, true);
        e.Filter.bodyover = RandomIn(rng, 0, 2000);

        VRfilterResult r;
        r.FirstDot = RandomIn(rng, 0, VRfilterSlave::kRingSize - 1);
        const int length = RandomIn(rng, 0, 3) == 0 ? RandomIn(rng, 20, 300) : RandomIn(rng, 1, 8);
        r.LastDot = (r.FirstDot + length - 1) & VRfilterSlave::kRingMask;
        for (int k = 0; k < length; ++k) {
            const int p = (r.FirstDot + k) & VRfilterSlave::kRingMask;
            e.Intervals[p] = RandomIn(rng, 20, 400);
            e.Frequencies[p] = RandomIn(rng, 0, 15) == 0 ? 0 : RandomIn(rng, 10'000'000, 200'000'000);
            const int roll = RandomIn(rng, 0, 19);
            e.DotFlags[p] = roll == 0 ? 1 : (roll == 1 ? 3 : 2);
        }
        const std::vector<std::uint8_t> before = e.DotFlags;

        VRfilterResult plain = r;
        e.MeasureCall(plain);
        // Limits on the very values, or one off, half of the time.
        auto edge = [&](std::int32_t& lo, std::int32_t& hi, std::int32_t value) {
            if (RandomIn(rng, 0, 1)) return;
            (RandomIn(rng, 0, 1) ? lo : hi) = value + RandomIn(rng, -1, 1);
        };
        VRfilter& f = e.Filter;
        edge(f.mindur, f.maxdur, plain.Dur);
        edge(f.minFmax, f.maxFmax, plain.Fmax);
        edge(f.minFmin, f.maxFmin, plain.Fmin);
        edge(f.minFmean, f.maxFmean, plain.Fmean);
        edge(f.minsweep, f.maxsweep, plain.Sweep);
        const int plainPasses = e.TestCall(plain);
        const std::vector<std::uint8_t> plainFlags = e.DotFlags;

        e.DotFlags = before;
        VRfilterResult screened = r;
        if (e.MeasureCallScreened(screened, true)) {
            ++passedScreen;
            EXPECT_EQ(ResultFields(screened), ResultFields(plain));
            EXPECT_TRUE(e.DotFlags == plainFlags);
        } else {
            ++refused;
            EXPECT_EQ(plainPasses, 0);
            EXPECT_TRUE(e.DotFlags == before);
        }
    }
    // Both ways out were taken often.
    EXPECT_GT(refused, 300);
    EXPECT_GT(passedScreen, 300);
}

// Whole runs over noise and calls with random filter files: what leaves the
// engine (batches, flags, sent calls) is the same with the screen (flow log
// off) as without it (flow log on; no log is open, so nothing is written).
TEST(CallScreening, RunsWithAndWithoutTheScreenReleaseTheSame) {
    ScratchFolder dir;
    std::mt19937 rng(7);
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(trial);
        const Train t = RandomNoiseAndSweeps(rng);
        VRfilter f;
        f.SetDefaultLimits();
        RandomLimits(rng, f, 3000, true);
        f.smooth = RandomIn(rng, 32, 200);
        f.highstart = RandomIn(rng, 0, 3) == 0;
        f.alldrop = RandomIn(rng, 0, 3) == 0;
        f.H2 = RandomIn(rng, 0, 5) == 0;
        f.rejectsecond = RandomIn(rng, 0, 4) == 0;
        f.minCallGap = RandomIn(rng, 0, 5000);
        f.useCallsPerTime = RandomIn(rng, 0, 3) == 0;
        f.minNcalls = RandomIn(rng, 2, 4);
        f.Tforcalls = RandomIn(rng, 10'000, 500'000);
        f.fragmentjoin = RandomIn(rng, 0, 1);
        f.maxFragmentGap = RandomIn(rng, 0, 2) == 0 ? 0 : RandomIn(rng, 100, 3000);
        f.SetPath(dir.path() + "random" + std::to_string(trial) + ".vrf");
        ASSERT_EQ(f.Write(), 0);

        Recorder runs[2];
        for (int logged = 0; logged < 2; ++logged) {
            FlowLoggingEnabled = logged;
            VRfilterSlave e;
            e.SetResultCallback(&runs[logged], &Recorder::Sink);
            ASSERT_EQ(e.SetFilter(f.path), 1);
            e.init(8, VRT64(0), 0, 0);
            e.ResetRun(0, 1);
            Feed(e, t);
        }
        FlowLoggingEnabled = 0;
        EXPECT_EQ(runs[0].batches, runs[1].batches);
        EXPECT_TRUE(runs[0].flags == runs[1].flags);
        ASSERT_EQ(runs[0].sent.size(), runs[1].sent.size());
        for (std::size_t k = 0; k < runs[0].sent.size(); ++k)
            EXPECT_EQ(ResultFields(runs[0].sent[k]), ResultFields(runs[1].sent[k])) << k;
    }
}

// The measures a call gets in two steps (range first, then the body and the
// slopes, with a short body's slope taken from the initial slopes) against
// their plain formulas, on random calls of every length from one dot.
TEST(CallScreening, MeasuresInTwoStepsMatchThePlainFormulas) {
    std::mt19937 rng(5);
    auto thousandths = [](double x) { return CallMetrics::TruncToInt(x * 1000.0 + 0.5); };
    for (int trial = 0; trial < 4000; ++trial) {
        SCOPED_TRACE(trial);
        const int n = RandomIn(rng, 0, 3) == 0 ? RandomIn(rng, 9, 200) : RandomIn(rng, 1, 8);
        const int d = RandomIn(rng, 1, 16);
        std::vector<std::int32_t> t(n), f(n);
        std::vector<std::uint8_t> s(n, 2);
        std::int32_t now = 0;
        for (int i = 0; i < n; ++i) {
            if (i > 0) now += RandomIn(rng, 0, 5) == 0 ? 0 : RandomIn(rng, 20, 400);  // some share a time
            t[i] = now;
            f[i] = RandomIn(rng, 10'000'000, 200'000'000);
        }
        CallMetrics cm;
        cm.Init();
        cm.SetData(d, t.data(), f.data(), s.data(), n, RandomIn(rng, 0, 2000));
        cm.ComputeRange();
        const std::int32_t early[4] = {cm.GetFmin(), cm.GetFmax(), cm.GetDur(), cm.GetFmean()};
        cm.ComputeShape();
        std::int32_t Fmin, Fmax, Fmean, Dur, S1, Sc, Fc, Tc, Fknee, Tknee, Qk, Qual;
        cm.GetResults(Fmin, Fmax, Fmean, Dur, S1, Sc, Fc, Tc, Fknee, Tknee, Qk, Qual);
        EXPECT_EQ(early[0], Fmin);
        EXPECT_EQ(early[1], Fmax);
        EXPECT_EQ(early[2], Dur);
        EXPECT_EQ(early[3], Fmean);

        EXPECT_EQ(Fmin, *std::min_element(f.begin(), f.end()));
        EXPECT_EQ(Fmax, *std::max_element(f.begin(), f.end()));
        EXPECT_EQ(Dur, t[n - 1] - t[0]);
        double sum = 0;
        for (std::int32_t v : f) sum += v;
        EXPECT_EQ(Fmean,
                  Dur > 0 ? CallMetrics::TruncToInt((n - 1) * static_cast<double>(d) * 1e6 * 0.5 / Dur * 1000.0 + 0.5)
                          : CallMetrics::TruncToInt(sum / n + 0.5));
        double s1 = 0;
        for (int j = 1; j <= 4 && j < n; ++j) {
            const double v = cm.Slope(0, j);
            if (!std::isnan(v) && std::fabs(v) > std::fabs(s1)) s1 = v;
        }
        EXPECT_EQ(S1, thousandths(s1));
        const double sc = cm.Slope(cm.GetBodyFirst(), cm.GetBodyLast());
        EXPECT_EQ(Sc, thousandths(std::isnan(sc) ? 0 : sc));
    }
}

// Long calls whose dots share a few frequencies (slow sweeps and tones with
// a little jitter, some dots of one time): the body the measures find is the
// one the plain search finds.
TEST(CallScreening, BodyOfLongCallsMatchesThePlainSearch) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 600; ++trial) {
        SCOPED_TRACE(trial);
        const int n = RandomIn(rng, 5, 700);
        const int d = 8;
        const double growth = 1 + RandomIn(rng, -20, 40) / 10000.0;
        const int jitter = RandomIn(rng, 0, 3);
        std::vector<std::int32_t> iv;
        double interval = RandomIn(rng, 40, 300);
        for (int k = 0; k <= n; ++k, interval *= growth)
            iv.push_back(static_cast<std::int32_t>(interval) + RandomIn(rng, -jitter, jitter));
        std::vector<std::int32_t> t(n), f(n);
        std::vector<std::uint8_t> s(n, 2);
        std::int32_t now = 0;
        for (int k = 1; k <= n; ++k) {
            if (k > 1) now += RandomIn(rng, 0, 30) == 0 ? 0 : iv[k];
            t[k - 1] = now;
            f[k - 1] = static_cast<std::int32_t>(d * 1e9 / (iv[k] + iv[k - 1]) + 0.5);
        }
        const int B = RandomIn(rng, 0, 3000);
        CallMetrics cm;
        cm.Init();
        cm.SetData(d, t.data(), f.data(), s.data(), n, B);
        ASSERT_EQ(cm.Compute(), 1);
        const auto [first, last] = PlainBodySearch(cm, t, f, B, CallMetrics::FlattestWindow);
        EXPECT_EQ(cm.GetBodyFirst(), first);
        EXPECT_EQ(cm.GetBodyLast(), last);
    }
}
