#pragma once
// Read-only access to a card data file by 512-byte sectors: a file on the
// card, a card image, or the card's block device. Reads with pread(), so
// one open file serves any sector in any order. FIFOs, sockets, folders
// and character devices are refused (they would block or never end).
// Open and Close from one thread while no read runs; the reads may run on
// several threads at once (pread keeps no file position).
#include <cstdint>
#include <string>

class CardDataFile {
public:
    CardDataFile() = default;
    ~CardDataFile();
    CardDataFile(const CardDataFile&) = delete;
    CardDataFile& operator=(const CardDataFile&) = delete;

    // False when the path cannot be opened or is not a file or block device.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Length in bytes (of the device for a block device).
    std::uint64_t SizeBytes() const { return size_; }
    // Reads sector `index` into buffer (512 bytes): returns the bytes read,
    // 0..512 (fewer at the end of the file), or -1 on a read error.
    int ReadSector(std::uint64_t index, std::uint8_t* buffer) const;
    // Reads `count` sectors from `first` into buffer (count x 512 bytes) in
    // one go: returns the bytes read (fewer at the end of the file), or -1
    // on a read error. For walking a whole card.
    long ReadSectors(std::uint64_t first, int count, std::uint8_t* buffer) const;
    // Asks the kernel to start reading `count` sectors from `first` into
    // the page cache without waiting for them (a hint: nothing is reported).
    void ReadSoon(std::uint64_t first, std::uint64_t count) const;

    // Reads sector 0 into buffer (512 bytes) and checks that it begins as a
    // card's signature sector does: empty when it does, else the message for
    // the user ("ERROR - Couldn't read first sector", "ERROR - Bad input
    // file"). The first step of every repair of a card file.
    std::string ReadSignatureSector(std::uint8_t* buffer) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};
