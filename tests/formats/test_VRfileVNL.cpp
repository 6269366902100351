/*
 * Checks the tab-separated list file from both sides: lists written through the class are compared
 * byte for byte on disk, and hand-made bytes are fed to its reader. A writer needs a fixed order:
 * open, root line, field names ended by an empty name, then BeginRecord, AddValue and WriteRecord
 * for each record. Reading opens the list, which already parses the header and first record, then
 * repeats ReadRecord until it gives 0. The tests also cover replacing an existing list and zeroing
 * a value inside the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/VRfileVNL.h"
#include "tests/core/FileSizeLimit.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

using testfiles::Slurp;
using testfiles::Spit;
const auto& TempDir = testfiles::FreshDir;

// Ends after the column line with two fields, so a record appended to it needs exactly two values.
const std::string kHeader = "Vireta List File\r\n!/data/\r\n$Path\tDate\tTime\tBats\tNoise\r\n";

// A reader that records the texts the user would be shown.
struct Reader {
    VRfileVNL list;
    std::vector<std::string> shown;
    Reader() {
        // The lambda holds this Reader's address, so a Reader must stay where it was built and not
        // be copied or moved.
        list.SetNotifier([this](const std::string& t) { shown.push_back(t); });
    }
};

}  // namespace

TEST(VRfileVNL, WriteThenReadBack) {
    std::string dir = TempDir("vnl_rt");
    std::string p = dir + "scan.vnl";
    {
        VRfileVNL w;
        ASSERT_TRUE(w.OpenListForWrite(p));
        ASSERT_EQ(w.WriteRootLine("/data/"), 1);
        ASSERT_EQ(w.AddField("Bats"), 1);
        ASSERT_EQ(w.AddField("Noise"), 1);
        // The empty name ends the field list; records are accepted only after it.
        ASSERT_EQ(w.AddField(""), 1);
        w.BeginRecord("site1/20200715_213045.zc", VRT64(2020, 7, 15, 21, 30, 45, 0));
        w.AddValue(12);
        w.AddValue(0);
        ASSERT_EQ(w.WriteRecord(), 1);
        w.BeginRecord("site2/b.zc", VRT64(2021, 1, 2, 3, 4, 5, 0));
        w.AddValue(-1);
        w.AddValue(7);
        ASSERT_EQ(w.WriteRecord(), 1);
        ASSERT_TRUE(w.Close());
    }
    EXPECT_EQ(Slurp(p), kHeader +
                            "site1/20200715_213045.zc\t2020-07-15\t21:30:45\t12\t0\r\n"
                            "site2/b.zc\t2021-01-02\t03:04:05\t-1\t7\r\n");

    Reader r;
    ASSERT_TRUE(r.list.OpenListForRead(p));
    EXPECT_EQ(r.list.GetRootPath(), "/data/");  // recordings not beside the list
    ASSERT_EQ(r.list.GetFieldCount(), 2);
    EXPECT_EQ(r.list.GetFieldName(0), "Bats");
    EXPECT_EQ(r.list.GetFieldName(1), "Noise");
    // An index past the last field gives an empty name, and below a value of 0, not an error. A
    // caller cannot tell that 0 from a stored one, so it has to check GetFieldCount first.
    EXPECT_EQ(r.list.GetFieldName(2), "");
    // The header reader already read the first record; it comes again.
    ASSERT_EQ(r.list.ReadRecord(), 1);
    EXPECT_EQ(r.list.GetPath(), "site1/20200715_213045.zc");
    EXPECT_EQ(r.list.GetTime(), VRT64(2020, 7, 15, 21, 30, 45, 0));
    EXPECT_EQ(r.list.GetFieldValue(0), 12);
    EXPECT_EQ(r.list.GetFieldValue(2), 0);
    ASSERT_EQ(r.list.ReadRecord(), 1);
    EXPECT_EQ(r.list.GetPath(), "site2/b.zc");
    EXPECT_EQ(r.list.GetFieldValue(0), -1);
    EXPECT_EQ(r.list.GetFieldValue(1), 7);
    // 0 is the normal end of the list and shows the user nothing, unlike the -5 of a corrupt line.
    EXPECT_EQ(r.list.ReadRecord(), 0);
    EXPECT_TRUE(r.shown.empty());
}

TEST(VRfileVNL, WriterOutOfOrder) {
    std::string dir = TempDir("vnl_order");
    VRfileVNL w;
    // Without an open file the calls give 0; once a file is open, a call made too early gives -3
    // instead.
    EXPECT_EQ(w.WriteRootLine("/data/"), 0);
    EXPECT_EQ(w.AddField("x"), 0);
    EXPECT_EQ(w.WriteRecord(), 0);
    ASSERT_TRUE(w.OpenListForWrite(dir + "o.vnl"));
    EXPECT_EQ(w.AddField("x"), -3);
    // BeginRecord returns nothing, so a record begun too early is only reported by WriteRecord.
    w.BeginRecord("a.zc", VRT64(2020, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(w.WriteRecord(), -3);
    EXPECT_EQ(w.GetLastError(), "List record written before the list's header or without a path");
    // A root must be absolute and end in a separator: "/data" and "C:\data" lack the end, "data/"
    // the start. A refused root writes nothing and the writer waits for a good one, as the single
    // ! line in the bytes below shows.
    for (const char* bad : {"", "/data", "data/", "C:\\data"}) EXPECT_EQ(w.WriteRootLine(bad), -5) << bad;
    ASSERT_EQ(w.WriteRootLine("C:\\data\\"), 1);
    // No field: the column line has no field and no record can be written.
    ASSERT_EQ(w.AddField(""), 1);
    w.BeginRecord("a.zc", VRT64(2020, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(w.WriteRecord(), -3);
    EXPECT_EQ(w.GetLastError(), "A list without fields holds no records");
    w.Close();
    EXPECT_EQ(Slurp(dir + "o.vnl"), "Vireta List File\r\n!C:\\data\\\r\n$Path\tDate\tTime\r\n");

    Reader r;  // such a list cannot be read
    EXPECT_FALSE(r.list.OpenListForRead(dir + "o.vnl"));
    EXPECT_EQ(r.shown, std::vector<std::string>{"List file $ line corrupt"});

    VRfileVNL w2;  // value count must match the fields
    ASSERT_TRUE(w2.OpenListForWrite(dir + "o2.vnl"));
    w2.WriteRootLine("/d/");
    w2.AddField("A");
    w2.AddField("B");
    w2.AddField("");
    w2.BeginRecord("a.zc", VRT64(2020, 1, 1, 0, 0, 0, 0));
    // One value for two fields: the record is refused but stays in the writer with its value.
    // Adding the second value therefore completes it, and the next WriteRecord succeeds.
    w2.AddValue(1);
    EXPECT_EQ(w2.WriteRecord(), -3);
    EXPECT_EQ(w2.GetLastError(), "List record holds 1 values for 2 fields");
    w2.AddValue(2);
    EXPECT_EQ(w2.WriteRecord(), 1);
    // A successful write does not clear the record either; BeginRecord is what starts an empty
    // one.
    EXPECT_EQ(w2.WriteRecord(), 1);  // the same record again
}

TEST(VRfileVNL, HeaderErrors) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"", "Cannot read list file"},
        {"Vireta List File \r\n!/d/\r\n", "List file corrupt - line 1"},
        {"Vireta List File\r\n$Path\tDate\tTime\tA\r\n", "List file lacks ! line"},
        {"Vireta List File\r\n!data\r\n$Path\tDate\tTime\tA\r\n", "List file ! line corrupt"},
        {"Vireta List File\r\n!/d/\r\n'only a comment\r\n", "List file empty"},
        {"Vireta List File\r\n!/d/\r\n$Path\tDate\tA\r\n", "List file $ line corrupt"},
        {kHeader + "a.zc\t2020-07-15\t21:30:45\t1\r\n", "List file corrupt"},
    };
    std::string dir = TempDir("vnl_hdr");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Spit(dir + "h.vnl", c.bytes);
        Reader r;
        EXPECT_FALSE(r.list.OpenListForRead(dir + "h.vnl"));
        // Exactly one text for each failure: a second message for the same fault would fail here
        // too.
        EXPECT_EQ(r.shown, std::vector<std::string>{c.shown});
        EXPECT_FALSE(r.list.IsOpenForReading());
        // The failed open leaves the list closed, so reading gives 0 as at the end of a list, not
        // an error code.
        EXPECT_EQ(r.list.ReadRecord(), 0);
    }
    Reader missing;  // a failed open shows nothing
    EXPECT_FALSE(missing.list.OpenListForRead(dir + "none.vnl"));
    EXPECT_TRUE(missing.shown.empty());
}

TEST(VRfileVNL, ReaderToleranceAndCorruptLines) {
    std::string dir = TempDir("vnl_read");
    std::string p = dir + "r.vnl";
    // Blanks vanish from field names; "!" alone is an empty root; lines before
    // the "!" and "$" lines are skipped; comments and empty lines between
    // records are skipped; "+5" is integer text.
    Spit(p,
         "Vireta List File\r\nnoise\r\n!\r\n'x\r\n$Path\tDate\tTime\tMy otis\t\tNyc\r\n"
         "'comment\r\n\r\n  a.zc\t2020-07-15\t21:30:45\t+5\t0\t 3 \r\n"
         "b.zc\t2020-07-15\t21:30:46\t1\t2\r\n"
         "c.zc\t2020-07-15\t21:30:47\t5x\t0\t0\r\n");
    Reader r;
    ASSERT_TRUE(r.list.OpenListForRead(p));
    EXPECT_EQ(r.list.GetRootPath(), "");
    // Two tabs in a row make a nameless field that still counts, so the $ line gives Myotis, an
    // empty name and Nyc. When reading, an empty name does not end the fields as it does in
    // AddField.
    ASSERT_EQ(r.list.GetFieldCount(), 3);
    EXPECT_EQ(r.list.GetFieldName(0), "Myotis");
    EXPECT_EQ(r.list.GetFieldName(1), "");
    EXPECT_EQ(r.list.GetFieldName(2), "Nyc");
    ASSERT_EQ(r.list.ReadRecord(), 1);
    EXPECT_EQ(r.list.GetPath(), "a.zc");
    EXPECT_EQ(r.list.GetFieldValue(0), 5);
    // The value was written as " 3 ": blanks around a number are dropped, as are those before the
    // path. ZeroFieldInPlace depends on this, because it pads with blanks.
    EXPECT_EQ(r.list.GetFieldValue(2), 3);
    EXPECT_EQ(r.list.ReadRecord(), -5);  // one value fewer than the fields
    EXPECT_EQ(r.shown, std::vector<std::string>{"List file corrupt"});
    EXPECT_EQ(r.list.ReadRecord(), 0);  // closed now

    // The first record is good, so the open succeeds and the fault only appears on the second
    // ReadRecord: "5x" has text after its digits and is no integer.
    Spit(p, kHeader + "a.zc\t2020-07-15\t21:30:45\t1\t2\r\nc.zc\t2020-07-15\t21:30:47\t5x\t0\r\n");
    Reader r2;
    ASSERT_TRUE(r2.list.OpenListForRead(p));
    ASSERT_EQ(r2.list.ReadRecord(), 1);
    EXPECT_EQ(r2.list.ReadRecord(), -5);
    EXPECT_EQ(r2.shown, std::vector<std::string>{"List file corrupt"});
}

TEST(VRfileVNL, ListMovedWithItsRecordingsTakesItsOwnFolderAsRoot) {
    std::string dir = TempDir("vnl_moved");
    fs::create_directories(dir + "site1");
    // The recording only has to exist beside the list under the path of the first record; its
    // contents do not matter. Without it the reader would keep the root from the ! line, as in
    // WriteThenReadBack.
    Spit(dir + "site1/a.zc", "x");
    // Written on Windows: Windows root, backslash in the record path.
    Spit(dir + "l.vnl",
         "Vireta List File\r\n!C:\\old\\\r\n$Path\tDate\tTime\tA\r\n"
         "site1\\a.zc\t2020-07-15\t21:30:45\t1\r\n");
    Reader r;
    ASSERT_TRUE(r.list.OpenListForRead(dir + "l.vnl"));
    EXPECT_EQ(r.list.GetRootPath(), dir);
    // The record paths are converted as the check converted them.
    ASSERT_EQ(r.list.ReadRecord(), 1);
    EXPECT_EQ(r.list.GetPath(), "site1/a.zc");
}

// Writing a list replaces the old one whole: it stays as it was until Close,
// and a write that fails (here a full disk) leaves it untouched.
TEST(VRfileVNL, RewriteKeepsTheOldListUntilItIsComplete) {
    std::string dir = TempDir("vnl_rewrite");
    const std::string p = dir + "scan.vnl";
    const std::string old = kHeader + std::string("a.zc\t2020-07-15\t21:30:45\t1\t0\r\n");
    // Writes a list with the given number of records over p and tells whether every step worked.
    // The loop stops at the first failed record.
    auto write = [&](int records) {
        VRfileVNL w;
        bool ok =
            w.OpenListForWrite(p) && w.WriteRootLine("/data/") == 1 && w.AddField("Bats") == 1 && w.AddField("") == 1;
        for (int i = 0; ok && i < records; ++i) {
            w.BeginRecord("night/P" + std::to_string(i) + ".zc", VRT64(2021, 6, 1, 22, 0, 0, 0));
            w.AddValue(i);
            ok = w.WriteRecord() == 1;
        }
        if (ok) {
            EXPECT_EQ(Slurp(p), old);  // untouched while being written
        }
        // Close comes first in the expression so that it also runs after a failed record. A write
        // error may surface in WriteRecord or only here, and either way the result is false.
        return w.Close() && ok;
    };
    Spit(p, old);
    {
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(write(400));  // about 16,000 bytes
    }
    EXPECT_EQ(Slurp(p), old);
    // Counts the entries in the folder: one means that the failed write left no temporary file
    // beside the list.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    EXPECT_TRUE(write(3));
    // 18 is the length of the first line: 16 characters plus CR and LF.
    EXPECT_EQ(Slurp(p).substr(0, 18), "Vireta List File\r\n");
    EXPECT_NE(Slurp(p).find("night/P2.zc\t2021-06-01\t22:00:00\t2\r\n"), std::string::npos);
}

TEST(VRfileVNL, ZeroFieldInPlaceKeepsTheLength) {
    std::string dir = TempDir("vnl_zero");
    std::string p = dir + "z.vnl";
    const std::string body =
        "a.zc\t2020-07-15\t21:30:45\t12\t0\r\n"
        "'note\r\n"
        "b.zc\t2020-07-15\t21:30:46\t-345\t7\r\n";
    Spit(p, kHeader + body);
    const auto size = fs::file_size(p);

    VRfileVNL m;
    ASSERT_TRUE(m.OpenListForModify(p));
    ASSERT_EQ(m.ReadRecord(), 1);
    // Edits act on the record read last, and the field index counts from 0 after the time column,
    // so field 1 is Noise.
    EXPECT_EQ(m.ZeroFieldInPlace(1), 0);  // already 0: nothing written
    EXPECT_EQ(m.ZeroFieldInPlace(0), 1);
    EXPECT_EQ(m.GetFieldValue(0), 0);
    EXPECT_EQ(m.ZeroFieldInPlace(0), 0);
    ASSERT_EQ(m.ReadRecord(), 1);  // reading goes on after the edit
    EXPECT_EQ(m.GetPath(), "b.zc");
    // "-345" takes four characters with its sign, so it becomes three blanks and a 0. Keeping the
    // width means no later byte has to move.
    EXPECT_EQ(m.ZeroFieldInPlace(0), 1);
    // A missing field gives the same 0 as a value that is already zero; only 1 means that the file
    // was changed.
    EXPECT_EQ(m.ZeroFieldInPlace(5), 0);  // no such field
    EXPECT_EQ(m.ReadRecord(), 0);
    ASSERT_TRUE(m.Close());

    EXPECT_EQ(fs::file_size(p), size);
    EXPECT_EQ(Slurp(p), kHeader +
                            "a.zc\t2020-07-15\t21:30:45\t 0\t0\r\n"
                            "'note\r\n"
                            "b.zc\t2020-07-15\t21:30:46\t   0\t7\r\n");
    Reader r;  // still readable
    ASSERT_TRUE(r.list.OpenListForRead(p));
    ASSERT_EQ(r.list.ReadRecord(), 1);
    EXPECT_EQ(r.list.GetFieldValue(0), 0);

    // A file opened only for reading cannot be edited.
    ASSERT_EQ(r.list.ReadRecord(), 1);
    // Field 1 of b.zc holds 7, so the -1 comes from the way the file was opened and not from a
    // value that is already zero.
    EXPECT_EQ(r.list.ZeroFieldInPlace(1), -1);
}
