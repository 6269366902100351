#include "formats/ZcFileHeader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

void ZcFileHeader::WriteTextField(std::uint8_t* field, int width, const char* text) {
    bool ended = text == nullptr;
    for (int i = 0; i < width; ++i) {
        if (!ended && text[i] == '\0') ended = true;
        field[i] = ended ? ' ' : static_cast<std::uint8_t>(text[i]);
    }
}

int ZcFileHeader::Validate(const std::uint8_t* b, std::size_t size) {
    if (size < static_cast<std::size_t>(kOldHeaderLength)) return 1;
    const int type = b[kOffType];
    if (!IsFileType(type)) return 2;
    if (ReadWord(b) != kDataInfoTable) return 3;
    const int dataOffset = ReadWord(b + kOffDataOffset);
    if (!IsDataOffset(type, dataOffset)) return 4;
    if (!IsDivRatio(b[kOffDivrat])) return 5;
    if (type == kCurrentType && size < static_cast<std::size_t>(dataOffset)) return 6;
    if (type == kCurrentType && !IsRes(ReadWord(b + kOffRes))) return 7;
    return 0;
}

std::string ZcFileHeader::ValidationMessage(int step, const std::uint8_t* b, std::size_t size) {
    char text[160];
    switch (step) {
        case 0: return {};
        case 1:
            std::snprintf(text, sizeof text, "File too short (%zu bytes)\n", size);
            break;
        case 2: std::snprintf(text, sizeof text, "Invalid file type = %u\n", b[kOffType]); break;
        case 3:
            std::snprintf(text, sizeof text, "Invalid Data Info Table offset = %x\n", ReadWord(b));
            break;
        case 4:
            std::snprintf(text, sizeof text, "Invalid Data offset = %x for filetype %u\n",
                          ReadWord(b + kOffDataOffset), b[kOffType]);
            break;
        case 5: std::snprintf(text, sizeof text, "Invalid Divratio = %d\n", b[kOffDivrat]); break;
        case 6:
            std::snprintf(text, sizeof text, "Header < %u bytes ( %u bytes)\n",
                          ReadWord(b + kOffDataOffset), static_cast<unsigned>(size));
            break;
        default:
            std::snprintf(text, sizeof text, "Invalid RES = %u (accepted %d to %d)\n",
                          ReadWord(b + kOffRes), kMinRes, kMaxRes);
            break;
    }
    return text;
}

VRT64 ZcFileHeader::ReadDateBlock(const std::uint8_t* h) {
    const int year = ReadWord(h + kOffYear);
    const int month = h[kOffMonth], day = h[kOffDay], hour = h[kOffHour], minute = h[kOffMinute],
              second = h[kOffSecond];
    const int hundredths = h[kOffHundredths];
    const int micro = ReadWord(h + kOffMicroseconds);
    if (year <= 1984 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59 || hundredths > 99 || micro > 9999)
        return VRT64();
    VRT64 t(year, month, day, hour, minute, second, hundredths * 10000 + micro);
    return t == VRT64(VRT64::Invalid) ? VRT64() : t;
}

bool ZcFileHeader::WriteDateBlock(std::uint8_t* h, const VRT64& time) {
    if (time == VRT64(VRT64::Invalid)) return false;
    int y, mo, d, hh, mi, s, us;
    if (!time.GetFields(y, mo, d, hh, mi, s, us) || y < 0 || y > 65535) return false;
    WriteWord(h + kOffYear, y);
    h[kOffMonth] = static_cast<std::uint8_t>(mo);
    h[kOffDay] = static_cast<std::uint8_t>(d);
    h[kOffHour] = static_cast<std::uint8_t>(hh);
    h[kOffMinute] = static_cast<std::uint8_t>(mi);
    h[kOffSecond] = static_cast<std::uint8_t>(s);
    h[kOffHundredths] = static_cast<std::uint8_t>(us / 10000);
    WriteWord(h + kOffMicroseconds, us % 10000);
    return true;
}

void ZcFileHeader::WriteElevation(std::uint8_t* field, bool known, int metres) {
    if (!known || metres < kMinElevation || metres > kMaxElevation) {
        std::memset(field, ' ', kElevationWidth);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%4d", metres);
    std::memcpy(field, text, kElevationWidth);
}

bool ZcFileHeader::IsElevationUnknown(const std::uint8_t* field) {
    for (int i = 0; i < kElevationWidth; ++i)
        if (field[i] != ' ') return false;
    return true;
}

bool ZcFileHeader::GrowPointArrays(std::vector<std::int32_t>& times,
                                   std::vector<std::uint8_t>& statuses, std::size_t points) {
    if (times.size() >= points && statuses.size() >= points) return true;
    std::size_t capacity = 16384;
    while (capacity < points) capacity *= 2;
    try {
        times.resize(capacity, 0);
        statuses.resize(capacity, ZcStatusNormal);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

namespace {

// Decoded points into growable arrays; stops only when they cannot grow.
struct ArraySink {
    std::vector<std::int32_t>& times;
    std::vector<std::uint8_t>& statuses;
    std::size_t count = 0;

    bool Add(std::uint32_t t) {
        if (count >= times.size() && !ZcFileHeader::GrowPointArrays(times, statuses, count + 1))
            return false;
        times[count++] = static_cast<std::int32_t>(t);
        return true;
    }
    bool Mark(std::size_t n, std::uint8_t status) {
        if (n == 0) return true;
        if (count + n > statuses.size() && !ZcFileHeader::GrowPointArrays(times, statuses, count + n))
            return false;
        std::memset(statuses.data() + count, status, n);
        return true;
    }
};

}  // namespace

bool ZcFileHeader::Decode(int type, const std::uint8_t* data, std::size_t length, int res,
                          std::vector<std::int32_t>& times, std::vector<std::uint8_t>& statuses,
                          int& count) {
    ArraySink sink{times, statuses};
    const bool done = DecodeInto(type, data, length, res, sink);
    count = static_cast<int>(sink.count);
    if (!done) count = 0;
    return done;
}

std::string ZcFileHeader::UncodableMessage(std::int64_t d, int point) {
    char text[160];
    if (point < 0)
        std::snprintf(text, sizeof text, "Interval of %lld microseconds cannot be coded\n",
                      static_cast<long long>(d));
    else
        std::snprintf(text, sizeof text, "Interval of %lld microseconds at point %d cannot be coded\n",
                      static_cast<long long>(d), point);
    return text;
}

bool ZcFileHeader::Encode(const std::int32_t* times, const std::uint8_t* statuses, int count,
                          std::vector<std::uint8_t>& out, std::string& error) {
    const std::size_t start = out.size();
    out.reserve(start + static_cast<std::size_t>(count > 0 ? count : 0) + 16);
    Encoder encoder(RunRule::kByClass);
    PointCodes codes;
    for (int i = 1; i < count; ++i) {
        const std::int64_t d = static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i])) -
                               static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i - 1]));
        if (!encoder.Next(d, [&](int k) { return statuses[i + k]; }, count - i, codes)) {
            error = UncodableMessage(d, i);
            out.resize(start);
            return false;
        }
        out.insert(out.end(), codes.bytes, codes.bytes + codes.size);
    }
    return true;
}

void ZcFileHeader::ComputeFrequencies(const std::int32_t* times, int count, int divrat,
                                      std::int32_t* frequencies) {
    for (int i = 0; i < count && i < 2; ++i) frequencies[i] = 0;
    for (int i = 2; i < count; ++i) {
        const std::int64_t s = static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i])) -
                               static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i - 2]));
        frequencies[i] = FrequencyOfSpan(s, divrat);
    }
}

char ZcFileHeader::YearCharacter(int year) {
    if (year >= 1990 && year <= 1999) return static_cast<char>('0' + year - 1990);
    if (year >= 2000 && year <= 2025) return static_cast<char>('A' + year - 2000);
    if (year == 1989) return '&';
    if (year == 1988) return '%';
    if (year < 1988) return '$';
    return 0;
}

char ZcFileHeader::MonthCharacter(int month) {
    if (month >= 1 && month <= 9) return static_cast<char>('0' + month);
    if (month >= 10 && month <= 12) return static_cast<char>('A' + month - 10);
    return '0';
}

std::string ZcFileHeader::MakeFileName(const VRT64& time, bool newForm) {
    if (time == 0) return newForm ? "00000000_00.zc" : "00000000.00#";
    int y, mo, d, hh, mi, s, us;
    time.GetFields(y, mo, d, hh, mi, s, us);
    char name[48];
    const char yc = YearCharacter(y);
    if (yc == 0) {
        // No year character exists: the long form, which every name reader
        // finds, sorts after all coded names and keeps time order.
        std::snprintf(name, sizeof name, "_%04d%02d%02d_%02d%02d%02d.zc", y, mo, d, hh, mi, s);
        return name;
    }
    std::snprintf(name, sizeof name, "%c%c%02d%02d%02d%c%02d%s", yc, MonthCharacter(mo), d, hh, mi,
                  newForm ? '_' : '.', s, newForm ? ".zc" : "#");
    return name;
}

VRT64 ZcFileHeader::ReadCodedName(const std::string& name11, std::string& error) {
    if (name11.size() < 11) {
        error = "Filename year not valid\n";
        return VRT64();
    }
    auto up = [&](int i) {
        const char c = name11[i];
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    int year;
    const char y = up(0);
    if (y >= '0' && y <= '9')
        year = 1990 + (y - '0');
    else if (y >= 'A' && y <= 'Z')
        year = 2000 + (y - 'A');
    else {
        error = "Filename year not valid\n";
        return VRT64();
    }
    int month;
    const char m = up(1);
    if (m >= '1' && m <= '9')
        month = m - '0';
    else if (m >= 'A' && m <= 'C')
        month = 10 + (m - 'A');
    else {
        error = "Filename month not valid\n";
        return VRT64();
    }
    auto pair = [&](int i, int lo, int hi, int& out) {
        const char a = name11[i], b = name11[i + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return false;
        out = (a - '0') * 10 + (b - '0');
        return out >= lo && out <= hi;
    };
    int day, hour, minute, second;
    if (!pair(2, 1, 31, day)) {
        error = "Filename day not valid\n";
        return VRT64();
    }
    if (!pair(4, 0, 23, hour)) {
        error = "Filename hour not valid\n";
        return VRT64();
    }
    if (!pair(6, 0, 59, minute)) {
        error = "Filename minute not valid\n";
        return VRT64();
    }
    if (!pair(9, 0, 59, second)) {
        error = "Filename second not valid\n";
        return VRT64();
    }
    VRT64 t(year, month, day, hour, minute, second, 0);
    return t == VRT64(VRT64::Invalid) ? VRT64() : t;
}

VRT64 ZcFileHeader::SearchNameForTime(const std::string& name, const NamePattern* patterns,
                                      int patternCount, bool blankToo) {
    const std::size_t len = name.size();
    std::size_t n = name.find("20");
    while (n != std::string::npos) {
        const std::string rest = name.substr(n);
        for (int k = 0; k < patternCount; ++k) {
            const NamePattern& p = patterns[k];
            bool fits;
            if (p.length < 0)
                fits = len > n + 19 && (name[n + 19] == '_' || (blankToo && name[n + 19] == ' '));
            else
                fits = len == n + static_cast<std::size_t>(p.length);
            if (!fits) continue;
            VRT64 t;
            t.ParseWithPattern(p.pattern, rest);
            if (t != 0 && t != VRT64(VRT64::Invalid)) return t;
        }
        if (!(n + 16 < len)) break;
        n = name.find("20", n + 2);
    }
    return VRT64();
}
