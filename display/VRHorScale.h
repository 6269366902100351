#pragma once
// Horizontal axis: a line (or filled bar) along the axis rectangle's top,
// tick marks below it, grid lines from the first to the second grid end,
// labels right-aligned in their boxes within the label rows.
#include "display/VRScale.h"

#include "core/VRT64.h"

class VRHorScale : public VRScale {
public:
    // Clock-time ticks from T0 at column x0 to T1 at column x1: major steps
    // labelled (FormatTime) where room is left, minor steps as unlabelled
    // ticks whose grid line follows minorGrid. No ticks when the span per
    // label slot exceeds one day or T1 is not after T0.
    void LayoutTimeAxis(int x0, const VRT64& T0, int x1, const VRT64& T1, int minorGrid);
    void Draw(VRDrawContext& dc) const;
};
