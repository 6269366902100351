#include "cardreader/CardEraser.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cardreader/CardMount.h"
#include "cardreader/SignatureSector.h"
#include "core/PathString.h"

namespace {

constexpr int kSector = card::kSectorBytes;

// The card data file, open for reading and writing; closed when it goes.
// A card in use is not opened: `refusal` says why.
struct CardFile {
    std::string refusal;  // before fd, which the open sets with it
    int fd = -1;
    CardFile(const std::string& path, const platform::VolumeSources& mounts)
        : fd(card::OpenCardToWrite(path, O_RDWR, mounts, refusal)) {}
    ~CardFile() {
        if (fd >= 0) ::close(fd);
    }
    // Bytes read, -1 on an error.
    long Read(std::uint64_t n, std::uint8_t* b) const {
        long got = 0;
        while (got < kSector) {
            const ssize_t r =
                ::pread(fd, b + got, static_cast<std::size_t>(kSector - got), static_cast<off_t>(n * kSector) + got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0) break;
            got += r;
        }
        return got;
    }
    bool Write(std::uint64_t n, const std::uint8_t* b, int count = kSector) const {
        int put = 0;
        while (put < count) {
            const ssize_t w =
                ::pwrite(fd, b + put, static_cast<std::size_t>(count - put), static_cast<off_t>(n * kSector) + put);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            put += static_cast<int>(w);
        }
        return true;
    }
};

// Opens the file, checks sector 0 and writes the times into it. Empty
// on success, else the message-line text.
std::string WriteTimes(const CardFile& f, const card::CardTimeFields& times) {
    if (f.fd < 0) return "Couldn't open file";
    std::uint8_t s0[kSector];
    const long got = f.Read(0, s0);
    if (got < 0) return "Exception - Sector number 0";
    if (got < kSector) return "ERROR - Couldn't read first 32 bytes";
    if (!card::HasSignaturePrefix(s0)) return "ERROR - Bad file";
    card::PutTimeFields(s0, times);
    if (!f.Write(0, s0)) return "Exception - Sector number 0";
    return {};
}

// A card in use is refused before anything is written.
bool Refused(const CardFile& f, CardEraser::Result& r) {
    r.message = f.refusal;
    r.box = r.message;
    return !r.message.empty();
}

}  // namespace

CardEraser::Result CardEraser::SetTimes(const std::string& path, const card::CardTimeFields& times,
                                        const platform::VolumeSources& mounts) {
    Result r;
    CardFile f(path, mounts);
    if (Refused(f, r)) return r;
    r.message = WriteTimes(f, times);
    if (r.message.rfind("Exception", 0) == 0) r.box = "File Exception encountered setting times";
    r.ok = r.message.empty();
    if (r.ok && ::fsync(f.fd) != 0) {
        r.ok = false;
        r.message = "Exception - Sector number 0";
        r.box = "File Exception encountered setting times";
    }
    if (r.ok) r.message = "Begin an End times set";
    return r;
}

CardEraser::Result CardEraser::Erase(const std::string& path, const card::CardTimeFields& times,
                                     const std::atomic<int>& stop, const Progress& progress,
                                     const platform::VolumeSources& mounts) {
    Result r;
    CardFile f(path, mounts);
    if (Refused(f, r)) return r;
    r.message = WriteTimes(f, times);
    if (!r.message.empty()) {
        if (r.message.rfind("Exception", 0) == 0) r.box = "File Exception encountered erasing";
        return r;
    }
    auto failed = [&r](std::uint64_t n) {
        // The error stays in the message line: the card is not erased.
        r.message = "Exception - Sector number " + std::to_string(n);
        r.box = "File Exception encountered erasing";
        return r;
    };
    // Pass 1: the data's end, and the table sectors among the data, which
    // stay.
    std::uint8_t s[kSector];
    std::vector<std::uint64_t> tables;
    std::uint64_t end = 1;  // the first free sector, or the file's end
    bool full = false;      // no free sector ends the data
    for (;; ++end) {
        if (stop.load()) {
            r.message = "Erasure cancelled at Sector 0";
            return r;
        }
        const long got = f.Read(end, s);
        if (got < 0) return failed(end);
        if (got < kSector) {
            full = true;
            break;
        }
        if (card::IsFreeSector(s)) break;
        if (card::IsTableSector(s)) tables.push_back(end);
        if (end % 1024 == 0 && progress) progress("Sector number " + std::to_string(end));
    }
    // Pass 2: from the last data sector down to sector 1.
    const std::uint8_t blank = card::kBlank;
    for (std::uint64_t n = end; n-- > 1;) {
        if (stop.load()) {
            ::fsync(f.fd);
            r.message = "Erasure cancelled at Sector " + std::to_string(n + 1);
            return r;
        }
        if (!tables.empty() && tables.back() == n) {
            tables.pop_back();
            continue;
        }
        if (!f.Write(n, &blank, 1)) return failed(n);
        if (n % 1024 == 0 && progress) progress("Sector number " + std::to_string(n));
    }
    if (::fsync(f.fd) != 0) return failed(1);
    if (full) {
        // A card full of data: every data sector is freed, but no free
        // sector ends the file; the log folders stay.
        r.message = "ERROR - couldn't read from next sector";
        return r;
    }
    r.lastSector = end;
    DeleteCardLogFiles(path);
    r.ok = true;
    if (r.lastSector == 1 || r.lastSector == 513)
        r.message = "Disk Erased";
    else
        r.message = "Disk Erased to Sector " + std::to_string(r.lastSector);
    return r;
}

void CardEraser::DeleteCardLogFiles(const std::string& cardPath) {
    const std::string folder = PathString::FolderPart(cardPath);
    for (const char* sub : {"logs/", "log/"}) {
        const std::string dir = folder + sub;
        DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
        if (!d) continue;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            // unlink refuses folders: they stay, as files that cannot go.
            ::unlink((dir + name).c_str());
        }
        ::closedir(d);
    }
}
