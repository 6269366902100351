/*
 * Checks the GPSdata loader, from single coordinates, dates and units lines up to whole files, and
 * the GPSfix class that formats such lines. In a loaded file the header sets datum and units, a
 * column line names the fields, and the point lines after it fill trackpoints, tracks and
 * waypoints. Load returns 0 on success and 1 on failure, while refused content is reported through
 * messages. GPSfix checks each value as it is set and formats a line only for a valid position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "positions/GPSdata.h"
#include "positions/GPSfix.h"
#include "tests/support/ScratchDir.h"

namespace {

// Header with the WGS 84 datum. Tests add a column line of their own, because the fields of the
// points depend on it.
const std::string kHead = "H R\nM E               WGS 84 100 +0.000000e+00 +0.000000e+00   +0   +0    +0\n";

std::string Fmt(const VRT64& t) { return t.Format("YYYY-MM-DD hh:mm:ss"); }

TEST(GPSdataCoordinate, FormsInEachUnit) {
    struct Case {
        GpsuUnits units;
        const char* text;
        double expected;
    };
    // A letter in either case or a sign gives the direction, and a letter alone reads as 0.
    // Minutes and seconds are added before the sign is applied: 12:34.5 is 12 + 34.5 / 60 =
    // 12.575, and S12 30 36 is -(12 + 0.5 + 0.01) = -12.51. A fourth part is ignored.
    const Case cases[] = {
        {UnitsDeg, "S12.5", -12.5},
        {UnitsDeg, "n12.5", 12.5},
        {UnitsDeg, "W0.25", -0.25},
        {UnitsDeg, "12.5", 12.5},
        {UnitsDeg, "-12.5", -12.5},
        {UnitsDeg, "+7.5", 7.5},
        {UnitsDeg, ".5", 0.5},
        {UnitsDeg, "5", 5.0},
        {UnitsDeg, "N", 0.0},
        {UnitsDeg, "E151.25\n", 151.25},
        {UnitsDegMin, "N12:34.5", 12.575},
        {UnitsDegMin, "-12:30", -12.5},
        {UnitsDegMinSec, "S12 30 36", -12.51},
        {UnitsDegMinSec, "E1:2:3:4", 1 + 2 / 60.0 + 3 / 3600.0},
    };
    GPSdata d;
    for (const Case& c : cases) {
        // The parser reads the unit from the loader, so it has to be set before each text.
        d.units = c.units;
        EXPECT_NEAR(d.ParseCoordinate(c.text), c.expected, 1e-9) << c.text;
    }
}

TEST(GPSdataDate, YearsAndParts) {
    struct Case {
        const char* date;
        const char* time;
        const char* expected;  // nullptr: invalid
    };
    // Two-digit years turn over between 89 and 90: 89 is 2089 and 90 is 1990. A missing time means
    // midnight, but a missing date or a month of 13 makes the whole value invalid.
    const Case cases[] = {
        {"89-03-04", "05:06:07", "2089-03-04 05:06:07"},
        {"90-03-04", "05:06:07", "1990-03-04 05:06:07"},
        {"00/1/2", "3:4:5", "2000-01-02 03:04:05"},
        {"2024-12-31", "23:59:59\n", "2024-12-31 23:59:59"},
        {"1999-06-07", "", "1999-06-07 00:00:00"},
        {"", "12:00:00", nullptr},
        {"2024-13-01", "00:00:00", nullptr},
    };
    for (const Case& c : cases) {
        VRT64 t = GPSdata::ParseDate(c.date, c.time);
        if (c.expected)
            EXPECT_EQ(Fmt(t), c.expected) << c.date;
        else
            EXPECT_EQ(t, VRT64::Invalid) << c.date;
    }
}

TEST(GPSdataUnits, UnitsLines) {
    struct Case {
        const char* line;
        GpsuUnits units;
        int result;
    };
    // UTM is refused with a message and leaves the units as they were. An unknown word is no
    // error, but it resets the units to UnitsNone.
    const Case cases[] = {
        {"U  LAT LON DEG\n", UnitsDeg, 1}, {"U LAT LON DM\n", UnitsDegMin, 1}, {"U LATLON DMS\n", UnitsDegMinSec, 1},
        {"U UTM UPS\n", UnitsDeg, -1},     {"U feet\n", UnitsNone, 1},
    };
    for (const Case& c : cases) {
        GPSdata d;
        // Starting from degrees shows the difference between units left alone, as for UTM, and
        // units overwritten, as for "feet".
        d.units = UnitsDeg;
        EXPECT_EQ(d.ParseDataLine(c.line), c.result) << c.line;
        EXPECT_EQ(d.units, c.units) << c.line;
        if (c.result < 0) {
            ASSERT_EQ(d.messages().size(), 1u);
            EXPECT_EQ(d.messages()[0], "Cannot do UTM");
        }
    }
}

TEST(GPSdataLoad, TracksBySegmentColumnAndWaypoints) {
    qwtest::ScratchDir dir;
    // The second column line replaces the first in mid-file, and with it the separator changes
    // from blanks to tabs. That is why the name "Roost one" can hold a blank. The short W line and
    // the Q line are passed over without failing the load.
    const std::string path =
        dir.Write("a.txt", kHead +
                               "F Latitude   Longitude   Alt(m)   Date       Time     S\r\n"
                               "T N33.500000 E151.250000     12.3 2024-06-01 10:00:00 1\r\n"
                               "T S33.600000 W001.000000   -9.5   2024-06-01 10:00:10 0\r\n"
                               "T N33.700000 E151.250000     12.3 2024-06-01 10:05:00 1\r\n"
                               "F\tIdent---\tLatitude\tLongitude\tDate\tTime\tComment\n"
                               "W\tRoost one\t\tN10.5\tE20.25\t2024-06-02\t01:02:03\tnear the old oak tree\n"
                               "W\tshort\n"
                               "Q ignored\n");
    GPSdata d;
    ASSERT_EQ(d.Load(path), 0) << d.errorText();
    ASSERT_EQ(d.trackpointCount, 3);
    // The last column reads 1, 0, 1: the first two points form one track and the third begins
    // another.
    ASSERT_EQ(d.trackCount, 2);
    ASSERT_EQ(d.waypointCount, 1);
    trackpoint p;
    ASSERT_EQ(d.GetTrackpoint(1, p), 1);
    EXPECT_DOUBLE_EQ(p.latitude, -33.6);
    EXPECT_DOUBLE_EQ(p.longitude, -1.0);
    EXPECT_DOUBLE_EQ(p.altitude, -9.5);
    EXPECT_EQ(p.newTrack, 0);
    EXPECT_STREQ(p.label, "TP 2024-06-01 10:00:10    0");
    track t;
    ASSERT_EQ(d.GetTrack(0, t), 1);
    EXPECT_EQ(t.firstIndex, 0);
    // The last index is inclusive, so this track holds the points 0 and 1.
    EXPECT_EQ(t.lastIndex, 1);
    EXPECT_STREQ(t.label, "TK 2024-06-01 10:00:00  10:00:10");
    waypoint w;
    ASSERT_EQ(d.GetWaypoint(0, w), 1);
    EXPECT_STREQ(w.name, "Roost one");
    // The comment is cut to 16 characters, which drops " tree".
    EXPECT_STREQ(w.text, "near the old oak");
    EXPECT_EQ(w.valid, 1);
    EXPECT_EQ(w.hasPosition, 0);
    // The two tabs after the name count as one separator; otherwise the latitude would be looked
    // up in an empty field.
    EXPECT_DOUBLE_EQ(w.latitude, 10.5);
    EXPECT_EQ(Fmt(w.time), "2024-06-02 01:02:03");

    trackpoint untouched;
    untouched.latitude = 77;
    // Index 3 is one past the end. The call returns 0 and leaves the caller's variable as it was.
    EXPECT_EQ(d.GetTrackpoint(3, untouched), 0);
    EXPECT_EQ(untouched.latitude, 77);
    // SetWaypoint only replaces entries: an index equal to the count is refused and nothing is
    // appended.
    EXPECT_EQ(d.SetWaypoint(1, w), 0);
    w.latitude = 1;
    EXPECT_EQ(d.SetWaypoint(0, w), 1);
    EXPECT_EQ(d.waypoints[0].latitude, 1);
}

TEST(GPSdataLoad, WithoutSegmentColumnTheFileIsOneTrack) {
    qwtest::ScratchDir dir;
    // These columns have no S, so nothing marks a new segment. Only the first point gets newTrack,
    // and the single track runs from index 0 to 2.
    const std::string path = dir.Write(
        "a.txt", kHead +
                     "F Latitude Longitude Date Time\n"
                     "T N1 E2 2024-01-01 00:00:01\nT N1 E2 2024-01-01 00:00:02\nT N1 E2 2024-01-01 00:00:03\n");
    GPSdata d;
    ASSERT_EQ(d.Load(path), 0);
    ASSERT_EQ(d.trackCount, 1);
    EXPECT_EQ(d.tracks[0].lastIndex, 2);
    EXPECT_EQ(d.trackpoints[0].newTrack, 1);
    EXPECT_EQ(d.trackpoints[2].newTrack, 0);
}

TEST(GPSdataLoad, RefusedLinesAndFailures) {
    qwtest::ScratchDir dir;
    GPSdata d;
    // Units end with the header line that sets them; "I...GPSU" sets none.
    EXPECT_EQ(d.Load(dir.Write("i.txt", "I\nI  GPSU 1.0\nH R\nF Latitude Longitude\nT N1 E2\n")), 0);
    EXPECT_EQ(d.trackpointCount, 0);

    EXPECT_EQ(d.Load(dir.Write("m.txt",
                               "H R\nM E          NAD27 CONUS 061\nF Easting Northing Zone\nT 1 2 3\n"
                               "F Latitude Longitude " +
                                   std::string(70, 'x') + "\nT N1 E2 " + std::string(70, '1') + "\n")),
              0);
    EXPECT_EQ(d.trackpointCount, 0);
    // Refused content does not change the result of Load, which is still 0. Callers have to look
    // at the messages to learn why no points arrived. The overlong column name and value add no
    // message.
    ASSERT_EQ(d.messages().size(), 2u);
    EXPECT_EQ(d.messages()[0], "Datum not WGS84");
    EXPECT_EQ(d.messages()[1], "UTM not allowed in trackpoint");

    // A waypoint line of 34 characters with its line feed is too short.
    EXPECT_EQ(d.Load(dir.Write("w.txt", "H R\nF Latitude Longitude\nW " + std::string(31, '1') + "\n")), 0);
    EXPECT_EQ(d.waypointCount, 0);

    EXPECT_EQ(d.Load(""), 1);
    EXPECT_EQ(d.Load(dir.File("missing.txt")), 1);

    // 30 points carry the file well past the 20 lines at which the callback below asks to stop.
    std::string many = kHead + "F Latitude Longitude\n";
    for (int i = 0; i < 30; ++i) many += "T N1 E2\n";
    // Returning false ends the load, so it fails with 1.
    d.SetProgress([](int lines) { return lines < 20; });
    EXPECT_EQ(d.Load(dir.Write("many.txt", many)), 1);
    EXPECT_EQ(d.errorText(), "The process was aborted by the user!");
    // What was read before the abort stays, and the count has to match the vector. The exact
    // number is left open, as it depends on how often progress is reported.
    EXPECT_EQ(d.trackpointCount, static_cast<int>(d.trackpoints.size()));
    EXPECT_GT(d.trackpointCount, 0);
}

TEST(GPSfixSet, RangesAndHemispheres) {
    GPSfix f;
    // The range takes 180 but not -180. The letter may be lower case and is stored as a capital.
    EXPECT_EQ(f.SetLongitude(-180, 'W'), -1);
    EXPECT_EQ(f.errorText, "GPSfix: longitude out of range");
    EXPECT_EQ(f.SetLongitude(180, 'e'), 0);
    EXPECT_EQ(f.lonHemisphere, 'E');
    // The value is stored without its sign and the letter carries the direction, so -12 with S
    // means 12 south. With N the sign contradicts the letter, and the fix becomes invalid.
    EXPECT_EQ(f.SetLatitude(-12, 'S'), 0);
    EXPECT_EQ(f.latitude, 12);
    EXPECT_EQ(f.SetLatitude(-12, 'N'), -1);
    EXPECT_EQ(f.errorText, "GPSfix: Latitude N but -ve");
    EXPECT_EQ(f.valid, 0);
    EXPECT_EQ(f.SetLatitude(12, 'X'), -1);
    EXPECT_EQ(f.errorText, "GPSfix: Needed N or S");
    // NaN compares false with everything, so a test for "below or above the limits" alone would
    // let it through.
    EXPECT_EQ(f.SetLatitude(NAN, 'N'), -1);
    EXPECT_EQ(f.SetAltitude(10001), -1);
    EXPECT_EQ(f.altitude, GPSfix::kNoAltitude);
    // The time of day has to stay below a full day; one unit less is the largest value taken.
    EXPECT_EQ(f.SetTimeOfDay(VRT64::Day), -1);
    EXPECT_EQ(f.SetTimeOfDay(VRT64::Day - 1), 0);
    EXPECT_EQ(f.SetDatum("nad 27 central"), 0);
    EXPECT_EQ(f.datum, 3);
    EXPECT_EQ(f.SetDatum("Tokyo"), -1);
    EXPECT_EQ(f.GetDatumName(), "Tokyo");  // the datum number of the last good name stays
}

TEST(GPSfixFormat, LinesOfAFix) {
    GPSfix f;
    EXPECT_EQ(f.FormatDatumLine(), "");
    ASSERT_EQ(f.SetDatum("WGS 84"), 0);
    EXPECT_EQ(f.FormatDatumLine(), "M E               WGS 84 100 +0.000000e+00 +0.000000e+00   +0   +0    +0\n\n");
    VRT64 day;
    // The 13:00 in this date does not show in the lines below: only the day is used, and the clock
    // comes from SetTimeOfDay.
    day.SetDateTime(2024, 6, 1, 13, 0, 0, 0);
    ASSERT_EQ(f.SetDate(day), 0);
    // Half an hour west of UTC, so the time of 10:00 is printed as 09:30.
    ASSERT_EQ(f.SetZoneHours(-0.5), 0);
    ASSERT_EQ(f.SetLatitude(33.5, 'S'), 0);
    ASSERT_EQ(f.SetLongitude(-0.5, 'W'), 0);
    ASSERT_EQ(f.SetAltitude(12.3), 0);
    ASSERT_EQ(f.SetTimeOfDay(10 * VRT64::Hour), 0);
    // Asking for the column line does not use up the segment start: the first point line after it
    // still ends in 1.
    EXPECT_EQ(f.FormatTrackpointLine(0), "F Latitude   Longitude   Alt(m)   Date       Time     S\n");
    EXPECT_EQ(f.FormatTrackpointLine(1), "T S33.500000 W000.500000     12.3 2024-06-01 09:30:00 1\n");
    // The same call gives another text, because the fix remembers that its first point has been
    // formatted.
    EXPECT_EQ(f.FormatTrackpointLine(1), "T S33.500000 W000.500000     12.3 2024-06-01 09:30:00 0\n");
    // Both values contradict their letters and are refused. The position is then no longer valid,
    // and the line comes out empty rather than with old numbers.
    f.SetLatitude(-1, 'N');
    f.SetLongitude(-1, 'E');
    EXPECT_EQ(f.FormatTrackpointLine(1), "");
}

}  // namespace
