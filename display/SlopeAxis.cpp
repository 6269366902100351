/*
 * Maps slopes to panel rows and back through an arctangent, with Layout setting the scale that
 * both directions and RowBetween share.
 */
#include "display/SlopeAxis.h"

#include <cmath>

namespace {

int RoundRow(double x) {
    const double r = x + 0.5;
    // Converting a double outside the range of int is undefined, so far values are clamped. NaN
    // fails the test too and gives the negative limit.
    if (!(r > -1.0e9 && r < 1.0e9)) return r > 0 ? 1000000000 : -1000000000;
    return static_cast<int>(r);
}

}  // namespace

SlopeAxis::SlopeAxis() : halfRange(2.0 * std::atan(1.0)) { Layout(42); }

void SlopeAxis::Layout(int plotHeight) {
    rowScale = (plotHeight - 2) / halfRange * 0.5;
    factor = 10000.0 / std::log10(2.0);
}

int SlopeAxis::SlopeToRow(double s) const {
    return RoundRow((halfRange - std::atan(s * std::log10(2.0) * factor / 1000000.0)) * rowScale);
}

double SlopeAxis::RowToSlope(int r) const {
    return std::tan(halfRange - r / rowScale) / factor / std::log10(2.0) * 1000000.0;
}

int SlopeAxis::RowBetween(const std::int32_t* t, int g, int a) const {
    const double pa = static_cast<double>(t[a]) - t[a - 2];
    const double pg = static_cast<double>(t[g]) - t[g - 2];
    const double dt = static_cast<double>(t[a]) - t[g];
    if (!(pa > 0) || !(pg > 0) || !(dt > 0)) return SlopeToRow(0);
    // A period that doubles within 10000 microseconds is 100 octaves per second and gives v = 1,
    // halfway to the top.
    const double v = std::log10(pa / pg) / dt * factor;
    return RoundRow((halfRange - std::atan(v)) * rowScale);
}
