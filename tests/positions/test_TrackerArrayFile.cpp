/*
 * Feeds small text files to LoadArrayFile and checks the result code, the messages, the stored
 * channels and the report written beside the file. Lines act in file order: positions and
 * distances are stored first, an F line then solves the array from them, and an R line moves the
 * result into a reference frame. The result is 1 for a complete array, 0 when positions are still
 * missing, and negative when the file cannot be used or a line stops the reading. Each Probe holds
 * a Tracker with the messages it sent, so a case starts from an empty array.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TrackerTestSupport.h"

#include "tests/support/FileBytes.h"

using namespace trackertest;

namespace {

// The title has to be the very first line, so every file built here starts with it unless the
// title itself is under test.
const std::string kMicPos = "T\tMicrophone Position File\n";

// Five microphones given by position: a small level array at 1 m height.
const std::string kFiveMics =
    "M\t1\t0\t0\t1\n"
    "M\t2\t4\t0\t1\n"
    "M\t3\t4\t3\t1\n"
    "M\t4\t0\t3\t1\n"
    "M\t5\t2\t1.5\t1\n";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(TrackerArrayFile, TitlesAndOpening) {
    ScratchFolder dir;
    struct Case {
        std::string content;
        int result;
        const char* message;
    };
    // Text after a known title is accepted, and an empty file counts as an array without positions
    // (0) rather than a wrong file (-256). A blank line ahead of the title is enough for the file
    // to be refused. Cases with a null message leave the messages unchecked.
    const Case cases[] = {
        {kMicPos + kFiveMics, 1, nullptr},
        {"T\tArray Definition File, copied from site 3\n" + kFiveMics, 1, nullptr},
        {"", 0, "WARNING - not all microphones have position data.\n\nCheck MicPos_Info file for details.\n"},
        {"T\tTDOA File\n" + kFiveMics, -256, "Not a mic position or array file"},
        {"\n" + kMicPos + kFiveMics, -256, "Not a mic position or array file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 30));
        Probe p(5);
        EXPECT_EQ(p.tracker.LoadArrayFile(dir.Write("a_MicPos.txt", c.content)), c.result);
        EXPECT_EQ(p.tracker.IsArrayReady(), c.result == 1);
        if (c.message) {
            ASSERT_FALSE(p.messages.empty());
            EXPECT_EQ(p.messages.front(), c.message);
        }
    }
    Probe p(5);
    EXPECT_EQ(p.tracker.LoadArrayFile(dir.path() + "missing.txt"), -256);
    ASSERT_EQ(p.messages.size(), 1u);
    // Entry i of warnings belongs to entry i of messages, and true means the message was shown as
    // a warning.
    EXPECT_EQ(p.messages[0], "Cannot open microphone position file");
    EXPECT_TRUE(p.warnings[0]);
}

TEST(TrackerArrayFile, NoStorageAnswersWithTheMemoryMessage) {
    for (int channels : {0, -4}) {
        Probe p(channels);
        EXPECT_FALSE(p.tracker.HasStorage());
        // The paths do not exist either, yet the message is about memory: storage is checked
        // before a file is opened. Each of the two calls sends its own message, hence two entries.
        EXPECT_EQ(p.tracker.LoadArrayFile("/nonexistent"), -256);
        EXPECT_EQ(p.tracker.ProcessTdoaFile("/a", "/b", ""), -256);
        ASSERT_EQ(p.messages.size(), 2u);
        EXPECT_EQ(p.messages[0], "Memory allocation for Tracker storage has failed");
        EXPECT_TRUE(p.warnings[0]);
    }
}

TEST(TrackerArrayFile, InfoReportLiesBesideTheFileEvenWithDotsInFolderNames) {
    ScratchFolder dir;
    // Earlier the report was "everything before the first '.' of the path":
    // for this folder that is <dir>/site_Info.txt, a stranger's file.
    const std::string stranger = dir.Write("site_Info.txt", "keep me");
    const std::string old = dir.Write("site.v2/N1_MicPos_Info.txt", "old report");
    // Only the extension of the file name is cut, so N1_MicPos.txt gives N1_MicPos_Info.txt in the
    // same folder and the dot in site.v2 plays no part.
    const std::string path = dir.Write("site.v2/N1_MicPos.txt", kMicPos + kFiveMics);
    Probe p(5);
    ASSERT_EQ(p.tracker.LoadArrayFile(path), 1);
    EXPECT_EQ(p.tracker.GetInfoFile(), old);
    EXPECT_EQ(qwtest::ReadFile(stranger), "keep me");
    const std::string info = qwtest::ReadFile(old);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix; 0u means the new report begins the file.
    EXPECT_EQ(info.rfind("\r\nLoading MicPos file\r\n", 0), 0u) << info;  // the old report was replaced

    // A name without a dot after its first character keeps the path set before.
    Probe q(5);
    q.tracker.SetInfoFile(dir.path() + "chosen.txt");
    ASSERT_EQ(q.tracker.LoadArrayFile(dir.Write("nodot", kMicPos + kFiveMics)), 1);
    ASSERT_EQ(q.tracker.LoadArrayFile(dir.Write(".hidden", kMicPos + kFiveMics)), 1);
    EXPECT_EQ(q.tracker.GetInfoFile(), dir.path() + "chosen.txt");
    // M lines give finished coordinates, so all five microphones count as resolved and referenced
    // although the file has neither an F nor an R line.
    EXPECT_TRUE(Has(qwtest::ReadFile(dir.path() + "chosen.txt"),
                    "Microphones: Exist= 5, WithZ 5, Resolved 5, Referenced 5, Oriented 0"));
}

TEST(TrackerArrayFile, LinesThatDoNotConvertOrNameNoChannel) {
    ScratchFolder dir;
    Probe p(8);
    const std::string path = dir.Write("lines.txt",
                                       kMicPos +
                                           "D\t0\t2\t5.0\n"    // channel 0: nothing
                                           "D\t1\t9\t5.0\n"    // channel 9 of 8: nothing
                                           "D\t1\t2\t5.5\r\n"  // CR LF line end
                                           "D\t1\tx\t5.0\n"    // does not convert
                                           "x\t3\t1.5\ny\t3\t2.5\nz\t3\t0.7\n"
                                           "z\t12\t1\n"
                                           "M\t9\t1\t1\t1\n"
                                           "M\t4\t1\n"
                                           "Q\t0.02\t1.0\t0.5\n"
                                           "Q\t0.5\n"
                                           "Dx\n"  // two characters: skipped
                                           "Comment lines begin with any other letter\n");
    // The result is 0, not an error code: bad D, M and Q lines are passed over and reading goes
    // on, but most of the 8 channels still have no position.
    EXPECT_EQ(p.tracker.LoadArrayFile(path), 0);
    EXPECT_EQ(TrackerTestAccess::Used(p.tracker, 1, 2), 5.5);
    EXPECT_EQ(TrackerTestAccess::Used(p.tracker, 2, 1), 0.0);  // the solver mirrors it
    const TrackerChannel& c3 = TrackerTestAccess::Channel(p.tracker, 3);
    EXPECT_EQ(c3.x, 1.5);
    EXPECT_EQ(c3.y, 2.5);
    EXPECT_EQ(c3.z, 0.7);
    // Separate x, y and z lines store coordinates and mark the channel as existing with a height,
    // but unlike an M line they do not make it resolved.
    EXPECT_TRUE(c3.exists && c3.withZ && !c3.resolved);
    // The three values come from the full Q line; the later Q line with a single field changes
    // none of them.
    EXPECT_EQ(TrackerTestAccess::Tolerance(p.tracker, 0), 0.02);
    EXPECT_EQ(TrackerTestAccess::Tolerance(p.tracker, 1), 1.0);
    EXPECT_EQ(TrackerTestAccess::Tolerance(p.tracker, 2), 0.5);
    const std::string report = qwtest::ReadFile(dir.path() + "lines_Info.txt");
    EXPECT_TRUE(Has(report, "*** ERROR! *** Error in position for mic 9\r\n\r\n"));
    EXPECT_TRUE(Has(report, "*** ERROR! *** Error in mic position line\r\n\r\n"));
    // The three existing microphones are 1 and 2, named by the one valid D line, and 3, named by
    // its coordinate lines. Rejected lines create no channel, so 4 is not counted.
    EXPECT_TRUE(Has(report, "Microphones: Exist= 3, WithZ 1, Resolved 0, Referenced 0, Oriented 0\r\n"));
}

TEST(TrackerArrayFile, SavedArrayReloadsIdentically) {
    ScratchFolder dir;
    Probe p(6);
    const std::string path = dir.Write("site_MicPos.txt", kMicPos + kFiveMics +
                                                              "M\t6\t-1.2345\t2.0004\t0.5\n"
                                                              "O\t1\t10\t45\n"
                                                              "O\t6\t-5.5\t-170.25\n"
                                                              "P\t>\tp\t0.1\t-0.2\t0.35\n");
    ASSERT_EQ(p.tracker.LoadArrayFile(path), 1);
    const std::string saved = dir.path() + "site_Array.txt";
    ASSERT_EQ(p.tracker.SaveArrayDefinition(saved), 1);
    // Positions are written with three decimals, so -1.2345 becomes -1.234 and 2.0004 becomes
    // 2.000. Only the oriented microphones 1 and 6 get an O line.
    EXPECT_EQ(qwtest::ReadFile(saved), Crlf("T\tArray Definition File\n\n"
                                            "M\t1\t 0.000\t 0.000\t 1.000\n"
                                            "M\t2\t 4.000\t 0.000\t 1.000\n"
                                            "M\t3\t 4.000\t 3.000\t 1.000\n"
                                            "M\t4\t 0.000\t 3.000\t 1.000\n"
                                            "M\t5\t 2.000\t 1.500\t 1.000\n"
                                            "M\t6\t-1.234\t 2.000\t 0.500\n"
                                            "\n"
                                            "O\t1\t10.000\t45.000\n"
                                            "O\t6\t-5.500\t-170.250\n"
                                            "\nP\t>\tp\t 0.100\t-0.200\t 0.350\n"));
    EXPECT_TRUE(Has(qwtest::ReadFile(dir.path() + "site_MicPos_Info.txt"), "Array definition file saved OK\r\n"));

    Probe q(6);
    ASSERT_EQ(q.tracker.LoadArrayFile(saved), 1);
    for (int k = 1; k <= 6; ++k) {
        double x0, y0, z0, x1, y1, z1, e0, a0, e1, a1;
        p.tracker.GetMicPosition(k, x0, y0, z0);
        q.tracker.GetMicPosition(k, x1, y1, z1);
        // Half a unit of the third decimal is the most that rounding in the saved file can move a
        // coordinate.
        EXPECT_NEAR(x1, x0, 0.0005);
        EXPECT_NEAR(y1, y0, 0.0005);
        EXPECT_NEAR(z1, z0, 0.0005);
        // Both calls run before the comparison and fill the angles checked next. For microphones
        // without orientation both answer 0 and the angles are zeros. The angles used here fit in
        // three decimals, so they survive the file without rounding loss.
        EXPECT_EQ(p.tracker.GetMicOrientation(k, e0, a0), q.tracker.GetMicOrientation(k, e1, a1));
        EXPECT_NEAR(e1, e0, 1e-9);
        EXPECT_NEAR(a1, a0, 1e-9);
    }
    double a, b, c;
    EXPECT_EQ(TrackerTestAccess::Plane(q.tracker, a, b, c), 1);
    EXPECT_EQ(a, 0.1);
    EXPECT_EQ(b, -0.2);
    EXPECT_EQ(c, 0.35);
    const std::string again = dir.path() + "again_Array.txt";
    ASSERT_EQ(q.tracker.SaveArrayDefinition(again), 1);
    // Coordinates already rounded to three decimals print the same again, so a second round trip
    // must reproduce the file byte for byte.
    EXPECT_EQ(qwtest::ReadFile(again), qwtest::ReadFile(saved));

    EXPECT_EQ(q.tracker.GetSaveError(), "");
    // An empty name gives 0 and a file that cannot be created gives -1. Each failure replaces the
    // text of GetSaveError and also adds a line to the report that loading opened.
    EXPECT_EQ(q.tracker.SaveArrayDefinition(""), 0);
    EXPECT_EQ(q.tracker.GetSaveError(), "No file name given");
    EXPECT_EQ(q.tracker.SaveArrayDefinition(dir.path() + "no/such/folder.txt"), -1);
    EXPECT_EQ(q.tracker.GetSaveError(),
              "Cannot create a file beside " + dir.path() + "no/such/folder.txt: No such file or directory");
    const std::string info = qwtest::ReadFile(dir.path() + "site_Array_Info.txt");
    EXPECT_TRUE(Has(info, "Cannot save array - path not specified\r\nCannot open array definition file\r\n"));
}

TEST(TrackerArrayFile, SolvedArrayInTheReferenceFrame) {
    // Distances only (one way round, as a tape gives them), heights, the
    // fixing channels and a reference frame on microphone 1 with 2 on +x.
    ScratchFolder dir;
    const Vec mics[6] = {{0, 0, 1}, {8, 0, 1}, {8, 6, 1}, {0, 6, 1}, {3, 2, 1}, {5, 4, 1}};
    std::string text = kMicPos;
    // Every microphone gets the same height, which leaves the distances to settle the layout in x
    // and y.
    for (int i = 1; i <= 6; ++i) text += "z\t" + std::to_string(i) + "\t1.0\n";
    for (int i = 1; i <= 6; ++i)
        for (int j = i + 1; j <= 6; ++j)
            text += "D\t" + std::to_string(i) + "\t" + std::to_string(j) + "\t" +
                    Num(Distance(mics[i - 1], mics[j - 1])) + "\n";
    // The order counts: F solves from the distances read so far, and R then needs the solved
    // positions of microphones 1 and 2.
    text += "F\t1\t2\t3\nR\t1\tx\t2\nO\t1\t20\t30\n";
    Probe p(6);
    ASSERT_EQ(p.tracker.LoadArrayFile(dir.Write("s_MicPos.txt", text)), 1);
    EXPECT_TRUE(p.tracker.IsArrayReady());
    for (int k = 1; k <= 6; ++k) {
        Vec got;
        p.tracker.GetMicPosition(k, got.x, got.y, got.z);
        // The alignment put microphone 3 at x >= 0 with 2 on +y, the mirror
        // image of the layout above; turning 2 onto +x keeps it mirrored.
        EXPECT_LT(Distance(got, {mics[k - 1].x, -mics[k - 1].y, 0.0}), 0.001) << k;
    }
    const std::string info = qwtest::ReadFile(dir.path() + "s_MicPos_Info.txt");
    EXPECT_TRUE(Has(info, "Mic Positions calculated successfully\r\n\r\n"));
    EXPECT_TRUE(Has(info, "Reference Frame established\r\n\r\n"));
    EXPECT_TRUE(Has(info, "Mic 1 Elevation  20.0 Azimuth  30.0 degrees\r\n\r\n"));
    // The orientation is reported twice, once when the O line is read and once in the closing
    // summary, with different spacing.
    EXPECT_TRUE(Has(info, "Orientations:\r\nMic 1 Elevation 20.0 Azimuth 30.0 degrees\r\n"));
    EXPECT_TRUE(Has(info, "Distance matrix errors from original\r\nCh1\t     0\t"));
    // Not every microphone is oriented: said once, without the warning icon.
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0],
              "WARNING - not all microphones have orientation data.\n\nCheck MicPos_Info file for details.\n");
    EXPECT_FALSE(p.warnings[0]);
    int low = 0, high = 0;
    const Tracker::Extent e = p.tracker.GetArrayExtent(low, high);
    EXPECT_EQ(e.left, 0);
    EXPECT_EQ(e.right, 800);
    // The mirrored layout reaches from y = -6 to 0, so top is -600 and bottom 0. Microphone 1
    // became the origin, so the common height of 1 m is now 0.
    EXPECT_EQ(e.top, -600);
    EXPECT_EQ(e.bottom, 0);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
}

TEST(TrackerArrayFile, LinesThatEndTheFile) {
    ScratchFolder dir;
    struct Case {
        std::string lines;
        int result;
        std::string tail;  // the end of the report
    };
    // All six distances among four microphones, enough to solve them, so the cases built on this
    // string fail through their F line alone.
    const std::string distances = "D\t1\t2\t5\nD\t1\t3\t5\nD\t2\t3\t5\nD\t1\t4\t4\nD\t2\t4\t4\nD\t3\t4\t4\n";
    // A solver failure gives -2, a bad R line in the three-field form -3 and a malformed F line
    // -4. Channel 0 in an F line passes the syntax check and fails in the solver, while channel 9
    // of 8 or a missing field is a syntax error. The second case fails because microphone 4 has
    // only one distance.
    const Case cases[] = {
        {distances + "F\t1\t2\t0\n", -2,
         "No channel fixed in 1 dimension\r\n*** ERROR! *** Mic Position calculation unsuccessful\r\n\r\n\r\nCannot "
         "solve array\r\n"},
        {"D\t1\t2\t5\nD\t1\t3\t5\nD\t2\t3\t5\nD\t1\t4\t4\nF\t1\t2\t3\n", -2,
         "Ch4 with too few known params\r\n*** ERROR! *** Mic Position calculation unsuccessful\r\n\r\n\r\nCannot "
         "solve array\r\n"},
        {distances + "F\t1\t2\n", -4, "*** ERROR! *** Syntax error in F command\r\n\r\n\r\nSyntax Error\r\n"},
        {distances + "F\t1\t2\t9\n", -4, "*** ERROR! *** Syntax error in F command\r\n\r\n\r\nSyntax Error\r\n"},
        {kFiveMics + "R\t1\tq\t2\n", -3,
         "*** ERROR! *** Cannot establish Reference Frame\r\n\r\n\r\nCannot reference array\r\n"},
        {kFiveMics + "R\t1\tx\t12\n", -3,
         "*** ERROR! *** Cannot establish Reference Frame\r\n\r\n\r\nCannot reference array\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Probe p(8);
        // The M line for channel 8 is valid and comes last, so its position shows whether reading
        // stopped at the failing line.
        const std::string path = dir.Write("end_MicPos.txt", kMicPos + c.lines + "M\t8\t1\t1\t1\n");
        EXPECT_EQ(p.tracker.LoadArrayFile(path), c.result);
        EXPECT_FALSE(p.tracker.IsArrayReady());
        const std::string info = qwtest::ReadFile(dir.path() + "end_MicPos_Info.txt");
        // Without this check a report shorter than the tail would make the unsigned subtraction
        // below wrap, and substr would throw.
        ASSERT_GE(info.size(), c.tail.size());
        EXPECT_EQ(info.substr(info.size() - c.tail.size()), c.tail);
        double x, y, z;
        p.tracker.GetMicPosition(8, x, y, z);
        EXPECT_EQ(x, 0.0);  // the line after the failure was not read
    }
}

TEST(TrackerArrayFile, ReferenceLineForms) {
    ScratchFolder dir;
    // Three tabs and a trailing tab: still the three-field form. Two
    // microphones: no levelling, 1 to the origin, 2 onto +x.
    {
        Probe p(8);
        ASSERT_EQ(p.tracker.LoadArrayFile(
                      dir.Write("r_MicPos.txt", kMicPos + "M\t1\t1\t1\t0\nM\t2\t2\t2\t0\nR\t1\tx\t2\t\n")),
                  0);
        double x, y, z;
        p.tracker.GetMicPosition(1, x, y, z);
        EXPECT_NEAR(std::hypot(x, y), 0.0, 1e-12);
        p.tracker.GetMicPosition(2, x, y, z);
        // The microphones stood at (1, 1) and (2, 2), so 2 ends at their distance, the square root
        // of 2, along x.
        EXPECT_NEAR(x, std::sqrt(2.0), 1e-12);
        EXPECT_NEAR(y, 0.0, 1e-12);
        EXPECT_NEAR(z, 0.0, 1e-12);
        EXPECT_TRUE(Has(qwtest::ReadFile(dir.path() + "r_MicPos_Info.txt"), "Reference Frame established\r\n"));
    }
    // Six fields: the point (1, 1, 0), microphone 2 onto +y, then a further
    // quarter turn: 2 ends on -x.
    {
        Probe p(8);
        // The last field is an angle in radians. Taking (1, 1, 0) as origin puts microphone 2 at
        // (0, 2), already on +y, and a quarter turn anticlockwise takes it to (-2, 0). The result
        // is 0 because only two of the 8 channels have positions.
        const std::string text = kMicPos + "M\t1\t1\t1\t0\nM\t2\t1\t3\t0\nR\t1\t1\t0\ty\t2\t1.5707963267948966\n";
        ASSERT_EQ(p.tracker.LoadArrayFile(dir.Write("r6_MicPos.txt", text)), 0);
        double x, y, z;
        p.tracker.GetMicPosition(2, x, y, z);
        EXPECT_NEAR(x, -2.0, 1e-12);
        EXPECT_NEAR(y, 0.0, 1e-12);
    }
    // A six-field line that fails is reported and reading goes on.
    {
        Probe p(8);
        // The first R line names no valid axis and the second has too few fields. Both give the
        // same report text, and the M line after them must still be stored.
        const std::string text = kMicPos + "R\t1\t1\t0\tq\t2\t0\nR\t1\t1\nM\t3\t1\t1\t1\n";
        ASSERT_EQ(p.tracker.LoadArrayFile(dir.Write("bad_MicPos.txt", text)), 0);
        double x, y, z;
        p.tracker.GetMicPosition(3, x, y, z);
        EXPECT_EQ(x, 1.0);
        EXPECT_TRUE(Has(qwtest::ReadFile(dir.path() + "bad_MicPos_Info.txt"),
                        "*** ERROR! *** Error in Reference Frame line\r\n\r\n*** ERROR! *** Error in Reference Frame "
                        "line\r\n\r\n"));
    }
}

TEST(TrackerArrayFile, ReferenceFrameLevelsATiltedArray) {
    // Five microphones on the slope z = 0.1 x + 0.05 y + 1 (tilted both
    // ways). The frame makes their plane level and keeps every distance.
    ScratchFolder dir;
    const Vec mics[5] = {{0, 0, 0}, {6, 0, 0}, {6, 5, 0}, {0, 5, 0}, {2, 3, 0}};
    std::string text = kMicPos;
    Vec tilted[5];
    for (int k = 0; k < 5; ++k) {
        // The height follows from x and y, so all five points lie in one plane: microphone 2 at
        // (6, 0) gets 0.6 + 0 + 1 = 1.6.
        tilted[k] = {mics[k].x, mics[k].y, 0.1 * mics[k].x + 0.05 * mics[k].y + 1.0};
        text += "M\t" + std::to_string(k + 1) + "\t" + Num(tilted[k].x) + "\t" + Num(tilted[k].y) + "\t" +
                Num(tilted[k].z) + "\n";
    }
    text += "R\t1\tx\t2\n";
    Probe p(5);
    ASSERT_EQ(p.tracker.LoadArrayFile(dir.Write("tilt_MicPos.txt", text)), 1);
    Vec got[5];
    for (int k = 0; k < 5; ++k) {
        p.tracker.GetMicPosition(k + 1, got[k].x, got[k].y, got[k].z);
        EXPECT_NEAR(got[k].z, 0.0, 1e-9) << k + 1;
    }
    EXPECT_NEAR(got[1].y, 0.0, 1e-9);
    EXPECT_GT(got[1].x, 0.0);
    EXPECT_GT(got[3].y, 0.0);  // up stays up: no mirror image
    // Distances are the same in a mirror image, so this loop proves a rigid move only together
    // with the sign check on microphone 4 above.
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j) EXPECT_NEAR(Distance(got[i], got[j]), Distance(tilted[i], tilted[j]), 1e-9);
}

TEST(TrackerArrayFile, DistancesBothWaysRound) {
    ScratchFolder dir;
    // The F line has to come last: it starts the solver, which is the step that reconciles the two
    // directions of a pair.
    const std::string rest = "D\t1\t3\t5\nD\t2\t3\t5\nF\t1\t2\t3\n";
    {
        Probe p(3);
        p.tracker.LoadArrayFile(dir.Write("d_MicPos.txt", kMicPos + "D\t1\t2\t5.00\nD\t2\t1\t5.03\n" + rest));
        // A difference of 0.03 is accepted and both directions take the mean, (5.00 + 5.03) / 2 =
        // 5.015.
        EXPECT_DOUBLE_EQ(TrackerTestAccess::Used(p.tracker, 1, 2), 5.015);
        EXPECT_DOUBLE_EQ(TrackerTestAccess::Used(p.tracker, 2, 1), 5.015);
        EXPECT_FALSE(Has(qwtest::ReadFile(dir.path() + "d_MicPos_Info.txt"), "Discrepancy"));
    }
    {
        Probe p(3);
        p.tracker.LoadArrayFile(dir.Write("d_MicPos.txt", kMicPos + "D\t1\t2\t5.00\nD\t2\t1\t5.10\n" + rest));
        // A difference of 0.10 is too large: the pair is dropped in both directions, where 0
        // stands for no distance, instead of being averaged.
        EXPECT_EQ(TrackerTestAccess::Used(p.tracker, 1, 2), 0.0);
        EXPECT_EQ(TrackerTestAccess::Used(p.tracker, 2, 1), 0.0);
        EXPECT_TRUE(Has(qwtest::ReadFile(dir.path() + "d_MicPos_Info.txt"), "Discrepancy  0.100 from Ch1 to Ch2\r\n"));
    }
}

TEST(TrackerArrayFile, PlaneLines) {
    ScratchFolder dir;
    struct Case {
        std::string line;
        int side;
        double a, b, c;
        bool error;
    };
    // The side is -1 for '<' and 1 for '>', and a number before it raises the plane. The level
    // array lies at z = 1, so an offset of 0.5 gives c = 1.5. After 'p' the three coefficients are
    // taken as given. A rejected line leaves side and coefficients at 0.
    const Case cases[] = {
        {"P\t<\t1\t2\t3", -1, 0.0, 0.0, 1.0, false},            // through the level array
        {"P\t0.5\t>\t1\t2\t3\t4\t5", 1, 0.0, 0.0, 1.5, false},  // raised by the offset
        {"P\t0.2\t>\t1\t5\t3", 1, 0.0, 0.0, 0.2, false},        // on one line: z = 0 plus the offset
        {"P\t>\tp\t0.1\t0.2\t0.3", 1, 0.1, 0.2, 0.3, false},
        {"P\t>", 1, 0.0, 0.0, 0.0, false},  // no channels: z = 0
        {"P\t1\t2\t3", 0, 0, 0, 0, true},   // no side
        {"P\t<\t1\tfoo", 0, 0, 0, 0, true},
        {"P\t<\t1\t9", 0, 0, 0, 0, true},  // no such channel
        {"P\t<\tp\t0.1\t0.2", 0, 0, 0, 0, true},
        {"Plane\t<\t1\t2\t3", 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Probe p(6);
        // Microphones 1, 5 and 3 lie on one line.
        const std::string text = kMicPos + kFiveMics + c.line + "\n";
        p.tracker.LoadArrayFile(dir.Write("p_MicPos.txt", text));
        double a, b, cc;
        EXPECT_EQ(TrackerTestAccess::Plane(p.tracker, a, b, cc), c.side);
        EXPECT_NEAR(a, c.a, 1e-12);
        EXPECT_NEAR(b, c.b, 1e-12);
        EXPECT_NEAR(cc, c.c, 1e-12);
        // Comparing with c.error also proves that the accepted lines, including the one whose
        // microphones lie on one line, report no error.
        EXPECT_EQ(Has(qwtest::ReadFile(dir.path() + "p_MicPos_Info.txt"),
                      "*** ERROR! *** Plane definition error - invalid line\r\n"),
                  c.error);
    }
}
