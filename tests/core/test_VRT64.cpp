/*
 * Checks a time value that counts microseconds from 1970-01-01 in 64 bits, with one reserved value
 * for invalid results. Dates go in through SetDate or the constructors and come out through the
 * field getters, and both directions are compared with a separately stepped calendar that is
 * Julian until 4 October 1582 and Gregorian from 15 October. Further tests cover arithmetic at the
 * limits of the range, conversion to other units and date scales, rounding to spans and reading
 * the clock. Many setters change the object and return it, so the tests chain calls on
 * temporaries.
 */
#include "core/VRT64.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/Clock.h"

namespace {

using i64 = std::int64_t;
constexpr i64 Day = VRT64::Day;
constexpr i64 Inv = VRT64::Invalid;

struct Ymd {
    int y, m, d;
    bool operator==(const Ymd&) const = default;
};

// The result of the split is dropped, because a failed one shows up as INT_MIN in the three
// fields.
Ymd DateOf(const VRT64& t) {
    Ymd r{};
    t.GetDateFields(r.y, r.m, r.d);
    return r;
}

// A date that SetDate refuses comes back as Inv, so this helper serves the failing cases too.
i64 DateValue(int y, int m, int d) { return VRT64().SetDate(y, m, d).GetValue(); }

// The rule may switch at the start of 1582, although the reform came in October, since 1582 is no
// leap year under either rule. Year 1500 is a leap year here and 1900 is not.
bool IsLeap(int y) {
    if (y < 1582) return y % 4 == 0;  // Julian (y % 4 is 0 for negative multiples too)
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int MonthLength(int y, int m) {
    static const int len[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : len[m];
}

// The day after (y, m, d), with the ten days of October 1582 left out.
void NextDay(Ymd& t) {
    // Has to come before the ordinary step, which would go on to 5 October.
    if (t.y == 1582 && t.m == 10 && t.d == 4) {
        t.d = 15;
        return;
    }
    if (++t.d > MonthLength(t.y, t.m)) {
        t.d = 1;
        if (++t.m > 12) {
            t.m = 1;
            ++t.y;
        }
    }
}

}  // namespace

// Walks every day from the earliest splittable date (-4716-03-01) to the
// largest 64-bit value, stepping the calendar independently: every day splits
// into the expected fields, and from -4715 to 290000 builds back to itself.
TEST(VRT64Calendar, EveryDayRoundTrips) {
    Ymd expect{-4716, 3, 1};
    // The earliest date is a midnight, so this division is exact; for a negative value with a
    // remainder it would round up to the next day.
    const i64 first = VRT64::EarliestDate / Day;
    const i64 last = INT64_MAX / Day;
    i64 failures = 0;
    // Stops after ten failures, as one slip in the calendar would otherwise be reported again for
    // each later day. The full walk covers about 109 million days.
    for (i64 n = first; n <= last && failures < 10; ++n, NextDay(expect)) {
        // Odd days are tested at their last microsecond and even days at their first. The last day
        // is left at its start because the 64-bit range ends about four hours into it, so adding
        // Day - 1 would overflow.
        VRT64 t(n * Day + (n & 1 && n < last ? Day - 1 : 0));  // either end of the day
        Ymd got = DateOf(t);
        if (!(got == expect)) {
            ADD_FAILURE() << "day " << n << ": got " << got.y << "-" << got.m << "-" << got.d << ", expected "
                          << expect.y << "-" << expect.m << "-" << expect.d;
            ++failures;
        }
        // SetDate accepts just these years, which is fewer than can be split, so outside them only
        // the splitting is checked.
        if (expect.y >= -4715 && expect.y <= 290000 && DateValue(expect.y, expect.m, expect.d) != n * Day) {
            ADD_FAILURE() << "SetDate " << expect.y << "-" << expect.m << "-" << expect.d;
            ++failures;
        }
    }
    EXPECT_EQ(expect.y, 294247);  // the walk reached the end of the 64-bit range
}

// Days since 1970-01-01 and weekdays (1 = Sunday) from Python's datetime
// (proleptic Gregorian), for dates from the reform on.
TEST(VRT64Calendar, GregorianDatesAgreeWithPythonDatetime) {
    struct Case {
        int y, m, d;
        i64 days;
        int weekday;
    };
    const Case cases[] = {
        {1582, 10, 15, -141427, 6}, {1582, 10, 16, -141426, 7}, {1600, 2, 29, -135081, 3},  {1700, 2, 28, -98557, 1},
        {1700, 3, 1, -98556, 2},    {1899, 12, 30, -25569, 7},  {1900, 2, 28, -25509, 4},   {1900, 3, 1, -25508, 5},
        {1969, 12, 31, -1, 4},      {1970, 1, 1, 0, 5},         {2000, 2, 29, 11016, 3},    {2000, 3, 1, 11017, 4},
        {2038, 1, 19, 24855, 3},    {2100, 3, 1, 47541, 2},     {9999, 12, 31, 2932896, 6}, {5301, 10, 9, 1216904, 1},
        {3315, 4, 18, 491358, 5},   {6116, 12, 31, 1514660, 5}, {9058, 1, 30, 2588868, 7},  {2137, 7, 2, 61178, 3},
        {2414, 10, 30, 162470, 5},  {7736, 11, 11, 2106303, 1}, {2663, 12, 15, 253461, 3},  {5782, 6, 6, 1392461, 5},
        {8275, 7, 7, 2303041, 4},   {2249, 1, 14, 101916, 1},   {7410, 3, 13, 1986990, 3},  {4048, 7, 5, 759160, 1},
        {2013, 8, 2, 15919, 6},     {2569, 12, 25, 219139, 2},  {6562, 10, 26, 1677492, 3}, {6385, 2, 16, 1612592, 7},
        {2385, 3, 11, 151645, 2},   {4346, 9, 6, 868064, 6},    {2624, 9, 17, 239128, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        VRT64 t;
        t.SetDate(c.y, c.m, c.d);
        // SetDate gives midnight, so the value is a whole number of days without a remainder.
        EXPECT_EQ(t.GetValue(), c.days * Day);
        EXPECT_EQ(t.GetDayNumber(), c.days);
        EXPECT_EQ(t.GetWeekday(), c.weekday);
        EXPECT_EQ(DateOf(t), (Ymd{c.y, c.m, c.d}));
    }
}

TEST(VRT64Calendar, ReformGapAndJulianDates) {
    // The skipped days are computed by the Julian rule and land on the
    // Gregorian days after the reform.
    for (int d = 5; d <= 14; ++d) EXPECT_EQ(DateValue(1582, 10, d), DateValue(1582, 10, d + 10)) << d;
    // The reform left no gap in the count: 4 and 15 October are neighbouring days.
    EXPECT_EQ(DateValue(1582, 10, 4), DateValue(1582, 10, 15) - Day);
    // Julian Day Numbers: 1582-10-04 is 2,299,160; -4712-01-01 is 0;
    // 0001-01-01 (Julian) is 1,721,424. Day number = JDN - 2,440,588.
    EXPECT_EQ(DateValue(1582, 10, 4) / Day, 2299160 - 2440588);
    EXPECT_EQ(DateValue(-4712, 1, 1) / Day, -2440588);
    EXPECT_EQ(DateValue(1, 1, 1) / Day, 1721424 - 2440588);
    EXPECT_EQ(DateValue(0, 2, 29) + Day, DateValue(0, 3, 1));  // year 0 (1 BC) is a leap year
    // Julian dates start at noon, so the midnight that begins day number 0 is -0.5. In the same
    // way 1970-01-01, day 2,440,588, starts at 2440587.5.
    EXPECT_DOUBLE_EQ(VRT64(DateValue(-4712, 1, 1)).ToJulianDate(), -0.5);
    EXPECT_DOUBLE_EQ(VRT64(0).ToJulianDate(), 2440587.5);
}

TEST(VRT64Calendar, SetDateChecksAndRollover) {
    EXPECT_EQ(VRT64(1970, 1, 1, 0, 0, 0, 0).GetValue(), 0);
    EXPECT_EQ(VRT64(2000, 1, 1, 12, 0, 0, 0).GetValue(), 946728000000000);
    EXPECT_EQ(DateValue(1900, 3, 1), -2203891200000000);
    // Days up to 31 are accepted in any month and run over into the next: 31 February 2021 is
    // three days past the 28th, which is 3 March.
    EXPECT_EQ(DateValue(2021, 2, 29), DateValue(2021, 3, 1));
    EXPECT_EQ(DateValue(2021, 2, 31), DateValue(2021, 3, 3));
    // Month and day must lie in 1 to 12 and 1 to 31, and the year in -4715 to 290000. The year
    // -4716 is refused even though its later part can be split into fields.
    const int bad[][3] = {{2021, 13, 1},      {2021, 0, 1},    {2021, 1, 32}, {2021, 1, 0},
                          {2000000000, 0, 0}, {-4716, 12, 31}, {290001, 1, 1}};
    for (auto& b : bad) EXPECT_EQ(DateValue(b[0], b[1], b[2]), Inv) << b[0] << "-" << b[1] << "-" << b[2];
    EXPECT_NE(DateValue(-4715, 1, 1), Inv);
    EXPECT_NE(DateValue(290000, 12, 31), Inv);
}

TEST(VRT64Calendar, SetDateTimeRules) {
    // Year, month and day all 0 mean no date at all, so 12:30 gives 45,000 seconds. As soon as one
    // of them is set, the date rules apply, and the next case fails because its month is 0.
    EXPECT_EQ(VRT64(0, 0, 0, 12, 30, 0, 0).GetValue(), 45000000000);  // bare time of day
    EXPECT_EQ(VRT64(0, 0, 5, 0, 0, 0, 0).GetValue(), Inv);
    EXPECT_EQ(VRT64(0, 3, 1, 0, 0, 0, 0).GetValue(), DateValue(0, 3, 1));  // year 0 is 1 BC
    // 21:30:45 is 75,600 + 1,800 + 45 = 77,445 seconds, followed by the six digits of
    // microseconds.
    EXPECT_EQ(VRT64(2020, 7, 15, 21, 30, 45, 123456).GetValue(), DateValue(2020, 7, 15) + 77445123456);
    // One step past either end of a field's range makes the whole value invalid, a leap second's
    // 60 included.
    const int bad[][4] = {{24, 0, 0, 0},      {0, 60, 0, 0}, {0, 0, 60, 0},
                          {0, 0, 0, 1000000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
    for (auto& b : bad) EXPECT_EQ(VRT64(2020, 1, 1, b[0], b[1], b[2], b[3]).GetValue(), Inv);
    EXPECT_EQ(VRT64().SetTimeOfDay(25, 61, 0, 5).GetValue(),
              25 * VRT64::Hour + 61 * VRT64::Minute + 5);  // no range check
}

TEST(VRT64Calendar, FieldsOfNegativeAndExtremeValues) {
    int y, mo, d, h, mi, s, us;
    // One microsecond before 1970 belongs to the previous day. Division that rounds toward zero
    // would give day 0 with a negative time instead.
    EXPECT_TRUE(VRT64(-1).GetFields(y, mo, d, h, mi, s, us));
    EXPECT_EQ((Ymd{y, mo, d}), (Ymd{1969, 12, 31}));
    EXPECT_EQ(h * 10000 + mi * 100 + s, 235959);
    EXPECT_EQ(us, 999999);

    EXPECT_TRUE(VRT64(VRT64::EarliestDate).GetDateFields(y, mo, d));
    EXPECT_EQ((Ymd{y, mo, d}), (Ymd{-4716, 3, 1}));
    // A failed split sets its outputs to INT_MIN, so fields from an earlier call can't be taken
    // for the result.
    EXPECT_FALSE(VRT64(VRT64::EarliestDate - 1).GetDateFields(y, mo, d));
    EXPECT_EQ((Ymd{y, mo, d}), (Ymd{INT_MIN, INT_MIN, INT_MIN}));
    EXPECT_FALSE(VRT64(Inv).GetFields(y, mo, d, h, mi, s, us));
    EXPECT_EQ(VRT64(Inv).GetYear(), INT_MIN);

    VRT64 t(2020, 7, 15, 21, 30, 45, 123456);
    EXPECT_EQ(t.GetYear(), 2020);
    EXPECT_EQ(t.GetMonth(), 7);
    EXPECT_EQ(t.GetDay(), 15);
    EXPECT_EQ(t.GetHour(), 21);
    EXPECT_EQ(t.GetMinute(), 30);
    EXPECT_EQ(t.GetSecond(), 45);
    EXPECT_EQ(t.GetMicrosecond(), 123456);
    EXPECT_EQ(t.GetDayNumber(), 18458);
}

// Nights run from noon to noon, and night n starts at noon of day n. The morning of 2 January 1970
// is therefore still night 0, and the morning of 1 January is night -1.
TEST(VRT64Calendar, WeekdaysAndNights) {
    EXPECT_EQ(VRT64(0).GetWeekday(), 5);
    EXPECT_EQ(VRT64(-1).GetWeekday(), 4);
    // Seven days back must give the same weekday, which checks the remainder for negative days.
    EXPECT_EQ(VRT64(-7 * Day).GetWeekday(), 5);
    EXPECT_EQ(VRT64(1970, 1, 2, 11, 59, 59, 999999).GetNightNumber(), 0);
    EXPECT_EQ(VRT64(1970, 1, 2, 12, 0, 0, 0).GetNightNumber(), 1);
    EXPECT_EQ(VRT64(1970, 1, 1, 11, 59, 59, 999999).GetNightNumber(), -1);
    EXPECT_EQ(VRT64().SetNightNumber(0).GetValue(), VRT64(1970, 1, 1, 12, 0, 0, 0).GetValue());
    // The 64-bit range ends about four hours into day 106751991, so that day's noon can't be
    // stored. At the lower end, the noon that starts night -106751992 lies before the smallest
    // value.
    EXPECT_EQ(VRT64().SetNightNumber(106751991).GetValue(), Inv);
    EXPECT_EQ(VRT64().SetNightNumber(-106751992).GetValue(), Inv);
    EXPECT_EQ(VRT64().SetNightNumber(106751990).GetNightNumber(), 106751990);
    EXPECT_EQ(VRT64().SetNightNumber(-106751991).GetNightNumber(), -106751991);
    // A night carries the date of its evening once half a day is taken off.
    VRT64 morning(2021, 6, 2, 3, 0, 0, 0);
    morning.SubtractHalfDay();
    EXPECT_EQ(morning.Format("YYYYMMDD"), "20210601");
    // No overflow at the limits (the invalid value included).
    EXPECT_EQ(VRT64(Inv).GetNightNumber(), -106751992);
    EXPECT_EQ(VRT64(INT64_MAX).GetNightNumber(), 106751990);
}

TEST(VRT64Arithmetic, RangeRuleAndInvalidPropagation) {
    VRT64 a(1000), b(300);
    EXPECT_EQ((a + b).GetValue(), 1300);
    EXPECT_EQ((a - b).GetValue(), 700);
    EXPECT_EQ((a + i64{5}).GetValue(), 1005);
    EXPECT_EQ((a - 5).GetValue(), 995);
    EXPECT_EQ((VRT64(INT64_MAX) + 1).GetValue(), Inv);
    EXPECT_EQ((VRT64(INT64_MIN + 2) - VRT64(3)).GetValue(), Inv);
    // -5 - (2^63 - 1) is -2^63 - 4, four below the smallest 64-bit value.
    EXPECT_EQ((VRT64(-5) - VRT64(INT64_MAX)).GetValue(), Inv);
    VRT64 c(INT64_MAX - 10);
    c += 10;
    // Reaching the limit exactly is still valid; the next step beyond it is not.
    EXPECT_EQ(c.GetValue(), INT64_MAX);
    c += 1.0;
    EXPECT_EQ(c.GetValue(), Inv);
    VRT64 d(10);
    // The double is rounded before it is added: 2.5 becomes 3, so 10 goes to 13 and back to 10.
    // Rounding the sum instead would turn 13 - 2.5 = 10.5 into 11.
    d += 2.5;
    EXPECT_EQ(d.GetValue(), 13);
    d -= 2.5;
    EXPECT_EQ(d.GetValue(), 10);
    d += 1e30;
    EXPECT_EQ(d.GetValue(), Inv);

    // The invalid value is an ordinary number to arithmetic without failure:
    // a further failing operation keeps it invalid.
    VRT64 bad(Inv);
    EXPECT_EQ((bad - VRT64::Day).GetValue(), Inv);
    EXPECT_EQ((bad * 2.0).GetValue(), Inv);
    // Arithmetic doesn't look for the invalid value, so adding 1 yields a number that no longer
    // compares equal to Inv. Callers have to test for it before they calculate.
    EXPECT_EQ((bad + 1).GetValue(), Inv + 1);
    EXPECT_TRUE(bad == Inv);
    EXPECT_TRUE(VRT64(Inv + 1) != Inv);

    EXPECT_EQ((VRT64(10) * 0.25).GetValue(), 3);  // 2.5 rounds away from zero
    EXPECT_EQ((VRT64(-10) * 0.25).GetValue(), -3);
    EXPECT_EQ((VRT64(7) / 2).GetValue(), 3);
    EXPECT_EQ((VRT64(-7) / 2).GetValue(), -3);
    EXPECT_EQ((VRT64(7) / 0).GetValue(), Inv);
    // The quotient would be 2^63, one more than the largest value, and the plain C++ division is
    // undefined for this pair.
    EXPECT_EQ((VRT64(INT64_MIN) / -1).GetValue(), Inv);
    // Division by a double drops the fraction of -3.5, whereas multiplication by a double rounds.
    EXPECT_EQ((VRT64(-7) / 2.0).GetValue(), -3);
    EXPECT_EQ((VRT64(7) / 0.0).GetValue(), Inv);
    VRT64 e(-9);
    e /= 4;
    EXPECT_EQ(e.GetValue(), -2);
    // Changes e itself as well as returning it.
    EXPECT_EQ(e.MakeAbsolute().GetValue(), 2);
    // The smallest value has no positive counterpart in 64 bits.
    EXPECT_EQ(VRT64(INT64_MIN).MakeAbsolute().GetValue(), Inv);
}

TEST(VRT64Arithmetic, DoubleAndUnitConstruction) {
    VRT64 t;
    t = 2.5;
    EXPECT_EQ(t.GetValue(), 3);
    t = -2.5;
    EXPECT_EQ(t.GetValue(), -3);
    t = 1e19;
    EXPECT_EQ(t.GetValue(), Inv);
    t = 9223372036854775808.0;  // 2^63 passes the range test but has no 64-bit value
    EXPECT_EQ(t.GetValue(), Inv);
    t = -9223372036854775808.0;
    EXPECT_EQ(t.GetValue(), INT64_MIN);
    t = 7;
    EXPECT_EQ(t.GetValue(), 7);
    t = i64{1} << 40;  // no narrowing through the int form
    EXPECT_EQ(t.GetValue(), i64{1} << 40);
    EXPECT_EQ(VRT64(86400000000LL).GetValue(), Day);
    EXPECT_EQ(VRT64(-1).GetValue(), -1);

    // 106,751,991 whole days are the most that fit, in either direction.
    EXPECT_EQ(VRT64(TimeUnitDay, 106751991).GetValue(), 106751991 * Day);
    EXPECT_EQ(VRT64(TimeUnitDay, 106751992).GetValue(), Inv);
    EXPECT_EQ(VRT64(TimeUnitDay, -106751992).GetValue(), Inv);
    // Even the largest int count of hours fits, at about 7.7e18 of the 9.2e18 available, so of the
    // units tested here it is days that can overflow.
    EXPECT_EQ(VRT64(TimeUnitHour, INT_MAX).GetValue(), i64{INT_MAX} * VRT64::Hour);
    EXPECT_EQ(VRT64(TimeUnitMillisecond, -3).GetValue(), -3000);
    EXPECT_EQ(VRT64(TimeUnitNone, 99).GetValue(), 0);
    // An unknown unit code leaves the value alone, while TimeUnitNone sets it to 0.
    EXPECT_EQ(VRT64(5).SetFromUnits(9, 5).GetValue(), 5);  // unknown code: unchanged

    // Indexed by unit code, from microsecond at 1 to day at 6; codes on either side give 0.
    const i64 units[] = {0, 1, 1000, 1000000, 60000000, 3600000000, 86400000000, 0};
    for (int u = 0; u <= 7; ++u) EXPECT_EQ(GetTimeUnitMicroseconds(u), units[u]) << u;
    EXPECT_EQ(GetTimeUnitMicroseconds(-1), 0);
}

TEST(VRT64Arithmetic, InterpolateAndFraction) {
    VRT64 a(1000), b(2000), t;
    EXPECT_EQ(t.Interpolate(a, b, 0.25).GetValue(), 1250);
    // The offset is rounded before it is added to the start: -0.5 becomes -1, so 2000 gives 1999.
    // Rounding the sum of 1999.5 would give 2000.
    EXPECT_EQ(t.Interpolate(b, a, 0.0005).GetValue(), 1999);  // -0.5 rounds away from zero
    EXPECT_DOUBLE_EQ(VRT64(1500).FractionBetween(a, b), 0.5);
    EXPECT_EQ(t.Interpolate(VRT64(0), VRT64(INT64_MAX), 2.0).GetValue(), Inv);
    // The distance between the two ends is 2^64 - 1, which doesn't fit in 64 bits, and still the
    // midpoint must come out as 0.
    EXPECT_EQ(t.Interpolate(VRT64(INT64_MIN), VRT64(INT64_MAX), 0.5).GetValue(), 0);
}

TEST(VRT64Arithmetic, ComparisonsSignExtend) {
    VRT64 m(-1);
    EXPECT_TRUE(m == -1);
    EXPECT_TRUE(m < 0);
    EXPECT_TRUE(m < i64{0});
    EXPECT_TRUE(m < -0.5);
    EXPECT_TRUE(m <= -1);
    EXPECT_TRUE(VRT64(1) > 0);
    EXPECT_TRUE(VRT64(1) >= i64{1});
    EXPECT_TRUE(VRT64(i64{1} << 40) != 0);  // no truncation to 32 bits
    // The low 32 bits of this value are all zero, so a comparison cut to int would call it equal
    // to 0.
    EXPECT_FALSE(VRT64(i64{1} << 32) == 0);
    EXPECT_TRUE(VRT64(3) > VRT64(2));
}

TEST(VRT64Conversions, NumbersAndWholeUnits) {
    VRT64 t(90 * VRT64::Minute + 1500);
    EXPECT_DOUBLE_EQ(t.ToHours(), 1.5 + 1500 / 3.6e9);
    EXPECT_DOUBLE_EQ(VRT64(1500).ToMilliseconds(), 1.5);
    EXPECT_DOUBLE_EQ(VRT64(1500000).ToSeconds(), 1.5);
    EXPECT_DOUBLE_EQ(VRT64(90000000).ToMinutes(), 1.5);
    // Whole units are cut toward zero, so -1.999999 seconds gives -1 and not -2.
    EXPECT_EQ(VRT64(-1999999).GetWholeSeconds(), -1);
    EXPECT_EQ(VRT64(-119999999).GetWholeMinutes(), -1);
    EXPECT_EQ(VRT64(-1999999).GetWholeUnits(TimeUnitSecond), -1);
    EXPECT_EQ(VRT64(123).GetWholeUnits(TimeUnitMicrosecond), 123);
    // A count of INT_MAX is already reported as out of range with INT_MIN, so 2147483646 is the
    // largest that can be read. A true count of INT_MIN looks the same as a failure.
    EXPECT_EQ(VRT64(TimeUnitSecond, INT_MAX).GetWholeUnits(TimeUnitSecond), INT_MIN);
    EXPECT_EQ(VRT64(TimeUnitSecond, 2147483646).GetWholeUnits(TimeUnitSecond), 2147483646);
    EXPECT_EQ(VRT64(TimeUnitSecond, -2147483647).GetWholeUnits(TimeUnitSecond), -2147483647);
    EXPECT_EQ(VRT64(TimeUnitSecond, -2147483647 - 1).GetWholeUnits(TimeUnitSecond), INT_MIN);
    EXPECT_EQ(VRT64(5 * Day).GetWholeUnits(9), 0);
    EXPECT_EQ(VRT64(5 * Day).GetWholeUnits(TimeUnitNone), 0);
    EXPECT_EQ(VRT64::FromTimeT(86400).GetValue(), Day);
}

TEST(VRT64Conversions, OleDates) {
    EXPECT_DOUBLE_EQ(VRT64(0).ToOleDate(), 25569.0);
    VRT64 t(1899, 12, 29, 6, 0, 0, 0);
    // Day 0 of this scale is 1899-12-30. For negative numbers the whole part picks the day and the
    // fraction still counts forward from its midnight, so -1.25 is 29 December at 06:00.
    EXPECT_DOUBLE_EQ(t.ToOleDate(), -1.25);
    EXPECT_EQ(VRT64::FromOleDate(-1.25).GetValue(), t.GetValue());
    VRT64 u(1899, 12, 30, 18, 0, 0, 0);
    EXPECT_DOUBLE_EQ(u.ToOleDate(), 0.75);
    EXPECT_EQ(VRT64().SetOleDate(0.75).GetValue(), u.GetValue());
    VRT64 v(2020, 7, 15, 21, 30, 0, 0);
    // The trip through a double has to return the same microsecond, although the fraction of the
    // day isn't exact in binary.
    EXPECT_EQ(VRT64().SetOleDate(v.ToOleDate()).GetValue(), v.GetValue());
    EXPECT_EQ(VRT64().SetOleDate(1e15).GetValue(), Inv);
}

// Truncating goes toward zero, flooring toward the earlier time, and rounding takes halves away
// from zero: with a span of 10, -19 truncates to -10 but -11 floors to -20. A span of 0 or less
// leaves the value as it is, and a result outside the 64-bit range is invalid.
TEST(VRT64Rounding, SpansAndUnits) {
    struct Case {
        i64 in;
        char op;  // T truncate, F floor, R round
        i64 span, out;
    };
    const Case cases[] = {
        {-1, 'F', 10, -10},
        {-10, 'F', 10, -10},
        {-11, 'F', 10, -20},
        {19, 'F', 10, 10},
        {-19, 'T', 10, -10},
        {19, 'T', 10, 10},
        {15, 'R', 10, 20},
        {-15, 'R', 10, -20},
        {14, 'R', 10, 10},
        {-14, 'R', 10, -10},
        {7, 'F', 0, 7},
        {7, 'R', -3, 7},
        {INT64_MIN + 5, 'F', 10, Inv},
        {INT64_MAX - 2, 'R', 10, Inv},
    };
    for (const Case& c : cases) {
        VRT64 t(c.in);
        if (c.op == 'T')
            t.TruncateToSpan(c.span);
        else if (c.op == 'F')
            t.FloorToSpan(c.span);
        else
            t.RoundToSpan(c.span);
        EXPECT_EQ(t.GetValue(), c.out) << c.in << " " << c.op << " " << c.span;
    }
    VRT64 t(2020, 7, 15, 21, 37, 45, 5);
    // The rounding methods change their object, so each check works on a copy of t.
    EXPECT_EQ(VRT64(t).FloorToUnit(TimeUnitHour).GetValue(), VRT64(2020, 7, 15, 21, 0, 0, 0).GetValue());
    EXPECT_EQ(VRT64(t).FloorToUnits(TimeUnitMinute, 15).GetValue(), VRT64(2020, 7, 15, 21, 30, 0, 0).GetValue());
    EXPECT_EQ(VRT64(t).FloorToUnits(TimeUnitMinute, -15).GetValue(), t.GetValue());
    EXPECT_EQ(VRT64(t).FloorToDay().GetValue(), DateValue(2020, 7, 15));
    EXPECT_EQ(VRT64(-1).FloorToDay().GetValue(), -Day);
    // The remainder counts from the floor of the day, so it isn't negative: -1 becomes Day - 1.
    EXPECT_EQ(VRT64(-1).ReduceToTimeOfDay().GetValue(), 86399999999);
    EXPECT_EQ(VRT64(t).ReduceToTimeOfDay().GetValue(), 77865000005);
    EXPECT_EQ(VRT64(Inv).FloorToDay().GetValue(), Inv);
}

TEST(VRT64Now, ReadsThePlatformClockToTheMillisecond) {
    platform::SetClockForTesting([] { return platform::LocalTime{2024, 2, 29, 23, 59, 58, 123456}; });
    VRT64 t;
    t.SetToNow();
    // The fixed clock is taken out as soon as it has been read, so that it can't leak into later
    // tests.
    platform::SetClockForTesting({});
    // The digits below a millisecond are dropped: 123456 becomes 123000.
    EXPECT_EQ(t.GetValue(), VRT64(2024, 2, 29, 23, 59, 58, 123000).GetValue());
    platform::SetClockForTesting([] { return platform::LocalTime{2016, 12, 31, 23, 59, 60, 500000}; });
    t.SetToNow();
    platform::SetClockForTesting({});
    // A clock may report second 60 during a leap second, which the constructor refuses. It is held
    // at 59 and keeps its milliseconds, so the result stays valid.
    EXPECT_EQ(t.GetValue(), VRT64(2016, 12, 31, 23, 59, 59, 500000).GetValue());
}

TEST(VRT64Helpers, RangeAndRounding) {
    // The range test lets 2^63 through, as the largest 64-bit value turns into this double. Code
    // that converts afterwards must still catch that one number.
    EXPECT_TRUE(FitsRange(9223372036854775808.0));
    EXPECT_TRUE(FitsRange(-9223372036854775808.0));
    // Doubles are 2048 apart from 2^63 upward, so this is the closest one that can be refused.
    EXPECT_FALSE(FitsRange(9223372036854777856.0));  // the next double above 2^63
    EXPECT_FALSE(FitsRange(std::nan("")));
    EXPECT_EQ(VRT64(std::nan("")).GetValue(), Inv);
    // Each row holds the input, the value rounded with halves away from zero, and the value cut
    // toward zero. The comparison doesn't tell -0.0 from 0.0.
    const double cases[][3] = {{2.5, 3, 2}, {-2.5, -3, -2}, {2.49, 2, 2}, {-0.5, -1, -0}, {0.0, 0, 0}};
    for (auto& c : cases) {
        EXPECT_EQ(RoundHalfAway(c[0]), c[1]) << c[0];
        EXPECT_EQ(TruncateDouble(c[0]), c[2]) << c[0];
    }
}
