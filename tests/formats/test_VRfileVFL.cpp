/*
 * Checks VRfileVFL by the exact bytes it writes, its return codes and its notices. The calls have
 * an order: open, root line, ClearFields and AddField, field header, then BeginFolder and AddCount
 * for each folder. A folder's line is written only when the next folder begins or Close is called,
 * so the last one depends on Close.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/VRfileVFL.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

using testfiles::Slurp;
using testfiles::TempPath;

}  // namespace

TEST(VRfileVFL, FolderLinesWithFileCounts) {
    std::string p = TempPath("scan_VFL.txt");
    std::vector<std::string> notes;
    VRfileVFL f;
    f.SetNotifier([&](const std::string& t) { notes.push_back(t); });
    ASSERT_EQ(f.OpenForWrite(p), 1);
    f.SetCountFiles(1);
    EXPECT_EQ(f.WriteRootLine("/data/"), 1);
    f.ClearFields();
    EXPECT_EQ(f.AddField("Bats"), 1);
    f.AddCount(0, 5);  // before the column heads: ignored
    f.WriteFieldHeader();
    f.BeginFolder("/data/");
    // A count of 0 still makes a file in the total, but not in the field: 0, 4 and 2 give 3 files
    // with 6 calls in all, and 2 files with 6 calls for Bats.
    f.AddCount(0, 0);
    f.AddCount(0, 4);
    f.AddCount(0, 2);
    f.BeginFolder("/Data/site1/");  // root compared without regard to case
    f.AddCount(0, 7);
    f.BeginFolder("/data/empty/");  // nothing counted: no line
    // A folder outside the root is written with its whole path.
    f.BeginFolder("/elsewhere/x/");
    f.AddCount(0, 1);
    EXPECT_TRUE(f.Close());
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(Slurp(p),
              "Vireta Folder File\r\n"
              "!/data/\r\n"
              "$Path\tTotal\t\tBats\t\r\n"
              "$\tFiles\tCalls\tFiles\tCalls\r\n"
              "\t3\t6\t2\t6\r\n"
              "site1/\t1\t7\t1\t7\r\n"
              "/elsewhere/x/\t1\t1\t1\t1\r\n");
}

TEST(VRfileVFL, CallsOnlyTwoFieldsWindowsRoot) {
    std::string p = TempPath("scan2_VFL.txt");
    VRfileVFL f;
    ASSERT_EQ(f.OpenForWrite(p), 1);
    // Without file counts each field has one column, and the total is the sum of calls: 3 + 2 = 5.
    f.SetCountFiles(0);
    ASSERT_EQ(f.WriteRootLine("C:\\data\\"), 1);
    f.ClearFields();
    f.AddField("Myotis");
    f.AddField("Noise");
    f.WriteFieldHeader();
    f.BeginFolder("C:\\data\\site1\\");
    f.AddCount(0, 3);
    f.AddCount(1, 2);
    f.AddCount(7, 100);  // no such field
    f.Close();
    EXPECT_EQ(Slurp(p),
              "Vireta Folder File\r\n!C:\\data\\\r\n$Path\tTotal\tMyotis\tNoise\r\n"
              "site1\\\t5\t3\t2\r\n");
}

TEST(VRfileVFL, OutOfOrderCalls) {
    std::string p = TempPath("order_VFL.txt");
    std::vector<std::string> notes;
    VRfileVFL f;
    f.SetNotifier([&](const std::string& t) { notes.push_back(t); });
    EXPECT_EQ(f.WriteRootLine("/data/"), 0);
    EXPECT_EQ(f.AddField("x"), 0);
    f.SetCountFiles(1);
    f.ClearFields();
    EXPECT_EQ(notes, (std::vector<std::string>{"File not open", "File not open"}));

    ASSERT_EQ(f.OpenForWrite(p), 1);
    EXPECT_EQ(f.AddField("x"), -3);  // root line missing
    // A root must be absolute and end in a separator. A refused one writes nothing, and a proper
    // one is still taken afterwards.
    EXPECT_EQ(f.WriteRootLine(""), -5);
    EXPECT_EQ(f.WriteRootLine("/data"), -5);
    EXPECT_EQ(f.WriteRootLine("relative/"), -5);
    ASSERT_EQ(f.WriteRootLine("/data/"), 1);
    notes.clear();
    f.WriteFieldHeader();
    EXPECT_EQ(notes, std::vector<std::string>{"No fields set"});
    f.BeginFolder("/data/a/");
    f.AddCount(0, 1);  // counting never enabled
    f.Close();
    EXPECT_EQ(Slurp(p), "Vireta Folder File\r\n!/data/\r\n");
}

TEST(VRfileVFL, DestroyingWithoutCloseLosesTheLastFolderLine) {
    std::string p = TempPath("lost_VFL.txt");
    {
        // The inner block destroys f before the file is read. The lines up to the column heads are
        // there, the one for x/ is not.
        VRfileVFL f;
        ASSERT_EQ(f.OpenForWrite(p), 1);
        f.WriteRootLine("/d/");
        f.ClearFields();
        f.AddField("B");
        f.WriteFieldHeader();
        f.BeginFolder("/d/x/");
        f.AddCount(0, 1);
    }
    EXPECT_EQ(Slurp(p), "Vireta Folder File\r\n!/d/\r\n$Path\tTotal\tB\r\n");
}
