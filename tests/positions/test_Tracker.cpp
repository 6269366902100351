/*
 * Exercises a Tracker without loading an array file: the info report and status callback, the
 * microphone and bat getters, the array extent and the speed of sound. Each test drives its own
 * Tracker through public calls and uses TrackerTestAccess for channel values it reads directly.
 * Setting an info path is what makes both WriteInfoLine and Status succeed, so the order of calls
 * matters there.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <numbers>

#include "TrackerTestSupport.h"

#include "tests/support/FileBytes.h"

using namespace trackertest;

TEST(Tracker, InfoReportAndStatus) {
    ScratchFolder dir;
    Tracker t(8);
    std::vector<std::pair<int, std::string>> calls;
    t.SetStatusCallback([&](int code, std::string text) { calls.emplace_back(code, std::move(text)); });
    // Without an info path nothing is written and nothing reaches the callback.
    EXPECT_EQ(t.WriteInfoLine("lost"), 0);
    EXPECT_FALSE(t.Status("quiet"));
    EXPECT_TRUE(calls.empty());

    const std::string info = dir.Write("report.txt", "earlier\r\n");
    t.SetInfoFile(info);
    EXPECT_EQ(t.WriteInfoLine("one"), 1);
    // The newline inside the text becomes CR LF and the call adds its own, so "two\n" leaves an
    // empty line in the report.
    EXPECT_EQ(t.WriteInfoLine("two\n"), 1);
    EXPECT_TRUE(t.Status("shown"));
    EXPECT_EQ(qwtest::ReadFile(info), "earlier\r\none\r\ntwo\r\n\r\n");  // appended; Status writes nothing
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(1, std::string("shown")));

    t.SetStatusCallback({});
    EXPECT_TRUE(t.Status("no callback"));
    t.SetInfoFile(dir.path() + "no/such/folder/report.txt");
    EXPECT_EQ(t.WriteInfoLine("x"), -1);
}

TEST(Tracker, AccessorsOfAnEmptyArray) {
    Tracker t(4);
    double e = 9.0, a = 9.0, x = 9.0, y = 9.0, z = 9.0;
    EXPECT_EQ(t.GetMicOrientation(2, e, a), 0);
    EXPECT_EQ(e, 0.0);
    EXPECT_EQ(a, 0.0);
    for (int channel : {0, 5, -1}) {
        // With 4 channels, 0, 5 and -1 name none. Resetting to 9.0 shows that a refused call still
        // overwrites its outputs with zeros.
        e = a = x = y = z = 9.0;
        EXPECT_EQ(t.GetMicOrientation(channel, e, a), 0);
        EXPECT_EQ(t.GetMicPosition(channel, x, y, z), 0);
        EXPECT_EQ(x + y + z + e + a, 0.0);
    }
    // A channel in range answers 1 even though its position was never set.
    EXPECT_EQ(t.GetMicPosition(4, x, y, z), 1);
    EXPECT_EQ(t.GetBatPosition(x, y, z), 1);
    EXPECT_FALSE(t.IsArrayReady());
    int low = 1, high = 1;
    const Tracker::Extent none = Tracker(0).GetArrayExtent(low, high);
    EXPECT_EQ(none.left + none.right + none.top + none.bottom + low + high, 0);
}

TEST(Tracker, ArrayExtentInCentimetres) {
    Tracker t(3);
    t.SetMicPosition(1, -1.234, 0.5, -0.2);
    t.SetMicPosition(2, 2.5, -3.0, 1.0);
    t.SetMicPosition(3, 0.0, 4.004, 0.25);
    int low = 0, high = 0;
    const Tracker::Extent e = t.GetArrayExtent(low, high);
    // Metres become whole centimetres: -1.234 gives -123 and 4.004 gives 400. Top is the smallest
    // y, bottom the largest.
    EXPECT_EQ(e.left, -123);
    EXPECT_EQ(e.right, 250);
    EXPECT_EQ(e.top, -300);
    EXPECT_EQ(e.bottom, 400);
    EXPECT_EQ(low, -20);
    EXPECT_EQ(high, 100);
}

TEST(Tracker, SpeedOfSoundReachesEveryChannel) {
    Tracker t(3);
    EXPECT_EQ(TrackerTestAccess::Speed(t), 344.0);
    EXPECT_EQ(TrackerTestAccess::Channel(t, 3).speedOfSound, 344.0);
    t.SetSpeedOfSound(340.5, 20.0);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(TrackerTestAccess::Channel(t, k).speedOfSound, 340.5);
    // Clearing the array keeps speeds and orientation angles.
    t.SetOrientation(2, 10.0, 90.0);
    t.ClearArray();
    double e = 0.0, a = 0.0;
    // The getter answers 0 because the channel no longer counts as oriented, so the kept angle is
    // read from the channel, in radians.
    EXPECT_EQ(t.GetMicOrientation(2, e, a), 0);
    EXPECT_NEAR(TrackerTestAccess::Channel(t, 2).azimuth, std::numbers::pi / 2.0, 1e-15);
    EXPECT_EQ(TrackerTestAccess::Channel(t, 1).speedOfSound, 340.5);
}
