#pragma once
// New files and renames that never replace an existing file.
//
// A new file is written completely to a temporary file in the target folder,
// flushed to disk and then moved to its name with a rename that refuses an
// existing target. So a reader never sees a half-written file, and two
// writers that pick the same name never overwrite each other: the second one
// gets a numbered name ("base_1.ext", "base_2.ext", ...) when asked for.
//
// Every name that must not replace a file is given here, in the first way
// the file system offers: renameat2 with RENAME_NOREPLACE (ext4, xfs, btrfs,
// tmpfs); where the flag is refused (NFS, CIFS, FUSE file systems such as
// NTFS), a hard link to the name and the old name removed; where hard links
// are refused too (vfat, exFAT, CIFS without unix extensions), the name is
// claimed by creating it exclusively and the file is moved over the claim
// (a temporary file takes a claim name first, see TempFiles, so that the
// sweep finishes a naming cut short by a kill and leaves no empty claim).
// A taken name stops each way alike.
// Any thread may call these functions for its own paths.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class NoReplaceFile {
public:
    enum Result {
        Done = 0,
        Exists = 1,       // the name (and, when numbering, every numbered name tried) is taken
        OpenFailed = 2,   // the temporary file could not be created
        WriteFailed = 3,  // writing, flushing or moving the file failed
    };
    using Part = std::pair<const void*, std::size_t>;

    // Moves `from` to `to` unless `to` exists. Done, or Exists or WriteFailed
    // with errno set. Where a name is given by a claim, a failure removes
    // the claim only while it is still the empty file made for it, and a
    // temporary `from` moved to its claim name goes back to `from`; where it
    // can go back no more, it is moved to a visible free name beside `to`
    // ("<to>.kept", "<to>.kept-2", ..., the stem shortened where the name
    // limit of 255 bytes asks it) or, failing that, stays under its claim
    // name: with its claim at `to`, so that no sweep removes it but the
    // sweep after this process gives it its name, or, where `to` is another
    // file's, marked kept (TempFiles::MarkKept), so that no sweep removes
    // it. Then `kept`, when given, receives that path; else it is emptied.
    static Result Rename(const std::string& from, const std::string& to, std::string* kept = nullptr);

    // Creates the file `folder + name` with the parts as its contents. With
    // `numbered`, a taken name is tried again as base + "_" + n + extension
    // (n = 1, 2, ..., the extension being the name's text from its last '.').
    // `finalPath` receives the path written; on WriteFailed, the path its
    // bytes were kept under when they could be neither named nor moved back
    // (see Rename), else it is emptied.
    static Result Create(const std::string& folder, const std::string& name, const std::vector<Part>& parts,
                         bool numbered, std::string& finalPath);

    // The numbered form of a name: "X.zc", 2 -> "X_2.zc"; "X", 1 -> "X_1".
    static std::string NumberedName(const std::string& name, int n);

    // Tests only: the renames act as on a file system without the
    // no-replace flag (it fails with EINVAL) and, with `noHardLinks`, without
    // hard links as well (they fail with EPERM), so that every way of giving
    // a name runs on any machine. (false, false) is the real file system.
    // Set it while no rename runs.
    static void SetLackingForTesting(bool noFlag, bool noHardLinks);
    // Tests only: called with the name claimed, between the claim and the
    // rename over it, where a name is given by a claim. Not thread-safe.
    static void SetClaimHookForTesting(std::function<void(const std::string& to)> hook);
    // Tests only: where a name is given by a claim, each rename (over the
    // claim, back to the temporary name, to a kept name) first asks `fault`,
    // and a nonzero errno from it stands for the rename failing so. Not
    // thread-safe.
    static void SetClaimRenameFaultForTesting(std::function<int(const std::string& from, const std::string& to)> fault);

    class Batch;
};

// New files made by the many, one after another (the call files of a card
// download): each is written whole to its temporary file as it comes, as
// Create writes it, but the files go to the disk together, with one flush
// of the file system for the batch in place of two flushes a file (which
// took most of a download of many short recordings), and each gets its
// name, as Create would give it, in the order they came, once its bytes are
// on the disk. So the guarantees stay Create's: a file has its name only
// when it is whole and on the disk, and no file is replaced but one added
// to replace it (a file the user agreed to overwrite), whose bytes are on
// the disk before the old one goes.
//
// Used by one thread. The destructor commits what is pending.
class NoReplaceFile::Batch {
public:
    struct Failure {
        std::string path;  // the name the file would have had
        int error = 0;     // errno
        std::string kept;  // where its bytes were kept (see Rename), else empty
    };
    // Commits once `most` files are pending.
    explicit Batch(std::size_t most = 1024) : most_(most) {}
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Writes the file `folder + name` to its temporary file, named at the
    // commit (numbered as Create numbers it). Done, or OpenFailed and
    // WriteFailed with errno set: then nothing of it stays.
    Result Add(const std::string& folder, const std::string& name, const std::vector<Part>& parts, bool numbered);
    // Writes the file that replaces `path` at the commit, by FileReplace's
    // rules (a link is followed, a target that is not a regular file or is
    // write-protected is refused, the owner and mode are kept); the old
    // file stays until then. Done, or OpenFailed (also when refused) and
    // WriteFailed: then nothing of it stays.
    Result AddReplacing(const std::string& path, const std::vector<Part>& parts);
    // Whether a file to be named `path` (the folder and name it was added
    // with) waits for the commit.
    bool Holds(const std::string& path) const;
    // Flushes the pending files to the disk and names them; false when a
    // file could not be, at this commit or at one the batch made by itself
    // when full, since TakeFailures last named them.
    bool Commit();
    // The files that failed at a commit, in order, since last asked.
    std::vector<Failure> TakeFailures() { return std::exchange(failures_, {}); }
    std::size_t Pending() const { return pending_.size(); }

    // Test seam: at a commit, the errno `fault` gives for a pending file
    // (by the path it is to have; 0 for none) stands for a failed flush of
    // it, as on a disk that fails under it. Not thread-safe.
    static void SetFlushFaultForTesting(std::function<int(const std::string& path)> fault);

private:
    struct File {
        std::string temp, folder, name;
        bool numbered = false;
        std::string replaces;  // the file it replaces (links followed); empty for none
    };
    std::size_t most_;
    std::vector<File> pending_;
    std::vector<Failure> failures_;
};
