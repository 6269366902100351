#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/VRfiletext.h"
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

    EXPECT_EQ(f.OpenForWrite(TempPath("no_such_dir/x.txt")), 0);
    EXPECT_EQ(f.GetLastError(), "OpenForWrite failed");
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
