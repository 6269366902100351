/*
 * Copies a regular file through a temporary file made in the target's folder, which gets a name of
 * its own once its content has been read back and matched. A single flag, ok, carries a failure
 * through the later steps, so that both descriptors are closed and the temporary file is removed
 * on the way out.
 */
#include "formats/VerifiedCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TempFiles.h"
#include "formats/NoReplaceFile.h"

namespace {

std::string FileNamePart(const std::string& path) { return PathString(path).GetFileName(); }

std::string FolderPart(const std::string& path) { return PathString(path).RemoveFileName(); }

// A write may take fewer bytes than asked, so the rest is sent again from where it stopped; a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

bool VerifiedCopy::Copy(const std::string& source, const std::string& wanted, std::string& placed) {
    const int in = RegularFile::Open(source, O_RDONLY);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    std::string temp;
    const int out = TempFiles::Create(FolderPart(wanted), FileNamePart(wanted), temp);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t r = ::read(in, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) ok = false;
        if (r <= 0) break;
        if (!WriteAll(out, buffer, static_cast<std::size_t>(r))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // Mode and times are set after the last write, because a write would change the modification
    // time again. Their results are not checked; the fsync result is.
    if (ok) {
        ::fchmod(out, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        ok = ::fsync(out) == 0;
    }
    // The close stands first, so the descriptor is closed even when ok is already false.
    ok = (::close(out) == 0) && ok;
    ok = ok && PathString(temp).FilesHaveSameContent(source) == 1;
    // k = 0 tries the wanted name itself, k = 1 the first numbered one. A taken name leaves ok set
    // and moves on to the next number; another failure ends the loop.
    for (int k = 0; ok; ++k) {
        const std::string candidate = k == 0 ? wanted : PathString(wanted).NumberedFileName(k);
        const NoReplaceFile::Result r = NoReplaceFile::Rename(temp, candidate);
        if (r == NoReplaceFile::Done) {
            placed = candidate;
            return true;
        }
        if (r != NoReplaceFile::Exists) ok = false;
    }
    ::unlink(temp.c_str());
    return false;
}
