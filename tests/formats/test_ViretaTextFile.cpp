/*
 * Pins down the text file layer: the column line it writes and parses, and plain line reading and
 * writing below it. Opening for writing puts out the column line, opening for reading consumes it
 * and rebuilds the columns and the separator from it, and appending leaves it alone. One object
 * serves both directions in turn, so the tests also check that calls for the direction not open
 * fail with -1.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/ViretaTextFile.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

using testfiles::Slurp;
using testfiles::Spit;
using testfiles::TempPath;

struct Col {
    std::string name;
    int width;
};

// Copies names and widths into plain values that can be compared by index.
std::vector<Col> Columns(const ViretaTextFile& f) {
    std::vector<Col> out;
    for (int i = 0; i < f.GetColumnCount(); ++i) out.push_back({f.GetColumn(i)->name, f.GetColumn(i)->width});
    return out;
}

}  // namespace

TEST(ViretaTextFile, ColumnLineAsWritten) {
    std::string p = TempPath("vtf_write.txt");
    {
        ViretaTextFile f;
        f.SetFile(p, '\t');
        // A column with a width is padded with blanks to that width and gets no separator, while
        // width 0 puts the separator after the name. So A1 fills six characters and B2 follows
        // directly, with a tab behind it.
        f.AddColumn("A1", 6);
        f.AddColumn("B2", 0);
        ASSERT_EQ(f.OpenForWrite(), 0);
        EXPECT_EQ(f.WriteLine("1\t2\t"), 0);
        EXPECT_EQ(f.CloseWrite(), 0);
        EXPECT_EQ(f.CloseWrite(), -1);
    }
    EXPECT_EQ(Slurp(p), "A1    B2\t\r\n1\t2\t\r\n");

    ViretaTextFile g;  // no separator: widths are dropped, names back to back
    g.SetFile(p, 0);
    g.AddColumn("Time", 8);
    g.AddColumn("Val", 5);
    EXPECT_EQ(g.GetColumn(0)->width, 0);
    ASSERT_EQ(g.OpenForWrite(), 0);
    g.CloseWrite();
    EXPECT_EQ(Slurp(p), "TimeVal\r\n");
}

TEST(ViretaTextFile, ColumnLineAsRead) {
    // A name followed by the separator gets its own length as width, and a last name that runs to
    // the end of the line gets -1. Without a separator the widths are 0. A result of -33 means
    // that the line could not be split, and one column still holds its whole text.
    struct Case {
        std::string line;
        int result;
        char sep;
        std::vector<std::pair<std::string, int>> cols;
    };
    const std::vector<Case> cases = {
        {"DateTime\tTemp1\tRH1\t", 0, '\t', {{"DateTime", 8}, {"Temp1", 5}, {"RH1", 3}}},
        {"DateTime\tTemp1\tRH1", 0, '\t', {{"DateTime", 8}, {"Temp1", 5}, {"RH1", -1}}},
        {"Ab,Cd\tx", 0, ',', {{"Ab", 2}, {"Cd\tx", -1}}},
        {"Name \tVal\tZ", 0, '\t', {{"Name", 5}, {"Val", 3}}},  // final single character dropped
        {"x,yz,w", 0, ',', {{"x,yz,w", 1}}},
        {"Time  Value  Flag", 0, 0, {{"Time", 0}, {"Value", 0}, {"Flag", 0}}},
        {"OneWord", -33, 0, {{"OneWord", 0}}},
        {"", -33, 0, {{"", 0}}},
    };
    std::string p = TempPath("vtf_read.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Spit(p, c.line + "\r\nrest\r\n");
        ViretaTextFile f;
        f.SetPath(p);
        EXPECT_EQ(f.OpenForRead(), c.result);
        EXPECT_EQ(f.Separator, c.sep);
        auto got = Columns(f);
        // This must stop the test on a mismatch, because the loop below indexes both lists by the
        // same count.
        ASSERT_EQ(got.size(), c.cols.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.cols[i].first);
            EXPECT_EQ(got[i].width, c.cols[i].second);
        }
        EXPECT_EQ(f.IsOpenForReading(), c.result == 0);
    }
}

TEST(ViretaTextFile, LinesAppendAndWrongDirection) {
    std::string p = TempPath("vtf_lines.txt");
    // The append check below needs the file to be absent, whatever an earlier run left behind.
    fs::remove(p);
    ViretaTextFile f;
    EXPECT_EQ(f.OpenForWrite(), -1);  // no path
    f.SetFile(p, '\t');
    EXPECT_EQ(f.OpenForAppend(), -2);  // missing file is not created
    EXPECT_FALSE(fs::exists(p));
    f.AddColumn("A", 0);
    ASSERT_EQ(f.OpenForWrite(), 0);
    f.WriteLine("1");
    f.CloseWrite();
    ASSERT_EQ(f.OpenForAppend(), 0);
    f.WriteLine("2");
    f.CloseWrite();
    EXPECT_EQ(Slurp(p), "A\t\r\n1\r\n2\r\n");

    ASSERT_EQ(f.OpenForRead(), 0);
    EXPECT_EQ(f.WriteLine("x"), -1);
    std::string line;
    // The column line was consumed by the opening, so the first line read is the first data line.
    EXPECT_EQ(f.ReadLine(line), 0);
    EXPECT_EQ(line, "1");
    EXPECT_EQ(f.ReadLine(line), 0);
    EXPECT_EQ(line, "2");
    EXPECT_EQ(f.ReadLine(line), -1);
    // Opening for writing closes the reading.
    ASSERT_EQ(f.OpenForAppend(), 0);
    EXPECT_FALSE(f.IsOpenForReading());
    EXPECT_EQ(f.ReadLine(line), -1);
    EXPECT_EQ(f.CloseRead(), -1);

    Spit(p, "A\tB\n1\t2\n");  // LF-only files read too
    // The append opened above was not closed, so OpenForRead has to take over from it.
    ASSERT_EQ(f.OpenForRead(), 0);
    EXPECT_EQ(f.ReadLine(line), 0);
    EXPECT_EQ(line, "1\t2");
}
