#pragma once
// One GPS waypoint: the position that a ZC header's position text is read
// into and written from. Plain value record, kept with the file formats
// that read and write it; the GPS code above them uses it too.
#include "core/VRT64.h"

struct waypoint {
    int hasPosition = 0;   // 1 when latitude, longitude or altitude is not 0
    int valid = 0;         // 1 when the record was filled from a readable position
    char name[33] = {};    // NUL-terminated
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
    double altitude = 0;   // metres
    VRT64 time;            // 0 when unknown
    char text[17] = {};    // NUL-terminated

    waypoint() = default;
    ~waypoint() { time = VRT64(); }
    waypoint(const waypoint&) = default;
    waypoint& operator=(const waypoint&) = default;
};
