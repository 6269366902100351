// The filter-file modes' candidates: a candidate of a few dots is measured
// directly, and the candidates of a filter that refuses nothing after its
// tests go straight from the tests to the sink. Both are held against the
// general forms: the measurer on every candidate, and the lists and the
// sequence step as they run while the flow log is on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/core/ScratchFolder.h"
#include "FilterTestSupport.h"
#include "core/ProgramLog.h"

using namespace filtertest;

namespace {

struct CandidateProbe : VRfilterSlave {
    using VRfilterSlave::CallDots;
    using VRfilterSlave::DotFlags;
    using VRfilterSlave::Filter;
    using VRfilterSlave::Frequencies;
    using VRfilterSlave::Intervals;
    using VRfilterSlave::kShortCallDots;
    using VRfilterSlave::MeasureCall;
    using VRfilterSlave::MeasureCallScreened;
    using VRfilterSlave::MeasureCandidate;
};

}  // namespace

// Random candidates of one to ten ring positions (across the ring's end,
// some dots off, without a frequency, already in a body or of any status,
// some sharing a time, frequencies repeated or set so that two slopes from
// the first dot are as steep as each other or nearly so), measured with and without the
// screen under random limits: the direct form gives the record, the flags,
// the answer and the measured dots the general measurer gives.
TEST(FilterFileCandidates, ShortCandidatesMeasureAsTheMeasurerDoes) {
    std::mt19937 rng(41);
    CandidateProbe plainEngine, directEngine;
    int direct = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        SCOPED_TRACE(trial);
        const int ratio = RandomIn(rng, 1, 16);
        const int measure = RandomIn(rng, 0, 3) != 0;
        const bool screen = RandomIn(rng, 0, 1) == 1;
        VRfilter limits;
        limits.SetDefaultLimits();
        RandomLimits(rng, limits, 1500, false);
        limits.useLine1 = RandomIn(rng, 0, 3) == 0;
        limits.Line1Xvar = "Fc";
        limits.Line1Yvar = "Sc";
        limits.Line1X1 = 20'000'000;
        limits.Line1X2 = 120'000'000;
        limits.Line1Y1 = -100'000;
        limits.Line1Y2 = 300'000;
        for (CandidateProbe* e : {&plainEngine, &directEngine}) {
            e->init(ratio, VRT64(0), 0, 0);
            e->ResetRun(0, measure);
            e->Filter = limits;
        }

        VRfilterResult r;
        r.FirstDot = RandomIn(rng, 0, 9) == 0 ? VRfilterSlave::kRingSize - RandomIn(rng, 1, 5)
                                              : RandomIn(rng, 0, VRfilterSlave::kRingSize - 1);
        const int length = RandomIn(rng, 1, 10);
        r.LastDot = (r.FirstDot + length - 1) & VRfilterSlave::kRingMask;
        const int shape = RandomIn(rng, 0, 5);
        // Shape 4: dot k at the frequency a k0^(2 + k) for odd k, a k0^(2 - k)
        // for even ones, one span apart: every slope from the first dot is
        // as steep as the others, the odd ones rising and the even ones
        // falling. Shape 5: a tenfold or twofold fall over a span that sets
        // the thousandths a rounding from x.5.
        const int k0 = RandomIn(rng, 2, 10);
        const std::int64_t a = RandomIn(rng, 1000, 20'000);
        const int span = shape == 5 ? RandomIn(rng, 1, 64) : RandomIn(rng, 20, 400);
        const double f0 = RandomIn(rng, 10'000'000, 200'000'000);
        const double rate = (RandomIn(rng, 0, 1) ? 1 : -1) * RandomIn(rng, 1, 2000) * 1e-6;  // per us
        std::int64_t t = 0;
        for (int k = 0; k < length; ++k) {
            const int p = (r.FirstDot + k) & VRfilterSlave::kRingMask;
            int interval = RandomIn(rng, 0, 7) == 0 ? 0 : RandomIn(rng, 20, 400);
            if (shape >= 4) interval = span;
            if (k > 0) t += interval;
            int f = RandomIn(rng, 10'000'000, 200'000'000);
            if (shape == 1) f = RandomIn(rng, 0, 2) == 0 ? static_cast<int>(f0) : f;  // repeats
            if (shape == 2 || shape == 3) {
                // On one exponential from the first dot: every slope from it
                // is the same but for the rounding to whole mHz (shape 3
                // nudges one dot by a few mHz).
                f = static_cast<int>(std::lround(f0 * std::exp(-rate * static_cast<double>(t))));
                if (shape == 3 && RandomIn(rng, 0, 2) == 0) f += RandomIn(rng, -3, 3);
            }
            if (shape == 4) {
                std::int64_t v = a;
                for (int e = 0; e < (k % 2 ? 2 + k % 4 : 2 - k % 4); ++e) v *= k0;
                f = static_cast<int>(v);
            }
            if (shape == 5) f = static_cast<int>(k == 0 ? a * (k0 % 2 ? 10 : 2) : a);
            const int roll = RandomIn(rng, 0, 29);
            // Now and then any byte a recording's status may leave.
            const int flag = roll == 0 ? 1 : roll == 1 ? 3 : roll == 2 ? RandomIn(rng, 0, 255) : 2;
            if (RandomIn(rng, 0, 19) == 0) f = 0;
            for (CandidateProbe* e : {&plainEngine, &directEngine}) {
                e->Intervals[p] = interval;
                e->Frequencies[p] = f;
                e->DotFlags[p] = static_cast<std::uint8_t>(flag);
            }
        }

        VRfilterResult plain = r, quick = r;
        const bool plainAnswer = plainEngine.MeasureCallScreened(plain, screen);
        const bool quickAnswer = directEngine.MeasureCandidate(quick, screen);
        ASSERT_EQ(quickAnswer, plainAnswer);
        ASSERT_EQ(directEngine.CallDots.count, plainEngine.CallDots.count);
        if (plainAnswer) {
            ASSERT_EQ(ResultFields(quick), ResultFields(plain));
            for (int i = 0; i < plainEngine.CallDots.count; ++i)
                ASSERT_EQ(directEngine.CallDots.states[i], plainEngine.CallDots.states[i]) << i;
        }
        ASSERT_TRUE(directEngine.DotFlags == plainEngine.DotFlags);
        if (length <= CandidateProbe::kShortCallDots && plainEngine.CallDots.count <= 4) ++direct;
    }
    EXPECT_GT(direct, 8000);
}

// Whole runs over noise and calls with random filter files, about half of
// them without any test or sequence rule (the calls then go straight from
// the tests to the sink): what leaves the engine (batches, flags, every
// field of every sent call, the kept calls and the last result) is the same
// as with the flow log on, where every call takes the lists and the
// sequence step (no log is open, so nothing is written).
TEST(FilterFileCandidates, RunsReleaseWhatTheSequenceStepReleases) {
    ScratchFolder dir;
    std::mt19937 rng(43);
    int sent = 0;
    for (int trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE(trial);
        const Train t = RandomNoiseAndSweeps(rng);
        VRfilter f;
        f.SetDefaultLimits();
        f.smooth = RandomIn(rng, 32, 200);
        if (trial % 2 == 1) {
            RandomLimits(rng, f, 1500, false);
            f.useSc = RandomIn(rng, 0, 3) == 0;
            f.minSc = RandomIn(rng, -500'000, 0);
            f.maxSc = RandomIn(rng, 0, 500'000);
            f.highstart = RandomIn(rng, 0, 3) == 0;
            f.alldrop = RandomIn(rng, 0, 3) == 0;
            f.H2 = RandomIn(rng, 0, 5) == 0;
            f.rejectsecond = RandomIn(rng, 0, 4) == 0;
            f.rejectfirst = RandomIn(rng, 0, 4) == 0;
            f.minCallGap = RandomIn(rng, 0, 5000);
            f.useCallsPerTime = RandomIn(rng, 0, 2) == 0;
            f.minNcalls = RandomIn(rng, 1, 4);
            f.useMinTBC = RandomIn(rng, 0, 2) == 0;
            f.TminTBC = RandomIn(rng, 0, 3000);
        }
        f.Tforcalls = RandomIn(rng, 10'000, 500'000);
        f.fragmentjoin = RandomIn(rng, 0, 1);
        f.maxFragmentGap = RandomIn(rng, 0, 2) == 0 ? 0 : RandomIn(rng, 100, 3000);
        f.SetPath(dir.path() + "random" + std::to_string(trial) + ".vrf");
        ASSERT_EQ(f.Write(), 0);

        Recorder runs[2];
        std::vector<std::int64_t> kept[2], last[2];
        for (int logged = 0; logged < 2; ++logged) {
            FlowLoggingEnabled = logged;
            VRfilterSlave e;
            e.SetResultCallback(&runs[logged], &Recorder::Sink);
            ASSERT_EQ(e.SetFilter(f.path), 1);
            e.init(8, VRT64(1000), 0, 0);
            e.ResetRun(1, 1);
            Feed(e, t);
            VRfilterResult r;
            for (int more = e.GetFirstKeptResult(r); more; more = e.GetNextKeptResult(r))
                for (std::int64_t v : ResultFields(r)) kept[logged].push_back(v);
            last[logged] = ResultFields(e.GetResult());
        }
        FlowLoggingEnabled = 0;
        EXPECT_EQ(runs[0].batches, runs[1].batches);
        EXPECT_TRUE(runs[0].flags == runs[1].flags);
        EXPECT_EQ(kept[0], kept[1]);
        EXPECT_EQ(last[0], last[1]);
        ASSERT_EQ(runs[0].sent.size(), runs[1].sent.size());
        for (std::size_t k = 0; k < runs[0].sent.size(); ++k)
            EXPECT_EQ(ResultFields(runs[0].sent[k]), ResultFields(runs[1].sent[k])) << k;
        sent += static_cast<int>(runs[0].sent.size());
    }
    EXPECT_GT(sent, 1000);
}
