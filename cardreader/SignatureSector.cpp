/*
 * Recognises the kinds of card sector by fixed bytes and decodes the time fields of sector 0. The
 * tests look only at the bytes they need, and callers must supply a whole sector.
 */
#include "cardreader/SignatureSector.h"

#include <algorithm>
#include <cstring>

#include "core/VRTkorvo.h"
#include "formats/LeBytes.h"

namespace card {
namespace {}  // namespace

bool HasFullSignature(const std::uint8_t* sector) {
    return std::memcmp(sector, DatFileSignature, kSignatureBytes) == 0;
}

bool HasSignaturePrefix(const std::uint8_t* sector) {
    return std::memcmp(sector, DatFileSignature, kSignaturePrefixBytes) == 0;
}

bool HasCardSignature(const std::uint8_t* sector) {
    if (!HasFullSignature(sector)) return false;
    bool table = false;
    // Stops at the first byte that is not blank; a signature followed by 320 blanks is no card
    // with a table.
    for (int i = 64; i < 384 && !table; ++i) table = sector[i] != kBlank;
    if (!table) return false;
    // The first value is 1..65535 (its first byte may well be a blank).
    return (sector[64] || sector[65]) && sector[66] == 0 && sector[67] == 0;
}

bool IsTableSector(const std::uint8_t* sector) {
    return sector[0] == 0xF0 && sector[15] == 0xFA && sector[16] == 0x0A && sector[17] == 0xFF;
}

// Byte 1 picks the filling, and bytes 2 to 509 must equal it; bytes 0, 510 and 511 are not looked
// at.
bool IsBlankSector(const std::uint8_t* sector) {
    if (sector[1] != 0x00 && sector[1] != kBlank) return false;
    return std::all_of(sector + 2, sector + 510, [&](std::uint8_t b) { return b == sector[1]; });
}

SignatureSector SignatureSector::Read(const std::uint8_t* sector) {
    SignatureSector s;
    s.sectorCount = le::U32(sector + 32);
    s.madeCount = le::U32(sector + 52);
    std::memcpy(s.delay, sector + 36, 4);
    std::memcpy(s.begin, sector + 40, 4);
    std::memcpy(s.end, sector + 44, 4);
    return s;
}

VRT64 SignatureSector::StartTime() const {
    // Days are stored low byte first: delay {30, 6, 1, 1} is 257 days, 6 hours and 30 minutes
    // after the epoch.
    const std::int64_t days = delay[2] | delay[3] << 8;
    return VRT64(VRTkorvo::Epoch + (days * 24 + delay[1]) * VRT64::Hour + delay[0] * VRT64::Minute);
}

std::int64_t SignatureSector::WindowMicroseconds(const std::uint8_t* f) {
    // Fields run from tenths of a second up to hours: {5, 30, 2, 1} is 1:02:30.5, plus half a day.
    return f[0] * std::int64_t{100'000} + f[1] * VRT64::Second + f[2] * VRT64::Minute + f[3] * VRT64::Hour +
           VRT64::HalfDay;
}

}  // namespace card
