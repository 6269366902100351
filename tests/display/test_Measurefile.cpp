#include "display/Measurefile.h"

#include <gtest/gtest.h>

#include "tests/core/FileSizeLimit.h"
#include "tests/core/Watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ScratchDir.h"
#include "tests/support/FileBytes.h"

namespace {

// A path in a fresh folder of this process's scratch folder.
std::string TempPath(const char* name) { return qwtest::FreshFolder(std::string("measurefile_") + name) + name; }

VRfilterResult SampleCall() {
    VRfilterResult c;
    c.FileName = "/data/night 1/P1234567.zc";
    c.st = 123;
    c.Dur = 4567;       // 4.57 ms
    c.Prev = 0;         // no neighbour
    c.Next = 98766;     // 98.77 ms
    c.Fmax = 81234567;  // 81.23 kHz
    c.Fmin = 40000000;
    c.Fmean = 55556000;
    c.Tknee = 1500;
    c.Fknee = 45000000;
    c.Qk = 12340;
    c.Tc = 4000;
    c.Fc = 41000000;
    c.S1 = 250500;
    c.Sc = -12000;
    c.Qual = 3210;
    c.Pmc = 98160;  // 98.2 with one decimal
    return c;
}

// The stored header: the text-mode stream turns its "\r\n" into "\r\r\n".
const std::string kStoredHeader =
    "    Filename\t    st\t    Dur\t     Prev\t     Next\t   Fmax\t   Fmin\t  Fmean\t    Tk\t     Fk\t"
    "     Qk\t    Tc\t     Fc\t      S1\t      Sc\t  Qual\t    Pmc\t\r\r\n";

}  // namespace

TEST(Measurefile, HeaderThenRowsStoredWithTextModeLineEnds) {
    EXPECT_EQ(std::string(Measurefile::kHeader).size(), 145u);
    const std::string path = TempPath("Params.txt");
    Measurefile m;
    VRfilterResult c = SampleCall();
    ASSERT_EQ(m.AppendCall(path, c), 1);
    c.FileName = "short.zc";
    ASSERT_EQ(m.AppendCall(path, c), 1);
    EXPECT_EQ(m.IsOpen, 0);

    const std::string row1 =
        "P1234567.zc\t   123\t   4.57\t     0.00\t    98.77\t  81.23\t  40.00\t  55.56\t  1.50\t"
        "  45.00\t  12.34\t  4.00\t  41.00\t  250.50\t  -12.00\t  3.21\t   98.2\t\r\n";
    const std::string row2 = "    short.zc" + row1.substr(row1.find('\t'));
    EXPECT_EQ(qwtest::ReadFile(path), kStoredHeader + " " + row1 + row2);
}

TEST(Measurefile, LongNamesStayWholeAndWindowsPathsLoseTheirFolder) {
    VRfilterResult c = SampleCall();
    c.FileName = "C:\\bats\\a_rather_long_name.zc";
    const std::string row = Measurefile::FormatRow(c);
    EXPECT_EQ(row.substr(0, row.find('\t')), "a_rather_long_name.zc");
    EXPECT_EQ(row.substr(row.size() - 2), "\t\n");
}

TEST(Measurefile, FileWithContentGetsOnlyRows) {
    const std::string path = TempPath("other.txt");
    {
        std::ofstream out(path, std::ios::binary);
        out << "something else\n";
    }
    Measurefile m;
    ASSERT_EQ(m.AppendCall(path, SampleCall()), 1);
    const std::string text = qwtest::ReadFile(path);
    EXPECT_EQ(text.rfind("something else\n ", 0), 0u);
    EXPECT_EQ(text.find("Filename"), std::string::npos);
}

TEST(Measurefile, StepResultsAndFailuresAreReported) {
    Measurefile m;
    EXPECT_EQ(m.WriteRow(SampleCall()), 0);
    EXPECT_EQ(m.Close(), 0);

    EXPECT_EQ(m.AppendCall("/nonexistent-folder/x/Params.txt", SampleCall()), -1);
    EXPECT_EQ(m.IsOpen, 0);
    EXPECT_EQ(m.TakeErrorText(), "Measure File failed to open");
    EXPECT_EQ(m.TakeErrorText(), "");

    // A full disk: the header cannot be written, and nothing claims success.
    const std::string path = TempPath("Full.txt");
    {
        FileSizeLimit full(60);
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(m.Open(path), -1);
        EXPECT_EQ(m.IsOpen, 0);
        EXPECT_EQ(m.TakeErrorText(), "File Exception writing Measurefile header");
    }
    EXPECT_EQ(qwtest::ReadFile(path), "");

    // The name is the user's: a FIFO (which an open for writing would wait
    // on for a reader for ever) or a device is refused at once.
    const std::string fifo = TempPath("Fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Watchdog watchdog;
    for (const std::string& odd : {fifo, std::string("/dev/full")}) {
        SCOPED_TRACE(odd);
        if (!std::filesystem::exists(odd)) continue;
        EXPECT_EQ(m.AppendCall(odd, SampleCall()), -1);
        EXPECT_EQ(m.IsOpen, 0);
        EXPECT_EQ(m.TakeErrorText(), "Measure File failed to open - not a regular file");
    }
}

// A row that does not fit (a full disk) is taken back whole, so the next
// row starts on a line of its own instead of joining a half row.
TEST(Measurefile, AFailedRowLeavesNoPartOfItBehind) {
    const std::string path = TempPath("Params.txt");
    Measurefile m;
    ASSERT_EQ(m.AppendCall(path, SampleCall()), 1);
    const std::string before = qwtest::ReadFile(path);
    {
        FileSizeLimit full(before.size() + 60);
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(m.AppendCall(path, SampleCall()), -1);
        EXPECT_EQ(m.TakeErrorText(), "File Exception writing Measurefile");
    }
    EXPECT_EQ(qwtest::ReadFile(path), before);
    ASSERT_EQ(m.AppendCall(path, SampleCall()), 1);
    const std::string after = qwtest::ReadFile(path);
    EXPECT_EQ(after, before + after.substr(before.size()));
    EXPECT_EQ(after.substr(before.size()), before.substr(kStoredHeader.size()));
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
