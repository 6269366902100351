#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/core/ScratchFolder.h"
#include "FilterTestSupport.h"
#include "core/ProgramLog.h"
#include "tests/support/FileBytes.h"

using namespace filtertest;

namespace {

struct Probe : VRfilterSlave {
    using VRfilterSlave::BandHigh;
    using VRfilterSlave::BandLow;
    using VRfilterSlave::DivRatio;
    using VRfilterSlave::Filter;
    using VRfilterSlave::Intervals;
    using VRfilterSlave::MeasureHorseshoeCall;
    using VRfilterSlave::PairSums;
    using VRfilterSlave::TestCall;
    using VRfilterSlave::TestHorseshoeCall;
};

std::string ReadAll(const std::string& folder) {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(folder)) all += qwtest::ReadFile(e.path().string());
    return all;
}

}  // namespace

// The seventeen call tests run in a fixed order and stop at the first
// failure: with test k and every later test failing, only k's line is
// logged; limits are inclusive.
TEST(FilterMeasure, SeventeenTestsInTheirOrder) {
    struct Test {
        std::int32_t VRfilter::*on;
        std::int32_t VRfilter::*lo;
        std::int32_t VRfilter::*hi;
        std::int32_t VRfilterResult::*value;
        const char* line;
    };
    const Test tests[] = {
        {&VRfilter::useDur, &VRfilter::mindur, &VRfilter::maxdur, &VRfilterResult::Dur, "Dur out of range"},
        {&VRfilter::useFc, &VRfilter::minFc, &VRfilter::maxFc, &VRfilterResult::Fc, "Fc out of range"},
        {&VRfilter::useFk, &VRfilter::minFk, &VRfilter::maxFk, &VRfilterResult::Fknee, "Fk out of range"},
        {&VRfilter::useFmax, &VRfilter::minFmax, &VRfilter::maxFmax, &VRfilterResult::Fmax, "Fmax out of range"},
        {&VRfilter::useFmin, &VRfilter::minFmin, &VRfilter::maxFmin, &VRfilterResult::Fmin, "Fmin out of range"},
        {&VRfilter::useFmean, &VRfilter::minFmean, &VRfilter::maxFmean, &VRfilterResult::Fmean, "Fmean out of range"},
        {&VRfilter::useS1, &VRfilter::minS1, &VRfilter::maxS1, &VRfilterResult::S1, "S1 out of range"},
        {&VRfilter::usePmc, &VRfilter::minPmc, &VRfilter::maxPmc, &VRfilterResult::Pmc, "Pmc out of range"},
        {&VRfilter::useLine1, &VRfilter::Line1Min, &VRfilter::Line1Max, &VRfilterResult::Line1Height, "Line1 failed"},
        {&VRfilter::useLine2, &VRfilter::Line2Min, &VRfilter::Line2Max, &VRfilterResult::Line2Height, "Line2 failed"},
        {&VRfilter::useSc, &VRfilter::minSc, &VRfilter::maxSc, &VRfilterResult::Sc, "Sc out of range"},
        {&VRfilter::usesweep, &VRfilter::minsweep, &VRfilter::maxsweep, &VRfilterResult::Sweep, "Sweep out of range"},
        {&VRfilter::useTc, &VRfilter::minTc, &VRfilter::maxTc, &VRfilterResult::Tc, "Tc out of range"},
        {&VRfilter::useDc, &VRfilter::minDc, &VRfilter::maxDc, &VRfilterResult::Dc, "Dc out of range"},
        {&VRfilter::useTk, &VRfilter::minTk, &VRfilter::maxTk, &VRfilterResult::Tknee, "Tk out of range"},
    };
    ScratchFolder dir;
    FlowLoggingEnabled = 1;
    ASSERT_EQ(OpenProgramLog(dir.path()), 1);
    const int total = 17;
    for (int k = 0; k < total; ++k) {
        SCOPED_TRACE(k);
        Probe e;
        VRfilterResult r;
        r.st = 1000 + k;
        // Tests k and later are on and failing (limits 10..20, values 21;
        // H2 and H3 want a jump that is missing); earlier ones pass.
        for (int j = 0; j < 15; ++j) {
            const Test& t = tests[j];
            e.Filter.*t.on = 1;
            e.Filter.*t.lo = 10;
            e.Filter.*t.hi = 20;
            r.*t.value = j < k ? (j % 2 ? 10 : 20) : 21;
        }
        e.Filter.H2 = e.Filter.H3 = 1;
        r.HasH2 = k <= 15 ? 0 : 1;
        r.HasH3 = 0;
        EXPECT_EQ(e.TestCall(r), 0);
        const std::string log = ReadAll(dir.path());
        const std::string want = k < 15 ? tests[k].line : (k == 15 ? "H2 failed" : "H3 failed");
        const std::string line = "          " + want + "  @ st = " + std::to_string(1000 + k);
        EXPECT_NE(log.find(line), std::string::npos) << want;
        for (int j = k + 1; j < 15; ++j)
            EXPECT_EQ(log.find(std::string(tests[j].line) + "  @ st = " + std::to_string(1000 + k)), std::string::npos);
    }
    // Every test at its inclusive limits passes.
    Probe e;
    VRfilterResult r;
    for (const Test& t : tests) {
        e.Filter.*t.on = 1;
        e.Filter.*t.lo = 10;
        e.Filter.*t.hi = 20;
        r.*t.value = 10;
    }
    e.Filter.H2 = e.Filter.H3 = 1;
    r.HasH2 = r.HasH3 = 1;
    EXPECT_EQ(e.TestCall(r), 1);
    CloseProgramLog();
    FlowLoggingEnabled = 0;
}

// Measuring in both methods: a falling sweep measured with CallMetrics and
// with the engine's own body fit; a call without on dots is not measured;
// body dots become 3 only with measuring on.
TEST(FilterMeasure, MeasuresOfBothMethodsAndBodyMarks) {
    ScratchFolder dir;
    const std::string path = WriteFilter(dir.path() + "m.vrf", "smooth= 64\r\nbodyover= 300\r\n");
    Train t;
    t.Add(4, 50, 1).Sweep(30, 50, 1.02).Gap(50000).Add(10, 50, 1).Add(1, 20000);
    struct Case {
        int useCallMetrics, measure;
    };
    for (const Case c : {Case{1, 1}, Case{0, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.useCallMetrics * 10 + c.measure);
        VRfilterSlave e;
        Recorder rec;
        e.SetResultCallback(&rec, &Recorder::Sink);
        ASSERT_EQ(e.SetFilter(path), 1);
        e.SetUseCallMetrics(c.useCallMetrics);
        e.init(8, VRT64(0), 0, 0);
        e.ResetRun(0, c.measure);
        Feed(e, t);
        ASSERT_EQ(rec.sent.size(), 1u);
        const VRfilterResult& r = rec.sent[0];
        // Dots 4..33: 80 kHz falling 2 % a dot.
        EXPECT_EQ(r.Fmax, 80000000);
        EXPECT_NEAR(r.Fmin, 4e9 / (50 * std::pow(1.02, 28.5)), 300000);
        EXPECT_EQ(r.Sweep, r.Fmax - r.Fmin);
        EXPECT_GT(r.Dur, 1900);
        EXPECT_LT(r.Dur, 2100);
        EXPECT_GT(r.Fc, r.Fmin - 1000000);
        EXPECT_LT(r.Fc, r.Fmax);
        EXPECT_GT(r.Sc, 0);  // falling
        EXPECT_EQ(r.Dc, r.Tc - r.Tknee);
        EXPECT_EQ(r.Pmc, static_cast<int>(std::trunc((r.Fmax - double(r.Fc)) / r.Fc * 100000 + 0.5)));
        const bool anyBody = rec.FlagRuns().find(":3") != std::string::npos;
        EXPECT_EQ(anyBody, c.measure == 1);
    }
}

// Running averages of sent calls and of kept calls in a time range.
TEST(FilterMeasure, Averages) {
    ScratchFolder dir;
    const std::string path = WriteFilter(dir.path() + "a.vrf", "smooth= 64\r\n");
    Train t;
    t.Add(4, 50, 1);
    for (int k = 0; k < 3; ++k) t.Sweep(30, 50, 1.02).Gap(1000000);
    t.Add(1, 20000);
    VRfilterSlave e;
    Recorder rec;
    rec.answer = 2;  // count every sent call in the average
    e.SetResultCallback(&rec, &Recorder::Sink);
    ASSERT_EQ(e.SetFilter(path), 1);
    e.init(8, VRT64(std::int64_t{7'000'000}), 0, 0);
    e.ResetRun(1, 1);
    e.BeginAverage();
    Feed(e, t);
    e.EndAverage();
    ASSERT_EQ(rec.sent.size(), 3u);
    EXPECT_EQ(e.GetAverageResult().N, 3);
    EXPECT_EQ(e.GetAverageResult().Fmax, 80000000);

    e.AverageResultsInRange(VRT64(0), rec.sent[2].EndTime);
    EXPECT_EQ(e.GetAverageResult().N, 3);
    e.AverageResultsInRange(rec.sent[1].StartTime, rec.sent[2].EndTime);
    EXPECT_EQ(e.GetAverageResult().N, 2);
    e.ClearKeptResults();
    e.AverageResultsInRange(VRT64(0), rec.sent[2].EndTime);
    EXPECT_EQ(e.GetAverageResult().N, 0);
    EXPECT_EQ(e.GetAverageResult().Fc, 0);

    // A sink that does not answer 2 leaves the average empty.
    Recorder quiet;
    e.SetResultCallback(&quiet, &Recorder::Sink);
    e.init(8, VRT64(0), 0, 0);
    e.ResetRun(1, 1);
    e.BeginAverage();
    Feed(e, t);
    e.EndAverage();
    EXPECT_EQ(quiet.sent.size(), 3u);
    EXPECT_EQ(e.GetAverageResult().N, 0);
}

// A horseshoe band from a minFc of 40 mHz spans 400 million microseconds
// of pair sums at divide ratio 16. It is kept whole, and measuring a call
// costs what its dots cost: the engine keeps only the call's in-band pair
// sums, never anything sized by the band. The mode is the most frequent
// pair sum (the smallest of equals), averaged with its two neighbours.
TEST(FilterMeasure, HorseshoeBandOfAFewMillihertz) {
    ScratchFolder dir;
    const std::string path =
        WriteFilter(dir.path() + "wide.vrf", "IsHorseshoeBat= 1\r\nsmooth= 512\r\nminFc= 40\r\nmaxFc= 90000000\r\n");
    Probe p;
    ASSERT_EQ(p.SetFilter(path), 1);
    ASSERT_EQ(p.init(16, VRT64(0), 0, 0), 1);
    p.ResetRun(1, 0);
    const Train t = Train().Add(8, 96);
    for (int i = 0; i < t.size(); ++i)
        p.InputData(t.iv[static_cast<std::size_t>(i)], t.st[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(p.BandLow, 178);
    EXPECT_EQ(p.BandHigh, 400000000);

    struct Case {
        const char* what;
        std::vector<std::int32_t> intervals;
        std::int32_t fc;
    };
    const Case cases[] = {
        {"constant 83.3 kHz", {96, 96, 96, 96, 96}, 83333333},
        {"mode 192 with neighbours 191 and 193", {96, 96, 96, 96, 96, 96, 97, 96, 97, 94, 97}, 83289953},
        {"equal counts: the smaller sum", {95, 95, 95, 105, 95}, 84210526},
        {"pair sums of 5 s", {2500000, 2500000, 2500000}, 3200},
        {"below the band only", {80, 80, 80}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int m = static_cast<int>(c.intervals.size());
        for (int k = 0; k < m; ++k) p.Intervals[static_cast<std::size_t>(k)] = c.intervals[static_cast<std::size_t>(k)];
        VRfilterResult r;
        r.FirstDot = 0;
        r.LastDot = m - 1;
        p.MeasureHorseshoeCall(r);
        EXPECT_EQ(r.Fc, c.fc);
        EXPECT_LT(p.PairSums.size(), static_cast<std::size_t>(m));
        EXPECT_LE(p.PairSums.capacity(), 256u);
    }
}

// A constant 83.3 kHz horseshoe call at divide ratio 16 (pair sums of
// 192 us) measures Fc 83333333 and no slope, and passes on either slope
// sign within 5 octaves per second.
TEST(FilterMeasure, HorseshoeCalls) {
    ScratchFolder dir;
    const std::string path = WriteFilter(dir.path() + "hs.vrf",
                                         "IsHorseshoeBat= 1\r\nsmooth= 512\r\nminFc= 80000000\r\nmaxFc= 90000000\r\n"
                                         "maxFragmentGap= 1000\r\nuseFc= 1\r\n");
    VRfilterSlave e;
    Recorder rec;
    e.SetResultCallback(&rec, &Recorder::Sink);
    ASSERT_EQ(e.SetFilter(path), 1);
    e.init(16, VRT64(0), 0, 0);
    e.ResetRun(1, 0);
    Train t;
    t.Add(3, 96, 1).Add(40, 96).Add(1, 30000, 1).Add(4, 96, 1).Add(40, 96).Add(1, 30000, 1).Add(3, 96, 1);
    Feed(e, t);
    EXPECT_TRUE(rec.inOrder);
    ASSERT_EQ(rec.sent.size(), 2u);
    EXPECT_EQ(rec.sent[0].Fc, 83333333);
    EXPECT_EQ(rec.sent[0].Sc, 0);

    Probe p;
    ASSERT_EQ(p.SetFilter(path), 1);
    p.BandLow = 178;
    p.BandHigh = 200;
    p.DivRatio = 16;
    VRfilterResult r;
    r.Dur = 4000;
    r.Fc = 83333333;
    for (int sc : {-5000, 0, 5000}) {
        r.Sc = sc;
        EXPECT_EQ(p.TestHorseshoeCall(r), 1) << sc;
    }
    for (int sc : {-5001, 5001}) {
        r.Sc = sc;
        EXPECT_EQ(p.TestHorseshoeCall(r), 0) << sc;
    }
    r.Sc = 0;
    r.Fc = 79999999;
    EXPECT_EQ(p.TestHorseshoeCall(r), 0);
}
