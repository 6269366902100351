#pragma once
// Bytes of the storage module's live stream, built from the stream grammar:
// each interval as 7-bit groups, least significant first, the lead byte with
// bit 7 set. A value is complete only when the next lead byte arrives, so a
// burst ends with a marker or with the lead of the next value.
#include <cstdint>
#include <string>
#include <vector>

namespace qwtest {

inline const std::string kLiveOverflow("\x80\x80\x80", 3);
inline const std::string kLiveHalfFull("\x80\xFF\x80", 3);

inline std::string LiveValue(std::uint32_t v) {
    std::string out(1, static_cast<char>(0x80 | (v & 0x7F)));
    v >>= 7;
    // A lone 0x80 would open a marker: 0 and multiples of 128 below 128
    // need a data byte.
    if (v == 0 && out[0] == static_cast<char>(0x80)) out.push_back('\0');
    for (; v != 0; v >>= 7) out.push_back(static_cast<char>(v & 0x7F));
    return out;
}

inline std::string LiveValues(const std::vector<int>& values) {
    std::string out;
    for (int v : values) out += LiveValue(static_cast<std::uint32_t>(v));
    return out;
}

// Two bat calls of 20 smooth intervals each, 5 ms apart, and the 5 ms after
// the second: 42 intervals, 16 ms.
inline std::vector<int> TwoPulseCall() {
    std::vector<int> v;
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < 20; ++i) v.push_back(150);
        v.push_back(5000);
    }
    return v;
}

}  // namespace qwtest
