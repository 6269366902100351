/*
 * Checks when unattended recording is on, for fixed times, preset modes and times taken from the
 * sun. Settings go in through the setters or Load, Schedule() turns them into a begin and an end
 * and returns the log line, and IsInRecordingTime() compares a time of day with that window. Times
 * are microseconds since midnight, so a begin later than the end means a window across midnight.
 * Call Schedule() again after changing a setting, or the window stays as it was.
 */
#include "devices/UnattendedSchedule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t kMin = 60'000'000;
constexpr std::int64_t kHour = 60 * kMin;

platform::LocalTime At(int y, int mo, int d, int h, int mi, int s = 0) { return {y, mo, d, h, mi, s}; }

// Schedule() comes last because the window is derived from the mode and both times set before it.
UnattendedSchedule Fixed(std::int64_t begin, std::int64_t end) {
    UnattendedSchedule s;
    s.SetMode(UnattendedSchedule::kFixedTimes);
    s.SetFixedBegin(begin);
    s.SetFixedEnd(end);
    s.Schedule();
    return s;
}

// The begin belongs to the window and the end doesn't. With 21:00 to 06:00 a time is inside if it
// is at or after 21:00 or before 06:00, so 05:59:59 is in and 06:00:00 is out. Equal times mean
// all day, except both at 00:00, which means never.
TEST(UnattendedSchedule, WindowEdgesTable) {
    const struct {
        const char* what;
        std::int64_t begin, end;
        int h, m, s;
        bool inside;
    } cases[] = {
        {"across midnight, late evening", 21 * kHour, 6 * kHour, 23, 30, 0, true},
        {"across midnight, early morning", 21 * kHour, 6 * kHour, 5, 59, 59, true},
        {"across midnight, end is outside", 21 * kHour, 6 * kHour, 6, 0, 0, false},
        {"across midnight, before begin", 21 * kHour, 6 * kHour, 20, 59, 59, false},
        {"across midnight, begin is inside", 21 * kHour, 6 * kHour, 21, 0, 0, true},
        {"same day, inside", 9 * kHour, 17 * kHour, 12, 0, 0, true},
        {"same day, end is outside", 9 * kHour, 17 * kHour, 17, 0, 0, false},
        {"same day, before", 9 * kHour, 17 * kHour, 8, 59, 0, false},
        {"begin equal to end: all day", 3 * kHour, 3 * kHour, 14, 0, 0, true},
        {"both at 00:00: never", 0, 0, 0, 0, 0, false},
        {"both at 00:00: never, noon", 0, 0, 12, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UnattendedSchedule s = Fixed(c.begin, c.end);
        EXPECT_EQ(s.IsInRecordingTime(At(2024, 3, 5, c.h, c.m, c.s)), c.inside);
    }
}

// Noon and midnight together tell the modes apart: all day has both, 18:00 to 06:00 has midnight
// alone, no recording has neither. All day is written as 12:00 to 12:00, since equal times at
// 00:00 would mean never.
TEST(UnattendedSchedule, ModesGiveTheirTimesAndLogLine) {
    const struct {
        int mode;
        const char* line;
        const char* begin;
        bool noon, midnight;
    } cases[] = {
        {0, "Recording times: No recording", "None", false, false},
        {1, "Recording times: 12:00 to 12:00", "12:00", true, true},
        {2, "Recording times: 18:00 to 06:00", "18:00", false, true},
        {7, "Recording times: 12:00 to 12:00", "12:00", true, true},  // unknown: all day
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        UnattendedSchedule s;
        s.SetMode(c.mode);
        EXPECT_EQ(s.Schedule(), c.line);
        EXPECT_EQ(s.BeginText(), c.begin);
        EXPECT_EQ(s.IsInRecordingTime(At(2024, 3, 5, 12, 0)), c.noon);
        EXPECT_EQ(s.IsInRecordingTime(At(2024, 3, 5, 0, 0)), c.midnight);
    }
}

TEST(UnattendedSchedule, FixedTimesLoseTheirDateAndRoundToTheMinute) {
    UnattendedSchedule s;
    s.SetMode(UnattendedSchedule::kFixedTimes);
    // A picker's value with a date part, 20:59:30 -> 21:00; 05:59:29 -> 05:59.
    s.SetFixedBegin(3 * 86'400'000'000LL + 20 * kHour + 59 * kMin + 30'000'000);
    s.SetFixedEnd(5 * kHour + 59 * kMin + 29'000'000);
    EXPECT_EQ(s.Schedule(), "Recording times: 21:00 to 05:59");
    EXPECT_EQ(s.Begin(), 21 * kHour);
    EXPECT_EQ(s.End(), 5 * kHour + 59 * kMin);
    // 23:59:45 rounds to midnight.
    s.SetFixedBegin(23 * kHour + 59 * kMin + 45'000'000);
    // The end is still 05:59 here, so a begin of 0 is an ordinary midnight start.
    s.Schedule();
    EXPECT_EQ(s.BeginText(), "00:00");
    EXPECT_EQ(s.Begin(), 0);
}

TEST(UnattendedSchedule, SunTimesRunFromSunsetToSunriseAndPolarDaysKeepThePreviousTimes) {
    platform::LocalTime today = At(2024, 3, 5, 10, 0);
    // The clock captures today by reference, so assigning to today later moves this schedule to
    // another date.
    UnattendedSchedule s([&] { return today; });
    // London: sunset about 17:50, sunrise about 06:35 (GMT).
    s.SetMode(UnattendedSchedule::kSunTimes);
    // The arguments are latitude, longitude, zone in hours and sun angle in degrees.
    s.SetPlace(51.5, -0.1, 0, -0.833);
    s.Schedule();
    // The limits leave about 15 minutes on either side of the expected times, so the test doesn't
    // depend on the exact sun formula.
    EXPECT_GT(s.Begin(), 17 * kHour + 35 * kMin) << s.BeginText();
    EXPECT_LT(s.Begin(), 18 * kHour + 5 * kMin) << s.BeginText();
    EXPECT_GT(s.End(), 6 * kHour + 20 * kMin) << s.EndText();
    EXPECT_LT(s.End(), 6 * kHour + 50 * kMin) << s.EndText();
    EXPECT_EQ(s.Begin() % kMin, 0);
    EXPECT_TRUE(s.IsInRecordingTime(At(2024, 3, 5, 23, 0)));
    EXPECT_FALSE(s.IsInRecordingTime(At(2024, 3, 5, 12, 0)));
    // London's times are kept for comparison: whenever no sunset or sunrise can be found below,
    // the window must still be this one.
    const std::int64_t begin = s.Begin();
    const std::int64_t end = s.End();

    // Midsummer and midwinter at 78 N: the sun does not cross the angle.
    s.SetPlace(78.0, 15.0, 1, -0.833);
    for (const platform::LocalTime day : {At(2024, 6, 21, 10, 0), At(2024, 12, 21, 10, 0)}) {
        today = day;
        SCOPED_TRACE(day.month);
        const std::string line = s.Schedule();
        EXPECT_EQ(s.Begin(), begin);
        EXPECT_EQ(s.End(), end);
        EXPECT_EQ(line, "Recording times: " + s.BeginText() + " to " + s.EndText());
    }
    // An impossible place keeps them too.
    s.SetPlace(95.0, 0, 0, -0.833);
    s.Schedule();
    EXPECT_EQ(s.Begin(), begin);
}

// The stored form holds integers in small units: -3.25 degrees becomes -3250000 microdegrees, -10
// hours -600 minutes, and 18:30 is 18 * 3600 + 30 * 60 = 66600 seconds. The fixed begin is saved
// even though the mode is sun times, so switching modes doesn't lose it.
TEST(UnattendedSchedule, StoredFormKeepsSignsAndUnits) {
    UnattendedSchedule s;
    s.SetMode(UnattendedSchedule::kSunTimes);
    s.SetPlace(-51.5, -3.25, -10, -6);
    s.SetFixedBegin(18 * kHour + 30 * kMin);
    const UnattendedSchedule::Stored st = s.Save();
    EXPECT_EQ(st.latitudeMicroDegrees, -51500000);
    EXPECT_EQ(st.longitudeMicroDegrees, -3250000);
    EXPECT_EQ(st.timeZoneMinutes, -600);
    EXPECT_EQ(st.sunAngleMilliDegrees, -6000);
    EXPECT_EQ(st.beginSeconds, 66600);
    EXPECT_EQ(st.mode, 3);

    UnattendedSchedule back;
    UnattendedSchedule::Stored seven = st;
    // An unknown stored mode becomes all day on loading, while the other fields are taken over
    // unchanged. Schedule() isn't needed here, as the getters below return settings and not the
    // derived window.
    seven.mode = 7;
    back.Load(seven);
    EXPECT_EQ(back.GetMode(), UnattendedSchedule::kAllDay);
    EXPECT_DOUBLE_EQ(back.Latitude(), -51.5);
    EXPECT_DOUBLE_EQ(back.ZoneHours(), -10.0);
    EXPECT_EQ(back.FixedBegin(), 18 * kHour + 30 * kMin);
}

}  // namespace
