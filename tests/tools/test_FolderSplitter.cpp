// Splitting a folder into night folders and gathering it back: which night
// a file joins, copies that never replace, numbered names for clashes, and
// Move leaving nothing behind.
#include "tools/FolderSplitter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
    return out;
}

std::string Read(const std::string& path) { return qwtest::ReadFile(path); }

}  // namespace

TEST(FolderSplitter, NightFolderIsTheEveningThatOpensTheNight) {
    struct Case {
        const char* name;
        const char* night;
    } cases[] = {
        {"20200715_031000.zc", "20200714"},
        {"20200715_120000.zc", "20200715"},
        {"20200715_115959.zc", "20200714"},
        {"20200101_010000.zc", "20191231"},
    };
    for (const Case& c : cases) EXPECT_EQ(FolderSplitter::NightFolderName(c.name), c.night) << c.name;
}

TEST(FolderSplitter, SplitsAndUnsplitsBack) {
    qwtest::ScratchDir dir;
    const std::string root = dir.path();
    dir.Write("20200714_210000.zc", "a");
    dir.Write("20200715_031000.zc", "b");
    dir.Write("20200715_200000.zc", "c");
    dir.Write("notes.txt", "n");
    dir.Write("deeper/20200715_200000.zc", "deep");
    dir.Write("deeper/keep.txt", "k");

    // Copy keeps the sources.
    FolderSplitter::Result r = FolderSplitter::Split(root, false);
    EXPECT_EQ(r.outcome, FolderSplitter::Outcome::Finished);
    EXPECT_EQ(r.status, "Finished");
    EXPECT_EQ(r.files, 3);
    EXPECT_EQ(Read(root + "20200714/20200714_210000.zc"), "a");
    EXPECT_EQ(Read(root + "20200714/20200715_031000.zc"), "b");
    EXPECT_EQ(Read(root + "20200715/20200715_200000.zc"), "c");
    EXPECT_TRUE(fs::exists(root + "20200714_210000.zc"));

    // A second split meets its own copies: stops at the first, nothing replaced.
    r = FolderSplitter::Split(root, false);
    EXPECT_EQ(r.outcome, FolderSplitter::Outcome::Failed);
    EXPECT_EQ(r.status, "Copy failed - Aborted");
    EXPECT_EQ(r.message, "Copy failed for file\n" + root + "20200714/20200714_210000.zc\n\nProcess aborted");

    // Move the originals out of the way, then move the nights back.
    for (const char* n : {"20200714_210000.zc", "20200715_031000.zc", "20200715_200000.zc"}) fs::remove(root + n);
    r = FolderSplitter::Unsplit(root, true);
    EXPECT_EQ(r.outcome, FolderSplitter::Outcome::Finished) << r.message;
    EXPECT_EQ(FilesBelow(root), (std::set<std::string>{"20200714_210000.zc", "20200715_031000.zc", "20200715_200000.zc",
                                                       "notes.txt", "20200715_200000_0001.zc", "deeper/keep.txt"}));
    EXPECT_FALSE(fs::exists(root + "20200714"));
    EXPECT_FALSE(fs::exists(root + "20200715"));
    EXPECT_EQ(Read(root + "20200715_200000.zc"), "c");
    // The split ignored "deeper"; the unsplit gathered its ZC file under a
    // numbered name (other content) and left the folder with its other file.
    EXPECT_EQ(Read(root + "20200715_200000_0001.zc"), "deep");
}

TEST(FolderSplitter, MoveSplitLeavesOnlyNightFolders) {
    qwtest::ScratchDir dir;
    dir.Write("20200714_210000.zc", "a");
    dir.Write("20200716_220000.zc", "b");
    const FolderSplitter::Result r = FolderSplitter::Split(dir.path(), true);
    EXPECT_EQ(r.status, "Finished");
    EXPECT_EQ(FilesBelow(dir.path()),
              (std::set<std::string>{"20200714/20200714_210000.zc", "20200716/20200716_220000.zc"}));
}

TEST(FolderSplitter, UnsplitClashes) {
    qwtest::ScratchDir dir;
    const std::string root = dir.path();
    dir.Write("20200714_210000.zc", "main");
    dir.Write("a/20200714_210000.zc", "other");
    dir.Write("b/20200714_210000.zc", "other too");

    FolderSplitter::Result r = FolderSplitter::Unsplit(root, false);
    EXPECT_EQ(r.outcome, FolderSplitter::Outcome::Finished) << r.message;
    EXPECT_EQ(Read(root + "20200714_210000.zc"), "main");
    EXPECT_EQ(Read(root + "20200714_210000_0001.zc"), "other");
    EXPECT_EQ(Read(root + "20200714_210000_0002.zc"), "other too");

    // An identical file already in the main folder stops with the duplicates box.
    qwtest::ScratchDir same;
    same.Write("20200714_210000.zc", "x");
    same.Write("n/20200714_210000.zc", "x");
    r = FolderSplitter::Unsplit(same.path(), true);
    EXPECT_EQ(r.outcome, FolderSplitter::Outcome::Failed);
    EXPECT_EQ(r.status, "Error - aborted");
    EXPECT_NE(r.message.find("Check folder structure for duplicates"), std::string::npos);
    EXPECT_TRUE(fs::exists(same.path() + "n/20200714_210000.zc"));  // a failed move keeps its source
}

TEST(FolderSplitter, StopEndsTheJob) {
    qwtest::ScratchDir dir;
    dir.Write("20200714_210000.zc", "a");
    dir.Write("20200716_220000.zc", "b");
    int calls = 0;
    const FolderSplitter::Result r =
        FolderSplitter::Split(dir.path(), false, [&](const std::string&) { return ++calls < 2; });
    EXPECT_EQ(r.outcome, FolderSplitter::Outcome::Stopped);
    EXPECT_EQ(r.status, "Stopped by user !");
    EXPECT_EQ(r.files, 1);
}
