/*
 * Maps single bytes to Unicode code points and back, with the UTF-8 coding done by hand. Bytes
 * below 0x80 and from 0xA0 up equal their code points, so only 0x80 to 0x9F go through kHigh,
 * which both directions share.
 */
#include "positions/Windows1252Text.h"

#include <cstdint>

namespace windows1252 {

namespace {
// 0x80..0x9F; 0 marks the five bytes with no character (kept as U+0080 + n).
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Three bytes are enough, as the largest value passed in is 0x2122 from kHigh. For example 0xE9
// gives C3 A9, and 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

char ToByte(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
    for (int i = 0; i < 32; ++i) {
        // An empty slot stands for its own code point, so byte 0x81 goes out as U+0081 and comes
        // back as 0x81. U+0080 itself finds no match, because slot 0 holds 0x20AC, and becomes
        // '?'.
        const char32_t h = kHigh[i] ? kHigh[i] : char32_t(0x80 + i);
        if (h == u) return static_cast<char>(0x80 + i);
    }
    return '?';
}
}  // namespace

std::string ToXmlUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and be
        // dropped as control characters.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') continue;
        if (b >= 0x80 && b <= 0x9F)
            AppendUtf8(out, kHigh[b - 0x80] ? kHigh[b - 0x80] : char32_t(b));
        else
            AppendUtf8(out, b);
    }
    return out;
}

std::string FromUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t u = 0;
        if (b < 0x80) {
            u = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            u = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            u = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            u = b & 0x07;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // The last continuation byte must lie inside the text, or the loop below would read past
        // its end.
        bool ok = i + static_cast<std::size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                ok = false;
            else
                u = (u << 6) | (c & 0x3F);
        }
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        out += ToByte(u);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

}  // namespace windows1252
