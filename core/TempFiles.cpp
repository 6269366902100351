#include "core/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

timespec Now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// Taken while the program loads, before any file of ours is made.
const timespec kLoadTime = Now();

std::mutex gMutex;
timespec gStartOverride{};
std::set<std::string>& SweptFolders() {
    static std::set<std::string> folders;
    return folders;
}

std::atomic<unsigned> gCounter{0};

// Room left for the name part: NAME_MAX less the dots, the suffix and two
// numbers of at most ten digits.
constexpr std::size_t kMaxNamePart = NAME_MAX - 2 - 6 - 21;

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool ProcessRuns(long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "<base>_NNNN[.<ext>]" with at least four digits: the shape of the names
// MakeUniqueFileName hands out.
bool IsNumberedName(std::string_view name) {
    std::size_t end = name.rfind('.');
    if (end == std::string_view::npos || end == 0) end = name.size();
    const std::size_t bar = name.rfind('_', end);
    return bar != std::string_view::npos && end - bar - 1 >= 4 && AllDigits(name.substr(bar + 1, end - bar - 1));
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

timespec TempFiles::ProcessStart() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gStartOverride.tv_sec != 0 || gStartOverride.tv_nsec != 0 ? gStartOverride : kLoadTime;
}

void TempFiles::SetProcessStartForTesting(timespec start) {
    std::lock_guard<std::mutex> lock(gMutex);
    gStartOverride = start;
    SweptFolders().clear();
}

std::string TempFiles::MakeName(const std::string& name) {
    std::string part = name.substr(0, kMaxNamePart);
    // Cut only between characters of a UTF-8 name.
    if (part.size() < name.size())
        while (!part.empty() && (static_cast<unsigned char>(name[part.size()]) & 0xC0) == 0x80) part.pop_back();
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, ".%ld-%u", static_cast<long>(::getpid()), gCounter.fetch_add(1));
    return "." + part + numbers + kSuffix;
}

bool TempFiles::IsTemporaryName(std::string_view name, long* pid) {
    const std::string_view suffix(kSuffix);
    if (name.size() < 1 + suffix.size() || name.front() != '.' || name.substr(name.size() - suffix.size()) != suffix)
        return false;
    const std::string_view rest = name.substr(1, name.size() - 1 - suffix.size());
    const std::size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos) return false;
    const std::size_t dot = rest.rfind('.', dash);
    if (dot == std::string_view::npos) return false;
    const std::string_view pidText = rest.substr(dot + 1, dash - dot - 1);
    if (!AllDigits(pidText) || !AllDigits(rest.substr(dash + 1)) || pidText.size() > 10) return false;
    if (pid) *pid = std::stol(std::string(pidText));
    return true;
}

int TempFiles::Create(const std::string& folder, const std::string& name, std::string& path) {
    SweepStale(folder);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        path = folder + MakeName(name);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    return fd;
}

int TempFiles::CreateScratch(const std::string& folder) {
    const std::string where = folder.empty() ? "." : folder;
#ifdef O_TMPFILE
    int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return -1;
#endif
    std::string path;
    const int named = Create(folder, "scratch", path);
    if (named >= 0) ::unlink(path.c_str());
    return named;
}

void TempFiles::MarkReservation(int fd) {
    const timespec times[2] = {{0, UTIME_OMIT}, {kReservationTime, 0}};
    ::futimens(fd, times);
}

bool TempFiles::IsReservation(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_size == 0 && st.st_mtim.tv_sec == kReservationTime && st.st_mtim.tv_nsec == 0;
}

bool TempFiles::IsLeftOver(const std::string& folder, std::string_view name) {
    if (IsTemporaryName(name)) return true;
    if (!IsNumberedName(name)) return false;
    struct stat st {};
    return ::lstat((folder + std::string(name)).c_str(), &st) == 0 && IsReservation(st);
}

void TempFiles::SweepStale(const std::string& folder) {
    const timespec start = ProcessStart();
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!SweptFolders().insert(folder).second) return;
    }
    const std::string where = folder.empty() ? "." : folder;
    DIR* dir = ::opendir(where.c_str());
    if (!dir) return;
    const uid_t me = ::geteuid();
    const long self = static_cast<long>(::getpid());
    bool removed = false;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        const std::string_view name(e->d_name);
        long pid = 0;
        const bool temporary = IsTemporaryName(name, &pid);
        if (!temporary && !IsNumberedName(name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me || !Before(st.st_ctim, start)) continue;
        if (temporary) {
            if (pid != self && ProcessRuns(pid)) continue;
        } else if (!IsReservation(st)) {
            continue;
        }
        if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0) removed = true;
    }
    ::closedir(dir);
    if (removed) SyncFolder(folder);
}
