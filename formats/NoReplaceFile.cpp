#include "formats/NoReplaceFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "core/FileReplace.h"
#include "core/TempFiles.h"
#include "core/PathString.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

// 0 done, EEXIST when the target exists, another errno on failure.
int RenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // File systems without the flag: a hard link fails when the name exists.
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
}

}  // namespace

NoReplaceFile::Result NoReplaceFile::Rename(const std::string& from, const std::string& to) {
    const int e = RenameNoReplace(from.c_str(), to.c_str());
    if (e == 0) {
        FileReplace::SyncFolder(PathString::LocalFolderPart(to));
        return Done;
    }
    return e == EEXIST ? Exists : WriteFailed;
}

std::string NoReplaceFile::NumberedName(const std::string& name, int n) {
    const std::size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    return base + "_" + std::to_string(n) + ext;
}

NoReplaceFile::Result NoReplaceFile::Create(const std::string& folder, const std::string& name,
                                            const std::vector<Part>& parts, bool numbered, std::string& finalPath) {
    std::string temp;
    const int fd = TempFiles::Create(folder, name, temp);
    if (fd < 0) return OpenFailed;
    bool ok = true;
    for (const Part& p : parts) {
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
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return WriteFailed;
    }
    for (int n = 0; n < 1000000; ++n) {
        const std::string candidate = folder + (n == 0 ? name : NumberedName(name, n));
        const int e = RenameNoReplace(temp.c_str(), candidate.c_str());
        if (e == 0) {
            finalPath = candidate;
            FileReplace::SyncFolder(folder);
            return Done;
        }
        if (e != EEXIST) {
            ::unlink(temp.c_str());
            return WriteFailed;
        }
        if (!numbered) break;
    }
    ::unlink(temp.c_str());
    return Exists;
}
