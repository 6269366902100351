#pragma once
// The rectangles of the temperature and humidity graph, in pixels of the
// client area: the plot (both bands), the humidity band (upper half), the
// temperature band (lower half), their value scales and the time scale.
#include "display/VRRect.h"

struct TRHgraphLayout {
    VRRect plot;
    VRRect humidityBand;
    VRRect temperatureBand;
    VRRect humidityScale;
    VRRect temperatureScale;
    VRRect timeScale;

    // Value of a band at a pixel row (the band's minimum on its bottom row,
    // its maximum on its top row).
    static double ValueAt(const VRRect& band, double minimum, double maximum, int row);
    // Row of a value, to the nearest row.
    static int RowOf(const VRRect& band, double minimum, double maximum, double value);
};
