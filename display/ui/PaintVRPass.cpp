// The main drawing pass of the zero-crossing painter: grid, axes, dots of
// every display mode, and the records handed to the view at the end.
#include "display/ui/PaintVR.h"

#include "display/DisplayData.h"
#include "display/MeasuredCallReport.h"
#include "display/TimeAxisSteps.h"
#include "display/ui/VRImageDC.h"

#include "core/PathString.h"
#include "core/VyrThread.h"
#include "formats/ZcFileHeader.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Draws the plot's dots and turns every visited dot into a timed flush.
// The dots' pixels are set straight in the surface, each state's colour
// and the dot's square worked out once per plot: the same pixels as
// DrawDotColoured, without a trip through the drawing context per dot.
class PaintVR::PassSink : public DotPlot::Sink {
public:
    // Prepares colours for all states and the dot's extent. Without buffers or a surface it stops
    // early, before any pixel access is set up.
    explicit PassSink(PaintVR& p) : painter(p) {
        if (!p.buffersReady || !p.surface) return;
        pixels = p.surface->PixelRows();
        for (int s = 0; s < kStates; ++s) {
            bool drawable = false;
            const std::uint32_t colour = p.StateColour(s, drawable);
            shown[s] = drawable;
            pixel[s] = VRImageDC::PixelOf(colour);
        }
        // The squares of DrawDot: 2 x 2, 3 x 3 and 4 x 4 pixels, or one.
        switch (p.state.DotSize) {
        // DotSize is an area, and near and far are offsets from the dot's position with far
        // excluded. For 9 they are -1 and 2, which covers columns c - 1 to c + 1; for 4 they cover
        // c and c + 1.
        case 4:
            near = 0;
            far = 2;
            break;
        case 9:
            near = -1;
            far = 2;
            break;
        case 16:
            near = -1;
            far = 3;
            break;
        default:
            near = 0;
            far = 1;
            break;
        }
    }
    void Dot(int column, int i) override {
        // With no direct pixel access the dot goes through the drawing context instead.
        if (pixels.first == nullptr) {
            painter.DrawDotColoured(column, painter.dotRow[i], painter.dotStates[i]);
            return;
        }
        const int s = painter.dotStates[i];
        // The cast turns negative states into large numbers, so one comparison rejects both ends
        // before the state is used as an index.
        if (static_cast<unsigned>(s) >= static_cast<unsigned>(kStates) || !shown[s]) return;
        const int row = painter.dotRow[i];
        // In locals: the pixel stores could otherwise alias every field.
        const std::uint32_t colour = pixel[s];
        const qsizetype stride = pixels.stride;
        // Clips the square to the surface. A dot at column 0 with near = -1 starts at 0, and a dot
        // wholly outside is dropped by the test below.
        const int left = std::max(column + near, 0), right = std::min(column + far, pixels.width);
        const int top = std::max(row + near, 0), bottom = std::min(row + far, pixels.height);
        if (left >= right || top >= bottom) return;
        VRImageDC::RowSpan* spans = pixels.spans;
        // The raw stores below bypass the drawing context, so the touched columns have to be noted
        // here for each row.
        for (int y = top; y < bottom; ++y) spans[y].Widen(left, right);
        // The stride counts pixels, not bytes, since it is added to a 32-bit pointer.
        std::uint32_t* line = pixels.first + top * stride;
        const int n = right - left;
        if (n == 2 && bottom - top == 2) {  // the usual square, whole
            line[left] = colour;
            line[left + 1] = colour;
            line[stride + left] = colour;
            line[stride + left + 1] = colour;
            return;
        }
        for (int y = top; y < bottom; ++y, line += stride)
            for (int x = left; x < right; ++x) line[x] = colour;
    }
    // Returning false tells the plot to stop, which is how an abort ends a long plot midway.
    bool Visit() override {
        painter.Flush();
        return !painter.Aborted();
    }

private:
    static constexpr int kStates = 32;  // states that can have a colour: 1, 2, 3, 16..31
    PaintVR& painter;
    VRImageDC::Pixels pixels;
    bool shown[kStates] = {};
    std::uint32_t pixel[kStates] = {};
    int near = 0, far = 1;
};

// States 16 to 31 take their own colours, so state 18 uses AttribColor[2]. For other states
// outside 1 to 3, drawable becomes false and the returned 0 must not be used as a colour.
std::uint32_t PaintVR::StateColour(int s, bool& drawable) const {
    drawable = true;
    if (s == 1) return static_cast<std::uint32_t>(state.ColourOffDots);
    if (s == 2) return static_cast<std::uint32_t>(state.ColourOnDots);
    if (s == 3) return static_cast<std::uint32_t>(state.ColourMainDots);
    if (s >= 16 && s <= 31) return static_cast<std::uint32_t>(state.AttribColor[s - 16]);
    drawable = false;
    return 0;
}

void PaintVR::DrawDotColoured(int column, int row, int dotState) {
    bool drawable = false;
    const std::uint32_t colour = StateColour(dotState, drawable);
    if (drawable) DrawDot(column, row, colour, state.DotSize);
}

void PaintVR::SetDotMargins() { layout.SetDotMargins(state.DotSize); }

void PaintVR::LayoutFrequencyAxis() {
    // The mapping has to be set before the grid, which is laid out on it.
    axis.SetMapping(state.FreqIsLog != 0, state.Fmin, state.Fmax, layout.plotHeight, layout.plot1Rect.bottom,
                    layout.topRow, layout.bottomRow);
    axis.LayoutGrid(fontHeight);
}

void PaintVR::BuildRowColours() {
    std::fill(rowColours.begin(), rowColours.end(), static_cast<std::uint32_t>(state.ColourBack));
    badYbarTable = 0;
    // A grid row of 0 ends the list, here and in DrawFrequencyGrid. Rows outside the table are
    // skipped and reported once, after the loop.
    for (int k = 0; k < FrequencyAxis::kMaxGrid && axis.grid[k].row != 0; ++k) {
        const int row = axis.grid[k].row;
        if (row >= 0 && row < static_cast<int>(rowColours.size()))
            rowColours[row] = static_cast<std::uint32_t>(state.ColourYbars);
        else
            badYbarTable = 1;
    }
    if (badYbarTable) PostWarningBox(WarningBoxCode::kWarning, "Bad Ybartable");
}

void PaintVR::BuildRowFrequencies() {
    const int n = std::min(layout.plotHeight, static_cast<int>(rowFrequencies.size()));
    for (int r = 0; r < n; ++r) rowFrequencies[r] = axis.RowToFrequency(r);
}

void PaintVR::DrawFrequencyGrid(const VRRect& a, const VRRect& b, bool shifted) {
    SelectPen(VRPen{static_cast<std::uint32_t>(state.ColourYbars), 0});
    SelectFont(ScaleFont());
    SetTextColour(static_cast<std::uint32_t>(state.ColourYscale));
    SetBkColour(static_cast<std::uint32_t>(state.ColourBack));
    for (int k = 0; k < FrequencyAxis::kMaxGrid && axis.grid[k].row != 0; ++k) {
        // Grid rows are counted from the top of the plot; shifted adds the panel's own top for a
        // panel that does not start at row 0.
        const int row = axis.grid[k].row + (shifted ? a.top : 0);
        MoveTo(a.left, row);
        LineTo(a.right - 1, row);
        if (!axis.grid[k].label.empty()) {
            VRRect box{b.left, row - fontHeight / 2, b.left + labelWidth, row + fontHeight / 2};
            DrawText(axis.grid[k].label.substr(0, 4), box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        }
    }
}

// Draws the axis line at y, from x0 to x1, with labelled ticks and shorter minor ones. The scale
// comes from the state member, so callers that need another scale change state before the call.
void PaintVR::DrawTimeAxis(const VRRect& p, int x0, int x1, int y) {
    SelectPen(VRPen{static_cast<std::uint32_t>(state.ColourXaxes), 0});
    SelectFont(ScaleFont());
    SetTextColour(static_cast<std::uint32_t>(state.ColourXscale));
    SetBkColour(static_cast<std::uint32_t>(state.ColourBack));
    MoveTo(x1, y);
    LineTo(x0, y);
    const int w = x1 - x0;
    std::string unit = "secs";
    double start = 0, end = 0;
    if (state.DotsPerPixel != 0) {
        unit = "cycs";
        // A dot stands for DivratDisplay zero crossings, and a cycle has two, hence the factor
        // 0.5. A ratio of 16 at one dot per pixel over 800 pixels ends at 6400 cycles.
        end = static_cast<double>(state.DivratDisplay) * state.DotsPerPixel * w * 0.5;
    } else if (liveActive) {
        // Live display has a fixed scale of 25000 microseconds per pixel, so 800 pixels show 20
        // seconds.
        end = w * 25000.0 / 1000000.0;
    } else {
        const double span = static_cast<double>(state.MicrosecondsPerPixel) * w / 1000000.0;
        // An absolute scale begins at the time of the first dot shown instead of 0. The clamp
        // keeps a stale StartIndex inside the dot array.
        if (state.ScaleAbsolute && dotCount > 0)
            start = dotTimes[std::clamp(state.StartIndex, 0, dotCount - 1)] / 1000000.0;
        end = start + span;
    }
    const int len = static_cast<int>(unit.size());
    // labelWidth is treated as the width of four characters, so a four-letter unit gets a box of
    // about that width.
    VRRect unitBox{p.left, p.bottom - 2 * fontHeight, p.left + (len * labelWidth / 8) * 2, p.bottom - fontHeight};
    DrawText(unit, unitBox, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);

    const TimeAxisSteps steps = TimeAxisSteps::Choose(start, end, w, 2 * labelWidth);
    if (!(steps.step > 0) || !(steps.pixelsPerStep > 0)) return;
    const double P = steps.pixelsPerStep;
    double v = steps.FirstValue(start);
    // The small tolerance keeps a last tick that rounding pushed just past the end, and the guard
    // bounds the loop.
    for (int guard = 0; v <= end + steps.step * 1e-9 && guard < 10000; ++guard) {
        const int column = x0 + static_cast<int>(std::floor((v - start) * P / steps.step + 0.5));
        const std::string text = steps.Label(v);
        MoveTo(column, y);
        LineTo(column, y + 8);
        const int half = static_cast<int>(text.size()) * labelWidth / 8;
        VRRect box{column - half, p.bottom - fontHeight, column + half, p.bottom};
        DrawText(text, box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        // Computed afresh from the first value, so that rounding errors do not add up from tick to
        // tick.
        v = steps.FirstValue(start) + (guard + 1) * steps.step;
    }
    Flush();
    // Converts the minor spacing from pixels to axis units: 10 pixels, with 50 pixels per step of
    // 0.1, gives 0.02.
    const double m = steps.minorSpacing / P * steps.step;
    if (!(m > 0)) return;
    // The first multiple of m at or after start; the tolerance keeps a start that is itself a
    // multiple but came out slightly high.
    const double first = std::ceil(start / m - 1e-9) * m;
    for (int k = 0; k < 50000; ++k) {
        const double value = first + k * m;
        if (value > end + m * 1e-9) break;
        const int column = x0 + static_cast<int>(std::floor((value - start) * P / steps.step + 0.5));
        MoveTo(column, y);
        LineTo(column, y + 4);
    }
}

void PaintVR::PlotDots() {
    if (!dotPositionsValid) ComputeDotPositions();
    if (columnFirstDot.empty()) return;
    DotPlot plot;
    plot.times = dotTimes;
    plot.states = dotStates;
    plot.dotRows = &dotRow;
    // Dots without a computed row are left out, since the sink reads dotRow for every dot it
    // draws.
    plot.count = dotTimes != nullptr ? std::min(dotCount, static_cast<int>(dotRow.size())) : 0;
    plot.stride = std::max(state.DivratFactor, 1);
    plot.left = layout.plotLeft;
    // Keeps the last plotted column inside columnFirstDot, which has two entries more than the
    // client width.
    plot.right = std::min(layout.plotRight, static_cast<int>(columnFirstDot.size()) - 2);
    plot.usPerPixel = std::max(state.MicrosecondsPerPixel, 1);
    plot.pixelsBetweenCalls = state.PixelsBetweenCalls;
    plot.dotsPerPixel = state.DotsPerPixel;
    plot.showOffDots = state.ShowOffDots != 0;
    plot.columnFirstDot = columnFirstDot.data();
    PassSink sink(*this);
    dotsShown = plot.Plot(sink, state.IsCompressed != 0, plotDirection == 1, state.StartIndex, state.EndIndex);
}

void PaintVR::PlotLiveRing() {
    // Static because dotTimes and dotStates point into these vectors after the return, when
    // PostPassReport still reads the times. The next call on the same thread replaces their
    // contents.
    static thread_local std::vector<std::int32_t> times;
    static thread_local std::vector<std::int8_t> states;
    std::vector<int> kept;  // newest first
    long long sum = 0;
    int v = 0;
    while (static_cast<int>(kept.size()) < 16382 - 4 + 1 && liveRing.Pop(v)) {
        // Stops at a gap of more than 14 seconds or when the total would exceed 15 seconds. Older
        // intervals still in the ring are discarded by the reset.
        if (v > 14000000 || sum + v > 15000000) break;
        kept.push_back(v);
        sum += v;
    }
    liveRing.Reset();
    const int k = static_cast<int>(kept.size());
    times.assign(static_cast<size_t>(k) + 1, 0);
    states.assign(static_cast<size_t>(k) + 1, 2);
    // Turns intervals, newest first, into ascending times from 0: kept values of 300, 200, 100
    // give 0, 100, 300, 600. This is why there is one more dot than intervals.
    for (int j = 1; j <= k; ++j) times[j] = times[j - 1] + kept[k - j];
    EnsureDotCapacity(k + 1);
    dotTimes = times.data();
    dotStates = states.data();
    dotFrequencies = nullptr;
    dotFrequenciesFromFile = 0;
    dotCount = k + 1;
    std::vector<int> rows(static_cast<size_t>(k) + 1);
    // A frequency needs the span across two intervals, so the first two dots have none and go to
    // row 0.
    for (int j = 0; j <= k; ++j)
        rows[j] = j < 2 ? 0 : FrequencyToRow(ZcFileHeader::FrequencyOfSpan(times[j] - times[j - 2], liveDivRatio));
    dotRow = std::move(rows);
    // Marks the rows as ready; otherwise PlotDots would compute them again from the row table and
    // overwrite them.
    dotPositionsValid = 1;
    state.StartIndex = 0;
    if (state.DotsPerPixel == 0) {
        state.IsCompressed = 0;
        // The same scale that DrawTimeAxis uses for live display; 15 seconds then take 600
        // columns.
        state.MicrosecondsPerPixel = 25000;
    }
    plotDirection = 0;
    PlotDots();
}

// Chooses the finest whole-number scale that brings the last dot inside the plot. It applies to
// true time only, and not to live modes, compressed display or a dots-per-pixel scale.
void PaintVR::FitWholeFile() {
    if (!state.ShowWholeFile || state.DotsPerPixel != 0 || state.IsCompressed || liveActive ||
        displayMode >= kModeLive || dotTimes == nullptr || dotCount < 2)
        return;
    const int columns = layout.plotRight - layout.plotLeft;
    if (columns < 1) return;
    // In 64 bits, so that the difference of two times cannot overflow before the result is clamped
    // to int.
    const std::int64_t span = std::int64_t{dotTimes[dotCount - 1]} - dotTimes[0];
    state.StartIndex = 0;
    // The added 1 keeps the last dot off the right edge. For a span of 2000000 over 800 columns,
    // 2500 would put it at column 800, one too far; 2501 puts it at 799.
    state.MicrosecondsPerPixel =
        static_cast<int>(std::clamp<std::int64_t>(span / columns + 1, 1, std::numeric_limits<int>::max()));
}

// Draws one complete picture for the current display mode. An abort skips the remaining panels and
// the hand-over in FinishPass, but the pass report is still posted.
void PaintVR::PaintPass() {
    if (!layoutValid || !buffersReady) return;
    // Must come before the drawing, because it changes the start and the scale that both axis and
    // dots use.
    FitWholeFile();
    state.FSon &= ~0x10;
    timedFlushActive = 1;
    lastFlushTick = tickSource();
    FillSolidRect(clientRect, static_cast<std::uint32_t>(state.ColourBack));
    DrawFrequencyGrid(layout.plot1Rect, layout.freqLabels1Rect);
    Flush();
    const VRFont font = ScaleFont();
    timeScale.SetColours(state.ColourBack, state.ColourXbars, state.ColourXscale, state.ColourXaxes, font);
    frequencyScale.SetColours(state.ColourBack, state.ColourYbars, state.ColourYscale, state.ColourYaxes, font);

    auto axis1 = [&] { DrawTimeAxis(layout.panel1Rect, layout.plotLeft, layout.plotRight, layout.plotHeight); };
    auto axis2 = [&] { DrawTimeAxis(layout.panel2Rect, layout.plot2Left, layout.plot2Right, layout.plot2Height); };
    auto go = [&] { return !Aborted(); };
    switch (displayMode) {
    case kModeFreq:
        PlotDots();
        Flush();
        if (go()) {
            axis1();
            Flush();
        }
        break;
    case kModeSlope:
        // The scale is laid out before the dots but drawn after them, once it is known that the
        // pass was not aborted.
        LayoutSlopeScale();
        axis1();
        Flush();
        PlotDots();
        Flush();
        if (go()) {
            DrawSlopeScale();
            axis2();
            Flush();
        }
        if (go()) {
            PlotSlopes();
            Flush();
        }
        break;
    case kModeTbc:
        LayoutTbcScale();
        axis1();
        Flush();
        PlotDots();
        Flush();
        if (go()) {
            DrawTbcScale();
            Flush();
        }
        if (go()) {
            PlotTbcHistogram();
            Flush();
        }
        break;
    case kModeCycles:
        axis1();
        Flush();
        PlotDots();
        Flush();
        if (go()) {
            DrawFrequencyGrid(layout.panel2Rect, layout.freqLabels2Rect, true);
            Flush();
        }
        if (go()) {
            PlotFrequencyDistribution();
            Flush();
        }
        break;
    case kModeZoom: PaintZoomPanels(); break;
    case kModeCompTrue: PaintCompressedAndTruePanels(); break;
    case kModeLive:
        axis1();
        Flush();
        Flush();  // the live loop draws the dots column by column
        break;
    case kModeLiveRing:
        // Comes before the axis, unlike in the other modes, because it sets the time scale that
        // the axis then shows.
        PlotLiveRing();
        axis1();
        Flush();
        break;
    default:
        axis1();
        Flush();
        break;
    }
    // The plot direction holds for one pass; the next starts from the default unless it is set
    // again.
    plotDirection = 0;
    FinishPass();
    timedFlushActive = 0;

    PostPassReport();
}

// Zoom: the call view in panel 1, the zoomed call in panel 2 on its own
// time scale.
void PaintVR::PaintZoomPanels() {
    DrawTimeAxis(layout.panel1Rect, layout.plotLeft, layout.plotRight, layout.plotHeight);
    Flush();
    PlotDots();
    Flush();
    if (Aborted()) return;
    DrawFrequencyGrid(layout.panel2Rect, layout.freqLabels2Rect);
    Flush();
    PlotZoomedCall();
    Flush();
    // DrawTimeAxis reads its scale from state, so state is changed for the panel 2 axis and then
    // restored. With ScaleAbsolute off, that axis counts from 0.
    const VRviewstate saved = state;
    state.MicrosecondsPerPixel = std::max(state.MicrosecondsPerPixelAlt, 1);
    state.ScaleAbsolute = 0;
    state.DotsPerPixel = 0;
    DrawTimeAxis(layout.panel2Rect, layout.plot2Left, layout.plot2Right, layout.plot2Height);
    Flush();
    const int alt = state.MicrosecondsPerPixelAlt;
    state = saved;
    state.MicrosecondsPerPixelAlt = alt;
}

// Compressed and true time side by side: panel 2 shows the same dots at the
// other of the two time scales.
void PaintVR::PaintCompressedAndTruePanels() {
    const VRviewstate saved = state;
    DrawTimeAxis(layout.panel1Rect, layout.plotLeft, layout.plotRight, layout.plotHeight);
    Flush();
    PlotDots();
    Flush();
    if (Aborted()) return;
    const VRviewstate shown = state;  // first and last dot of panel 1
    DrawFrequencyGrid(layout.panel2Rect, layout.freqLabels2Rect);
    Flush();
    const int shift = layout.panel2Rect.left - layout.panel1Rect.left;
    // PlotDots draws between plotLeft and plotRight, so moving them makes it fill panel 2. They
    // have to be moved back before FinishPass hands the layout to the view.
    layout.plotLeft += shift;
    layout.plotRight += shift;
    state = secondState;
    // Panel 2 takes whichever scale panel 1 is not using: true time if panel 1 is compressed,
    // compressed time otherwise.
    if (saved.IsCompressed) {
        state.MicrosecondsPerPixel = saved.MicrosecondsPerPixelAltTrue;
        state.IsCompressed = 0;
    } else {
        state.MicrosecondsPerPixel = saved.MicrosecondsPerPixelAltComp;
        state.IsCompressed = 1;
    }
    state.MicrosecondsPerPixel = std::max(state.MicrosecondsPerPixel, 1);
    // Panel 2's lookup data must use the scale its dots were drawn at.
    secondState.IsCompressed = state.IsCompressed;
    secondState.MicrosecondsPerPixel = state.MicrosecondsPerPixel;
    // Both panels start at the same dot, so they can be compared.
    state.StartIndex = saved.StartIndex;
    DrawTimeAxis(layout.panel2Rect, layout.plot2Left, layout.plot2Right, layout.plot2Height);
    Flush();
    PlotDots();
    Flush();
    layout.plotLeft -= shift;
    layout.plotRight -= shift;
    // Goes back to panel 1's state as it was after its dots were drawn, since the pass report
    // takes its first and last dot from there.
    state = shown;
}

// The pass's report to the view: the times shown, the measures of the calls
// in them, and the state the pass drew.
void PaintVR::PostPassReport() {
    auto report = std::make_unique<MeasuredCallReport>();
    const VRT64 start = file.GetStartTime();
    if (dotCount > 0 && dotTimes != nullptr) {
        // Dot times are relative to the start of the file, so the start is added. The clamps keep
        // both indices inside the array, and without dots both times fall back to the file's
        // start.
        firstShownTime = start + static_cast<std::int64_t>(dotTimes[std::clamp(state.StartIndex, 0, dotCount - 1)]);
        lastShownTime = start + static_cast<std::int64_t>(dotTimes[std::clamp(state.EndIndex, 0, dotCount - 1)]);
    } else {
        firstShownTime = lastShownTime = start;
    }
    if (state.Measures) {
        // The average is formed over the shown range first, because the next line reads its
        // result.
        engine.AverageResultsInRange(firstShownTime, lastShownTime);
        report->result = engine.GetAverageResult();
        report->result.FileName = file.GetPathName();
        report->result.st = state.StartIndex;
    }
    // The header goes out with the first report after a file is taken over; PostFileInfo clears
    // the flag, so later passes do not repeat it.
    if (fileInfoPending) PostFileInfo();
    report->dotsShown = dotsShown;
    report->state = state;
    PostTyped(VyrThread::kBlock256, MeasuredCallReport::kCode, platform::MessagePayload::Make(std::move(report)));
}

// Hands the finished picture to the view, followed by the tables that turn a pixel into time and
// frequency. After an abort, or if the hand-over does not come about, nothing is copied or posted.
void PaintVR::FinishPass() {
    if (Aborted() || !WaitForHandOver()) return;
    CopySurfaceToScreenCopy();
    newDrawing = 0;
    PostProgress(ProgressCode::kFinalFlush);
    std::unique_ptr<DisplayData> data;
    try {
        data = std::make_unique<DisplayData>();
        FillDisplayData(*data);
    } catch (const std::bad_alloc&) {
        // An empty payload still tells the view that the pass is over when there is no memory for
        // the tables.
        PostTyped(Block32Code::kDisplayData, platform::MessagePayload{});
        return;
    }
    data->freqScale = axis.scale;
    data->freqOffset = axis.offset;
    data->panel1Rect = layout.panel1Rect;
    data->plot1Rect = layout.plot1Rect;
    data->timeLabels1Rect = layout.timeLabels1Rect;
    data->freqLabels1Rect = layout.freqLabels1Rect;
    data->panel2Rect = layout.panel2Rect;
    data->plot2Rect = layout.plot2Rect;
    data->timeLabels2Rect = layout.timeLabels2Rect;
    data->freqLabels2Rect = layout.freqLabels2Rect;
    data->state = state;
    data->secondState = secondState;
    data->startTime = file.GetStartTime();
    const VRfilter& filter = engine.GetFilter();
    const int mode = engine.GetFilterMode();
    std::string text;
    // A filter file or a scan is shown by its label, anything else by the filter's name, and
    // "none" stands in if both are empty. Only this text is shortened; filterLabel keeps the full
    // label.
    if ((mode == VRfilterSlave::kModeFilterFile || mode == VRfilterSlave::kModeScan) &&
        !engine.GetFilterLabel().empty())
        text = engine.GetFilterLabel();
    else if (!filter.name.empty())
        text = filter.name;
    if (text.empty()) {
        text = "none";
    } else {
        PathString shortened(text);
        shortened.ShortenForDisplay(38);
        text = shortened;
    }
    data->filterText = text;
    data->filterLabel = engine.GetFilterLabel();
    data->filterMode = mode;
    PostTyped(Block32Code::kDisplayData, platform::MessagePayload::Make(std::move(data)));
}

void PaintVR::FillDisplayData(DisplayData& d) const {
    // Gives the time of the first dot in a column, in microseconds, or 0 if there are no dots or
    // the column is outside the table.
    auto timeOf = [&](int column) -> double {
        if (dotCount <= 0 || dotTimes == nullptr || column < 0 || column >= static_cast<int>(columnFirstDot.size()))
            return 0.0;
        return dotTimes[std::clamp(columnFirstDot[column], 0, dotCount - 1)];
    };
    const int L = layout.plotLeft;
    d.columnTimes.assign(static_cast<size_t>(std::max(layout.panel1Rect.right, 0)), 0.0);
    for (int c = L; c < layout.plotRight && c < static_cast<int>(d.columnTimes.size()); ++c) {
        // Compressed time has gaps, so each column needs the time of its own dot. True time is
        // linear and follows from the first column: 100 columns in at 25 microseconds, after a
        // start of 1000000, gives 1.0025 seconds. Unsigned arithmetic avoids undefined signed
        // overflow.
        if (state.IsCompressed)
            d.columnTimes[c] = timeOf(c) / 1000000.0;
        else
            d.columnTimes[c] = static_cast<std::uint32_t>(static_cast<std::uint32_t>(c - L) *
                                                              static_cast<std::uint32_t>(state.MicrosecondsPerPixel) +
                                                          static_cast<std::uint32_t>(timeOf(L))) /
                               1000000.0;
    }
    const int rows = layout.plotHeight + 2;
    d.rowFrequencies.assign(static_cast<size_t>(std::max(rows, 0)), 0.0);
    std::copy_n(rowFrequencies.begin(), std::min<size_t>(d.rowFrequencies.size(), rowFrequencies.size()),
                d.rowFrequencies.begin());
    // Without a second plot, the panel 2 tables stay empty.
    if (layout.plot2Rect.IsEmpty()) return;
    const int p2 = layout.panel2Rect.left;
    d.panel2ColumnValues.assign(static_cast<size_t>(layout.panel2Rect.Width()), 0.0);
    d.panel2RowValues.assign(static_cast<size_t>(std::max(layout.plot2Height + 2, 0)), 0.0);
    auto setColumn = [&](int c, double v) {
        // Panel 2 tables are indexed from the panel's left edge, not the client area's; columns
        // outside the panel are dropped.
        const int k = c - p2;
        if (k >= 0 && k < static_cast<int>(d.panel2ColumnValues.size())) d.panel2ColumnValues[k] = v;
    };
    auto copyRowFrequencies = [&] {
        for (int r = 0; r < layout.plotHeight && r < static_cast<int>(d.panel2RowValues.size()); ++r)
            d.panel2RowValues[r] = rowFrequencies[r];
    };
    switch (displayMode) {
    case kModeSlope:
        // Both panels share one time scale here, so the times of panel 1 are copied across, lined
        // up at the left edges of the plots.
        for (int c = L; c < layout.plotRight; ++c) setColumn(c - L + layout.plot2Left, d.columnTimes[c]);
        for (int r = 0; r < layout.plot2Height; ++r) d.panel2RowValues[r] = slope.RowToSlope(r);
        break;
    case kModeCycles: {
        const int w = layout.plot2Right - layout.plot2Left;
        for (int c = layout.plot2Left; c < layout.plot2Right && w > 0; ++c)
            setColumn(c, (c - layout.plot2Left) * distributionPeak / w);
        copyRowFrequencies();
        break;
    }
    case kModeCompTrue: {
        const int L2 = layout.plot2Left;
        for (int c = L2; c < layout.plot2Right; ++c) {
            // Uses secondState, which PaintCompressedAndTruePanels set to the scale panel 2 was
            // drawn at, and follows the same two rules as the columns of panel 1.
            if (secondState.IsCompressed == 1)
                setColumn(c, timeOf(c) / 1000000.0);
            else
                setColumn(c,
                          static_cast<std::uint32_t>(static_cast<std::uint32_t>(c - L2) *
                                                         static_cast<std::uint32_t>(secondState.MicrosecondsPerPixel) +
                                                     static_cast<std::uint32_t>(timeOf(L2))) /
                              1000000.0);
        }
        copyRowFrequencies();
        break;
    }
    default: break;
    }
}
