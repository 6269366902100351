#pragma once
// What a zero-crossing painter hands its view after every drawing pass, so
// that the view's UI thread can turn a mouse position into a time, a
// frequency or a slope without asking the worker.
//
// Posted by the painter as the typed payload of a VyrThread block message
// (word VyrThread::kBlock32, long Block32Code::kDisplayData); the view
// takes it and owns it.
#include "display/VRRect.h"
#include "display/VRviewstate.h"

#include "core/VRT64.h"

#include <cstdint>
#include <string>
#include <vector>

struct DisplayData {
    // Panel 1, one entry per column of panel1Rect, indexed by absolute
    // column: seconds from the recording's first dot (plot columns only).
    std::vector<double> columnTimes;
    // Panel 2, one entry per column of panel2Rect, indexed by column minus
    // panel2Rect.left: the panel's x value.
    std::vector<double> panel2ColumnValues;
    // kHz by row, plotHeight + 2 entries.
    std::vector<double> rowFrequencies;
    // Panel 2's y value by row (slope in octaves per second in the slope
    // view), plot2Height + 2 entries.
    std::vector<double> panel2RowValues;
    double freqScale = 0;
    double freqOffset = 0;
    VRRect panel1Rect, plot1Rect, timeLabels1Rect, freqLabels1Rect;
    VRRect panel2Rect, plot2Rect, timeLabels2Rect, freqLabels2Rect;
    VRviewstate state;
    VRviewstate secondState;
    VRT64 startTime;
    // The active filter or scan file (at most 38 characters), the filter
    // name, or "none".
    std::string filterText;
    std::string filterLabel;
    std::int32_t filterMode = 0;
};
