#pragma once
// The ZCA records that came from one source ZC file and its time span.
// Plain value record.
#include <cstdint>

#include "core/VRT64.h"

struct ZCHspan {
    std::int32_t firstIndex = 0;  // first ZCA record of the source file
    std::int32_t lastIndex = 0;   // its last ZCA record (above firstIndex)
    VRT64 start;                  // start time of the source file
    VRT64 end;                    // end time (after start)
};
