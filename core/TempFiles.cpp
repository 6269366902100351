#include "core/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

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

// What the names made here say of where they were made (a test stands for
// a writer elsewhere); empty for the real place and process.
std::string gWriterTag;
long gWriterPid = 0;

constexpr std::size_t kTagDigits = 8;
// Room left for the name part: NAME_MAX less the dots, the suffix, the
// place's tag and its dash, and two numbers of at most ten digits (and, in
// a claim name, its mark and hash).
constexpr std::size_t kMaxNamePart = NAME_MAX - 2 - 6 - (kTagDigits + 1) - 21;
constexpr std::string_view kClaimMark = ".claim-";
constexpr std::size_t kHashDigits = 16;
// A temporary file made elsewhere, whose process cannot be asked, is taken
// for stale once it is left unchanged this long.
constexpr std::time_t kForeignAge = 24 * 60 * 60;

// 64-bit FNV-1a.
std::uint64_t Fnv(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The hash a claim name holds of the name it claims, in hex: it tells the
// claimed name where the name part is shortened.
std::string NameHash(std::string_view name) {
    char text[kHashDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Fnv(name)));
    return text;
}

bool IsHex(std::string_view s, std::size_t digits) {
    return s.size() == digits &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsHash(std::string_view s) { return IsHex(s, kHashDigits); }

// Where this process runs, as far as a process id means anything: the host
// and the process-id namespace. A process id is only asked about where it
// was given; a sandbox or another machine writing the same folder (a shared
// one) gives ids of its own.
struct Place {
    std::string tag;     // kTagDigits hex digits hashing the host name and the namespace
    bool known = false;  // the namespace could be read: tags equal to ours are ours
};

const Place& Here() {
    static const Place place = [] {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        char ns[64] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
        Place p;
        p.known = n > 0;
        // Without the namespace, the tag says only the host: names made
        // where the namespace is unknown too look alike, which is why the
        // sweep then asks about no process id of a tagged name at all.
        p.tag = TempFiles::PlaceTagOf(host, p.known ? std::string_view(ns, static_cast<std::size_t>(n)) : "");
        return p;
    }();
    return place;
}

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

std::string TempFiles::PlaceTag() { return Here().tag; }

std::string TempFiles::PlaceTagOf(std::string_view hostName, std::string_view pidNamespace) {
    const std::uint64_t h = Fnv(std::string(hostName) + '\n' + std::string(pidNamespace));
    char tag[kTagDigits + 1];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>((h >> 32) ^ h));
    return tag;
}

void TempFiles::SetWriterForTesting(const std::string& tag, long pid) {
    std::lock_guard<std::mutex> lock(gMutex);
    gWriterTag = tag;
    gWriterPid = pid;
}

namespace {

// A new temporary name for `name`, `tail` before the suffix.
std::string NewName(const std::string& name, const std::string& tail) {
    std::string part = name.substr(0, kMaxNamePart - tail.size());
    // Cut only between characters of a UTF-8 name.
    if (part.size() < name.size())
        while (!part.empty() && (static_cast<unsigned char>(name[part.size()]) & 0xC0) == 0x80) part.pop_back();
    std::string tag = Here().tag;
    long pid = static_cast<long>(::getpid());
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gWriterTag.empty()) {
            tag = gWriterTag;
            pid = gWriterPid;
        }
    }
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, ".%s-%ld-%u", tag.c_str(), pid, gCounter.fetch_add(1));
    return "." + part + numbers + tail + TempFiles::kSuffix;
}

// A temporary name read back: the name part, the place's tag (empty in a
// name of the earlier pattern, which had none), the process id and, for a
// claim name, the hash of the claimed name (else empty).
struct TempName {
    std::string_view part;
    std::string_view tag;
    long pid = 0;
    std::string_view hash;
};

bool ParseTempName(std::string_view name, TempName& out) {
    const std::string_view suffix(TempFiles::kSuffix);
    if (name.size() < 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) return false;
    std::string_view rest = name.substr(1, name.size() - 1 - suffix.size());
    const std::size_t claimTail = kClaimMark.size() + kHashDigits;
    out.hash = {};
    if (rest.size() > claimTail && rest.substr(rest.size() - claimTail, kClaimMark.size()) == kClaimMark &&
        IsHash(rest.substr(rest.size() - kHashDigits))) {
        out.hash = rest.substr(rest.size() - kHashDigits);
        rest.remove_suffix(claimTail);
    }
    // "<tag>-<pid>-<counter>", or "<pid>-<counter>" as an earlier version
    // named its files.
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view numbers = rest.substr(dot + 1);
    out.tag = {};
    const std::size_t first = numbers.find('-');
    if (first == std::string_view::npos) return false;
    if (numbers.find('-', first + 1) != std::string_view::npos) {
        out.tag = numbers.substr(0, first);
        if (!IsHex(out.tag, kTagDigits)) return false;
        numbers.remove_prefix(first + 1);
    }
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view pidText = numbers.substr(0, dash);
    if (!AllDigits(pidText) || !AllDigits(numbers.substr(dash + 1)) || pidText.size() > 10) return false;
    out.part = rest.substr(0, dot);
    out.pid = std::stol(std::string(pidText));
    return true;
}

// The name in dir that a stale claim name claimed, while it is an empty
// regular file of ours (the claim); else empty: the process was killed
// before it claimed the name, or the name is another file's.
std::string ClaimedName(DIR* dir, const TempName& claim, uid_t me) {
    std::string name;
    if (NameHash(claim.part) == claim.hash) {
        name = claim.part;
    } else {  // the part is the claimed name shortened: find the whole name
        ::rewinddir(dir);
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view entry(e->d_name);
            if (entry.size() > claim.part.size() && entry.starts_with(claim.part) && NameHash(entry) == claim.hash) {
                name = entry;
                break;
            }
        }
    }
    struct stat st {};
    if (name.empty() || ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != 0 || st.st_uid != me)
        return {};
    return name;
}

}  // namespace

std::string TempFiles::MakeName(const std::string& name) { return NewName(name, {}); }

std::string TempFiles::MakeClaimName(const std::string& name) {
    return NewName(name, std::string(kClaimMark) + NameHash(name));
}

bool TempFiles::IsTemporaryName(std::string_view name, long* pid) {
    TempName parsed;
    if (!ParseTempName(name, parsed)) return false;
    if (pid) *pid = parsed.pid;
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

bool TempFiles::MarkKept(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), st.st_mode & 07555) == 0;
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
    // A file made elsewhere is judged by its age: stale when last changed a
    // day before now (or before a start a test sets later than now).
    const timespec now = Now();
    timespec oldBefore = Before(now, start) ? start : now;
    oldBefore.tv_sec -= kForeignAge;
    const Place& here = Here();
    bool changed = false;
    std::vector<std::string> claims;  // stale claim names, seen to once the listing is read
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        const std::string_view name(e->d_name);
        TempName temp;
        const bool temporary = ParseTempName(name, temp);
        if (!temporary && !IsNumberedName(name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me || !Before(st.st_ctim, start)) continue;
        if (temporary) {
            if (!temp.hash.empty() && !(st.st_mode & S_IWUSR)) continue;  // kept (MarkKept)
            const bool madeHere = temp.tag.empty() || (here.known && temp.tag == here.tag);
            if (madeHere ? temp.pid != self && ProcessRuns(temp.pid) : !Before(st.st_ctim, oldBefore)) continue;
        } else if (!IsReservation(st)) {
            continue;
        }
        if (!temp.hash.empty())
            claims.emplace_back(name);
        else if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0)
            changed = true;
    }
    // A claim name's file is whole and on the disk: where its process was
    // killed after claiming the name, it takes the name; else it goes.
    for (const std::string& claim : claims) {
        TempName temp;
        ParseTempName(claim, temp);
        const std::string claimed = ClaimedName(dir, temp, me);
        if (claimed.empty() ? ::unlinkat(::dirfd(dir), claim.c_str(), 0) == 0
                            : ::renameat(::dirfd(dir), claim.c_str(), ::dirfd(dir), claimed.c_str()) == 0)
            changed = true;
    }
    ::closedir(dir);
    if (changed) SyncFolder(folder);
}
