#pragma once
// Vertical axis: a line (or filled bar) along the axis rectangle's left
// edge, no tick marks, grid lines across the plot, labels right-aligned in
// the label columns.
#include "display/VRScale.h"

class VRVertScale : public VRScale {
public:
    void Draw(VRDrawContext& dc) const;
};
