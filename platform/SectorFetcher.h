#pragma once
// A card read as a raw volume, below its file system: a block device
// ("/dev/sdb") or an image file of one. Serves 512-byte sectors in order
// through a window of 4096 sectors (2 MB), so a card of several gigabytes is
// read with one pread per 4096 sectors.
//
// The size comes from the device (BLKGETSIZE64, its sector size from
// BLKSSZGET) or, for an image file, from fstat. Failures keep their reason
// in Error() for the caller to show; nothing here shows a box.
// One thread at a time per object.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/SectorBytes.h"
namespace platform {

class SectorFetcher {
public:
    static constexpr std::uint32_t kWindowSectors = 4096;

    SectorFetcher();
    virtual ~SectorFetcher();
    SectorFetcher(const SectorFetcher&) = delete;
    SectorFetcher& operator=(const SectorFetcher&) = delete;

    // 1 when the volume was opened and measured (IsUsable then says whether
    // its sectors are 512 bytes and its length is known); -1 when it could
    // not be opened or is neither a block device nor a regular file.
    int Open(const std::string& path);
    void Close();
    bool IsUsable() const { return usable_; }
    // As the device reports them; 0 while not usable.
    std::uint32_t BytesPerSector() const { return usable_ ? bytesPerSector_ : 0; }
    std::uint64_t TotalSectors() const { return usable_ ? totalSectors_ : 0; }
    // The sector size the device reported, also when not usable.
    std::uint32_t ReportedBytesPerSector() const { return bytesPerSector_; }

    // The 512 bytes of sector n, valid until the next call; null when not
    // usable, past the end, or on a read error (Error() says which).
    const std::uint8_t* Fetch(std::uint64_t n);
    // The sector after the last one served, or null.
    const std::uint8_t* Next();
    // Volume sector number of the last sector served.
    std::uint64_t Position() const { return start_ + index_; }
    // Reads count sectors from first into buffer: bytes read, 0 on failure.
    long GetSectors(std::uint8_t* buffer, std::uint64_t first, std::uint32_t count);
    void ResetWindow();

    // True when writing the file at path could write onto this volume: the
    // image file itself, or a file system on the device, on a partition of
    // it, or on the disk it is a partition of. A path that does not exist
    // yet is judged by its folder. `sysDevBlock` is where the kernel lists
    // block devices by number (tests point it elsewhere).
    bool Holds(const std::string& path, const std::string& sysDevBlock = "/sys/dev/block/") const;

    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

private:
    std::unique_ptr<std::uint8_t[]> window_;
    int fd_ = -1;
    bool usable_ = false;
    bool isDevice_ = false;
    dev_t rdev_ = 0;  // block device number
    dev_t dev_ = 0;   // image file: its file system and inode
    ino_t ino_ = 0;
    std::uint32_t bytesPerSector_ = 0;
    std::uint64_t totalSectors_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t index_ = 0;
    std::uint64_t start_ = 0;
    std::string path_;
    std::string error_;
};

// A removable disk that Disk Fixer may read: its device path and size.
struct RemovableDisk {
    std::string device;       // "/dev/sdb"
    std::uint64_t megabytes;  // rounded to the nearest MB
};
// The removable disks with a medium and 512-byte sectors, from the
// kernel's list of block devices (`sysBlock`, "/sys/block/" normally).
std::vector<RemovableDisk> ListRemovableDisks(const std::string& sysBlock = "/sys/block/");

}  // namespace platform
