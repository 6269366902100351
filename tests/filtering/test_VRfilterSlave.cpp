/*
 * Drives the filter engine dot by dot and checks what it releases through its result callback:
 * batches of dots, their on or off flags and the calls that are sent. A run sets the callback and
 * the filter, then calls init with the divide ratio and start time, then ResetRun, then feeds
 * intervals; a negative interval ends the input and releases the dots still waiting. Tests that
 * look at the working lists do so before that end. Built-in modes are checked first, then the
 * filter-file modes with their fragments and the horseshoe band, and last that feeding in pieces
 * changes nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "tests/core/Watchdog.h"
#include "filtering/VRfilterSlave.h"
#include "tests/support/ScratchDir.h"
#include "filtering/VRfilterscan.h"

namespace {

namespace fs = std::filesystem;

// Opens the engine's state to the tests.
struct Probe : VRfilterSlave {
    using VRfilterSlave::BandHigh;
    using VRfilterSlave::BandLow;
    using VRfilterSlave::Deviation;
    using VRfilterSlave::FragmentList;
    using VRfilterSlave::IsSmooth;
    using VRfilterSlave::Limit;
    using VRfilterSlave::Mid;
    using VRfilterSlave::PairSums;
    using VRfilterSlave::SumHistory;
    using VRfilterSlave::TempList;
    using VRfilterSlave::Tolerance;
};

using filtertest::Feed;
using filtertest::Recorder;
using filtertest::Train;

}  // namespace

// Pulses and dot states of the modes without a filter file: tones, sweeps,
// short and long runs, the ring-full release and the divide-ratio limits.
TEST(VRfilterSlave, PulsesAndDotStatesOfTheBuiltInModes) {
    // Dots 0-19 are the tone, dot 20 is the break and dots 21-24 are the second tone. Both pair
    // sums that contain the 300 us interval are 350 instead of 100, so dots 20 and 21 are off and
    // the second tone is on from dot 22.
    Train toneBreakTone = Train().Add(20, 50, 2).Add(1, 300, 2).Add(4, 50, 2);
    // The three cleared dots have the same 50 us interval as the tone, so the pair sums are
    // already even when the first on dot comes. The pulse therefore starts at dot 3 and loses none
    // of its dots. Five dots are too few to be sent, and the six of the next train are just
    // enough.
    Train fiveOn = Train().Add(3, 50, 1).Add(5, 50, 2).Add(3, 50, 1);
    Train sixOn = Train().Add(3, 50, 1).Add(6, 50, 2).Add(3, 50, 1);
    // Intervals growing 10 % a dot: each pair sum lies 0.45 % off the mean of
    // its neighbours, inside tolerance 8/1024 and outside 4/1024.
    Train sweep = Train().Sweep(20, 4000, 1.1, 2).Add(3, 50, 1);
    // Longer than the ring, so the pulse is still open when the ring has no more room.
    Train longTone = Train().Add(20000, 50, 2);
    // Runs of 8, 3 and 2 on dots with single cleared dots between them. The first dot has no
    // interval before it and so no frequency, which leaves 1-7 as the first group. Its seven dots
    // are sent, while the three of 9-11 are not.
    Train groups = Train().Add(8, 50, 2).Add(1, 50, 1).Add(3, 50, 2).Add(1, 50, 1).Add(2, 50, 2);
    // The 400 us intervals give a usable pair sum at both ends of the accepted divide ratios, 1
    // and 64.
    Train shortTone = Train().Add(6, 400, 2);

    // A batch reads as its state, an "s" if it was sent, and its range of dots: "2s[2-19]" is a
    // sent pulse over dots 2 to 19. The flags are the final on (2) or off (1) states of the dots
    // in runs. The two can differ: dots released at the end in a batch of state 1 may still be
    // flagged on.
    struct Case {
        const char* what;
        const char* spec;
        int divRatio;
        const Train* train;
        const char* batches;
        const char* flags;
        int useCallMetrics = 1;
    };
    const Case cases[] = {
        {"tone: first two dots off, pulse sent by the break, a tone at the end is not sent", "Builtin 1", 8,
         &toneBreakTone, "1[0-1] 2s[2-19] 1[20-21] 1[22-24]", "0-1:1 2-19:2 20-21:1 22-24:2"},
        {"five on dots: released on, not sent", "Builtin 1", 8, &fiveOn, "1[0-2] 2[3-7] 1[8-10]", "0-2:1 3-7:2 8-10:1"},
        {"six on dots: sent", "Builtin 1", 8, &sixOn, "1[0-2] 2s[3-8] 1[9-11]", "0-2:1 3-8:2 9-11:1"},
        {"curved sweep passes tolerance 8", "Builtin 7", 8, &sweep, "1[0-1] 2s[2-19] 1[20-22]", "0-1:1 2-19:2 20-22:1"},
        {"curved sweep fails tolerance 4", "Builtin 8", 8, &sweep, "1[0-22]", "0-22:1"},
        {"smoothing only 40 also takes the sweep", "Smooth  40", 8, &sweep, "1[0-1] 2s[2-19] 1[20-22]",
         "0-1:1 2-19:2 20-22:1"},
        {"ring full: the open pulse is given up and released on", "Builtin 1", 8, &longTone,
         "1[0-1] 2[2-16384] 1[16385-19999]", "0-1:1 2-19999:2"},
        {"no filter groups valid dots", "", 8, &groups, "1[0] 2s[1-7] 1[8] 2[9-11] 1[12] 1[13-14]",
         "0:1 1-7:2 8:1 9-11:2 12:1 13-14:2"},
        {"no filter without CallMetrics smooths at 512", "", 8, &toneBreakTone, "1[0-1] 2s[2-19] 1[20-21] 1[22-24]",
         "0-1:1 2-19:2 20-21:1 22-24:2", 0},
        {"divide ratio 1", "", 1, &shortTone, "1[0] 1[1-5]", "0:1 1-5:2"},
        {"divide ratio 64", "", 64, &shortTone, "1[0] 1[1-5]", "0:1 1-5:2"},
        {"divide ratio 0: inactive, no sink call", "Builtin 1", 0, &toneBreakTone, "", ""},
        {"divide ratio 65: inactive, no sink call", "Builtin 1", 65, &toneBreakTone, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VRfilterSlave e;
        Recorder rec;
        e.SetResultCallback(&rec, &Recorder::Sink);
        e.SetFilter(c.spec);
        e.SetUseCallMetrics(c.useCallMetrics);
        // A divide ratio outside 1 to 64 makes init return 0. The dots fed afterwards are then
        // swallowed without a callback, which the last two cases check.
        EXPECT_EQ(e.init(c.divRatio, VRT64(std::int64_t{1'000'000'000}), 0, 0),
                  c.divRatio >= 1 && c.divRatio <= 64 ? 1 : 0);
        e.ResetRun(1, 0);
        Feed(e, *c.train);
        EXPECT_EQ(rec.batches, c.batches);
        EXPECT_EQ(rec.FlagRuns(), c.flags);
        // Dots must come out in the order they went in, whatever batches they are split into.
        EXPECT_TRUE(rec.inOrder);
    }
}

TEST(VRfilterSlave, SentPulseCarriesItsTimesAndIsKept) {
    VRfilterSlave e;
    Recorder rec;
    e.SetResultCallback(&rec, &Recorder::Sink);
    e.SetFilter("Builtin 1");
    const VRT64 start(std::int64_t{5'000'000'000});
    e.init(8, start, 0, 0);
    e.ResetRun(1, 0);
    Feed(e, Train().Add(20, 50, 2).Add(1, 300, 2).Add(4, 50, 2));
    ASSERT_EQ(rec.sent.size(), 1u);
    const VRfilterResult& r = rec.sent[0];
    EXPECT_EQ(r.st, 2);
    EXPECT_EQ(r.FirstDot, 2);
    EXPECT_EQ(r.LastDot, 19);
    // A dot lies at the end of its own interval: dot 2 at 3 x 50 = 150 us after the start, dot 19
    // at 20 x 50 = 1000 us.
    EXPECT_EQ(r.StartTime, start + 150);  // dot 2
    EXPECT_EQ(r.EndTime, start + 1000);   // dot 19
    EXPECT_EQ(r.TBC, 0);
    VRfilterResult kept;
    // Sent calls are also kept for reading later. GetFirstKeptResult starts the walk, and the 0
    // from GetNextKeptResult marks its end.
    ASSERT_EQ(e.GetFirstKeptResult(kept), 1);
    EXPECT_EQ(kept.StartTime, r.StartTime);
    EXPECT_EQ(e.GetNextKeptResult(kept), 0);
    e.init(8, start, 0, 0);  // a new recording forgets the kept calls
    EXPECT_EQ(e.GetFirstKeptResult(kept), 0);

    // A second pulse 30 s later gets the time since the first one's start.
    Recorder two;
    e.SetResultCallback(&two, &Recorder::Sink);
    e.ResetRun(1, 0);
    Feed(e, Train().Add(20, 50, 2).Add(1, 30'000'000, 1).Add(20, 50, 2).Add(1, 50, 1));
    // The long gap is dot 20, and the second tone covers dots 21-40. Dot 21 still has the gap in
    // its pair sum, so the second pulse starts at dot 22.
    EXPECT_EQ(two.batches, "1[0-1] 2s[2-19] 1[20-21] 2s[22-40] 1[41]");
    ASSERT_EQ(two.sent.size(), 2u);
    EXPECT_EQ(two.sent[0].TBC, 0);
    // Dot 22 lies at 1000 + 30,000,000 + 2 x 50 = 30,001,100 us and the first pulse started at
    // 150. TBC runs from start to start, not from the end of one call to the start of the next.
    EXPECT_EQ(two.sent[1].TBC, 30'001'100 - 150);
    ASSERT_EQ(e.GetFirstKeptResult(kept), 1);
    EXPECT_EQ(kept.Next, 0);  // 30 s: no neighbour within 10 s
}

TEST(VRfilterSlave, DotFrequencies) {
    struct Case {
        int divRatio, lo, hi;
        std::vector<int> intervals;
        std::vector<int> freqs;
    };
    // The frequency is the divide ratio times 1e9 over the sum of a dot's interval and the one
    // before it: 8e9 / 100 = 80000000. The first dot has no interval before it and gets 0. The
    // limits apply to the pair sum, doubled: with 30 and 60 it must lie in 60 to 120. So 50 + 80 =
    // 130 and 20 + 29 = 49 give 0, but 80 + 20 = 100 passes although neither interval lies within
    // 30 to 60.
    const Case cases[] = {
        {8, 0, 0, {50, 50, 50}, {0, 80000000, 80000000}},
        {64, 0, 0, {400, 400}, {0, 80000000}},
        {16, 0, 0, {60, 60}, {0, 133333333}},       // 16e9 / 120 = 133333333.3
        {8, 0, 0, {9, 10, 10}, {0, 0, 400000000}},  // pair sum 19 lies below 2 x 10
        {8, 30, 60, {50, 50, 80, 20, 29}, {0, 80000000, 0, 80000000, 0}},
    };
    for (const Case& c : cases) {
        Probe e;
        std::vector<int> got;
        e.SetResultCallback([&got](VRfilterSlave* en) {
            // GetFrequency takes a position in the ring, so the k-th dot of a batch is found at
            // the tail plus k. This holds only during the callback, while the batch is still in
            // the ring.
            for (int k = 0; k < en->GetSinkNdots(); ++k) got.push_back(en->GetFrequency(en->GetBufTail() + k));
            return 0;
        });
        e.SetFilter("");
        ASSERT_EQ(e.init(c.divRatio, VRT64(0), c.lo, c.hi), 1);
        e.SetBypass(1);  // releases nothing before the end
        for (std::size_t i = 0; i < c.intervals.size(); ++i) e.InputData(c.intervals[i], 1, static_cast<int>(i));
        // With bypass on, the dots come out only now; without this call the list of frequencies
        // would stay empty.
        e.InputData(-1, 0, 0);
        EXPECT_EQ(got, c.freqs);
    }

    // The four-argument form takes the caller's frequency as it is.
    VRfilterSlave e;
    std::vector<int> got;
    e.SetResultCallback([&got](VRfilterSlave* en) {
        for (int k = 0; k < en->GetSinkNdots(); ++k) got.push_back(en->GetFrequency(en->GetBufTail() + k));
        return 0;
    });
    e.init(8, VRT64(0), 0, 0);
    e.InputData(50, 2, 123, 0);
    // The pair sum of 100 would give 80000000, but the caller's 0 is kept, so 0 is a value here
    // and not a request to work the frequency out.
    e.InputData(50, 2, 0, 1);
    e.InputData(-1, 0, 0);
    EXPECT_EQ(got, (std::vector<int>{123, 0}));
}

TEST(VRfilterSlave, SmoothnessTest) {
    Probe e;
    // Three pair sums in a row: the middle one is compared with the mean of the outer two. For
    // 100, 101 and 102 the mean is 101, so an even slope has no deviation at all.
    e.SumHistory[0] = 100;
    e.SumHistory[1] = 101;
    e.SumHistory[2] = 102;
    EXPECT_TRUE(e.IsSmooth(512));
    EXPECT_EQ(e.Mid, 101);
    EXPECT_EQ(e.Deviation, 0);
    e.SumHistory[1] = 130;
    e.SumHistory[2] = 100;
    EXPECT_FALSE(e.IsSmooth(128));
    EXPECT_EQ(e.Mid, 100);
    // Both figures are scaled by 64 to keep fractions in whole numbers. The middle sum is 130 -
    // 100 = 30 off, which gives 30 x 64 = 1920. Tolerance 128/1024 of 100 allows 12.5, which gives
    // 800. As 1920 is above 800, the dot is not smooth.
    EXPECT_EQ(e.Deviation, 1920);
    EXPECT_EQ(e.Limit, 800);
}

TEST(VRfilterSlave, FilterSpecs) {
    const std::string dir = qwtest::FreshFolder("filtering_engine_specs");
    { std::ofstream(dir + "good.VRF", std::ios::binary) << "smooth= 77\r\n"; }
    struct Case {
        std::string spec;
        int result, mode, tolerance;
        std::string label, name, message;
    };
    // Each built-in step halves the tolerance: 1024 / 2 = 512 for 1, 1024 / 8 = 128 for 3 and 1024
    // / 512 = 2 for 9. Text that is not a known spec, has the wrong case or holds a number out of
    // range gives mode 0 with tolerance 512, and still returns 1. Only a filter or scan file that
    // fails to load returns 0 and shows a message. The ".VRF" case shows that the extension may be
    // in capitals.
    const Case cases[] = {
        {"Builtin 3", 1, 3, 128, "Builtin 3", "Builtin 3, Smooth = 128", ""},
        {"Builtin 1", 1, 1, 512, "Builtin 1", "Builtin 1, Smooth = 512", ""},
        {"Builtin 9x", 1, 9, 2, "Builtin 9", "Builtin 9, Smooth = 2", ""},
        {"Builtin 12", 1, 0, 512, "", "none", ""},
        {"Builtin ", 1, 0, 512, "", "none", ""},
        {"builtin 3", 1, 0, 512, "", "none", ""},
        {"Smooth  40", 1, 50, 40, "Smooth  40", "Smoothing only = 40", ""},
        {"Smooth  0", 1, 0, 512, "", "none", ""},
        {"Smooth  2147483647", 1, 0, 512, "", "none", ""},
        {"notes.txt", 1, 0, 512, "", "none", ""},
        {dir + "good.VRF", 1, -1, 512, dir + "good.VRF", "good.VRF", ""},
        {dir + "missing.vrf", 0, 0, 512, "", "none",
         "Couldn't load filter\n File might be wrong format\n Or file may no longer exist"},
        {dir + "missing.vrs", 0, 0, 512, "", "missing.vrs", "Couldn't load scan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        Probe e;
        std::string shown;
        e.SetNotifier([&shown](const std::string& t) { shown = t; });
        EXPECT_EQ(e.SetFilter(c.spec), c.result);
        EXPECT_EQ(e.GetFilterMode(), c.mode);
        // For a filter file the engine's own tolerance stays at 512. The file's smooth value is
        // held in the filter, as checked below.
        EXPECT_EQ(e.Tolerance, c.tolerance);
        EXPECT_EQ(e.GetFilterLabel(), c.label);
        EXPECT_EQ(e.GetFilterName(), c.name);
        EXPECT_EQ(shown, c.message);
        if (c.mode == -1) {
            EXPECT_EQ(e.GetFilter().smooth, 77);
        }
    }
    // The label has an upper bound: 100000 is still formatted, and one more gives an empty string.
    EXPECT_EQ(VRfilterSlave::FormatSmoothLabel(100001), "");
    EXPECT_EQ(VRfilterSlave::FormatSmoothLabel(100000), "Smooth  100000");
}

TEST(VRfilterSlave, RefusesFiltersWithImpossibleFcLimits) {
    const std::string dir = qwtest::FreshFolder("filtering_engine_refuse");
    { std::ofstream(dir + "zero.vrf", std::ios::binary) << "IsHorseshoeBat= 1\r\nminFc= 0\r\n"; }
    VRfilterSlave e;
    std::string shown;
    e.SetNotifier([&shown](const std::string& t) { shown = t; });
    EXPECT_EQ(e.SetFilter(dir + "zero.vrf"), 0);
    // A refused file leaves no filter active at all, so dots are not filtered by a half-read file.
    EXPECT_EQ(e.GetFilterMode(), 0);
    EXPECT_EQ(e.GetFilterName(), "none");
    EXPECT_NE(shown.find("Couldn't load filter"), std::string::npos);
    EXPECT_NE(shown.find("minimum Fc must be above 0"), std::string::npos);

    VRfilter f;
    f.IsHorseshoeBat = 1;
    f.smooth = 3;
    f.minFc = 90000000;
    f.maxFc = 80000000;
    // Emptied so that the message of the earlier refusal cannot satisfy the next check.
    shown.clear();
    EXPECT_EQ(e.TakeFilter(f), 0);
    EXPECT_NE(shown.find("lies above maximum Fc"), std::string::npos);
    // TakeFilter checks the limits before it copies: the engine keeps the filter it had, and the 3
    // of the refused one does not show.
    EXPECT_EQ(e.GetFilter().smooth, 9999);  // unchanged
    // With the limits in order the same filter is taken, which shows that they alone caused the
    // refusal.
    f.minFc = 80000000;
    f.maxFc = 90000000;
    EXPECT_EQ(e.TakeFilter(f), 1);
    EXPECT_EQ(e.GetFilter().smooth, 3);

    // Not a horseshoe filter: the limits are used only by the Fc test, and
    // the filter is taken as it stands.
    { std::ofstream(dir + "plain.vrf", std::ios::binary) << "minFc= 0\r\nsmooth= 7\r\n"; }
    shown.clear();
    EXPECT_EQ(e.SetFilter(dir + "plain.vrf"), 1);
    EXPECT_EQ(e.GetFilter().smooth, 7);
    EXPECT_TRUE(shown.empty());
    f.IsHorseshoeBat = 0;
    f.minFc = 90000000;
    f.maxFc = 80000000;
    EXPECT_EQ(e.TakeFilter(f), 1);

    // A filter path that names a FIFO is refused at once, with the reason.
    const std::string fifo = dir + "fifo.vrf";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here. The kind of file must be checked before it is opened, or this test would hang.
    // The scan reader below has to do the same.
    Watchdog watchdog;
    EXPECT_EQ(e.SetFilter(fifo), 0);
    EXPECT_NE(shown.find("fifo.vrf is not a regular file"), std::string::npos) << shown;
    VRfilterscan scan;
    scan.SetPath(dir + "fifo.vrs");
    ASSERT_EQ(::mkfifo((dir + "fifo.vrs").c_str(), 0600), 0);
    EXPECT_EQ(scan.Read(), -2);
    ::unlink(fifo.c_str());
    ::unlink((dir + "fifo.vrs").c_str());
}

TEST(VRfilterSlave, LookbackTime) {
    const std::string dir = qwtest::FreshFolder("filtering_engine_lookback");
    {
        std::ofstream(dir + "rate.vrf", std::ios::binary) << "useCallsPerTime= 1\r\n";
        std::ofstream(dir + "plain.vrf", std::ios::binary) << "smooth= 100\r\n";
    }
    VRfilterSlave e;
    e.SetFilter(dir + "rate.vrf");
    // With the rate test on, the engine needs calls from before the stretch being filtered. The
    // time is 1.5 times the default Tforcalls: 1.5 x 15,000,000 = 22,500,000 us.
    EXPECT_EQ(e.GetLookbackTime(), VRT64(std::int64_t{22'500'000}));
    e.SetFilter(dir + "plain.vrf");
    // Without the rate test no earlier calls are needed, so the time is 0, for a filter file as
    // for a built-in mode.
    EXPECT_EQ(e.GetLookbackTime(), VRT64(0));
    e.SetFilter("Builtin 2");
    EXPECT_EQ(e.GetLookbackTime(), VRT64(0));
}

// Fragments of the filter-file modes: where they start and end, what breaks
// them.
TEST(VRfilterSlave, FragmentsOfTheFilterFileModes) {
    const std::string dir = qwtest::FreshFolder("filtering_engine_fragments");
    auto writeFilter = [&](const std::string& name, const std::string& extra) {
        // The extra text comes after the smooth line, and the last value of a key wins, so a case
        // can still set a tolerance of its own, as tight.vrf does. The temporary stream is closed
        // at the end of this statement, so the file is complete before its path is returned.
        std::ofstream(dir + name, std::ios::binary) << "smooth= 512\r\n" << extra;
        return dir + name;
    };
    // d 8: 50 us intervals are 80 kHz, 60 us 66.7 kHz, 40 us 100 kHz.
    Train toneSegment = Train().Add(4, 50, 1).Add(10, 50, 2).Add(3, 50, 1);
    Train clearedDot = Train().Add(4, 50, 1).Add(6, 50, 2).Add(1, 50, 1).Add(6, 50, 2).Add(2, 50, 1);
    // Dots 4-11 are at 50 us, 12-13 at 40 us and 14-21 at 50 us again. Dot 12 has the pair sum 90,
    // which is 88.9 kHz and still inside a band up to 90 kHz. Dot 13 has the sum 80, which is 100
    // kHz, so it is the first dot outside.
    Train highDot = Train().Add(4, 50, 1).Add(8, 50, 2).Add(2, 40, 2).Add(8, 50, 2).Add(2, 50, 1);
    // Falling intervals: the frequency rises.
    Train rising = Train().Add(4, 50, 1).Sweep(12, 60, 0.98, 2).Add(2, 50, 1);
    // A duration of -1 means that the case gives no figure for it. The check that it equals end
    // minus start is made all the same.
    struct Frag {
        int first, last, st, duration;
    };
    struct Case {
        const char* what;
        std::string filter;
        const Train* train;
        std::vector<Frag> fragments;
    };
    // Durations run from the first dot to the last, so ten dots of 50 us last 9 x 50 = 450. In the
    // highDot cases dots 4-12 give 7 x 50 + 40 = 390, and one more 40 us dot gives 430.
    const Case cases[] = {
        {"one tone segment", writeFilter("plain.vrf", ""), &toneSegment, {{4, 13, 2, 450}}},
        {"a cleared dot ends the fragment; the two after it are never smooth",
         writeFilter("plain2.vrf", ""),
         &clearedDot,
         {{4, 9, 2, 250}, {11, 16, 9, 250}}},
        {"a 100 kHz dot outside the include band breaks the run",
         writeFilter("include.vrf", "useinclude= 1\r\nmininclude= 20000000\r\nmaxinclude= 90000000\r\n"),
         &highDot,
         {{4, 12, 2, 390}, {14, 21, 12, 350}}},
        {"without the band the 100 kHz dot joins; the jump back breaks it at tolerance 64",
         writeFilter("tight.vrf", "smooth= 64\r\n"),
         &highDot,
         {{4, 13, 2, 430}, {14, 21, 12, 350}}},
        {"a rising trace never passes a rise limit of 0",
         writeFilter("mpc.vrf", "useMPC= 1\r\nmaxposchg= 0\r\n"),
         &rising,
         {}},
        {"the same trace passes without it", writeFilter("nompc.vrf", ""), &rising, {{4, 15, 2, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe e;
        Recorder rec;
        e.SetResultCallback(&rec, &Recorder::Sink);
        ASSERT_EQ(e.SetFilter(c.filter), 1);
        ASSERT_EQ(e.GetFilterMode(), -1);
        const VRT64 start(std::int64_t{1'000'000});
        e.init(8, start, 0, 0);
        e.ResetRun(0, 0);
        for (std::size_t i = 0; i < c.train->iv.size(); ++i)
            e.InputData(c.train->iv[i], c.train->st[i], static_cast<int>(i));
        // Read before the end of the input, while the fragments are still waiting in the list. The
        // count must match first, because the loop below steps through the expected ones by index.
        ASSERT_EQ(e.FragmentList.size(), c.fragments.size());
        std::size_t k = 0;
        for (const VRfilterFragment& f : e.FragmentList) {
            const Frag& want = c.fragments[k++];
            EXPECT_EQ(f.FirstDot, want.first);
            EXPECT_EQ(f.LastDot, want.last);
            EXPECT_EQ(f.st, want.st);
            if (want.duration >= 0) {
                EXPECT_EQ(f.Duration, want.duration);
            }
            EXPECT_EQ(f.Duration, (f.EndTime - f.StartTime).GetValue());
            // The fragment's first dot lies at the start time.
            std::int64_t t = start.GetValue();
            // Adds the intervals up to and including the first dot's own: for first dot 4 the
            // start is 1,000,000 + 5 x 50 = 1,000,250.
            for (int i = 0; i <= f.FirstDot; ++i) t += c.train->iv[static_cast<std::size_t>(i)];
            EXPECT_EQ(f.StartTime.GetValue(), t);
        }
        // The first fragment released every dot before it as loose dots.
        if (!c.fragments.empty()) {
            EXPECT_EQ(rec.batches.substr(0, 6), "1[0-3]");
        }
        e.InputData(-1, 0, 0);
        EXPECT_TRUE(rec.inOrder);
        // After the end of the input the number of dots released equals the number fed, so none is
        // lost or handed out twice, with or without fragments.
        EXPECT_EQ(rec.nextColour, static_cast<int>(c.train->iv.size()));
    }
}

TEST(VRfilterSlave, HorseshoeBandAndLongWaits) {
    const std::string dir = qwtest::FreshFolder("filtering_engine_horseshoe");
    {
        // The limits become a band of pair sums, and the higher frequency gives the shorter sum:
        // 16e9 / 90000000 = 177.8, taken as 178, and 16e9 / 80000000 = 200. As minFc is a divisor
        // here, it must not be 0.
        std::ofstream(dir + "hs.vrf", std::ios::binary)
            << "IsHorseshoeBat= 1\r\nsmooth= 512\r\nminFc= 80000000\r\nmaxFc= 90000000\r\n";
    }
    Probe e;
    Recorder rec;
    e.SetResultCallback(&rec, &Recorder::Sink);
    ASSERT_EQ(e.SetFilter(dir + "hs.vrf"), 1);
    e.init(16, VRT64(0), 0, 0);
    e.ResetRun(0, 0);
    // 83.3 kHz at divide ratio 16: pair sums of 192 us, inside [178, 200].
    Train t = Train().Add(3, 96, 1).Add(30, 96, 2).Add(2, 96, 1);
    for (std::size_t i = 0; i < t.iv.size(); ++i) e.InputData(t.iv[i], t.st[i], static_cast<int>(i));
    EXPECT_EQ(e.BandLow, 178);
    EXPECT_EQ(e.BandHigh, 200);
    EXPECT_EQ(e.PairSums.capacity(), 0u);  // nothing is sized by the band
    // The closed fragment became the waiting call candidate at once.
    EXPECT_TRUE(e.FragmentList.empty());
    ASSERT_EQ(e.TempList.size(), 1u);
    // The three cleared dots before the tone have the right pair sum but are off, so the candidate
    // covers the 30 on dots, 3 to 32.
    EXPECT_EQ(e.TempList.front().FirstDot, 3);
    EXPECT_EQ(e.TempList.front().LastDot, 32);

    // 75 kHz (pair sums 213 us) lies outside the band: nothing passes, and
    // past 8192 waiting dots everything waiting is released.
    Probe off;
    Recorder offRec;
    off.SetResultCallback(&offRec, &Recorder::Sink);
    ASSERT_EQ(off.SetFilter(dir + "hs.vrf"), 1);
    off.init(16, VRT64(0), 0, 0);
    off.ResetRun(0, 0);
    // Intervals of 107 and 106 in turn give the same sum of 213 for each pair. The trace is
    // perfectly smooth and fails on the band alone.
    for (int i = 0; i < 9000; ++i) off.InputData(i % 2 ? 106 : 107, 2, i);
    off.InputData(-1, 0, 0);
    // The first batch holds 8193 dots, since the release comes when the waiting dots exceed 8192.
    // The other 807 come out at the end of the input.
    EXPECT_EQ(offRec.batches, "1[0-8192] 1[8193-8999]");
    EXPECT_TRUE(off.FragmentList.empty());
}

// Feeding the dots in pieces gives what feeding them one at a time gives:
// the same batches, flags, sent and kept calls, in every mode, with the
// engine's or the caller's frequencies, through a full ring, a negative
// interval inside a piece and dots the limits leave without a frequency.
TEST(VRfilterSlave, DotsInPiecesMatchDotsOneAtATime) {
    qwtest::ScratchDir dir;
    const std::string file = filtertest::WriteFilter(dir.path() + "f.vrf", "smooth= 64\r\n");
    // Frequency bands that turn dots off, limits on the change from dot to
    // dot, joined fragments and the rate test; a horseshoe-bat filter; a
    // scan of two steps.
    const std::string banded =
        filtertest::WriteFilter(dir.path() + "banded.vrf",
                                "smooth= 40\r\nuseinclude= 1\r\nmininclude= 20000000\r\nmaxinclude= 140000000\r\n"
                                "useexclude= 1\r\nminexclude= 60000000\r\nmaxexclude= 62000000\r\nuseMPC= 1\r\n"
                                "maxposchg= 900000\r\nuseMNC= 1\r\nmaxnegchg= -3000000\r\nfragmentjoin= 1\r\n"
                                "maxFragmentGap= 3000\r\nuseCallsPerTime= 1\r\nminNcalls= 2\r\nTforcalls= 400000\r\n");
    const std::string horseshoe =
        filtertest::WriteFilter(dir.path() + "hs.vrf", "smooth= 64\r\nIsHorseshoeBat= 1\r\nmaxFragmentGap= 1000\r\n");
    const std::string scan =
        filtertest::WriteScan(dir.path() + "s.vrs", {"Reload\tf.vrf\tAll\tNone", "Exclude\tbanded.vrf\tBand\tNone"});
    // A fixed seed makes the dots and the sizes of the pieces the same on each run, so a failure
    // can be repeated.
    std::mt19937 rng(5);
    for (int round = 0; round < 4; ++round) {
        // Falling calls, steady tones, gaps and noise; some dots erased; a
        // long erased stretch and a long tone (each more than the ring).
        std::vector<std::int32_t> iv, st, fr;
        while (iv.size() < 15000) {
            // Kind 0 lets the intervals grow by 1 % a dot, which is a falling call. Kind 2 draws
            // each interval from 1 to 500 as noise. The other two are steady tones, and kind 3
            // adds a gap of at least 1000 us after its tone.
            const unsigned kind = rng() % 4;
            double v = 30 + rng() % 200;
            const int length = 5 + static_cast<int>(rng() % 300);
            for (int k = 0; k < length; ++k, v *= kind == 0 ? 1.01 : 1.0)
                iv.push_back(kind == 2 ? 1 + static_cast<std::int32_t>(rng() % 500)
                                       : static_cast<std::int32_t>(std::lround(v)));
            if (kind == 3) iv.push_back(1000 + static_cast<std::int32_t>(rng() % 80000));
        }
        const std::size_t erased = iv.size();
        // The first two rounds have the long stretches, and the last two do without them.
        const int longStretch = round < 2 ? 17000 : 0;
        for (int k = 0; k < longStretch; ++k) iv.push_back(50 + static_cast<std::int32_t>(rng() % 300));
        for (int k = 0; k < longStretch; ++k) iv.push_back(100);
        for (std::size_t i = 0; i < iv.size(); ++i) {
            const std::size_t tone = erased + static_cast<std::size_t>(longStretch);
            const bool inErased = i >= erased && i < tone;
            // The long erased stretch is off throughout and the long tone after it is on
            // throughout. Before them about one dot in 40 is turned off at random, which breaks
            // calls at odd places.
            st.push_back(inErased || (i < tone && rng() % 40 == 0) ? 1 : 2);
            fr.push_back(static_cast<std::int32_t>(rng() % 150000000));
        }
        // There are at least 15000 dots, so this index exists. A piece that holds this dot has
        // others around it unless it happens to start or end here, and those after the end must be
        // handled as in the dot-by-dot run.
        iv[5000] = -1;  // an end of input in the middle of a piece

        // The settings are crossed over the rounds: caller's frequencies in rounds 1 and 2,
        // CallMetrics in 1 and 3, narrow limits in 2 alone.
        const bool callerFrequencies = round == 1 || round == 2;
        const std::vector<std::string> specs = {"Builtin 3", "Builtin 1", "Smooth  20", "",
                                                file,        banded,      horseshoe,    scan};
        for (const std::string& spec : specs)
            for (int bypass = 0; bypass < 2; ++bypass) {
                SCOPED_TRACE(spec + " bypass " + std::to_string(bypass) + " round " + std::to_string(round));
                // Runs the same dots through a new engine in one of the two ways and returns what
                // came out: the recorder, the kept calls and the summary. They are copied into the
                // tuple, since the engine and the recorder end with the call.
                auto run = [&](bool inPieces) {
                    VRfilterSlave e;
                    Recorder r;
                    e.SetResultCallback(&r, &Recorder::Sink);
                    e.SetFilter(spec);
                    e.SetUseCallMetrics(round % 2);
                    if (round == 2)
                        e.init(10, VRT64(5000), 15, 150);  // narrow limits: many dots without a frequency
                    else
                        e.init(8, VRT64(5000), 0, 0);
                    e.ResetRun(1, 1);
                    e.SetBypass(bypass);
                    const int n = static_cast<int>(iv.size());
                    if (inPieces) {
                        for (int first = 0; first < n;) {
                            // Pieces of 1 to 5000 dots, the last one cut to what is left. Their
                            // ends fall anywhere, also inside calls and fragments, so the engine
                            // must carry its state over from one piece to the next.
                            const int k = std::min(n - first, 1 + static_cast<int>(rng() % 5000));
                            // The array pointers move on by the same amount, and the last argument
                            // is the number of the piece's first dot. A null frequency pointer
                            // makes the engine work the frequencies out, like the three-argument
                            // InputData below.
                            e.InputDots(k, iv.data() + first, st.data() + first,
                                        callerFrequencies ? fr.data() + first : nullptr, first);
                            first += k;
                        }
                    } else {
                        for (int i = 0; i < n; ++i) {
                            if (callerFrequencies)
                                e.InputData(iv[i], st[i], fr[i], i);
                            else
                                e.InputData(iv[i], st[i], i);
                        }
                    }
                    e.InputData(-1, 0, 0);
                    std::vector<VRfilterResult> kept;
                    VRfilterResult k;
                    // The kept calls are read after the end of the input, when calls that were
                    // still waiting have been decided.
                    for (int ok = e.GetFirstKeptResult(k); ok; ok = e.GetNextKeptResult(k)) kept.push_back(k);
                    return std::make_tuple(r, kept, e.GetSummary());
                };
                // The dot-by-dot run is the reference, and the run in pieces is measured against
                // it.
                const auto [one, keptOne, summaryOne] = run(false);
                const auto [pieces, keptPieces, summaryPieces] = run(true);
                EXPECT_EQ(pieces.batches, one.batches);
                EXPECT_EQ(pieces.flags, one.flags);
                EXPECT_EQ(summaryPieces, summaryOne);
                // The sizes must agree before the calls are compared pair by pair, as the loops
                // below use one index for both lists.
                ASSERT_EQ(pieces.sent.size(), one.sent.size());
                ASSERT_EQ(keptPieces.size(), keptOne.size());
                // The values are compared exactly, without a margin: the way the dots are handed
                // over must not change a result even slightly.
                auto same = [](const VRfilterResult& a, const VRfilterResult& b) {
                    return a.FirstDot == b.FirstDot && a.LastDot == b.LastDot && a.st == b.st &&
                           a.StartTime == b.StartTime && a.EndTime == b.EndTime && a.Dur == b.Dur && a.Fc == b.Fc &&
                           a.Sc == b.Sc && a.Fmean == b.Fmean && a.Qual == b.Qual && a.TBC == b.TBC &&
                           a.Passed == b.Passed;
                };
                for (std::size_t c = 0; c < one.sent.size(); ++c) EXPECT_TRUE(same(pieces.sent[c], one.sent[c])) << c;
                for (std::size_t c = 0; c < keptOne.size(); ++c) EXPECT_TRUE(same(keptPieces[c], keptOne[c])) << c;
            }
    }
}
