/*
 * Decides whether a card may be prepared, works out how many blank sectors fit, and writes the
 * data file. The functions share no state: the volume's facts pass through two checks, the free
 * bytes give the reserve and the sector count, and that count goes both into the signature sector
 * and to Write, which needs the same number for the file to match its sector 0. Write syncs the
 * data file before it touches the log files. A run that fails or is stopped midway leaves a
 * partial DATA.DAT on the card.
 */
#include "cardreader/CardInitialiser.h"

#include "cardreader/CardMount.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cardreader/SignatureSector.h"
#include "core/RegularFile.h"

namespace {

constexpr std::uint64_t kMinSectors = 32'768;       // 16 MB
constexpr std::uint64_t kMaxSectors = 536'870'912;  // 256 GB
// With sector 0 the largest file has 8 388 601 sectors, or 4 294 963 712 bytes, 3584 short of
// 2^32.
constexpr std::uint32_t kMaxFreeSectors = 8'388'600;
constexpr std::uint32_t kBlockSectors = 128;

// Lowest byte first, whatever the host's byte order: 2048 (0x800) is stored as 00 08 00 00.
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One write may take only part of the buffer, so the rest is sent from where it ended. An
// interrupted call is repeated; a return of 0 counts as failure, since repeating it could loop
// without end.
bool WriteAll(int fd, const std::uint8_t* b, std::size_t count) {
    while (count > 0) {
        const ssize_t w = ::write(fd, b, count);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        b += w;
        count -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

CardInitialiser::Refusal CardInitialiser::CheckVolume(const VolumeFacts& v) {
    if (!v.removable)
        return {"ERROR - Drive not removable",
                "ERROR\nDrive is not removable\nYou can only initialize a removable drive!"};
    // Comes before the size tests: sizes left at their defaults are zero, and the user would be
    // told of a wrong sector size instead.
    if (!v.measured)
        return {"ERROR - cannot get free space (1)",
                "ERROR\nCannot determine free space (1)\n on selected drive.\nTry formatting the card as FAT under "
                "Windows"};
    if (v.bytesPerSector != card::kSectorBytes)
        return {"ERROR - illegal Disk sector size",
                "ERROR\nSector size on selected drive not equal to 512\nTry formatting the card as FAT under Windows"};
    const std::uint64_t total = v.totalBytes / card::kSectorBytes;
    if (total < kMinSectors || total > kMaxSectors)
        return {"ERROR - illegal Disk Drive size",
                "ERROR\nCF card size must lie between 16M and 256G bytes\nLarger or smaller cards not currently "
                "supported\nIs it possible a Hard Disk was inadvertently selected ?"};
    return {};
}

CardInitialiser::Refusal CardInitialiser::CheckSpace(const VolumeFacts& v, const std::string& root) {
    if (v.freeBytes / card::kSectorBytes < kMinSectors)
        return {"ERROR - Insufficient free space",
                "ERROR\nInsufficient free space on CF card\nMake sure card has just been formatted"};
    if (!IsCardRootEmpty(root))
        return {"ERROR - CF card not empty", "ERROR\nThe CF card contains data.\nFormat card before initialisation.\n"};
    return {};
}

bool CardInitialiser::IsCardRootEmpty(const std::string& root) {
    DIR* d = ::opendir(root.c_str());
    // A root that cannot be opened counts as not empty, so CheckSpace refuses the card.
    if (!d) return false;
    bool empty = true;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "System Volume Information") {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

std::uint32_t CardInitialiser::ReserveSectors(std::uint64_t freeBytes) {
    // Exactly 512 MB free (1 048 576 sectors) still gets the small reserve of 1 MB; above that it
    // is 16 MB.
    return freeBytes / card::kSectorBytes > 1'048'576 ? 32'768 : 2048;
}

std::uint32_t CardInitialiser::SectorCount(std::uint64_t freeBytes, double limitMb) {
    const std::uint64_t free = freeBytes / card::kSectorBytes;
    const std::uint64_t keep = 2304 + ReserveSectors(freeBytes);
    // The subtraction is unsigned and would wrap when less is free than is kept, hence the 0. With
    // 1 GB free: 2 097 152 - (2304 + 32 768) = 2 062 080 sectors.
    std::uint64_t n = free > keep ? free - keep : 0;
    if (n > kMaxFreeSectors) n = kMaxFreeSectors;
    if (limitMb > 0) {
        const double cap = limitMb * 2048;
        // Compared as double and cast only when smaller, so a huge limit cannot overflow the
        // integer. A limit of 100 gives at most 204 800 sectors.
        if (cap < static_cast<double>(n)) n = static_cast<std::uint64_t>(cap);
    }
    return static_cast<std::uint32_t>(n);
}

void CardInitialiser::BuildSignature(std::uint8_t* s, std::uint32_t n, const card::CardTimeFields& times) {
    std::memset(s, card::kBlank, card::kSectorBytes);
    std::memcpy(s, card::DatFileSignature, card::kSignatureBytes);
    PutU32(s + 32, n);
    card::CardTimeFields t = times;
    // Bytes 56-57 stay blank: the time zone is Set's and Erase's.
    card::PutTimeFields(s, t);
    s[56] = s[57] = card::kBlank;
    // Byte 48 and the second copy of the count are set after PutTimeFields, so they hold whatever
    // that call puts there.
    s[48] = 1;
    PutU32(s + 52, n);
}

CardInitialiser::Result CardInitialiser::Write(const std::string& root, const std::uint8_t* sector0, std::uint32_t n,
                                               std::uint32_t reserve, const std::atomic<int>& stop,
                                               const Progress& progress, const platform::VolumeSources& mounts) {
    Result r;
    const std::string path = root + "DATA.DAT";
    // Asked before the open, because O_TRUNC would already have emptied a file still in use.
    r.message = card::InUseRefusal(path, mounts);
    if (!r.message.empty()) {
        r.box = r.message;
        return r;
    }
    RegularFile::Failure why = RegularFile::Failure::None;
    const int fd = RegularFile::OpenToWrite(path, O_TRUNC | O_NOFOLLOW, &why);
    if (fd < 0) {
        r.message = "ERROR - can't open output file - " + RegularFile::FailureText(path, why);
        if (why == RegularFile::Failure::NotRegular) r.box = RegularFile::NotRegularText(path);
        return r;
    }
    const std::vector<std::uint8_t> block(std::size_t{kBlockSectors} * card::kSectorBytes, card::kBlank);
    std::uint32_t remaining = n;
    // Both this and aborted close fd, so the caller must return at once and not use it again.
    auto failed = [&] {
        ::close(fd);
        r.message = "ERROR - Exception writing file bulk";
        r.box = "Error in sector " + std::to_string(r.written) + ", free " + std::to_string(remaining);
        return r;
    };
    auto aborted = [&] {
        ::close(fd);
        r.aborted = true;
        r.message = "Aborted by user - card cannot be used";
        r.box = "Aborted by user\nCard cannot be used";
        return r;
    };
    auto report = [&] {
        // 1024 is a multiple of the block size, so a line comes after every eighth block; the tail
        // of under 128 single sectors cannot reach one.
        if (r.written % 1024 == 0 && progress) {
            char text[64];
            std::snprintf(text, sizeof text, "Free Sector %10u written\n", r.written);
            progress(text);
        }
    };
    if (!WriteAll(fd, sector0, card::kSectorBytes)) return failed();
    // Written plus remaining stays n; sector 0 is not counted. For n = 300 two blocks write 256
    // sectors and the next loop the last 44. The stop flag is read before each write, so one set
    // during the last write no longer aborts.
    while (remaining >= kBlockSectors) {
        if (stop.load()) return aborted();
        if (!WriteAll(fd, block.data(), block.size())) return failed();
        r.written += kBlockSectors;
        remaining -= kBlockSectors;
        report();
    }
    while (remaining > 0) {
        if (stop.load()) return aborted();
        if (!WriteAll(fd, block.data(), card::kSectorBytes)) return failed();
        ++r.written;
        --remaining;
        report();
    }
    // The module writes into this file as it is: it must be on the card.
    if (::fsync(fd) != 0) return failed();
    ::close(fd);

    // The log folder, and Backup.log placed after a reserve of clusters
    // that fake.log holds while it is made. Failures here are not reported.
    const std::string log = root + "log/";
    bool fake = false;
    // Fails where the folder already exists: then no fake.log is made, but Backup.log is still
    // written.
    if (::mkdir(log.c_str(), 0777) == 0) {
        const int ff = RegularFile::OpenToWrite(log + "fake.log", O_TRUNC);
        if (ff >= 0) {
            // Set as soon as the file exists, even if it cannot be grown, so that it is removed
            // below.
            fake = true;
            if (::ftruncate(ff, static_cast<off_t>(reserve) * card::kSectorBytes) != 0) {
            }
            ::close(ff);
        }
    }
    const int bf = RegularFile::OpenToWrite(root + "Backup.log", O_TRUNC);
    if (bf >= 0) {
        const std::uint8_t blanks[32] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                         0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                         0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
        WriteAll(bf, blanks, sizeof blanks);
        ::close(bf);
    }
    // Removed only after Backup.log is written; any earlier, the reserve's space would be free for
    // Backup.log to take.
    if (fake) ::unlink((log + "fake.log").c_str());
    r.ok = true;
    r.message = "Done: " + std::to_string(r.written) + " free sectors written";
    return r;
}
