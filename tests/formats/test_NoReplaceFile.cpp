#include "formats/NoReplaceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "core/FileReplace.h"
#include "core/TempFiles.h"

namespace fs = std::filesystem;
using testfiles::FreshDir;
using testfiles::Slurp;
using testfiles::Spit;

namespace {

// The names a reader finds: temporary files left out.
std::vector<std::string> Shown(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (!TempFiles::IsTemporaryName(e.path().filename().string())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

NoReplaceFile::Result Add(NoReplaceFile::Batch& batch, const std::string& dir, const std::string& name,
                          const std::string& text) {
    return batch.Add(dir, name, {{text.data(), text.size()}}, true);
}

}  // namespace

// A batch's files have no name before its commit; then each gets the name
// Create would give it, in the order they came: a name taken meanwhile (by
// a file of the batch or by another writer) is numbered, never replaced.
// Full, the batch commits by itself; the folder is flushed once a commit.
TEST(NoReplaceFileBatch, NamesWholeFilesAtTheCommitInOrderAndReplacesNone) {
    const std::string dir = FreshDir("batch_names");
    std::vector<std::string> synced;
    FileReplace::SetFolderSyncHookForTesting([&](const std::string& f) { synced.push_back(f); });
    {
        NoReplaceFile::Batch batch(3);
        ASSERT_EQ(Add(batch, dir, "a.zc", "first"), NoReplaceFile::Done);
        ASSERT_EQ(Add(batch, dir, "a.zc", "second"), NoReplaceFile::Done);
        EXPECT_TRUE(Shown(dir).empty());
        EXPECT_EQ(batch.Pending(), 2u);
        Spit(dir + "a_1.zc", "another writer's");
        ASSERT_EQ(Add(batch, dir, "b.zc", "third"), NoReplaceFile::Done);  // full: committed
        EXPECT_EQ(batch.Pending(), 0u);
        EXPECT_EQ(Shown(dir), (std::vector<std::string>{"a.zc", "a_1.zc", "a_2.zc", "b.zc"}));
        EXPECT_EQ(Slurp(dir + "a.zc"), "first");
        EXPECT_EQ(Slurp(dir + "a_1.zc"), "another writer's");
        EXPECT_EQ(Slurp(dir + "a_2.zc"), "second");
        EXPECT_EQ(synced, std::vector<std::string>{dir});
        ASSERT_EQ(Add(batch, dir, "c.zc", "fourth"), NoReplaceFile::Done);
    }  // the destructor commits
    FileReplace::SetFolderSyncHookForTesting({});
    EXPECT_EQ(Slurp(dir + "c.zc"), "fourth");
    EXPECT_EQ(Shown(dir).size(), 5u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);  // no temporary file left
}

// A file that cannot be named at the commit (its folder went away) is
// reported with its name and reason; the others of the batch are named.
TEST(NoReplaceFileBatch, FileThatCannotBeNamedIsReportedAndTheRestNamed) {
    const std::string dir = FreshDir("batch_lost");
    fs::create_directories(dir + "gone");
    NoReplaceFile::Batch batch;
    ASSERT_EQ(Add(batch, dir, "a.zc", "kept"), NoReplaceFile::Done);
    ASSERT_EQ(Add(batch, dir + "gone/", "b.zc", "lost"), NoReplaceFile::Done);
    ASSERT_EQ(Add(batch, dir, "c.zc", "kept too"), NoReplaceFile::Done);
    fs::remove_all(dir + "gone");
    EXPECT_FALSE(batch.Commit());
    const std::vector<NoReplaceFile::Batch::Failure> failed = batch.TakeFailures();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].path, dir + "gone/b.zc");
    EXPECT_EQ(failed[0].error, ENOENT);
    EXPECT_EQ(Shown(dir), (std::vector<std::string>{"a.zc", "c.zc"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    EXPECT_TRUE(batch.TakeFailures().empty());
}

// A file lost at a commit the batch made by itself, when full, is still
// reported at the last commit, which the caller asks at the end.
TEST(NoReplaceFileBatch, FileLostAtACommitOfAFullBatchIsReportedAtTheLast) {
    const std::string dir = FreshDir("batch_full_lost");
    fs::create_directories(dir + "gone");
    NoReplaceFile::Batch batch(2);
    ASSERT_EQ(Add(batch, dir + "gone/", "a.zc", "lost"), NoReplaceFile::Done);
    fs::remove_all(dir + "gone");
    ASSERT_EQ(Add(batch, dir, "b.zc", "kept"), NoReplaceFile::Done);  // full: committed
    ASSERT_EQ(Add(batch, dir, "c.zc", "kept too"), NoReplaceFile::Done);
    EXPECT_FALSE(batch.Commit());
    const std::vector<NoReplaceFile::Batch::Failure> failed = batch.TakeFailures();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].path, dir + "gone/a.zc");
    EXPECT_EQ(Shown(dir), (std::vector<std::string>{"b.zc", "c.zc"}));
    EXPECT_TRUE(batch.Commit());
}
