#include "formats/SafeFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

std::function<bool(std::size_t, std::size_t)>& WriteHook() {
    static std::function<bool(std::size_t, std::size_t)> hook;
    return hook;
}

std::atomic<unsigned> tempCounter{0};

}  // namespace

void SafeFileWrite::SetWriteHookForTesting(std::function<bool(std::size_t, std::size_t)> hook) {
    WriteHook() = std::move(hook);
}

SafeFileWrite::Result SafeFileWrite::Write(const std::string& path, const std::vector<Part>& parts,
                                           const std::function<bool(const std::string&)>& verify) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".tmp%ld_%u", static_cast<long>(getpid()),
                      tempCounter.fetch_add(1));
        temp = path + suffix;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return OpenFailed;

    struct stat original {};
    if (::stat(path.c_str(), &original) == 0) ::fchmod(fd, original.st_mode & 07777);

    std::size_t total = 0;
    for (const Part& p : parts) total += p.second;
    std::size_t written = 0;
    bool ok = true;
    for (const Part& p : parts) {
        const char* bytes = static_cast<const char*>(p.first);
        std::size_t left = p.second;
        while (ok && left > 0) {
            if (WriteHook() && !WriteHook()(written, total)) {
                ok = false;
                break;
            }
            const ssize_t n = ::write(fd, bytes, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            bytes += n;
            left -= static_cast<std::size_t>(n);
            written += static_cast<std::size_t>(n);
        }
        if (!ok) break;
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return WriteFailed;
    }
    if (verify && !verify(temp)) {
        ::unlink(temp.c_str());
        return VerifyFailed;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return WriteFailed;
    }
    return Done;
}
