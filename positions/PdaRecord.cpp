/*
 * Converts position log records between bytes and fields and steps through a log file. Next reads
 * one block from the stream that Open left in file_ and passes it to Decode; Encode writes the
 * same offsets, so the two must change together. Time builds on Date, which gets its validity from
 * the decoded date fields.
 */
#include "positions/PdaRecord.h"

#include "core/RegularFile.h"
#include "formats/LeBytes.h"

namespace {

// A two-character field as atoi reads it: leading blanks, an optional sign,
// then digits up to the first other character.
int PairValue(const std::uint8_t* p) {
    int i = 0;
    while (i < 2 && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < 2 && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
    // " 7" and "7 " both give 7, "-3" gives -3, and a pair without digits gives 0.
    int v = 0;
    for (; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
    return negative ? -v : v;
}

}  // namespace

PdaRecord PdaRecord::Decode(const std::uint8_t* b) {
    PdaRecord r;
    r.year = 2000 + PairValue(b);
    r.month = PairValue(b + 2);
    r.day = PairValue(b + 4);
    r.milliseconds = le::I32(b + 6);
    r.latitude = le::I32(b + 10);
    r.longitude = le::I32(b + 14);
    r.altitude = le::I32(b + 18);
    r.fixKind = static_cast<char>(b[22]);
    r.satellites = static_cast<std::int8_t>(b[23]);
    r.pdop = le::I16(b + 24);
    r.hdop = le::I16(b + 26);
    r.vdop = le::I16(b + 28);
    return r;
}

void PdaRecord::Encode(std::uint8_t* b) const {
    auto pair = [](std::uint8_t* p, int v) {
        // Year 2024 is stored as "24" and month 3 as "03".
        p[0] = static_cast<std::uint8_t>('0' + (v / 10) % 10);
        p[1] = static_cast<std::uint8_t>('0' + v % 10);
    };
    pair(b, year - 2000);
    pair(b + 2, month);
    pair(b + 4, day);
    le::Put32(b + 6, static_cast<std::uint32_t>(milliseconds));
    le::Put32(b + 10, static_cast<std::uint32_t>(latitude));
    le::Put32(b + 14, static_cast<std::uint32_t>(longitude));
    le::Put32(b + 18, static_cast<std::uint32_t>(altitude));
    b[22] = static_cast<std::uint8_t>(fixKind);
    b[23] = static_cast<std::uint8_t>(satellites);
    le::Put16(b + 24, static_cast<std::uint16_t>(pdop));
    le::Put16(b + 26, static_cast<std::uint16_t>(hdop));
    le::Put16(b + 28, static_cast<std::uint16_t>(vdop));
    // Decode does not read these two bytes; zeroing them leaves none of the 32 undefined.
    b[30] = b[31] = 0;
}

VRT64 PdaRecord::Date() const {
    VRT64 t;
    t.SetDate(year, month, day);
    return t;
}

VRT64 PdaRecord::Time() const {
    VRT64 t = Date();
    // Returned before the sum, so no time of day is added to an invalid date.
    if (t == VRT64(VRT64::Invalid)) return t;
    return t + static_cast<std::int64_t>(milliseconds) * VRT64::Millisecond;
}

const char* PdaRecord::FixText(char code) {
    switch (code) {
    case '1': return "GPS";
    case '2': return "DGPS";
    case '5': return "GPS 2D";
    case '6': return "DGPS 2D";
    case '=': return "GPS 3D";
    case '>': return "DGPS 3D";
    default: return "Invalid";
    }
}

bool PdaRecordFile::Open(const std::string& path) {
    // A failed Open thus also ends the previous file, and Next then returns -1.
    Close();
    partialBytes = 0;
    file_ = RegularFile::OpenStream(path, "rb");
    return file_ != nullptr;
}

void PdaRecordFile::Close() {
    if (file_) std::fclose(file_);
    // Lets Close run again, as the destructor does after an explicit call.
    file_ = nullptr;
}

int PdaRecordFile::Next(PdaRecord& out) {
    if (!file_) return -1;
    std::uint8_t b[PdaRecord::kSize];
    const std::size_t n = std::fread(b, 1, sizeof b, file_);
    if (n == sizeof b) {
        out = PdaRecord::Decode(b);
        return 1;
    }
    // fread comes up short for an error and for the end alike, so this test must come first. A
    // 70-byte file gives two records, then 0 with partialBytes 6.
    if (std::ferror(file_)) return -1;
    partialBytes = static_cast<int>(n);
    return 0;
}
