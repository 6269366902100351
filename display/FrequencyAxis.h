#pragma once
// The frequency axis of a zero-crossing plot: the mapping between
// frequencies and pixel rows, and the grid table of labelled and unlabelled
// frequency lines chosen for the plot's height and the label font.
//
// Units: frequencies in millihertz for the mapping, hertz for grid ticks,
// kilohertz for RowToFrequency; rows are client pixel rows (row 0 at the
// top). Rows grow downwards, so high frequencies have small rows.
// Not thread-safe; the painter's worker owns it.
#include <array>
#include <string>

class FrequencyAxis {
public:
    static constexpr int kMaxGrid = 128;

    struct GridEntry {
        int row = 0;        // 0 ends the table for every reader
        std::string label;  // at most 5 characters; empty for an unlabelled line
    };

    // The mapping for a plot of plotHeight rows whose lowest row is
    // plotBottom, from fmin to fmax (mHz); usable rows topRow..bottomRow.
    // Logarithmic: scale is rows per decade and offset the row of 1 mHz;
    // linear: scale is rows per mHz and offset the row of 0 mHz.
    void SetMapping(bool logarithmic, int fmin, int fmax, int plotHeight, int plotBottom, int topRow, int bottomRow);
    // Grid lines for the current mapping: logarithmic decades filled by the
    // taller-decade-more-lines rules, or linear steps of 200 Hz to 100 kHz.
    void LayoutGrid(int fontHeight);

    // Row of a frequency (mHz), -1 when f <= 0 or outside topRow..bottomRow.
    int FrequencyToRow(double mHz) const;
    // Frequency (kHz) at the centre of a row.
    double RowToFrequency(int row) const;

    // mode 0 clears the table, 1 adds an unlabelled line, 2 a labelled one.
    // Nothing when the table is full or the frequency has no row.
    void AddTick(int hz, int mode);
    // Label text of a grid frequency: " 12k", "1.5k", " 500", "200k".
    static std::string TickLabel(int hz);

    double scale = 1.0;
    double offset = 0.0;
    bool logarithmic = true;
    int fmax = 0;  // mHz, for the linear grid
    int topRow = 0;
    int bottomRow = 0;
    int gridCount = 0;
    std::array<GridEntry, kMaxGrid> grid;

private:
    void LayoutLinearGrid(double rowsPerKhz, int fontHeight);
};
