/*
 * Writes new contents to a temporary file and puts it in the target's place by a rename. Begin
 * resolves and checks the target and creates the temporary file, Write fills it, and Commit or
 * Release closes it through CloseTemp. An open fd_ marks an unfinished replacement that Abort must
 * clean up; once it is -1, whoever closed the file also answers for the temporary path. The first
 * write error stays in failed_ and error_ until the next Begin.
 */
#include "core/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/TempFiles.h"
#include "core/PathString.h"

namespace {

// Held in a function so that the hook exists on first use, whatever the order in which other
// static objects are set up.
std::function<void(const std::string&)>& SyncHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// The file replaced is one on this system: only '/' separates.
std::string FolderOf(const std::string& path) { return PathString::LocalFolderPart(path); }

std::string NameOf(const std::string& path) { return PathString::LocalNamePart(path); }

std::vector<gid_t> UserGroups() {
    std::vector<gid_t> groups;
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        groups.resize(static_cast<std::size_t>(n));
        const int got = ::getgroups(n, groups.data());
        groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    // The system may leave the effective group out of getgroups' list, so it is added here; a
    // duplicate does no harm to the search.
    groups.push_back(::getegid());
    return groups;
}

}  // namespace

FileReplace::~FileReplace() { Abort(); }

bool FileReplace::ModeAllowsWrite(mode_t mode, uid_t owner, gid_t group, uid_t user,
                                  const std::vector<gid_t>& userGroups) {
    // The first class that fits decides alone: with mode 0466 the owner is refused although group
    // and others may write.
    if (user == owner) return (mode & S_IWUSR) != 0;
    for (gid_t g : userGroups)
        if (g == group) return (mode & S_IWGRP) != 0;
    return (mode & S_IWOTH) != 0;
}

bool FileReplace::ResolveLinks(const std::string& path, std::string& resolved) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A path that does not exist ends the search as well, so a new file can be created, also
        // through a link whose target is missing.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = p;
            return true;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        // A completely filled buffer may hold a cut-off target, so it counts as a failure.
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return false;
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the folder of the link, not from the current directory.
        p = target[0] == '/' ? target : FolderOf(p) + target;
    }
    return false;  // a loop of links
}

bool FileReplace::SyncFolder(const std::string& folder) {
    if (SyncHook()) SyncHook()(folder);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void FileReplace::SetFolderSyncHookForTesting(std::function<void(const std::string&)> hook) {
    SyncHook() = std::move(hook);
}

FileReplace::Result FileReplace::Begin(const std::string& path) {
    Abort();
    error_.clear();
    failed_ = false;
    writeBackFrom_ = 0;
    target_.clear();
    if (path.empty() || path.back() == '/') {
        error_ = "No file name given";
        return OpenFailed;
    }
    if (!ResolveLinks(path, target_)) {
        error_ = "Cannot follow the links of " + path;
        return Refused;
    }
    struct stat st {};
    // The path is already resolved, so lstat looks at the file that the rename will replace.
    exists_ = ::lstat(target_.c_str(), &st) == 0;
    if (exists_) {
        if (!S_ISREG(st.st_mode)) {
            error_ = target_ + " is not a regular file";
            return Refused;
        }
        if (!ModeAllowsWrite(st.st_mode, st.st_uid, st.st_gid, ::geteuid(), UserGroups())) {
            error_ = target_ + " is write-protected";
            return Refused;
        }
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        // Keeps the permission, set-id and sticky bits and drops the file type.
        mode_ = st.st_mode & 07777;
    }
    // The temporary file is made in the target's own folder because a rename cannot cross file
    // systems.
    fd_ = TempFiles::Create(FolderOf(target_), NameOf(target_), temp_);
    if (fd_ < 0) {
        error_ = "Cannot create a file beside " + target_ + ": " + std::strerror(errno);
        return OpenFailed;
    }
    if (exists_) {
        struct stat mine {};
        // fchown is called only when owner or group differ, since an ordinary user may not give
        // files away.
        const bool ownerKept = ::fstat(fd_, &mine) == 0 &&
                               ((mine.st_uid == uid_ && mine.st_gid == gid_) || ::fchown(fd_, uid_, gid_) == 0);
        // After fchown, which may clear the set-id bits.
        if (!ownerKept || ::fchmod(fd_, mode_) != 0) {
            Abort();
            error_ = "Cannot keep the owner and mode of " + target_;
            return Refused;
        }
    }
    return Done;
}

bool FileReplace::Write(const void* bytes, std::size_t count) {
    if (fd_ < 0 || failed_) return false;
    const char* p = static_cast<const char*>(bytes);
    // write may take only part of the bytes, so the loop goes on with the rest. An interrupted
    // call is repeated; a call that takes nothing is reported as a full disk.
    while (count > 0) {
        const ssize_t n = ::write(fd_, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            error_ = "Cannot write " + target_ + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

FileReplace::Result FileReplace::Commit(const std::function<bool(const std::string&)>& verify, bool failed) {
    // The flush comes before the rename: otherwise a power loss could leave the new name on
    // contents that never reached the disk.
    if (!CloseTemp(true, failed)) return WriteFailed;
    // CloseTemp has set fd_ to -1, so Abort would no longer remove the temporary file; each
    // failure from here on must unlink it itself.
    if (verify && !verify(temp_)) {
        ::unlink(temp_.c_str());
        error_ = "The written copy of " + target_ + " differs";
        return VerifyFailed;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = "Cannot replace " + target_ + ": " + std::strerror(errno);
        ::unlink(temp_.c_str());
        return WriteFailed;
    }
    // The rename is done; a folder that cannot be flushed loses nothing
    // already written, so it is not reported.
    SyncFolder(FolderOf(target_));
    return Done;
}

FileReplace::Result FileReplace::Release(std::string& tempPath) {
    if (!CloseTemp(false, false)) return WriteFailed;
    // With fd_ at -1 and temp_ emptied, neither the destructor nor a later Begin touches the file
    // handed over.
    tempPath = std::exchange(temp_, {});
    return Done;
}

bool FileReplace::CloseTemp(bool flush, bool failed) {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "No file being written";
        return false;
    }
    bool ok = !failed && !failed_;
    if (ok && flush && ::fsync(fd_) != 0) ok = false;
    // The descriptor is closed even after an earlier failure, and a failing close counts too,
    // since some file systems report write errors only then.
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    if (!ok) {
        // Saved so that the unlink cannot replace the errno of the failed flush or close.
        const int error = errno;
        ::unlink(temp_.c_str());
        errno = error;
        if (error_.empty()) error_ = "Cannot write " + target_;
    }
    return ok;
}

void FileReplace::Abort() {
    // Makes Abort harmless when repeated or called after Commit or Release.
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

FileReplace::Result FileReplace::Replace(const std::string& path, const std::vector<Part>& parts,
                                         const std::function<bool(const std::string&)>& verify, std::string* error) {
    FileReplace file;
    Result r = file.Begin(path);
    if (r == Done) {
        for (const Part& part : parts)
            if (!file.Write(part.first, part.second)) break;
        r = file.Commit(verify);
    }
    if (r != Done && error) *error = file.GetLastError();
    return r;
}

void FileReplace::StartWriteBack(off_t end, off_t step) {
    // With step 8, an end of 5 does nothing, 10 starts bytes 0 to 10, 15 does nothing, and 18
    // starts bytes 10 to 18.
    if (fd_ < 0 || end <= writeBackFrom_ || end - writeBackFrom_ < step) return;
    ::sync_file_range(fd_, writeBackFrom_, end - writeBackFrom_, SYNC_FILE_RANGE_WRITE);
    writeBackFrom_ = end;
}

std::FILE* FileReplace::BeginStream(const std::string& path) {
    // The stream gets a duplicate descriptor, so the caller's fclose leaves fd_ open for Commit to
    // flush. Errors inside stdio do not reach failed_; the caller passes them to Commit as
    // `failed`.
    const int fd = Begin(path) == Done ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        Abort();
    }
    return file;
}
