#include <gtest/gtest.h>

#include <algorithm>

#include "FormatsTestSupport.h"
#include "formats/vyrFile.h"

namespace {

// A type-132 file with every header field set, read back by its header.
void MakeFile(const std::string& folder, vyrFile& v) {
    ASSERT_EQ(v.StartRecording(8, 5'000'000, 10000, 5, 50, folder, 0, 1, 1), 0);
    v.SetTape("T17");
    v.SetDate("20210305");
    v.SetLoc("Old wood");
    v.SetSpecies("PIPPIP,MYODAU note");
    v.SetSpec("D240x");
    v.SetNote("a note");
    v.SetNote1("  a second note");
    waypoint w;
    w.valid = 1;
    w.latitude = 51.1234567;
    w.longitude = -1.7654321;
    w.altitude = 120;
    v.SetPositionFromWaypoint(w);
    v.SetStartTime(VRT64(2021, 3, 5, 22, 7, 9, 123456));
    v.SetPathName(folder + "V3052207_09.zc");
    ASSERT_EQ(v.WriteType132(0), 0);
    ASSERT_EQ(v.OpenHeader(folder, "", "V3052207_09.zc"), 1);
}

std::string Column(const std::string& line, int n) {
    std::size_t a = 0;
    for (int i = 0; i < n; ++i) a = line.find('\t', a) + 1;
    return line.substr(a, line.find('\t', a) - a);
}

std::string WithColumn(std::string line, int n, const std::string& value) {
    std::size_t a = 0;
    for (int i = 0; i < n; ++i) a = line.find('\t', a) + 1;
    return line.replace(a, line.find('\t', a) - a, value);
}

TEST(vyrFileHeaderLine, LineRoundTripsForType132) {
    ScratchFolder dir;
    vyrFile v;
    MakeFile(dir.path(), v);
    const std::string line = v.GetHeaderLine();
    EXPECT_EQ(line.substr(0, 21), "V3052207_09.zc\t 132\tZ");
    EXPECT_EQ(v.GetHeaderTitles().substr(0, 18), "Name        \tType\t");
    EXPECT_EQ(Column(line, 10), "123456");

    vyrFile r;
    ASSERT_EQ(r.ParseHeaderLine(line, dir.path()), 1) << r.GetErrorText();
    EXPECT_EQ(r.GetPathName(), dir.path() + "V3052207_09.zc");
    EXPECT_EQ(r.GetType(), 132);
    EXPECT_EQ(r.GetIdCode(), "Z3 PIC");
    EXPECT_EQ(r.GetDivRatio(), 8);
    EXPECT_EQ(r.GetStartTime(), VRT64(2021, 3, 5, 22, 7, 9, 123456));
    EXPECT_EQ(r.GetDatum(), "WGS84     ");
    EXPECT_EQ(r.GetZone(), "DDD");
    EXPECT_EQ(r.GetPositionForm(), 1);
    EXPECT_DOUBLE_EQ(r.GetLatitude(), 51.12346);
    EXPECT_DOUBLE_EQ(r.GetLongitude(), -1.76543);
    EXPECT_EQ(r.GetAltitude(), 120);
    EXPECT_EQ(r.GetHeaderTexts(), v.GetHeaderTexts());  // Note1 included
}

// Loading a file gives the line of its header as reading the header does,
// for file after file with one object, and the blank line for a file that
// does not load.
TEST(vyrFileHeaderLine, LoadedFileHasTheLineOfItsHeader) {
    ScratchFolder dir;
    vyrFile v;
    MakeFile(dir.path(), v);
    const std::string first = v.GetHeaderLine();
    v.SetLoc("Other wood");
    v.SetStartTime(VRT64(2021, 3, 6, 1, 2, 3, 4));
    v.SetPathName(dir.path() + "V3060102_03.zc");
    ASSERT_EQ(v.WriteType132(0), 0);
    ASSERT_EQ(v.OpenHeader(dir.path(), "", "V3060102_03.zc"), 1);
    const std::string second = v.GetHeaderLine();
    ASSERT_NE(first, second);
    qwtest::WriteFile(dir.path() + "bad.zc",
                      "not a recording, but long enough to be read as one" + std::string(300, ' '));

    vyrFile r;
    ASSERT_EQ(r.LoadFile(dir.path(), "V3052207_09.zc"), 0);
    EXPECT_EQ(r.GetHeaderLine(), first);
    ASSERT_EQ(r.LoadFile(dir.path(), "V3060102_03.zc"), 0);
    ASSERT_EQ(r.LoadFile(dir.path(), "V3052207_09.zc"), 0);
    ASSERT_EQ(r.LoadFile(dir.path(), "V3060102_03.zc"), 0);
    EXPECT_EQ(r.GetHeaderLine(), second);
    ASSERT_EQ(r.LoadFile(dir.path(), "bad.zc"), 1);
    EXPECT_EQ(r.GetHeaderLine(), vyrFile().GetHeaderLine());
}

TEST(vyrFileHeaderLine, RangesShortLinesQuotesAndNames) {
    ScratchFolder dir;
    vyrFile v;
    MakeFile(dir.path(), v);
    const std::string line = v.GetHeaderLine();
    struct Case {
        int column;
        std::string value;
        int result;
    };
    const Case cases[] = {
        {4, "1900", 1},     {4, "2027", 1},   {4, "1899", 0},     {4, "10000", 0},
        {5, "13", 0},       {7, "24", 0},     {17, "10000", 0},   {17, "-999", 1},
        {1, "133", 0},      {3, "65", 0},     {12, "90.1", 0},    {0, "../V3052207_09.zc", 0},
        {0, "sub/x.zc", 0}, {0, "C:x.zc", 0}, {0, "x\x01.zc", 0}, {1, std::string(40, '1'), 0},
    };
    for (const Case& c : cases) {
        vyrFile r;
        EXPECT_EQ(r.ParseHeaderLine(WithColumn(line, c.column, c.value), dir.path()), c.result)
            << c.column << " " << c.value;
        if (c.result == 0) {
            EXPECT_FALSE(r.IsHeaderValid());
        }
    }

    // A line that ends early is refused whole: the fields it lacks would
    // otherwise be whatever the previous line left in the object.
    vyrFile s;
    ASSERT_EQ(s.ParseHeaderLine(line, dir.path()), 1);
    for (std::size_t cut : {std::size_t(1), std::size_t(3), std::size_t(12), std::size_t(23)}) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < cut; ++i) at = line.find('\t', at) + 1;
        EXPECT_EQ(s.ParseHeaderLine(line.substr(0, at) + "\n", dir.path()), 0) << cut;
        EXPECT_FALSE(s.IsHeaderValid());
        EXPECT_EQ(s.UpdateHeaderInFile(), 0);
    }
    // A number column that is not a number, or a quoted one, is refused too.
    for (const char* bad : {"x8", "8x", "\"8\"", ""}) {
        vyrFile n;
        EXPECT_EQ(n.ParseHeaderLine(WithColumn(line, 3, bad), dir.path()), 0) << bad;
    }
    // Only ZC file names are taken.
    vyrFile z;
    EXPECT_EQ(z.ParseHeaderLine(WithColumn(line, 0, "header.txt"), dir.path()), 0);

    vyrFile q;
    ASSERT_EQ(q.ParseHeaderLine(WithColumn(line, 21, "\"NYCNOC EPTSER\""), dir.path()), 1);
    EXPECT_EQ(q.GetSpecies(), "NYCNOC EPTSER" + std::string(37, ' '));

    // A note typed beyond the Note column's 73 characters runs on into
    // Note1, joined by one blank; a Note column that fits leaves Note1 alone.
    vyrFile n;
    const std::string longNote = std::string(73, 'a') + "bc";
    ASSERT_EQ(n.ParseHeaderLine(WithColumn(WithColumn(line, 24, "\"tail\""), 23, longNote), dir.path()), 1);
    EXPECT_EQ(n.GetNote(), std::string(73, 'a'));
    EXPECT_EQ(n.GetNote1(), "bc tail" + std::string(73, ' '));
    ASSERT_EQ(n.ParseHeaderLine(WithColumn(line, 23, "short"), dir.path()), 1);
    EXPECT_EQ(n.GetNote1(), v.GetNote1());
}

// A TAB or line break inside a header text must not shift the columns of
// the one-line form: the writer puts a blank in its place, and a line whose
// columns do not line up (a tab inside a column) is refused rather than
// read as shifted fields and written into a file.
TEST(vyrFileHeaderLine, ControlCharactersCannotShiftColumns) {
    ScratchFolder dir;
    vyrFile v;
    MakeFile(dir.path(), v);
    v.SetSpecies("Myodau\tPippip");
    v.SetNote("one\r\ntwo");
    ASSERT_EQ(v.UpdateHeaderInFile(), 1);
    ASSERT_EQ(v.OpenHeader(dir.path(), "", "V3052207_09.zc"), 1);
    ASSERT_EQ(v.GetSpecies().substr(0, 13), "Myodau\tPippip");
    const std::string line = v.GetHeaderLine();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 25);
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 1);

    // The line goes through a header table into another file's header.
    const std::string other = "V3052207_10.zc";
    WriteBytes(dir.path() + other, ReadBytes(dir.path() + "V3052207_09.zc"));
    vyrFile r;
    ASSERT_EQ(r.ParseHeaderLine(WithColumn(line, 0, other), dir.path()), 1) << r.GetErrorText();
    EXPECT_EQ(r.GetSpecies(), "Myodau Pippip" + std::string(37, ' '));
    EXPECT_EQ(r.GetSpec(), "D240x" + std::string(11, ' '));
    EXPECT_EQ(r.GetNote().substr(0, 8), "one  two");
    ASSERT_EQ(r.UpdateHeaderInFile(), 1);
    vyrFile back;
    ASSERT_EQ(back.OpenHeader(dir.path(), "", other), 1);
    EXPECT_EQ(back.GetSpec(), "D240x" + std::string(11, ' '));
    EXPECT_EQ(back.GetNote1(), v.GetNote1());

    // A tab inside a text column: every column behind it is one place off.
    for (int column : {18, 21, 24}) {
        vyrFile shifted;
        std::string bad = WithColumn(line, column, "Myodau\tPippip");
        EXPECT_EQ(shifted.ParseHeaderLine(bad, dir.path()), 0) << column;
        EXPECT_FALSE(shifted.IsHeaderValid());
        EXPECT_EQ(shifted.UpdateHeaderInFile(), 0);
    }
    // Text after the tab that ends the line is one column too many as well.
    vyrFile extra;
    EXPECT_EQ(extra.ParseHeaderLine(line.substr(0, line.size() - 1) + "x\n", dir.path()), 0);
    vyrFile blankEnd;
    EXPECT_EQ(blankEnd.ParseHeaderLine(line.substr(0, line.size() - 1) + " \r\n", dir.path()), 1);
}

TEST(vyrFileHeaderLine, LocationReportHasOneLinePerPlaceAndDay) {
    ScratchFolder dir;
    vyrFile v;
    MakeFile(dir.path(), v);
    std::string out;
    v.BeginLocationReport(out);
    EXPECT_EQ(out, "Relative Path\tDate       Time\tDate\tLoc\n");
    dir.Folder("night1");
    ASSERT_EQ(v.OpenHeader(dir.path(), "night1/", "../V3052207_09.zc"), 1);
    ASSERT_EQ(v.AppendLocationLine(out), 1);
    EXPECT_EQ(out, "night1/\t2021-03-05 22:07:09\t20210305\tOld wood" + std::string(32, ' ') + "\t\n");
    std::string again = "untouched";
    EXPECT_EQ(v.AppendLocationLine(again), 0);
    EXPECT_EQ(again, "untouched");
    vyrFile empty;
    EXPECT_EQ(empty.AppendLocationLine(again), -1);
}

}  // namespace
