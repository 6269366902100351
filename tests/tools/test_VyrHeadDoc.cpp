/*
 * Runs the commands of VyrHeadDoc on small recordings in a scratch folder and checks, byte by
 * byte, what they changed on disk. A typical test creates the recordings, builds a Tool on their
 * folder, runs a command and compares a Snapshot from before with one from after. Tool's prompts
 * stand in for the dialogs, so a test steers a command by replacing a prompt and reads the outcome
 * from the recorded questions and warnings. Edited values are read back with a fresh vyrFile, so
 * they are checked as stored on disk. Files added after the Tool was built need another SetFolder
 * before a command is expected to handle them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "formats/vyrFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tools/VyrHeadDoc.h"

namespace {

namespace fs = std::filesystem;

// Header byte ranges of the fields the commands change.
constexpr int kLoc = 22, kLocEnd = 62;
// These ranges are half open: byte 62 is the first byte after Loc and also the first of Species,
// so Loc has 40 bytes and Species 50.
constexpr int kSpecies = 62, kSpeciesEnd = 112;
// A single byte, so its range is written as kDivrat to kDivrat + 1.
constexpr int kDivrat = 286;
// Bytes 298 to 303, between this block and the position, belong to no range here, so a change
// there fails the checks.
constexpr int kDateBlock = 288, kDateBlockEnd = 298;
constexpr int kPosition = 304, kPositionEnd = 336;

// Four recordings of 2021-03-05 at 22:00, 22:30, 23:00 and 23:30, named by
// their start times (and so sorted by time).
const VRT64 kTimes[] = {VRT64(2021, 3, 5, 22, 0, 0, 0), VRT64(2021, 3, 5, 22, 30, 0, 0), VRT64(2021, 3, 5, 23, 0, 0, 0),
                        VRT64(2021, 3, 5, 23, 30, 0, 0)};
// Index i here goes with kTimes[i], and the tests use one index for both. In V3052230_00.zc the 3
// is the month, 05 the day and 2230 the time.
const char* const kNames[] = {"V3052200_00.zc", "V3052230_00.zc", "V3052300_00.zc", "V3052330_00.zc"};

// A failed ASSERT leaves only this function, not the test that called it, and it needs the void
// return type. Names are appended directly, so dir.path() has to end in a separator.
void MakeFolder(const qwtest::ScratchDir& dir) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(qwtest::WriteSweepCalls(dir.path() + kNames[i], 3, 12, 20000, kTimes[i]), "");
}

// Looks at one level only: files in subfolders are left out. The map is sorted by bare file name,
// so two snapshots compare equal whatever order the directory is read in.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().filename().string()] = qwtest::ReadFile(e.path().string());
    return files;
}

// The byte offsets where two files differ.
std::vector<int> Differences(const std::string& a, const std::string& b) {
    std::vector<int> at;
    // Runs to the longer length, so a file that grew or shrank differs at each extra byte: "abc"
    // against "abXY" gives 2 and 3. The length checks come first to keep the indexing in range.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) at.push_back(static_cast<int>(i));
    return at;
}

// An empty list passes, so where a change is required the tests also check that something differs.
// With the range {22, 62}, offset 61 is inside and 62 is not.
bool AllWithin(const std::vector<int>& at, std::initializer_list<std::pair<int, int>> ranges) {
    for (int i : at) {
        bool inside = false;
        for (const auto& r : ranges) inside = inside || (i >= r.first && i < r.second);
        if (!inside) return false;
    }
    return true;
}

// A document on the folder whose prompts answer Yes and record the warnings.
struct Tool {
    // The prompts capture this object's address, so a Tool must stay where it was built; a copy's
    // prompts would still record into the first one.
    explicit Tool(const std::string& folder) {
        doc.SetFolder(folder);
        // The answer is read when the question comes, so a test can set yes to false between two
        // commands without replacing the prompt.
        doc.prompts().askYesNo = [this](const std::string& q) {
            questions.push_back(q);
            return yes;
        };
        // Not recorded, so questions counts the yes/no prompts alone.
        doc.prompts().askOkCancel = [](const std::string&) { return true; };
        doc.prompts().warn = [this](const std::string& w) { warnings.push_back(w); };
        doc.prompts().inform = [this](const std::string& w) { informed = w; };
    }
    VyrHeadDoc doc;
    bool yes = true;
    std::vector<std::string> questions, warnings;
    std::string informed;
};

// Each line keeps its newline, so joining the lines gives the text back exactly. A text ending in
// a newline yields no empty last line, and a last line without one is returned as it is, since
// substr stops at the end.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end + 1 - from));
        from = end + 1;
    }
    return lines;
}

// Columns count from 0, and each step moves just past the next tab: for "a\tb\tc", column 1 starts
// at offset 2 and gives "b". The line must have at least n tabs, because npos + 1 is 0 and would
// restart the count at the beginning.
std::string Column(const std::string& line, int n) {
    std::size_t a = 0;
    for (int i = 0; i < n; ++i) a = line.find('\t', a) + 1;
    return line.substr(a, line.find('\t', a) - a);
}

// Works on its own copy of the line, so calls can be nested to edit several columns. The whole
// column goes, padding included, and the tabs around it stay, so the value may have any length
// without shifting other columns.
std::string WithColumn(std::string line, int n, const std::string& value) {
    std::size_t a = 0;
    for (int i = 0; i < n; ++i) a = line.find('\t', a) + 1;
    return line.replace(a, line.find('\t', a) - a, value);
}

TEST(VyrHeadDocTable, DownloadThenUploadChangesNothing) {
    qwtest::ScratchDir dir;
    MakeFolder(dir);
    // A file whose header is unreadable gets a blank line of its own.
    dir.Write("V3052359_00.zc", "not a header");
    {
        vyrFile v;
        ASSERT_EQ(v.OpenHeader(dir.path(), "", kNames[1]), 1);
        // The notes are stored before the snapshot is taken, so the round trip through the table
        // has to bring back both parts, 73 and 80 characters long, without losing or padding a
        // byte.
        v.SetNote(std::string(73, 'n'));
        v.SetNote1("second part of the note, all eighty characters of it, up to the very last one..!");
        ASSERT_EQ(v.UpdateHeaderInFile(), 1);
    }
    const auto before = Snapshot(dir.path());
    Tool t(dir.path());
    ASSERT_EQ(t.doc.GetFileCount(), 5);
    t.doc.SetSelected(0, false);
    for (int i = 0; i < 5; ++i) t.doc.SetSelected(i, false);  // none selected: all listed files
    t.doc.Download();
    ASSERT_TRUE(t.doc.HeaderFileFound());
    const auto lines = Lines(qwtest::ReadFile(dir.path() + "header.txt"));
    // One heading and one line for each of the five files, the unreadable one included.
    ASSERT_EQ(lines.size(), 6u);
    // The name column is padded to 12 characters but not cut: the 14-character names still come
    // back whole from column 0.
    EXPECT_EQ(lines[0].substr(0, 18), "Name        \tType\t");
    EXPECT_EQ(Column(lines[1], 0), kNames[0]);
    EXPECT_EQ(lines[5].substr(0, 13), std::string(12, ' ') + "\t");  // the unreadable file
    EXPECT_EQ(lines[5].substr(lines[5].size() - 3), "\t\r\n");

    t.doc.Upload();
    EXPECT_EQ(t.warnings, std::vector<std::string>{});
    auto after = Snapshot(dir.path());
    // The table was written after the first snapshot and is the one new file expected.
    after.erase("header.txt");
    EXPECT_EQ(after, before);

    // A second Download asks before it replaces the table; No keeps it.
    t.yes = false;
    // Contents that Download would not produce, so a replaced table is told from a kept one.
    dir.Write("header.txt", "kept");
    t.doc.Download();
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "header.txt"), "kept");
    EXPECT_EQ(t.questions.back(), "WARNING - HEADER.TXT already exists\nOverwrite ?");
}

TEST(VyrHeadDocTable, UploadWritesExactlyTheEditedFields) {
    qwtest::ScratchDir dir;
    MakeFolder(dir);
    Tool t(dir.path());
    t.doc.Download();
    auto lines = Lines(qwtest::ReadFile(dir.path() + "header.txt"));
    const auto before = Snapshot(dir.path());
    lines[2] = WithColumn(lines[2], 20, "Old wood");                            // Loc
    lines[3] = WithColumn(WithColumn(lines[3], 3, "16"), 21, "PIPPIP MYODAU");  // Divrat, Species
    lines[4] = WithColumn(lines[4], 8, "45");                                   // minute
    std::string table;
    for (const auto& l : lines) table += l;
    dir.Write("header.txt", table);
    t.doc.Upload();
    EXPECT_EQ(t.warnings, std::vector<std::string>{});
    const auto after = Snapshot(dir.path());
    // Its line went back unedited, so Upload must leave the file identical.
    EXPECT_EQ(after.at(kNames[0]), before.at(kNames[0]));
    const auto loc = Differences(before.at(kNames[1]), after.at(kNames[1]));
    EXPECT_FALSE(loc.empty());
    EXPECT_TRUE(AllWithin(loc, {{kLoc, kLocEnd}}));
    const auto two = Differences(before.at(kNames[2]), after.at(kNames[2]));
    EXPECT_TRUE(AllWithin(two, {{kSpecies, kSpeciesEnd}, {kDivrat, kDivrat + 1}}));
    EXPECT_EQ(static_cast<unsigned char>(after.at(kNames[2])[kDivrat]), 16);
    const auto time = Differences(before.at(kNames[3]), after.at(kNames[3]));
    EXPECT_FALSE(time.empty());
    EXPECT_TRUE(AllWithin(time, {{kDateBlock, kDateBlockEnd}}));
    vyrFile check;
    // Opened under its old name: editing the minute from 30 to 45 moves the stored time to 23:45
    // but does not rename the file.
    ASSERT_EQ(check.OpenHeader(dir.path(), "", kNames[3]), 1);
    EXPECT_EQ(check.GetStartTime(), VRT64(2021, 3, 5, 23, 45, 0, 0));
}

// The faults a hand-edited table must not cause: a name column that
// reaches outside the folder or names no ZC file of it, and a short line
// taking the fields an earlier line left behind.
TEST(VyrHeadDocTable, EditedTableCannotReachOtherFilesOrCarryFields) {
    qwtest::ScratchDir dir;
    MakeFolder(dir);
    const std::string outside = dir.Write("sub/V3052200_00.zc", "");
    ASSERT_EQ(qwtest::WriteSweepCalls(outside, 3, 12, 20000, kTimes[0]), "");
    Tool t(dir.path() + "sub/");
    t.doc.Download();
    const auto subBefore = Snapshot(dir.path() + "sub/");
    const auto before = Snapshot(dir.path());

    auto lines = Lines(qwtest::ReadFile(dir.path() + "sub/header.txt"));
    // Holds a changed Loc, so if a line with one of the bad names below were applied, the bytes of
    // its target would differ.
    const std::string good = WithColumn(lines[1], 20, "Changed");
    std::string table = lines[0];
    for (const char* name : {"../V3052230_00.zc", "/tmp/V3052230_00.zc", "header.txt", "V3059999_00.zc"})
        table += WithColumn(good, 0, name);
    // A full line, then a short one for another file: the short one is
    // refused instead of writing the full line's fields into that file.
    std::string shortLine = WithColumn(lines[1], 0, "V3052230_00.zc");
    // Cuts the line at the first tab from offset 40 on, which leaves a valid name and the first
    // columns but not the rest.
    shortLine = shortLine.substr(0, shortLine.find("\t", 40)) + "\n";
    fs::copy_file(dir.path() + kNames[1], dir.path() + "sub/V3052230_00.zc");
    const std::string copyBefore = qwtest::ReadFile(dir.path() + "sub/V3052230_00.zc");
    table += good + shortLine;
    dir.Write("sub/header.txt", table);
    // The copied file appeared after the first listing; listing again makes it a file of the
    // folder, so its line is refused for being short and not for an unknown name.
    t.doc.SetFolder(dir.path() + "sub/");
    t.doc.Upload();

    EXPECT_EQ(Snapshot(dir.path()), before);  // nothing outside the listed folder changed
    EXPECT_FALSE(fs::exists(dir.path() + "sub/V3059999_00.zc"));
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "sub/V3052230_00.zc"), copyBefore);
    vyrFile check;
    ASSERT_EQ(check.OpenHeader(dir.path() + "sub/", "", kNames[0]), 1);
    EXPECT_EQ(check.GetLoc().substr(0, 8), "Changed ");
    // Shows that Upload did apply the good line; without this, a run that refused the whole table
    // would pass the other checks.
    EXPECT_NE(subBefore.at(kNames[0]), qwtest::ReadFile(dir.path() + "sub/" + kNames[0]));
}

TEST(VyrHeadDocTable, QuotedTableAsksOnceAndNoChangesNothing) {
    qwtest::ScratchDir dir;
    MakeFolder(dir);
    Tool t(dir.path());
    t.doc.Download();
    auto lines = Lines(qwtest::ReadFile(dir.path() + "header.txt"));
    std::string table = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string q;
        std::string l = WithColumn(lines[i], 20, "Quoted");
        // If the trailing tab stayed, the loop would add an empty quoted column at the end of the
        // line.
        l = l.substr(0, l.size() - 2);  // without "\t\n"
        std::size_t from = 0;
        for (;;) {
            const std::size_t tab = l.find('\t', from);
            // For the last column tab is npos, and substr takes the rest of the line. "a\tb"
            // becomes "\"a\"\t\"b\"\t", which restores the closing tab.
            q += "\"" + l.substr(from, tab - from) + "\"\t";
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        table += q + "\n";
    }
    dir.Write("header.txt", table);
    const auto before = Snapshot(dir.path());
    // No has to come first: it leaves the files as they were, so the snapshot still holds, while
    // Yes rewrites them.
    for (bool yes : {false, true}) {
        t.questions.clear();
        t.doc.prompts().askYesNo = [&t, yes](const std::string& q) {
            t.questions.push_back(q);
            // The first question is not the one about quotes and needs a Yes for Upload to get
            // that far; the answer under test goes to the second.
            return t.questions.size() == 1 ? true : yes;
        };
        t.doc.Upload();
        ASSERT_EQ(t.questions.size(), 2u);  // asked once for the whole table
        EXPECT_EQ(t.questions[1].substr(0, 26), "Double Quotes found in Hea");
        vyrFile check;
        ASSERT_EQ(check.OpenHeader(dir.path(), "", kNames[2]), 1);
        if (!yes) {
            EXPECT_EQ(Snapshot(dir.path()), before);  // the quoted type is no number
        } else {
            EXPECT_EQ(check.GetLoc().substr(0, 7), "Quoted ");
        }
    }
}

TEST(VyrHeadDocTable, RefusalsChangeNothing) {
    qwtest::ScratchDir dir;
    Tool empty(dir.path());
    empty.doc.Download();
    empty.doc.Upload();
    empty.doc.FixDivratio();
    empty.doc.CorrectTimes();
    EXPECT_EQ(empty.warnings,
              (std::vector<std::string>{"No files to extract data from !", "No Header file found !",
                                        "No files to extract data from !", "No files to extract data from !"}));
    MakeFolder(dir);
    // A new Tool, because the first one was built while the folder was still empty.
    Tool none(dir.path());
    // With nothing selected, Download takes all listed files, but these two commands refuse to
    // run.
    for (int i = 0; i < 4; ++i) none.doc.SetSelected(i, false);
    none.doc.SetDivratio();
    none.doc.RepairFiletimes();
    EXPECT_EQ(none.warnings, (std::vector<std::string>{"No files selected", "No files selected"}));
    EXPECT_FALSE(fs::exists(dir.path() + "header.txt"));
}

TEST(VyrHeadDocReport, OneLinePerPlaceAndDayAcrossFolders) {
    qwtest::ScratchDir dir;
    MakeFolder(dir);
    dir.Write("b/A1010101_00.zc", "unreadable");
    for (int i = 0; i < 4; ++i) {
        vyrFile v;
        ASSERT_EQ(v.OpenHeader(dir.path(), "", kNames[i]), 1);
        v.SetDate("20210305");
        // Two files for each place, all on one day, so the four recordings must shrink to two
        // report lines, each with the earlier start time of its pair.
        v.SetLoc(i < 2 ? "Wood" : "Lake");
        ASSERT_EQ(v.UpdateHeaderInFile(), 1);
    }
    dir.Folder("a");
    fs::copy_file(dir.path() + kNames[3], dir.path() + "a/V3060000_00.zc");  // same place: skipped
    Tool t(dir.path());
    t.doc.LocalityReport();
    const auto lines = Lines(qwtest::ReadFile(dir.path() + "LocRep.txt"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Start at: " + dir.path() + "\n");
    EXPECT_EQ(lines[1], "Relative Path\tDate       Time\tDate\tLoc\n");
    // The path column is empty for the start folder itself, and Loc is printed at its full 40
    // characters: "Wood" and 36 spaces.
    EXPECT_EQ(lines[2], "\t2021-03-05 22:00:00\t20210305\tWood" + std::string(36, ' ') + "\t\n");
    EXPECT_EQ(lines[3].substr(0, 21), "\t2021-03-05 23:00:00\t");
    EXPECT_EQ(lines[4], "Error in b/A1010101_00.zc\n");
}

class VyrHeadDocPositions : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFolder(dir);
        // The two track points at 22:00 share a position and differ in altitude, 10 and 30, so the
        // altitude reveals which of them was used. The waypoint at the end has its own column
        // layout, introduced by the second F line.
        gps = dir.Write("gps.txt",
                        "H R\nM E               WGS 84 100 +0.000000e+00 +0.000000e+00   +0   +0    +0\n"
                        "F Latitude   Longitude   Alt(m)   Date       Time     S\n"
                        "T N51.000000 W001.000000     10.0 2021-03-05 21:00:00 1\n"
                        "T N51.000000 W001.000000     10.0 2021-03-05 22:00:00 0\n"
                        "T N51.000000 W001.000000     30.0 2021-03-05 22:00:00 0\n"
                        "T N52.000000 W002.000000     50.0 2021-03-05 23:00:00 0\n"
                        "F\tIdent---\tLatitude\tLongitude\tAlt(m)\tDate\tTime\tComment\n"
                        "W\tRoost\tS10.5\tE20.25\t12.5\t2021-03-05\t01:02:03\tnear the oak\n");
    }
    qwtest::ScratchDir dir;
    std::string gps;
};

TEST_F(VyrHeadDocPositions, WaypointManualAndWaypointFile) {
    Tool t(dir.path());
    ASSERT_TRUE(t.doc.ChooseGpsFile(gps)) << t.doc.GetGpsError();
    ASSERT_EQ(t.doc.PositionItems().size(), 2u);
    EXPECT_EQ(t.doc.PositionItems()[0].text.substr(0, 10), "WP Roost  ");
    // Waypoints are numbered from 1 and tracks from kTrackItem + 1, so one selected number tells
    // both the kind and the item.
    EXPECT_EQ(t.doc.PositionItems()[1].number, VyrHeadDoc::kTrackItem + 1);

    t.doc.SetSelectedPosition(VyrHeadDoc::kTrackItem + 1);
    t.doc.Waypoint();
    EXPECT_EQ(t.warnings.back(), "Track selected, need Waypoint");
    t.doc.SetSelectedPosition(1);
    // The prompt is offered the waypoint's own altitude and may change it through the reference.
    // The negative half shows the rounding: -12.5 is stored as -13, where dropping the fraction
    // would give -12.
    t.doc.prompts().chooseAltitude = [](double& a) {
        EXPECT_EQ(a, 12.5);
        a = -12.5;
        return true;
    };
    // Files start out selected, so this leaves the first one as the only target.
    for (int i = 1; i < 4; ++i) t.doc.SetSelected(i, false);
    const auto before = Snapshot(dir.path());
    t.doc.Waypoint();
    auto after = Snapshot(dir.path());
    EXPECT_TRUE(AllWithin(Differences(before.at(kNames[0]), after.at(kNames[0])), {{kPosition, kPositionEnd}}));
    EXPECT_EQ(after.at(kNames[1]), before.at(kNames[1]));
    vyrFile check;
    ASSERT_EQ(check.OpenHeader(dir.path(), "", kNames[0]), 1);
    EXPECT_NEAR(check.GetLatitude(), -10.5, 1e-6);
    EXPECT_NEAR(check.GetLongitude(), 20.25, 1e-6);
    EXPECT_EQ(check.GetAltitude(), -13);

    VyrHeadManualPosition typed;
    t.doc.prompts().enterManual = [&typed](VyrHeadManualPosition& m) {
        m = {0, 120, 51.5, 0.25, 0, 1};
        typed = m;
        return true;
    };
    t.doc.SetSelected(0, false);
    t.doc.SetSelected(1, true);
    t.doc.EnterManual();
    ASSERT_EQ(check.OpenHeader(dir.path(), "", kNames[1]), 1);
    // The longitude was typed as a positive 0.25 and is stored as -0.25, so the side of the
    // meridian comes from the other typed values and not from a sign.
    EXPECT_NEAR(check.GetLatitude(), 51.5, 1e-6);
    EXPECT_NEAR(check.GetLongitude(), -0.25, 1e-6);
    EXPECT_EQ(check.GetAltitude(), 120);
    EXPECT_EQ(t.doc.GetManualPosition().elevation, 120);

    // One line per file with a position; the files without one are left out.
    std::string chosen;
    t.doc.prompts().chooseWayfile = [&](std::string& p) {
        p = dir.path() + "way.txt";
        return true;
    };
    // The second file is still selected, so both files with a position are written. In the lines
    // below, the sign becomes a letter: -10.5 is S10.500000 and -0.25 is W000.250000.
    t.doc.SetSelected(0, true);
    t.doc.MakeWaypointFile();
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "way.txt"),
              "W 1      S10.500000 E020.250000 Waypoint   I E  V3052200_00.zc\n"
              "W 2      N51.500000 W000.250000 Waypoint   I E  V3052230_00.zc\n");
}

// Along a track each file gets the position at its start time; two track
// points of the same time give the earlier point, never NaN.
TEST_F(VyrHeadDocPositions, TrackInterpolatesAndNeverWritesNaN) {
    Tool t(dir.path());
    ASSERT_TRUE(t.doc.ChooseGpsFile(gps));
    t.doc.SetSelectedPosition(1);
    t.doc.Track();
    EXPECT_EQ(t.warnings.back(), "Waypoint selected, need track");
    t.doc.SetSelectedPosition(VyrHeadDoc::kTrackItem + 1);
    t.doc.Track();
    // 23:30 lies past the track's last point: the earlier files keep their
    // new positions.
    EXPECT_EQ(t.warnings.back(), "Not all files included in chosen track");
    // The 22:00 file matches the doubled points and takes the earlier altitude, 10. The 22:30 file
    // lies halfway from the later one to 23:00: latitude (51 + 52) / 2 = 51.5 and altitude (30 +
    // 50) / 2 = 40. The 23:00 file falls exactly on the last point.
    const struct {
        double lat, lon;
        int alt;
    } expected[] = {{51.0, -1.0, 10}, {51.5, -1.5, 40}, {52.0, -2.0, 50}};
    for (int i = 0; i < 3; ++i) {
        vyrFile check;
        ASSERT_EQ(check.OpenHeader(dir.path(), "", kNames[i]), 1);
        EXPECT_TRUE(std::isfinite(check.GetLatitude()));
        EXPECT_NEAR(check.GetLatitude(), expected[i].lat, 1e-5) << i;
        EXPECT_NEAR(check.GetLongitude(), expected[i].lon, 1e-5) << i;
        EXPECT_EQ(check.GetAltitude(), expected[i].alt) << i;
        EXPECT_EQ(check.GetHeaderLine().find("nan"), std::string::npos);
    }
    vyrFile last;
    ASSERT_EQ(last.OpenHeader(dir.path(), "", kNames[3]), 1);
    // A file outside the track's time span gets no position at all, not the nearest point's.
    EXPECT_FALSE(last.HasPosition());
}

TEST(VyrHeadDocRepairs, DivisionRatiosFixAndSet) {
    qwtest::ScratchDir dir;
    MakeFolder(dir);
    ASSERT_EQ(qwtest::WriteSweepCalls(dir.path() + "V3052345_00.zc", 3, 12, 20000, VRT64(2021, 3, 5, 23, 45, 0, 0),
                                      80000, 40000, 10),
              "");
    dir.Write("V3052350_00.zc", std::string(200, '\0'));  // too short for a header
    const auto before = Snapshot(dir.path());
    Tool t(dir.path());
    // One prompt serves both commands, told apart by fix: FixDivratio turns 8 into 16, and
    // SetDivratio gives 32 to the files whatever they held. The count of 6 includes the file too
    // short for a header.
    t.doc.prompts().chooseDivRatio = [](bool fix, long selected, int& from, int& to) {
        EXPECT_EQ(selected, 6);
        from = fix ? 8 : 0;
        to = fix ? 16 : 32;
        return true;
    };
    t.doc.FixDivratio();
    auto after = Snapshot(dir.path());
    for (const char* name : kNames) {
        EXPECT_EQ(Differences(before.at(name), after.at(name)), std::vector<int>{kDivrat}) << name;
        EXPECT_EQ(after.at(name)[kDivrat], 16);
    }
    EXPECT_EQ(after.at("V3052345_00.zc"), before.at("V3052345_00.zc"));  // ratio 10 left alone

    t.doc.SetDivratio();
    after = Snapshot(dir.path());
    for (const auto& [name, bytes] : before) {
        if (name == "V3052350_00.zc") {
            EXPECT_EQ(after.at(name), bytes);
            continue;
        }
        // Compared with the bytes from before both commands, so the ratio is the only byte the two
        // of them together have changed, in the file with ratio 10 as well.
        EXPECT_EQ(Differences(bytes, after.at(name)), std::vector<int>{kDivrat}) << name;
        EXPECT_EQ(after.at(name)[kDivrat], 32);
    }
}

// Shifting by an hour renames files onto the names of other selected
// files' old times: the order must let every rename find its name free,
// whichever way the shift goes, and no file is ever replaced.
TEST(VyrHeadDocRepairs, CorrectTimesBothWaysNeverReplaces) {
    // Forward, 22:00 needs the name that 23:00 still holds, so the later files must move first;
    // backward, the earlier ones must. Going forward, the last two also cross midnight, which
    // changes the day in their names.
    for (const int seconds : {3600, -3600}) {
        SCOPED_TRACE(seconds);
        qwtest::ScratchDir dir;
        MakeFolder(dir);
        const auto before = Snapshot(dir.path());
        Tool t(dir.path());
        t.doc.prompts().chooseTimes = [seconds](VRT64& oldTime, VRT64& newTime, bool& rename) {
            EXPECT_EQ(oldTime, kTimes[0]);
            EXPECT_TRUE(rename);
            // Times add in microseconds. The cast is needed because 3600 * 1'000'000 is 3.6
            // billion, more than a 32-bit int can hold.
            newTime = oldTime + std::int64_t(seconds) * 1'000'000;
            return true;
        };
        t.doc.CorrectTimes();
        EXPECT_EQ(t.warnings, std::vector<std::string>{});
        const auto after = Snapshot(dir.path());
        // A file replaced during the renames would leave fewer than four.
        ASSERT_EQ(after.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            const VRT64 moved = kTimes[i] + std::int64_t(seconds) * 1'000'000;
            const std::string name = ZcFileHeader::MakeFileName(moved, true);
            ASSERT_EQ(after.count(name), 1u) << name;
            EXPECT_TRUE(AllWithin(Differences(before.at(kNames[i]), after.at(name)), {{kDateBlock, kDateBlockEnd}}));
            vyrFile check;
            ASSERT_EQ(check.OpenHeader(dir.path(), "", name), 1);
            EXPECT_EQ(check.GetStartTime(), moved);
        }
    }
}

TEST(VyrHeadDocRepairs, CorrectTimesStopsAtANameHeldByAnotherFile) {
    qwtest::ScratchDir dir;
    MakeFolder(dir);
    Tool t(dir.path());
    t.doc.SetSelected(3, false);  // 23:30 stays, and holds the name 22:30 + 1 h
    // With this one unselected too, both remaining files clash: 22:00 with 23:00, and 22:30 with
    // 23:30. One warning is given, and it names the file to be renamed, not the one holding the
    // name.
    t.doc.SetSelected(2, false);
    t.doc.prompts().chooseTimes = [](VRT64& oldTime, VRT64& newTime, bool&) {
        newTime = oldTime + std::int64_t(3600) * 1'000'000;
        return true;
    };
    const auto before = Snapshot(dir.path());
    t.doc.CorrectTimes();
    ASSERT_EQ(t.warnings.size(), 1u);
    EXPECT_EQ(t.warnings[0], "New Filename clashes\nfor filename V3052230_00.zc\n\nSeparate selected files");
    EXPECT_EQ(Snapshot(dir.path()), before);  // the clash was found before anything changed

    // Without renaming the names stay and only the times move.
    t.warnings.clear();
    t.doc.prompts().chooseTimes = [](VRT64& oldTime, VRT64& newTime, bool& rename) {
        newTime = oldTime - std::int64_t(60) * 1'000'000;
        rename = false;
        return true;
    };
    t.doc.CorrectTimes();
    EXPECT_EQ(t.warnings, std::vector<std::string>{});
    vyrFile check;
    // Still found under its 22:30 name, though its stored time is now one minute earlier.
    ASSERT_EQ(check.OpenHeader(dir.path(), "", kNames[1]), 1);
    EXPECT_EQ(check.GetStartTime(), VRT64(2021, 3, 5, 22, 29, 0, 0));
}

TEST(VyrHeadDocRepairs, RepairFiletimesTakesTheNamesTime) {
    qwtest::ScratchDir dir;
    // Each case pairs the time in a file name with a stored start time; changed tells whether the
    // command should replace the stored time with the name's.
    struct Case {
        std::string name;
        VRT64 stored;
        bool changed;
    };
    const Case cases[] = {
        {"V3052200.00#", VRT64(2021, 3, 5, 22, 0, 5, 0), true},        // 5 s off
        {"V3052201.00#", VRT64(2021, 3, 5, 22, 1, 0, 500000), false},  // half a second
        {"v3052202.00#", VRT64(2021, 3, 5, 21, 2, 0, 0), true},        // lower case
        {"V0052200.00#", VRT64(2021, 3, 5, 22, 0, 5, 0), false},       // month 0: not examinable
        {"V3052203_00.zc", VRT64(2021, 3, 5, 22, 0, 5, 0), false},     // 14 characters
    };
    for (const Case& c : cases) ASSERT_EQ(qwtest::WriteSweepCalls(dir.path() + c.name, 2, 12, 20000, c.stored), "");
    Tool t(dir.path());
    t.doc.RepairFiletimes();
    // The first three names are checked and two of them changed, as half a second is within
    // tolerance. The month 0 name and the 14-character name make up the two that could not be.
    EXPECT_EQ(
        t.informed,
        "Finshed\n\n3 checked\n2 changed\n2 could not be checked/changed because\n  filename not a valid datetime");
    for (const Case& c : cases) {
        vyrFile check;
        ASSERT_EQ(check.OpenHeader(dir.path(), "", c.name), 1);
        if (c.changed) {
            // The names to be applied all have 00 seconds, so the new time must be a whole number
            // of minutes, 60'000'000 microseconds each; the 5 seconds of the first case have to
            // disappear.
            EXPECT_EQ(check.GetStartTime().GetValue() % 60'000'000, 0) << c.name;
        } else {
            EXPECT_EQ(check.GetStartTime(), c.stored) << c.name;
        }
    }
}

}  // namespace
