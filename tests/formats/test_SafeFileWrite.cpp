#include "formats/SafeFileWrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "core/FileReplace.h"

namespace fs = std::filesystem;
using testfiles::FreshDir;
using testfiles::Slurp;
using testfiles::Spit;

namespace {

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

SafeFileWrite::Result WriteText(const std::string& path, const std::string& text) {
    return SafeFileWrite::Write(path, {{text.data(), text.size()}});
}

}  // namespace

// A recording reached through a link is written at the link's target, and
// the link stays; the same through a chain of links, relative or absolute.
TEST(SafeFileWrite, WritesThroughLinksToTheirTarget) {
    const std::string dir = FreshDir("safe_links");
    fs::create_directories(dir + "store");
    Spit(dir + "store/a.zc", "old");
    fs::create_symlink("store/a.zc", dir + "near.zc");
    fs::create_symlink(dir + "near.zc", dir + "far.zc");
    ASSERT_EQ(WriteText(dir + "far.zc", "new"), SafeFileWrite::Done);
    EXPECT_TRUE(fs::is_symlink(dir + "far.zc"));
    EXPECT_TRUE(fs::is_symlink(dir + "near.zc"));
    EXPECT_EQ(Slurp(dir + "store/a.zc"), "new");
    EXPECT_EQ(Names(dir + "store"), std::vector<std::string>{"a.zc"});
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"far.zc", "near.zc", "store"}));

    // A link whose target does not exist yet: the target is created.
    fs::create_symlink("store/b.zc", dir + "b.zc");
    ASSERT_EQ(WriteText(dir + "b.zc", "b"), SafeFileWrite::Done);
    EXPECT_TRUE(fs::is_symlink(dir + "b.zc"));
    EXPECT_EQ(Slurp(dir + "store/b.zc"), "b");
}

// What a plain open for writing would not allow is refused, and the target
// is left exactly as it was: a folder, a FIFO, a write-protected file (also
// for root, who could write it).
TEST(SafeFileWrite, RefusesTargetsThatAreNotWritableRegularFiles) {
    const std::string dir = FreshDir("safe_refuse");
    fs::create_directories(dir + "folder.zc");
    ASSERT_EQ(::mkfifo((dir + "fifo.zc").c_str(), 0644), 0);
    Spit(dir + "ro.zc", "protected");
    ::chmod((dir + "ro.zc").c_str(), 0444);
    fs::create_symlink("ro.zc", dir + "ro-link.zc");
    for (const char* name : {"folder.zc", "fifo.zc", "ro.zc", "ro-link.zc"}) {
        EXPECT_EQ(WriteText(dir + name, "x"), SafeFileWrite::OpenFailed) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir + "folder.zc"));
    EXPECT_TRUE(fs::is_fifo(dir + "fifo.zc"));
    EXPECT_EQ(Slurp(dir + "ro.zc"), "protected");
    struct stat st {};
    ASSERT_EQ(::stat((dir + "ro.zc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"fifo.zc", "folder.zc", "ro-link.zc", "ro.zc"}));
}

// A replaced file keeps its mode (and, where root made it another user's,
// its owner and group).
TEST(SafeFileWrite, ReplacedFileKeepsModeOwnerAndGroup) {
    const std::string dir = FreshDir("safe_owner");
    const std::string p = dir + "a.zc";
    Spit(p, "old");
    ::chmod(p.c_str(), 0640);
    ASSERT_EQ(WriteText(p, "new"), SafeFileWrite::Done);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (::chown(p.c_str(), 4242, 4343) != 0) return;  // not root
    ::chmod(p.c_str(), 0666);
    ASSERT_EQ(WriteText(p, "newer"), SafeFileWrite::Done);
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(Slurp(p), "newer");
}

// The rename is made durable too: the folder holding the target is flushed
// (for a link, the folder of the file it leads to).
TEST(SafeFileWrite, FlushesTheFolderAfterTheRename) {
    const std::string dir = FreshDir("safe_sync");
    fs::create_directories(dir + "store");
    fs::create_symlink("store/a.zc", dir + "a.zc");
    std::vector<std::string> synced;
    FileReplace::SetFolderSyncHookForTesting([&](const std::string& f) { synced.push_back(f); });
    const SafeFileWrite::Result r = WriteText(dir + "a.zc", "a");
    FileReplace::SetFolderSyncHookForTesting({});
    EXPECT_EQ(r, SafeFileWrite::Done);
    EXPECT_EQ(synced, std::vector<std::string>{dir + "store/"});
}
