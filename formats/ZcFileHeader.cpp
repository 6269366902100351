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
    if (type < 129 || type > 132) return 2;
    if (ReadWord(b) != kDataInfoTable) return 3;
    const int dataOffset = ReadWord(b + kOffDataOffset);
    if (type < 132 ? dataOffset != kOldHeaderLength : dataOffset < kHeaderLength) return 4;
    if (b[kOffDivrat] < 1 || b[kOffDivrat] > 64) return 5;
    if (type == 132 && size < static_cast<std::size_t>(dataOffset)) return 6;
    const int res = ReadWord(b + kOffRes);
    if (type == 132 && (res < kMinRes || res > kMaxRes)) return 7;
    return 0;
}

VRT64 ZcFileHeader::ReadDateBlock(const std::uint8_t* h) {
    const int year = ReadWord(h + kOffYear);
    const int month = h[290], day = h[291], hour = h[292], minute = h[293], second = h[294];
    const int hundredths = h[295];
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
    h[290] = static_cast<std::uint8_t>(mo);
    h[291] = static_cast<std::uint8_t>(d);
    h[292] = static_cast<std::uint8_t>(hh);
    h[293] = static_cast<std::uint8_t>(mi);
    h[294] = static_cast<std::uint8_t>(s);
    h[295] = static_cast<std::uint8_t>(us / 10000);
    WriteWord(h + kOffMicroseconds, us % 10000);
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

bool ZcFileHeader::Decode(int type, const std::uint8_t* data, std::size_t length, int res,
                          std::vector<std::int32_t>& times, std::vector<std::uint8_t>& statuses,
                          int& count) {
    count = 0;
    if (!GrowPointArrays(times, statuses, 1)) return false;
    const bool scale = res != kStandardRes && res > 0;
    const double factor = scale ? static_cast<double>(kStandardRes) / res : 1.0;
    auto scaled = [&](std::int64_t raw) -> std::int64_t {
        return scale ? static_cast<std::int64_t>(std::floor(static_cast<double>(raw) * factor + 0.5))
                     : raw;
    };
    const bool overflowStop = type != 129;
    std::uint32_t t = 0;
    std::size_t idx = 1;
    std::int64_t previous = 0;
    std::size_t pos = 0;
    times[0] = 0;
    // 1 added, 0 end of decoding (32-bit overflow), -1 arrays cannot grow.
    auto addPoint = [&](std::int64_t interval) -> int {
        if (overflowStop && static_cast<std::uint64_t>(t) + static_cast<std::uint64_t>(interval) >
                                std::numeric_limits<std::uint32_t>::max())
            return 0;
        if (idx >= times.size() && !GrowPointArrays(times, statuses, idx + 1)) return -1;
        t += static_cast<std::uint32_t>(interval);
        times[idx++] = static_cast<std::int32_t>(t);
        return 1;
    };
    // A status run names the next n points, from the next point decoded.
    auto statusRun = [&](std::size_t n, std::uint8_t status) -> bool {
        if (n == 0) return true;
        if (idx + n > statuses.size() && !GrowPointArrays(times, statuses, idx + n)) return false;
        std::memset(statuses.data() + idx, status, n);
        return true;
    };

    while (pos < length) {
        const std::uint8_t b = data[pos];
        int added = 1;
        if (b < 0x80) {
            previous += b <= 63 ? b : b - 128;
            const std::int64_t interval = scaled(previous);
            ++pos;
            if (type == 129 || interval > 0) added = addPoint(interval);
        } else if (type == 129) {
            if (b <= 0xF8) {
                if (pos + 1 >= length) break;
                previous = static_cast<std::int64_t>((b & 7) * 256 + data[pos + 1]) << ((b >> 3) & 15);
                pos += 2;
                added = addPoint(scaled(previous));
            } else {
                if (!statusRun(b - 248, ZcStatusCleared)) return false;
                ++pos;
            }
        } else if (b < 0xE0) {
            const std::size_t following = 1 + ((b >> 5) & 3);
            if (pos + following >= length) break;
            std::int64_t raw = b & 0x1F;
            for (std::size_t k = 1; k <= following; ++k) raw = raw * 256 + data[pos + k];
            previous = raw;
            pos += following + 1;
            added = addPoint(scaled(raw));
        } else if (type == 130) {
            if (!statusRun(b - 0xE0, ZcStatusCleared)) return false;
            ++pos;
        } else {
            if (pos + 1 >= length) break;
            if (!statusRun(data[pos + 1], static_cast<std::uint8_t>(b & 3))) return false;
            pos += 2;
        }
        if (added < 0) return false;
        if (added == 0) break;
    }
    count = static_cast<int>(idx);
    return true;
}

bool ZcFileHeader::Encode(const std::int32_t* times, const std::uint8_t* statuses, int count,
                          std::vector<std::uint8_t>& out, std::string& error) {
    auto runClass = [](std::uint8_t s) -> int {
        if (s == ZcStatusCleared || s == ZcStatusClearedAlt) return 1;
        if (s == ZcStatusSelected || s == ZcStatusSelectedAlt) return 3;
        return 0;
    };
    const std::size_t start = out.size();
    out.reserve(start + static_cast<std::size_t>(count > 0 ? count : 0) + 16);
    std::int64_t p = 0;
    int runLeft = 0;
    for (int i = 1; i < count; ++i) {
        if (runLeft == 0) {
            const int cls = runClass(statuses[i]);
            if (cls != 0) {
                int n = 1;
                while (n < 255 && i + n < count && runClass(statuses[i + n]) == cls) ++n;
                out.push_back(cls == 1 ? 0xE1 : 0xE3);
                out.push_back(static_cast<std::uint8_t>(n));
                runLeft = n;
            }
        }
        if (runLeft > 0) --runLeft;
        const std::int64_t d = static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i])) -
                               static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i - 1]));
        if (d < 0 || d > kMaxInterval) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Interval of %lld microseconds at point %d cannot be coded\n",
                          static_cast<long long>(d), i);
            error = text;
            out.resize(start);
            return false;
        }
        const std::int64_t change = d - p;
        if (d == 0) {
            // A change to 0 adds no point when read; the absolute form does.
            out.push_back(0x80);
            out.push_back(0x00);
        } else if (change >= -64 && change <= 63) {
            out.push_back(static_cast<std::uint8_t>(change & 0x7F));
        } else if (d < 0x2000) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (d >> 8)));
            out.push_back(static_cast<std::uint8_t>(d & 0xFF));
        } else if (d < 0x200000) {
            out.push_back(static_cast<std::uint8_t>(0xA0 | (d >> 16)));
            out.push_back(static_cast<std::uint8_t>((d >> 8) & 0xFF));
            out.push_back(static_cast<std::uint8_t>(d & 0xFF));
        } else {
            out.push_back(static_cast<std::uint8_t>(0xC0 | (d >> 24)));
            out.push_back(static_cast<std::uint8_t>((d >> 16) & 0xFF));
            out.push_back(static_cast<std::uint8_t>((d >> 8) & 0xFF));
            out.push_back(static_cast<std::uint8_t>(d & 0xFF));
        }
        p = d;
    }
    return true;
}

void ZcFileHeader::ComputeFrequencies(const std::int32_t* times, int count, int divrat,
                                      std::int32_t* frequencies) {
    for (int i = 0; i < count && i < 2; ++i) frequencies[i] = 0;
    const std::int64_t numerator = static_cast<std::int64_t>(divrat) * 1'000'000'000;
    for (int i = 2; i < count; ++i) {
        const std::int64_t s = static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i])) -
                               static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i - 2]));
        if (s < 25 || s > 12000) {
            frequencies[i] = 0;
            continue;
        }
        const std::int64_t f = (2 * numerator + s) / (2 * s);
        frequencies[i] = f > std::numeric_limits<std::int32_t>::max()
                             ? std::numeric_limits<std::int32_t>::max()
                             : static_cast<std::int32_t>(f);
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
