/*
 * Checks GPXfile as writer and reader of GPX, together with the Windows-1252 conversion used for
 * its texts. Tests write through the point calls, let the writer go out of scope so that the
 * closing tags are on disk, and then look at the text, validate it against the schema or read it
 * back. Schema checks need xmllint and are skipped without it. Waypoints and trackpoints are read
 * by separate calls, each with a place of its own in the file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "positions/GPXfile.h"
#include "positions/Windows1252Text.h"
#include "tests/positions/GpxSchema.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

VRT64 At(int y, int mo, int d, int h, int mi, int s) {
    VRT64 t;
    t.SetDateTime(y, mo, d, h, mi, s, 0);
    return t;
}

// The line of the file that holds the text, or empty.
std::string LineWith(const std::string& text, const std::string& part) {
    // On the first line rfind finds nothing, and npos + 1 wraps to 0, the start of the text. Lines
    // are split at the line feed alone, so the result keeps its carriage return, which the
    // expected texts include.
    const auto at = text.find(part);
    if (at == std::string::npos) return {};
    const auto begin = text.rfind('\n', at) + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

// Returns an empty text when the file is valid.
std::string SchemaErrors(const qwtest::ScratchDir& dir, const std::string& path) {
    return qwtest::GpxSchemaErrors(dir, path);
}

using qwtest::HaveXmllint;

TEST(GPXfileWrite, PointLinesAndChildren) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("w.gpx");
    {
        GPXfile f;
        ASSERT_EQ(f.OpenForWrite(path), 1);
        EXPECT_EQ(f.AddTrackpoint(-33.5, 151.25, At(2024, 6, 1, 10, 0, 0)), 1);
        // Elevation and precision values are rounded to whole numbers: 3.4 gives 3, 1.6 and 2.4
        // both give 2. The -1000 stands for a missing value, and its element is left out.
        EXPECT_EQ(f.AddWaypoint(1, 2, 3.4, 1.6, -1000, 2.4), 1);
        EXPECT_EQ(f.AddWaypoint(-1000, 2), 0);
        // Points are handed over in UTC and written as local clock time with the offset. 17:00 at
        // -300 minutes becomes 12:00-05:00, and 02:00 at 600 minutes becomes 12:00+10:00.
        f.SetZoneOffset(-300);
        EXPECT_EQ(f.AddTrackpoint(1, 2, At(2024, 6, 1, 17, 0, 0)), 1);
        f.SetZoneOffset(600);
        EXPECT_EQ(f.AddTrackpoint(1, 2, At(2024, 6, 1, 2, 0, 0)), 1);
    }
    const std::string text = qwtest::ReadFile(path);
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "lines end in carriage return and line feed";
    EXPECT_EQ(LineWith(text, "<trkpt lat=\"-33.5"),
              "<trkpt lat=\"-33.500000\" lon=\"151.250000\"><time>2024-06-01T10:00:00Z</time></trkpt>\r");
    EXPECT_EQ(LineWith(text, "<wpt"),
              "<wpt lat=\"1.000000\" lon=\"2.000000\"><ele>3</ele><sym>waypoint</sym><hdop>2</hdop>"
              "<pdop>2</pdop></wpt>\r");
    EXPECT_NE(LineWith(text, "<time>2024-06-01T12:00:00-05:00</time>"), "");
    EXPECT_NE(LineWith(text, "<time>2024-06-01T12:00:00+10:00</time>"), "");
    // The waypoint comes before the track, which was written first: the
    // schema puts all wpt before any trk.
    EXPECT_LT(text.find("<wpt"), text.find("<trk>"));
    // The tag has six characters and the line end two, so nothing may follow the closing tag.
    EXPECT_EQ(text.substr(text.size() - 8), "</gpx>\r\n");
}

TEST(GPXfileWrite, ClosingTagsOnlyForWhatWasOpened) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("e.gpx");
    {
        GPXfile f;
        ASSERT_EQ(f.OpenForWrite(path), 1);
        // Ending something that is not open returns 0 and writes nothing, while a segment without
        // a track is an error. A stray closing tag would make the XML unreadable.
        EXPECT_EQ(f.EndTrack(), 0);
        EXPECT_EQ(f.EndSegment(), 0);
        EXPECT_EQ(f.BeginSegment(), -1);
        f.AddWaypoint(1, 2);
    }
    const std::string text = qwtest::ReadFile(path);
    // The search also covers trkseg and trkpt, so a file with only waypoints must hold no trace of
    // a track.
    EXPECT_EQ(text.find("trk"), std::string::npos) << text;
}

TEST(GPXfileSchema, OurFilesValidateWithAwkwardTexts) {
    if (!HaveXmllint()) GTEST_SKIP() << "xmllint is missing (Debian package libxml2-utils)";
    qwtest::ScratchDir dir;
    const std::string path = dir.File("s.gpx");
    // Holds the XML special characters, an accented letter and the euro sign as Windows-1252
    // bytes, a control character that XML 1.0 forbids, and a tab, which it allows.
    const std::string awkward = "Tom & Jerry's <roost> \"old\" caf\xE9 \x80 \x01tab\tend";
    {
        GPXfile f;
        ASSERT_EQ(f.OpenForWrite(path), 1);
        // With six decimals this longitude would round to 180.000000, which the schema excludes.
        f.AddTrackpoint(10, 179.9999999, At(2024, 6, 1, 10, 0, 0), 12);
        f.SetSatellites(7);
        f.SetFixKind("3d");
        // Without arguments the current point is written, so it still has the position of the call
        // above, now with satellites and fix kind.
        f.AddTrackpoint();
        f.BeginSegment();
        f.AddTrackpoint(-90, -180, At(2024, 6, 1, 11, 0, 0), 8848, 1.2, 3.4, 5.6);
        // A zone beyond 14 h and a fix kind the schema does not list, as a
        // GPX read back or a bad log hands on: bounded and left out.
        f.SetZoneOffset(900);
        f.ClearPoint();
        f.SetLatitude(1);
        f.SetLongitude(2);
        f.SetTime(At(2024, 6, 1, 12, 0, 0));
        // Set directly because SetFixKind would refuse the capital D. The writer has to check the
        // kind again by itself.
        f.point.fix = "3D";
        f.AddTrackpoint();
        f.ClearPoint();
        f.SetLatitude(45);
        f.SetLongitude(7);
        f.SetName(awkward);
        f.SetComment(awkward);
        f.SetDescription(awkward);
        f.SetSymbol(awkward);
        f.SetTime(At(2024, 6, 2, 0, 0, 0));
        f.AddWaypoint();
        f.EndTrack();
        // The second call finds no open track. If it wrote another closing tag, the schema check
        // below would fail.
        f.EndTrack();
    }
    EXPECT_EQ(SchemaErrors(dir, path), "");
    const std::string text = qwtest::ReadFile(path);
    // The zone of 900 minutes is held at 840, and the clock is shifted by the bounded value: 12:00
    // plus 14 hours is 02:00 on the next day. Time and offset thus still name the same moment.
    EXPECT_NE(text.find("<trkpt lat=\"1.000000\" lon=\"2.000000\"><time>2024-06-02T02:00:00+14:00</time></trkpt>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<fix>3d</fix>"), std::string::npos);

    GPXfile r;
    ASSERT_EQ(r.OpenForRead(path), 1);
    ASSERT_EQ(r.ReadWaypoint(), 1);
    // Only the control character is lost. The other bytes come back in Windows-1252, not in the
    // UTF-8 of the file.
    const std::string expected = "Tom & Jerry's <roost> \"old\" caf\xE9 \x80 tab\tend";
    EXPECT_EQ(r.point.name, expected);
    EXPECT_EQ(r.point.comment, expected);
    EXPECT_EQ(r.point.description, expected);
    EXPECT_EQ(r.point.symbol, expected);
    EXPECT_EQ(r.ReadWaypoint(), 0);
}

TEST(GPXfileRoundTrip, PositionsElevationsTimesAndSegments) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("rt.gpx");
    struct P {
        double lat, lon, alt;
        VRT64 t;
    };
    // Elevations are whole metres, since the writer rounds them; that allows the exact comparison
    // below.
    const std::vector<P> pts = {{-33.5, 151.25, 12, At(2024, 6, 1, 10, 0, 0)},
                                {0.000001, -0.5, -99, At(1999, 12, 31, 23, 59, 59)},
                                {89.999999, -179.999999, 8848, At(2089, 1, 2, 3, 4, 5)}};
    {
        GPXfile f;
        ASSERT_EQ(f.OpenForWrite(path), 1);
        for (const P& p : pts) ASSERT_EQ(f.AddTrackpoint(p.lat, p.lon, p.t, p.alt), 1);
        // The waypoint interrupts the track, so the point after it opens a new segment without any
        // call to BeginSegment. The reader sees this at index 3.
        ASSERT_EQ(f.AddWaypoint(5, 6, 7, "W1"), 1);
        ASSERT_EQ(f.AddTrackpoint(pts[0].lat, pts[0].lon, pts[0].t, pts[0].alt), 1);
    }
    if (HaveXmllint()) {
        EXPECT_EQ(SchemaErrors(dir, path), "");
    }
    GPXfile r;
    ASSERT_EQ(r.OpenForRead(path), 1);
    for (std::size_t i = 0; i < pts.size() + 1; ++i) {
        const P& p = pts[i % pts.size()];
        ASSERT_EQ(r.ReadTrackpoint(), 1) << i;
        EXPECT_NEAR(r.point.latitude, p.lat, 1e-9);
        EXPECT_NEAR(r.point.longitude, p.lon, 1e-9);
        EXPECT_EQ(r.point.altitude, p.alt);
        EXPECT_EQ(r.point.time, p.t);
        EXPECT_EQ(r.point.isTrackpoint, 1);
        EXPECT_EQ(r.point.startsSegment, i == 0 || i == 3 ? 1 : 0) << i;
    }
    EXPECT_EQ(r.ReadTrackpoint(), 0);
    // The waypoint can still be read after the trackpoints have run out, although it stands before
    // them in the file.
    ASSERT_EQ(r.ReadWaypoint(), 1);
    EXPECT_EQ(r.point.name, "W1");
    EXPECT_EQ(r.point.isWaypoint, 1);
}

TEST(GPXfileRead, TimesAndUnreadablePoints) {
    struct Case {
        const char* text;
        bool ok;
        const char* clock;
        int zone;
    };
    // Month and day may have one digit, but the T, the seconds and the colon in the offset are
    // required. The offset may reach 14 hours. The clock is returned as written, with the zone
    // beside it, and no offset counts as UTC.
    const Case cases[] = {
        {"2024-6-1T12:00:00-05:00", true, "2024-06-01 12:00:00", -300},
        {"2024-06-01T12:00:00+14:00", true, "2024-06-01 12:00:00", 840},
        {"2024-06-01T12:00:00Z", true, "2024-06-01 12:00:00", 0},
        {"2024-06-01T12:00:00", true, "2024-06-01 12:00:00", 0},
        {"2024-06-01T12:00:00+15:00", false, "", 0},
        {"2024-06-01T12:00:00+0500", false, "", 0},
        {"2024-06-01T12:00", false, "", 0},
        {"2024-06-01 12:00:00", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        VRT64 t;
        // 99 is no result of any case, so a zone of 0 has to have been set by the call.
        int zone = 99;
        EXPECT_EQ(GPXfile::ParseTime(c.text, t, zone), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t.Format("YYYY-MM-DD hh:mm:ss"), c.clock) << c.text;
            EXPECT_EQ(zone, c.zone) << c.text;
        }
    }

    qwtest::ScratchDir dir;
    // The first trkpt lies outside a segment and the second has a bad time, so reading passes over
    // both.
    const std::string path = dir.Write("r.gpx",
                                       "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n"
                                       "<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n"
                                       "<wpt lat=\"x\" lon=\"2\"/>\n<wpt lat=\"3\" lon=\"4\"/>\n"
                                       "<trk><trkpt lat=\"9\" lon=\"9\"/>\n<trkseg>\n"
                                       "<trkpt lat=\"1\" lon=\"2\"><time>bad</time></trkpt>\n"
                                       "<trkpt lat=\"5\" lon=\"6\"><time>2024-06-01T12:00:00-05:00</time></trkpt>\n"
                                       "</trkseg></trk></gpx>\n");
    GPXfile r;
    ASSERT_EQ(r.OpenForRead(path), 1);
    ASSERT_EQ(r.ReadTrackpoint(), 1);
    EXPECT_EQ(r.point.latitude, 5);
    EXPECT_EQ(r.point.zoneMinutes, -300);
    // The good point still counts as the start of its segment, although an unreadable one stands
    // before it.
    EXPECT_EQ(r.point.startsSegment, 1);
    EXPECT_EQ(r.ReadTrackpoint(), 0);
    EXPECT_EQ(r.ReadWaypoint(), 1);
    EXPECT_EQ(r.ReadWaypoint(), 0) << "an unreadable waypoint ends the waypoints";

    // Opening succeeds even though the XML is cut off. The damage shows only as the absence of
    // points.
    ASSERT_EQ(r.OpenForRead(dir.Write("bad.gpx", "<gpx><wpt lat=\"1\" lon=\"2\">")), 1);
    EXPECT_EQ(r.ReadWaypoint(), 0);
    EXPECT_EQ(r.ReadTrackpoint(), 0);
}

TEST(Windows1252Text, ConvertsBothWays) {
    // 0x80 is the euro sign in Windows-1252 and takes three bytes in UTF-8. 0x81 has no character
    // there and passes through as the code point of the same number. The control character 0x02 is
    // dropped.
    EXPECT_EQ(windows1252::ToXmlUtf8("a\xE9\x80\x81\x02"), "a\xC3\xA9\xE2\x82\xAC\xC2\x81");
    EXPECT_EQ(windows1252::FromUtf8("a\xC3\xA9\xE2\x82\xAC\xC2\x81"), "a\xE9\x80\x81");
    // A character that Windows-1252 does not have becomes one question mark, and so does a
    // sequence cut off after its first byte.
    EXPECT_EQ(windows1252::FromUtf8("\xE4\xB8\xAD\xC3"), "??");
}

}  // namespace
