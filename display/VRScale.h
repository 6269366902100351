#pragma once
// Axis scale: chooses tick positions and label values for a linear,
// logarithmic or clock-time range, formats labels within a fixed number of
// characters, and keeps labels apart with an occupancy map of the pixels
// along the axis. VRHorScale and VRVertScale draw it.
//
// Use: set geometry (SetHorizontalLayout / SetVerticalLayout), number
// format, label spacing and tick lengths; lay out (each layout clears first);
// Draw. Positions are pixels along the axis; values are plain doubles in the
// caller's unit; colours are 0x00BBGGRR.
//
// Every layout returns without ticks instead of dividing by zero or looping
// when its range is degenerate: no label spacing, an empty value range, or
// non-finite values. An axis shorter than one label slot counts as one slot.
// Not thread-safe; one painter thread owns a scale.
#include "display/VRDrawContext.h"
#include "display/VRRect.h"
#include "display/VRScaleElement.h"

#include "core/VRT64.h"

#include <cstdint>
#include <string>
#include <vector>

class VRScale {
public:
    VRScale() = default;
    virtual ~VRScale() = default;

    // --- setters ---
    // The axis colour also draws the tick marks.
    void SetColours(uint32_t background, uint32_t grid, uint32_t text, uint32_t axis, const VRFont& font);
    // Horizontal axis: scale and axis rectangles; label band as offsets of
    // its left and right edges from a tick's column plus its top and bottom
    // rows; character width; grid lines from gridTop to gridBottom. The map
    // covers the scale's columns; the default label box is -labelLeftOffset
    // before and labelRightOffset after a tick.
    void SetHorizontalLayout(const VRRect& scale, const VRRect& axis, int labelLeftOffset, int labelTop,
                             int labelRightOffset, int labelBottom, int charWidth, int gridTop, int gridBottom);
    // Vertical axis: label band columns labelLeft..labelRight and offsets of
    // its top and bottom from a tick's row; grid lines from gridLeft to
    // gridRight. The map covers the scale's rows.
    void SetVerticalLayout(const VRRect& scale, const VRRect& axis, int labelLeft, int labelTopOffset, int labelRight,
                           int labelBottomOffset, int charWidth, int gridLeft, int gridRight);
    void SetNumberFormat(int maxChars, int decimals, int minDecimals, int engineering);
    // Pixels that must stay free before and after a label's position; with
    // fit on, label boxes are sized to their text.
    void SetLabelSpacing(int before, int after, int fit);
    void SetLabelBox(int before, int after, int charWidth);
    void SetTickLength(int length, int grid, int centre);
    void SetTickLengths(int labelled, int unlabelled, int grid, int centre);
    void SetAxisRect(int left, int top, int right, int bottom);
    void SetScaleRect(int left, int top, int right, int bottom);
    void SetTickLineEnds(int first, int second);
    // Replaces the occupancy map with positions first..last (empty when last < first).
    void SetRange(int first, int last);

    // --- placement ---
    void Clear();
    // 1 when a label may be placed at p (remembered for AddLabel), else 0.
    int IsFree(int p);
    // A labelled tick at the position IsFree accepted last; nothing without one.
    void AddLabel(const std::string& text);
    void AddTick(int p, int length, int grid);
    // Ticks for the values from va at position a to vc at position c.
    void LayoutLinear(int a, double va, int c, double vc);
    // Logarithmic; nothing unless both values are above 0.
    void LayoutLog(int a, double va, int c, double vc);

    // --- label texts (empty when the value does not fit maxChars) ---
    std::string FormatNumber(double x) const;
    std::string FormatInteger(double x) const;
    std::string FormatFixed(double x) const;
    std::string FormatEngineering(double x) const;
    // Clock-time label by the finest unit t does not fill: "hhmm", "ss",
    // "ssd", "ssdd" or "ssddd"; empty when longer than 6 characters.
    static std::string FormatTime(const VRT64& t);

    const std::vector<VRScaleElement>& Ticks() const { return ticks; }
    int MinDecimals() const { return minDecimals; }

    // Pixels that must be free before and after a label position.
    int labelBefore = 0;
    int labelAfter = 0;
    // The occupancy map: one byte per position from mapFirst, 1 where a
    // label's spacing lies.
    std::vector<uint8_t> occupancy;

protected:
    // Number of label slots between two positions, at least 1; 0 when no
    // spacing is set.
    int Slots(int a, int c) const;
    // floor(x + 0.5), clamped to the int range.
    static int Round(double x);

    uint32_t colourBackground = 0xFFFFFF;
    uint32_t colourText = 0;
    uint32_t colourAxis = 0;
    uint32_t colourGrid = 0;
    VRFont font;

    int engineering = 0;
    int decimals = 0;
    int minDecimals = 0;
    int maxChars = 0;

    int labelledTickLength = 0;
    int unlabelledTickLength = 0;
    int gridFlag = 1;
    int centreLabels = 0;
    int fitLabels = 0;

    VRRect axisRect;
    VRRect scaleRect;
    int gridFirst = 0;  // across-axis ends of grid lines
    int gridSecond = 0;
    // Label band: for a horizontal scale the label rows (bandStart..bandEnd);
    // for a vertical one the label columns.
    int bandStart = 0;
    int bandEnd = 0;
    int defaultBefore = 0;  // default label box
    int defaultAfter = 0;
    int charWidth = 0;

    int lastFree = -1;  // position accepted by IsFree; -1 none
    bool haveLastFree = false;
    int mapFirst = 0;
    int mapLast = -1;

    std::vector<VRScaleElement> ticks;
};
