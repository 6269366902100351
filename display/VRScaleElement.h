#pragma once
// One tick of an axis scale.
#include <cstdint>
#include <string>

struct VRScaleElement {
    int32_t position = 0;      // pixel along the axis (column, or row of a vertical scale)
    std::string text;          // label, at most 16 characters; empty for an unlabelled tick
    int32_t extentBefore = 0;  // pixels of the label box before the position
    int32_t extentAfter = 0;   // pixels of the label box after the position
    int32_t tickLength = 0;    // tick mark below a horizontal axis line; 0 none
    int32_t gridLine = 0;      // 1: a grid line across the plot at the position
};
