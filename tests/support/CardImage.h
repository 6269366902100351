#pragma once
// Card data files built sector by sector from the card's byte layouts, for
// the card reader's tests, fuzz seeds and benchmarks. Every sector starts
// as 512 blanks (a free sector); the writers put fields at a cursor.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qwtest {

struct CardSector {
    std::array<std::uint8_t, 512> b;
    int pos = 0;  // where the next field goes

    CardSector() { b.fill(0x20); }

    // A data sector: header (0xF0, number, type) at 0, every other byte
    // 0xFF filler; a clock record at 6 when `clock`, and in a sector of
    // type 0xF1 the CRC-mode setting at 15. pos is after them.
    static CardSector Data(std::uint32_t number, std::uint8_t type = 0xFF, bool clock = true);
    // Sector 0: signature, count at 32 and 52, byte 48 = 1; the delay,
    // begin and end fields as given (4 bytes each, stored order).
    static CardSector Signature(std::uint32_t count, std::array<std::uint8_t, 4> delay = {},
                                std::array<std::uint8_t, 4> begin = {}, std::array<std::uint8_t, 4> end = {});
    // A sampling-table sector (its fixed head, the rest blank).
    static CardSector Table(std::uint32_t number);

    CardSector& At(int offset) {
        pos = offset;
        return *this;
    }
    CardSector& Put(std::initializer_list<int> bytes);
    CardSector& Text(const std::string& text);
    CardSector& U16(unsigned v);
    CardSector& U32(std::uint32_t v);
    // The module's packed time of `us` microseconds after 2000-01-01
    // 12:00:00: seven bytes, then 0xFF when `closed`.
    CardSector& Stamp(std::int64_t us, bool closed = true);
    // A time-stamped record: code, stamp, 0xFF.
    CardSector& Record(std::uint8_t code, std::int64_t us) { return Put({code}).Stamp(us); }
    // The firmware version setting 0xFA 0x03, six characters, 0xFF.
    CardSector& Version(const std::string& six) { return Put({0xFA, 0x03}).Text(six).Put({0xFF}); }
    // The ID record: 0xFE, the two 32-bit words of `words` (low first),
    // eight text characters (blank-padded), 0xFF.
    CardSector& Id(std::uint64_t words, const std::string& text);
    // The readings time setting 0xFA 0x11 and its stamp.
    CardSector& ReadingTime(std::int64_t us) { return Put({0xFA, 0x11}).Stamp(us); }
    // A temperature/humidity reading (hundredths) of channel (0-based).
    CardSector& TempHumidity(int channel, int temperature, unsigned humidity);
    // A voltage reading (thousandths) of channel (0-based).
    CardSector& Voltage(int channel, std::int32_t millivolts);
    // A version-1 GPS sector: the block at 6 stamped `blockUs`, two groups
    // of the datum (10 characters), the date (6 digits ddmmyy) and two
    // copies of the 40-character position text, and the clock record at 207.
    static CardSector GpsV1(std::uint32_t number, std::int64_t blockUs, std::int64_t clockUs, const std::string& datum,
                            const std::string& date, const std::string& position);
    // An interval of `us` as a multi-byte code of `bytes` bytes (2 to 5).
    CardSector& Interval(std::uint32_t us, int bytes);
    // CRC-16 of bytes 0-509 into 510-511, low byte first.
    CardSector& SealCrc();
};

// Writes the sectors one after the other.
void WriteCardImage(const std::string& path, const std::vector<CardSector>& sectors);

}  // namespace qwtest
