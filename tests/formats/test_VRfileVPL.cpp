/*
 * Feeds counts to the period file writer and compares the finished text, then reads such files
 * back. A writer is opened, given its interval, tree path and fields, and writes the column heads;
 * after that each folder line is followed by that folder's counts. The finished file has all
 * folder lines above the interval table, and it takes its final name only in Close or the
 * destructor. The other tests cover wrong call order, damaged headers and a replacement that
 * fails.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/FileSizeLimit.h"
#include "TestFiles.h"
#include "formats/VRfileVPL.h"

using testfiles::FreshDir;
using testfiles::Slurp;
using testfiles::Spit;
namespace fs = std::filesystem;

namespace {

// The names in a folder, sorted (hidden ones too).
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the comparisons below need the sort.
    std::sort(names.begin(), names.end());
    return names;
}

VRT64 At(int y, int mo, int d, int h, int mi) { return VRT64(y, mo, d, h, mi, 0, 0); }

struct Writer {
    VRfileVPL file;
    std::vector<std::string> shown;
    Writer() {
        // The lambda holds this Writer's address, so hand a Writer on by reference and do not copy
        // it.
        file.SetNotifier([this](const std::string& t) { shown.push_back(t); });
    }
};

}  // namespace

TEST(VRfileVPL, IntervalLengths) {
    std::string dir = FreshDir("vpl_len");
    struct Case {
        std::int64_t length;
        std::int64_t expected;
    };
    const std::int64_t m = VRT64::Minute;
    // Pairs a requested length with the supported one it is raised to, for example 11 minutes to
    // 15 and 31 to 60. Anything over an hour becomes a whole day.
    const Case cases[] = {{VRT64::Hour, 60 * m},
                          {VRT64::Hour + 1, VRT64::Day},
                          {90 * VRT64::Second, 5 * m},
                          {0, 0},
                          {30 * m, 30 * m},
                          {31 * m, 60 * m},
                          {1, m},
                          {11 * m, 15 * m}};
    for (const auto& c : cases) {
        // The length is read back from the written file's column heads.
        Writer w;
        ASSERT_EQ(w.file.OpenPeriodForWrite(dir + "l.txt"), 1);
        w.file.SetInterval(VRT64(c.length), 0);
        w.file.ResetFields();
        w.file.AddField("A");
        w.file.WriteFieldHeader();
        w.file.Close();
        bool nights = Slurp(dir + "l.txt").find("Night") != std::string::npos;
        // Only a day interval has a Night column in its heads; shorter ones have Start and End. An
        // hour must therefore show no "Night", and an hour plus one unit must show it.
        EXPECT_EQ(nights, c.expected == VRT64::Day) << c.length;
    }
}

TEST(VRfileVPL, WritesJoinedFileAndReadsItBack) {
    std::string dir = FreshDir("vpl_rt");
    std::string p = dir + "scan_VPL.TXT";  // the extension test is case-blind
    {
        Writer w;
        ASSERT_EQ(w.file.OpenPeriodForWrite(p), 1);
        // The second argument asks for file counts: with 1 each field gets a Files and a Calls
        // column, with 0 only the calls.
        w.file.SetInterval(VRT64(15 * VRT64::Minute), 1);
        ASSERT_EQ(w.file.SetTreePath("/data/"), 1);
        // Leaves just the Total field at index 0, so Bats becomes field 1 and Noise field 2.
        // AddCount below uses these numbers.
        w.file.ResetFields();
        w.file.AddField("Bats");
        w.file.AddField("Noise");
        ASSERT_EQ(w.file.WriteFieldHeader(), 1);
        w.file.WriteFolderLine("/data/site1/");
        w.file.AddCount(At(2020, 7, 15, 21, 7), 1, 3);
        // A count with no calls still adds a file to Total but none to its own field. The 21:00
        // line therefore has 3 files and 3 + 0 + 5 = 8 calls in Total, but only 1 file and 3 calls
        // for Bats.
        w.file.AddCount(At(2020, 7, 15, 21, 14), 1, 0);
        w.file.AddCount(At(2020, 7, 15, 21, 14), 2, 5);
        w.file.AddCount(At(2020, 7, 15, 21, 15), 1, 2);  // opens the next interval
        w.file.WriteFolderLine("/data/empty/");          // no counts: no interval line
        w.file.WriteFolderLine("/data/site2/");
        // Intervals are aligned to the clock and not to the first count, so 23:50 falls into 23:45
        // to 00:00.
        w.file.AddCount(At(2020, 7, 15, 23, 50), 1, 1);
        EXPECT_TRUE(w.file.Close());
        EXPECT_TRUE(w.shown.empty());
    }
    // No part file or temporary file may remain once Close has joined the result.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"scan_VPL.TXT"});
    EXPECT_EQ(Slurp(p),
              "Vireta Period File\r\n'VPL version : 2.0\r\n'Starting tree at:\r\n'/data/\r\n\r\n"
              "!\t     1\t/data/site1/\r\n!\t     2\t/data/empty/\r\n!\t     3\t/data/site2/\r\n"
              "\r\n"
              "Index\tStart           \tEnd  \tTotal\t\tBats\t\tNoise\t\r\n"
              "     \t                \t     \tFiles\tCalls\tFiles\tCalls\tFiles\tCalls\r\n"
              "     1\t2020-07-15 21:00\t21:15\t3\t8\t1\t3\t1\t5\r\n"
              "     1\t2020-07-15 21:15\t21:30\t1\t2\t1\t2\t0\t0\r\n"
              "     3\t2020-07-15 23:45\t00:00\t1\t1\t1\t1\t0\t0\r\n");

    VRfileVPL r;
    ASSERT_EQ(r.OpenPeriodForRead(p), 1);
    EXPECT_EQ(r.GetTreePath(), "/data/");
    EXPECT_TRUE(r.HasFileCounts());
    ASSERT_EQ(r.GetFieldCount(), 3);
    EXPECT_EQ(r.GetFieldName(0), "Total");
    EXPECT_EQ(r.GetFieldName(2), "Noise");
    // First record: read by OpenPeriodForRead.
    EXPECT_TRUE(r.IsNewFolder());  // the column lines left no current folder
    EXPECT_EQ(r.GetFolderPath(), "/data/site1/");
    EXPECT_EQ(r.GetIntervalStart(), At(2020, 7, 15, 21, 0));
    EXPECT_EQ(r.GetInterval(), VRT64(15 * VRT64::Minute));
    EXPECT_EQ(r.GetFieldFiles(0), 3);
    EXPECT_EQ(r.GetFieldCalls(0), 8);
    EXPECT_EQ(r.GetFieldFiles(1), 1);
    EXPECT_EQ(r.GetFieldCalls(2), 5);
    ASSERT_EQ(r.ReadRecord(), 1);
    EXPECT_FALSE(r.IsNewFolder());
    EXPECT_EQ(r.GetIntervalStart(), At(2020, 7, 15, 21, 15));
    ASSERT_EQ(r.ReadRecord(), 1);
    // Folder 2 has a line but no records, so the reader goes from folder 1 straight to 3. The path
    // is found by the number in the record, not by counting changes of folder.
    EXPECT_TRUE(r.IsNewFolder());
    EXPECT_EQ(r.GetFolderPath(), "/data/site2/");
    // Ends at midnight: still a 15-minute interval, not a negative one.
    EXPECT_EQ(r.GetIntervalStart(), At(2020, 7, 15, 23, 45));
    EXPECT_EQ(r.GetInterval(), VRT64(15 * VRT64::Minute));
    EXPECT_EQ(r.ReadRecord(), 0);
}

TEST(VRfileVPL, NightsAndCallsOnly) {
    std::string dir = FreshDir("vpl_night");
    std::string p = dir + "n.txt";
    Writer w;
    ASSERT_EQ(w.file.OpenPeriodForWrite(p), 1);
    // Two hours is more than the longest interval below a day, so the file is written by nights.
    w.file.SetInterval(VRT64(2 * VRT64::Hour), 0);
    w.file.SetTreePath("/d/");
    w.file.ResetFields();
    w.file.AddField("Bats");
    w.file.WriteFieldHeader();
    w.file.WriteFolderLine("/d/");
    w.file.AddCount(At(2020, 7, 15, 21, 0), 1, 2);
    w.file.AddCount(At(2020, 7, 16, 3, 0), 1, 4);   // same night, dated 15 July
    // A night runs from noon to noon: 03:00 on 16 July adds its 4 calls to the 2 of 15 July,
    // giving 6, while 12:00 sharp already opens the night of 16 July.
    w.file.AddCount(At(2020, 7, 16, 12, 0), 1, 1);  // next night
    ASSERT_TRUE(w.file.Close());
    EXPECT_EQ(Slurp(p),
              "Vireta Period File\r\n'VPL version : 2.0\r\n'Starting tree at:\r\n'/d/\r\n\r\n"
              "!\t     1\t/d/\r\n\r\n"
              "Index\tNight     \tTotal\tBats\r\n"
              "     1\t2020-07-15\t6\t6\r\n"
              "     1\t2020-07-16\t1\t1\r\n");
    VRfileVPL r;  // night lines are no interval records
    EXPECT_EQ(r.OpenPeriodForRead(p), 0);
}

TEST(VRfileVPL, OutOfOrderAndBadPaths) {
    std::string dir = FreshDir("vpl_order");
    Writer w;
    // A name that does not end in .txt is refused and nothing is opened.
    EXPECT_EQ(w.file.OpenPeriodForWrite(dir + "scan.csv"), 0);
    EXPECT_FALSE(w.file.IsOpenForWriting());
    w.file.SetInterval(VRT64(VRT64::Minute), 0);
    w.file.ResetFields();
    // Both calls report through the notifier, one text each.
    EXPECT_EQ(w.shown, (std::vector<std::string>{"File not open", "File not open"}));
    ASSERT_EQ(w.file.OpenPeriodForWrite(dir + "o.txt"), 1);
    w.shown.clear();
    // With the file open but no interval set, ResetFields is refused, so SetInterval has to come
    // before it.
    w.file.ResetFields();
    w.file.SetInterval(VRT64(VRT64::Minute), 0);
    w.file.ResetFields();
    EXPECT_EQ(w.file.WriteFieldHeader(), 0);  // only "Total"
    EXPECT_EQ(w.shown, (std::vector<std::string>{"No interval set", "No fields set"}));
}

TEST(VRfileVPL, ReaderNeedsEveryHeaderPart) {
    std::string dir = FreshDir("vpl_hdr");
    const std::string head = "Vireta Period File\r\n'VPL version : 2.0\r\n'Starting tree at:\r\n'/d/\r\n\r\n";
    // One column for each field and no second head line, which is the form without file counts.
    const std::string cols = "\r\nIndex\tStart           \tEnd  \tTotal\tA\r\n";
    const std::string rec = "     1\t2020-07-15 21:00\t21:15\t3\t3\r\n";
    // The entries break the header further and further down: first line, version, tree path,
    // folder lines, records. The last three share a good head, so their failure must come from
    // what follows it.
    const std::vector<std::string> bad = {
        "",
        "Vireta List File\r\n",
        "Vireta Period File\r\n'VPL version : 0.0\r\n",
        "Vireta Period File\r\nx\r\n",
        "Vireta Period File\r\n'VPL version : 2.0\r\n'Starting tree at:\r\n'relative\r\n",
        head + cols + rec,                         // no folder line
        head + "!\t     2\t/d/\r\n" + cols + rec,  // folder numbers start at 1
        head + "!\t     1\t/d/\r\n" + cols,        // no record
    };
    for (const auto& bytes : bad) {
        Spit(dir + "b.txt", bytes);
        VRfileVPL r;
        EXPECT_EQ(r.OpenPeriodForRead(dir + "b.txt"), 0) << bytes;
    }
    // A Windows-written file reads too.
    Spit(dir + "w.txt",
         "Vireta Period File\r\n'VPL version : 2.0\r\n'Starting tree at:\r\n'C:\\d\\\r\n\r\n"
         "!\t     1\tC:\\d\\\r\n" +
             cols + rec);
    VRfileVPL r;
    ASSERT_EQ(r.OpenPeriodForRead(dir + "w.txt"), 1);
    EXPECT_EQ(r.GetTreePath(), "C:\\d\\");
    // With calls only, the single number of a field is its calls, and its file count reads as 0.
    EXPECT_FALSE(r.HasFileCounts());
    EXPECT_EQ(r.GetFieldCalls(1), 3);
    EXPECT_EQ(r.GetFieldFiles(1), 0);
}

TEST(VRfileVPL, FailedJoinIsReportedAndLosesNothing) {
    std::string dir = FreshDir("vpl_join");
    std::string p = dir + "j.txt";
    Writer w;
    ASSERT_EQ(w.file.OpenPeriodForWrite(p), 1);
    w.file.SetInterval(VRT64(VRT64::Minute), 0);
    w.file.SetTreePath("/d/");
    w.file.ResetFields();
    w.file.AddField("A");
    w.file.WriteFieldHeader();
    w.file.WriteFolderLine("/d/");
    // Something else takes the main path while the scan runs.
    fs::create_directories(p + "/x");
    EXPECT_FALSE(w.file.Close());
    // The family's text, then the reason.
    EXPECT_EQ(w.file.GetLastError(),
              "File Exception writing to a file: Cannot replace " + p + ": " + std::strerror(EISDIR));
    EXPECT_TRUE(fs::is_directory(p + "/x"));
    // The unfinished result is removed as well, so only the folder that took the name is left.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"j.txt"});
}

// A rewrite goes to a temporary file of its own: the old result stays whole
// until the new one replaces it in one step, a full disk keeps it, and a
// user's file that happens to carry a temporary-looking name is never used.
TEST(VRfileVPL, RewriteReplacesTheOldFileWholeOrNotAtAll) {
    std::string dir = FreshDir("vpl_whole");
    std::string p = dir + "res_VPL.txt";
    const std::string old(25000, 'o');
    Spit(p, old);
    Spit(dir + "res_VPL_tmp.txt", "the user's own file");
    // Leaves the file open for the caller, so that the old contents can be checked before Close.
    // Its result covers only the open; write errors are left for Close to report.
    auto writeScan = [&](Writer& w, int nights) {
        if (w.file.OpenPeriodForWrite(p) != 1) return false;
        w.file.SetInterval(VRT64(VRT64::Minute), 1);
        w.file.SetTreePath("/d/");
        w.file.ResetFields();
        w.file.AddField("Bats");
        w.file.WriteFieldHeader();
        w.file.WriteFolderLine("/d/site/");
        // Each unit of the argument is 60 counts one minute apart, and with a one-minute interval
        // every count gets its own line: 60 lines for 1, 300 for 5.
        for (int i = 0; i < nights * 60; ++i) w.file.AddCount(At(2021, 6, 1, 20, 0) + VRT64::Minute * i, 1, 2);
        return true;
    };
    {
        Writer w;
        ASSERT_TRUE(writeScan(w, 1));
        EXPECT_EQ(Slurp(p), old);  // still the old file while the scan runs
        EXPECT_TRUE(w.file.Close());
    }
    EXPECT_NE(Slurp(p), old);
    // rfind with position 0 matches only at the very start, so this tests the first line.
    EXPECT_EQ(Slurp(p).rfind("Vireta Period File\r\n", 0), 0u);
    EXPECT_EQ(Slurp(dir + "res_VPL_tmp.txt"), "the user's own file");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"res_VPL.txt", "res_VPL_tmp.txt"}));

    // The old contents take 25,000 bytes, so they must be written before the limit of 8,000 is
    // set.
    Spit(p, old);
    {
        Writer w;
        FileSizeLimit full(8000);
        ASSERT_TRUE(full.ok());
        ASSERT_TRUE(writeScan(w, 5));  // about 9,000 bytes
        EXPECT_FALSE(w.file.Close());
        EXPECT_FALSE(w.file.GetLastError().empty());
    }
    // The failed write stayed in its temporary file, so the old contents are still whole.
    EXPECT_EQ(Slurp(p), old);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"res_VPL.txt", "res_VPL_tmp.txt"}));
}

TEST(VRfileVPL, DestructorFinishesTheFile) {
    std::string dir = FreshDir("vpl_dtor");
    {
        VRfileVPL w;
        ASSERT_EQ(w.OpenPeriodForWrite(dir + "d.txt"), 1);
        // The file ends here without interval, fields or Close, so the destructor has to join what
        // there is.
        w.SetTreePath("/d/");
    }
    EXPECT_EQ(Names(dir), std::vector<std::string>{"d.txt"});
    // The last two empty lines are the one after the tree path and the one that divides folder
    // lines from the table; both are written even when those parts are empty.
    EXPECT_EQ(Slurp(dir + "d.txt"),
              "Vireta Period File\r\n'VPL version : 2.0\r\n'Starting tree at:\r\n'/d/\r\n\r\n\r\n");
}
