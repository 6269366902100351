/*
 * Converts between a band's values and its pixel rows, which grow downwards.
 */
#include "devices/TRHgraphLayout.h"

#include <cmath>

double TRHgraphLayout::ValueAt(const VRRect& band, double minimum, double maximum, int row) {
    const int height = band.bottom - band.top;
    if (height <= 0) return minimum;
    return minimum + (band.bottom - row) * (maximum - minimum) / height;
}

int TRHgraphLayout::RowOf(const VRRect& band, double minimum, double maximum, double value) {
    if (maximum == minimum) return band.bottom;
    const double row = band.bottom - (value - minimum) * (band.bottom - band.top) / (maximum - minimum);
    // Huge or infinite rows are pinned to a million either way, so lround's result fits an int;
    // NaN takes the positive side.
    if (!std::isfinite(row) || row < -1e6 || row > 1e6) return row < 0 ? -1000000 : 1000000;
    return static_cast<int>(std::lround(row));
}
