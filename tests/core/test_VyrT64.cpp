/*
 * Compares VyrT64, a 64-bit count of microseconds since 1970-01-01, with VRT64, which shares its
 * calendar and text formatter. The two differ in how they read the current time, so those tests
 * set the TZ variable and usually replace the platform clock with a fixed wall time. The remaining
 * tests cover formatting, pattern parsing, field access and the Invalid value that out-of-range
 * results produce.
 */
#include "core/VyrT64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/VRT64.h"
#include "platform/Clock.h"

namespace {

using i64 = std::int64_t;

// Sets TZ for the lifetime of the object and puts the old setting back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // Copied into a string because the pointer from getenv may no longer hold after setenv
        // changes the variable.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library reread TZ.
        tzset();
    }
    ~ScopedTimeZone() {
        // An optional keeps "was not set" apart from "was set to an empty string".
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        // Also removes the clock set by FixClock, which has no cleanup of its own, so create a
        // ScopedTimeZone before calling it.
        platform::SetClockForTesting({});
    }

private:
    std::optional<std::string> saved_;
};

void FixClock(platform::LocalTime t) {
    platform::SetClockForTesting([t] { return t; });
}

}  // namespace

// The log clock keeps the zone offset of 1970-01-01 and never adds the
// daylight-saving hour, while VRT64 reads the wall clock as it stands.
TEST(VyrT64Now, UsesTheZoneOffsetOf1970WithoutDaylightSaving) {
    // TZ strings count hours west of Greenwich as positive, so CET-1 is one hour east. On 1 July
    // the wall shows 12:00 at UTC+2, while the 1970 offset is only +1, so the log clock reads
    // 11:00, one hour behind. In winter, and in zones without a summer rule, both agree.
    const struct {
        const char* tz;
        platform::LocalTime wall;
        i64 vyrBehindWall;  // microseconds
    } cases[] = {
        {"UTC0", {2024, 7, 1, 12, 0, 0, 500123}, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2024, 7, 1, 12, 0, 0, 500123}, VRT64::Hour},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2024, 1, 15, 12, 0, 0, 500123}, 0},
        {"EST5EDT,M3.2.0,M11.1.0", {2024, 7, 1, 12, 0, 0, 500123}, VRT64::Hour},
        {"EST5EDT,M3.2.0,M11.1.0", {2024, 12, 1, 23, 59, 59, 999999}, 0},
        {"<+0530>-5:30", {2024, 7, 1, 12, 0, 0, 500123}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        ScopedTimeZone zone(c.tz);
        FixClock(c.wall);
        const VRT64 wall(c.wall.year, c.wall.month, c.wall.day, c.wall.hour, c.wall.minute, c.wall.second,
                         c.wall.microsecond);
        VyrT64 log;
        log.SetToNow();
        EXPECT_EQ(log.GetValue(), wall.GetValue() - c.vyrBehindWall);  // microsecond resolution
        VRT64 now;
        now.SetToNow();
        // VRT64 takes the time in whole milliseconds: of 500123 microseconds it keeps 500000 and
        // drops 123.
        EXPECT_EQ(now.GetValue(), wall.GetValue() - c.wall.microsecond % 1000);
    }
}

TEST(VyrT64Now, RealClockIsNearTheWallClock) {
    // UTC has no daylight saving, so both clocks should agree here. The five seconds below allow
    // for the time that passes between the two readings.
    ScopedTimeZone zone("UTC0");
    VyrT64 log;
    log.SetToNow();
    VRT64 now;
    now.SetToNow();
    EXPECT_LT(std::llabs(log.GetValue() - now.GetValue()), 5 * VRT64::Second);
}

TEST(VyrT64Text, SharesTheFormatterAndParsesPlusLiterally) {
    // Covers the epoch itself, the microsecond before it, a recent date, and 4 October 1582, the
    // eve of the Gregorian calendar.
    const i64 values[] = {0, -1, VRT64(2020, 7, 15, 21, 30, 45, 123456).GetValue(),
                          VRT64(1582, 10, 4, 1, 2, 3, 4).GetValue()};
    for (const char* p : {"YYYYMMDD hhmm:ss.dddddd", "WWWW DD MMM YY", "DDDD ss.ddd"})
        for (i64 v : values) EXPECT_EQ(VyrT64(v).Format(p), VRT64(v).Format(p)) << p << " " << v;

    VyrT64 t(77);
    // 5 h 30 min is 19800 seconds, or 19800000000 microseconds. The plus sign is not a sign to
    // interpret but a character that must match, so the minus in the next check gives 0.
    EXPECT_EQ(t.ParseWithPattern("+hh:mm", "+05:30").GetValue(), 19800000000);
    EXPECT_EQ(t.ParseWithPattern("+hh:mm", "-05:30").GetValue(), 0);
    EXPECT_EQ(t.ParseWithPattern("YYYYMMDD_hhmm_ss", "20240229_2359_58").GetValue(),
              VRT64(2024, 2, 29, 23, 59, 58, 0).GetValue());
    // One date digit is missing, so the underscore falls where a digit is due and the whole parse
    // yields 0.
    EXPECT_EQ(t.ParseWithPattern("YYYYMMDD_hhmm_ss", "2024022_2359_58").GetValue(), 0);
}

TEST(VyrT64Value, SameCalendarAndRangeRule) {
    VyrT64 t;
    t.SetDateTime(2020, 7, 15, 21, 30, 45, 123456);
    EXPECT_EQ(t.GetValue(), VRT64(2020, 7, 15, 21, 30, 45, 123456).GetValue());
    // 18262 days lead from 1970-01-01 to 2020-01-01, and 196 more to 15 July. That day was a
    // Wednesday, which is 4 when Sunday counts as 1.
    EXPECT_EQ(t.GetDayNumber(), 18458);
    EXPECT_EQ(t.GetWeekday(), 4);
    int y, mo, d, h, mi, s, us;
    EXPECT_TRUE(t.GetFields(y, mo, d, h, mi, s, us));
    EXPECT_EQ(y * 10000 + mo * 100 + d, 20200715);
    EXPECT_EQ(us, 123456);
    VyrT64 day(t);
    day.FloorToDay();
    EXPECT_EQ(day.GetValue(), VRT64().SetDate(2020, 7, 15).GetValue());
    VyrT64 tod(t);
    tod.ReduceToTimeOfDay();
    // Midnight of the day plus the time of day gives back the original value.
    EXPECT_EQ(tod.GetValue(), (t - day).GetValue());
    // Julian days begin at noon, hence the half at midnight of 1970-01-01.
    EXPECT_DOUBLE_EQ(VyrT64(0).ToJulianDate(), 2440587.5);
    // Month 13 does not roll over into the next year; the value becomes Invalid.
    EXPECT_EQ(VyrT64().SetDate(2021, 13, 1).GetValue(), VyrT64::Invalid);
    EXPECT_EQ(VyrT64().SetDateTime(0, 0, 0, 24, 0, 0, 0).GetValue(), VyrT64::Invalid);
    EXPECT_FALSE(VyrT64(VRT64::EarliestDate - 1).GetDateFields(y, mo, d));

    // The true difference lies one below INT64_MIN, so the subtraction must report Invalid instead
    // of wrapping round.
    EXPECT_EQ((VyrT64(INT64_MIN + 5) - VyrT64(6)).GetValue(), VyrT64::Invalid);
    VyrT64 u(10);
    u -= VyrT64(25);
    // A negative result is an ordinary value, not an error.
    EXPECT_EQ(u.GetValue(), -15);
    EXPECT_TRUE(VyrT64(i64{1} << 40) > i64{1} << 39);
    u = 7;
    EXPECT_EQ(u.GetValue(), 7);
    u.SetValue(-3);
    EXPECT_DOUBLE_EQ(u.ToDouble(), -3.0);
}
