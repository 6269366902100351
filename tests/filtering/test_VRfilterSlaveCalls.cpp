#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/ScratchFolder.h"
#include "FilterTestSupport.h"
#include "core/ProgramLog.h"

using namespace filtertest;

namespace {

struct Probe : VRfilterSlave {
    using VRfilterSlave::BandHigh;
    using VRfilterSlave::BandLow;
    using VRfilterSlave::CallDots;
    using VRfilterSlave::MeasureCall;
    using VRfilterSlave::MeasureHorseshoeCall;
    using VRfilterSlave::TestCall;
    using VRfilterSlave::TestHorseshoeCall;
};

struct Outcome {
    Recorder rec;
    std::string summary;
};

// Runs a train at divide ratio 8 through a filter file of the given lines.
Outcome RunFilter(const ScratchFolder& dir, const std::string& lines, const Train& t, int useCallMetrics = 1) {
    static int serial = 0;
    const std::string path = WriteFilter(dir.path() + "f" + std::to_string(++serial) + ".vrf", lines);
    VRfilterSlave e;
    Outcome r;
    e.SetResultCallback(&r.rec, &Recorder::Sink);
    EXPECT_EQ(e.SetFilter(path), 1);
    e.SetUseCallMetrics(useCallMetrics);
    e.init(8, VRT64(std::int64_t{1'000'000'000}), 0, 0);
    e.ResetRun(1, 1);
    Feed(e, t);
    EXPECT_TRUE(r.rec.inOrder);
    EXPECT_EQ(r.rec.nextColour, t.size());
    r.summary = e.GetSummary();
    return r;
}

// Falling sweep, 80 kHz down to 45 kHz over 30 dots.
Train& Call(Train& t) { return t.Sweep(30, 50, 1.02); }

}  // namespace

// Call trains at divide ratio 8 through filter files: joins, harmonic
// merges, cuts, minimum gaps, sequences and the end of the input. "sent"
// lists the calls sent (kind 2 with their dots by number); "flags" the
// final flag of every dot where it shows the rule.
TEST(FilterCalls, JoinsHarmonicsCutsGapsAndSequences) {
    ScratchFolder dir;
    auto lead = [] {
        Train t;
        t.Add(4, 50, 1);
        return t;
    };
    // A flat 80 kHz tone split by six cleared dots (300 us).
    Train tone = lead();
    tone.Add(15, 50).Add(6, 50, 1).Add(15, 50).Gap(50000);
    Call(tone).Gap(20000);
    // A 59.7 kHz tone, then 4 ms later one 10.5 kHz higher.
    Train jump;
    jump.Add(4, 67, 1).Add(15, 67).Add(1, 3500, 1).Add(3, 57, 1).Add(15, 57).Gap(50000);
    Call(jump).Gap(20000);
    // Harmonics: a fundamental falling to 40 kHz (100 us), a jump to its
    // second harmonic at 78.4 kHz (51 us), then to the third at 111 kHz
    // (36 us), 1.5 times the second.
    Train harm = lead();
    harm.Sweep(20, 80, 1.0118).Add(12, 51).Add(12, 36).Gap(50000);
    Call(harm).Gap(20000);
    // Rises over four dots to its highest, then falls.
    Train rise = lead();
    rise.Add(1, 56).Add(1, 54).Add(1, 52).Sweep(25, 50, 1.02).Gap(50000);
    Call(rise).Gap(20000);
    // Falls, then rises at its end.
    Train fallRise = lead();
    fallRise.Sweep(20, 50, 1.02).Sweep(8, 72, 0.98).Gap(50000);
    Call(fallRise).Gap(20000);
    // Two calls 3 ms apart, a third 50 ms later.
    Train close = lead();
    Call(close).Add(1, 3000);
    Call(close).Gap(50000);
    Call(close).Gap(20000);
    Train pair1s = lead();
    Call(pair1s).Gap(1000000);
    Call(pair1s).Gap(20000);
    Train three1s = lead();
    Call(three1s).Gap(1000000);
    Call(three1s).Gap(1000000);
    Call(three1s).Gap(20000);
    // Calls at 0, 1, 19, 20 and 21 s.
    Train spread = lead();
    Call(spread).Gap(1000000);
    Call(spread).Gap(18000000);
    Call(spread).Gap(1000000);
    Call(spread).Gap(1000000);
    Call(spread).Gap(20000);
    // The input ends 5 ms after the last call.
    Train endSoon = lead();
    Call(endSoon).Gap(50000);
    Call(endSoon).Add(1, 5000, 1);

    const std::string s64 = "smooth= 64\r\n";
    const std::string rate3 = s64 + "useCallsPerTime= 1\r\nminNcalls= 3\r\n";
    struct Case {
        const char* what;
        std::string lines;
        const Train* train;
        const char* sent;
        const char* flags = nullptr;
    };
    const Case cases[] = {
        {"split tone without a gap limit: two calls", s64, &tone, "2s[4-18] 2s[25-39] 2s[44-73]"},
        {"split tone, trend test: flat lines join", s64 + "maxFragmentGap= 2000\r\nfragmentjoin= 1\r\n", &tone,
         "2s[4-39] 2s[44-73]", "0-3:1 4-18:3 19-24:1 25-39:2 40-43:1 44-64:2 65-71:3 72-73:2 74-77:1"},
        {"jump within the gap limit joins without the trend test", s64 + "maxFragmentGap= 6000\r\n", &jump,
         "2s[4-37] 2s[42-71]"},
        {"jump of 10.5 kHz refused above 64/1024 of 65 kHz", s64 + "maxFragmentGap= 6000\r\nfragmentjoin= 1\r\n", &jump,
         "2s[4-18] 2s[23-37] 2s[42-71]"},
        {"the same jump joins within 512/1024", "smooth= 512\r\nmaxFragmentGap= 6000\r\nfragmentjoin= 1\r\n", &jump,
         "2s[4-37] 2s[42-71]"},
        {"without harmonic switches every segment is a call", s64, &harm, "2s[5-23] 2s[25-35] 2s[37-47] 2s[52-81]"},
        {"H2: the fundamental carries its second harmonic; the rest fail", s64 + "H2= 1\r\n", &harm, "2s[5-35]",
         "0-4:1 5-23:3 24:1 25-35:2 36-85:1"},
        {"H3: the second harmonic carries the third; the fundamental fails", s64 + "H3= 1\r\n", &harm, "2s[25-47]",
         "0-24:1 25-28:3 29-35:2 36:1 37-47:2 48-85:1"},
        {"H2 and H3: one call carries both jumps", s64 + "H2= 1\r\nH3= 1\r\n", &harm, "2s[5-47]"},
        {"H2 without any jump: every candidate off", s64 + "H2= 1\r\n", &tone, "", "0-77:1"},
        {"no cut", s64, &rise, "2s[4-31] 2s[36-65]"},
        {"highstart: the four rising dots off", s64 + "highstart= 1\r\n", &rise, "2s[8-31] 2s[36-65]",
         "0-7:1 8-22:2 23-30:3 31:2 32-35:1 36-56:2 57-63:3 64-65:2 66-69:1"},
        {"lowstart: starts at the lowest dot", s64 + "lowstart= 1\r\n", &fallRise, "2s[24-31] 2s[65]"},
        {"alldrop: ends where the fall ends", s64 + "alldrop= 1\r\n", &fallRise, "2s[4-24] 2s[36-65]",
         "0-3:1 4-15:2 16-19:3 20-24:2 25-35:1 36-56:2 57-63:3 64-65:2 66-69:1"},
        {"close calls, no reject switch: the gap is ignored", s64 + "minCallGap= 5000\r\n", &close,
         "2s[4-33] 2s[36-64] 2s[69-98]"},
        {"rejectfirst", s64 + "minCallGap= 5000\r\nrejectfirst= 1\r\n", &close, "2s[36-64] 2s[69-98]",
         "0-35:1 36-55:2 56-62:3 63-64:2 65-68:1 69-89:2 90-96:3 97-98:2 99-102:1"},
        {"rejectsecond", s64 + "minCallGap= 5000\r\nrejectsecond= 1\r\n", &close, "2s[4-33] 2s[69-98]"},
        {"both reject switches: both off", s64 + "minCallGap= 5000\r\nrejectfirst= 1\r\nrejectsecond= 1\r\n", &close,
         "2s[69-98]", "0-68:1 69-89:2 90-96:3 97-98:2 99-102:1"},
        {"3 calls in 15 s: two calls are turned off at the end", rate3, &pair1s, "", "0-71:1"},
        {"3 calls in 15 s: three 1 s apart pass", rate3, &three1s, "2s[4-33] 2s[38-67] 2s[72-101]"},
        {"3 calls in 15 s: the windows drop the first two of 0, 1, 19, 20, 21 s", rate3, &spread,
         "2s[72-101] 2s[106-135] 2s[140-169]"},
        {"TBC under 2 s turns every call off",
         s64 + "useCallsPerTime= 1\r\nminNcalls= 2\r\nuseMinTBC= 1\r\nTminTBC= 2000000\r\n", &spread, "", "0-173:1"},
        {"TBC test without the call-rate test turns nothing off", s64 + "useMinTBC= 1\r\nTminTBC= 2000000\r\n",
         &three1s, "2s[4-33] 2s[38-67] 2s[72-101]"},
        {"input ending 5 ms after the last call turns it off", s64, &endSoon, "2s[4-33]",
         "0-3:1 4-24:2 25-31:3 32-33:2 34-68:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = RunFilter(dir, c.lines, *c.train);
        EXPECT_EQ(r.rec.Sent(), c.sent);
        if (c.flags) {
            EXPECT_EQ(r.rec.FlagRuns(), c.flags);
        }
    }

    // The merged calls carry their jumps.
    const Outcome h2 = RunFilter(dir, s64 + "H2= 1\r\n", harm);
    ASSERT_EQ(h2.rec.sent.size(), 1u);
    EXPECT_EQ(h2.rec.sent[0].HasH2, 1);
    EXPECT_EQ(h2.rec.sent[0].H2FirstDot, 25);
    EXPECT_EQ(h2.rec.sent[0].H2LastDot, 35);
    EXPECT_EQ(h2.rec.sent[0].LastDot, 23);
    const Outcome both = RunFilter(dir, s64 + "H2= 1\r\nH3= 1\r\n", harm);
    ASSERT_EQ(both.rec.sent.size(), 1u);
    EXPECT_EQ(both.rec.sent[0].HasH2, 1);
    EXPECT_EQ(both.rec.sent[0].HasH3, 1);
    EXPECT_EQ(both.rec.sent[0].H3FirstDot, 37);
    EXPECT_EQ(both.rec.sent[0].H3LastDot, 47);
    // Cuts move st to the dot two before the new first dot.
    const Outcome high = RunFilter(dir, s64 + "highstart= 1\r\n", rise);
    ASSERT_EQ(high.rec.sent.size(), 2u);
    EXPECT_EQ(high.rec.sent[0].st, 6);
    // TBC of sent calls: time since the previous sent call's start.
    const Outcome three = RunFilter(dir, s64, three1s);
    ASSERT_EQ(three.rec.sent.size(), 3u);
    EXPECT_EQ(three.rec.sent[0].TBC, 0);
    EXPECT_EQ(three.rec.sent[1].TBC, (three.rec.sent[1].StartTime - three.rec.sent[0].StartTime).GetValue());
    EXPECT_EQ(three.summary.substr(three.summary.find('\t')), "\t3\n");
}

// A ring that stays full without any call releases everything waiting.
TEST(FilterCalls, FullRingWithoutCallsReleasesEverything) {
    ScratchFolder dir;
    Train noise;
    for (int i = 0; i < 20000; ++i) noise.Add(1, i % 3 ? 40 : 90);
    const Outcome r = RunFilter(dir, "smooth= 64\r\n", noise);
    EXPECT_EQ(r.rec.batches, "1[0-16382] 1[16383-19999]");
}
