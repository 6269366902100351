/*
 * Opens a card file or block device, keeps its descriptor and length, and turns sector numbers
 * into byte offsets for reads. Open stores both fields only after its last check, so a failed call
 * leaves the object closed with size 0, even if another file was open before. ReadSector and
 * ReadSignatureSector both go through ReadSectors, which holds the range check and the retry loop.
 */
#include "cardreader/CardDataFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cardreader/SignatureSector.h"
#include "platform/SectorBytes.h"

CardDataFile::~CardDataFile() { Close(); }

bool CardDataFile::Open(const std::string& path) {
    Close();
    // O_NONBLOCK: a FIFO must not make the open wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        return false;
    }
    // The flag was wanted only for the open; it comes off again before the descriptor is kept for
    // reading.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        size_ = static_cast<std::uint64_t>(st.st_size);
    } else {
        // A block device has no length in st_size, so the end offset gives it. The moved file
        // position does no harm, as pread takes its own offset.
        const off_t end = ::lseek(fd, 0, SEEK_END);
        size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    fd_ = fd;
    return true;
}

void CardDataFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

int CardDataFile::ReadSector(std::uint64_t index, std::uint8_t* buffer) const {
    return static_cast<int>(ReadSectors(index, 1, buffer));
}

long CardDataFile::ReadSectors(std::uint64_t first, int count, std::uint8_t* buffer) const {
    // Offsets stay far below what off_t holds.
    if (fd_ < 0 || count < 0 || first > (std::uint64_t{1} << 52) / platform::kSectorBytes) return -1;
    const long want = static_cast<long>(count) * platform::kSectorBytes;
    long got = 0;
    const off_t at = static_cast<off_t>(first * platform::kSectorBytes);
    // One pread may return less than asked, so the loop goes on from `got` until the end of the
    // file. Of a 1000-byte file, sector 1 gives 488 bytes and sector 2 gives 0.
    while (got < want) {
        const ssize_t n = ::pread(fd_, buffer + got, static_cast<std::size_t>(want - got), at + got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += n;
    }
    return got;
}

void CardDataFile::ReadSoon(std::uint64_t first, std::uint64_t count) const {
    if (fd_ < 0 || first > (std::uint64_t{1} << 52) / platform::kSectorBytes || count > (std::uint64_t{1} << 40))
        return;
    ::posix_fadvise(fd_, static_cast<off_t>(first * platform::kSectorBytes),
                    static_cast<off_t>(count * platform::kSectorBytes), POSIX_FADV_WILLNEED);
}

std::string CardDataFile::ReadSignatureSector(std::uint8_t* buffer) const {
    if (ReadSector(0, buffer) != platform::kSectorBytes) return "ERROR - Couldn't read first sector";
    if (!card::HasSignaturePrefix(buffer)) return "ERROR - Bad input file";
    return {};
}
