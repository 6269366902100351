#pragma once
// One track of a loaded GPSU file: a run of trackpoints in GPSdata's
// trackpoint array. Plain value record.
#include <cstdint>

#include "core/VRT64.h"

struct track {
    std::int32_t firstIndex = 0;  // index of the track's first point in the trackpoint array
    std::int32_t lastIndex = 0;   // index of its last point
    VRT64 startTime;              // time of the first point
    VRT64 endTime;                // time of the last point
    char label[36] = {};          // "TK YYYY-MM-DD hh:mm:ss  hh:mm:ss", made after loading
};
