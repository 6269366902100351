#pragma once
// The interval codes of the storage module's DAT stream (its card data):
// the one rule its writer and every reader of the stream share.
//
// A byte 0x00-0x7F is a change from the interval before, seven-bit two's
// complement (0x00-0x3F up, 0x40-0x7F down). A lead byte 0x80-0xEF starts a
// whole interval: its low bits, then one to four data bytes of seven bits
// each, the high group first:
//   0x80-0x9F + 1 byte (12 bits), 0xA0-0xBF + 2 (19 bits),
//   0xC0-0xDF + 3 (26 bits),      0xE0-0xEF + 4 (32 bits).
// Bytes 0xF0-0xFF open records. Intervals are microseconds.
#include <cstdint>

struct DatIntervalCode {
    static constexpr int kLongest = 5;  // bytes of the longest code

    // The change of a one-byte code b (0x00-0x7F).
    static constexpr int Change(std::uint8_t b) { return b < 0x40 ? b : b - 128; }
    // The one-byte code of a change in FitsChange's range.
    static constexpr std::uint8_t ChangeCode(std::int64_t change) { return std::uint8_t(change & 0x7F); }
    // The changes the writer codes in one byte (0x3F is never written).
    static constexpr bool FitsChange(std::int64_t change) { return change >= -64 && change <= 62; }

    // Data bytes after a lead byte 0x80-0xEF (counted without a branch: the
    // card passes meet leads of every length in turn).
    static constexpr int DataBytes(std::uint8_t lead) { return 1 + (lead >= 0xA0) + (lead >= 0xC0) + (lead >= 0xE0); }
    // The interval of a lead byte and its DataBytes(lead) data bytes; the
    // data bytes' top bits (set only in a damaged code) are left out.
    static constexpr std::uint32_t Value(std::uint8_t lead, const std::uint8_t* data) {
        const int n = DataBytes(lead);
        std::uint32_t v = lead & (n == 4 ? 0x0Fu : 0x1Fu);
        for (int i = 0; i < n; ++i) v = v << 7 | (data[i] & 0x7Fu);
        return v;
    }

    // The code of interval u after the interval `previous` (u below 2^32)
    // into out; returns its length, 1 to kLongest.
    static constexpr int Encode(std::int64_t u, std::int64_t previous, std::uint8_t* out) {
        const std::int64_t d = u - previous;
        if (FitsChange(d)) {
            out[0] = ChangeCode(d);
            return 1;
        }
        const auto v = static_cast<std::uint64_t>(u);
        int n;
        if (v < 4096) {
            out[0] = std::uint8_t(0x80 | (v >> 7));
            n = 2;
        } else if (v <= 0x7FFFF) {
            out[0] = std::uint8_t(0xA0 | (v >> 14));
            n = 3;
        } else if (v <= 0x3FFFFFF) {
            out[0] = std::uint8_t(0xC0 | (v >> 21));
            n = 4;
        } else {
            out[0] = std::uint8_t(0xE0 | ((v >> 28) & 0x0F));
            n = 5;
        }
        for (int i = 1; i < n; ++i) out[i] = std::uint8_t((v >> (7 * (n - 1 - i))) & 0x7F);
        return n;
    }
};
