#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/vyrFile.h"
#include "positions/GpsIntegration.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

namespace {

VRT64 At(int h, int m, int s) {
    VRT64 t;
    t.SetDateTime(2024, 6, 1, h, m, s, 0);
    return t;
}

// A track of five points; the second has no altitude (-9999), the third
// and fourth share their time.
const char* const kTrack =
    "H R\r\n"
    "F Latitude   Longitude   Alt(m)   Date       Time     S\r\n"
    "T N50.000000 E010.000000    100.0 2024-06-01 10:00:00 1\r\n"
    "T N50.100000 E010.100000  -9999.0 2024-06-01 10:00:10 0\r\n"
    "T N50.200000 E010.200000    120.0 2024-06-01 10:00:20 0\r\n"
    "T N50.300000 E010.300000    130.0 2024-06-01 10:00:20 0\r\n"
    "T N50.400000 E010.400000    140.0 2024-06-01 10:00:40 0\r\n";

void MakeRecording(const qwtest::ScratchDir& dir, const std::string& name, VRT64 start) {
    ASSERT_EQ(qwtest::WriteSweepCalls(dir.File(name), 2, 5, 2000, start), "") << name;
}

struct Expected {
    const char* name;
    bool placed;
    double lat, lon;
    int alt;
    bool hasAlt;
};

void ExpectHeaders(const std::string& folder, const std::vector<Expected>& cases) {
    vyrFile h;
    for (const Expected& e : cases) {
        ASSERT_EQ(h.OpenHeader(folder, "", e.name), 1) << e.name;
        ASSERT_EQ(h.HasPosition(), e.placed) << e.name;
        if (!e.placed) continue;
        EXPECT_NEAR(h.GetLatitude(), e.lat, 1e-5) << e.name;
        EXPECT_NEAR(h.GetLongitude(), e.lon, 1e-5) << e.name;
        EXPECT_EQ(h.HasAltitude(), e.hasAlt) << e.name;
        if (e.hasAlt) {
            EXPECT_EQ(h.GetAltitude(), e.alt) << e.name;
        }
        EXPECT_EQ(h.GetDatum().substr(0, 5), "WGS84") << e.name;
    }
}

TEST(GpsIntegration, RecordingNames) {
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
        {"a.zc", true},  {"a.00#", true},  {"x.y.ab#", true}, {"a.ZC", false}, {"a.zc.bak", false},
        {"a.0#", false}, {"a.000", false}, {"noext", false},  {"a.", false},   {"a.0000#", false},
    };
    for (const auto& c : cases) EXPECT_EQ(GpsIntegration::IsRecordingName(c.name), c.taken) << c.name;

    qwtest::ScratchDir dir;
    dir.Write("b.zc");
    dir.Write("a.00#");
    dir.Write("C.ZC");
    dir.Folder("d.00#");
    EXPECT_EQ(GpsIntegration::ListRecordings(dir.path()), (std::vector<std::string>{"a.00#", "b.zc"}));

    // A download split into nights: the night folders' recordings come
    // with their folder, other subfolders stay out; the track is the one
    // above a night folder.
    dir.Write("20260601/x.zc");
    dir.Write("20260602/y.00#");
    dir.Write("backup/z.zc");
    dir.Write("2026060/w.zc");
    EXPECT_EQ(GpsIntegration::ListRecordings(dir.path()),
              (std::vector<std::string>{"20260601/x.zc", "20260602/y.00#", "a.00#", "b.zc"}));
    EXPECT_EQ(GpsIntegration::FindGpsFile(dir.path() + "20260601/"), "");
    const std::string track = dir.Write("gps.txt", "H R\r\n");
    EXPECT_EQ(GpsIntegration::FindGpsFile(dir.path()), track);
    EXPECT_EQ(GpsIntegration::FindGpsFile(dir.path() + "20260601/"), track);
    const std::string own = dir.Write("20260601/gps.txt", "H R\r\n");
    EXPECT_EQ(GpsIntegration::FindGpsFile(dir.path() + "20260601/"), own);
}

// Names in an order other than their start times; one before the track,
// one after it, one unreadable.
TEST(GpsIntegration, WritesInterpolatedPositionsInStartTimeOrder) {
    qwtest::ScratchDir dir;
    MakeRecording(dir, "a_late.00#", At(10, 1, 0));
    MakeRecording(dir, "b.zc", At(10, 0, 5));
    MakeRecording(dir, "c.00#", At(9, 59, 0));
    MakeRecording(dir, "d.00#", At(10, 0, 20));
    MakeRecording(dir, "e.00#", At(10, 0, 30));
    dir.Write("f.zc", "not a recording");
    dir.Write("gps.txt", kTrack);

    GpsIntegration g;
    ASSERT_EQ(g.LoadGps(dir.File("gps.txt")), 0);
    EXPECT_EQ(g.trackCount, 1);
    g.ReadRecordings(dir.path());
    EXPECT_EQ(g.unreadable, std::vector<std::string>{"f.zc"});
    std::vector<std::string> order;
    for (const auto& r : g.recordings) order.push_back(r.name);
    EXPECT_EQ(order, (std::vector<std::string>{"c.00#", "b.zc", "d.00#", "e.00#", "a_late.00#"}));

    std::vector<std::string> questions;
    g.hooks.markEarly = [&](int n, VRT64 t) {
        questions.push_back("early " + std::to_string(n) + " " + t.Format("hh:mm:ss"));
        return true;
    };
    g.hooks.markLate = [&](int n, VRT64 t) {
        questions.push_back("late " + std::to_string(n) + " " + t.Format("hh:mm:ss"));
        return false;
    };
    ASSERT_EQ(g.WritePositions(dir.path()), 0);
    EXPECT_EQ(questions, (std::vector<std::string>{"early 1 10:00:00", "late 1 10:00:30"}));
    EXPECT_TRUE(g.failed.empty());
    ExpectHeaders(dir.path(), {
                                  {"c.00#", true, 50.0, 10.0, 100, true},    // early: the first point
                                  {"b.zc", true, 50.05, 10.05, 105, true},   // altitude from the points that have one
                                  {"d.00#", true, 50.2, 10.2, 120, true},    // exactly at a point
                                  {"e.00#", true, 50.35, 10.35, 135, true},  // past the pair with one time
                                  {"a_late.00#", false, 0, 0, 0, false},     // late, answered No
                              });
    // Rewritten whole: nothing but the files we made is left in the folder.
    EXPECT_EQ(qwtest::FilesIn(dir.path()).size(), 7u);
}

TEST(GpsIntegration, InterpolationEdges) {
    qwtest::ScratchDir dir;
    GpsIntegration g;
    ASSERT_EQ(g.LoadGps(dir.Write("t.txt", kTrack)), 0);
    // A zero time span takes the earlier point.
    GpsIntegration::Position p = g.Interpolate(2, At(10, 0, 20));
    EXPECT_DOUBLE_EQ(p.latitude, 50.2);
    EXPECT_DOUBLE_EQ(p.altitude, 120);
    // A point without altitude takes it from its neighbours that have one.
    p = g.PointPosition(1);
    EXPECT_TRUE(p.hasAltitude);
    EXPECT_DOUBLE_EQ(p.altitude, 110);

    // No altitude anywhere: the position is written without one; late
    // recordings answered Yes take the last point.
    qwtest::ScratchDir rec;
    MakeRecording(rec, "x.00#", At(10, 0, 5));
    MakeRecording(rec, "y.00#", At(11, 0, 0));
    GpsIntegration n;
    ASSERT_EQ(n.LoadGps(rec.Write("gps.txt",
                                  "H R\r\nF Latitude Longitude Date Time\r\n"
                                  "T N1.0 E2.0 2024-06-01 10:00:00\r\nT N1.2 E2.2 2024-06-01 10:00:10\r\n")),
              0);
    n.ReadRecordings(rec.path());
    n.hooks.markLate = [](int, VRT64) { return true; };
    ASSERT_EQ(n.WritePositions(rec.path()), 0);
    ExpectHeaders(rec.path(), {{"x.00#", true, 1.1, 2.1, 0, false}, {"y.00#", true, 1.2, 2.2, 0, false}});
}

TEST(GpsIntegration, RefusesWithoutAUsableTrack) {
    qwtest::ScratchDir dir;
    MakeRecording(dir, "x.00#", At(10, 0, 5));
    const struct {
        const char* gpsu;
        const char* message;
    } cases[] = {
        {"H R\r\n", "No valid tracks available"},
        {"H R\r\nF Latitude Longitude Date Time\r\nT N1.0 E2.0 2024-06-01 10:00:00\r\n",
         "Chosen track has too few points"},
    };
    for (const auto& c : cases) {
        GpsIntegration g;
        ASSERT_EQ(g.LoadGps(dir.Write("gps.txt", c.gpsu)), 0);
        g.ReadRecordings(dir.path());
        EXPECT_EQ(g.WritePositions(dir.path()), 1);
        EXPECT_EQ(g.messageText, c.message);
    }
    ExpectHeaders(dir.path(), {{"x.00#", false, 0, 0, 0, false}});
}

}  // namespace
