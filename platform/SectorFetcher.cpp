/*
 * Reads a disk or image file in 512-byte sectors through one buffer, and finds removable disks to
 * read. Open measures the volume and sets usable_, without which Fetch and Next return null. Fetch
 * fills the window from the sector asked for and Next walks on through it, refilling at its end.
 * Both share start_, count_ and index_, so reading in order means one Fetch followed by Next
 * calls. Holds compares device numbers to tell whether a path lies on the open volume.
 */
#include "platform/SectorFetcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "platform/SystemFiles.h"

namespace platform {

namespace {

// err is passed by value because building the text may itself change errno. Error 2 from open()
// reads "open() failed with error 2: No such file or directory".
std::string SystemError(const char* what, int err) {
    return std::string(what) + " failed with error " + std::to_string(err) + ": " + std::strerror(err);
}

// The kernel's folder of a block device number, with links resolved
// ("/sys/devices/.../block/sdb/sdb1"); empty when unknown.
std::string DeviceFolder(dev_t d, const std::string& sysDevBlock) {
    const std::string link = sysDevBlock + std::to_string(major(d)) + ":" + std::to_string(minor(d));
    char* real = ::realpath(link.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    ::free(real);
    // The closing '/' keeps prefix tests in Holds to whole names, so "sda/" does not match
    // "sdaa/".
    return out + "/";
}

}  // namespace

// Allocated once and kept across Open and Close; the pointers from Fetch and Next point into it.
SectorFetcher::SectorFetcher() : window_(new std::uint8_t[kWindowSectors * kSectorBytes]) {}

SectorFetcher::~SectorFetcher() { Close(); }

int SectorFetcher::Open(const std::string& path) {
    Close();
    path_ = path;
    error_.clear();
    bytesPerSector_ = 0;
    totalSectors_ = 0;
    // O_NONBLOCK: a FIFO given by mistake must not make the open wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error_ = SystemError("open()", errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        error_ = "open() - " + path + " is neither a disk nor an image file";
        ::close(fd);
        return -1;
    }
    // The flag was needed only for the open itself; reads should block as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here on Close owns the descriptor; the failure exits above have to close fd themselves.
    fd_ = fd;
    isDevice_ = S_ISBLK(st.st_mode);
    std::uint64_t bytes = 0;
    bool lengthKnown = false;
    if (isDevice_) {
        rdev_ = st.st_rdev;
        int ssz = 0;
        if (::ioctl(fd, BLKSSZGET, &ssz) != 0) {
            error_ = SystemError("open() - geometry", errno);
            // Close leaves error_ alone, so the reason set above survives.
            Close();
            return -1;
        }
        bytesPerSector_ = static_cast<std::uint32_t>(ssz);
        lengthKnown = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0;
    } else {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        bytesPerSector_ = kSectorBytes;
        bytes = static_cast<std::uint64_t>(st.st_size);
        lengthKnown = true;
    }
    // A device with 4096-byte sectors still opens with 1 but stays unusable, and its size remains
    // available from ReportedBytesPerSector. Bytes after the last whole sector are not counted:
    // 1000 bytes make one sector.
    if (bytesPerSector_ == kSectorBytes && lengthKnown) {
        totalSectors_ = bytes / kSectorBytes;
        usable_ = true;
    }
    return 1;
}

void SectorFetcher::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    usable_ = false;
    isDevice_ = false;
    rdev_ = dev_ = 0;
    ino_ = 0;
    ResetWindow();
}

// With count_ at 0 no sector matches the window, so the next Fetch has to read again.
void SectorFetcher::ResetWindow() {
    count_ = index_ = 0;
    start_ = 0;
}

// Checks only for an open descriptor, not usable_. The buffer must have room for count * 512
// bytes.
long SectorFetcher::GetSectors(std::uint8_t* buffer, std::uint64_t first, std::uint32_t count) {
    if (fd_ < 0) return 0;
    const std::size_t want = std::size_t{count} * kSectorBytes;
    std::size_t got = 0;
    const off_t at = static_cast<off_t>(first * kSectorBytes);
    // pread may return less than asked, so the loop goes on until the buffer is full or the data
    // ends.
    while (got < want) {
        const ssize_t n = ::pread(fd_, buffer + got, want - got, at + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = SystemError("getsectors()", errno);
            return 0;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

const std::uint8_t* SectorFetcher::Fetch(std::uint64_t n) {
    if (!usable_) return nullptr;
    // With start_ 8192 and count_ 4096, sector 8200 is served from index 8 without a read. An
    // empty window matches nothing.
    if (n >= start_ && n < start_ + count_) {
        index_ = static_cast<std::uint32_t>(n - start_);
        return window_.get() + std::size_t{index_} * kSectorBytes;
    }
    // Set before anything can fail, so that after a failure Position names sector n and Next goes
    // on with n + 1.
    start_ = n;
    count_ = index_ = 0;
    if (n >= totalSectors_) return nullptr;
    const std::uint64_t left = totalSectors_ - n;
    const auto want = static_cast<std::uint32_t>(left < kWindowSectors ? left : kWindowSectors);
    const long got = GetSectors(window_.get(), n, want);
    // Less than one whole sector counts as a failure; after a longer short read only the whole
    // sectors are kept.
    if (got < kSectorBytes) return nullptr;
    count_ = static_cast<std::uint32_t>(got / kSectorBytes);
    return window_.get();
}

const std::uint8_t* SectorFetcher::Next() {
    if (!usable_) return nullptr;
    // At index 4095 of a full window starting at 0 this fails, and the Fetch below loads from
    // sector 4096.
    if (index_ + 1 < count_) {
        ++index_;
        return window_.get() + std::size_t{index_} * kSectorBytes;
    }
    // After a window that could not be filled, the sector after it.
    return Fetch(count_ == 0 ? start_ + 1 : start_ + count_);
}

bool SectorFetcher::Holds(const std::string& path, const std::string& sysDevBlock) const {
    if (fd_ < 0) return false;
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    // From here st describes the folder, which is on the file system a new file would be written
    // to.
    if (!exists) {
        // platform lies below core's PathString::LocalFolderPart; the same
        // '/'-only split, with "." and "/" for stat in place of an empty folder.
        const auto slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        if (::stat(folder.c_str(), &st) != 0) return false;
    }
    // Comparing device and inode also finds the image through a hard link or symbolic link.
    if (!isDevice_) return exists && st.st_dev == dev_ && st.st_ino == ino_;
    if (S_ISBLK(st.st_mode) && st.st_rdev == rdev_) return true;
    // The file system lies directly on the opened device, without a partition between them.
    if (st.st_dev == rdev_) return true;
    // A partition lies in its disk's folder: one folder inside the other
    // means the same medium.
    const std::string mine = DeviceFolder(rdev_, sysDevBlock);
    const std::string theirs = DeviceFolder(st.st_dev, sysDevBlock);
    if (mine.empty() || theirs.empty()) return false;
    // With sdb open and the file on sdb1, theirs ".../sdb/sdb1/" begins with mine ".../sdb/". Two
    // partitions of one disk, sdb1 and sdb2, do not match each other.
    return theirs.compare(0, mine.size(), mine) == 0 || mine.compare(0, theirs.size(), theirs) == 0;
}

std::vector<RemovableDisk> ListRemovableDisks(const std::string& sysBlock) {
    std::vector<RemovableDisk> out;
    DIR* dir = ::opendir(sysBlock.c_str());
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        // sysBlock has to end in '/', as nothing is put between it and the name.
        const std::string base = sysBlock + name + "/";
        if (ReadFirstLine(base + "removable") != "1") continue;
        if (ReadFirstLine(base + "queue/logical_block_size") != "512") continue;
        // "size" counts 512-byte units whatever the device's sectors; 0
        // for a reader slot without a card.
        const unsigned long long units = std::strtoull(ReadFirstLine(base + "size").c_str(), nullptr, 10);
        // strtoull gives 0 for empty text too, so a disk without a readable size is left out.
        if (units == 0) continue;
        // Adding half a megabyte before the shift rounds to the nearest: 3072 units are 1.5 MB and
        // give 2, 3071 give 1.
        out.push_back({"/dev/" + name, (units * 512 + (1u << 19)) >> 20});
    }
    ::closedir(dir);
    // readdir promises no order, so sorting keeps the list the same from call to call.
    std::sort(out.begin(), out.end(),
              [](const RemovableDisk& a, const RemovableDisk& b) { return a.device < b.device; });
    return out;
}

}  // namespace platform
