#include "core/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace RegularFile {

int Open(const std::string& path, int access, Failure* why) {
    struct stat st {};
    return Open(path, access, st, why);
}

namespace {

void Failed(Failure f, Failure* why) {
    if (why) *why = f;
}

// openat() with O_NONBLOCK, which never waits (a FIFO without a writer);
// path is taken relative to the folder open as dir (AT_FDCWD: the working
// folder). -1 with *why set when it fails.
int OpenNonBlocking(int dir, const std::string& path, int access, Failure* why) {
    if (path.empty()) {
        errno = ENOENT;
        Failed(Failure::OpenFailed, why);
        return -1;
    }
    const int fd = ::openat(dir, path.c_str(), (access & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A folder opened for writing, a socket: the open itself fails, but
        // the reason to tell is what the name is.
        const int e = errno;
        struct stat st {};
        const bool other = ::fstatat(dir, path.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode);
        errno = e;
        Failed(other ? Failure::NotRegular : Failure::OpenFailed, why);
    }
    return fd;
}

// The check of a descriptor OpenNonBlocking gave: a regular file, switched
// back to blocking reads when asked. Closes it and returns false (errno and
// *why set) when it is none.
bool CheckOpened(int fd, struct stat& st, bool blocking, Failure* why) {
    const auto fail = [fd, why](Failure f, int e) {
        ::close(fd);
        errno = e;
        Failed(f, why);
        return false;
    };
    st = {};
    if (::fstat(fd, &st) != 0) return fail(Failure::OpenFailed, errno);
    if (!S_ISREG(st.st_mode)) return fail(Failure::NotRegular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // The only status flag it was opened with is O_NONBLOCK: clearing all
    // of them needs no F_GETFL first.
    if (blocking && ::fcntl(fd, F_SETFL, 0) != 0) return fail(Failure::OpenFailed, errno);
    Failed(Failure::None, why);
    return true;
}

int OpenChecked(int dir, const std::string& path, int access, struct stat& st, bool blocking, Failure* why) {
    const int fd = OpenNonBlocking(dir, path, access, why);
    return fd >= 0 && CheckOpened(fd, st, blocking, why) ? fd : -1;
}

}  // namespace

int Open(const std::string& path, int access, struct stat& st, Failure* why) {
    return OpenChecked(AT_FDCWD, path, access, st, true, why);
}

int OpenToRead(const std::string& path, struct stat& st, Failure* why) {
    return OpenChecked(AT_FDCWD, path, O_RDONLY, st, false, why);
}

int OpenToReadAt(int folder, const std::string& name, struct stat& st, Failure* why) {
    return OpenChecked(folder, name, O_RDONLY, st, false, why);
}

std::int64_t ReadListedAt(int folder, const std::string& name, void* to, std::int64_t cap, std::int64_t& size,
                          Failure* why) {
    size = 0;
    const int fd = OpenNonBlocking(folder, name, O_RDONLY, why);
    if (fd < 0) return -1;
    // Neither a FIFO nor a socket nor a terminal has a place to read at:
    // pread() refuses them at once, so that some bytes but fewer than asked
    // for are the whole of a regular file. Every other answer is settled by
    // the open's own check.
    ssize_t got;
    do got = ::pread(fd, to, static_cast<std::size_t>(cap), 0);
    while (got < 0 && errno == EINTR);
    if (got > 0 && got < cap) {
        ::close(fd);
        Failed(Failure::None, why);
        size = got;
        return got;
    }
    struct stat st {};
    if (!CheckOpened(fd, st, false, why)) return -1;
    size = st.st_size;
    // A read that would have waited (a file system that honours
    // O_NONBLOCK) or failed is made again as OpenToRead's callers make it.
    std::int64_t n = got;
    if (got < 0) n = ReadAll(fd, to, st.st_size > 0 ? std::min<std::int64_t>(st.st_size, cap) : cap);
    const int e = errno;
    ::close(fd);
    errno = e;
    return n;
}

bool ShortReadsEndFiles(int folder) {
    constexpr long kFuse = 0x65735546;  // FUSE_SUPER_MAGIC
    struct statfs fs {};
    return ::fstatfs(folder, &fs) == 0 && static_cast<long>(fs.f_type) != kFuse;
}

std::int64_t ReadAll(int fd, void* to, std::int64_t n) {
    auto* at = static_cast<char*>(to);
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, at + done, static_cast<std::size_t>(n - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A file system that honours O_NONBLOCK: wait from now on.
            if (::fcntl(fd, F_SETFL, 0) != 0) return -1;
            continue;
        }
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::FILE* OpenStream(const std::string& path, const char* mode, Failure* why) {
    const bool update = mode && std::strchr(mode, '+') != nullptr;
    const int fd = Open(path, update ? O_RDWR : O_RDONLY, why);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, update ? "r+b" : "rb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        errno = e;
        if (why) *why = Failure::OpenFailed;
    }
    return f;
}

int OpenToWrite(const std::string& path, int flags, Failure* why) {
    const int extra = flags & (O_APPEND | O_TRUNC | O_NOFOLLOW);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | extra | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        const bool other = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
        errno = e;
        Failed(other ? Failure::NotRegular : Failure::OpenFailed, why);
        return -1;
    }
    struct stat st {};
    if (!CheckOpened(fd, st, false, why)) return -1;
    // Blocking writes; O_APPEND is a status flag as O_NONBLOCK is, and stays.
    if (::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        Failed(Failure::OpenFailed, why);
        return -1;
    }
    return fd;
}

std::FILE* OpenAppendStream(const std::string& path, Failure* why) {
    const int fd = OpenToWrite(path, O_APPEND, why);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "ab");
    if (!f) {
        const int e = errno;
        ::close(fd);
        errno = e;
        Failed(Failure::OpenFailed, why);
    }
    return f;
}

bool CanRead(const std::string& path, Failure* why) {
    const int fd = Open(path, O_RDONLY, why);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NotRegularText(const std::string& path) { return path + " is not a regular file"; }

std::string FailureText(const std::string& path, Failure why) {
    return why == Failure::NotRegular ? NotRegularText(path) : path + ": " + std::strerror(errno);
}

}  // namespace RegularFile
