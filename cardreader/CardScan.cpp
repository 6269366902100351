/*
 * Reads the head of a card data file to tell whether it is a card, what state it is in and which
 * device wrote it. Both entry points check the signature at the start of sector 0, then step over
 * the table sectors from sector 1. The sector that stops this walk decides whether there are data,
 * and the search for a version text starts again from it. That text is then mapped to a device
 * kind. A failed header scan just returns false, while a failed state report carries a message.
 */
#include "cardreader/CardScan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cardreader/CardDataFile.h"
#include "cardreader/SignatureSector.h"
#include "core/VRT64.h"

namespace {

constexpr int kSector = card::kSectorBytes;
// The version record is looked for in the first data sector and up to nine after it.
constexpr int kVersionSectors = 10;

// The six version characters of the first 0xFA 0x03 ... 0xFF record among
// offsets 15-501 of the sector; empty when there is none.
std::string FindVersion(const std::uint8_t* s) {
    // The last start, 501, puts the closing 0xFF at offset 509, so the longest look ahead stays
    // inside the 512-byte sector.
    for (int i = 15; i <= 501; ++i)
        if (s[i] == 0xFA && s[i + 1] == 0x03 && s[i + 8] == 0xFF)
            return std::string(reinterpret_cast<const char*>(s + i + 2), 6);
    return {};
}

std::string TimeOfDayText(std::int64_t microseconds) {
    // The remainder drops whole days and the division drops fractions of a second: 45,296,000,000
    // gives 45296 seconds, shown as 12:34:56.
    const std::int64_t s = microseconds % VRT64::Day / VRT64::Second;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return text;
}

// "%a %d %b %Y @ %H:%M" with English names.
std::string StartText(const VRT64& t) {
    static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micro = 0;
    // The table lookups below need real fields: a month of 0 would index kMonths at -1.
    if (!t.GetFields(year, month, day, hour, minute, second, micro)) return "?";
    // The day number picks the weekday directly: day 4, 1970-01-05, gives kDays[4], "Mon".
    const std::int64_t days = t.GetValue() / VRT64::Day;  // 1970-01-01 was a Thursday
    char text[48];
    std::snprintf(text, sizeof text, "%s %02d %s %04d @ %02d:%02d", kDays[days % 7], day, kMonths[(month - 1) % 12],
                  year, hour, minute);
    return text;
}

}  // namespace

int DeviceKindFromVersion(const std::string& t) {
    if (t.empty() || t[0] != 'V' || t.size() < 2) return kDeviceNone;
    switch (t[1]) {
    case '0': return t.compare(0, 6, "V00.01") == 0 ? kDeviceViretaFenick : kDeviceNone;
    case '2': return kDeviceKorvoEarly;
    case '3': return kDeviceKorvoLate;
    case '4': {
        // Characters 3 and 4 as a decimal number, read as atoi would.
        const std::string digits = t.size() > 3 ? t.substr(3, 2) : std::string();
        // "V40495" gives 49 and so kDeviceQX1, "V40500" gives 50 and so kDeviceQX2. Missing or
        // non-numeric characters read as 0, which also means kDeviceQX1.
        return std::atoi(digits.c_str()) < 50 ? kDeviceQX1 : kDeviceQX2;
    }
    // A bare "V5" has no third character to compare and counts as kDeviceViretaFenick.
    case '5': return t.size() > 2 && t[2] < '5' ? kDeviceTovelLogger : kDeviceViretaFenick;
    default: return kDeviceNone;
    }
}

const char* DeviceKindName(int kind) {
    switch (kind) {
    case kDeviceKorvoEarly: return "KORVO, early model";
    case kDeviceKorvoLate: return "KORVO, late model";
    case kDeviceQX1: return "QX1";
    case kDeviceQX2: return "QX2";
    case kDeviceTovelLogger: return "Tovel Logger";
    case kDeviceViretaFenick: return "Vireta Fenick";
    default: return "none";
    }
}

namespace {

// The version text of the first data sectors, starting at sector `first`.
std::string VersionFrom(const CardDataFile& file, std::uint64_t first) {
    std::uint8_t s[kSector];
    for (int k = 0; k < kVersionSectors; ++k) {
        // A failed read is passed over in the same way, so trouble here leaves the version empty
        // and does not fail the caller.
        if (file.ReadSector(first + static_cast<std::uint64_t>(k), s) != kSector)
            continue;  // a short sector is skipped
        std::string v = FindVersion(s);
        if (!v.empty()) return v;
    }
    return {};
}

}  // namespace

bool ScanCardHeader(const std::string& path, CardHeader& out) {
    CardDataFile file;
    if (!file.Open(path)) return false;
    std::uint8_t s[kSector];
    if (file.ReadSector(0, s) != kSector || !card::HasSignaturePrefix(s)) return false;
    CardHeader h;
    h.hasTable = card::HasCardSignature(s);
    std::uint64_t index = 1;
    for (;;) {
        // A file that ends right after its tables fails here too, since the loop can only be left
        // by reading a sector that is no table.
        if (file.ReadSector(index, s) != kSector) return false;
        if (!card::IsTableSector(s)) break;
        ++h.tableSectors;
        ++index;
    }
    // s still holds the sector that ended the loop, and index its number. With any other first
    // byte the version stays empty and the kind becomes kDeviceNone.
    if (s[0] == 0xF0) {
        h.noData = false;
        h.version = VersionFrom(file, index);
    }
    // A partial last sector is not counted: 1300 bytes give 2.
    h.sectorCount = file.SizeBytes() / kSector;
    h.deviceKind = DeviceKindFromVersion(h.version);
    out = h;
    return true;
}

CardState ReportCardState(const std::string& path) {
    CardState state;
    CardDataFile file;
    if (!file.Open(path)) {
        state.error = "Couldn't open input file";
        return state;
    }
    std::uint8_t zero[kSector];
    const int got = file.ReadSector(0, zero);
    if (got < 0) {
        state.error = "ERROR - File Exception";
        return state;
    }
    if (got < kSector) {
        state.error = "ERROR - Couldn't read first sector";
        return state;
    }
    if (!card::HasSignaturePrefix(zero)) {
        state.error = "ERROR - Bad input file";
        return state;
    }
    bool table = false;
    bool found = false;
    std::uint8_t s[kSector];
    std::uint64_t index = 1;
    for (;; ++index) {
        const int n = file.ReadSector(index, s);
        if (n < 0) {
            state.error = "ERROR - File Exception";
            return state;
        }
        // The end of the file between sectors is no error here, unlike in ScanCardHeader: found
        // stays false and the card is reported as having no data.
        if (n == 0) break;
        if (n < kSector) {
            state.error = "ERROR - Couldn't read sector";
            return state;
        }
        if (s[0] == 0xF0 && card::IsTableSector(s)) {
            table = true;
            continue;
        }
        found = true;
        break;
    }

    const card::SignatureSector sig = card::SignatureSector::Read(zero);
    std::string& t = state.text;
    t += sig.IsDelayed() ? "Start delayed till " + StartText(sig.StartTime()) + "\n\r"
                         : std::string("Start not delayed\n\r");
    t += sig.HasBegin() ? "Start time  " + TimeOfDayText(sig.BeginMicroseconds()) : std::string("Start time not set");
    t += "\n\r";
    t += sig.HasEnd() ? "End time    " + TimeOfDayText(sig.EndMicroseconds()) : std::string("End time not set");
    t += "\n\r";
    if (table) t += "Card has Sampling Table\n\r";
    // found must be tested before s: without it s is either unfilled or still holds the last table
    // sector, whose 0xF0 would pass for data.
    if (!found) {
        t += "CF card has no data";
    } else if (s[0] == 0xF0 || s[0] == 0xF1) {
        t += "CF card has data";
        state.deviceKind = DeviceKindFromVersion(VersionFrom(file, index));
        t += "\n\rDevice: ";
        t += DeviceKindName(state.deviceKind);
    } else if (s[0] == card::kBlank) {
        t += "CF card empty/erased";
    } else {
        t += "CF card strange !";
    }
    return state;
}
