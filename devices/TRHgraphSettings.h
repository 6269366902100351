#pragma once
// What the temperature and humidity graph draws: the axis ranges, the time
// scale, the channels shown and how. Sent by the view with every DrawInit.
#include <array>
#include <cstdint>

#include "core/VRT64.h"

struct TRHgraphSettings {
    double temperatureMin = -20.0;  // degrees Celsius
    double temperatureMax = 40.0;
    double humidityMin = 0.0;  // percent
    double humidityMax = 100.0;
    // Seconds per pixel of the time axis; may be fractional (a zoom).
    double secondsPerPixel = 1.0;
    int channelMask = 255;                   // bit n-1 shows channel n
    std::array<std::uint32_t, 8> colours{};  // 0x00BBGGRR
    bool scroll = false;
    int dotSize = 1;  // 0..3: squares of 1 to 4 pixels
    VRT64 start;      // display start; 0 shows a file from its first line
};
