/*
 * Cuts a client rectangle into one or two panels, and each panel into a plot, a frequency strip
 * and a time strip. Compute clears every field, splits the area, runs LayoutPanel once per panel
 * and checks the plot sizes. LayoutPanel's column limits are provisional: SetDotMargins overwrites
 * them, working from the plot rectangles, so it can run again for another dot size without a new
 * layout.
 */
#include "display/PanelLayout.h"

namespace {

struct PanelParts {
    VRRect plot, freqLabels, timeLabels;
    int left, right, height;
};

// With p = 0,0,400,300, w = 30 and h = 12 the plot is 32,0,399,280 and the time strip starts at
// row 281. Row 280 lies in neither, which leaves it free for the axis.
PanelParts LayoutPanel(const VRRect& p, int w, int h) {
    PanelParts parts;
    parts.plot = {p.left + w + 2, p.top, p.right - 1, p.bottom - h - 8};
    parts.freqLabels = {p.left, p.top, parts.plot.left - 1, p.bottom - h - 8};
    parts.timeLabels = {p.left, p.bottom - h - 7, p.right, p.bottom};
    parts.left = parts.plot.left;
    parts.right = p.right - 1;
    parts.height = p.bottom - h - 8 - p.top;
    return parts;
}

}  // namespace

bool PanelLayout::Compute(const VRRect& client, int displayMode, int labelWidth, int fontHeight, int dotSize) {
    *this = PanelLayout{};
    // Failing here leaves all fields zero; the later failures leave rectangles filled in but no
    // dot margins applied.
    if (client.Width() <= 19 || client.Height() <= 19) return false;
    const int mode = displayMode & ~0x80;
    panel1Rect = client;
    if (mode != 0) {
        // The second panel takes the odd pixel: a width of 401 splits into 200 and 201.
        const int half = (client.Width() + 1) / 2;
        panel1Rect.right -= half;
        panel2Rect = {panel1Rect.right, client.top, client.right, client.bottom};
    }
    const PanelParts one = LayoutPanel(panel1Rect, labelWidth, fontHeight);
    plot1Rect = one.plot;
    freqLabels1Rect = one.freqLabels;
    timeLabels1Rect = one.timeLabels;
    plotLeft = one.left;
    plotRight = one.right;
    plotHeight = one.height;
    topRow = panel1Rect.top;
    bottomRow = panel1Rect.bottom - fontHeight - 9;
    if (!panel2Rect.IsEmpty()) {
        const PanelParts two = LayoutPanel(panel2Rect, labelWidth, fontHeight);
        plot2Rect = two.plot;
        freqLabels2Rect = two.freqLabels;
        timeLabels2Rect = two.timeLabels;
        plot2Left = two.left;
        plot2Right = two.right;
        plot2Height = two.height;
        if (plot2Right - plot2Left <= 39) return false;
    }
    if (plotRight - plotLeft <= 39 || plotHeight <= 39) return false;
    SetDotMargins(dotSize);
    return true;
}

void PanelLayout::SetDotMargins(int dotSize) {
    const VRRect& p = plot1Rect;
    int left = 0, right = 0, top = 0, bottom = 0;
    switch (dotSize) {
    case 4:
        right = -1;
        bottom = -2;
        break;
    case 9:
        left = 1;
        right = -1;
        top = 1;
        bottom = -2;
        break;
    case 16:
        left = 1;
        right = -2;
        top = 1;
        bottom = -3;
        break;
    default: bottom = -1; break;
    }
    plotLeft = p.left + left;
    plotRight = p.right + right;
    topRow = p.top + top;
    bottomRow = p.bottom + bottom;
    // Only columns are set for the second plot, since both plots share the same top and bottom
    // rows.
    if (!plot2Rect.IsEmpty()) {
        plot2Left = plot2Rect.left + left;
        plot2Right = plot2Rect.right + right;
    }
}
