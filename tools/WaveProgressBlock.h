#pragma once
// The 256-byte progress block the WAV-to-ZC worker posts to its dialog:
// 32-bit little-endian words, word 0 the code, 1 files, 2 folders, 3 errors,
// 5 milliseconds since the job began, 6 to 11 values of the code (see the
// codes below). Packed and unpacked field by field.
#include <array>
#include <cstddef>
#include <cstdint>

struct WaveProgressBlock {
    enum Code : uint32_t {
        kRange = 3,     // progress range: values[0] to values[1]
        kPosition = 4,  // progress position values[0]
        kFormat = 8,    // channels, sample rate, bits, file size, duration (values[4] low, values[5] high, µs)
        kReset = 9,
        kOpened = 11,
        kAutoThreshold = 10,  // values[0]: the automatic threshold, -1 none
        kConverted = 13,
        kTreeProgress = 18,
        kAutoProgress = 21,
        kTreeDone = 22,
    };
    static constexpr int kBytes = 256;

    uint32_t code = 0;
    int32_t files = 0, folders = 0, errors = 0;
    uint32_t elapsedMs = 0;
    std::array<int32_t, 6> values{};  // words 6 to 11

    std::array<uint8_t, kBytes> Pack() const;
    static WaveProgressBlock Unpack(const uint8_t* bytes);
};
