/*
 * Checks a walker that hands out the matching files of a folder tree one per call, and the
 * DirScanner that hands out folders alone. The tree tests build a small tree in a ScratchFolder,
 * call Start with a path and a pattern, then draw files while the result is 1. Results arrive in
 * the walker's public fields, which change with the next call, so Walk copies them into Seen rows
 * that are compared as one list. Start or Reset has to succeed before drawing; otherwise the first
 * draw already reports the end.
 */
#include "core/FolderTreeMachine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScratchFolder.h"

namespace {

// One returned file. newFolder is 1 for the first file out of a folder and 0 for those after it;
// depth counts the folders below the start, so C/empty/deeper/z.12# has 3. Comparing vectors of
// Seen checks the order of the walk too.
struct Seen {
    std::string relative;
    int newFolder;
    int depth;
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup; without it a mismatch would be printed as
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.relative << ", " << s.newFolder << ", " << s.depth << "}";
}

// A negative limit walks the whole tree through NextFile; any other value stops at that depth, 0
// being the start folder alone.
std::vector<Seen> Walk(FolderTreeMachine& ftm, int limit = -1) {
    std::vector<Seen> out;
    while ((limit < 0 ? ftm.NextFile() : ftm.NextFileToDepth(limit)) == 1) {
        out.push_back({ftm.relativePath, ftm.newFolder, ftm.depth});
        // Holds when folder keeps its trailing separator, even if Start was given a path without
        // one.
        EXPECT_EQ(ftm.folder + ftm.fileName, ftm.path);
        // A walker caught in a link loop might never report the end; the cap turns that into a
        // failed comparison instead of a hang.
        if (out.size() > 1000) break;
    }
    return out;
}

// start/ with b.zc, A.zc, b/x.zc, C/y.zc: folders and files in byte order.
class SmallTree : public ::testing::Test {
protected:
    void SetUp() override {
        t.Write("start/b.zc");
        t.Write("start/A.zc");
        t.Write("start/b/x.zc");
        t.Write("start/C/y.zc");
        start = t.path() + "start/";
    }
    ScratchFolder t;
    std::string start;
};

TEST_F(SmallTree, ReturnsSortedPreOrderWithNewFolderAndDepth) {
    t.Write("start/b/notes.txt");
    t.Folder("start/C/empty/deeper");
    t.Write("start/C/empty/deeper/z.12#");
    FolderTreeMachine ftm;
    ASSERT_EQ(ftm.Start(start, "*.zc"), 1);
    // Files come before the subfolders beside them, and capitals sort before small letters by byte
    // value, so C/ precedes b/. C/empty/ holds no file and gives no row, yet the walk goes through
    // it to deeper/.
    const std::vector<Seen> expected = {
        {"A.zc", 1, 0}, {"b.zc", 0, 0}, {"C/y.zc", 1, 1}, {"C/empty/deeper/z.12#", 1, 3}, {"b/x.zc", 1, 1},
    };
    EXPECT_EQ(Walk(ftm), expected);
    // Ended: nothing more, names cleared.
    EXPECT_EQ(ftm.NextFile(), 0);
    EXPECT_EQ(ftm.path, "");
    EXPECT_EQ(ftm.newFolder, 0);
}

TEST_F(SmallTree, StartWithoutTrailingSeparatorAndOtherLetterCase) {
    FolderTreeMachine ftm;
    std::string noSlash = start;
    noSlash.pop_back();
    // relativePath still has to come out as C/y.zc, without a leading '/', although the start
    // given here lacks its separator.
    ASSERT_EQ(ftm.Start(noSlash, "*.ZC"), 1);
    const auto seen = Walk(ftm);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (Seen{"A.zc", 1, 0}));
    EXPECT_EQ(seen[2], (Seen{"C/y.zc", 1, 1}));
}

TEST_F(SmallTree, PatternsSelectZcFilesOrMatchWildcardsWithoutCase) {
    t.Write("start/old.12#");
    t.Write("start/Loud.WAV");
    t.Write("start/quiet.wav");
    t.Write("start/quiet.wav.bak");
    t.Write("start/x.zca");
    t.Folder("start/dir.wav");

    FolderTreeMachine ftm;
    // This pattern stands for the whole family of zc files: A.zc is returned although it has no
    // '#', just as *.zc returns z.12# above. x.zca stays out.
    ASSERT_EQ(ftm.Start(start, "*.??#"), 1);
    std::vector<std::string> names;
    while (ftm.NextFileToDepth(0) == 1) names.push_back(ftm.fileName);
    EXPECT_EQ(names, (std::vector<std::string>{"A.zc", "b.zc", "old.12#"}));

    ASSERT_EQ(ftm.Start(start, "*.wav"), 1);
    names.clear();
    while (ftm.NextFile() == 1) names.push_back(ftm.fileName);
    EXPECT_EQ(names, (std::vector<std::string>{"Loud.WAV", "quiet.wav"}));

    // An ordinary wildcard again: it takes x.zca and leaves old.12# out.
    ASSERT_EQ(ftm.Start(start, "?.zc*"), 1);
    names.clear();
    while (ftm.NextFileToDepth(0) == 1) names.push_back(ftm.fileName);
    EXPECT_EQ(names, (std::vector<std::string>{"A.zc", "b.zc", "x.zca"}));
}

TEST(FolderTreeMachineWildcard, Matches) {
    struct Row {
        const char* name;
        const char* pattern;
        bool match;
    };
    // The whole name has to match, so a.wave fails *.wav. A star may stand for nothing (abc*), a
    // question mark needs exactly one character (ac fails a?c), and *.* takes readme although it
    // has no dot.
    const Row rows[] = {
        {"a.wav", "*.wav", true}, {"A.WAV", "*.wav", true}, {"a.wave", "*.wav", false},
        {"readme", "*.*", true},  {"abc", "a?c", true},     {"ac", "a?c", false},
        {"a.b.c", "*.c", true},   {"x", "*", true},         {"aXbYc", "a*b*c", true},
        {"aXbY", "a*b*c", false}, {"", "*", true},          {"abc", "abc*", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FolderTreeMachine::WildcardMatch(r.name, r.pattern), r.match) << r.name << " ~ " << r.pattern;
}

TEST_F(SmallTree, StartOnAFileReturnsItOnce) {
    FolderTreeMachine ftm;
    // A start that names a file skips the pattern: x.zc is returned for *.wav.
    ASSERT_EQ(ftm.Start(start + "b/x.zc", "*.wav"), 1);
    ASSERT_EQ(ftm.NextFile(), 1);
    EXPECT_EQ(ftm.path, start + "b/x.zc");
    EXPECT_EQ(ftm.fileName, "x.zc");
    EXPECT_EQ(ftm.folder, start + "b/");
    EXPECT_EQ(ftm.newFolder, 1);
    EXPECT_EQ(ftm.depth, 0);
    EXPECT_EQ(ftm.NextFile(), 0);
}

TEST_F(SmallTree, FailedStartsLeaveANewWalkerEnded) {
    FolderTreeMachine ftm;
    EXPECT_EQ(ftm.Start(start, ""), -1);
    EXPECT_EQ(ftm.Start(start + "missing/", "*.zc"), -1);
    EXPECT_EQ(ftm.Start(std::string(FolderTreeMachine::kMaxPath, 'a'), "*.zc"), -1);
    EXPECT_EQ(ftm.NextFile(), 0);
}

TEST_F(SmallTree, DepthZeroGivesTheStartFolderOnly) {
    FolderTreeMachine ftm;
    ASSERT_EQ(ftm.Start(start, "*.zc"), 1);
    EXPECT_EQ(Walk(ftm, 0), (std::vector<Seen>{{"A.zc", 1, 0}, {"b.zc", 0, 0}}));
}

TEST(FolderTreeMachine, EmptyStartFolderGivesNothing) {
    ScratchFolder t;
    t.Folder("e/sub");
    FolderTreeMachine ftm;
    // Start succeeds on a folder without matches, so 1 from it does not promise a file.
    ASSERT_EQ(ftm.Start(t.path() + "e/", "*.zc"), 1);
    EXPECT_EQ(ftm.NextFile(), 0);
}

TEST(FolderTreeMachine, OnlyRegularFilesAndNoFolderLinks) {
    ScratchFolder t;
    t.Write("s/a.zc");
    t.Write("s/sub/b.zc");
    t.Folder("s/dirlike.zc");
    const std::string s = t.path() + "s/";
    // A loop back to the start, a link to the tree's own subfolder, a link to
    // a file and a dangling link.
    ASSERT_EQ(::symlink(s.c_str(), (s + "sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink((s + "sub").c_str(), (s + "again").c_str()), 0);
    ASSERT_EQ(::symlink((s + "a.zc").c_str(), (s + "linked.zc").c_str()), 0);
    ASSERT_EQ(::symlink((s + "gone.zc").c_str(), (s + "dangling.zc").c_str()), 0);

    FolderTreeMachine ftm;
    ASSERT_EQ(ftm.Start(s, "*.zc"), 1);
    // linked.zc counts because its target is a regular file. Following again/ would return b.zc a
    // second time; dirlike.zc and dangling.zc fit the pattern but lead to no regular file.
    const std::vector<Seen> expected = {{"a.zc", 1, 0}, {"linked.zc", 0, 0}, {"sub/b.zc", 1, 1}};
    EXPECT_EQ(Walk(ftm), expected);
}

TEST(FolderTreeMachine, CopesWithAFolderThatVanishes) {
    ScratchFolder t;
    t.Write("s/a.zc");
    t.Write("s/m/x.zc");
    t.Write("s/n/y.zc");
    t.Write("s/n/deep/z.zc");
    FolderTreeMachine ftm;
    ASSERT_EQ(ftm.Start(t.path() + "s/", "*.zc"), 1);
    ASSERT_EQ(ftm.NextFile(), 1);  // a.zc; subfolders m/ and n/ are listed
    std::filesystem::remove_all(t.path() + "s/n");
    std::vector<std::string> rest;
    while (ftm.NextFile() == 1) rest.push_back(ftm.relativePath);
    // The vanished n/ and n/deep/ give nothing, and m/ still gives its file.
    EXPECT_EQ(rest, (std::vector<std::string>{"m/x.zc"}));
}

TEST(DirScanner, WalksFoldersInPreOrderAndToADepth) {
    ScratchFolder t;
    for (const char* f : {"r/b/b2/", "r/b/b1/x/", "r/B/", "r/a/"}) t.Folder(f);
    const std::string r = t.path() + "r/";

    DirScanner never;
    std::string folder = "junk";
    // Without a Reset there is no folder to give, and the caller's string is cleared rather than
    // left at its old value.
    EXPECT_FALSE(never.NextFolder(folder));
    EXPECT_EQ(folder, "");

    DirScanner ds;
    ds.Reset(r);
    std::vector<std::pair<std::string, int>> seen;
    while (ds.NextFolder(folder)) seen.emplace_back(folder.substr(r.size()), ds.depth);
    const std::vector<std::pair<std::string, int>> all = {{"", 0},      {"B/", 1},      {"a/", 1},   {"b/", 1},
                                                          {"b/b1/", 2}, {"b/b1/x/", 3}, {"b/b2/", 2}};
    EXPECT_EQ(seen, all);

    ds.Reset(r);
    seen.clear();
    while (ds.NextFolderToDepth(folder, 1)) seen.emplace_back(folder.substr(r.size()), ds.depth);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"", 0}, {"B/", 1}, {"a/", 1}, {"b/", 1}}));

    ds.Reset(r);
    seen.clear();
    while (ds.NextFolderToDepth(folder, 2)) seen.emplace_back(folder.substr(r.size()), ds.depth);
    // Seven folders less b/b1/x/, the one at depth 3.
    EXPECT_EQ(seen.size(), 6u);

    ds.Reset(r);
    EXPECT_TRUE(ds.NextFolderToDepth(folder, 0));
    EXPECT_EQ(folder, r);
    EXPECT_FALSE(ds.NextFolderToDepth(folder, 0));
}

}  // namespace
