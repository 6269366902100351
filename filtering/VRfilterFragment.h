#pragma once
// One smooth run of dots in the filter-file modes of the filter engine,
// from its opening to the first dot that breaks it.
//
// Ring positions index the engine's 16384-entry ring; times are absolute
// (VRT64, us); Duration is the sum of the intervals from FirstDot to
// LastDot (always EndTime - StartTime).
#include <cstdint>

#include "core/VRT64.h"

class VRfilterFragment {
public:
    void Clear() { *this = VRfilterFragment(); }

    std::int32_t FirstDot = 0;  // ring position of the first dot
    std::int32_t LastDot = 0;   // ring position of the last dot
    std::int32_t st = 0;        // colour of the dot two positions before FirstDot
    std::int32_t Duration = 0;  // us
    VRT64 StartTime;            // absolute time of the first dot
    VRT64 EndTime;              // absolute time of the last dot
};
