/*
 * Picks the label step of an axis, finds the first labelled value and formats the labels; Choose
 * fills the fields that FirstValue and Label read.
 */
#include "display/TimeAxisSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

TimeAxisSteps TimeAxisSteps::Choose(double start, double end, int width, int slotWidth) {
    TimeAxisSteps s;
    const double span = end - start;
    if (!(span > 0) || !std::isfinite(span) || width <= 0) return s;
    const int slots = std::max(slotWidth > 0 ? width / slotWidth : 1, 1);
    const double e = std::log10(span / slots);
    double f = std::floor(e);
    const double g0 = std::pow(10.0, e - f);
    double g;
    if (g0 <= 1.0)
        g = 1;
    else if (g0 <= 2.0)
        g = 2;
    else if (g0 <= 5.0)
        g = 5;
    else {
        // Above 5 the step moves up to the next power of ten. A span of 0.42 over 6 slots asks for
        // 0.07, which becomes 0.1 with one decimal.
        f += 1;
        g = 1;
    }
    s.step = g * std::pow(10.0, f);
    s.pixelsPerStep = s.step / span * width;
    s.minorSpacing = g == 5 ? s.pixelsPerStep / 5 : s.pixelsPerStep / 2;
    s.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(s.step))));
    return s;
}

double TimeAxisSteps::FirstValue(double start) const {
    if (!(step > 0)) return start;
    // The small allowance keeps a quotient that lies a rounding error above a whole number from
    // skipping to the next multiple.
    const double k = std::ceil(start / step - 1e-9);
    const double v = k * step;
    return std::fabs(v - start) < step * 1e-9 ? start : v;
}

std::string TimeAxisSteps::Label(double v) const {
    // The width is only a minimum: 12.5 with one decimal has 2 digits and a width of 4.
    const int digits = v >= 1 ? std::max(1, static_cast<int>(std::floor(std::log10(v))) + 1) : 1;
    char text[64];
    if (decimals == 0)
        std::snprintf(text, sizeof text, "%*.0f", digits, v);
    else
        std::snprintf(text, sizeof text, "%*.*f", digits + decimals + 1, decimals, v);
    return text;
}
