/*
 * Runs GpsFileMaker over scratch folders of small generated recordings and checks its result code,
 * counters, messages and the GPX file it leaves behind. Positions reach the recordings in two
 * ways: written straight into a header from a waypoint, or put there by GpsIntegration from a text
 * track. Track points come from a binary GPS.vrg beside the recordings. The second test reuses one
 * maker and one folder through several runs, so each step there depends on the files the earlier
 * ones left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/vyrFile.h"
#include "formats/waypoint.h"
#include "formats/ZcFileHeader.h"
#include "positions/GpsFileMaker.h"
#include "positions/GpsIntegration.h"
#include "tests/positions/GpxSchema.h"
#include "tests/positions/PdaTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::Pda;

// The search resumes one character after each hit. Callers pass "<wpt " with its trailing space,
// so closing tags are not counted.
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The position takes a second pass: the finished recording's header is opened, changed in memory
// and written back. With placed false, lat and lon are ignored. A failed ASSERT here leaves only
// this helper; the calling test runs on.
void MakeRecording(const qwtest::ScratchDir& dir, const std::string& name, double lat, double lon, bool placed) {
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

TEST(GpsFileMaker, WaypointsThenTrackSegmentsAndValidGpx) {
    qwtest::ScratchDir dir;
    MakeRecording(dir, "r1.00#", 51.5, -0.25, true);
    MakeRecording(dir, "r2.00#", 0, 0, false);  // no position: no waypoint
    MakeRecording(dir, "r3.01#", -33.5, 151.25, true);
    MakeRecording(dir, "r4.zc", 1, 1, true);  // the newer naming
    std::vector<std::uint8_t> bytes = qwtest::PdaBytes({
        Pda(10, 0, 0, 51.5, -0.25), Pda(10, 0, 30, 51.6, -0.26),  // 30 s: one segment
        Pda(10, 1, 31, 51.7, -0.27),                              // 61 s: a new one
        Pda(10, 1, 20, 51.8, -0.28),                              // backwards: a new one
        Pda(10, 1, 21, 95.0, -0.28),                              // no position: left out
    });
    // The filler bytes must not turn up as one more track point or make the run fail.
    bytes.resize(bytes.size() + 31, 0x7f);  // a short record is not read
    qwtest::WriteBytes(dir.File("GPS.vrg"), bytes);

    GpsFileMaker m;
    // The second argument is the offset from UTC in minutes: -210 is three and a half hours
    // behind.
    ASSERT_EQ(m.Run(dir.path(), -210), GpsFileMaker::Done) << m.messageText;
    EXPECT_EQ(m.waypointCount, 3);
    EXPECT_EQ(m.skippedRecordings, 1);
    // Five records go in and the one at latitude 95 drops out. The other four make three segments:
    // the first two together, then one each for the 61 s gap and the step back in time.
    EXPECT_EQ(m.trackpointCount, 4);
    EXPECT_EQ(m.statusText, "Trackpoints found:          4");
    EXPECT_EQ(m.messageText, "");
    const std::string gpx = qwtest::ReadFile(GpsFileMaker::OutputPath(dir.path()));
    EXPECT_EQ(Count(gpx, "<wpt "), 3);
    EXPECT_EQ(Count(gpx, "<sym>waypoint</sym>"), 3);
    EXPECT_EQ(Count(gpx, "<trkseg>"), 3);
    EXPECT_EQ(Count(gpx, "<trkpt "), 4);
    // 10:00:00 less 210 minutes is 06:30:00, and the offset is written along with the local time.
    EXPECT_NE(gpx.find("<time>2024-06-01T06:30:00-03:30</time>"), std::string::npos) << gpx;
    // GPX wants waypoints ahead of tracks. A missing waypoint fails here too, because find then
    // returns npos, the largest value.
    EXPECT_LT(gpx.find("lat=\"-33.500000\""), gpx.find("<trk>"));
    // Skipping comes last, so the checks above still count on a machine without xmllint.
    if (!qwtest::HaveXmllint()) GTEST_SKIP() << "xmllint is missing (Debian package libxml2-utils)";
    EXPECT_EQ(qwtest::GpxSchemaErrors(dir, GpsFileMaker::OutputPath(dir.path())), "");
}

TEST(GpsFileMaker, EmptyFolderStopAndFailures) {
    qwtest::ScratchDir dir;
    GpsFileMaker m;
    // A folder with nothing to export is still Done and gets a complete GPX file, with only the
    // message telling the difference.
    ASSERT_EQ(m.Run(dir.path(), 0), GpsFileMaker::Done);
    EXPECT_EQ(m.messageText, "No recordings with positions in " + dir.path());
    const std::string empty = qwtest::ReadFile(GpsFileMaker::OutputPath(dir.path()));
    EXPECT_EQ(Count(empty, "<wpt "), 0);
    EXPECT_NE(empty.find("</gpx>"), std::string::npos);

    // A stop among the waypoints leaves the earlier file as it was.
    MakeRecording(dir, "r1.00#", 1, 2, true);
    m.hooks.stopRequested = [] { return true; };
    EXPECT_EQ(m.Run(dir.path(), 0), GpsFileMaker::Stopped);
    EXPECT_EQ(m.messageText, "Process aborted by user");
    EXPECT_EQ(qwtest::ReadFile(GpsFileMaker::OutputPath(dir.path())), empty);
    // The two files are the recording and the earlier GPX output.
    EXPECT_EQ(qwtest::FilesIn(dir.path()).size(), 2u);  // no temporary file left

    // Without this reset the stop hook would end the following runs as well.
    m.hooks = {};
    EXPECT_EQ(m.Run(dir.path() + "missing/", 0), GpsFileMaker::Failed);
    const std::string missing = GpsFileMaker::OutputPath(dir.path() + "missing/");
    // rfind from position 0 tests for a prefix; the system's own error text follows on the next
    // line.
    EXPECT_EQ(m.messageText.rfind("Cannot open output GPX file " + missing + ":\n", 0), 0u) << m.messageText;
    EXPECT_NE(m.messageText.find("No such file or directory"), std::string::npos) << m.messageText;

    dir.Folder("GPS.vrg");  // there, but not a file that can be read
    EXPECT_EQ(m.Run(dir.path(), 0), GpsFileMaker::Failed);
    EXPECT_EQ(m.messageText, "Cannot open VRG file");
    // The failure comes after the waypoints: the output already holds the one from r1.00#, where
    // the first run's file had none.
    EXPECT_EQ(Count(qwtest::ReadFile(GpsFileMaker::OutputPath(dir.path())), "<wpt "), 1);
}

// The joint: positions that the GPS integration writes into this season's
// recordings (named "_YYYYMMDD_hhmmss.zc" by default) become the maker's
// waypoints, one per recording, at the positions written.
TEST(GpsFileMaker, TakesThePositionsTheIntegrationWrote) {
    qwtest::ScratchDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        // The starts fall at 5, 15, 25 and 35 seconds past 22:00, all inside the 40 second track
        // below.
        const VRT64 start(2026, 6, 1, 22, 0, 5 + 10 * i, 0);
        names.push_back(ZcFileHeader::MakeFileName(start, true));
        ASSERT_EQ(qwtest::WriteSweepCalls(dir.File(names.back()), 1, 5, 2000, start), "");
    }
    ASSERT_EQ(names[0].substr(names[0].size() - 3), ".zc");
    GpsIntegration positions;
    ASSERT_EQ(positions.LoadGps(dir.Write("gps.txt",
                                          "H R\r\nF Latitude   Longitude   Alt(m)   Date       Time     S\r\n"
                                          "T N52.000000 E004.000000     10.0 2026-06-01 22:00:00 1\r\n"
                                          "T N52.040000 E004.080000     10.0 2026-06-01 22:00:40 0\r\n")),
              0);
    positions.ReadRecordings(dir.path());
    ASSERT_EQ(positions.WritePositions(dir.path()), 0) << positions.messageText;
    ASSERT_EQ(positions.written, 4);

    GpsFileMaker m;
    ASSERT_EQ(m.Run(dir.path(), 120), GpsFileMaker::Done) << m.messageText;
    EXPECT_EQ(m.waypointCount, 4);
    EXPECT_EQ(m.skippedRecordings, 0);
    EXPECT_EQ(m.messageText, "");
    const std::string gpx = qwtest::ReadFile(GpsFileMaker::OutputPath(dir.path()));
    EXPECT_EQ(Count(gpx, "<wpt "), 4);
    // 22:00:05 is an eighth of the way along the track.
    EXPECT_NE(gpx.find("lat=\"52.005000\" lon=\"4.010000\""), std::string::npos) << gpx;
    // 22:00:35 is seven eighths of the way: 52 + 0.04 * 7/8 = 52.035 and 4 + 0.08 * 7/8 = 4.07.
    EXPECT_NE(gpx.find("lat=\"52.035000\" lon=\"4.070000\""), std::string::npos) << gpx;
}

}  // namespace
