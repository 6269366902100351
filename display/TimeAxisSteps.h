#pragma once
// Label steps of a zero-crossing plot's time (or cycles) axis: a step of
// 1, 2 or 5 times a power of ten that leaves room for a label every slot,
// the labels' decimals and texts. Values are in the axis unit (seconds or
// cycles); widths and spacings in pixels. Pure functions; any thread.
#include <string>

struct TimeAxisSteps {
    double step = 0;           // labelled step in axis units; 0 when the range is empty
    double pixelsPerStep = 0;  // P
    double minorSpacing = 0;   // pixels between minor ticks
    int decimals = 0;          // digits after the point in labels

    // For values start..end over width pixels, a label slot every
    // slotWidth pixels (at least one slot).
    static TimeAxisSteps Choose(double start, double end, int width, int slotWidth);
    // The label of v: a whole number right-aligned in as many characters as
    // its integer digits, or with the step's decimals.
    std::string Label(double v) const;
    // The first multiple of step at or above start.
    double FirstValue(double start) const;
};
