#pragma once
// One trackpoint of a loaded GPSU file. Plain value record.
#include <cstdint>

#include "core/VRT64.h"

struct trackpoint {
    static constexpr double kNoAltitude = -9999.0;

    double latitude = 0;            // degrees, north positive
    double longitude = 0;           // degrees, east positive
    double altitude = kNoAltitude;  // metres; kNoAltitude when the line gave none
    VRT64 time;                     // time of the fix
    std::int32_t newTrack = 0;      // 1 when this point starts a track
    char label[32] = {};            // "TP YYYY-MM-DD hh:mm:ss %4d", made after loading
};
