#pragma once
// The current point of a GPS file (GPSfile): what a writer writes next and
// what a reader read last. Header-only value record, kept with the file
// formats because the ZC file objects read it too.
#include <cstdint>
#include <string>

#include "core/VRT64.h"

struct GPSpoint {
    static constexpr double kNotSet = -1000.0;  // marks a value that is not set

    double latitude = kNotSet;   // degrees, north positive
    double longitude = kNotSet;  // degrees, east positive
    double altitude = kNotSet;   // metres; -1000 = not set
    VRT64 time;                  // 0 = not set
    std::string name;
    std::string comment;
    std::string description;
    std::string symbol;
    std::string fix;               // "none", "2d", "3d", "dgps", "pps" or empty
    std::int32_t satellites = -1;  // -1 = not set
    double hdop = kNotSet;         // dilutions of precision; -1000 = not set
    double vdop = kNotSet;
    double pdop = kNotSet;
    std::int32_t zoneMinutes = 0;    // zone offset of the point's time
    std::int32_t isTrackpoint = 0;   // set by a reader
    std::int32_t isWaypoint = 0;     // set by a reader
    std::int32_t startsSegment = 0;  // the first point of a segment

    GPSpoint() { Clear(); }
    void Clear() {
        latitude = kNotSet;
        longitude = kNotSet;
        altitude = kNotSet;
        time = VRT64();
        name.clear();
        comment.clear();
        description.clear();
        symbol.clear();
        fix.clear();
        satellites = -1;
        hdop = vdop = pdop = kNotSet;
        zoneMinutes = 0;
        isTrackpoint = isWaypoint = startsSegment = 0;
    }
    // The time as clock time in the point's own zone.
    VRT64 GetZonedTime() const { return time + static_cast<std::int64_t>(zoneMinutes) * VRT64::Minute; }
};
