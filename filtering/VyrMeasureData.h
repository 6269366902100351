#pragma once
// One smooth section found by VyrMeasure: dot indices into the measured
// stretch.
#include <cstdint>

struct VyrMeasureData {
    std::int32_t start = 0;        // first dot of the window that first tested smooth
    std::int32_t firstMarked = 0;  // first dot marked as inside the section
    std::int32_t last = 0;         // last dot of the section
};
