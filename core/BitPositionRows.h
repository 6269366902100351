#pragma once
// Set bits to positions eight bits at a time: for each byte b of a 64-bit
// word and each value of it, a row of the positions of its set bits within
// the word (8 b + bit), one byte each, rising (the rest of the row 0). A
// byte's row is addressed by the byte itself and loaded on its own, so a
// walk over the bits has no branch on their count.
#include <cstdint>

struct BitPositionRows {
    alignas(64) std::uint8_t row[8][256][8];
    std::uint8_t pad[8];  // a row may be loaded as sixteen bytes
};

constexpr BitPositionRows MakeBitPositionRows() {
    BitPositionRows t{};
    for (int b = 0; b < 8; ++b)
        for (int v = 0; v < 256; ++v)
            for (int bit = 0, k = 0; bit < 8; ++bit)
                if (v >> bit & 1) t.row[b][v][k++] = static_cast<std::uint8_t>(8 * b + bit);
    return t;
}

inline constexpr BitPositionRows kBitPositionRows = MakeBitPositionRows();
