#pragma once
// The counters Disk Fixer and File Fixer keep of the data sectors they find
// (in the order found), and the texts of their reports. Any thread.
#include <cstdint>
#include <string>

struct FixerCounts {
    std::uint64_t dataSectors = 0;
    std::uint32_t minimum = 0;  // valid once dataSectors > 0
    std::uint32_t maximum = 0;
    std::uint64_t nonSequential = 0;  // numbers that are not the previous + 1
    std::uint32_t previous = 0;

    void Add(std::uint32_t number);
    // Numbers between minimum and maximum that were not found (0 when
    // duplicates outnumber the gaps).
    std::int64_t Missing() const;
    // "Min valid sector# = ...\nMax ...\n<found label> = ...\nMissing
    // sectors = ...\nNon-sequential sectors = ..."
    std::string Lines(const char* foundLabel = "Valid data sectors found") const;
};

namespace card {
// A sector the storage module wrote with data: byte 0 0xF0 and type 0xFF;
// with `withErasedCrc`, also a sector of type 0xF1 whose first byte Erase
// blanked.
bool IsFixerDataSector(const std::uint8_t* sector, bool withErasedCrc);
// Its sector number, the uint32 at offset 1.
std::uint32_t FixerSectorNumber(const std::uint8_t* sector);
}  // namespace card
