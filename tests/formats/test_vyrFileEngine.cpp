#include <gtest/gtest.h>

#include "FormatsTestSupport.h"
#include "formats/ViretaFile.h"
#include "formats/vyrFile.h"

namespace {

const VRT64 kStart(2021, 3, 5, 22, 0, 0, 0);

// Division ratio 8, the callers' idle limit, hits and sensitivity.
void Start(vyrFile& v, const std::string& folder, int windowOn = 0, int mode = 1) {
    ASSERT_EQ(v.StartRecording(8, 5'000'000, 10000, 5, 50, folder, windowOn, mode, 1), 0);
    ASSERT_EQ(v.SetRecordingClock(kStart), 0);
}

// A call: a steady train of 150 us intervals (26.7 kHz at ratio 8).
void Call(vyrFile& v, int intervals = 20) {
    for (int i = 0; i < intervals; ++i) ASSERT_EQ(v.AddInterval(150, 2), 0);
}

std::vector<std::string> Taken(vyrFile& v) {
    std::vector<std::string> paths;
    std::string p;
    while (v.TakeWrittenFile(p)) paths.push_back(p);
    return paths;
}

TEST(vyrFileEngine, TwoCallsAndAnIdleGapWriteOneFile) {
    ScratchFolder dir;
    vyrFile v;
    Start(v, dir.path());
    Call(v);
    ASSERT_EQ(v.AddInterval(50'000, 2), 0);
    EXPECT_EQ(v.GetCallCount(), 1);
    EXPECT_FALSE(v.IsFileWorthy());
    Call(v);
    ASSERT_EQ(v.AddInterval(50'000, 2), 0);
    EXPECT_EQ(v.GetCallCount(), 2);
    EXPECT_TRUE(v.IsFileWorthy());
    EXPECT_TRUE(Taken(v).empty());

    // The gap is longer than the idle limit: the file is written before the
    // point after the gap is stored.
    ASSERT_EQ(v.AddInterval(6'000'000, 2), 0);
    const auto files = Taken(v);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], dir.path() + "V3052200_00.zc");
    ViretaFile f;
    ASSERT_EQ(f.Load(files[0]), 1) << f.GetErrorText();
    EXPECT_EQ(f.GetPointCount(), 20 + 1 + 20 + 1 + 1);
    EXPECT_EQ(f.GetStartTime(), kStart);
    EXPECT_EQ(f.GetDuration(), 40 * 150 + 2 * 50'000);
    // The engine runs on from the newest point: the gap point is the first.
    EXPECT_EQ(v.GetPointCount(), 2);
    EXPECT_EQ(v.GetRecordingClock(), kStart + std::int64_t{40 * 150 + 2 * 50'000});
}

TEST(vyrFileEngine, FewerThanTwoCallsWriteNothing) {
    ScratchFolder dir;
    vyrFile v;
    Start(v, dir.path());
    Call(v);
    ASSERT_EQ(v.AddInterval(6'000'000, 2), 0);
    Call(v);
    ASSERT_EQ(v.EndRecording(), 0);
    EXPECT_TRUE(FilesIn(dir.path()).empty());
    EXPECT_EQ(v.GetPointCount(), 1);

    vyrFile idle;
    EXPECT_EQ(idle.AddInterval(100, 2), 1);  // not started
    EXPECT_EQ(idle.AddInterval(std::int64_t{1} << 31, 2), -1);
}

TEST(vyrFileEngine, FifteenSecondRuleCutsLongRecordings) {
    ScratchFolder dir;
    vyrFile v;
    Start(v, dir.path());
    for (int second = 0; second < 20; ++second) {
        Call(v);
        ASSERT_EQ(v.AddInterval(1'000'000 - 20 * 150, 2), 0);
    }
    const auto files = Taken(v);
    ASSERT_EQ(files.size(), 1u);
    ViretaFile f;
    ASSERT_EQ(f.Load(files[0]), 1);
    EXPECT_LT(f.GetDuration(), 15'000'000);
    EXPECT_GE(f.GetDuration(), 14'000'000);
}

TEST(vyrFileEngine, SteadyToneIsCutAtItsLimitAndEveryFileIsReported) {
    ScratchFolder dir;
    vyrFile v;
    Start(v, dir.path(), 1);
    EXPECT_EQ(v.GetWindowLower(), 99);
    EXPECT_EQ(v.GetWindowUpper(), 101);
    for (int d : {98, 102}) {
        ASSERT_EQ(v.AddInterval(d, 2), 0);
        EXPECT_EQ(v.GetPendingCount(), 0) << d;
    }
    for (int d : {99, 101}) {
        ASSERT_EQ(v.AddInterval(d, 2), 0);
        EXPECT_EQ(v.GetPendingCount(), 1) << d;
        ASSERT_EQ(v.AddInterval(150, 2), 0);  // releases it
    }
    const int before = v.GetPointCount();
    for (int i = 0; i < 640; ++i) ASSERT_EQ(v.AddInterval(100, 2), 0);
    EXPECT_EQ(v.GetPendingCount(), 640);
    EXPECT_TRUE(Taken(v).empty());

    // The 641st: the ring before the tone is written, the tone goes on as
    // one interval. Appending it clears the written flag; the queue keeps
    // the file.
    ASSERT_EQ(v.AddInterval(100, 2), 0);
    EXPECT_FALSE(v.GetWrittenFlag());
    const auto files = Taken(v);
    ASSERT_EQ(files.size(), 1u);
    ViretaFile f;
    ASSERT_EQ(f.Load(files[0]), 1);
    EXPECT_EQ(f.GetPointCount(), before);
    EXPECT_TRUE(v.IsSuppressing());
    EXPECT_EQ(v.GetPointCount(), 2);
    EXPECT_EQ(v.GetTime(1), 64'100);

    // Further tone is summed and enters with the next interval outside it.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(v.AddInterval(100, 2), 0);
    ASSERT_EQ(v.AddInterval(150, 2), 0);
    EXPECT_FALSE(v.IsSuppressing());
    EXPECT_EQ(v.GetPointCount(), 4);
    EXPECT_EQ(v.GetTime(2) - v.GetTime(1), 1000);
}

TEST(vyrFileEngine, RecordingsStartingInTheSameSecondKeepBothFiles) {
    ScratchFolder dir;
    for (int copy = 0; copy < 2; ++copy) {
        vyrFile v;
        Start(v, dir.path());
        Call(v);
        v.AddInterval(50'000, 2);
        Call(v);
        v.AddInterval(50'000 + copy, 2);
        ASSERT_EQ(v.EndRecording(), 0);
    }
    ASSERT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"V3052200_00.zc", "V3052200_00_1.zc"}));
    ViretaFile a, b;
    ASSERT_EQ(a.Load(dir.path() + "V3052200_00.zc"), 1);
    ASSERT_EQ(b.Load(dir.path() + "V3052200_00_1.zc"), 1);
    EXPECT_EQ(b.GetDuration() - a.GetDuration(), 1);
}

TEST(vyrFileEngine, LongIntervalsGoInPiecesAndTheClockMovesInWholeSteps) {
    ScratchFolder dir;
    vyrFile v;
    Start(v, dir.path(), 0, 0);
    ASSERT_EQ(v.AddInterval(std::int64_t{1} << 31, 2), 0);
    EXPECT_EQ(v.GetPointCount(), 1 + 4);
    EXPECT_EQ(v.GetTime(4) - v.GetTime(3), 1 << 29);
    EXPECT_EQ((v.GetRecordingClock() - kStart).GetValue() % vyrFile::kRebaseStep, 0);
    EXPECT_LE(v.GetCurrentTime(), vyrFile::kRebaseStep + (1 << 29));
    EXPECT_EQ(v.GetRecordingClock() + std::int64_t{v.GetCurrentTime()}, kStart + (std::int64_t{1} << 31));

    // A gap of weeks still goes in pieces; an interval of ages (a damaged
    // source) is refused at once instead of being cut into billions of them.
    const VRT64 before = v.GetRecordingClock() + std::int64_t{v.GetCurrentTime()};
    ASSERT_EQ(v.AddInterval(std::int64_t{1} << 40, 2), 0);
    EXPECT_EQ(v.GetRecordingClock() + std::int64_t{v.GetCurrentTime()}, before + (std::int64_t{1} << 40));
    EXPECT_EQ(v.AddInterval(std::int64_t{1} << 60, 2), -1);
    EXPECT_EQ(v.GetRecordingClock() + std::int64_t{v.GetCurrentTime()}, before + (std::int64_t{1} << 40));
}

}  // namespace

TEST(vyrFileEngine, ClockNoteSaysGainOrLossOfTheIntervals) {
    vyrFile f;
    struct Case {
        double clock, intervals;
        std::string note;
    } cases[] = {
        {2.0, 2.5, "Interval gain up to   0.500000 s"},
        {2.5, 2.0, "Interval loss up to   0.500000 s"},
        {3.0, 3.0, "Interval loss up to   0.000000 s"},
        {0.0, 0.0, ""},
    };
    for (const auto& c : cases) {
        f.SetNote1("something before");
        f.AddClockNote(c.clock, c.intervals);
        EXPECT_EQ(f.GetNote1(), c.note + std::string(80 - c.note.size(), ' ')) << c.clock;
    }
}
