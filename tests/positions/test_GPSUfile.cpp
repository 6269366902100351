/*
 * Checks how position files are bracketed into waypoint runs, tracks and segments, and how the
 * GPSU text layout is written and read. A subclass of GPSfile logs the order in which the base
 * class calls its virtual steps. The other tests write into a scratch folder and compare the
 * bytes, or read the points back through GPSUfile and GPSdata. A writer has to be closed, by Close
 * or by leaving its block, before the same path is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "positions/GPSUfile.h"
#include "positions/GPSdata.h"
#include "positions/GPSfix.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

VRT64 At(int y, int mo, int d, int h, int mi, int s) {
    VRT64 t;
    t.SetDateTime(y, mo, d, h, mi, s, 0);
    return t;
}

// Records the order of the state machine's steps; writes nothing.
class Recorder : public GPSfile {
public:
    // Holds one short code per step, in call order. Steps that the base class calls by itself land
    // here too, because they are virtual.
    std::vector<std::string> steps;
    int WriteWaypoint() override {
        // The base runs first, so any step it triggers is logged ahead of this point's own entry.
        int r = GPSfile::WriteWaypoint();
        steps.push_back("W");
        return r;
    }
    int WriteTrackpoint() override {
        int r = GPSfile::WriteTrackpoint();
        steps.push_back("T");
        return r;
    }
    int BeginWaypoints() override {
        steps.push_back("BW");
        return 1;
    }
    int BeginTrack() override {
        // Logged before the base call, the reverse of the point writers, so whatever the base does
        // inside the step appears after it.
        steps.push_back("BT");
        return GPSfile::BeginTrack();
    }
    int BeginSegment() override {
        steps.push_back("BS");
        return GPSfile::BeginSegment();
    }
    int EndTrack() override {
        steps.push_back("ET");
        return GPSfile::EndTrack();
    }
    int EndSegment() override {
        steps.push_back("ES");
        return GPSfile::EndSegment();
    }
    int WriteFooter() override {
        // Ends the track without ending the segment first, so the base EndTrack has to close a
        // segment that is still open.
        EndTrack();
        return 1;
    }
    // Close has to run in this destructor. Once the GPSfile destructor runs, virtual calls no
    // longer reach the overrides here and the last steps would not be logged.
    ~Recorder() override { Close(); }
};

TEST(GPSfileState, BracketsTracksAndWaypointRuns) {
    qwtest::ScratchDir dir;
    Recorder r;
    // With no file open, writing a line gives -2, ending a track gives 0 because nothing is open,
    // and a segment cannot begin outside a track.
    EXPECT_EQ(r.WriteLine("x\n"), -2);
    EXPECT_EQ(r.EndTrack(), 0);
    EXPECT_EQ(r.BeginSegment(), -1);
    // The direct calls above have already logged ET and BS, which would otherwise head the
    // recorded list.
    r.steps.clear();
    ASSERT_EQ(r.OpenForWrite(dir.File("r.txt")), 1);
    r.AddTrackpoint(1, 2, At(2024, 1, 1, 0, 0, 0));
    r.AddTrackpoint(1, 2, At(2024, 1, 1, 0, 0, 1));
    r.AddWaypoint(1, 2);
    r.AddWaypoint(1, 2);
    r.AddTrackpoint(1, 2, At(2024, 1, 1, 0, 0, 2));
    r.Close();
    // Changing to waypoints ends the segment and then the track, hence ES, ET, BW. At Close the
    // footer calls EndTrack first and the segment is closed from inside it, hence ET, ES. The
    // second waypoint adds only a W, since its run is already open.
    const std::vector<std::string> expected = {"BT", "BS", "T",  "T",  "ES", "ET", "BW",
                                               "W",  "W",  "BT", "BS", "T",  "ET", "ES"};
    EXPECT_EQ(r.steps, expected);
}

TEST(GPSfileSet, RangesOfTheSetOperations) {
    GPSfile f;
    // 95 lies beyond the 90 degrees of a latitude, so the field keeps its unset value.
    f.SetLatitude(95);
    f.SetTime(VRT64(0));
    EXPECT_EQ(f.point.latitude, GPSpoint::kNotSet);
    EXPECT_EQ(f.point.time, 0);
    // The zone limit is 14 hours, or 840 minutes, and is inclusive. 841 is refused and leaves the
    // earlier -840 in place.
    f.SetZoneMinutes(-840);
    f.SetZoneMinutes(841);
    EXPECT_EQ(f.point.zoneMinutes, -840);
    f.SetSatellites(-1);
    f.SetSatellites(25);
    EXPECT_EQ(f.point.satellites, -1);
    // Fix kinds are case-sensitive: the capital D makes this one unknown, and the field stays
    // empty.
    f.SetFixKind("3D");
    EXPECT_EQ(f.point.fix, "");
    f.SetFixKind("dgps");
    EXPECT_EQ(f.point.fix, "dgps");
}

TEST(GPSfileRead, ReadLineDropsTrailingBlanksAndLineEnds) {
    qwtest::ScratchDir dir;
    GPSfile f;
    std::string line;
    EXPECT_EQ(f.ReadLine(line), -1);
    // Three lines: one with trailing blanks, one empty, and one without a line end. The empty line
    // still returns 1, so callers must tell the end of the file by the 0 and not by an empty text.
    ASSERT_EQ(f.OpenForRead(dir.Write("l.txt", "a b \t\r\n\nlast")), 1);
    EXPECT_EQ(f.ReadLine(line), 1);
    EXPECT_EQ(line, "a b");
    EXPECT_EQ(f.ReadLine(line), 1);
    EXPECT_EQ(line, "");
    EXPECT_EQ(f.ReadLine(line), 1);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(f.ReadLine(line), 0);
}

TEST(GPSUfileWrite, LayoutOfAFile) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("w.txt");
    {
        GPSUfile f;
        ASSERT_EQ(f.OpenForWrite(path), 1);
        EXPECT_EQ(f.AddTrackpoint(-33.5, 151.25, At(2024, 6, 1, 10, 0, 0), 12.3), 1);
        // No elevation or time is given, so the line shows -1000.0 and the start of 1970.
        EXPECT_EQ(f.AddWaypoint(1, -0.5), 1);
        EXPECT_EQ(f.AddWaypoint(-1000, 0), 0) << "an unset position does not fit the columns";
        f.Close();
    }
    // Waypoints are also written as T lines, under a column line of their own. The last column is
    // 1 for the point that opens a segment and 0 for the waypoint. The sign becomes a letter: -0.5
    // is written as W000.500000.
    const std::string expected =
        "\r\nS DateFormat=yyyy-mm-d\r\nS Timezone=+00:00\r\nS Units=M,M\r\nS SymbolSet=1\r\n\r\nH R\r\n"
        "M E               WGS 84 100 +0.000000e+00 +0.000000e+00   +0   +0    +0\r\n\r\n"
        "F Latitude   Longitude   Alt(m)   Date       Time     S\r\n"
        "T S33.500000 E151.250000     12.3 2024-06-01 10:00:00 1\r\n"
        "F Latitude   Longitude   Alt(m)   Date       Time     S\r\n"
        "T N01.000000 W000.500000  -1000.0 1970-01-01 00:00:00 0\r\n"
        "\r\n";
    EXPECT_EQ(qwtest::ReadFile(path), expected);
}

TEST(GPSUfileRoundTrip, PositionsElevationsTimesAndSegments) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("rt.txt");
    struct P {
        double lat, lon, alt;
        VRT64 t;
    };
    // The values sit at the edges of the columns: one unit of the sixth decimal, almost the pole
    // and the date line, a negative elevation, and years on both sides of 2000.
    const std::vector<P> pts = {{-33.5, 151.25, 12.3, At(2024, 6, 1, 10, 0, 0)},
                                {0.000001, -0.5, -99.9, At(1999, 12, 31, 23, 59, 59)},
                                {89.999999, -179.999999, 8848.0, At(2089, 1, 2, 3, 4, 5)}};
    {
        GPSUfile f;
        ASSERT_EQ(f.OpenForWrite(path), 1);
        for (const P& p : pts) ASSERT_EQ(f.AddTrackpoint(p.lat, p.lon, p.t, p.alt), 1);
        // An explicit new segment makes the fourth point a segment start, which the reader has to
        // recover from the last column.
        ASSERT_EQ(f.BeginSegment(), 1);
        ASSERT_EQ(f.AddTrackpoint(pts[0].lat, pts[0].lon, pts[0].t, pts[0].alt), 1);
    }
    GPSUfile r;
    ASSERT_EQ(r.OpenForRead(path), 1);
    EXPECT_EQ(r.dateFormat, "yyyy-mm-d");
    for (std::size_t i = 0; i < pts.size() + 1; ++i) {
        // The fourth point repeats the first, so index 3 wraps round to 0.
        const P& p = pts[i % pts.size()];
        ASSERT_EQ(r.ReadTrackpoint(), 1) << i;
        EXPECT_NEAR(r.point.latitude, p.lat, 1e-9);
        EXPECT_NEAR(r.point.longitude, p.lon, 1e-9);
        EXPECT_NEAR(r.point.altitude, p.alt, 1e-9);
        EXPECT_EQ(r.point.time, p.t);
        EXPECT_EQ(r.point.startsSegment, i == 0 || i == 3 ? 1 : 0) << i;
    }
    EXPECT_EQ(r.ReadTrackpoint(), 0);

    // The loader reads the same file (its "S" lines are header).
    GPSdata d;
    ASSERT_EQ(d.Load(path), 0);
    ASSERT_EQ(d.trackpointCount, 4);
    // GPSdata has no segments of its own here: each 1 in the last column starts a track, at points
    // 0 and 3.
    EXPECT_EQ(d.trackCount, 2);
    EXPECT_NEAR(d.trackpoints[1].longitude, -0.5, 1e-9);
    EXPECT_EQ(d.trackpoints[2].time, pts[2].t);
}

TEST(GPSUfileRead, HeaderZonesAndRefusals) {
    struct Case {
        const char* zone;
        int minutes;
    };
    // The sign covers the minutes even when the hours are zero, so -00:30 gives -30. Hours may
    // have a decimal part: 9.5 * 60 = 570. More than 14 hours, or text that is no number, ends up
    // as 0.
    const Case zones[] = {{"+09:30", 570}, {"-00:30", -30}, {"-05:00", -300}, {"+10", 600},
                          {"+9.5", 570},   {"+15:00", 0},   {"junk", 0}};
    for (const Case& c : zones) {
        int m = 0;
        GPSUfile::ParseZone(c.zone, m);
        EXPECT_EQ(m, c.minutes) << c.zone;
    }

    qwtest::ScratchDir dir;
    const std::string column = std::string(GPSUfile::kColumnLine) + "\n";
    const std::string line = "T N01.000000 E002.000000      5.0 2024-06-01 10:00:00 1\n";
    GPSUfile r;
    ASSERT_EQ(r.OpenForRead(dir.Write("z.txt", "S Timezone=-00:30\n" + column + line)), 1);
    ASSERT_EQ(r.ReadTrackpoint(), 1);
    EXPECT_EQ(r.point.zoneMinutes, -30);
    // The line holds local time and the point holds UTC: 10:00 minus a zone of -00:30 is 10:30.
    EXPECT_EQ(r.point.time, At(2024, 6, 1, 10, 30, 0));

    // Opening fails on other units, another datum or other columns, so no point is read under a
    // wrong meaning. The same reader can be opened again after a refusal.
    EXPECT_EQ(r.OpenForRead(dir.Write("u.txt", "S Units=F,F\n" + column)), -1);
    EXPECT_EQ(r.OpenForRead(dir.Write("m.txt", "M E NAD27\n" + column)), -1);
    EXPECT_EQ(r.OpenForRead(dir.Write("f.txt", "F Lat Lon\n")), -1);
    EXPECT_EQ(r.OpenForRead(dir.File("missing.txt")), -1);

    // Without a column line the header runs over the points to the end.
    ASSERT_EQ(r.OpenForRead(dir.Write("n.txt", "H R\n" + line + line)), 1);
    EXPECT_EQ(r.ReadTrackpoint(), 0);

    // Short and unreadable point lines are refused; reading goes on after them.
    ASSERT_EQ(r.OpenForRead(dir.Write("s.txt", column + "T N01.000000 E002.000000      5.0\n" +
                                                   "T Nxx.000000 E002.000000      5.0 2024-06-01 10:00:00 1\n" + line)),
              1);
    // Each refused line is used up, so the third call reaches the good one.
    EXPECT_EQ(r.ReadTrackpoint(), -1);
    EXPECT_EQ(r.ReadTrackpoint(), -1);
    EXPECT_EQ(r.ReadTrackpoint(), 1);
    EXPECT_EQ(r.ReadWaypoint(), 0);
}

TEST(GPSUfileRead, LinesOfGPSfixReadBack) {
    qwtest::ScratchDir dir;
    GPSfix fix;
    fix.SetDatum("WGS84");
    fix.SetDate(At(2024, 6, 1, 0, 0, 0));
    fix.SetLatitude(12.25, 'N');
    // A negative value together with W is taken as west, not as a double negation, and reads back
    // as -3.5.
    fix.SetLongitude(-3.5, 'W');
    fix.SetAltitude(100);
    fix.SetTimeOfDay(VRT64::Hour);
    // The argument 0 yields the column line and 1 a point line, so the text has the order the
    // reader needs: header, columns, point.
    const std::string text =
        "H R\n" + fix.FormatDatumLine() + fix.FormatTrackpointLine(0) + fix.FormatTrackpointLine(1);
    GPSUfile r;
    ASSERT_EQ(r.OpenForRead(dir.Write("fix.txt", text)), 1);
    ASSERT_EQ(r.ReadTrackpoint(), 1);
    EXPECT_DOUBLE_EQ(r.point.latitude, 12.25);
    EXPECT_DOUBLE_EQ(r.point.longitude, -3.5);
    EXPECT_EQ(r.point.time, At(2024, 6, 1, 1, 0, 0));
}

}  // namespace
