#pragma once
// Initialise CF: prepares a freshly formatted card for the storage module.
// Creates "DATA.DAT" in the card's root, sector 0 (the signature sector)
// followed by n free sectors (512 blanks each) that fill most of the card's
// free space, then a "log/" folder and a "Backup.log" beside the file.
//
// The caller measures the card's volume (platform::Volume), runs the checks
// in their order, asks the user between CheckVolume and CheckSpace, then
// calls Write on a worker. `stop` is read between blocks of 128 sectors.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Volume.h"

#include "cardreader/CardTimes.h"

class CardInitialiser {
public:
    using Progress = std::function<void(const std::string&)>;

    // What the checks need to know of the card's volume.
    struct VolumeFacts {
        bool removable = false;
        bool measured = false;  // sizes could be read
        std::uint32_t bytesPerSector = 0;
        std::uint64_t totalBytes = 0;
        std::uint64_t freeBytes = 0;  // free for this user
    };
    // A refused check: the message-line text and the warning box.
    struct Refusal {
        std::string message;
        std::string box;
        bool refused() const { return !message.empty(); }
    };

    // Removable, measurable, 512-byte sectors, 16 MB to 256 GB.
    static Refusal CheckVolume(const VolumeFacts& v);
    // At least 16 MB free, and a root holding nothing but "System Volume
    // Information" (IsCardRootEmpty).
    static Refusal CheckSpace(const VolumeFacts& v, const std::string& root);
    static bool IsCardRootEmpty(const std::string& root);

    // Sectors kept free beside the file: 32 768 on cards with more than
    // 512 MB free, else 2048.
    static std::uint32_t ReserveSectors(std::uint64_t freeBytes);
    // n: the free sectors less 2304 and the reserve, at most 8 388 600 (the
    // file stays below 4 GB), at most limitMb x 2048 when limitMb > 0.
    static std::uint32_t SectorCount(std::uint64_t freeBytes, double limitMb);

    // Sector 0 for n free sectors with the monitoring times.
    static void BuildSignature(std::uint8_t* sector0, std::uint32_t n, const card::CardTimeFields& times);

    struct Result {
        bool ok = false;
        bool aborted = false;       // stopped by the user
        std::uint32_t written = 0;  // free sectors written
        std::string message;
        std::string box;  // a box to show, empty for none
    };
    // Writes root + "DATA.DAT" (root ends in '/') and the log files. A
    // DATA.DAT that is in use (card::InUseRefusal: an image file that backs
    // a loop device, the mount table and sysfs read from `mounts`) or that
    // is no regular file (a FIFO, a link, a device) is refused; one that
    // cannot be opened is named with the reason
    // ("ERROR - can't open output file - <path>: <reason>").
    static Result Write(const std::string& root, const std::uint8_t* sector0, std::uint32_t n, std::uint32_t reserve,
                        const std::atomic<int>& stop, const Progress& progress,
                        const platform::VolumeSources& mounts = {});
};
