/*
 * Lays out and draws a horizontal time axis. LayoutTimeAxis clears the scale, derives the time per
 * label slot, picks a major and a minor step from a table and walks the range once, adding ticks
 * and labels. Draw later paints the stored elements in two rounds, first the axis and tick marks,
 * then the grid lines and label texts.
 */
#include "display/VRHorScale.h"

#include <cstdint>

namespace {

struct TimeStep {
    double above;  // seconds per label slot
    TimeUnit majorUnit;
    int majorCount;
    TimeUnit minorUnit;
    int minorCount;
};

// Rows run from coarse to fine, and the first whose `above` is exceeded is used. Each major step
// equals the `above` of the row before it (the first row's day equals the 86400 limit in
// LayoutTimeAxis), so it is never shorter than a slot. Each major step is also a whole multiple of
// its minor step, which the layout loop relies on.
constexpr TimeStep kSteps[] = {
    {43200, TimeUnitDay, 1, TimeUnitHour, 6},
    {21600, TimeUnitHour, 12, TimeUnitHour, 3},
    {10800, TimeUnitHour, 6, TimeUnitHour, 2},
    {3600, TimeUnitHour, 3, TimeUnitHour, 1},
    {1800, TimeUnitHour, 1, TimeUnitMinute, 15},
    {900, TimeUnitMinute, 30, TimeUnitMinute, 10},
    {600, TimeUnitMinute, 15, TimeUnitMinute, 5},
    {300, TimeUnitMinute, 10, TimeUnitMinute, 2},
    {120, TimeUnitMinute, 5, TimeUnitMinute, 1},
    {60, TimeUnitMinute, 2, TimeUnitSecond, 30},
    {30, TimeUnitMinute, 1, TimeUnitSecond, 15},
    {15, TimeUnitSecond, 30, TimeUnitSecond, 10},
    {10, TimeUnitSecond, 15, TimeUnitSecond, 5},
    {5, TimeUnitSecond, 10, TimeUnitSecond, 2},
    {2, TimeUnitSecond, 5, TimeUnitSecond, 1},
    {1, TimeUnitSecond, 2, TimeUnitMillisecond, 500},
    {0.5, TimeUnitSecond, 1, TimeUnitMillisecond, 200},
    {0.2, TimeUnitMillisecond, 500, TimeUnitMillisecond, 100},
    {0.1, TimeUnitMillisecond, 200, TimeUnitMillisecond, 50},
    {0.05, TimeUnitMillisecond, 100, TimeUnitMillisecond, 20},
    {0.02, TimeUnitMillisecond, 50, TimeUnitMillisecond, 10},
    {0.01, TimeUnitMillisecond, 20, TimeUnitMillisecond, 5},
    {0.005, TimeUnitMillisecond, 10, TimeUnitMillisecond, 2},
    {0.002, TimeUnitMillisecond, 5, TimeUnitMillisecond, 1},
    {0.001, TimeUnitMillisecond, 2, TimeUnitMillisecond, 1},
};

// The first multiple of step at or after t (step > 0).
std::int64_t CeilToMultiple(std::int64_t t, std::int64_t step) {
    // Integer division truncates towards zero, so a negative t is already rounded up: with step 5,
    // -7 gives -5, while 7 needs the increment to give 10.
    std::int64_t q = t / step;
    if (q * step < t) ++q;
    return q * step;
}

}  // namespace

void VRHorScale::LayoutTimeAxis(int x0, const VRT64& T0, int x1, const VRT64& T1, int minorGrid) {
    Clear();
    const int slots = Slots(x0, x1);
    if (slots == 0 || T1 <= T0 || T0 == VRT64::Invalid || T1 == VRT64::Invalid) return;
    // One minute over 8 slots is 7.5 seconds per slot, which picks the row above 5: a major step
    // of 10 seconds and a minor step of 2.
    const double h = (T1.GetValue() - T0.GetValue()) / 1e6 / slots;
    if (h > 86400) return;
    VRT64 major, minor;
    major.SetFromUnits(TimeUnitMillisecond, 1);
    minor.SetFromUnits(TimeUnitMicrosecond, 200);
    for (const TimeStep& step : kSteps)
        if (h > step.above) {
            major.SetFromUnits(step.majorUnit, step.majorCount);
            minor.SetFromUnits(step.minorUnit, step.minorCount);
            break;
        }
    const std::int64_t majorStep = major.GetValue();
    const std::int64_t minorStep = minor.GetValue();
    std::int64_t r = CeilToMultiple(T0.GetValue(), minorStep);
    std::int64_t q = CeilToMultiple(T0.GetValue(), majorStep);
    const std::int64_t end = T1.GetValue();
    while (r <= end) {
        const VRT64 at(r);
        // Worked out afresh from the time at each tick, so rounding errors do not add up along the
        // axis.
        const int x = x0 + Round((x1 - x0) * at.FractionBetween(T0, T1));
        while (q < r) q += majorStep;
        // r visits the minor multiples and q holds the next major one. Both are whole
        // microseconds, so the comparison is exact.
        if (r == q) {
            if (IsFree(x))
                AddLabel(FormatTime(at));
            else
                AddTick(x, unlabelledTickLength, gridFlag);
            q += majorStep;
        } else {
            AddTick(x, unlabelledTickLength, minorGrid);
        }
        // Leaving before the addition keeps r from passing end, so it cannot overflow near the top
        // of the 64-bit range.
        if (end - r < minorStep) break;
        r += minorStep;
    }
}

void VRHorScale::Draw(VRDrawContext& dc) const {
    const VRFont oldFont = dc.SelectFont(font);
    dc.SetTextColour(colourText);
    const VRPen oldPen = dc.SelectPen({colourAxis, 0});
    if (axisRect.Height() == 1) {
        dc.MoveTo(axisRect.left, axisRect.top);
        dc.LineTo(axisRect.right, axisRect.top);
    } else if (axisRect.Height() > 1) {
        dc.FillSolidRect(axisRect, colourAxis);
    }
    for (const VRScaleElement& tick : ticks)
        if (tick.tickLength > 0) {
            // The bottom edge is exclusive, so marks start directly below the axis: bottom 20 and
            // length 5 cover rows 20 to 24.
            dc.MoveTo(tick.position, axisRect.bottom);
            dc.LineTo(tick.position, axisRect.bottom + tick.tickLength);
        }
    dc.SelectPen({colourGrid, 0});
    dc.SetBkColour(colourBackground);
    for (const VRScaleElement& tick : ticks) {
        if (tick.gridLine) {
            dc.MoveTo(tick.position, gridFirst);
            dc.LineTo(tick.position, gridSecond);
        }
        if (!tick.text.empty()) {
            const size_t first = tick.text.find_first_not_of(' ');
            // A label of blanks alone draws no text, but its grid line is already drawn by now.
            if (first == std::string::npos) continue;
            const size_t last = tick.text.find_last_not_of(' ');
            VRRect box{tick.position - tick.extentBefore, bandStart, tick.position + tick.extentAfter, bandEnd};
            dc.DrawText(tick.text.substr(first, last - first + 1), box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        }
    }
    // Only the pen and the font are put back; the text and background colours stay as set here.
    dc.SelectPen(oldPen);
    dc.SelectFont(oldFont);
}
