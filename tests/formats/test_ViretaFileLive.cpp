/*
 * Feeds intervals in microseconds to ViretaFile as a live detector would, and checks when a
 * recording is cut, named and written. Start opens a session, AddLiveInterval returns 1 when an
 * interval completes a recording, and Taken collects the paths, which the tests load again to
 * compare points and start time. The last test builds its points with BeginIntervals and
 * AppendInterval instead, then writes them with WriteRing.
 */
#include <gtest/gtest.h>

#include "FormatsTestSupport.h"
#include "formats/ViretaFile.h"
#include "platform/Clock.h"

namespace {

// A fixed start without a fraction, so expected times are this value plus the intervals fed.
const VRT64 kStart(2019, 3, 7, 21, 5, 9, 0);

// Ratio 8, sensitivity 50, gap 500 ms, pulses of 5 smooth intervals, the
// live link's ring request and longest recording.
int Start(ViretaFile& f, const std::string& folder, bool tone, bool shape, bool wallClock = false) {
    return f.StartRecording(folder, kStart, tone, shape, 50, 500, 5, 15000, 16384, true, 8, wallClock);
}

// Each call of TakeLastFileName hands out one path and removes it, so an empty string ends the
// loop and a second Taken finds only newer files.
std::vector<std::string> Taken(ViretaFile& f) {
    std::vector<std::string> paths;
    for (std::string p = f.TakeLastFileName(); !p.empty(); p = f.TakeLastFileName()) paths.push_back(p);
    return paths;
}

// Twenty steps of 150 microseconds. The results are OR-ed, so a recording that ends in the middle
// is not lost.
int Pulse(ViretaFile& f) {
    int r = 0;
    for (int i = 0; i < 20; ++i) r |= f.AddLiveInterval(150, 2);
    return r;
}

TEST(ViretaFileLive, ToneEndsTheRecordingBeforeItAndIsDropped) {
    ScratchFolder dir;
    ViretaFile f;
    ASSERT_EQ(Start(f, dir.path(), true, false), 1);
    EXPECT_EQ(f.GetTrigger().GetToneLow(), 99u);
    EXPECT_EQ(f.GetTrigger().GetToneHigh(), 101u);
    // These intervals, 150 to 179, lie outside the tone band of 99 to 101.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(f.AddLiveInterval(150 + i, 2), 0);
    for (int i = 0; i < 640; ++i) ASSERT_EQ(f.AddLiveInterval(100, 2), 0) << i;
    ASSERT_EQ(f.AddLiveInterval(100, 2), 1);
    const auto files = Taken(f);
    ASSERT_EQ(files.size(), 1u);
    ViretaFile r;
    ASSERT_EQ(r.Load(files[0]), 1) << r.GetErrorText();
    // The first point and the 30 intervals before the tone; none of the 641 tone intervals is in
    // the file.
    EXPECT_EQ(r.GetPointCount(), 31);
    EXPECT_EQ(r.GetStartTime(), kStart);
    // While the tone lasts nothing is gathered; the first interval outside the band starts a new
    // window.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(f.AddLiveInterval(100, 2), 0);
    EXPECT_EQ(f.GetTrigger().GetWindowCount(), 0u);
    ASSERT_EQ(f.AddLiveInterval(150, 2), 0);
    EXPECT_EQ(f.GetTrigger().GetWindowCount(), 1u);
}

TEST(ViretaFileLive, TwoPulsesAndAGapMakeARecordingOnePulseNone) {
    ScratchFolder dir;
    ViretaFile f;
    ASSERT_EQ(Start(f, dir.path(), false, true), 1);
    EXPECT_EQ(Pulse(f), 0);
    EXPECT_EQ(f.AddLiveInterval(600'000, 2), 0);  // silence reaching the gap, one pulse
    EXPECT_EQ(f.GetTrigger().GetWindowCount(), 0u);
    EXPECT_EQ(Pulse(f), 0);
    // 5 ms parts two pulses but is far below the 500 ms gap, so the recording goes on.
    EXPECT_EQ(f.AddLiveInterval(5'000, 2), 0);
    EXPECT_EQ(Pulse(f), 0);
    EXPECT_EQ(f.AddLiveInterval(5'000, 2), 0);
    EXPECT_EQ(f.GetTrigger().GetPulseCount(), 2u);
    ASSERT_EQ(f.AddLiveInterval(600'000, 2), 1);
    const auto files = Taken(f);
    ASSERT_EQ(files.size(), 1u);
    ViretaFile r;
    ASSERT_EQ(r.Load(files[0]), 1);
    // Everything since the first silence, without the interval that ended the gap.
    EXPECT_EQ(r.GetPointCount(), 1 + 20 + 1 + 20 + 1);
    EXPECT_EQ(r.GetDuration(), 40 * 150 + 2 * 5'000);
    // The start moves past the discarded pulse and silence: 3,000 + 600,000 microseconds after
    // kStart.
    EXPECT_EQ(r.GetStartTime(), kStart + std::int64_t{20 * 150 + 600'000});

    // Fewer than two pulses at the end: nothing.
    EXPECT_EQ(Pulse(f), 0);
    EXPECT_EQ(f.EndRecording(), 0);
    EXPECT_EQ(FilesIn(dir.path()).size(), 1u);
}

TEST(ViretaFileLive, WallClockNamesAndSameSecondRecordings) {
    ScratchFolder dir;
    // Freezes the clock at 14:07:20, so both passes arrive at the same name and the second has to
    // take the suffix _1.
    platform::SetClockForTesting([] {
        platform::LocalTime t;
        t.year = 2021;
        t.month = 3;
        t.day = 5;
        t.hour = 14;
        t.minute = 7;
        t.second = 20;
        return t;
    });
    for (int copy = 0; copy < 2; ++copy) {
        ViretaFile f;
        ASSERT_EQ(Start(f, dir.path(), false, true, true), 1);
        Pulse(f);
        f.AddLiveInterval(5'000, 2);
        Pulse(f);
        f.AddLiveInterval(5'000, 2);
        ASSERT_EQ(f.EndRecording(), 1);
    }
    // The replaced clock is global and would otherwise reach later tests.
    platform::SetClockForTesting({});
    // Named after now minus the recording's length (16,000 us): 14:07:19.
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"V3051407_19.zc", "V3051407_19_1.zc"}));
    ViretaFile r;
    ASSERT_EQ(r.Load(dir.path() + "V3051407_19_1.zc"), 1);
    // The name holds whole seconds only; the header keeps the rest: 20 s less 16,000 microseconds
    // is 19.984 s.
    EXPECT_EQ(r.GetStartTime(), VRT64(2021, 3, 5, 14, 7, 19, 984'000));
}

TEST(ViretaFileLive, LongIntervalsAndLimits) {
    ScratchFolder dir;
    ViretaFile f;
    ASSERT_EQ(f.StartRecording(dir.path(), kStart, false, false, 50, 500, 5, 5'000'000, 16384, true, 8, false), 1);
    // 5,000,000 ms would be 5,000,000,000 microseconds, more than 32 bits hold, so the limit is
    // capped just below 2^32.
    EXPECT_EQ(f.GetTrigger().GetLongestWindow(), 4294966000u);
    // Each long interval stays one point here. Together they reach 2^31 - 1, the largest signed
    // 32-bit value.
    ASSERT_EQ(f.AddLiveInterval(std::int64_t{1} << 30, 2), 0);
    EXPECT_EQ(f.GetTrigger().GetHead(), 2);
    ASSERT_EQ(f.AddLiveInterval((std::int64_t{1} << 30) - 1, 2), 0);
    EXPECT_EQ(f.GetTrigger().GetHead(), 3);
    EXPECT_EQ(f.GetTrigger().GetClock(), kStart + ((std::int64_t{1} << 31) - 1));
}

TEST(ViretaFileLive, ConvertedStreamSplitsLongIntervals) {
    ScratchFolder dir;
    ViretaFile f;
    ASSERT_EQ(f.BeginIntervals(true, 8), 1);
    ASSERT_EQ(f.AppendInterval(20'000'000, 2), 1);
    ASSERT_EQ(f.AppendInterval(100, 3), 1);
    ASSERT_EQ(f.WriteRing(dir.path() + "c.zc"), 1) << f.GetErrorText();
    ViretaFile r;
    ASSERT_EQ(r.Load(dir.path() + "c.zc"), 1);
    ASSERT_EQ(r.GetPointCount(), 6);
    // 20,000,000 is split into three steps of 0x400000 (4,194,304) and a rest of 7,417,088, which
    // stays whole. With the first point and the interval of 100 that makes six.
    const std::int32_t expected[] = {0, 0x400000, 2 * 0x400000, 3 * 0x400000, 20'000'000, 20'000'100};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.GetTimeArray()[i], expected[i]) << i;
    EXPECT_EQ(r.GetStatusArray()[5], 3);
}

}  // namespace
