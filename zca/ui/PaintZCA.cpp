/*
 * Draws ZCA data as frequency against time. Opening a file builds one filter engine per channel. A
 * pass paints background and grid, finds the start, then feeds the time gaps of the records to the
 * engines, which call back with batches of dots. Depending on mode, a batch is drawn into columns
 * or collected for the transform dialog. The feeding loops and the callbacks share pass[],
 * stillDrawing and the scale, so these must be set before the first record is fed. What the view
 * has to learn goes into a report under its own lock.
 */
#include "zca/ui/PaintZCA.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/VRconfiguration.h"
#include "display/ui/PaintVR.h"
#include "zca/ui/ZCAtransformer.h"

namespace {

// InputData takes its gap as an int, so FeedRecord cuts a gap above this limit into pieces of
// kFeedPiece microseconds, about 1074 seconds each.
constexpr int kFeedLimit = 0x7FFFFFFF;
constexpr int kFeedPiece = 0x40000000;
// The longest interval given to an engine when Fmin is 0. It has seven F digits, so it is
// 268435455 and not the int maximum.
constexpr int kNoLimit = 0xFFFFFFF;

// Turns a frequency in millihertz into an interval in microseconds: half the time of divisionRatio
// periods, rounded. A ratio of 8 at 40000000 mHz gives 8 * 25 * 0.5 = 100. The frequency must not
// be 0, which InitEngines checks before each call.
int Interval(int divisionRatio, int frequency) {
    return static_cast<int>(std::trunc(divisionRatio * 1e9 / frequency * 0.5 + 0.5));
}

}  // namespace

// The 32-bit count wraps after about 49.7 days. Compare two readings only by unsigned subtraction,
// as TimedFlush does.
std::uint32_t PaintZCA::SteadyTicks() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Defaulted here and not in the header because the unique_ptr to ZCAtransformer needs the complete
// type to delete it, and the header only declares that class.
PaintZCA::PaintZCA() = default;
PaintZCA::~PaintZCA() = default;

// The swap empties the member, so a text is handed out once and a second call gives an empty
// string.
std::string PaintZCA::TakeErrorText() {
    std::string e;
    e.swap(errorText);
    return e;
}

// --- report --------------------------------------------------------------

void PaintZCA::Resume() {
    suspended = 0;
    ClearReport();
}

// Reports made between two calls merge into one: for each kind the latest value wins, and its flag
// tells the view that it is new.
bool PaintZCA::TakeReport(ZCApaintReport& out) {
    std::lock_guard lock(reportMutex);
    if (!report.pending) return false;
    out = report;
    // Only the flags are cleared. The values stay in the report, so in a later copy a field whose
    // flag is 0 may hold an old value.
    report.pending = report.measuresFlag = report.resultFlag = report.textFlag = report.rangeFlag = report.scrollFlag =
        0;
    return true;
}

void PaintZCA::ClearReport() {
    std::lock_guard lock(reportMutex);
    report.pending = report.measuresFlag = report.resultFlag = report.textFlag = report.rangeFlag = report.scrollFlag =
        0;
}

void PaintZCA::ReportFilterResult(const VRviewstate& s, const VRfilterResult& r) {
    std::lock_guard lock(reportMutex);
    // Value and flag change under one lock, so TakeReport can't see the flag without the state and
    // result that belong to it.
    report.state = s;
    report.result = r;
    report.resultFlag = report.pending = 1;
}

void PaintZCA::ReportScrollPosition(int position) {
    std::lock_guard lock(reportMutex);
    report.scrollPosition = position;
    report.scrollFlag = report.pending = 1;
}

void PaintZCA::ReportMeasures(int value) {
    std::lock_guard lock(reportMutex);
    report.measures = value;
    report.measuresFlag = report.pending = 1;
}

int PaintZCA::FrequencyToY(int frequency) const {
    // On the log scale the frequency is raised to at least 1, since log10 has no finite value at
    // 0. With scale 100 and offset 800, a frequency of 10000 gives 800 - 100 * 4 = row 400.
    const double f = state.FreqIsLog ? std::log10(std::max(frequency, 1)) : frequency;
    return static_cast<int>(layout.frequencyOffset - layout.frequencyScale * f);
}

// --- open ------------------------------------------------------------------

int PaintZCA::OpenFile(const std::string& path, double startOffset) {
    // Refused in transform mode before anything is touched, so the file, engines and channels in
    // use stay as they are.
    if (mode == 1) return 0;
    file.SetFileName(path);
    if (file.Open() != 1) return 0;
    file.CloseDotMask();
    file.BuildOffsetTable(2000);
    const int n = file.GetChannelCount();
    // A start inside the file stays the start as given: each pass seeks it
    // again. The seek here reads the record at that offset and leaves the
    // reader on the next one, so the reader's position is not the start: a
    // window reopened at its saved start would move one record on at every
    // start. Without a start in the file, the data's first record.
    const bool sought = startOffset > 0 && file.SeekToOffset(startOffset).GetValue() != 0;
    if (!sought) file.SeekBlock(static_cast<uint32_t>(n + 1));
    // pass[] and names[] are fixed arrays for kMaxChannels, so this test must come before any
    // engine is made: eight channels go through, nine are turned away.
    if (n > kMaxChannels) {
        errorText = "Can't open file - too many channels!";
        file.Close();
        return 0;
    }
    openedTime = file.GetBlockStartTime();
    state.StartIndex = static_cast<int>(sought ? startOffset : file.GetPosition());
    // A positive StartTime takes precedence over StartIndex in Pass. It is zeroed so that the next
    // pass starts from the offset just set.
    state.StartTime = VRT64();
    openedOffset = state.StartIndex;
    // Measures works for a single channel only. Switching it off is reported so that the view can
    // follow.
    if (n > 1 && state.Measures) {
        state.Measures = 0;
        ReportMeasures(0);
    }
    // InitEngines gives each engine a pointer into sinks, and assign may move that storage, so the
    // old engines go first. The new sinks must keep their place as long as the engines live.
    // channels has an unused slot 0 so that it can be indexed by channel number.
    engines.clear();
    sinks.assign(static_cast<size_t>(n), Sink{this, 0});
    channels.assign(static_cast<size_t>(n + 1), ZCAchannel());
    for (int c = 1; c <= n; ++c) {
        engines.push_back(std::make_unique<VRfilterSlave>());
        sinks[static_cast<size_t>(c - 1)].channel = c;
        ZCAchannel& ch = channels[static_cast<size_t>(c)];
        ch.divisionRatio = file.GetDivisionRatio(c);
        if (c == 1) state.DivratOriginal = ch.divisionRatio;
        ch.longest = 12000;
        ch.shortest = 48;
        // The stored name is a fixed field of 32 characters padded with blanks.
        ch.name = file.GetChannel(c).Name.substr(0, 32);
        // The length 2 is needed to get the zero character into the set, as a plain literal would
        // end before it. For a name of blanks only, find_last_not_of returns npos, npos + 1 is 0,
        // and the whole name is erased.
        ch.name.erase(ch.name.find_last_not_of(std::string(" \0", 2)) + 1);
        ch.colour = static_cast<uint32_t>(state.Colour[(c - 1) % 10]);
    }
    std::string* names[kMaxChannels] = {
        &theConfiguration.ZCAname1, &theConfiguration.ZCAname2, &theConfiguration.ZCAname3, &theConfiguration.ZCAname4,
        &theConfiguration.ZCAname5, &theConfiguration.ZCAname6, &theConfiguration.ZCAname7, &theConfiguration.ZCAname8};
    // All eight slots are written, and those above the channel count are emptied, so no name from
    // an earlier file is left behind.
    for (int c = 1; c <= kMaxChannels; ++c)
        *names[c - 1] = c <= n ? channels[static_cast<size_t>(c)].name : std::string();
    bool refused = false;
    // After the first refusal the remaining engines get an empty filter string instead of the
    // refused one. A refused filter doesn't make the opening fail.
    for (auto& e : engines) {
        if (refused)
            e->SetFilter(std::string());
        else if (e->SetFilter(state.FilterString) == 0)
            refused = true;
    }
    // Both paths are set only after the last failure return, so a failed opening leaves the
    // previous ones in place.
    theConfiguration.PathLatestZCA = path;
    openedPath = path;
    file.Close();
    return 1;
}

// --- flushes ------------------------------------------------------------------

void PaintZCA::TimedFlush() {
    if (suspended) return;
    const std::uint32_t now = tickSource();
    // The unsigned difference stays right when the tick count wraps: last 0xFFFFFFF0 and now
    // 0x00000010 give 32, which is above 25, so the flush goes on. Exactly 25 is still too early.
    if (static_cast<std::uint32_t>(now - lastFlushTick) <= static_cast<std::uint32_t>(kFlushIntervalMs)) return;
    // Moved on even when the surface turns out to be unchanged, so the interval runs from the last
    // check that got this far and not from the last copy.
    lastFlushTick = now;
    if (surfaceDirty.load()) {
        CopySurfaceToScreenCopy();
        surfaceDirty = 0;
        PostProgress(static_cast<int>(ZcaProgressCode::kTimedFlush));
    }
}

// Ends a worker pass. Unlike TimedFlush it tests neither the interval nor the dirty flag, so the
// last dots reach the screen copy however soon they follow a timed flush. The post comes after the
// copy, so the view finds it written.
void PaintZCA::FinalFlush() {
    if (suspended) return;
    surfaceDirty = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CopySurfaceToScreenCopy();
    surfaceDirty = 0;
    PostProgress(static_cast<int>(ZcaProgressCode::kFinalFlush));
}

void PaintZCA::FlushNow(bool onWorker) {
    if (onWorker)
        TimedFlush();
    else
        Flush();
}

// --- pass ------------------------------------------------------------------------

void PaintZCA::PaintJob() { Pass(true); }
void PaintZCA::PaintNow() { Pass(false); }

// The time axis comes last because it needs displayStart, which is known only after the seek. Grid
// and axis are drawn even when there is no file to read.
void PaintZCA::Pass(bool onWorker) {
    timedFlushActive = onWorker ? 1 : 0;
    if (onWorker) {
        // A worker pass lifts an earlier Suspend. PaintNow leaves the flag alone, so in normal
        // mode it reads no records until Resume has been called.
        suspended = 0;
        lastFlushTick = tickSource();
    }
    const int left = layout.leftColumn, right = layout.rightColumn;
    // At least 1, because DrawTransformDots divides by it, and in DrawChannelDots a step of 0
    // would run the column straight to the right edge.
    usPerPixel = std::max(1, state.MicrosecondsPerPixel);
    const VRFont font = PaintVR::ScaleFont();
    const int lw = layout.labelWidth;
    timeScale.SetHorizontalLayout(VRRect{left, layout.timeBandRect.top + 1, right, layout.plotRect.bottom},
                                  VRRect{left, layout.axisY, right, layout.axisY + 1}, -lw, layout.timeBandRect.top + 4,
                                  lw, layout.plotRect.bottom, lw / 4, layout.gridRect.top, layout.gridRect.bottom);
    timeScale.SetLabelSpacing(lw + 2, lw + 2, 1);
    timeScale.SetTickLengths(4, 2, 0, 1);
    timeScale.SetNumberFormat(6, 0, 0, 0);

    FillSolidRect(layout.plotRect, static_cast<uint32_t>(state.ColourBack));
    DrawFrequencyGrid();
    surfaceDirty = 1;
    FlushNow(onWorker);
    if (onWorker) suspended = 0;

    if (!file.IsOpenForRead() && !file.GetPath().empty()) file.Reopen();
    const bool noStart = state.StartIndex < 0 && state.StartTime.GetValue() <= 0;
    // With no readable file, no start or no engines, the display becomes an empty span at time
    // zero and the scroll position goes to 0.
    if (!file.IsOpenForRead() || noStart || engines.empty()) {
        displayStart = VRT64();
        displayEnd = displayStart;
        ReportScrollPosition(0);
    } else {
        // A positive StartTime wins and StartIndex is set to match it. Otherwise StartIndex
        // decides and StartTime is filled in from the seek, so the following passes go by time
        // until StartTime is cleared again.
        if (state.StartTime.GetValue() > 0) {
            state.StartIndex = static_cast<int>(file.FindOffsetOfTime(state.StartTime));
            displayStart = state.StartTime;
            file.SeekToOffset(state.StartIndex);
        } else {
            displayStart = file.SeekToOffset(state.StartIndex);
            state.StartTime = displayStart;
        }
        displayEnd = displayStart;
        const VRT64 first = file.GetStartTime(), last = file.GetEndTime();
        // A start a quarter of the way through the file gives 0.25 * 32767 = 8191. A file whose
        // end isn't after its start gives 0.
        const int scroll = last > first ? static_cast<int>(displayStart.FractionBetween(first, last) * 32767.0) : 0;
        ReportScrollPosition(scroll);
        if (state.RetainStatus) {
            file.OpenDotMask();
            if (!file.SeekDotMask()) file.CloseDotMask();
        } else {
            file.CloseDotMask();
        }
        DrawChannels();
        file.CloseDotMask();
        ReportScrollPosition(scroll);
    }
    timeScale.SetColours(static_cast<uint32_t>(state.ColourBack), static_cast<uint32_t>(state.ColourXbars),
                         static_cast<uint32_t>(state.ColourXscale), static_cast<uint32_t>(state.ColourXaxes), font);
    // The axis covers the width at true scale, also in compressed time, where displayEnd can lie
    // later than the axis end.
    timeScale.LayoutTimeAxis(left, displayStart, right, displayStart + int64_t(right - left) * usPerPixel, 0);
    if (VRDrawContext* dc = Surface()) timeScale.Draw(*dc);
    if (onWorker) {
        FinalFlush();
    } else {
        surfaceDirty = 1;
        Flush();
    }
    timedFlushActive = 0;
}

void PaintZCA::DrawFrequencyGrid() {
    SelectPen(VRPen{static_cast<uint32_t>(state.ColourYbars), 0});
    SelectFont(PaintVR::ScaleFont());
    SetTextColour(static_cast<uint32_t>(state.ColourYscale));
    SetBkColour(static_cast<uint32_t>(state.ColourBack));
    const VRRect& a = layout.gridRect;
    const VRRect& b = layout.gridLabelRect;
    // A tick with y 0 ends the list, so ticks behind it are not drawn.
    for (size_t k = 0; k < layout.ticks.size() && k < 128 && layout.ticks[k].y != 0; ++k) {
        const int y = layout.ticks[k].y;
        MoveTo(a.left, y);
        LineTo(a.right - 1, y);
        if (!layout.ticks[k].label.empty()) {
            // The box is centred on the grid line: with a text height of 16, a line at row 100
            // gets a box from 92 to 108. The label is cut to four characters.
            VRRect box{b.left, y - layout.textHeight / 2, b.left + layout.labelWidth, y + layout.textHeight / 2};
            DrawText(layout.ticks[k].label.substr(0, 4), box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        }
    }
}

// Must run before the first FeedRecord. It binds each engine to its sink, which is how a batch of
// dots finds its way back to the right channel.
void PaintZCA::InitEngines(const VRT64& start, bool forTransform) {
    for (int c = 1; c <= ChannelCount(); ++c) {
        VRfilterSlave& e = Engine(c);
        e.SetResultCallback(&sinks[static_cast<size_t>(c - 1)], &PaintZCA::DotCallback);
        const int d = channels[static_cast<size_t>(c)].divisionRatio;
        if (forTransform) {
            // The same sum as in Interval, written in hertz and with fixed limits of 300000 and
            // 4000: a ratio of 8 gives 13 and 1000. Here Fmin only decides whether there is a
            // longest interval at all.
            const int shortest = static_cast<int>(std::trunc(d * 500000.0 / 300000 + 0.5));
            const int longest = state.Fmin != 0 ? static_cast<int>(std::trunc(d * 500000.0 / 4000 + 0.5)) : kNoLimit;
            e.init(d, start, shortest, longest);
            continue;
        }
        // The highest frequency sets the shortest interval and the lowest sets the longest. A
        // limit of 0 means unlimited, and skipping Interval for it avoids a division by zero.
        const int shortest = state.Fmax > 0 ? Interval(d, state.Fmax) : 1;
        const int longest = state.Fmin != 0 ? Interval(d, state.Fmin) : kNoLimit;
        e.init(d, start, shortest, longest);
        if (state.Measures) {
            e.ResetRun(0, 1);
            e.BeginAverage();
        } else {
            e.ResetRun(0, 0);
        }
    }
}

// Each channel is given the time since its own last record, not since the record before. With
// channel 1 at 100, channel 2 at 150 and channel 1 again at 220, the third record feeds 120 to
// channel 1.
void PaintZCA::FeedRecord(const VRT64& recordTime, int offset) {
    int length = 0;
    const uint8_t* chs = file.GetRecordChannels(length);
    for (int i = 0; i < length; ++i) {
        const int c = chs[i];
        // The number comes from the file and indexes pass[] and the engines, so one outside
        // 1..count is skipped.
        if (c < 1 || c > ChannelCount()) continue;
        ChannelPass& p = pass[c];
        int64_t gap = (recordTime - p.lastRecord).GetValue();
        VRfilterSlave& e = Engine(c);
        // A gap of 3000000000 exceeds the limit, so one piece of 1073741824 is fed and the
        // remaining 1926258176 goes in below with the record's own dot state.
        while (gap > kFeedLimit) {
            e.InputData(kFeedPiece, 2, offset);
            gap -= kFeedPiece;
        }
        e.InputData(static_cast<int>(gap), file.GetDotState(c), offset);
        p.lastRecord = recordTime;
    }
}

void PaintZCA::DrawChannels() {
    if (mode == 1) {
        dotsDrawn = DrawTransformDots();
        return;
    }
    if (!file.IsOpenForRead()) return;
    const int left = layout.leftColumn, right = layout.rightColumn;
    const int n = ChannelCount();
    stillDrawing = n;
    currentOffset = largestOffset = state.StartIndex;
    // -1 marks a column without a dot. MarkColumn compares as unsigned, where -1 is the largest
    // value, so the first real offset replaces it.
    columnTable.assign(static_cast<size_t>(std::max(0, right - left + 1)), -1);
    if (!columnTable.empty()) columnTable[0] = state.StartIndex;

    // The engines need the records before the display start only as far
    // back as their look-back reaches; without one they start at the
    // display start itself rather than at the top of the file.
    const VRT64 lookback = Engine(1).GetLookbackTime();
    VRT64 from = displayStart;
    if (lookback.GetValue() != 0) {
        from = displayStart - lookback;
        if (from < file.GetStartTime()) from = file.GetStartTime();
    }
    file.SeekToOffset(file.FindOffsetOfTime(from));
    // The seek brings the dot mask along; without RetainStatus every dot
    // counts as kept.
    if (!state.RetainStatus) file.CloseDotMask();
    dotsDrawn = 0;
    // All channel clocks start at the record the seek reached, which may lie before displayStart.
    // The dots in between advance the clocks but aren't drawn.
    const VRT64 t0 = file.GetCurrentTime();
    latestDrawn = t0;
    bool anyShown = false;
    for (int c = 1; c <= n; ++c) {
        ChannelPass& p = pass[c];
        p = ChannelPass();
        p.shown = c <= kMaxChannels && state.ShowChannel[c - 1];
        anyShown = anyShown || p.shown;
        p.lastRecord = p.dotTime = t0;
        p.column = left;
        // The left column covers the first usPerPixel microseconds, so the second one begins here.
        p.nextColumn = displayStart + usPerPixel;
    }
    // When no channel is ticked, all are shown.
    if (!anyShown)
        for (int c = 1; c <= n; ++c) pass[c].shown = true;
    InitEngines(t0, false);

    VRT64 recordTime = t0;
    // Ends when the pass is suspended, when each channel has passed the right edge, or when
    // ReadRecord gives no further time.
    while (!suspended && stillDrawing > 0) {
        const int64_t delta = file.ReadRecord();
        if (delta <= 0) break;
        recordTime += delta;
        FeedRecord(recordTime, static_cast<int>(file.GetRecordPosition()));
        Flush();
    }
    // The -1 marks the end of the data instead of a gap. Dots can still arrive during this call,
    // so it must come before the empty columns are filled with largestOffset + 1 and before the
    // averages are closed.
    for (auto& e : engines) e->InputData(-1, 0, 0);
    for (int& col : columnTable)
        if (col == -1) col = largestOffset + 1;
    if (state.Measures) {
        for (int c = 1; c <= n; ++c) {
            Engine(c).EndAverage();
            averaged = Engine(c).GetAverageResult();
            ReportFilterResult(state, averaged);
        }
    }
    displayEnd = displayStart + int64_t(right - left) * usPerPixel;
    // In compressed time the silences take almost no width, so the last dot can be later than the
    // width alone suggests.
    if (state.IsCompressed && latestDrawn > displayEnd) displayEnd = latestDrawn;
}

// Static, so that it can be passed as a plain function pointer; the sink supplies the painter and
// the channel.
int PaintZCA::DotCallback(VRfilterSlave* engine, Sink* s) {
    if (s->painter->mode == 1) return s->painter->CollectDots(*engine, s->channel);
    return s->painter->DrawChannelDots(*engine, s->channel);
}

void PaintZCA::MarkColumn(int column, int offset) {
    // A column left of the plot turns into a huge size_t, so the one test below catches both
    // sides.
    const size_t i = static_cast<size_t>(column - layout.leftColumn);
    if (i >= columnTable.size()) return;
    if (static_cast<unsigned>(offset) < static_cast<unsigned>(columnTable[i])) columnTable[i] = offset;
    if (offset > largestOffset) largestOffset = offset;
}

int PaintZCA::DrawChannelDots(VRfilterSlave& e, int c) {
    if (mode != 0) return 0;
    ChannelPass& p = pass[c];
    const int right = layout.rightColumn;
    // Each path through finish leaves the column beyond the right edge, so later batches stop here
    // and the channel is taken off stillDrawing only once.
    if (p.column > right) return 0;
    const bool compressed = state.IsCompressed != 0;
    const bool single = ChannelCount() == 1;
    const int n = e.GetSinkNdots();
    int pos = e.GetBufTail();
    bool skipped = false;
    auto finish = [&] {
        --stillDrawing;
        return 1;
    };
    for (int k = 0; k < n; ++k, pos = (pos + 1) & VRfilterSlave::kRingMask) {
        // GetColour returns the offset that FeedRecord passed to InputData, so here it is a file
        // position and not a colour.
        currentOffset = e.GetColour(pos);
        // Added before any test, because skipped and undrawn dots also take up time, and later
        // dots would otherwise land too early.
        p.dotTime += e.GetInterval(pos);
        ++p.dotsSeen;
        if (p.dotTime < displayStart) {
            skipped = true;
            continue;
        }
        largestOffset = std::max(largestOffset, currentOffset);
        const int stateFlag = e.GetDotFlag(pos);
        const int f = e.GetFrequency(pos);
        // The first two dots of a channel are not drawn, and those from the look-back count
        // towards them. Dots with flag 1 need ShowOffDots.
        const bool drawable =
            p.dotsSeen > 2 && f != 0 && (stateFlag == 2 || stateFlag == 3 || (stateFlag == 1 && state.ShowOffDots));
        if (!drawable) {
            // The end of a run moves on two columns: after a run ending in column 10 the next
            // begins in 12, and 11 stays empty. Further undrawable dots add nothing, as inRun is
            // now false.
            if (compressed && p.inRun) {
                p.inRun = false;
                MarkColumn(p.column + 1, currentOffset);
                MarkColumn(p.column + 2, currentOffset);
                p.column += 2;
                if (p.column > right) return finish();
            }
            continue;
        }
        // The column clock restarts at the first dot of the run, so the length of the silence
        // before it takes no columns.
        if (compressed && !p.inRun) {
            p.inRun = true;
            p.nextColumn = p.dotTime + usPerPixel;
        }
        // Steps one column per usPerPixel passed. With 1000 per column, column 10 and nextColumn
        // 5000, a dot at 7200 takes three steps to column 13 and nextColumn 8000. The test inside
        // stops a distant dot at the right edge.
        while (p.dotTime >= p.nextColumn) {
            if (p.column > right) return finish();
            ++p.column;
            MarkColumn(p.column, currentOffset);
            p.nextColumn += usPerPixel;
        }
        if (p.column > right) return finish();
        const int y = FrequencyToY(f);
        // Only the drawing depends on this. A hidden channel still moves its column and counts its
        // dots, so it takes part in ending the pass.
        if (p.shown && y < layout.axisY) {
            uint32_t colour = channels[static_cast<size_t>(c)].colour;
            if (stateFlag == 1)
                colour = static_cast<uint32_t>(state.ColourOffDots);
            else if (stateFlag == 3 && (compressed || single))
                colour = static_cast<uint32_t>(state.ColourMainDots);
            DrawDot(p.column, y, colour, state.DotSize);
            surfaceDirty = 1;
        }
        ++dotsDrawn;
        if (p.dotTime > latestDrawn) latestDrawn = p.dotTime;
    }
    Flush();
    return skipped ? 1 : 2;
}

// --- transform -------------------------------------------------------------------

void PaintZCA::StartTransform() {
    if (file.GetPath().empty() || engines.empty()) return;
    if (!file.IsOpenForRead()) file.Reopen();
    if (!file.IsOpenForRead()) return;
    // Must be set before the first record is fed, since DotCallback goes by it to collect dots
    // instead of drawing them. It stays 1 on return, so following passes draw the transform's
    // dots.
    mode = 1;
    displayStart = file.SeekToOffset(state.StartIndex);
    ZCAtransformer& dialog = Transformer();
    dialog.Begin(displayStart, file.GetPath());
    for (int c = 1; c <= ChannelCount() && c <= ZCAtransform::kChannels; ++c)
        transform.SetDivisionRatio(c, channels[static_cast<size_t>(c)].divisionRatio);
    stillDrawing = ChannelCount();
    const VRT64 t0 = file.GetCurrentTime();
    usPerPixel = std::max(1, state.MicrosecondsPerPixel);
    // The time the plot width covers, for example 600 columns at 500 microseconds give 300000.
    // CollectDots stops each channel there.
    transformSpan = int64_t(layout.rightColumn - layout.leftColumn) * usPerPixel;
    for (int c = 1; c <= ChannelCount(); ++c) {
        pass[c] = ChannelPass();
        pass[c].lastRecord = t0;
    }
    InitEngines(displayStart, true);
    VRT64 recordTime = t0;
    while (stillDrawing > 0) {
        const int64_t delta = file.ReadRecord();
        if (delta <= 0) break;
        recordTime += delta;
        FeedRecord(recordTime, 0);
    }
    for (auto& e : engines) e->InputData(-1, 0, 0);
    dialog.ZeroAllShifts();
    dialog.show();
}

ZCAtransformer& PaintZCA::Transformer() {
    if (!transformer) transformer = std::make_unique<ZCAtransformer>(*this);
    return *transformer;
}

int PaintZCA::CollectDots(VRfilterSlave& e, int c) {
    ChannelPass& p = pass[c];
    const int n = e.GetSinkNdots();
    int pos = e.GetBufTail();
    for (int k = 0; k < n; ++k, pos = (pos + 1) & VRfilterSlave::kRingMask) {
        // A channel past the span was already taken off stillDrawing in the batch that crossed it,
        // so it leaves here without being counted again.
        if (p.accumulated > transformSpan) return k > 0 ? 1 : 0;
        p.accumulated += e.GetInterval(pos);
        if (p.accumulated > transformSpan) {
            --stillDrawing;
            return k > 0 ? 1 : 0;
        }
        ++p.dotsSeen;
        const int f = e.GetFrequency(pos);
        if (f != 0 && e.GetDotFlag(pos) > 1 && p.dotsSeen > 2 && c <= ZCAtransform::kChannels)
            transform.AddDot(static_cast<int32_t>(p.accumulated), f, c);
    }
    return 2;
}

int PaintZCA::DrawTransformDots() {
    int drawn = 0;
    const int left = layout.leftColumn, right = layout.rightColumn;
    auto draw = [&](int c, uint32_t colour) {
        for (const ZCAdata& d : transform.Data(c).Dots()) {
            if (d.state != 2) continue;
            // The sum is made in 64 bits so that the two shifts can't overflow an int. With left
            // 40, shiftAll 2000, shifted time 10500 and 500 per pixel the dot lands in column 40 +
            // 25 = 65.
            const int column = left + static_cast<int>((int64_t(shiftAll) + d.shiftedTime) / usPerPixel);
            const int y = FrequencyToY(d.shiftedFrequency);
            if (column < left || column >= right || y >= layout.axisY) continue;
            DrawDot(column, y, colour, state.DotSize);
            ++drawn;
        }
    };
    const int base = transform.Base();
    // The base channel is drawn first and in its own colour, so the other channels lie on top of
    // it. The loop below leaves it out.
    if (base != 0 && transform.Data(base).Count() > 0) draw(base, static_cast<uint32_t>(state.Colour[9]));
    const int current = transform.Current();
    for (int c = 1; c <= ZCAtransform::kChannels; ++c) {
        if (c == base) continue;
        // Without showAll only the current channel joins the base. A current channel of 0 shows
        // them all.
        if (!showAll && current != 0 && c != current) continue;
        if (c < static_cast<int>(channels.size())) draw(c, channels[static_cast<size_t>(c)].colour);
    }
    surfaceDirty = 1;
    return drawn;
}
