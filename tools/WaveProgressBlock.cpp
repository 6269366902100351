/*
 * Turns a progress block into its 256 bytes and back; Pack and Unpack use the same offsets, so the
 * two must change together.
 */
#include "tools/WaveProgressBlock.h"

#include "formats/LeBytes.h"

std::array<uint8_t, WaveProgressBlock::kBytes> WaveProgressBlock::Pack() const {
    std::array<uint8_t, kBytes> b{};
    le::Put32(b.data(), code);
    le::Put32(b.data() + 4, uint32_t(files));
    le::Put32(b.data() + 8, uint32_t(folders));
    le::Put32(b.data() + 12, uint32_t(errors));
    // Bytes 16 to 19, and those from 48 on, keep the zeros of b's initialiser.
    le::Put32(b.data() + 20, elapsedMs);
    for (std::size_t i = 0; i < values.size(); ++i) le::Put32(b.data() + 24 + 4 * i, uint32_t(values[i]));
    return b;
}

WaveProgressBlock WaveProgressBlock::Unpack(const uint8_t* b) {
    WaveProgressBlock w;
    w.code = le::U32(b);
    w.files = le::I32(b + 4);
    w.folders = le::I32(b + 8);
    w.errors = le::I32(b + 12);
    w.elapsedMs = le::U32(b + 20);
    for (std::size_t i = 0; i < w.values.size(); ++i) w.values[i] = le::I32(b + 24 + 4 * i);
    return w;
}
