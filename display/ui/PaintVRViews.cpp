// The alternate views of the zero-crossing painter (slope, times between
// calls, cycles, zoomed call), the full-spectrum window, the kept calls in
// view and the filter engine's runs over the loaded recording.
#include "display/ui/PaintVR.h"

#include "display/TbcHistogram.h"

#include "core/FrequencyDistribution.h"
#include "core/VyrThread.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Adds a half and lets the cast drop the fraction, so 2.5 gives 3 and 2.4 gives 2. The test is
// written negated so that NaN, which fails both comparisons, also lands in the clamp, as
// -1000000000, and never reaches the cast, which is undefined for values an int cannot hold.
int RoundHalfUp(double x) {
    const double r = x + 0.5;
    if (!(r > -1.0e9 && r < 1.0e9)) return r > 0 ? 1000000000 : -1000000000;
    return static_cast<int>(r);
}

// The step from dot i - 1 to dot i as the filter engine takes it. A file's
// times are unsigned 32-bit microsecond counts kept in int32 slots, so past
// 2^31 us (35.8 minutes) they read negative: the step is taken in 64 bits
// from their unsigned values.
int DotStep(const std::int32_t* t, int i) {
    // The first dot has no predecessor, so its step is its own time counted from 0.
    if (i == 0) return t[0];
    // Example across the sign change: 2147483647 followed by a slot reading -2147483648 becomes
    // 2147483648 - 2147483647, a step of 1. A plain int subtraction would overflow there.
    const std::int64_t step =
        std::int64_t{static_cast<std::uint32_t>(t[i])} - std::int64_t{static_cast<std::uint32_t>(t[i - 1])};
    // The difference of two unsigned 32-bit values can reach about 4.29e9 either way, more than an
    // int holds, so a huge or backward step is pinned to the int range instead of wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(step, INT_MIN, INT_MAX));
}

// Feeds a recording's dots to the engine (colours from 0) and ends the
// input: in pieces, which the engine takes faster than single dots with the
// same outcome. The frequencies come piece by piece, so that a file whose
// frequency array was never needed does not make it whole.
void FeedDots(VRfilterSlave& engine, const ViretaFile& file, const std::uint8_t* st) {
    // The piece size fixes the three stack buffers below. A recording of 2500 dots goes in as
    // pieces of 1024, 1024 and 452.
    constexpr int kPiece = 1024;
    const int points = file.GetPointCount();
    const std::int32_t* t = file.Times();
    std::int32_t steps[kPiece];
    std::int32_t statuses[kPiece];
    std::int32_t frequencies[kPiece];
    for (int first = 0; first < points; first += kPiece) {
        const int n = std::min(kPiece, points - first);
        for (int k = 0; k < n; ++k) {
            // The index is that of the whole recording, not of the piece, so the first step of a
            // later piece is still taken from the last dot of the piece before it.
            steps[k] = DotStep(t, first + k);
            statuses[k] = st[first + k];
        }
        file.GetFrequencies(first, n, frequencies);
        // The last argument is the recording index of the piece's first dot, which keeps the dot
        // numbering continuous across pieces.
        engine.InputDots(n, steps, statuses, frequencies, first);
    }
    // The end mark is sent after the last piece, and for an empty recording too, where the loop
    // does not run at all.
    engine.InputData(-1, 0, 0);
}

}  // namespace

// ---- slope view ----------------------------------------------------------

void PaintVR::LayoutSlopeScale() {
    const VRRect& p = layout.panel2Rect;
    const int fh = fontHeight;
    // Must come before the labels are placed: SlopeToRow below needs the slope axis fitted to the
    // current plot height.
    slope.Layout(layout.plot2Height);
    frequencyScale.SetVerticalLayout({p.left, p.top, layout.plot2Left - 1, p.bottom},
                                     {layout.plot2Left - 1, p.top, layout.plot2Left, layout.plot2Height}, p.left,
                                     -(fh / 2), layout.plot2Left - 2, fh / 2, fh, layout.plot2Left, layout.plot2Right);
    frequencyScale.Clear();
    frequencyScale.SetLabelSpacing(fh / 2 + 2, fh / 2 + 2, 0);
    // One label position with an optional substitute. v2 is tried only when v1 finds no room; stop
    // tells whether failing to place either one ends the whole labelling.
    struct Line {
        int v1;
        const char* t1;
        int v2;  // 0 with t2 null: a single value
        const char* t2;
        bool stop;
    };
    // The order is the priority: earlier entries claim their rows first and later ones fill what
    // is left. Moving an entry changes which labels survive on a low plot.
    static const Line lines[] = {
        {0, "0", 0, nullptr, true},       {1000, "1K", 0, nullptr, true},      {-1000, "-1K", 0, nullptr, true},
        {100, "100", 0, nullptr, true},   {-100, "-100", 0, nullptr, true},    {200, "200", 0, nullptr, true},
        {-200, "-200", 0, nullptr, true}, {60, "60", 50, "50", false},         {-60, "-60", -50, "-50", false},
        {40, "40", 30, "30", true},       {-40, "-40", -30, "-30", true},      {20, "20", 0, nullptr, true},
        {-20, "-20", 0, nullptr, true},   {300, "300", 400, "400", true},      {-300, "-300", -400, "-400", true},
        {150, "150", 140, "140", false},  {-150, "-150", -140, "-140", false}, {80, "80", 0, nullptr, true},
        {-80, "-80", 0, nullptr, true},   {10, "10", 0, nullptr, true},        {-10, "-10", 0, nullptr, true},
        {120, "120", 0, nullptr, true},   {-120, "-120", 0, nullptr, true},    {500, "500", 0, nullptr, true},
        {-500, "-500", 0, nullptr, true}, {30, "30", 0, nullptr, true},        {-30, "-30", 0, nullptr, true},
        {50, "50", 0, nullptr, true},     {-50, "-50", 0, nullptr, true},      {250, "250", 0, nullptr, true},
        {-250, "-250", 0, nullptr, true}, {70, "70", 0, nullptr, true},        {-70, "-70", 0, nullptr, true},
        {400, "400", 0, nullptr, true},   {-400, "-400", 0, nullptr, true},    {170, "170", 0, nullptr, true},
        {-170, "-170", 0, nullptr, true}, {90, "90", 0, nullptr, true},        {-90, "-90", 0, nullptr, true},
    };
    // Relies on IsFree being asked for a row directly before AddLabel, which takes only the text
    // and no position. Nothing may query the scale between the two calls.
    auto place = [&](int v, const char* text) {
        if (!frequencyScale.IsFree(slope.SlopeToRow(v))) return false;
        frequencyScale.AddLabel(text);
        return true;
    };
    // Example: if 60 finds no room, 50 is tried in its place; if that fails as well, the entry has
    // stop false and the loop goes on with -60. When neither 40 nor 30 fits, stop is true and no
    // finer values are tried.
    for (const Line& line : lines) {
        bool placed = place(line.v1, line.t1);
        if (!placed && line.t2 != nullptr) placed = place(line.v2, line.t2);
        if (!placed && line.stop) break;
    }
}

void PaintVR::DrawSlopeScale() {
    SetBkColour(static_cast<std::uint32_t>(state.ColourBack));
    if (VRDrawContext* dc = Surface()) frequencyScale.Draw(*dc);
}

void PaintVR::PlotSlopes() {
    // The painting code below clamps indexes to 0..dotCount - 1 and reads dotTimes unchecked, so
    // it depends on this test.
    if (dotCount <= 10 || dotTimes == nullptr) return;
    PlotSlopesVariant();
}

// Walks the dots once from left to right. The column comes from one of three modes: a fixed number
// of dots per column, compressed time with a fixed gap between runs, or true time. The row comes
// either from slopes smoothed beforehand or from a sliding window of dots inside the current run.
// A run is a stretch of dots not broken by a dot that ends it.
void PaintVR::PlotSlopesVariant() {
    const bool autoSlope = state.SlopeAuto != 0;
    std::vector<double> freqs, slopes;
    if (autoSlope) SmoothForSlope(freqs, slopes);
    const int s = std::max(state.DivratFactor, 1);
    const std::int64_t u = std::max(state.MicrosecondsPerPixel, 1);
    // Converts the window from transitions to dots: 32 transitions at an original ratio of 16 give
    // 2 dots. Both maxima guard against zero, in the divisor and in the result.
    const int w = std::max(state.SlopeTransitions / std::max(state.DivratOriginal, 1), 1);
    const int R2 = layout.plot2Right;
    const int* t = dotTimes;
    const bool dpp = state.DotsPerPixel != 0;
    const bool compressed = !dpp && state.IsCompressed != 0;
    const bool trueTime = !dpp && !compressed;
    const int end = std::min(state.EndIndex, dotCount);
    int c = layout.plot2Left;
    // b is the time at which the next column begins, c the column being drawn. They advance
    // together; b is 64 bits wide so that adding u cannot overflow near the end of the int range.
    std::int64_t b = t[std::clamp(state.StartIndex, 0, dotCount - 1)] + u;
    bool inRun = false;
    // g is the first dot of the slope window and k counts the dots already put in the current
    // column, from 1.
    int g = 0;
    int k = 1;
    auto visible = [&](int i) { return dotRow[i] > 0 && (dotStates[i] >= 2 || state.ShowOffDots); };
    auto rowOf = [&](int a, bool& ok) {
        ok = true;
        if (autoSlope) {
            // A smoothed slope of 1e30 or more marks a dot without a usable slope; it gets no row
            // and is not drawn.
            if (slopes[a] >= 1e30) {
                ok = false;
                return 0;
            }
            return slope.SlopeToRow(slopes[a]);
        }
        // Slides the window's start forward so that it spans at most w dots ending at a. With w =
        // 4, a = 10 and g = 5 the start moves to 7, leaving dots 7 to 10. Near the start of a run
        // the window is simply shorter.
        if (a - g + 1 > w) g = a - w + 1;
        // A window of one dot has no slope, so with w = 1 this branch draws nothing.
        if (g < 2 || a <= g) {
            ok = false;
            return 0;
        }
        return slope.RowBetween(t, g, a);
    };
    auto draw = [&](int a) {
        bool ok = false;
        const int row = rowOf(a, ok);
        if (ok) DrawDotColoured(c, row, dotStates[a]);
    };
    // Only every s-th dot is looked at, while the slope window in rowOf still counts single dots.
    for (int a = std::max(state.StartIndex, 0); a < end; a += s) {
        if (Aborted()) return;
        // Does this dot end the current run?
        const bool endsRun = compressed && autoSlope ? !visible(a) : dotRow[a] <= 0;
        // With compressed time and smoothed slopes, a dot hidden by its state ends the run as
        // well; in the other modes only a dot without a row does. The gap is added only if a run
        // was open, so a series of such dots widens the picture once.
        if (endsRun) {
            if (inRun && compressed) {
                c += state.PixelsBetweenCalls;
                if (c > R2) return;
            }
            inRun = false;
            Flush();
            continue;
        }
        if (trueTime) {
            // Runs before the visibility test, so hidden dots move the column on too. Example with
            // u = 100 and b = 1100: a dot at 1350 takes b through 1200 and 1300 to 1400 and moves
            // c three columns.
            if (t[a] >= b) {
                do {
                    b += u;
                    ++c;
                } while (c <= R2 && b <= t[a]);
                if (c > R2) return;
            }
        }
        if (!visible(a)) {  // hidden by its state: skipped
            Flush();
            continue;
        }
        // The first visible dot only opens the run: the window restarts here, so no slope is taken
        // across a gap. It is drawn only in true time with smoothed slopes, where its slope is
        // already known.
        if (!inRun) {
            inRun = true;
            g = a;
            // Compressed time restarts at the run's first dot, so the silence before it takes no
            // width beyond PixelsBetweenCalls.
            if (compressed) b = t[a] + u;
            if (trueTime && autoSlope) draw(a);
            if (dpp) {
                // With three dots per column, k passes 1 and 2 without a move and the third dot
                // advances c and sets k back to 1. The run's first dot counts even though it is
                // not drawn.
                if (k++ >= state.DotsPerPixel) {
                    k = 1;
                    if (++c > R2) return;
                }
            }
            Flush();
            continue;
        }
        if (compressed && t[a] >= b) {
            do {
                b += u;
                ++c;
            } while (c <= R2 && b <= t[a]);
            if (c > R2) return;
        }
        draw(a);
        if (dpp) {
            if (k++ >= state.DotsPerPixel) {
                k = 1;
                if (++c > R2) return;
            }
        }
        Flush();
    }
}

// ---- times between calls ------------------------------------------------------

void PaintVR::LayoutTbcScale() {
    const VRRect& p = layout.panel2Rect;
    const int fh = fontHeight;
    const int b = std::max(state.TBCPixelsPerBar, 1);
    const int n = TbcHistogram::BarCount(layout.plot2Height, b, state.TBCIsLog != 0);
    // The height actually covered by whole bars. The scale ends at this height rather than at the
    // plot's top, so that its values line up with the bars, which PlotTbcHistogram sizes by the
    // same BarCount call.
    const int B = n * b;
    frequencyScale.SetVerticalLayout({p.left, p.top, layout.plot2Left - 1, p.bottom},
                                     {layout.plot2Left - 1, p.top, layout.plot2Left, layout.plot2Height}, p.left,
                                     -(fh / 2), layout.plot2Left - 2, fh / 2, fh, layout.plot2Left, layout.plot2Right);
    frequencyScale.SetLabelSpacing(fh / 2 + 2, fh / 2 + 2, 0);
    frequencyScale.SetTickLength(0, 0, 0);
    std::string unit;
    bool ms = false;
    // Milliseconds are used only for a linear time scale of up to one second: a TBCMax of 500000
    // us is labelled up to 500 ms, one of 2000000 up to 2 secs.
    if (state.TBCIsFreq)
        unit = "  Hz";
    else if (state.TBCIsLog)
        unit = "secs";
    else if (state.TBCMax <= 1000000) {
        unit = "  ms";
        ms = true;
    } else
        unit = "secs";
    frequencyScale.SetTickLength(0, 1, 0);
    frequencyScale.SetNumberFormat(4, 3, 0, 1);
    const int bottom = layout.plot2Height;
    const int top = layout.plot2Height - B;
    // The logarithmic ranges are fixed and do not read TBCMax. Their tops, 1000 Hz and 10 secs,
    // match the values PlotTbcHistogram puts in TBCMax for logarithmic views, so both must change
    // together.
    if (state.TBCIsFreq && state.TBCIsLog)
        frequencyScale.LayoutLog(bottom, 0.1, top, 1000);
    else if (state.TBCIsFreq)
        frequencyScale.LayoutLinear(bottom, 0, top, state.TBCMax / 1000.0);
    else if (state.TBCIsLog)
        frequencyScale.LayoutLog(bottom, 0.001, top, 10);
    else
        frequencyScale.LayoutLinear(bottom, 0, top, ms ? state.TBCMax / 1000.0 : state.TBCMax / 1000000.0);
    // The unit goes on top of the values once they are placed (a layout
    // starts from an empty scale).
    if (frequencyScale.IsFree(fh / 2 + 3)) frequencyScale.AddLabel(unit);
}

void PaintVR::PlotTbcHistogram() {
    const VRRect& p = layout.panel2Rect;
    const int b = std::max(state.TBCPixelsPerBar, 1);
    // Overwrites the state, not a local copy: 1000000 stands for 1000 Hz and 10000000 for 10 secs,
    // and the value stays in the state after this view is drawn.
    if (state.TBCIsLog) state.TBCMax = state.TBCIsFreq ? 1000000 : 10000000;
    TbcHistogram h;
    h.isFreq = state.TBCIsFreq != 0;
    h.isLog = state.TBCIsLog != 0;
    h.maxValue = state.TBCMax;
    h.ignoreMs = state.TBCIgnore;
    // Sizes the bars, so it comes before Collect. With ten dots or fewer, Collect is skipped and
    // an empty histogram with its scale is still drawn.
    h.Reset(TbcHistogram::BarCount(layout.plot2Height, b, h.isLog));
    if (dotCount > 10 && dotTimes != nullptr)
        h.Collect(dotTimes, dotStates, dotRow, std::max(state.StartIndex, 0), std::min(state.EndIndex, dotCount));
    const int M = h.ScaleTop();
    const int fh = fontHeight;
    // In this view the horizontal scale carries counts per bar, from 0 to M, instead of time.
    timeScale.SetHorizontalLayout({p.left, layout.plot2Height - 1, p.right, p.bottom},
                                  {layout.plot2Left, layout.plot2Height + 1, layout.plot2Right, layout.plot2Height},
                                  -(3 * labelWidth / 4), p.bottom - fh, labelWidth / 2, p.bottom, (labelWidth + 3) / 4,
                                  0, layout.plot2Height);
    timeScale.SetLabelSpacing(3 * labelWidth / 4 + 2, labelWidth / 2 + 2, 1);
    timeScale.SetTickLength(p.bottom - fh - layout.plot2Height - 1, 1, 1);
    timeScale.SetNumberFormat(5, 0, 0, 0);
    timeScale.LayoutLinear(layout.plot2Left, 0, layout.plot2Right, M);
    if (VRDrawContext* dc = Surface()) timeScale.Draw(*dc);
    Flush();
    const double q = static_cast<double>(layout.plot2Right - layout.plot2Left) / M;
    for (int j = 0; j < h.bars; ++j) {
        // Pixels per count times count, rounded down: a 300 pixel plot with M = 20 gives 15 per
        // count, so 7 calls make 105 pixels. Bars are stacked upwards from the bottom, bar 0
        // lowest.
        const int width = static_cast<int>(h.counts[j] * q);
        if (width > 0)
            FillSolidRect({layout.plot2Left, layout.plot2Height - b * (j + 1), layout.plot2Left + width,
                           layout.plot2Height - b * j},
                          static_cast<std::uint32_t>(state.ColourXscale));
    }
    Flush();
}

// ---- cycles ---------------------------------------------------------------------

void PaintVR::PlotFrequencyDistribution() {
    const int rows = layout.plotHeight + 2;
    // One value per row, first a quantity and later overwritten with its x position. Zeros remain
    // when there are too few dots or the row table is too short, and the curve is then a straight
    // line at the left edge.
    std::vector<double> value(static_cast<size_t>(rows), 0.0);
    FrequencyDistribution fd;
    double P = 0;
    if (dotCount >= 11 && dotTimes != nullptr && rowTable.RowIntervals().size() >= static_cast<size_t>(rows)) {
        std::vector<double> edges = rowTable.RowIntervals();
        // fd holds plain pointers to value, edges and windowRows, the latter two local to this
        // block, so the analysis has to run before the block ends.
        fd.bins = value.data();
        fd.binCount = rows;
        fd.binEdges = edges.data();
        // The dots from three before the first step on, counted from there:
        // only their rows are made.
        const int firstPoint = state.StartIndex > 1 ? state.StartIndex + 1 : 3;
        const int endPoint = std::min(state.EndIndex, dotCount);
        // Example: StartIndex 100 gives firstPoint 101 and base 98, so fd.firstPoint = 3 again
        // means dot 101. Status, times and rows must all be shifted by the same base, or they
        // would describe different dots.
        const int base = std::max(firstPoint, 3) - 3;
        std::vector<int> windowRows;
        // The maximum turns an end lying before base into an empty copy instead of a reversed
        // range.
        dotRow.CopyRows(base, std::max(endPoint, base), windowRows);
        fd.status = dotStates + base;
        fd.times = dotTimes + base;
        fd.binOfPoint = windowRows.data();
        fd.firstPoint = 3;
        fd.endPoint = endPoint - base;
        fd.scaleByFrequency = state.CYCIsCycles != 0;
        fd.logarithmic = state.FreqIsLog != 0;
        fd.binsPerUnit = axis.scale;
        fd.topPosition = axis.offset;
        fd.smoothing = state.CYCAverageOver;
        calc.AnalyseFrequencyDistribution(fd);
        P = fd.peakValue;
    }
    const int L2 = layout.plot2Left;
    const int W = layout.plot2Right - L2;
    // Scales so that the peak touches the right edge: with L2 = 40, W = 300 and P = 600, a value
    // of 150 lands at x = 115. Without a peak everything goes to L2, which avoids dividing by
    // zero.
    for (double& v : value) v = P > 0 ? L2 + W / P * v : L2;
    distributionPeak = P;
    PostTyped(Block32Code::kDistributionPeak, platform::MessagePayload::Of<double>(P));

    const VRRect& p = layout.panel2Rect;
    const int fh = fontHeight;
    timeScale.SetHorizontalLayout({p.left, layout.plot2Height - 1, p.right, p.bottom},
                                  {L2, layout.plot2Height + 1, layout.plot2Right, layout.plot2Height},
                                  -(3 * labelWidth / 4), p.bottom - fh, labelWidth / 2, p.bottom, (labelWidth + 3) / 4,
                                  0, layout.plot2Height);
    timeScale.Clear();
    timeScale.SetLabelSpacing(2, 2, 1);
    timeScale.SetTickLength(0, 1, 0);
    for (int part : {2, 4, 8})
        if (timeScale.IsFree(L2 + W / part)) timeScale.AddTick(L2 + W / part, 0, 1);
    if (VRDrawContext* dc = Surface()) timeScale.Draw(*dc);
    Flush();

    // DotSize is an area in pixels, and the pen takes its side: 4, 9 and 16 give 2, 3 and 4. Other
    // sizes use width 0.
    const int penWidth = state.DotSize == 4 ? 2 : state.DotSize == 9 ? 3 : state.DotSize == 16 ? 4 : 0;
    const VRPen oldPen = SelectPen(VRPen{static_cast<std::uint32_t>(state.ColourOnDots), penWidth});
    MoveTo(L2, layout.topRow);
    // The second bound keeps the index inside value should bottomRow reach past the rows made for
    // it.
    for (int r = layout.topRow + 1; r <= layout.bottomRow && r < rows; ++r) LineTo(static_cast<int>(value[r] + 0.5), r);
    Flush();

    // Labels: the peak frequency and value at the right, the widths at 1/2,
    // 1/4 and 1/8 of the peak below their grid lines; each only while the
    // one before it found room.
    const VRFont oldFont = SelectFont(ScaleFont());
    SetTextColour(static_cast<std::uint32_t>(state.ColourXscale));
    timeScale.Clear();
    timeScale.SetTickLength(0, 0, 0);
    char text[64];
    auto widthOf = [&](const char* s) {
        // An estimate, not a measurement: labelWidth is taken as four characters wide, so nine
        // characters at a labelWidth of 24 count as 54 pixels.
        return static_cast<int>(static_cast<unsigned>(std::strlen(s) * labelWidth / 4));
    };
    // Places whatever is in the shared text buffer, so the caller must format it first. Spacing
    // and box are set before IsFree because they differ from label to label.
    auto place = [&](int position, int before, int after, int boxBefore, int boxAfter) {
        timeScale.SetLabelSpacing(before, after, 0);
        timeScale.SetLabelBox(boxBefore, boxAfter, (labelWidth + 3) / 4);
        if (!timeScale.IsFree(position)) return false;
        timeScale.AddLabel(text);
        return true;
    };
    std::snprintf(text, sizeof text, "%.3fkHz", fd.peakFrequency);
    int w = widthOf(text);
    int position = layout.plot2Right - 2;
    const bool peakPlaced = P > 0 && place(position, w + 2, 0, w, 0);
    bool previous = peakPlaced;
    if (previous) {
        // The peak value goes to the left of the peak frequency, clear of it by that label's width
        // plus about one character.
        const int at = position - (w + labelWidth / 4);
        if (state.CYCIsCycles)
            std::snprintf(text, sizeof text, "%.2fc", P / 1000000.0);
        else
            std::snprintf(text, sizeof text, "%.2fmS", P / 1000.0);
        w = widthOf(text);
        previous = place(at, w + 2, 0, w, 0);
    }
    const double widths[3] = {fd.widthHalf, fd.widthQuarter, fd.widthEighth};
    const int parts[3] = {2, 4, 8};
    for (int k = 0; k < 3 && previous; ++k) {
        std::snprintf(text, sizeof text, "%.2f", widths[k]);
        w = widthOf(text);
        const int at = L2 + W / parts[k];
        // The label at a quarter of the width is centred on its line; those at a half and an
        // eighth lie to the left of theirs.
        previous = k == 1 ? place(at, w / 2 + 2, w / 2 + 2, w / 2, w / 2) : place(at, w + 2, 0, w, 0);
    }
    // Every later label depends on the first one, so if that was not placed the scale holds
    // nothing to draw.
    if (peakPlaced) {
        if (VRDrawContext* dc = Surface()) timeScale.Draw(*dc);
        Flush();
    }
    SelectPen(oldPen);
    SelectFont(oldFont);
}

// ---- zoomed call ---------------------------------------------------------------------

void PaintVR::PlotZoomedCall() {
    // Runs the whole recording through the engine once with a private result callback to find a
    // call, then draws only that call's dots, stretched to the plot width.
    VRfilterResult capture;
    OnMeasureResult(&capture);
    engine.SetResultCallback(this, &PaintVR::OnMeasureResultDone);
    engine.ResetRun(1, 1);
    FeedDots(engine, file, file.GetStatusArray());
    // The usual sink goes back in before the first return below, so that later engine runs report
    // to it again.
    engine.SetResultCallback(this, &PaintVR::EngineResultSink);
    // capture is a local variable, so the pointer to it must be gone before this function returns,
    // whichever way it leaves.
    measureTarget = nullptr;
    if (capture.TestsPassed == 0 || dotCount <= 0 || dotTimes == nullptr) return;
    const int first = std::clamp(static_cast<int>(capture.FirstDot), 0, dotCount - 1);
    const int last = std::clamp(static_cast<int>(capture.LastDot), 0, dotCount - 1);
    const int W = layout.plot2Right - layout.plot2Left;
    const long long dur = capture.Dur;
    int m = 25;
    // Takes the finest listed step at which the whole call fits. With W = 400 and a duration of
    // 30000 us, 25 and 63 cover only 10000 and 25200, so 125 is used. If even 25000 is too fine,
    // it is kept and the drawing stops at the right edge.
    if (static_cast<long long>(W) * 25 < dur) {
        m = 25000;
        for (int v : {63, 125, 250, 625, 1250, 2500, 6250, 12500, 25000})
            if (static_cast<long long>(v) * W >= dur) {
                m = v;
                break;
            }
    }
    state.MicrosecondsPerPixelAlt = m;
    const int s = std::max(state.DivratFactor, 1);
    int c = layout.plot2Left;
    std::int64_t b = static_cast<std::int64_t>(dotTimes[first]) + m;
    for (int i = first; i <= last; i += s) {
        if (Aborted()) return;
        if (!(dotRow[i] > 0 && (dotStates[i] >= 2 || state.ShowOffDots))) {
            Flush();
            continue;
        }
        // Hidden dots are skipped without moving the column; this loop makes up for them at the
        // next visible dot, since it runs until b is past that dot's time.
        if (dotTimes[i] >= b) {
            do {
                ++c;
                b += m;
            } while (c <= layout.plot2Right && dotTimes[i] >= b);
            if (c > layout.plot2Right) return;
        }
        DrawDotColoured(c, dotRow[i], dotStates[i]);
        Flush();
    }
}

// ---- full-spectrum window and kept calls -----------------------------------------------

void PaintVR::SetFullSpectrumWindow(int options, int x, int y) {
    // Nothing to show around: a window needs at least two dots.
    if (dotCount < 2 || dotTimes == nullptr || columnFirstDot.empty()) return;
    const int lastTime = dotTimes[dotCount - 1];
    // columnFirstDot is indexed by x coordinate and gives the first dot of each column, which
    // turns the pointer position into a time even when the time axis is compressed.
    const int column = std::clamp(x, 0, static_cast<int>(columnFirstDot.size()) - 1);
    const long long T =
        std::clamp<long long>(dotTimes[std::clamp(columnFirstDot[column], 0, dotCount - 1)], 0, lastTime);
    const double centre = RowToFrequency(y) * 1000.0;
    const long long first = dotTimes[std::clamp(state.StartIndex, 0, dotCount - 1)];
    const long long last = lastTime;
    const long long u = std::max(state.MicrosecondsPerPixel, 1);
    const VRRect R = layout.plot1Rect;
    long long start, end;
    VRRect rect = R;
    // Bit 8 selects everything the plot width covers at the current step, and the rectangle stays
    // the full plot. Otherwise the window is centred on the chosen time, 200 columns wide with bit
    // 4 and 100 without.
    if (options & 8) {
        start = first;
        end = first + u * (layout.plotRight - layout.plotLeft);
    } else {
        const long long h = (options & 4) ? 100 : 50;
        // Near either end the window is shifted, not shortened. With u = 100, h = 50 and first =
        // 0, a T of 20000 gives 15000 to 25000; a T of 2000 gives 0 to 10000; and if the recording
        // ends at 22000, the first case becomes 12000 to 22000.
        start = std::max(first, T - h * u);
        end = start + 2 * h * u;
        if (end > last) {
            end = last;
            start = last - 2 * h * u;
        }
        if (!state.IsCompressed) {
            rect.left = R.left + RoundHalfUp(static_cast<double>(start - first) / u);
            rect.right = R.left + RoundHalfUp(static_cast<double>(end - first) / u);
        } else {
            // In compressed time a column cannot be computed from a time, so the column showing T
            // is searched for and the edges are measured from it at u per pixel. If no column
            // reaches T, the right edge serves.
            int k = R.right;
            for (int col = R.left; col < R.right && col < static_cast<int>(columnFirstDot.size()); ++col)
                if (dotTimes[std::clamp(columnFirstDot[col], 0, dotCount - 1)] >= T) {
                    k = col;
                    break;
                }
            int left = k - RoundHalfUp(static_cast<double>(T - start) / u);
            // k moves along with the left edge because the right edge is measured from k next.
            // With R.left = 40, a left of 10 and k = 60 become 40 and 90, so the width is kept.
            if (left < R.left) {
                k += R.left - left;
                left = R.left;
            }
            int right = k + RoundHalfUp(static_cast<double>(end - T) / u);
            if (right > R.right) {
                left -= right - R.right;
                right = R.right;
            }
            rect.left = left;
            rect.right = right;
        }
    }
    // The scale settings are copied along with the times, so the stored window keeps the values of
    // this moment when the state changes later.
    fsStartTime = static_cast<int>(start);
    fsEndTime = static_cast<int>(end);
    fsRect = rect;
    fsMicrosecondsPerPixel = static_cast<int>(u);
    fsLogScale = state.FreqIsLog;
    fsRows = layout.plotHeight;
    fsMinFrequency = state.Fmin / 1000.0;
    fsMaxFrequency = state.Fmax / 1000.0;
    fsFocusFrequency = centre;
}

// A call is in view when its start lies from firstShownTime up to, but not including,
// lastShownTime. The walk stops at the first start past the view, so it relies on kept results
// coming in order of start time. On false, out is left untouched.
bool PaintVR::FirstKeptCallInView(VRfilterResult& out) {
    VRfilterResult r;
    for (int got = engine.GetFirstKeptResult(r); got && r.StartTime < lastShownTime; got = engine.GetNextKeptResult(r))
        if (r.StartTime >= firstShownTime) {
            out.Assign(r);
            return true;
        }
    return false;
}

// Carries on from the engine's own position in the kept results, so FirstKeptCallInView has to
// come first, and another walk through them in between would disturb this one.
bool PaintVR::NextKeptCallInView(VRfilterResult& out) {
    VRfilterResult r;
    for (int got = engine.GetNextKeptResult(r); got && r.StartTime < lastShownTime; got = engine.GetNextKeptResult(r))
        if (r.StartTime >= firstShownTime) {
            out.Assign(r);
            return true;
        }
    return false;
}

// ---- engine runs -------------------------------------------------------------------------

void PaintVR::ResetSinkBookkeeping() {
    sinkReceived = 0;
    sinkWarnArmed = 1;
    sinkFileNumber = 0;
}

// Feeds the dots only. Resetting the run, clearing kept results and setting the bypass are up to
// the caller and must be done beforehand.
void PaintVR::FeedEngine() { FeedDots(engine, file, file.GetStatusArray()); }

// Old kept results are cleared and the run is reset before any dot goes in, so that results of two
// runs do not mix. Returns 1 on the plain path, and in scan mode what RunFileData returns, where 0
// also brings up the memory message.
int PaintVR::RefilterRecording() {
    ResetSinkBookkeeping();
    const int mode = engine.GetFilterMode();
    engine.ClearKeptResults();
    engine.ResetRun(1, state.Measures);
    int result = 1;
    if (mode == VRfilterSlave::kModeScan) {
        // The engine's pump runs every step of the scan over the loaded file
        // and leaves the combined states (1 off, 2 on, 3 body) in its status
        // array; the sink still sees each step's dots, told apart by the
        // engine's operation index.
        result = engine.RunFileData(file, state.Measures);
        if (!result) PostMessageBox(MessageBoxCode::kMemory, "Not enough memory");
    } else {
        FeedEngine();
    }
    // Cleared after a failed scan too, so the failure does not leave a refilter pending.
    refilterPending = 0;
    // Can only withdraw validity, when there are no dots; positions that were already invalid stay
    // so.
    dotPositionsValid = dotPositionsValid && dotCount > 0;
    return result;
}

// Unlike RefilterRecording, this feeds the dots in a single pass whatever the filter mode, and
// leaves dotPositionsValid alone.
void PaintVR::MeasureRecording() {
    ResetSinkBookkeeping();
    engine.ClearKeptResults();
    engine.ResetRun(1, state.Measures);
    // The bypass encloses exactly one feed, including its end mark, and is switched off right
    // after so that it does not carry over into the next filter run.
    engine.SetBypass(1);
    FeedEngine();
    engine.SetBypass(0);
    refilterPending = 0;
}
