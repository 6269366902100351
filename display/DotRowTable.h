#pragma once
// Turns zero-crossing dots into pixel rows of a frequency plot.
//
// A dot's frequency comes from the time across two intervals (with a dot
// stride n: across 2n intervals) and the displayed division ratio d:
// f = d x 1e9 / span mHz. Spans up to kTableSize microseconds, which cover
// every bat frequency, are looked up in a table built once per mapping and
// ratio; longer ones are computed. The row interval table is the inverse:
// the span that lands on each row.
//
// Units: spans and times in microseconds, frequencies in millihertz.
// Not thread-safe; the painter's worker owns it.
#include "display/FrequencyAxis.h"

#include <cstdint>
#include <vector>

class DotRowTable {
public:
    static constexpr int kTableSize = 12287;

    // Rebuilds both tables for the axis mapping and the displayed ratio d;
    // the row interval table gets rowCount entries.
    void Build(const FrequencyAxis& axis, int d, int rowCount);
    // Row of a span (us) across two (strided) intervals: -1 for a span of 0
    // or less, for a frequency below fmin (mHz; 0 = no lower limit) and for
    // a row outside the axis' usable rows.
    int RowOfSpan(std::int64_t span, int fmin) const;
    // rows[i] for every dot: the first 2 x stride dots get -1.
    void ComputeRows(const std::int32_t* times, int count, int stride, int fmin, int* rows) const;

    // Span (us) that maps to a row; 0 outside the table.
    double IntervalOfRow(int row) const;
    const std::vector<double>& RowIntervals() const { return rowInterval; }
    int Ratio() const { return ratio; }

private:
    int ComputedRow(double span) const;

    FrequencyAxis axis;
    int ratio = 0;
    std::vector<std::int32_t> table;  // index 1..kTableSize
    std::vector<double> rowInterval;
};
