#pragma once
// The byte codes of a ZC file's data: how one interval or status run is
// coded. The only place these values are written down; the ZC codec
// (formats/ZcFileHeader) and VRcalc's one-value decoder both use them.
#include <cstdint>

struct ZcIntervalCode {
    // Every type: a byte below 0x80 is a 7-bit change of the previous raw
    // value (0..63 up, 64..127 down by 128 - b).
    static constexpr std::uint8_t kFirstLongCode = 0x80;
    static constexpr std::uint8_t kChangeSign = 0x40;
    static constexpr std::uint8_t kChangeMask = 0x7F;
    static constexpr int kMinChange = -64, kMaxChange = 63;
    // Type 129: 0x80..0xF8 a shifted absolute value of two bytes,
    // 0xF9..0xFF a run of (b - 0xF8) cleared points.
    static constexpr std::uint8_t kOldRunBase = 0xF8;
    // Types 130..132: 0x80..0xDF an absolute value of 2, 3 or 4 bytes
    // (big-endian, 5 bits in the first byte); 0xE0..0xFF a status run:
    // type 130 (b - 0xE0) cleared points, types 131/132 a count byte
    // follows and the status is b & 3.
    static constexpr std::uint8_t kAbsolute2 = 0x80, kAbsolute3 = 0xA0, kAbsolute4 = 0xC0;
    static constexpr std::uint8_t kAbsoluteValueMask = 0x1F;
    static constexpr std::uint8_t kRunCode = 0xE0;
    static constexpr std::uint8_t kRunStatusMask = 3;
    static constexpr std::uint8_t kRunCleared = 0xE1, kRunSelected = 0xE3;
    static constexpr int kMaxRun = 255;
    static constexpr std::int64_t kLimit2 = 0x2000, kLimit3 = 0x200000;  // smallest of 3 and 4 bytes
    // Largest codable interval: 2^29 and more would read as a run code.
    static constexpr std::int64_t kMaxInterval = (std::int64_t{1} << 29) - 1;
    static constexpr int kMaxCodeBytes = 6;  // a run pair and a 4-byte value
};
