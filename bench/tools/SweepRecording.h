#pragma once
// The recording the WAV-to-ZC benchmarks convert: 384 kHz, mono, 16-bit;
// calls (20 ms sweeps from 80 to 20 kHz every 100 ms) over low noise, so
// that the detector both stores and skips; dc is added to every sample.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "formats/Wave.h"

namespace sweep {

constexpr uint32_t kRate = 384000;

// False when the file could not be written whole.
inline bool WriteRecording(const std::string& path, uint64_t bytes, unsigned seed, int dc = 0) {
    Wave w;
    if (w.Open(path, 1, kRate, 16) != 1) return false;
    std::vector<int16_t> block(kRate / 10);  // 100 ms
    const uint64_t blocks = bytes / (block.size() * 2);
    double phase = 0;
    bool ok = true;
    for (uint64_t b = 0; b < blocks && ok; ++b) {
        for (size_t k = 0; k < block.size(); ++k) {
            seed = seed * 1103515245u + 12345u;
            const double noise = double(int(seed >> 16 & 0x3ff) - 512);
            double v = noise + dc;
            if (k < kRate / 50) {
                const double f = 80000.0 - 60000.0 * double(k) / (kRate / 50);
                phase += 2 * std::numbers::pi * f / kRate;
                v += 12000 * std::sin(phase);
            }
            block[k] = int16_t(v);
        }
        ok = w.Append(block.data(), uint32_t(block.size() * 2)) == 1;
    }
    return w.Close() == 1 && ok;
}

}  // namespace sweep
