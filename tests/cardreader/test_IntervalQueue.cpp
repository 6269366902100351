#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <tuple>
#include <string>
#include <vector>

#include "cardreader/IntervalQueue.h"
#include "cardreader/SynchPulse.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000;
const VRT64 T0(2012, 5, 6, 21, 0, 0, 0);

// What the queue sends out: intervals, "end" and clock notes in order.
struct Out : IntervalQueue::Output {
    std::vector<std::int64_t> intervals;
    std::vector<std::string> events;
    void Interval(std::int64_t us) override {
        intervals.push_back(us);
        events.push_back(std::to_string(us));
    }
    void EndRecording() override { events.push_back("end"); }
    void ClockNote(double c, double i) override {
        events.push_back("note " + std::to_string(c) + " " + std::to_string(i));
    }
    std::int64_t Sum() const { return std::accumulate(intervals.begin(), intervals.end(), std::int64_t{0}); }
};

std::vector<std::int64_t> Pieces(std::int64_t v) {
    std::vector<std::int64_t> p;
    ForEachIntervalPiece(v, [&](std::int64_t x) { p.push_back(x); });
    return p;
}

TEST(IntervalQueue, LongIntervalsAreCutBelow2To31) {
    EXPECT_EQ(Pieces(3'000'000'000), (std::vector<std::int64_t>{1'056'964'608, 1'943'035'392}));
    EXPECT_EQ(Pieces(std::int64_t(1) << 31), (std::vector<std::int64_t>{1'056'964'608, 1'090'519'040}));
    EXPECT_EQ(Pieces((std::int64_t(1) << 31) - 1), (std::vector<std::int64_t>{(std::int64_t(1) << 31) - 1}));
    EXPECT_EQ(Pieces(5'000'000'000), (std::vector<std::int64_t>{0x3F000000, 0x3F000000, 0x3F000000,
                                                                5'000'000'000 - 3 * std::int64_t{0x3F000000}}));
    EXPECT_TRUE(Pieces(0).empty());
    EXPECT_TRUE(Pieces(-7).empty());
}

TEST(IntervalQueue, ScaledIntervalsAddUpExactly) {
    Out out;
    IntervalQueue q(out);
    q.Restart(T0);
    for (int i = 0; i < 1000; ++i) q.Push(100);
    // Ratio 1.002 over 200 s of data.
    q.Resynchronise(T0, T0 + std::int64_t(200'400'000), T0 + 200 * kSecond);
    ASSERT_EQ(out.intervals.size(), 1000u);
    EXPECT_EQ(out.Sum(), 100'200);
    for (auto e : out.intervals) ASSERT_TRUE(e == 100 || e == 101) << e;
    EXPECT_DOUBLE_EQ(q.Scale(), 1.002);
    EXPECT_EQ(q.Size(), 0u);

    // The scale stays for the next stretch, with no drift over many sums.
    out.intervals.clear();
    for (int i = 0; i < 100'000; ++i) q.Push(37);
    q.Close();
    EXPECT_EQ(out.Sum(), static_cast<std::int64_t>(1.002 * 3'700'000 + 0.5));
    EXPECT_EQ(out.events.back(), "end");
}

TEST(IntervalQueue, ShortSpansWaitAndClockOrderIsChecked) {
    Out out;
    IntervalQueue q(out);
    q.Restart(T0);
    q.Push(1000);
    q.Resynchronise(T0, T0 + 150 * kSecond, T0 + 150 * kSecond);
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(q.Size(), 1u);
    EXPECT_EQ(q.PreviousI(), T0);  // the previous values stay

    // A clock that went back: nothing sent, but the next span starts here.
    q.Resynchronise(T0, T0 - kSecond, T0 + 300 * kSecond);
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(q.PreviousO(), T0 - kSecond);
    EXPECT_EQ(q.PreviousI(), T0 + 300 * kSecond);
    q.Close();
    EXPECT_EQ(out.events, (std::vector<std::string>{"1000", "end"}));
}

TEST(IntervalQueue, DisagreeingClockIsNotedAndTheDataCutOrPadded) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> in;
        double oSpan;  // s; the I span is 200 s
        std::vector<std::int64_t> want;
        bool endsRecording;
    };
    std::vector<std::int64_t> steady(200, kSecond), withGap(10, kSecond);
    withGap.push_back(3 * kSecond);
    withGap.insert(withGap.end(), 10, kSecond);
    std::vector<std::int64_t> gapOut(21, kSecond);
    std::vector<std::int64_t> cut(198, kSecond);
    std::vector<std::int64_t> padded = steady;
    padded.push_back(2 * kSecond);
    const Case cases[] = {
        // Ratio 0.99: the first long interval loses the 2 s ...
        {"gap shortened", withGap, 198, gapOut, false},
        // ... and without one, what would pass the clock's span is dropped.
        {"tail dropped", steady, 198, cut, false},
        // Ratio 1.01: the file ends, the next starts 2 s later.
        {"padded", steady, 202, padded, true},
    };
    for (const Case& c : cases) {
        Out out;
        IntervalQueue q(out);
        q.Restart(T0);
        for (auto v : c.in) q.Push(v);
        q.Resynchronise(T0, T0 + static_cast<std::int64_t>(c.oSpan * kSecond), T0 + 200 * kSecond);
        EXPECT_EQ(out.intervals, c.want) << c.name;
        ASSERT_FALSE(out.events.empty());
        EXPECT_EQ(out.events[0], "note " + std::to_string(c.oSpan) + " " + std::to_string(200.0)) << c.name;
        const bool ended = std::find(out.events.begin(), out.events.end(), "end") != out.events.end();
        EXPECT_EQ(ended, c.endsRecording) << c.name;
        EXPECT_TRUE(q.ClockNoteOn());
        EXPECT_DOUBLE_EQ(q.Scale(), 1.0);

        // A later resynchronisation in the window clears the note.
        out.events.clear();
        q.Push(kSecond);
        q.Resynchronise(T0, T0 + static_cast<std::int64_t>(c.oSpan * kSecond) + 300 * kSecond, T0 + 500 * kSecond);
        EXPECT_EQ(out.events.front(), "note 0.000000 0.000000") << c.name;
        EXPECT_FALSE(q.ClockNoteOn());
    }
}

TEST(IntervalQueue, ResetDropsOnlyWhatAnAbortedDownloadLeft) {
    Out out;
    IntervalQueue q(out);
    q.Restart(T0);
    q.Push(100);
    q.Resynchronise(T0, T0 + std::int64_t(200'400'000), T0 + 200 * kSecond);
    // A finished download: the scale stays.
    q.Reset();
    EXPECT_DOUBLE_EQ(q.Scale(), 1.002);
    // An aborted one left intervals: dropped unwritten, scale 1.0.
    out.events.clear();
    q.Push(5);
    q.Push(6);
    q.Reset();
    EXPECT_EQ(q.Size(), 0u);
    EXPECT_DOUBLE_EQ(q.Scale(), 1.0);
    EXPECT_EQ(out.events, (std::vector<std::string>{"note 0.000000 0.000000"}));
}

TEST(IntervalQueue, EndingWithAnEmptyQueueStillEndsTheRecording) {
    Out out;
    IntervalQueue q(out);
    q.Close();
    q.Drain();
    EXPECT_EQ(out.events, (std::vector<std::string>{"end"}));
}

// ---------------------------------------------------------------- 40T10k

struct ZcaOut : SynchPulse::Output {
    std::vector<VRT64> times;
    std::vector<std::int64_t> deltas;
    std::vector<std::string> warnings;
    int newFiles = 0, pulses = 0;
    SynchPulse* synch = nullptr;
    void WriteTime(VRT64 t) override { times.push_back(t); }
    void WriteDelta(std::int64_t us) override { deltas.push_back(us); }
    bool NewFile() override {
        ++newFiles;
        synch->Reset();  // as opening a ZCA file does
        return true;
    }
    void Log(const std::string& text, VRT64) override { pulses += text == "40T10K synch pulse found"; }
    void Warn(const std::string& text) override { warnings.push_back(text); }
    std::int64_t Sum() const { return std::accumulate(deltas.begin(), deltas.end(), std::int64_t{0}); }
};

constexpr std::int64_t kTrain = 100 + 40 * 50 + 1000;

struct Stream {
    ZcaOut out;
    SynchPulse synch{out};
    VRT64 clock;
    explicit Stream(VRT64 start) : clock(start) { out.synch = &synch; }
    void Feed(std::int64_t v) {
        ASSERT_EQ(synch.FindSynchPulse(v, clock), 0);
        clock += v;
    }
    void Train(int fifties = 40) {
        Feed(100);
        for (int i = 0; i < fifties; ++i) Feed(50);
        Feed(1000);
    }
    // A train and then intervals up to `span` us from its start.
    void Minute(std::int64_t span, int fifties = 40) {
        Train(fifties);
        std::int64_t left = span - (100 + fifties * 50 + 1000);
        Feed(10'000 + left % 10'000);
        left -= 10'000 + left % 10'000;
        for (; left > 0; left -= 10'000) Feed(10'000);
    }
};

TEST(SynchPulse, FirstPulseSetsTheOffsetToTheNearestMinute) {
    for (const auto& [start, offset, minute] : std::vector<std::tuple<VRT64, std::int64_t, VRT64>>{
             {VRT64(2012, 5, 6, 21, 34, 40, 200000), 20 * kSecond, VRT64(2012, 5, 6, 21, 35, 0, 0)},
             {VRT64(2012, 5, 6, 21, 34, 20, 500000), -20 * kSecond, VRT64(2012, 5, 6, 21, 34, 0, 0)}}) {
        Stream s(start);
        s.Feed(777);  // before the first train: never written
        s.Minute(60 * kSecond);
        s.Minute(60 * kSecond);
        s.Train();
        EXPECT_EQ(s.synch.OffsetUs(), offset);
        EXPECT_EQ(s.out.times, (std::vector<VRT64>{minute}));  // one time record for two minutes
        EXPECT_EQ(s.out.Sum(), 120 * kSecond);
        EXPECT_EQ(s.out.deltas.front(), 100);  // each minute starts with its train
        EXPECT_EQ(s.out.pulses, 3);
        EXPECT_TRUE(s.out.warnings.empty());
    }
}

TEST(SynchPulse, MinutesAreScaledToSixtySecondsOrLeftOut) {
    struct Case {
        std::int64_t span;
        bool written;
        int newFiles;
    } cases[] = {
        {59'950'000, true, 0},   // stretched by 60 / 59.95
        {60'060'000, true, 0},   // just inside
        {59'930'000, false, 0},  // outside 0.1 %
        {60'400'000, false, 0},  // 60 s after rounding: the file stays
        {60'600'000, false, 1},  // 61 s: the file ends
    };
    for (const Case& c : cases) {
        Stream s(VRT64(2012, 5, 6, 21, 34, 59, 900000));
        s.Minute(c.span);
        s.Train();
        EXPECT_EQ(s.out.newFiles, c.newFiles) << c.span;
        EXPECT_EQ(s.out.Sum(), c.written ? 60 * kSecond : 0) << c.span;
        EXPECT_EQ(s.out.times.size(), c.written ? 1u : 0u) << c.span;
    }
}

TEST(SynchPulse, ATrainOf39IsNoPulseAndStaysInTheMinute) {
    Stream s(VRT64(2012, 5, 6, 21, 34, 59, 0));
    s.Train();
    // 39 fifties: no pulse; its intervals count towards the minute.
    std::int64_t left = 60 * kSecond - kTrain;
    s.Train(39);
    left -= 100 + 39 * 50 + 1000;
    for (; left > 0; left -= 10'000) s.Feed(std::min<std::int64_t>(left, 10'000));
    s.Train();
    EXPECT_EQ(s.out.pulses, 2);
    EXPECT_EQ(s.out.Sum(), 60 * kSecond);
    // The minute holds the train's 40 fifties and the broken train's 39.
    EXPECT_EQ(std::count(s.out.deltas.begin(), s.out.deltas.end(), 50), 79);
}

TEST(SynchPulse, AnInterruptionDropsTheMinute) {
    Stream s(VRT64(2012, 5, 6, 21, 34, 59, 0));
    s.Minute(60 * kSecond);
    s.synch.EndStretch();
    s.Train();
    s.Minute(60 * kSecond);
    s.Train();
    // Only the minute after the interruption is written, with its time.
    EXPECT_EQ(s.out.Sum(), 60 * kSecond);
    EXPECT_EQ(s.out.times, (std::vector<VRT64>{VRT64(2012, 5, 6, 21, 36, 0, 0)}));
}

}  // namespace
