#pragma once
// Replaces a file whole: the new contents go to a temporary file beside the
// target (TempFiles' pattern), which is flushed to disk and renamed over
// the target in one step, after which the folder is flushed too. A reader,
// a crash or a power loss sees the old file or the new one, never a mix;
// on any failure the temporary file is removed and the target stays as it
// was.
//
// Replacing must not allow what writing the file in place would refuse:
// - a symbolic link is followed to its final target, which is replaced (the
//   links stay links);
// - a target that exists and is not a regular file (folder, FIFO, device)
//   is refused;
// - a target the user could not write in place is refused. The test reads
//   the mode bits for the user's class (owner, group member, other), also
//   for root: a write-protected file stays protected;
// - the new file keeps the old one's owner, group and mode; when they cannot
//   be kept (another user's file that we may write) the replacement is
//   refused rather than taking the file over.
//
// Use: Begin, then Write (or write to Descriptor()), then Commit; Abort or
// the destructor removes an unfinished temporary file. One thread per object.
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class FileReplace {
public:
    enum Result {
        Done = 0,
        Refused = 1,       // not a regular file, write-protected, or owner not keepable
        OpenFailed = 2,    // the temporary file could not be created
        WriteFailed = 3,   // writing, flushing or renaming failed
        VerifyFailed = 4,  // the caller's check of the finished temporary file failed
    };
    using Part = std::pair<const void*, std::size_t>;

    FileReplace() = default;
    ~FileReplace();
    FileReplace(const FileReplace&) = delete;
    FileReplace& operator=(const FileReplace&) = delete;

    // Checks the target and creates the temporary file. Done, Refused or
    // OpenFailed (the reason is in GetLastError).
    Result Begin(const std::string& path);
    // Appends bytes to the temporary file; false (and the object failed) on
    // an error such as a full disk.
    bool Write(const void* bytes, std::size_t count);
    // The temporary file's descriptor (read and write) for callers that
    // write it themselves, -1 when none is open. Do not close it.
    int Descriptor() const { return fd_; }
    // Starts the disk on the temporary file's bytes written up to `end` (a
    // stream's flushed first) that it was not yet started on, once they are
    // `step` bytes or more: a large file then goes to the disk as it is
    // written, and Commit's flush waits for its tail only. Only a start: a
    // failure shows at Commit.
    void StartWriteBack(off_t end, off_t step);
    // Begin, and a stdio stream of its own on the temporary file for callers
    // that write through stdio (they fclose it before Commit). Null when the
    // target is refused or nothing could be opened; the object is then
    // aborted.
    std::FILE* BeginStream(const std::string& path);
    // Flushes and closes the temporary file, gives `verify` its path (when
    // given), then renames it over the target and flushes the folder.
    // `failed` says the caller's own writing failed: the target stays.
    Result Commit(const std::function<bool(const std::string& tempPath)>& verify = {}, bool failed = false);
    // Removes the temporary file; the target stays as it was.
    void Abort();
    // Closes the temporary file unflushed and hands it to the caller, who
    // gets its bytes to the disk and then renames it over TargetPath()
    // (files that go to the disk together, with one flush for them all).
    // Done with tempPath set, the object then holding nothing; WriteFailed
    // when the writing failed (the temporary file removed, the target kept).
    Result Release(std::string& tempPath);

    // The file that is (or was) replaced: the path with its links resolved.
    const std::string& TargetPath() const { return target_; }
    const std::string& GetLastError() const { return error_; }

    // Begin, Write each part, Commit. On failure `error`, when given, receives
    // GetLastError's text.
    static Result Replace(const std::string& path, const std::vector<Part>& parts,
                          const std::function<bool(const std::string& tempPath)>& verify = {},
                          std::string* error = nullptr);

    // Whether a user could write a file of this mode and owner in place,
    // judged from the mode bits of the user's class alone.
    static bool ModeAllowsWrite(mode_t mode, uid_t owner, gid_t group, uid_t user,
                                const std::vector<gid_t>& userGroups);
    // The path with symbolic links of its last part followed to the final
    // target (which need not exist). False for a loop or an unreadable link.
    static bool ResolveLinks(const std::string& path, std::string& resolved);
    // Flushes a folder's entries (a rename in it) to disk. False on failure.
    static bool SyncFolder(const std::string& folder);

    // Test seam: called with each folder SyncFolder flushes. Not thread-safe.
    static void SetFolderSyncHookForTesting(std::function<void(const std::string& folder)> hook);

private:
    // Closes the temporary file, flushed first with `flush`; false when
    // there is none, or the writing (or `failed`), the flush or the close
    // failed: then the file is removed and error_ says why.
    bool CloseTemp(bool flush, bool failed);

    int fd_ = -1;
    off_t writeBackFrom_ = 0;  // where the next StartWriteBack starts
    bool failed_ = false;
    bool exists_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    mode_t mode_ = 0;
    std::string target_;
    std::string temp_;
    std::string error_;
};
