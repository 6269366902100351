#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <vector>

#include "formats/VRfileVFL.h"
#include "formats/VRfileVML.h"
#include "formats/VRfileVNL.h"
#include "formats/VRfileVPL.h"
#include "formats/VRfiletext.h"
#include "tests/core/ScratchFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

using testfiles::Slurp;
using testfiles::Spit;
using testfiles::TempPath;

// Records which Close ran, to show the base calls it through the virtual table.
class CountingFile : public VRfiletext {
public:
    bool Close() override {
        ++closes;
        return VRfiletext::Close();
    }
    int closes = 0;
};

}  // namespace

TEST(VRfiletext, WritesCrLfAndReadsLinesBack) {
    std::string p = TempPath("base_lines.txt");
    VRfiletext f;
    ASSERT_EQ(f.OpenForWrite(p), 1);
    EXPECT_EQ(f.WriteLine("one\n\ntwo\tx\n"), 1);
    EXPECT_EQ(f.WriteLine("last"), 1);  // no line end: the caller decides
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(Slurp(p), "one\r\n\r\ntwo\tx\r\nlast");

    ASSERT_EQ(f.OpenForRead(p), 1);
    std::string line;
    EXPECT_EQ(f.ReadLine(line), 1);
    EXPECT_EQ(line, "one");
    EXPECT_EQ(f.ReadLine(line), 1);  // an empty line is a line, not the end
    EXPECT_EQ(line, "");
    EXPECT_EQ(f.ReadLine(line), 1);
    EXPECT_EQ(line, "two\tx");
    EXPECT_EQ(f.ReadLine(line), 1);  // last line without a line end
    EXPECT_EQ(line, "last");
    EXPECT_EQ(f.ReadLine(line), 0);
    EXPECT_EQ(line, "");
    EXPECT_EQ(f.ReadLine(line), 0);
}

// A season's result file runs past the size at which its bytes are sent to
// the disk while it is written: every line stays whole and in order, and
// the same object writes a second file from its start.
TEST(VRfiletext, LongFilesKeepEveryLineInOrder) {
    VRfiletext f;
    for (const char* name : {"long_one.txt", "long_two.txt"}) {
        const std::string p = TempPath(name);
        ASSERT_EQ(f.OpenForWrite(p), 1);
        std::string expected;
        for (int i = 0; i < 9000; ++i) {
            const std::string text =
                "line " + std::to_string(i) + std::string(static_cast<std::size_t>(400 + i % 797), 'x');
            if (i % 3 == 0) {
                ASSERT_EQ(f.WriteLine(text + "\n"), 1);
            } else {
                ASSERT_EQ(f.WriteEndedLines(text + "\r\n"), 1);
            }
            expected += text + "\r\n";
        }
        ASSERT_GT(expected.size(), std::size_t{5} << 20);
        EXPECT_TRUE(f.Close());
        EXPECT_TRUE(Slurp(p) == expected) << name;
        fs::remove(p);
    }
}

TEST(VRfiletext, WrongDirectionAndClosedState) {
    std::string p = TempPath("base_dir.txt");
    VRfiletext f;
    EXPECT_TRUE(f.Close());  // nothing open: true, nothing changes
    std::string line = "junk";
    EXPECT_EQ(f.ReadLine(line), -1);
    EXPECT_EQ(line, "");
    EXPECT_EQ(f.GetLastError(), "File not open for reading");

    ASSERT_EQ(f.OpenForWrite(p), 1);
    line = "junk";
    EXPECT_EQ(f.ReadLine(line), -1);
    EXPECT_EQ(line, "");
    ASSERT_TRUE(f.Close());
    ASSERT_EQ(f.OpenForRead(p), 1);
    EXPECT_EQ(f.WriteLine("x\n"), -1);
    EXPECT_EQ(f.GetLastError(), "File not open for writing");
}

TEST(VRfiletext, OpenModes) {
    std::string missing = TempPath("base_missing.txt");
    fs::remove(missing);
    VRfiletext f;
    EXPECT_EQ(f.OpenForRead(missing), 0);
    EXPECT_EQ(f.GetLastError(), "OpenForRead failed");
    EXPECT_EQ(f.OpenForModify(missing), 0);
    EXPECT_EQ(f.GetLastError(), "OpenForModify failed");
    EXPECT_FALSE(f.IsOpenForReading());
    EXPECT_FALSE(f.IsOpenForWriting());
    EXPECT_FALSE(fs::exists(missing));  // modify never creates

    std::string p = TempPath("base_trunc.txt");
    Spit(p, "old contents\r\n");
    ASSERT_EQ(f.OpenForWrite(p), 1);
    f.Close();
    EXPECT_EQ(fs::file_size(p), 0u);

    // The family's text, then the reason.
    EXPECT_EQ(f.OpenForWrite(TempPath("no_such_dir/x.txt")), 0);
    EXPECT_EQ(f.GetLastError(), "OpenForWrite failed: Cannot create a file beside " + TempPath("no_such_dir/x.txt") +
                                    ": " + std::strerror(ENOENT));
}

TEST(VRfiletext, OpeningAgainClosesThroughTheSubclass) {
    std::string p = TempPath("base_virtual.txt");
    Spit(p, "a\r\n");
    CountingFile f;
    ASSERT_EQ(f.OpenForRead(p), 1);
    int before = f.closes;
    ASSERT_EQ(f.OpenForModify(p), 1);
    EXPECT_EQ(f.closes, before + 1);
    EXPECT_TRUE(f.IsOpenForReading());
    EXPECT_TRUE(f.IsOpenForWriting());
}

TEST(VRfiletext, RootPaths) {
    EXPECT_TRUE(VRfiletext::IsRootPath("/data/bats/"));
    EXPECT_TRUE(VRfiletext::IsRootPath("/"));
    EXPECT_TRUE(VRfiletext::IsRootPath("C:\\data\\"));
    EXPECT_FALSE(VRfiletext::IsRootPath(""));
    EXPECT_FALSE(VRfiletext::IsRootPath("/data/bats"));
    EXPECT_FALSE(VRfiletext::IsRootPath("data/"));
    EXPECT_FALSE(VRfiletext::IsRootPath("C:\\data"));
}

// A text holding CR or LF (a Linux folder may be named so) would split its
// line and plant lines of its own in a result file. Every writer refuses it
// with -5 (or through the notifier where nothing is returned) and writes
// nothing for it; the rest of the file stays as it would be.
TEST(VRfiletext, ResultFilesRefuseTextsWithLineBreaks) {
    ScratchFolder scratch;
    const std::string& dir = scratch.path();
    std::vector<std::string> notes;
    auto note = [&notes](const std::string& t) { notes.push_back(t); };
    const VRT64 t(2020, 7, 15, 21, 30, 45, 0);

    VRfiletext base;
    ASSERT_EQ(base.OpenForWrite(dir + "base.txt"), 1);
    EXPECT_EQ(base.WriteOneLine("a\r"), -5);
    EXPECT_NE(base.GetLastError().find("line break"), std::string::npos);
    EXPECT_EQ(base.WriteOneLine("b"), 1);
    EXPECT_TRUE(base.Close());
    EXPECT_EQ(Slurp(dir + "base.txt"), "b\r\n");

    {
        VRfileVNL w;
        ASSERT_TRUE(w.OpenListForWrite(dir + "list.vnl"));
        EXPECT_EQ(w.WriteRootLine("/data/\n!/other/"), -5);
        ASSERT_EQ(w.WriteRootLine("/data/"), 1);
        EXPECT_EQ(w.AddField("Ba\r\nts"), -5);
        ASSERT_EQ(w.AddField("Bats"), 1);
        ASSERT_EQ(w.AddField(""), 1);
        w.BeginRecord("site\n1.zc", t);
        w.AddValue(1);
        EXPECT_EQ(w.WriteRecord(), -5);
        w.BeginRecord("site2.zc", t);
        w.AddValue(2);
        EXPECT_EQ(w.WriteRecord(), 1);
        EXPECT_TRUE(w.Close());
    }
    EXPECT_EQ(Slurp(dir + "list.vnl"),
              "Vireta List File\r\n!/data/\r\n$Path\tDate\tTime\tBats\r\nsite2.zc\t2020-07-15\t21:30:45\t2\r\n");

    {
        VRfileVFL f;
        f.SetNotifier(note);
        ASSERT_EQ(f.OpenForWrite(dir + "scan_VFL.txt"), 1);
        EXPECT_EQ(f.WriteRootLine("/data/\r"), -5);
        ASSERT_EQ(f.WriteRootLine("/data/"), 1);
        f.ClearFields();
        EXPECT_EQ(f.AddField("B\nats"), -5);
        ASSERT_EQ(f.AddField("Bats"), 1);
        f.WriteFieldHeader();
        f.BeginFolder("/data/a\nb/");
        f.AddCount(0, 3);
        f.BeginFolder("/data/ok/");
        f.AddCount(0, 1);
        EXPECT_TRUE(f.Close());
    }
    EXPECT_EQ(Slurp(dir + "scan_VFL.txt"), "Vireta Folder File\r\n!/data/\r\n$Path\tTotal\tBats\r\nok/\t1\t1\r\n");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("a b/"), std::string::npos);

    {
        VRfileVML w;
        ASSERT_EQ(w.OpenForWrite(dir + "scan_VML.txt"), 1);
        EXPECT_EQ(w.WriteHeader("/data/\n!/x/"), -5);
        ASSERT_EQ(w.WriteHeader("/data/"), 1);
        VRfilterResult r;
        ASSERT_EQ(w.SetFileName("a\n.zc"), 1);
        EXPECT_EQ(w.WriteRecord(r), -5);
        ASSERT_EQ(w.SetFileName("b.zc"), 1);
        EXPECT_EQ(w.WriteRecord(r), 1);
        EXPECT_TRUE(w.Close());
        VRfileVML back;
        ASSERT_EQ(back.OpenForRead(dir + "scan_VML.txt"), 1);
        ASSERT_EQ(back.ReadRecord(r), 1);
        EXPECT_EQ(r.FileName, "        b.zc");
        EXPECT_EQ(back.ReadRecord(r), 0);
        EXPECT_EQ(Slurp(dir + "scan_VML.txt").find("/x/"), std::string::npos);
    }

    // The period file numbers its folder lines without gaps: a tree or
    // folder path that cannot stand on one line ends the file with the
    // reason, and nothing is joined.
    for (int where = 0; where < 3; ++where) {
        SCOPED_TRACE(where);
        notes.clear();
        const std::string p = dir + "scan" + std::to_string(where) + "_VPL.txt";
        VRfileVPL w;
        w.SetNotifier(note);
        ASSERT_EQ(w.OpenPeriodForWrite(p), 1);
        w.SetInterval(VRT64(15 * VRT64::Minute), 0);
        if (where == 0) {
            EXPECT_EQ(w.SetTreePath("/data/\n'/x/"), -5);
        } else {
            ASSERT_EQ(w.SetTreePath("/data/"), 1);
            w.ResetFields();
            w.AddField(where == 1 ? "Ba\nts" : "Bats");
            EXPECT_EQ(w.WriteFieldHeader(), where == 1 ? -5 : 1);
            if (where == 2) w.WriteFolderLine("/data/a\nb/");
        }
        EXPECT_FALSE(w.Close());
        EXPECT_NE(w.GetLastError().find("line break"), std::string::npos) << w.GetLastError();
        EXPECT_EQ(notes.size(), 1u);
        EXPECT_EQ(Slurp(p).find("'/x/"), std::string::npos);
    }
}
