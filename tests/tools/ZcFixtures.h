#pragma once
// ZC recordings of calls for the converter tests, written by our own
// writer (ViretaFile's interval ring).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/ViretaFile.h"

namespace zcfix {

// A recording of calls (20 dots falling from 80 to 40 kHz at ratio 8)
// every `everyMs`, over `seconds`; with an extra header block when given.
inline void WriteCalls(const std::string& path, int seconds, int everyMs, const std::string& extra = {}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ViretaFile f;
    ASSERT_TRUE(f.BeginIntervals(true, 8));
    VRT64 start;
    start.SetToNow();
    f.SetStartTime(start);
    if (!extra.empty()) {
        ASSERT_TRUE(f.SetExtraHeader(extra));
    }
    const int calls = seconds * 1000 / everyMs;
    for (int c = 0; c < calls; ++c) {
        int64_t used = 0;
        for (int k = 0; k < 20; ++k) {
            const double hz = 80000 - 40000.0 * k / 19;
            const int64_t i = int64_t(8 / (2 * hz) * 1e6 + 0.5);
            ASSERT_TRUE(f.AppendInterval(i, 2));
            used += i;
        }
        ASSERT_TRUE(f.AppendInterval(int64_t(everyMs) * 1000 - used, 2));
    }
    ASSERT_TRUE(f.WriteRing(path));
}

}  // namespace zcfix

namespace zcfix {

// A short recording starting at `start` with the species field `species`
// and `dots` dots 200 us apart (dots > 1 so the file has an end after its
// start); false when it cannot be written.
inline bool WriteLabelled(const std::string& path, const VRT64& start, const std::string& species, int dots = 5,
                          int spacingUs = 200) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ViretaFile f;
    if (!f.BeginIntervals(true, 8)) return false;
    f.SetStartTime(start);
    if (!species.empty() && !f.SetSpeciesField(species)) return false;
    for (int i = 0; i < dots; ++i)
        if (!f.AppendInterval(spacingUs, 2)) return false;
    return f.WriteRing(path) != 0;
}

// A date and time (local clock, as the file header holds it).
inline VRT64 At(int y, int mo, int d, int h, int mi, int s = 0) {
    VRT64 t;
    t.SetDateTime(y, mo, d, h, mi, s, 0);
    return t;
}

}  // namespace zcfix
