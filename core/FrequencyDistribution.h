#pragma once
// The record that a caller fills and VRcalc::AnalyseFrequencyDistribution
// completes: the distribution of a recording's zero-crossing periods over
// frequency bins (one bin per display row). All arrays are owned by the
// caller and must outlive the call.
#include <cstdint>

struct FrequencyDistribution {
    double* bins = nullptr;  // binCount accumulators; overwritten
    int binCount = 0;
    // binCount values: the two-interval period P (microseconds) at the
    // boundary of bin r with bin r - 1; bin r covers binEdges[r]..binEdges[r+1].
    double* binEdges = nullptr;
    const int8_t* status = nullptr;   // per point, its status code (above 1: usable)
    const int* times = nullptr;       // per point, its time in microseconds
    const int* binOfPoint = nullptr;  // per point, the bin its period falls in (<= 0: none)
    int firstPoint = 3;               // points firstPoint <= k < endPoint are used; at least 3
    int endPoint = 0;
    bool scaleByFrequency = false;  // multiply each bin by its frequency in hertz
    bool logarithmic = true;        // logarithmic bins, else linear
    double binsPerUnit = 1.0;       // u: bins per decade (log) or per millihertz (linear)
    double topPosition = 0.0;       // t: bin position of the scale origin
    int smoothing = 0;              // 1: three-bin mean, 2: five-bin mean, other: none
    double peakValue = 0.0;         // out: the largest bin value
    double peakFrequency = 0.0;     // out: kilohertz
    double widthHalf = 0.0;         // out: kilohertz, width at 1/2 of the peak
    double widthQuarter = 0.0;      // out: kilohertz, at 1/4
    double widthEighth = 0.0;       // out: kilohertz, at 1/8
};
