// Loading a ZC file into the painter, the panel layout, dot rows and the
// filter jobs.
#include "display/ui/PaintVR.h"

#include "display/PaintVRresults.h"

#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "core/VyrThread.h"
#include "filtering/VyrMeasure.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds half up and saturates, so an out-of-range value does not reach the cast, where it would
// be undefined. The negated test also catches NaN. 80000.4 gives 80000, 3e9 gives 0x7FFFFFFF and
// -7 gives 0.
int RoundedInterval(double v) {
    v += 0.5;
    if (!(v < 2.0e9)) return 0x7FFFFFFF;
    return v < 0 ? 0 : static_cast<int>(v);
}

}  // namespace

// Returns 1 for a loaded file and -1 otherwise, including while liveActive is set. Success does
// not update dotCount or the dot pointers: TakeOverFile has to run before the new dots are drawn.
// The message goes out in every case, with an empty text when there is no error.
int PaintVR::LoadFile(const std::string& path) {
    std::string error;
    int result = -1;
    if (!liveActive) {
        // The view saves by encoding its points and rewrites headers over
        // the data on disk: the file's data bytes are not kept.
        if (path.empty()) {
            error = "No file name\n";
        } else if (!file.LoadPoints(path)) {
            // With a count of 0 the drawing code finds no dots, instead of reading on with the
            // count of the file shown before.
            dotCount = 0;
            error = file.GetErrorText();
            if (error.empty()) error = "Cannot load " + path + "\n";
        } else {
            dotBuffersReady = EnsureDotCapacity(std::max(file.GetPointCount(), 1));
            int d = 16;
            if (!file.GetDivRatio(d) || d < 1) d = 16;
            const double fmax = std::max(state.Fmax, 1);
            // Intervals run opposite to frequency, so Fmax gives the lowest one. With d = 16 and
            // Fmax = 200000 it is 8e9 / 200000 = 40000; Fmin = 5000 gives a highest of 1600000.
            // Fmin = 0 would divide by zero, so a large constant takes its place.
            const int lowest = RoundedInterval(d * 5.0e8 / fmax);
            const int highest = state.Fmin == 0 ? 0xFFFFFFF : RoundedInterval(d * 5.0e8 / state.Fmin);
            engine.init(d, file.GetStartTime(), lowest, highest);
            if (!state.RetainStatus) {
                // State 2 is drawn in the on-dot colour, so the whole file counts as on until
                // EngineResultSink overwrites the states with the filter's verdicts.
                std::uint8_t* st = file.GetStatusArray();
                std::fill(st, st + file.GetPointCount(), static_cast<std::uint8_t>(2));
            }
            refilterPending = 1;
            result = 1;
        }
    }
    PostMessageBox(MessageBoxCode::kLoaded, error);
    return result;
}

int PaintVR::Load(const std::string& path, int startIndex) {
    if (engine.GetFilterMode() > 10) engine.SetSmoothingOnly(0);
    fsWavePath.clear();
    if (LoadFile(path) != 1) return 0;
    ResetPosition();
    // A start at or beyond the last five dots is ignored and the view stays at dot 0: a file of
    // 100 dots accepts 1 to 94. ResetPosition must come first, as it zeroes StartIndex.
    if (startIndex > 0 && startIndex < file.GetPointCount() - 5) state.StartIndex = startIndex;
    return 1;
}

void PaintVR::ResetPosition() {
    state.StartIndex = 0;
    dotPositionsValid = 0;
    plotDirection = 0;
}

// Points the painter at the arrays of the loaded file and lays it out. The dot pointers are
// borrowed from the file, so they have to be taken again after each load. On a return of 0,
// failure is 1 for missing dot buffers and 2 for a layout that could not be computed.
int PaintVR::TakeOverFile(int& failure) {
    failure = 0;
    dotCount = file.GetPointCount();
    dotBuffersReady = EnsureDotCapacity(std::max(file.GetCapacity(), 1));
    if (!dotBuffersReady) {
        failure = 1;
        return 0;
    }
    dotTimes = file.Times();
    dotFrequencies = nullptr;
    dotFrequenciesFromFile = 1;
    dotStates = reinterpret_cast<std::int8_t*>(file.GetStatusArray());
    int d = 0;
    // Zero records that the file gives no usable ratio; DivratOriginal then keeps its earlier
    // value.
    fileDivrat = file.GetDivRatio(d) && d >= 1 ? d : 0;
    if (fileDivrat) state.DivratOriginal = fileDivrat;
    ResetPosition();
    fileInfoPending = 1;
    if (!CalcMetrics()) {
        failure = 2;
        return 0;
    }
    Relayout();
    return 1;
}

void PaintVR::Relayout() {
    std::fill(columnFirstDot.begin(), columnFirstDot.end(), 0);
    // Rows worked out for another division ratio no longer fit the dots, so they are marked stale
    // and computed again below.
    if (state.DivratOriginal != state.PaintedDivrat) dotPositionsValid = 0;
    if (!dotPositionsValid) ComputeDotPositions();
    SetDotMargins();
}

// Clears layoutValid first and sets it last, so after any early return PaintPass and
// ComputeDotPositions refuse to work on a half-built layout. Client areas under 20 pixels either
// way are rejected.
int PaintVR::CalcMetrics() {
    layoutValid = 0;
    dotPositionsValid = 0;
    if (!dotBuffersReady || clientRect.Width() <= 19 || clientRect.Height() <= 19) return 0;
    // Zero forces ComputeDotPositions to rebuild the row table, which depends on the axis laid out
    // further down.
    state.PaintedDivrat = 0;
    if (!layout.Compute(clientRect, displayMode, labelWidth, fontHeight, state.DotSize)) return 0;
    if (displayMode == kModeCompTrue) {
        secondState = state;
        if (state.IsCompressed) {
            secondState.IsCompressed = 0;
            secondState.MicrosecondsPerPixel = theConfiguration.AltStateMicrosecondsPerPixelTrue;
        } else {
            secondState.IsCompressed = 1;
            secondState.MicrosecondsPerPixel = theConfiguration.AltStateMicrosecondsPerPixelComp;
        }
        secondState.MicrosecondsPerPixel = std::max(secondState.MicrosecondsPerPixel, 1);
        secondState.DotsPerPixel = 0;
    }
    try {
        // The column and row tables are sized by the client area, so they are replaced when that
        // changes. After a failed allocation the remembered rectangle is emptied, which makes the
        // next call try again.
        if (!(clientRect == allocatedClientRect)) {
            const size_t columns = static_cast<size_t>(std::max(clientRect.right, 0)) + 2;
            const size_t rows = static_cast<size_t>(std::max(clientRect.bottom, 0)) + 2;
            columnFirstDot.assign(columns, 0);
            rowFrequencies.assign(rows, 0.0);
            liveColumnRows.assign(static_cast<size_t>(4 * std::max(layout.plotRight, 0) + 16), 0);
            allocatedClientRect = clientRect;
        }
        std::fill(columnFirstDot.begin(), columnFirstDot.end(), 0);
        // Grows to twice the need, so that small increases in height do not reallocate: a plot of
        // 400 rows needs 432 entries and gets 864.
        if (static_cast<int>(rowColours.size()) < layout.plotHeight + 32)
            rowColours.assign(static_cast<size_t>(2 * layout.plotHeight + 64), 0);
    } catch (const std::bad_alloc&) {
        dotBuffersReady = 0;
        allocatedClientRect = VRRect{};
        return 0;
    }
    SetDotMargins();
    // The axis comes first because the row colours read its grid and the row frequencies read its
    // mapping.
    LayoutFrequencyAxis();
    BuildRowColours();
    BuildRowFrequencies();
    layoutValid = 1;
    return 1;
}

void PaintVR::ApplyChangeDivrat() { state.ApplyChangeDivrat(); }

void PaintVR::ComputeDotPositions() {
    if (!layoutValid) return;
    dotPositionsValid = 0;
    // Has to precede the read of DivratDisplay, so that the table is built for the ratio now in
    // force.
    ApplyChangeDivrat();
    const int d = state.DivratDisplay;
    if (d != state.PaintedDivrat || rowTable.Ratio() != d) {
        rowTable.Build(axis, d, layout.plotHeight + 2);
        state.PaintedDivrat = d;
    }
    if (dotCount > 0 && dotTimes != nullptr && static_cast<int>(dotRow.size()) >= dotCount)
        dotRow.Bind(rowTable, dotTimes, dotCount, state.DivratFactor, state.Fmin);
    dotPositionsValid = 1;
}

// Copies a batch of n verdicts from the engine's ring into the file's status array. sinkReceived
// is the write position and carries over from one batch to the next, so batches must arrive in
// order.
int PaintVR::EngineResultSink(VRfilterSlave* engine, PaintVR* p) {
    const int n = engine->GetSinkNdots();
    int pos = engine->GetBufTail();
    // A scan runs through several files, so a new operation index starts the count again at the
    // first dot.
    if (engine->GetFilterMode() == VRfilterSlave::kModeScan && engine->GetOperationIndex() != p->sinkFileNumber) {
        p->sinkReceived = 0;
        p->sinkFileNumber = engine->GetOperationIndex();
    }
    const int points = p->file.GetPointCount();
    // Both checks share one armed flag: the first mismatch warns and silences the later ones until
    // the flag is set again elsewhere.
    if (p->sinkReceived != engine->GetSinkFirstColour() && p->sinkWarnArmed) {
        p->PostWarningBox(WarningBoxCode::kWarning, "NfromSlave is wrong!");
        p->sinkWarnArmed = 0;
    }
    if (p->sinkReceived + n > points && p->sinkWarnArmed) {
        p->PostWarningBox(WarningBoxCode::kWarning, "NfromSlave is very wrong!");
        p->sinkWarnArmed = 0;
    }
    std::uint8_t* status = p->file.GetStatusArray();
    for (int k = 0; k < n; ++k) {
        // Surplus verdicts are counted but not stored, which keeps the write inside the array.
        // Verdicts below 1 become state 1, the off-dot state; higher ones are kept.
        if (p->sinkReceived < points) {
            const int verdict = engine->GetDotFlag(pos);
            status[p->sinkReceived] = static_cast<std::uint8_t>(verdict > 1 ? verdict : 1);
        }
        ++p->sinkReceived;
        // The ring has 16384 entries, so position 16383 is followed by 0.
        pos = (pos + 1) & 0x3FFF;
    }
    return 2;
}

// Empty for modes other than scan and filter file, even if the engine has a summary. OnBuddyLoad
// relies on this when it decides whether to go back to the old file.
std::string PaintVR::GetFilterSummaryText() const {
    const std::string summary = engine.GetSummary();
    if (summary.empty()) return {};
    const int mode = engine.GetFilterMode();
    if (mode == VRfilterSlave::kModeScan) return summary;
    if (mode == VRfilterSlave::kModeFilterFile) return "File\t" + file.GetFileName() + "\n" + summary + "\n";
    return {};
}

void PaintVR::PostFileInfo() {
    auto info = std::make_unique<PaintVRfileInfo>();
    info->headerText = file.GetHeaderText();
    info->path = file.GetPathName();
    file.GetPosition(info->position);
    fileInfoPending = 0;
    PostTyped(Block32Code::kFileInfo, platform::MessagePayload::Make(std::move(info)));
}

int PaintVR::OnCreateDC(const PaintVRdata& record, int textWidth, int textHeight) {
    TakeSettings(record);
    labelWidth = textWidth;
    fontHeight = textHeight;
    if (!CalcMetrics()) return 0;
    Relayout();
    return 1;
}

int PaintVR::OnReallocate(const PaintVRreallocData& record) {
    TakeSettings(record);
    if (record.delayMs != 0) {
        // A held navigation key changes files no faster than one per delay
        // after the previous file's display arrived.
        const std::uint32_t wait = record.dataTick + static_cast<std::uint32_t>(record.delayMs) - SteadyTicks();
        if (wait < 10000) PauseUnlessAborted(static_cast<int>(wait));
    }
    if (!record.path.empty()) Load(record.path, 0);
    int failure = 0;
    if (!TakeOverFile(failure)) {
        if (failure == 1) PostMessageBox(MessageBoxCode::kMemory, "Not enough memory");
        return 0;
    }
    // Set after TakeOverFile, which puts StartIndex back to 0.
    if (record.startIndex != 0) state.StartIndex = record.startIndex;
    if (refilterPending)
        RefilterRecording();
    else if (state.Measures)
        MeasureRecording();
    return 1;
}

int PaintVR::OnBuddyLoad(const PaintVRbuddyData& record) {
    auto result = std::make_unique<PaintVRbuddyResult>();
    TakeSettings(record);
    bool showNew = true;
    int failure = 0;
    if (!record.newPath.empty()) {
        Load(record.newPath, 0);
        if (!TakeOverFile(failure)) {
            result->error = failure == 1 ? "loading newpath, not enough memory" : "loading newpath, calcmetrics failed";
            showNew = false;
        } else {
            if (refilterPending) RefilterRecording();
            result->summary = GetFilterSummaryText();
        }
    }
    if (result->error.empty()) {
        // Mode 2 goes back to the old file regardless, mode 1 does so when the new file gave no
        // summary, and other modes show the new one. An error from the new file skips this choice
        // and the painting, but the result is still posted.
        const bool keepOld = record.updateMode == 2 || (record.updateMode == 1 && result->summary.empty());
        if (keepOld) {
            Load(record.oldPath, 0);
            if (!TakeOverFile(failure)) {
                result->error =
                    failure == 1 ? "loading oldpath, not enough memory" : "loading oldpath, calcmetrics failed";
            } else {
                if (refilterPending) RefilterRecording();
                PaintPass();
            }
        } else if (showNew) {
            PaintPass();
        }
    }
    result->hasError = result->error.empty() ? 0 : 1;
    PostTyped(Block32Code::kBuddyResult, platform::MessagePayload::Make(std::move(result)));
    return 1;
}

int PaintVR::OnLoadWithKind(const PaintVRloadKindData& record) { return LoadFile(record.path); }

int PaintVR::OnOpenFile(const std::string& path) {
    // No path: the file shown stays; only its header and position go out
    // again (the view got the focus).
    if (path.empty()) {
        PostFileInfo();
        return 1;
    }
    const int result = Load(path, 0);
    PostFileInfo();
    return result;
}

// Cases that break have changed or saved the filter and go on to the common end: new label, reload
// from disk, refilter and repaint. Cases that return leave the label and the loaded file alone.
int PaintVR::OnSetFilter(const PaintVRfilterData& record) {
    switch (record.subCode) {
    case FilterCode::kBuiltin: engine.SetBuiltinFilter(record.value); break;
    case FilterCode::kSmoothing: engine.SetSmoothingOnly(record.value); break;
    case FilterCode::kOff:
        state.UseAllBats = 0;
        engine.SetFilter("");
        break;
    case FilterCode::kReload:
        // With nothing remembered yet, the current string is stored for the next call and nothing
        // is applied. Otherwise the two strings change places at the common end, so repeated calls
        // alternate between two filters.
        if (state.FilterOldString.empty()) {
            if (!state.FilterString.empty()) state.FilterOldString = state.FilterString;
            return 0;
        }
        engine.SetFilter(state.FilterOldString);
        break;
    case FilterCode::kSpec:
    case FilterCode::kSpecOther: engine.ApplyFilterSpec(record.spec, 0); break;
    case FilterCode::kSave: {
        VRfilter own = engine.GetFilter();
        own.Write();
        break;
    }
    case FilterCode::kSaveAs: {
        // Save As: the filter in use goes to the new file, which is then the
        // filter shown; a file that cannot be written changes nothing.
        VRfilter own = engine.GetFilter();
        own.path = record.spec;
        own.name = PathString::NamePart(record.spec);
        if (own.Write() != 0) {
            PostWarningBox(WarningBoxCode::kWarning, "Cannot write " + record.spec);
            return 0;
        }
        engine.ApplyFilterSpec(record.spec, 0);
        break;
    }
    case FilterCode::kEdited: {
        const VRfilter& own = engine.GetFilter();
        // An edit is taken when it belongs to the filter in use, by path and name, and really
        // differs from it. Anything else returns 0 without a reload.
        if (record.filter.path == own.path && record.filter.name == own.name && !record.filter.IsEqual(own)) {
            // A refused filter has already reached the user through the
            // engine's notifier; the filter in use and the remembered
            // previous one stay as they were.
            if (!engine.TakeFilter(record.filter)) return 0;
            break;
        }
        return 0;
    }
    case FilterCode::kSmoothSections: return MeasureSmoothSections();
    default: break;
    }
    if (!state.FilterString.empty()) state.FilterOldString = state.FilterString;
    state.FilterString = engine.GetFilterLabel();
    PostTyped(Block32Code::kFilterLabel, platform::MessagePayload::Of<std::string>(state.FilterString));
    const std::string path = file.GetPathName();
    if (!path.empty() && LoadFile(path) == 1) {
        // TakeOverFile resets the position, so the start is saved around it and the user stays at
        // the same place.
        const int start = state.StartIndex;
        int failure = 0;
        if (TakeOverFile(failure)) {
            state.StartIndex = start;
            if (refilterPending) RefilterRecording();
        }
    }
    PaintPass();
    return 1;
}

// Marks calls directly in the file's status array, without the filter engine. It returns past the
// reload in OnSetFilter, which would otherwise reset the new marks.
int PaintVR::MeasureSmoothSections() {
    const int points = file.GetPointCount();
    const std::int32_t* times = file.GetTimeArray();
    std::uint8_t* status = file.GetStatusArray();
    int d = 0;
    if (points <= 0 || times == nullptr || status == nullptr || !file.GetDivRatio(d) || d == 0) return 0;
    VyrMeasure measurer;
    if (!measurer.Measure(times, points, std::max(file.GetCapacity(), points), d) || !measurer.MarkCallDots(status)) {
        // The measurer itself shows nothing; without this the view would
        // silently keep the old marks.
        PostWarningBox(WarningBoxCode::kWarning, measurer.GetErrorText());
        return 0;
    }
    state.UseAllBats = 1;
    PaintPass();
    return 1;
}

// Fills f with the frequencies of dots in state 2 or higher, 0 for the rest, and s with slopes for
// smooth runs of at least three dots. Dots outside such a run, or not reached before an abort,
// keep 2e30 in s.
int PaintVR::SmoothForSlope(std::vector<double>& f, std::vector<double>& s) {
    const int n = dotCount;
    f.assign(static_cast<size_t>(std::max(n, 0)), 0.0);
    s.assign(static_cast<size_t>(std::max(n, 0)), 2e30);
    const std::int32_t* frequencies = DotFrequencies();
    for (int i = 0; i < n; ++i) f[i] = dotStates[i] >= 2 ? frequencies[i] : 0.0;
    auto smooth = [&](int mid) {
        // A dot is smooth if it lies within a twentieth of its neighbours' mean. Between two dots
        // at 40000, 42000 passes (20 * 2000 = 40000) and 42100 does not.
        const double m = (f[mid - 1] + f[mid + 1]) / 2;
        return m >= 20 * std::fabs(f[mid] - m);
    };
    std::vector<double> values;
    int i = 0;
    while (i + 2 < n) {
        if (Aborted()) break;
        if (f[i] != 0 && f[i + 1] != 0 && f[i + 2] != 0 && smooth(i + 1)) {
            int e = i + 2;
            while (e + 1 < n && f[e + 1] != 0 && smooth(e)) ++e;
            const int len = e - i + 1;
            values.assign(f.begin() + i, f.begin() + e + 1);
            calc.ComputeSlopes(dotTimes + i, values.data(), len, s.data() + i);
            // The next search starts behind the run, so runs do not share dots.
            i = e + 1;
        } else {
            ++i;
        }
    }
    return n - 2;
}

// Has two uses: a non-null target is remembered, and a null one copies the engine's result into
// the remembered target. That target must therefore stay alive as long as results can arrive.
int PaintVR::OnMeasureResult(VRfilterResult* target) {
    if (target != nullptr) {
        measureTarget = target;
        return 0;
    }
    if (measureTarget != nullptr && engine.IsSendingResult()) measureTarget->Assign(engine.GetResult());
    return 2;
}

int PaintVR::OnMeasureResultDone(VRfilterSlave*, PaintVR* painter) { return painter->OnMeasureResult(nullptr); }
