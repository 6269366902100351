/*
 * Converts the time span behind a dot into a pixel row. Build must run first: it tabulates rows
 * for short spans and, for the opposite direction, the span belonging to each row. ComputeRows
 * feeds differences of dot times to RowOfSpan, which takes the table or falls back to ComputedRow.
 */
#include "display/DotRowTable.h"

#include <cmath>

namespace {

// Truncation towards zero that cannot overflow: far-off rows become a value
// that no plot reaches.
std::int32_t SafeRow(double r) {
    // The negated comparison also catches NaN, which would otherwise reach the cast.
    if (!(r > -1.0e9)) return -1000000000;
    if (!(r < 1.0e9)) return 1000000000;
    return static_cast<std::int32_t>(r);
}

}  // namespace

void DotRowTable::Build(const FrequencyAxis& a, int d, int rowCount) {
    axis = a;
    ratio = d;
    table.assign(kTableSize + 1, -1);
    const double numerator = d * 1.0e9;
    for (int i = 1; i <= kTableSize; ++i)
        table[i] = SafeRow(axis.logarithmic ? axis.offset - std::log10(numerator / i) * axis.scale
                                            : axis.offset - axis.scale * numerator / i);
    rowInterval.assign(rowCount > 0 ? rowCount : 0, 0.0);
    // Solves the row formula for the span. Logarithmic with scale 100, offset 800 and d = 8, row
    // 100 gives 10^2 x 8 = 800 us; back again, 8e9 / 800 is 1e7 mHz and 800 - 7 x 100 is row 100.
    for (int r = 0; r < rowCount; ++r)
        rowInterval[r] = axis.logarithmic ? std::pow(10.0, (r - axis.offset) / axis.scale + 9.0) * d
                                          : axis.scale * 1.0e9 * d / (axis.offset - r);
}

int DotRowTable::ComputedRow(double span) const {
    const double numerator = ratio * 1.0e9;
    return SafeRow(axis.logarithmic ? axis.offset - std::log10(numerator / span) * axis.scale
                                    : axis.offset - axis.scale * numerator / span);
}

int DotRowTable::RowOfSpan(std::int64_t span, int fmin) const {
    if (span <= 0 || table.empty()) return -1;
    int row;
    if (span <= kTableSize)
        row = table[static_cast<size_t>(span)];
    else if (fmin <= 0 || static_cast<double>(span) < ratio * 1.0e9 / fmin)
        row = ComputedRow(static_cast<double>(span));
    else
        return -1;
    // Table entries are not clipped to the axis, so both paths need this check.
    return row < axis.topRow || row > axis.bottomRow ? -1 : row;
}

void DotRowTable::ComputeRows(const std::int32_t* times, int count, int stride, int fmin, int* rows) const {
    if (stride < 1) stride = 1;
    // With stride 2, dot 10 is measured against dot 6, and dots 0 to 3 have no partner.
    const int lead = 2 * stride;
    for (int i = 0; i < count; ++i)
        rows[i] = i < lead ? -1 : RowOfSpan(static_cast<std::int64_t>(times[i]) - times[i - lead], fmin);
}

double DotRowTable::IntervalOfRow(int row) const {
    return row >= 0 && row < static_cast<int>(rowInterval.size()) ? rowInterval[row] : 0.0;
}
