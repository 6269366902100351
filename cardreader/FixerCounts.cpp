/*
 * Tallies sector numbers in the order they arrive and formats the tally as report text. Two free
 * functions read a raw sector's first bytes: whether it counts as data, and its number.
 */
#include "cardreader/FixerCounts.h"

void FixerCounts::Add(std::uint32_t number) {
    if (dataSectors == 0) {
        minimum = maximum = number;
    } else {
        // Order matters, not only gaps: 5, 6, 9, 7 counts two, for 9 and 7, and a repeated number
        // counts too.
        if (number != previous + 1) ++nonSequential;
        if (number < minimum) minimum = number;
        if (number > maximum) maximum = number;
    }
    previous = number;
    ++dataSectors;
}

std::int64_t FixerCounts::Missing() const {
    if (dataSectors == 0) return 0;
    return static_cast<std::int64_t>(maximum) - minimum + 1 - static_cast<std::int64_t>(dataSectors);
}

std::string FixerCounts::Lines(const char* foundLabel) const {
    return "Min valid sector# = " + std::to_string(minimum) + "\nMax valid sector# = " + std::to_string(maximum) +
           "\n" + foundLabel + " = " + std::to_string(dataSectors) +
           "\nMissing sectors = " + std::to_string(Missing()) +
           "\nNon-sequential sectors = " + std::to_string(nonSequential);
}

namespace card {

bool IsFixerDataSector(const std::uint8_t* s, bool withErasedCrc) {
    return (s[0] == 0xF0 && s[5] == 0xFF) || (withErasedCrc && s[0] == 0x20 && s[5] == 0xF1);
}

std::uint32_t FixerSectorNumber(const std::uint8_t* s) {
    // Little-endian; each byte is widened before its shift, so a high s[4] cannot overflow a
    // signed int.
    return static_cast<std::uint32_t>(s[1]) | static_cast<std::uint32_t>(s[2]) << 8 |
           static_cast<std::uint32_t>(s[3]) << 16 | static_cast<std::uint32_t>(s[4]) << 24;
}

}  // namespace card
