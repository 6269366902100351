#pragma once
// The current point of a GPS file, as far as the ZC file objects read it.
// Header-only value record, kept with the file formats that use it; the GPS
// code above them uses it too.

struct GPSpoint {
    static constexpr double kNotSet = -1000.0;  // marks a value that is not set

    double latitude = kNotSet;   // degrees, north positive
    double longitude = kNotSet;  // degrees, east positive
    double altitude = kNotSet;   // metres; -1000 = not set

    GPSpoint() { Clear(); }
    void Clear() {
        latitude = kNotSet;
        longitude = kNotSet;
        altitude = kNotSet;
    }
};
