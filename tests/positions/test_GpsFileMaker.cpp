#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/vyrFile.h"
#include "formats/waypoint.h"
#include "positions/GpsFileMaker.h"
#include "tests/positions/GpxSchema.h"
#include "tests/positions/PdaTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::Pda;

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void MakeRecording(const qwtest::ScratchDir& dir, const std::string& name, double lat, double lon, bool placed)
{
    ASSERT_EQ(qwtest::WriteSweepCalls(dir.File(name), 1, 5, 2000), "");
    if (!placed) return;
    vyrFile h;
    ASSERT_EQ(h.OpenHeader(dir.path(), "", name), 1);
    waypoint w;
    w.valid = 1;
    w.latitude = lat;
    w.longitude = lon;
    w.altitude = 42;
    h.SetPositionFromWaypoint(w);
    ASSERT_EQ(h.UpdateHeaderInFile(), 1);
}

TEST(GpsFileMaker, WaypointsThenTrackSegmentsAndValidGpx)
{
    qwtest::ScratchDir dir;
    MakeRecording(dir, "r1.00#", 51.5, -0.25, true);
    MakeRecording(dir, "r2.00#", 0, 0, false);  // no position: no waypoint
    MakeRecording(dir, "r3.01#", -33.5, 151.25, true);
    MakeRecording(dir, "r4.zc", 1, 1, true);    // not "*.??#"
    std::vector<std::uint8_t> bytes = qwtest::PdaBytes({
        Pda(10, 0, 0, 51.5, -0.25), Pda(10, 0, 30, 51.6, -0.26),  // 30 s: one segment
        Pda(10, 1, 31, 51.7, -0.27),                              // 61 s: a new one
        Pda(10, 1, 20, 51.8, -0.28),                              // backwards: a new one
        Pda(10, 1, 21, 95.0, -0.28),                              // no position: left out
    });
    bytes.resize(bytes.size() + 31, 0x7f);  // a short record is not read
    qwtest::WriteBytes(dir.File("GPS.vrg"), bytes);

    GpsFileMaker m;
    ASSERT_EQ(m.Run(dir.path(), -210), GpsFileMaker::Done) << m.messageText;
    EXPECT_EQ(m.waypointCount, 2);
    EXPECT_EQ(m.skippedRecordings, 1);
    EXPECT_EQ(m.trackpointCount, 4);
    EXPECT_EQ(m.statusText, "Trackpoints found:          4");
    const std::string gpx = qwtest::ReadFile(GpsFileMaker::OutputPath(dir.path()));
    EXPECT_EQ(Count(gpx, "<wpt "), 2);
    EXPECT_EQ(Count(gpx, "<sym>waypoint</sym>"), 2);
    EXPECT_EQ(Count(gpx, "<trkseg>"), 3);
    EXPECT_EQ(Count(gpx, "<trkpt "), 4);
    EXPECT_NE(gpx.find("<time>2024-06-01T06:30:00-03:30</time>"), std::string::npos) << gpx;
    EXPECT_LT(gpx.find("lat=\"-33.500000\""), gpx.find("<trk>"));
    if (!qwtest::HaveXmllint()) GTEST_SKIP() << "xmllint is missing (Debian package libxml2-utils)";
    EXPECT_EQ(qwtest::GpxSchemaErrors(dir, GpsFileMaker::OutputPath(dir.path())), "");
}

TEST(GpsFileMaker, EmptyFolderStopAndFailures)
{
    qwtest::ScratchDir dir;
    GpsFileMaker m;
    ASSERT_EQ(m.Run(dir.path(), 0), GpsFileMaker::Done);
    const std::string empty = qwtest::ReadFile(GpsFileMaker::OutputPath(dir.path()));
    EXPECT_EQ(Count(empty, "<wpt "), 0);
    EXPECT_NE(empty.find("</gpx>"), std::string::npos);

    // A stop among the waypoints leaves the earlier file as it was.
    MakeRecording(dir, "r1.00#", 1, 2, true);
    m.hooks.stopRequested = [] { return true; };
    EXPECT_EQ(m.Run(dir.path(), 0), GpsFileMaker::Stopped);
    EXPECT_EQ(m.messageText, "Process aborted by user");
    EXPECT_EQ(qwtest::ReadFile(GpsFileMaker::OutputPath(dir.path())), empty);
    EXPECT_EQ(qwtest::FilesIn(dir.path()).size(), 2u);  // no temporary file left

    m.hooks = {};
    EXPECT_EQ(m.Run(dir.path() + "missing/", 0), GpsFileMaker::Failed);
    EXPECT_EQ(m.messageText, "Cannot open output GPX file");

    dir.Folder("GPS.vrg");  // there, but not a file that can be read
    EXPECT_EQ(m.Run(dir.path(), 0), GpsFileMaker::Failed);
    EXPECT_EQ(m.messageText, "Cannot open VRG file");
    EXPECT_EQ(Count(qwtest::ReadFile(GpsFileMaker::OutputPath(dir.path())), "<wpt "), 1);
}

}  // namespace
