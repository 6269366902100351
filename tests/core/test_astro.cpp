/*
 * Exercises the sunset and sunrise calculation against worked examples, a table of reference times
 * and its failure cases. A location goes in first, then a date, and RiseSet then reads both from
 * the object and writes two fractions of a local day, sunset before sunrise in the argument list.
 * Its return value only tells whether it could compute: 1 leaves the outputs alone, while a day
 * without a crossing still returns 0 and writes a sentinel. Longitudes given to SetLocation count
 * positive to the west, but time zones count positive to the east, so the two usually carry
 * opposite signs.
 */
#include "core/astro.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Rounds to the nearest minute instead of cutting off, so a fraction a hair below a full minute
// does not lose one. 0.25 gives 360, which is 06:00.
int MinuteOfDay(double fraction) { return static_cast<int>(std::lround(fraction * 1440)); }

TEST(astro, SetLocationChecksItsRanges) {
    astro a;
    EXPECT_EQ(a.SetLocation(90.5, 0, 0), 1);
    EXPECT_EQ(a.GetErrorText(), "Bad latitude !");
    EXPECT_EQ(a.SetLocation(0, -180.5, 0), 1);
    EXPECT_EQ(a.GetErrorText(), "Bad longitude !");
    EXPECT_EQ(a.SetLocation(0, 0, 12.5), 1);
    EXPECT_EQ(a.GetErrorText(), "Bad time zone !");
    // NAN compares false with every number, so a check written as "too small or too large" would
    // let it through; the range test has to reject it explicitly or be phrased as "inside the
    // limits".
    EXPECT_EQ(a.SetLocation(NAN, 0, 0), 1);
    EXPECT_TRUE(a.HadError());
    // Both start at 1 so that a write by the failing call below would show.
    double set = 1, rise = 1;
    EXPECT_EQ(a.RiseSet(-0.833, set, rise), 1);  // a bad location clears both settings
    EXPECT_EQ(set, 1);
    // The limits themselves are valid, and a good location makes the object usable again after the
    // errors above.
    EXPECT_EQ(a.SetLocation(90, -180, 12), 0);
    EXPECT_EQ(a.SetLocation(-90, 180, -12), 0);
    EXPECT_EQ(a.RiseSet(-0.833, set, rise), 0);
}

// Without a location there is nothing to compute from, so the call reports 1. The distinct start
// values 5 and 6 show that neither output is written or swapped.
TEST(astro, RiseSetOnANewObjectFails) {
    const astro a;
    double set = 5, rise = 6;
    EXPECT_EQ(a.RiseSet(-0.833, set, rise), 1);
    EXPECT_EQ(set, 5);
    EXPECT_EQ(rise, 6);
}

TEST(astro, WorkedExamples) {
    struct Row {
        // Degrees west: -13 is 13 degrees east. The zone is in hours, positive to the east.
        double lat, lonWest, zone;
        int y, m, d;
        // Minutes after local midnight, so 20 * 60 + 32 = 1232 stands for 20:32.
        int setMinute, riseMinute;
    };
    const Row rows[] = {
        {52, -13, 1, 2020, 6, 21, 20 * 60 + 32, 3 * 60 + 48},
        {51.5, 0, 0, 2020, 1, 1, 16 * 60 + 1, 8 * 60 + 6},
    };
    for (const Row& r : rows) {
        astro a;
        ASSERT_EQ(a.SetLocation(r.lat, r.lonWest, r.zone), 0);
        a.SetDate(VRT64(r.y, r.m, r.d, 14, 30, 0, 0));  // any time of the day
        double set = 0, rise = 0;
        ASSERT_EQ(a.RiseSet(-0.833, set, rise), 0);
        // One minute of slack either way covers the rounding of both the result and the expected
        // time.
        EXPECT_NEAR(MinuteOfDay(set), r.setMinute, 1) << r.lat;
        EXPECT_NEAR(MinuteOfDay(rise), r.riseMinute, 1) << r.lat;
    }
}

// At 78 degrees north the sun stays up through June and down in late December. Neither is an
// error: RiseSet returns 0 and reports the missing events through the outputs.
TEST(astro, NoCrossingGivesMinus999) {
    astro a;
    a.SetLocation(78, -15, 1);
    for (int day : {1, 15, 30}) {
        a.SetDate(VRT64(2021, 6, day, 0, 0, 0, 0));
        double set = 0, rise = 0;
        ASSERT_EQ(a.RiseSet(-0.833, set, rise), 0);
        // Exact comparison is fine because the sentinel is a fixed value, not the result of
        // arithmetic. The literal also pins the number that kNoEvent stands for.
        EXPECT_EQ(set, -999.0) << day;
        EXPECT_EQ(rise, -999.0) << day;
    }
    // Polar night, and an altitude the sun never reaches at noon in winter.
    a.SetDate(VRT64(2021, 12, 21, 0, 0, 0, 0));
    double set = 0, rise = 0;
    a.RiseSet(-0.833, set, rise);
    EXPECT_EQ(set, astro::kNoEvent);
    EXPECT_EQ(rise, astro::kNoEvent);
    a.SetLocation(50, 0, 0);
    a.SetDate(VRT64(2021, 12, 21, 0, 0, 0, 0));
    // At 50 degrees north the noon sun on this date stands about 90 - 50 - 23.4 = 16.6 degrees
    // high, so it never crosses 30.
    a.RiseSet(30, set, rise);
    EXPECT_EQ(set, astro::kNoEvent);
    EXPECT_EQ(rise, astro::kNoEvent);
    // Civil twilight comes after sunset.
    double civilSet = 0, civilRise = 0;
    a.RiseSet(-0.833, set, rise);
    // Same place and date, only a lower altitude: the sun needs longer to sink to -6 degrees and
    // passes it earlier in the morning.
    a.RiseSet(-6, civilSet, civilRise);
    EXPECT_GT(civilSet, set);
    EXPECT_LT(civilRise, rise);
}

// Sunset and sunrise in local hours from an independent computation (NOAA
// solar-calculator equations, iterated at the event time), zenith 90.833
// degrees; longitude here is EAST-positive, zone = longitude / 15, year 2021.
struct Reference {
    int lat;
    double lonEast, zone;
    int month, day;
    // Decimal hours, not hours and minutes: 22.1172 is about 22:07.
    double setHours, riseHours;
};
// Seven latitudes, two longitudes and six dates make 84 rows. Both events occur in each row, so
// the sentinel has no place in this table.
const Reference kReference[] = {
    {-65, 120.0, 8.0, 1, 15, 22.1172, 2.1449},  {-65, 120.0, 8.0, 3, 20, 18.2534, 5.9667},
    {-65, 120.0, 8.0, 5, 10, 15.2457, 8.6201},  {-65, 120.0, 8.0, 7, 4, 14.0716, 10.0809},
    {-65, 120.0, 8.0, 9, 23, 18.0380, 5.7382},  {-65, 120.0, 8.0, 11, 15, 21.0337, 2.4988},
    {-65, -75.0, -5.0, 1, 15, 22.0874, 2.1810}, {-65, -75.0, -5.0, 3, 20, 18.2202, 5.9947},
    {-65, -75.0, -5.0, 5, 10, 15.2165, 8.6489}, {-65, -75.0, -5.0, 7, 4, 14.0897, 10.0662},
    {-65, -75.0, -5.0, 9, 23, 18.0650, 5.7049}, {-65, -75.0, -5.0, 11, 15, 21.0689, 2.4669},
    {-45, 120.0, 8.0, 1, 15, 19.7571, 4.5455},  {-45, 120.0, 8.0, 3, 20, 18.2013, 6.0344},
    {-45, 120.0, 8.0, 5, 10, 16.7847, 7.0878},  {-45, 120.0, 8.0, 7, 4, 16.5071, 7.6433},
    {-45, 120.0, 8.0, 9, 23, 17.9667, 5.7940},  {-45, 120.0, 8.0, 11, 15, 19.1425, 4.3547},
    {-45, -75.0, -5.0, 1, 15, 19.7516, 4.5572}, {-45, -75.0, -5.0, 3, 20, 18.1843, 6.0460},
    {-45, -75.0, -5.0, 5, 10, 16.7737, 7.0983}, {-45, -75.0, -5.0, 7, 4, 16.5129, 7.6408},
    {-45, -75.0, -5.0, 9, 23, 17.9777, 5.7768}, {-45, -75.0, -5.0, 11, 15, 19.1550, 4.3452},
    {-25, 120.0, 8.0, 1, 15, 18.9135, 5.3952},  {-25, 120.0, 8.0, 3, 20, 18.1843, 6.0585},
    {-25, 120.0, 8.0, 5, 10, 17.4337, 6.4428},  {-25, 120.0, 8.0, 7, 4, 17.3871, 6.7619},
    {-25, 120.0, 8.0, 9, 23, 17.9410, 5.8127},  {-25, 120.0, 8.0, 11, 15, 18.4102, 5.0794},
    {-25, -75.0, -5.0, 1, 15, 18.9129, 5.4021}, {-25, -75.0, -5.0, 3, 20, 18.1750, 6.0625},
    {-25, -75.0, -5.0, 5, 10, 17.4286, 6.4473}, {-25, -75.0, -5.0, 7, 4, 17.3905, 6.7617},
    {-25, -75.0, -5.0, 9, 23, 17.9444, 5.8030}, {-25, -75.0, -5.0, 11, 15, 18.4167, 5.0761},
    {0, 120.0, 8.0, 1, 15, 18.2173, 6.0953},    {0, 120.0, 8.0, 3, 20, 18.1788, 6.0702},
    {0, 120.0, 8.0, 5, 10, 17.9985, 5.8822},    {0, 120.0, 8.0, 7, 4, 18.1348, 6.0127},
    {0, 120.0, 8.0, 9, 23, 17.9279, 5.8198},    {0, 120.0, 8.0, 11, 15, 17.8016, 5.6830},
    {0, -75.0, -5.0, 1, 15, 18.2204, 6.0985},   {0, -75.0, -5.0, 3, 20, 18.1761, 6.0676},
    {0, -75.0, -5.0, 5, 10, 17.9982, 5.8818},   {0, -75.0, -5.0, 7, 4, 18.1363, 6.0144},
    {0, -75.0, -5.0, 9, 23, 17.9247, 5.8166},   {0, -75.0, -5.0, 11, 15, 17.8033, 5.6845},
    {25, 120.0, 8.0, 1, 15, 17.5351, 6.7804},   {25, 120.0, 8.0, 3, 20, 18.1848, 6.0704},
    {25, 120.0, 8.0, 5, 10, 18.5771, 5.3085},   {25, 120.0, 8.0, 7, 4, 18.8973, 5.2483},
    {25, 120.0, 8.0, 9, 23, 17.9262, 5.8153},   {25, 120.0, 8.0, 11, 15, 17.2072, 6.2734},
    {25, -75.0, -5.0, 1, 15, 17.5419, 6.7800},  {25, -75.0, -5.0, 3, 20, 18.1888, 6.0611},
    {25, -75.0, -5.0, 5, 10, 18.5818, 5.3032},  {25, -75.0, -5.0, 7, 4, 18.8970, 5.2517},
    {25, -75.0, -5.0, 9, 23, 17.9165, 5.8187},  {25, -75.0, -5.0, 11, 15, 17.2041, 6.2797},
    {45, 120.0, 8.0, 1, 15, 16.7388, 7.5795},   {45, 120.0, 8.0, 3, 20, 18.2024, 6.0600},
    {45, 120.0, 8.0, 5, 10, 19.2717, 4.6214},   {45, 120.0, 8.0, 7, 4, 19.8288, 4.3136},
    {45, 120.0, 8.0, 9, 23, 17.9350, 5.7995},   {45, 120.0, 8.0, 11, 15, 16.5218, 6.9550},
    {45, -75.0, -5.0, 1, 15, 16.7503, 7.5745},  {45, -75.0, -5.0, 3, 20, 18.2140, 6.0431},
    {45, -75.0, -5.0, 5, 10, 19.2825, 4.6100},  {45, -75.0, -5.0, 7, 4, 19.8260, 4.3195},
    {45, -75.0, -5.0, 9, 23, 17.9178, 5.8104},  {45, -75.0, -5.0, 11, 15, 16.5128, 6.9672},
    {65, 120.0, 8.0, 1, 15, 14.6822, 9.6408},   {65, 120.0, 8.0, 3, 20, 18.2560, 6.0219},
    {65, 120.0, 8.0, 5, 10, 21.0279, 2.8976},   {65, 120.0, 8.0, 7, 4, 22.7402, 1.3678},
    {65, 120.0, 8.0, 9, 23, 17.9697, 5.7496},   {65, 120.0, 8.0, 11, 15, 14.8684, 8.6018},
    {65, -75.0, -5.0, 1, 15, 14.7123, 9.6172},  {65, -75.0, -5.0, 3, 20, 18.2840, 5.9886},
    {65, -75.0, -5.0, 5, 10, 21.0599, 2.8652},  {65, -75.0, -5.0, 7, 4, 22.7170, 1.3933},
    {65, -75.0, -5.0, 9, 23, 17.9365, 5.7766},  {65, -75.0, -5.0, 11, 15, 14.8403, 8.6332},
};

TEST(astro, AgreesWithAnIndependentComputationWithinTwoMinutes) {
    for (const Reference& r : kReference) {
        astro a;
        // The sign flips here because the table counts east as positive and SetLocation counts
        // west: 120.0 is passed as -120.0. The zone keeps its sign.
        ASSERT_EQ(a.SetLocation(r.lat, -r.lonEast, r.zone), 0);
        a.SetDate(VRT64(2021, r.month, r.day, 12, 0, 0, 0));
        double set = 0, rise = 0;
        ASSERT_EQ(a.RiseSet(-0.833, set, rise), 0);
        // A day fraction times 24 gives hours, and 2.0 / 60 is two minutes in that unit.
        EXPECT_NEAR(set * 24, r.setHours, 2.0 / 60) << r.lat << " " << r.lonEast << " " << r.month << "-" << r.day;
        EXPECT_NEAR(rise * 24, r.riseHours, 2.0 / 60) << r.lat << " " << r.lonEast << " " << r.month << "-" << r.day;
    }
}

TEST(astro, ModifiedJulianDate) {
    // Days start at midnight in this count, so noon adds the half.
    EXPECT_DOUBLE_EQ(astro::ModifiedJulianDate(VRT64(2000, 1, 1, 12, 0, 0, 0)), 51544.5);
    EXPECT_DOUBLE_EQ(astro::ModifiedJulianDate(VRT64(1858, 11, 17, 0, 0, 0, 0)), 0.0);
    EXPECT_DOUBLE_EQ(astro::ModifiedJulianDate(VRT64(1582, 10, 4, 0, 0, 0, 0)), -100841.0);  // last Julian day
    // The calendar jumps from 4 to 15 October 1582, yet the day count goes up by just one. The
    // conversion therefore has to use Julian rules up to the 4th and Gregorian rules from the
    // 15th; one rule for both dates would put them 11 days apart.
    EXPECT_DOUBLE_EQ(astro::ModifiedJulianDate(VRT64(1582, 10, 15, 0, 0, 0, 0)), -100840.0);
}

}  // namespace
