/*
 * Paints a vertical scale from the ticks its last layout left: the axis first, then for each tick
 * its grid line and its label, so labels lie over the lines drawn before them. The previous pen
 * and font are selected again at the end.
 */
#include "display/VRVertScale.h"

void VRVertScale::Draw(VRDrawContext& dc) const {
    const VRFont oldFont = dc.SelectFont(font);
    dc.SetTextColour(colourText);
    const VRPen oldPen = dc.SelectPen({colourAxis, 0});
    // A rectangle of zero or negative width draws no axis, while grid lines and labels still
    // appear.
    if (axisRect.Width() == 1) {
        dc.MoveTo(axisRect.left, axisRect.top);
        dc.LineTo(axisRect.left, axisRect.bottom);
    } else if (axisRect.Width() > 1) {
        dc.FillSolidRect(axisRect, colourAxis);
    }
    dc.SelectPen({colourGrid, 0});
    dc.SetBkColour(colourBackground);
    for (const VRScaleElement& tick : ticks) {
        if (tick.gridLine) {
            dc.MoveTo(gridFirst, tick.position);
            dc.LineTo(gridSecond, tick.position);
        }
        if (!tick.text.empty()) {
            VRRect box{bandStart, tick.position - tick.extentBefore, bandEnd, tick.position + tick.extentAfter};
            dc.DrawText(tick.text, box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        }
    }
    dc.SelectPen(oldPen);
    dc.SelectFont(oldFont);
}
