#pragma once
// Geometry of a zero-crossing view's picture: one panel, or two side by
// side in the alternate-view modes; in each a dot plot, a strip of
// frequency labels on its left and a strip of time labels below; and the
// usable columns and rows of the plots for the dot size (a dot must not
// spill over the plot's edges).
//
// All values are client pixels (row 0 at the top). Rectangles exclude
// their right and bottom edges; plotLeft..plotRight and topRow..bottomRow
// are inclusive ranges. Plain value; any thread.
#include "display/VRRect.h"

struct PanelLayout {
    VRRect panel1Rect, panel2Rect;
    VRRect plot1Rect, plot2Rect;
    VRRect freqLabels1Rect, freqLabels2Rect;
    VRRect timeLabels1Rect, timeLabels2Rect;
    int plotLeft = 0, plotRight = 0;
    int plot2Left = 0, plot2Right = 0;
    int plotHeight = 0, plot2Height = 0;  // rows of the plots; the time axis lies on this row
    int topRow = 0, bottomRow = 0;

    // Lays out the client area for a display mode (bit 0x80 ignored; every
    // mode but 0 has a second panel) with the label cell of the scale font.
    // False when the client area is 19 pixels or less either way, or a plot
    // would be 39 pixels or less wide or high. Ends with SetDotMargins.
    bool Compute(const VRRect& client, int displayMode, int labelWidth, int fontHeight, int dotSize);
    // Usable columns and rows of the plots for the dot size (1, 4, 9, 16).
    void SetDotMargins(int dotSize);
};
