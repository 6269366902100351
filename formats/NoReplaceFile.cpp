#include "formats/NoReplaceFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "core/FileReplace.h"
#include "core/TempFiles.h"
#include "core/PathString.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

std::atomic<bool> lackFlag{false}, lackHardLinks{false};

std::function<void(const std::string&)>& ClaimHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::function<int(const std::string&, const std::string&)>& RenameFault() {
    static std::function<int(const std::string&, const std::string&)> fault;
    return fault;
}

// rename(2) of the claim way: 0 or errno.
int Move(const std::string& from, const std::string& to) {
    if (RenameFault())
        if (const int e = RenameFault()(from, to)) return e;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Whether `path` is the file `st` describes (its device and inode).
bool IsFile(const std::string& path, const struct stat& st) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// An empty claim of `path`, made by creating it exclusively: 0 with `st`
// saying which file it is, or errno (EEXIST when the name is taken).
int ClaimName(const std::string& path, struct stat& st) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    if (::fstat(fd, &st) != 0) st = {};  // never found to be ours: never removed
    ::close(fd);
    return 0;
}

// Whether `path` is still the empty claim `st`: a name whose claim was
// moved over (by a sweep that took its writer for gone) or replaced holds
// another file.
bool IsClaim(const std::string& path, const struct stat& st) {
    struct stat now {};
    return st.st_ino != 0 && ::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0 &&
           now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// Removes `path` only while it is still the empty claim `st`; another file
// there stays.
void DropClaim(const std::string& path, const struct stat& st) {
    if (IsClaim(path, st)) ::unlink(path.c_str());
}

// The visible name beside `to` that keeps a file which could be neither
// named `to` nor moved back, the nth tried: "<to>.kept", then
// "<to>.kept-2", ... Where that passes the name limit, the stem is
// shortened, by whole UTF-8 characters and ahead of the extension, so
// that it fits.
std::string KeptName(const std::string& to, int n) {
    const std::string tail = ".kept" + (n == 1 ? std::string() : "-" + std::to_string(n));
    const std::string name = PathString::LocalNamePart(to);
    if (name.size() + tail.size() <= NAME_MAX) return to + tail;
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot + tail.size() >= NAME_MAX) dot = name.size();
    const std::size_t room = NAME_MAX - (name.size() - dot) - tail.size();  // below dot: the stem is cut
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    if (cut == 0) cut = room;  // no UTF-8 there to keep whole
    return PathString::LocalFolderPart(to) + name.substr(0, cut) + name.substr(dot) + tail;
}

// Moves the file at `file`, which could be neither named `to` nor moved
// back, to the first visible free name beside `to` (KeptName) that it can
// be moved to and that no sweep takes: true with `kept` set, else false
// (it stays).
bool MoveToKeptName(const std::string& file, const std::string& to, std::string& kept) {
    for (int n = 1; n < 100; ++n) {
        const std::string candidate = KeptName(to, n);
        struct stat claim {};
        const int e = ClaimName(candidate, claim);
        if (e == EEXIST) continue;
        if (e != 0) return false;  // no name can be made here
        if (Move(file, candidate) == 0) {
            kept = candidate;
            return true;
        }
        DropClaim(candidate, claim);
    }
    return false;
}

// The file system does not offer the no-replace flag of renameat2 (ENOTSUP
// is EOPNOTSUPP on Linux).
bool FlagRefused(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP; }

// The file system does not offer hard links (vfat answers EPERM, FUSE file
// systems without them ENOSYS, CIFS EOPNOTSUPP).
bool HardLinksRefused(int e) { return e == EPERM || e == ENOSYS || e == ENOTSUP || e == EMLINK; }

// 0 done, EEXIST when the target exists, another errno on failure. `kept`
// receives the path of a temporary file that could be neither named nor
// moved back to `from` (else it is emptied).
int RenameNoReplace(const char* from, const char* to, std::string& kept) {
    kept.clear();
    int e = EINVAL;
#ifdef SYS_renameat2
    if (!lackFlag) {
        if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
        e = errno;
    }
#endif
    if (!FlagRefused(e)) return e;
    // A hard link fails when the name exists.
    if (lackHardLinks) {
        e = EPERM;
    } else if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    } else {
        e = errno;
    }
    if (!HardLinksRefused(e)) return e;
    // Creating the name exclusively fails when it exists; once made, the
    // file at the name is our empty claim, which the rename may replace.
    // A temporary file (whole and on the disk) first takes a claim name
    // beside the name, so that when we are killed between the claim and the
    // rename, the sweep (TempFiles::SweepStale) finishes the naming.
    std::string claiming;
    struct stat data {};
    if (TempFiles::IsTemporaryName(PathString::LocalNamePart(from))) {
        if (::lstat(from, &data) != 0) return errno;
        claiming = PathString::LocalFolderPart(to) + TempFiles::MakeClaimName(PathString::LocalNamePart(to));
        if (const int r = Move(from, claiming)) return r;
    }
    const std::string file = claiming.empty() ? std::string(from) : claiming;
    struct stat claim {};
    e = ClaimName(to, claim);
    const bool claimed = e == 0;
    if (claimed) {
        if (ClaimHook()) ClaimHook()(to);
        e = Move(file, to);
        if (e == 0) return 0;
        // A sweep that took us for gone may have finished the naming itself.
        if (!claiming.empty() && IsFile(to, data)) return 0;
    }
    const int back = claiming.empty() ? 0 : Move(file, from);
    if (back == 0) {
        if (claimed) DropClaim(to, claim);
        return e;
    }
    // The file can be moved back no more: it must not stay under a name a
    // sweep removes once we are gone. A visible name keeps it; failing that,
    // the claim stays too, so that the sweep gives the file its name, or,
    // where the name is another file's and so holds no claim of ours, the
    // file is marked kept, which the sweep leaves alone.
    if (IsFile(file, data)) {
        if (MoveToKeptName(file, to, kept)) {
            if (claimed) DropClaim(to, claim);
        } else {
            if (!claimed || !IsClaim(to, claim)) TempFiles::MarkKept(file);
            kept = file;
        }
    } else if (claimed) {
        DropClaim(to, claim);
    }
    // Where the name was taken, the failure is the move back's: no other
    // name is to be tried with a file that is no longer there.
    return e == EEXIST ? back : e;
}

}  // namespace

NoReplaceFile::Result NoReplaceFile::Rename(const std::string& from, const std::string& to, std::string* kept) {
    std::string keptAt;
    const int e = RenameNoReplace(from.c_str(), to.c_str(), keptAt);
    if (kept) *kept = keptAt;
    if (e == 0) {
        FileReplace::SyncFolder(PathString::LocalFolderPart(to));
        return Done;
    }
    errno = e;
    return e == EEXIST ? Exists : WriteFailed;
}

void NoReplaceFile::SetLackingForTesting(bool noFlag, bool noHardLinks) {
    lackFlag = noFlag;
    lackHardLinks = noHardLinks;
}

void NoReplaceFile::SetClaimHookForTesting(std::function<void(const std::string& to)> hook) {
    ClaimHook() = std::move(hook);
}

void NoReplaceFile::SetClaimRenameFaultForTesting(
    std::function<int(const std::string& from, const std::string& to)> fault) {
    RenameFault() = std::move(fault);
}

std::string NoReplaceFile::NumberedName(const std::string& name, int n) {
    const std::size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    return base + "_" + std::to_string(n) + ext;
}

namespace {

// The parts written to a new temporary file for `folder + name`; with
// `flush`, flushed to the disk too. The descriptor is closed; on failure
// (errno set) the file is removed.
NoReplaceFile::Result WriteTemp(const std::string& folder, const std::string& name,
                                const std::vector<NoReplaceFile::Part>& parts, bool flush, std::string& temp) {
    const int fd = TempFiles::Create(folder, name, temp);
    if (fd < 0) return NoReplaceFile::OpenFailed;
    bool ok = true;
    for (const NoReplaceFile::Part& p : parts) {
        const char* bytes = static_cast<const char*>(p.first);
        std::size_t left = p.second;
        while (ok && left > 0) {
            const ssize_t n = ::write(fd, bytes, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (ok && flush && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return NoReplaceFile::WriteFailed;
    }
    return NoReplaceFile::Done;
}

// Moves the written temporary file to `folder + name` or, with `numbered`,
// its first free numbered name; the folder is not synced. The temporary
// file is gone after it, whatever the result: on WriteFailed, `finalPath`
// is where its bytes were kept when they could be neither named nor moved
// back (else empty).
NoReplaceFile::Result NameTemp(const std::string& temp, const std::string& folder, const std::string& name,
                               bool numbered, std::string& finalPath) {
    finalPath.clear();
    for (int n = 0; n < 1000000; ++n) {
        const std::string candidate = folder + (n == 0 ? name : NoReplaceFile::NumberedName(name, n));
        std::string kept;
        const int e = RenameNoReplace(temp.c_str(), candidate.c_str(), kept);
        if (e == 0) {
            finalPath = candidate;
            return NoReplaceFile::Done;
        }
        if (e != EEXIST) {
            if (kept.empty()) ::unlink(temp.c_str());
            finalPath = kept;
            errno = e;
            return NoReplaceFile::WriteFailed;
        }
        if (!numbered) break;
    }
    ::unlink(temp.c_str());
    errno = EEXIST;
    return NoReplaceFile::Exists;
}

}  // namespace

NoReplaceFile::Result NoReplaceFile::Create(const std::string& folder, const std::string& name,
                                            const std::vector<Part>& parts, bool numbered, std::string& finalPath) {
    std::string temp;
    if (const Result r = WriteTemp(folder, name, parts, true, temp); r != Done) return r;
    const Result r = NameTemp(temp, folder, name, numbered, finalPath);
    if (r == Done) FileReplace::SyncFolder(folder);
    return r;
}

namespace {

// syncfs reports a write-back failure of the file system from Linux 5.8 on;
// before, it could return 0 over a file whose bytes never reached the disk.
bool FileSystemFlushReportsErrors() {
    static const bool reports = [] {
        utsname u{};
        int major = 0, minor = 0;
        return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
               (major > 5 || (major == 5 && minor >= 8));
    }();
    return reports;
}

std::function<int(const std::string&)>& FlushFault() {
    static std::function<int(const std::string&)> fault;
    return fault;
}

}  // namespace

void NoReplaceFile::Batch::SetFlushFaultForTesting(std::function<int(const std::string&)> fault) {
    FlushFault() = std::move(fault);
}

NoReplaceFile::Batch::~Batch() { Commit(); }

NoReplaceFile::Result NoReplaceFile::Batch::Add(const std::string& folder, const std::string& name,
                                                const std::vector<Part>& parts, bool numbered) {
    // Written whole now; the commit flushes it with the rest.
    std::string temp;
    if (const Result r = WriteTemp(folder, name, parts, false, temp); r != Done) return r;
    pending_.push_back({std::move(temp), folder, name, numbered, {}});
    if (pending_.size() >= most_) Commit();
    return Done;
}

NoReplaceFile::Result NoReplaceFile::Batch::AddReplacing(const std::string& path, const std::vector<Part>& parts) {
    FileReplace file;
    if (file.Begin(path) != FileReplace::Done) return OpenFailed;
    for (const Part& p : parts)
        if (!file.Write(p.first, p.second)) break;
    std::string temp;
    if (file.Release(temp) != FileReplace::Done) return WriteFailed;
    pending_.push_back({std::move(temp), PathString::LocalFolderPart(path), PathString::LocalNamePart(path), false,
                        file.TargetPath()});
    if (pending_.size() >= most_) Commit();
    return Done;
}

bool NoReplaceFile::Batch::Holds(const std::string& path) const {
    return std::any_of(pending_.begin(), pending_.end(), [&path](const File& f) {
        return path.size() == f.folder.size() + f.name.size() && path.starts_with(f.folder) && path.ends_with(f.name);
    });
}

bool NoReplaceFile::Batch::Commit() {
    if (pending_.empty()) return failures_.empty();
    std::vector<std::string> folders;  // where the files get their names, beside their temporary files
    for (const File& f : pending_) {
        const std::string folder = f.replaces.empty() ? f.folder : PathString::LocalFolderPart(f.replaces);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    // One flush of the file system of each folder (mostly one) for all of
    // them. Where it reports a failure, cannot be made, or comes from a
    // kernel whose file-system flush does not report a failed write, each
    // file is flushed by itself as well (cheap once its bytes are on the
    // disk), so that only the files that failed are lost.
    const std::function<int(const std::string&)>& fault = FlushFault();
    bool together = FileSystemFlushReportsErrors() && !fault;
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        together = fd >= 0 && ::syncfs(fd) == 0 && together;
        if (fd >= 0) ::close(fd);
    }
    std::vector<bool> lost(pending_.size(), false);
    for (std::size_t i = 0; i < pending_.size() && !together; ++i) {
        int error = 0;
        const int fd = ::open(pending_[i].temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) error = errno ? errno : EIO;
        if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno ? errno : EIO;
        if (error == 0 && fault) error = fault(pending_[i].folder + pending_[i].name);
        if (error == 0) continue;
        ::unlink(pending_[i].temp.c_str());
        failures_.push_back({pending_[i].folder + pending_[i].name, error, {}});
        lost[i] = true;
    }
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        if (lost[i]) continue;
        const File& f = pending_[i];
        if (!f.replaces.empty()) {
            // Its bytes are on the disk: the old file may go.
            if (::rename(f.temp.c_str(), f.replaces.c_str()) != 0) {
                failures_.push_back({f.folder + f.name, errno, {}});
                ::unlink(f.temp.c_str());
            }
            continue;
        }
        std::string placed;
        if (NameTemp(f.temp, f.folder, f.name, f.numbered, placed) != Done)
            failures_.push_back({f.folder + f.name, errno, placed});
    }
    pending_.clear();
    for (const std::string& folder : folders) FileReplace::SyncFolder(folder);
    return failures_.empty();
}
