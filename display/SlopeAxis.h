#pragma once
// The slope axis of the slope view: an arctangent scale with 100 octaves
// per second as its unit, so that 0 lies on the middle row, +100 and -100
// halfway to the top and the bottom, and infinite slopes on the edges.
// Slopes are in octaves per second (positive when the frequency falls);
// rows count from the panel's top. Plain value; any thread.
#include <cstdint>

struct SlopeAxis {
    double halfRange = 0;  // pi/2
    double rowScale = 0;   // rows per radian
    double factor = 0;     // 10000 / log10(2)

    SlopeAxis();
    // For a panel plot of plotHeight rows.
    void Layout(int plotHeight);
    // round(x) here is x + 0.5 truncated towards zero.
    int SlopeToRow(double ops) const;
    double RowToSlope(int row) const;
    // Row of the slope between the periods (two intervals each) of dots g
    // and a of a run: times t in microseconds; g >= 2.
    int RowBetween(const std::int32_t* t, int g, int a) const;
};
