#pragma once
// Sector 0 of the card data file (the signature sector), the free sector and
// the sampling-table sector head, as the card operations read them. All
// functions take a full 512-byte sector and only read it; any thread.
//
// Sector 0: the 32-byte signature text at 0, the uint32 sector count at 32,
// the start delay at 36 (minutes, hours, uint16 days), the monitoring begin
// at 40 and end at 44 (tenths, seconds, minutes, hours counted from noon),
// the default sampling table at 64-383; integers little-endian, blanks
// (0x20) elsewhere. The start delay counts from 2000-01-01 12:00:00; a
// field whose four bytes are all 0 is not set.
#include <cstdint>

#include "core/VRT64.h"
#include "platform/SectorBytes.h"

namespace card {

using platform::kSectorBytes;
inline constexpr std::uint8_t kBlank = 0x20;

// The 32 characters at the start of sector 0 (no terminating zero on the card).
inline constexpr char DatFileSignature[] = "Dravelin        zero-cross cards";
inline constexpr int kSignatureBytes = 32;
inline constexpr int kSignaturePrefixBytes = 6;  // "Dravel"

// The whole 32-character signature.
bool HasFullSignature(const std::uint8_t* sector);
// Its first six characters "Dravel" only (the test most operations use).
bool HasSignaturePrefix(const std::uint8_t* sector);
// The full signature and a default sampling table whose first 32-bit value
// (the night number of the first recording date) lies in 1..65535.
bool HasCardSignature(const std::uint8_t* sector);
// The fixed head of a sampling-table sector: bytes 0, 15, 16, 17 are
// 0xF0, 0xFA, 0x0A, 0xFF.
bool IsTableSector(const std::uint8_t* sector);
// A sector that the module has not written (or that Erase freed): first
// byte blank.
inline bool IsFreeSector(const std::uint8_t* sector) { return sector[0] == kBlank; }
// A sector that holds nothing at all: bytes 1 to 509 all equal byte 1, which
// is 0x00 or a blank. Erase frees a data sector by its first byte only, so
// an erased sector is free but not blank; the never-written tail is blank.
bool IsBlankSector(const std::uint8_t* sector);

// The fields of sector 0 and their clock times.
struct SignatureSector {
    std::uint32_t sectorCount = 0;  // offset 32
    std::uint32_t madeCount = 0;    // offset 52
    std::uint8_t delay[4] = {};     // minutes, hours, day low, day high
    std::uint8_t begin[4] = {};     // tenths, seconds, minutes, hours from noon
    std::uint8_t end[4] = {};

    static SignatureSector Read(const std::uint8_t* sector);

    bool IsDelayed() const { return delay[0] || delay[1] || delay[2] || delay[3]; }
    // Hours, minutes and seconds not all 0 (tenths are never written).
    bool HasBegin() const { return begin[1] || begin[2] || begin[3]; }
    bool HasEnd() const { return end[1] || end[2] || end[3]; }

    // 2000-01-01 12:00:00 + days + hours + minutes, a VRT64 date.
    VRT64 StartTime() const;
    // Microseconds from midnight, 12 hours added to the stored fields (may
    // reach 36 hours: hours are counted from noon). Take it modulo a day
    // for the time of day.
    std::int64_t BeginMicroseconds() const { return WindowMicroseconds(begin); }
    std::int64_t EndMicroseconds() const { return WindowMicroseconds(end); }
    static std::int64_t WindowMicroseconds(const std::uint8_t* f);
};

}  // namespace card
