#include "formats/NoReplaceFile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "NoReplaceLacking.h"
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

// Runs `write` in a child process that is killed, as it were, at its
// `nth` claim of a name, between the claim and the rename over it; the
// child is gone when this returns.
void KilledAtClaim(int nth, const std::function<void()>& write) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int claims = 0;
        NoReplaceFile::SetClaimHookForTesting([&](const std::string&) {
            if (++claims == nth) ::_exit(0);
        });
        write();
        ::_exit(1);  // no such claim
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Sweeps the folder as the next process to write into it or list it,
// started `seconds` from now.
void SweepAsALaterProcess(const std::string& dir, long seconds = 60) {
    timespec later{};
    ::clock_gettime(CLOCK_REALTIME, &later);
    later.tv_sec += seconds;
    TempFiles::SetProcessStartForTesting(later);
    TempFiles::SweepStale(dir);
    TempFiles::SetProcessStartForTesting({0, 0});
}

constexpr long kADay = 24 * 60 * 60;

// A process id no process can have (above any pid_max).
constexpr long kGonePid = 2147483646;

// While it lives, this process names its temporary files as a writer in
// another process-id namespace or on another host would, its id `pid`.
struct WriterElsewhere {
    explicit WriterElsewhere(long pid) {
        TempFiles::SetWriterForTesting(TempFiles::PlaceTag() == "0badf00d" ? "0badcafe" : "0badf00d", pid);
    }
    ~WriterElsewhere() { TempFiles::SetWriterForTesting({}, 0); }
    WriterElsewhere(const WriterElsewhere&) = delete;
    WriterElsewhere& operator=(const WriterElsewhere&) = delete;
};

// While it lives, the renames of the claim way that `fails` picks fail with
// EIO.
struct ClaimRenamesFail {
    explicit ClaimRenamesFail(std::function<bool(const std::string& from, const std::string& to)> fails) {
        NoReplaceFile::SetClaimRenameFaultForTesting(
            [fails](const std::string& from, const std::string& to) { return fails(from, to) ? EIO : 0; });
    }
    ~ClaimRenamesFail() { NoReplaceFile::SetClaimRenameFaultForTesting({}); }
    ClaimRenamesFail(const ClaimRenamesFail&) = delete;
    ClaimRenamesFail& operator=(const ClaimRenamesFail&) = delete;
};

bool IsTemporaryPath(const std::string& path) { return TempFiles::IsTemporaryName(fs::path(path).filename().string()); }

bool IsClaimName(const std::string& path) { return IsTemporaryPath(path) && path.find(".claim-") != std::string::npos; }

// The rename of the claim way back from the claim name.
bool IsMoveBack(const std::string& from, const std::string& to) {
    return IsClaimName(from) && IsTemporaryPath(to) && !IsClaimName(to);
}

std::size_t Entries(const std::string& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

// Every way of giving a name: the file system's no-replace rename, a hard
// link where that is refused (NFS, CIFS, FUSE file systems), and an
// exclusive claim of the name where hard links are refused too (vfat,
// exFAT). Each gives a free name, refuses a taken one (a link to nothing
// included) leaving both files as they were, numbers new files past taken
// names, and leaves nothing behind when the file to move is missing.
TEST(NoReplaceFile, EveryWayOfGivingANameReplacesNothing) {
    struct Way {
        const char* what;
        bool noFlag, noHardLinks;
    } const ways[] = {{"no-replace rename", false, false}, {"hard link", true, false}, {"claim", true, true}};
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        NoReplaceLacking lacking(w.noFlag, w.noHardLinks);
        const std::string dir = FreshDir(std::string("ways_") + (w.noFlag ? "f" : "") + (w.noHardLinks ? "l" : ""));
        Spit(dir + "from", "mine");
        EXPECT_EQ(NoReplaceFile::Rename(dir + "from", dir + "free.dat"), NoReplaceFile::Done);
        EXPECT_EQ(Slurp(dir + "free.dat"), "mine");

        Spit(dir + "taken.dat", "theirs");
        fs::create_symlink(dir + "nowhere", dir + "link.dat");
        for (const char* taken : {"taken.dat", "link.dat"}) {
            errno = 0;
            EXPECT_EQ(NoReplaceFile::Rename(dir + "free.dat", dir + taken), NoReplaceFile::Exists) << taken;
            EXPECT_EQ(errno, EEXIST);
        }
        EXPECT_EQ(Slurp(dir + "taken.dat"), "theirs");
        EXPECT_TRUE(fs::is_symlink(dir + "link.dat"));
        EXPECT_EQ(Slurp(dir + "free.dat"), "mine");

        EXPECT_EQ(NoReplaceFile::Rename(dir + "missing", dir + "new.dat"), NoReplaceFile::WriteFailed);
        EXPECT_EQ(errno, ENOENT);

        std::string path;
        const std::string text = "new";
        const std::vector<NoReplaceFile::Part> parts{{text.data(), text.size()}};
        EXPECT_EQ(NoReplaceFile::Create(dir, "taken.dat", parts, true, path), NoReplaceFile::Done);
        EXPECT_EQ(path, dir + "taken_1.dat");
        EXPECT_EQ(NoReplaceFile::Create(dir, "taken.dat", parts, false, path), NoReplaceFile::Exists);
        {
            NoReplaceFile::Batch batch;
            ASSERT_EQ(Add(batch, dir, "taken.dat", "batch"), NoReplaceFile::Done);
            EXPECT_TRUE(batch.Commit());
        }
        EXPECT_EQ(Slurp(dir + "taken_2.dat"), "batch");
        EXPECT_EQ(Slurp(dir + "taken.dat"), "theirs");
        const std::vector<std::string> all{"free.dat", "link.dat", "taken.dat", "taken_1.dat", "taken_2.dat"};
        EXPECT_EQ(Shown(dir), all);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);  // no claim, no temporary
    }
}

// Where a name is given by a claim (vfat, exFAT), a process killed between
// claiming the name and moving the file over it leaves an empty file at the
// name; the next sweep of the folder gives that name the whole file. A file
// of the batch not yet claimed goes, as every unnamed file of a killed
// process does; the others keep their names.
TEST(NoReplaceFile, SweepFinishesANamingKilledBetweenClaimAndRename) {
    NoReplaceLacking lacking(true, true);
    std::string stem;
    while (stem.size() < 250) stem += "\xC3\x9C";  // "Ü": shortened in the claim name
    const std::string bytes(8788, 'w');
    const std::vector<NoReplaceFile::Part> parts{{bytes.data(), bytes.size()}};
    const struct Case {
        const char* what;
        std::string name, named;  // asked for, given
    } cases[] = {{"one file", "20240502 0341 13.wav", "20240502 0341 13.wav"},
                 {"numbered past a taken name", "taken.wav", "taken_1.wav"},
                 {"a long name", stem + ".wav", stem + ".wav"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = FreshDir("killed_claim");
        Spit(dir + "taken.wav", "theirs");
        Spit(dir + stem + ".zc", "");  // an empty file that starts as the long name does
        KilledAtClaim(1, [&] {
            std::string path;
            NoReplaceFile::Create(dir, c.name, parts, true, path);
        });
        ASSERT_TRUE(fs::exists(dir + c.named));
        EXPECT_EQ(fs::file_size(dir + c.named), 0u);
        SweepAsALaterProcess(dir);
        EXPECT_TRUE(Slurp(dir + c.named) == bytes) << fs::file_size(dir + c.named) << " bytes";
        EXPECT_EQ(Slurp(dir + "taken.wav"), "theirs");
        EXPECT_EQ(Slurp(dir + stem + ".zc"), "");
        EXPECT_EQ(Entries(dir), 3u);  // no temporary file left
    }

    const std::string dir = FreshDir("killed_claim_batch");
    KilledAtClaim(2, [&] {
        NoReplaceFile::Batch batch;
        for (const char* name : {"a.zc", "b.zc", "c.zc"}) Add(batch, dir, name, std::string("whole ") + name);
        batch.Commit();
    });
    EXPECT_EQ(fs::file_size(dir + "b.zc"), 0u);
    SweepAsALaterProcess(dir);
    EXPECT_EQ(Shown(dir), (std::vector<std::string>{"a.zc", "b.zc"}));
    EXPECT_EQ(Slurp(dir + "a.zc"), "whole a.zc");
    EXPECT_EQ(Slurp(dir + "b.zc"), "whole b.zc");
    EXPECT_EQ(Entries(dir), 2u);
}

// A writer in another process-id namespace or on another host (a sandbox,
// another machine writing the same shared folder, where names are given by
// a claim) has an id that says nothing here. A sweep started while it is
// between claiming its name and moving its file over the claim leaves it
// be, whatever its id, and the writer names its file.
TEST(NoReplaceFile, SweepLeavesALiveWriterElsewhereBe) {
    NoReplaceLacking lacking(true, true);
    const std::string bytes(5000, 'w');
    const std::vector<NoReplaceFile::Part> parts{{bytes.data(), bytes.size()}};
    for (const long pid : {kGonePid, static_cast<long>(::getppid())}) {
        SCOPED_TRACE(pid);
        const std::string dir = FreshDir("elsewhere_live");
        std::vector<std::string> duringClaim;
        NoReplaceFile::SetClaimHookForTesting([&](const std::string&) {
            SweepAsALaterProcess(dir);
            for (const auto& e : fs::directory_iterator(dir)) duringClaim.push_back(e.path().filename().string());
        });
        std::string path;
        NoReplaceFile::Result r;
        {
            WriterElsewhere elsewhere(pid);
            r = NoReplaceFile::Create(dir, "a.wav", parts, false, path);
        }
        NoReplaceFile::SetClaimHookForTesting({});
        EXPECT_EQ(duringClaim.size(), 2u);  // the claim and the claim name, both left
        EXPECT_EQ(r, NoReplaceFile::Done);
        EXPECT_EQ(path, dir + "a.wav");
        EXPECT_TRUE(Slurp(dir + "a.wav") == bytes);
        EXPECT_EQ(Entries(dir), 1u);
    }
}

// Once a writer elsewhere has been still for a day, a sweep takes it for
// gone and finishes its naming. Should the writer live after all, its
// rename over the claim fails; it then finds its own file at the name and
// has its name, and removes nothing: neither the name, which holds its
// file, nor anything else.
TEST(NoReplaceFile, WriterWhoseNamingASweepFinishedKeepsItsFile) {
    NoReplaceLacking lacking(true, true);
    const std::string bytes(5000, 'w');
    const std::vector<NoReplaceFile::Part> parts{{bytes.data(), bytes.size()}};
    const std::string dir = FreshDir("elsewhere_finished");
    NoReplaceFile::SetClaimHookForTesting([&](const std::string&) { SweepAsALaterProcess(dir, kADay + 60); });
    std::string path;
    NoReplaceFile::Result r;
    {
        WriterElsewhere elsewhere(kGonePid);
        r = NoReplaceFile::Create(dir, "a.wav", parts, false, path);
    }
    NoReplaceFile::SetClaimHookForTesting({});
    EXPECT_EQ(r, NoReplaceFile::Done);
    EXPECT_EQ(path, dir + "a.wav");
    EXPECT_TRUE(Slurp(dir + "a.wav") == bytes) << Slurp(dir + "a.wav").size() << " bytes";
    EXPECT_EQ(Entries(dir), 1u);
}

// A rename over the claim that fails removes the claim only while the name
// is still the empty file made for it: a name another writer put a file
// at, or whose claim was written into, keeps what it holds. The file to be
// named goes back to where it was, for a temporary file as for a user's.
TEST(NoReplaceFile, FailedRenameOverTheClaimRemovesOnlyTheUntouchedClaim) {
    NoReplaceLacking lacking(true, true);
    enum Meanwhile { Nothing, Replaced, WrittenInto };
    const struct Case {
        const char* what;
        Meanwhile meanwhile;
        bool temporary;
    } cases[] = {{"untouched", Nothing, true},
                 {"replaced", Replaced, true},
                 {"written into", WrittenInto, true},
                 {"untouched, a user's file", Nothing, false},
                 {"replaced, a user's file", Replaced, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = FreshDir("claim_failed");
        NoReplaceFile::SetClaimHookForTesting([&](const std::string& to) {
            if (c.meanwhile == Replaced) {
                fs::remove(to);
                Spit(to, "theirs");
            }
            if (c.meanwhile == WrittenInto) Spit(to, "theirs");
        });
        ClaimRenamesFail fail([](const std::string&, const std::string& to) { return to.ends_with("a.wav"); });
        const std::string text = "mine";
        if (!c.temporary) Spit(dir + "mine.wav", text);
        std::string kept = "unset";
        const NoReplaceFile::Result r =
            c.temporary ? NoReplaceFile::Create(dir, "a.wav", {{text.data(), text.size()}}, false, kept)
                        : NoReplaceFile::Rename(dir + "mine.wav", dir + "a.wav", &kept);
        const int error = errno;
        NoReplaceFile::SetClaimHookForTesting({});
        if (!c.temporary) {
            EXPECT_EQ(Slurp(dir + "mine.wav"), "mine");
        }
        EXPECT_EQ(r, NoReplaceFile::WriteFailed);
        EXPECT_EQ(error, EIO);
        EXPECT_EQ(kept, "");
        if (c.meanwhile == Nothing)
            EXPECT_FALSE(fs::exists(dir + "a.wav"));
        else
            EXPECT_EQ(Slurp(dir + "a.wav"), "theirs");
        EXPECT_EQ(Entries(dir), (c.meanwhile == Nothing ? 0u : 1u) + (c.temporary ? 0u : 1u));
    }
}

// A temporary file that can be neither named (the rename over its claim
// fails, or the name is another file's) nor moved back from its claim name
// is reported failed with the place its bytes are kept, where no sweep
// removes them: the first visible free name beside the name it was to have
// that it can be moved to, shortened to fit the name limit, or, where none
// can be made, its claim name: with its claim kept where the name was
// free, which the sweep after this process finishes, else marked kept,
// which the sweep leaves alone. Nothing is lost, and the other file stays.
TEST(NoReplaceFile, FileThatCannotBeMovedBackIsKeptWhereNoSweepRemovesIt) {
    NoReplaceLacking lacking(true, true);
    const std::string bytes(5000, 'w');
    const std::vector<NoReplaceFile::Part> parts{{bytes.data(), bytes.size()}};
    std::string u122, u121;  // "Ü" over and over: a cut by bytes would halve one
    while (u122.size() < 2 * 122) u122 += "\xC3\x9C";
    u121 = u122.substr(2);
    const std::string longName = "a" + u122 + "\xC3\x9C\xC3\x9C\xC3\x9C.wav";  // 255 bytes
    enum KeptFails { None, First, All };  // the moves to visible kept names that fail
    const struct Case {
        const char* what;
        std::string name;
        bool taken;           // the name is another file's
        bool firstKeptTaken;  // so is its first kept name
        KeptFails fails;
        std::string kept;  // the name the bytes are kept under; empty: their claim name
    } cases[] = {
        {"free, kept visible", "a.wav", false, false, None, "a.wav.kept"},
        {"free, first kept name taken", "a.wav", false, true, None, "a.wav.kept-2"},
        {"free, no visible name", "a.wav", false, false, All, ""},
        {"taken, kept visible", "a.wav", true, false, None, "a.wav.kept"},
        {"taken, first kept name taken", "a.wav", true, true, None, "a.wav.kept-2"},
        {"taken, the move to the first kept name fails", "a.wav", true, false, First, "a.wav.kept-2"},
        {"taken, no visible name", "a.wav", true, false, All, ""},
        {"255 bytes, free", longName, false, false, None, "a" + u122 + ".wav.kept"},
        {"255 bytes, taken", longName, true, false, None, "a" + u122 + ".wav.kept"},
        {"255 bytes, taken, the first kept name fails", longName, true, false, First, "a" + u121 + ".wav.kept-2"},
    };
    ASSERT_EQ(longName.size(), 255u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = FreshDir("kept");
        if (c.taken) Spit(dir + c.name, "theirs");
        const std::string firstKept = dir + (c.name == longName ? "a" + u122 + ".wav" : c.name) + ".kept";
        if (c.firstKeptTaken) Spit(firstKept, "another file");
        ClaimRenamesFail fail([&](const std::string& from, const std::string& to) {
            if (to == dir + c.name || IsMoveBack(from, to)) return true;
            return IsClaimName(from) && (c.fails == All || (c.fails == First && to == firstKept));
        });
        std::string kept;
        const NoReplaceFile::Result r = NoReplaceFile::Create(dir, c.name, parts, false, kept);
        const int error = errno;
        EXPECT_EQ(r, NoReplaceFile::WriteFailed);
        EXPECT_EQ(error, EIO);
        if (c.kept.empty()) {
            EXPECT_TRUE(IsClaimName(kept)) << kept;
            if (!c.taken) {
                EXPECT_EQ(fs::file_size(dir + c.name), 0u);  // the claim, kept
            }
        } else {
            EXPECT_EQ(kept, dir + c.kept);
        }
        ASSERT_FALSE(kept.empty());
        EXPECT_TRUE(Slurp(kept) == bytes) << kept;
        EXPECT_EQ(fs::path(kept).parent_path(), fs::path(dir).parent_path());
        EXPECT_LE(fs::path(kept).filename().string().size(), 255u);
        // The sweeps of later runs, here and a day on, lose nothing: a
        // claim name with its claim gets its name, any other place stays.
        SweepAsALaterProcess(dir);
        SweepAsALaterProcess(dir, kADay + 60);
        const bool named = c.kept.empty() && !c.taken;
        const std::string at = named ? dir + c.name : kept;
        EXPECT_TRUE(fs::exists(at) && Slurp(at) == bytes) << at;
        if (c.taken) {
            EXPECT_EQ(Slurp(dir + c.name), "theirs");
        } else if (!named) {
            EXPECT_FALSE(fs::exists(dir + c.name));
        }
        if (c.firstKeptTaken) {
            EXPECT_EQ(Slurp(firstKept), "another file");
        }
        EXPECT_EQ(Entries(dir), 1u + (c.taken ? 1u : 0u) + (c.firstKeptTaken ? 1u : 0u));  // no claim left
    }

    // A batch reports it too.
    const std::string dir = FreshDir("kept_batch");
    ClaimRenamesFail fail(
        [&](const std::string& from, const std::string& to) { return to == dir + "b.zc" || IsMoveBack(from, to); });
    NoReplaceFile::Batch batch;
    ASSERT_EQ(Add(batch, dir, "a.zc", "named"), NoReplaceFile::Done);
    ASSERT_EQ(Add(batch, dir, "b.zc", "kept"), NoReplaceFile::Done);
    EXPECT_FALSE(batch.Commit());
    const std::vector<NoReplaceFile::Batch::Failure> failed = batch.TakeFailures();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].path, dir + "b.zc");
    EXPECT_EQ(failed[0].error, EIO);
    EXPECT_EQ(failed[0].kept, dir + "b.zc.kept");
    EXPECT_EQ(Slurp(dir + "a.zc"), "named");
    EXPECT_EQ(Slurp(dir + "b.zc.kept"), "kept");
    EXPECT_EQ(Entries(dir), 2u);
}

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

// A file that replaces another gets its bytes on the disk before the old
// one goes: until the commit the old file stays, then the new one takes its
// place with its mode; a link is followed and stays a link, a
// write-protected file is refused and left as it was.
TEST(NoReplaceFileBatch, ReplacingFileTakesTheOldOnesPlaceOnlyAtTheCommit) {
    const std::string dir = FreshDir("batch_replace");
    Spit(dir + "a.wav", "old a");
    fs::permissions(dir + "a.wav", fs::perms(0640));
    Spit(dir + "real.wav", "old real");
    fs::create_symlink("real.wav", dir + "link.wav");
    Spit(dir + "kept.wav", "protected");
    fs::permissions(dir + "kept.wav", fs::perms(0444));
    const std::string a = "new a", b = "new real", c = "refused";
    NoReplaceFile::Batch batch;
    ASSERT_EQ(batch.AddReplacing(dir + "a.wav", {{a.data(), a.size()}}), NoReplaceFile::Done);
    ASSERT_EQ(batch.AddReplacing(dir + "link.wav", {{b.data(), b.size()}}), NoReplaceFile::Done);
    EXPECT_EQ(batch.AddReplacing(dir + "kept.wav", {{c.data(), c.size()}}), NoReplaceFile::OpenFailed);
    EXPECT_TRUE(batch.Holds(dir + "a.wav"));
    EXPECT_FALSE(batch.Holds(dir + "kept.wav"));
    EXPECT_EQ(Slurp(dir + "a.wav"), "old a");
    EXPECT_EQ(Slurp(dir + "real.wav"), "old real");
    EXPECT_TRUE(batch.Commit());
    EXPECT_EQ(Slurp(dir + "a.wav"), "new a");
    EXPECT_EQ(fs::status(dir + "a.wav").permissions(), fs::perms(0640));
    EXPECT_TRUE(fs::is_symlink(dir + "link.wav"));
    EXPECT_EQ(Slurp(dir + "real.wav"), "new real");
    EXPECT_EQ(Slurp(dir + "kept.wav"), "protected");
    EXPECT_FALSE(batch.Holds(dir + "a.wav"));
    EXPECT_EQ(Shown(dir), (std::vector<std::string>{"a.wav", "kept.wav", "link.wav", "real.wav"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

// A file whose flush fails at the commit (the disk failed under it) is
// reported with the reason, gets no name and replaces nothing; the others
// are named.
TEST(NoReplaceFileBatch, FileWhoseFlushFailsIsReportedAndReplacesNothing) {
    const std::string dir = FreshDir("batch_flush");
    Spit(dir + "b.wav", "old b");
    NoReplaceFile::Batch::SetFlushFaultForTesting(
        [](const std::string& path) { return path.ends_with("b.wav") || path.ends_with("c.zc") ? EIO : 0; });
    NoReplaceFile::Batch batch;
    const std::string b = "new b";
    ASSERT_EQ(Add(batch, dir, "a.zc", "kept"), NoReplaceFile::Done);
    ASSERT_EQ(batch.AddReplacing(dir + "b.wav", {{b.data(), b.size()}}), NoReplaceFile::Done);
    ASSERT_EQ(Add(batch, dir, "c.zc", "lost"), NoReplaceFile::Done);
    const bool committed = batch.Commit();
    NoReplaceFile::Batch::SetFlushFaultForTesting({});
    EXPECT_FALSE(committed);
    const std::vector<NoReplaceFile::Batch::Failure> failed = batch.TakeFailures();
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].path, dir + "b.wav");
    EXPECT_EQ(failed[0].error, EIO);
    EXPECT_EQ(failed[1].path, dir + "c.zc");
    EXPECT_EQ(Slurp(dir + "b.wav"), "old b");
    EXPECT_EQ(Shown(dir), (std::vector<std::string>{"a.zc", "b.wav"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}
