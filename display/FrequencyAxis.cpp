/*
 * Maps frequencies to rows with one straight line, row = offset - v x scale, where v is the
 * frequency in mHz or its log10. SetMapping fixes that line, and the conversions and the grid
 * layout all read it, so it comes first and the grid must be laid out again after a change. Grid
 * ticks pass through AddTick, which drops those without a row.
 */
#include "display/FrequencyAxis.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

// The 0.5 in offset turns the later truncation into rounding. Linear from 0 to 100 kHz over 100
// rows with plotBottom 200, offset is 200.5, so 25 kHz gives 175.5 and row 175; RowToFrequency
// takes the half off again and returns 25. A logarithmic axis needs fmin above 0. An empty or
// reversed range gets scale 1 instead of a division by zero.
void FrequencyAxis::SetMapping(bool log, int fmin, int fmaxValue, int plotHeight, int plotBottom, int top, int bottom) {
    logarithmic = log;
    fmax = fmaxValue;
    topRow = top;
    bottomRow = bottom;
    const double h = plotHeight;
    if (logarithmic) {
        const double decades = std::log10(static_cast<double>(fmaxValue) / fmin);
        scale = decades > 0 ? h / decades : 1.0;
        offset = plotBottom + std::log10(static_cast<double>(fmin)) * scale + 0.5;
    } else {
        const double span = static_cast<double>(fmaxValue) - fmin;
        scale = span > 0 ? h / span : 1.0;
        offset = plotBottom + fmin * scale + 0.5;
    }
}

int FrequencyAxis::FrequencyToRow(double mHz) const {
    if (!(mHz > 0)) return -1;
    const double v = logarithmic ? std::log10(mHz) * scale : mHz * scale;
    const double r = offset - v;
    // Checked before the cast, since converting a double outside the range of int is undefined.
    if (!(r > -2.0e9 && r < 2.0e9)) return -1;
    const int row = static_cast<int>(r);  // towards zero
    return row < topRow || row > bottomRow ? -1 : row;
}

double FrequencyAxis::RowToFrequency(int row) const {
    const double x = (offset - row - 0.5) / scale;
    return logarithmic ? std::pow(10.0, x - 6.0) : x / 1000000.0;
}

// From 10000 Hz up the part below 1 kHz is dropped, so 12500 reads " 12k".
std::string FrequencyAxis::TickLabel(int hz) {
    char text[32];
    if (hz >= 10000)
        std::snprintf(text, sizeof text, "%3dk", hz / 1000);
    else if (hz < 1000)
        std::snprintf(text, sizeof text, "%4d", hz);
    else if (hz % 1000 != 0)
        std::snprintf(text, sizeof text, "%3.1fk", hz / 1000.0);
    else
        std::snprintf(text, sizeof text, "%3dk", hz / 1000);
    return std::string(text).substr(0, 5);
}

void FrequencyAxis::AddTick(int hz, int mode) {
    if (mode == 0) {
        grid.fill(GridEntry{});
        gridCount = 0;
        return;
    }
    if (gridCount >= kMaxGrid) return;
    const int row = FrequencyToRow(hz * 1000.0);
    if (row == -1) return;
    grid[gridCount].row = row;
    grid[gridCount].label = mode == 2 ? TickLabel(hz) : std::string();
    ++gridCount;
}

void FrequencyAxis::LayoutGrid(int fontHeight) {
    AddTick(0, 0);
    const double h = fontHeight;
    if (!logarithmic) {
        // One kHz is 1000000 mHz, so this passes rows per kHz.
        LayoutLinearGrid(scale * 1000000.0, fontHeight);
        return;
    }
    const double d = scale;  // rows per decade
    struct Rule {
        double factor;
        std::vector<int> multipliers;
    };
    static const Rule rules[] = {
        {22, {10, 12, 14, 16, 18, 20, 25, 30, 35, 40, 45, 50, 60, 70, 80, 90}},
        {17.5, {10, 12, 15, 20, 25, 30, 35, 40, 50, 60, 70, 80}},
        {12.7, {10, 12, 15, 20, 25, 30, 40, 50, 60, 80}},
        {10.5, {10, 15, 20, 30, 40, 60, 80}},
        {8, {10, 15, 20, 30, 50, 70}},
        {5.7, {10, 20, 40, 60}},
        {3.5, {10, 20, 50}},
        {2.1, {10, 30}},
        {1, {10}},
    };
    // Factors fall from rule to rule and the first match wins. With a font height of 16 and 200
    // rows per decade, 12.7 x 16 = 203.2 is too much but 10.5 x 16 = 168 fits, giving seven lines
    // per decade.
    for (const Rule& rule : rules) {
        if (d > rule.factor * h) {
            for (int v : {1, 10, 100, 1000, 10000})
                for (int m : rule.multipliers) AddTick(m * v, 2);
            return;
        }
    }
    // A decade no taller than one label: the linear steps, with the decade's
    // height standing in for the linear scale.
    LayoutLinearGrid(d * 1000000.0, fontHeight);
}

// Each threshold times its step comes to 1.5 font heights, so labels stay further apart than that:
// at 2 rows per kHz and height 16 the step is 20000 Hz, or 40 rows. The two finest steps are kept
// to axes up to 10 kHz, above which TickLabel drops the fraction.
void FrequencyAxis::LayoutLinearGrid(double k, int fontHeight) {
    const double h = fontHeight;
    const int top = static_cast<int>(fmax / 1000.0 + 0.5);
    int step = 0;
    if (k > 7.5 * h && top <= 10000)
        step = 200;
    else if (k > 3 * h && top <= 10000)
        step = 500;
    else if (k > 1.5 * h)
        step = 1000;
    else if (k > 0.75 * h)
        step = 2000;
    else if (k > 0.3 * h)
        step = 5000;
    else if (k > 0.15 * h)
        step = 10000;
    else if (k > 0.075 * h)
        step = 20000;
    else if (k > 0.03 * h)
        step = 50000;
    else if (k > 0.015 * h)
        step = 100000;
    if (step == 0) return;
    for (long long hz = step; hz <= top && gridCount < kMaxGrid; hz += step) AddTick(static_cast<int>(hz), 2);
}
