// The zero-crossing painter's jobs that move through the loaded file, edit
// its dots, exchange calls with the clipboard as text, save the file and
// write measured calls. All run on the view's worker.
#include "display/ui/PaintVR.h"

#include "display/VRfileSynth.h"

#include "core/VyrThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Handles the jobs that move through the recording, mark or remove dots, paste pulses, edit the
// header and save. ColumnDot turns a pixel column into a dot index; navigation and mark edits then
// change state.StartIndex or dotStates and return 1 to ask DoJob for a paint pass. Edits that
// change the number of points go through TakeOverEditedFile, since the painter's pointers refer to
// the file's arrays. Hit tests read dotRow and the column table, so they depend on the positions
// last worked out.
constexpr char kCrLf[] = "\r\n";

}  // namespace

// States 0 and 1 are off, 2 and above are on, and a row below 1 counts as not shown. The index is
// checked first, so the navigation loops may ask about a position outside the arrays.
bool PaintVR::DotVisible(int i) const {
    return i >= 0 && i < dotCount && i < static_cast<int>(dotRow.size()) && dotStates[i] >= 2 && dotRow[i] >= 1;
}

// The table holds the first dot of each pixel column. Columns outside it give the nearest end, and
// an empty table gives dot 0.
int PaintVR::ColumnDot(int column) const {
    if (columnFirstDot.empty()) return 0;
    return columnFirstDot[static_cast<size_t>(std::clamp(column, 0, static_cast<int>(columnFirstDot.size()) - 1))];
}

// ---------------------------------------------------------------------------
// job 1

int PaintVR::OnScroll(const PaintVRscrollData& r) {
    TakeSettings(r);
    const int k = r.step;
    const int W = layout.plotRight - layout.plotLeft;
    if (k != 0) state.ShowWholeFile = 0;
    const bool columns = state.IsCompressed != 0 || state.DotsPerPixel != 0;
    auto trueTimeStep = [&] {
        if (dotCount <= 0 || !dotTimes) return;
        const int from = std::clamp(state.StartIndex, 0, dotCount - 1);
        // One step is a fifteenth of the plot width in time. With W 600 and 100 us per pixel that
        // is 4000 us, so k = -2 aims 8000 us before the present first dot. The product is formed
        // in 64 bits, as an int could overflow.
        const std::int64_t target =
            static_cast<std::int64_t>(dotTimes[from]) +
            static_cast<std::int64_t>(k) * (static_cast<std::int64_t>(W) * state.MicrosecondsPerPixel / 15);
        // A target past the recording's end leaves the last dot; one before its start finds dot 0.
        int found = dotCount - 1;
        for (int i = 0; i < dotCount; ++i)
            if (dotTimes[i] >= target) {
                found = i;
                break;
            }
        state.StartIndex = found;
    };
    if (k > 0) {
        if (columns)
            state.StartIndex = ColumnDot(layout.plotLeft + k * (W / 15));
        else
            trueTimeStep();
    } else if (k < 0) {
        if (columns) {
            // The column table covers only the plot, so a backward step is estimated in dots. If a
            // column already reaches EndIndex, the step is dotCount / 15, otherwise a fifteenth of
            // the shown span: 300 dots and k = -2 go back 40.
            const int span = state.EndIndex - state.StartIndex;
            bool beyondEnd = false;
            for (int c = layout.plotLeft; c < layout.plotRight && !beyondEnd; ++c)
                beyondEnd = ColumnDot(c) >= state.EndIndex;
            state.StartIndex += beyondEnd ? k * (dotCount / 15) : k * (span / 15);
        } else {
            trueTimeStep();
        }
    }
    state.StartIndex = std::clamp(state.StartIndex, 0, std::max(dotCount, 0));
    if (r.reset) ResetPosition();
    // Comes after the clamp and the reset so that an explicit index wins; 0 means none was given.
    if (r.startIndex != 0) state.StartIndex = r.startIndex;
    fileInfoPending = r.fileInfo;
    if (refilterPending)
        RefilterRecording();
    else if (state.Measures)
        MeasureRecording();
    return 1;
}

// ---------------------------------------------------------------------------
// job 14

int PaintVR::OnNavigate(const PaintVRnavigateData& r) {
    // Searches move n dots at a time, the stride of the divided display; a step of 0 would never
    // end them.
    const int n = std::max(state.DivratFactor, 1);
    const int N = dotCount;
    switch (r.subCode) {
    case NavigateCode::kHome:
        state.StartIndex = 0;
        state.EndIndex = -1;
        plotDirection = 0;
        return 1;
    case NavigateCode::kEnd:
        state.StartIndex = -1;
        state.EndIndex = N - 1;
        plotDirection = 1;
        return 1;
    case NavigateCode::kLeft: {
        if (state.StartIndex <= 2) return 0;
        // Crosses the gap behind the start, then runs to the front of the run found. With n = 1,
        // runs at 10-20 and 40-50 and a start at 40, i stops at 20, then at 9, and without the
        // flag ends on 10; with it, on 9. From the middle of a run this finds that run's own
        // front.
        int i = state.StartIndex;
        do i -= n;
        while (i > 2 && !DotVisible(i));
        while (i > 2 && DotVisible(i)) i -= n;
        if (r.flag == 0) i += n;
        if (i > 1) {
            state.StartIndex = i;
            plotDirection = 0;
            return 1;
        }
        return 0;
    }
    case NavigateCode::kRight: {
        // Skips the rest of the present run, then the gap. With the same runs and a start at 10, i
        // passes 21 and lands on 40, or 39 with the flag. Without the flag, reaching N - 4 means
        // no next run: nothing moves and no paint is asked for.
        int i = std::max(state.StartIndex, 2);
        while (i < N - 4 && DotVisible(i)) i += n;
        while (i < N - 4 && !DotVisible(i)) i += n;
        if (r.flag) i -= n;
        if (i < N - 4) {
            state.StartIndex = i;
            plotDirection = 0;
            return 1;
        }
        return 0;
    }
    case NavigateCode::kFirstVisible:
    case NavigateCode::kFirstVisibleOther: {
        // Unlike kRight it does not leave a run it already stands in, and it asks for a paint even
        // when nothing is found.
        int i = std::max(state.StartIndex, 2);
        while (i < N - 4 && !DotVisible(i)) i += n;
        if (r.flag) i -= n;
        if (i < N - 4) {
            state.StartIndex = i;
            plotDirection = 0;
        }
        return 1;
    }
    case NavigateCode::kFirstShownTime: {
        // Works out a time only, so it returns 0 and no paint follows. A start time of 0 counts as
        // unknown and clears the result.
        const VRT64 start = file.GetStartTime();
        if (start.GetValue() == 0 || N <= 0 || !dotTimes) {
            firstShownTime = VRT64();
            return 0;
        }
        const int from = std::clamp(state.StartIndex, 0, N - 1);
        int dot = -1;
        for (int i = from; i <= from + 2 * n && i < N; ++i)
            if (DotVisible(i)) {
                dot = i;
                break;
            }
        // A dot's frequency rests on the period that began 2 * n dots earlier, so the time is
        // taken there. With n = 8 and from = 100, a visible dot 108 gives the time of dot 92.
        firstShownTime = dot >= 0 ? start + static_cast<std::int64_t>(dotTimes[std::max(dot - 2 * n, 0)])
                                  : start + static_cast<std::int64_t>(dotTimes[from]);
        return 0;
    }
    default: return 1;
    }
}

// ---------------------------------------------------------------------------
// job 16

int PaintVR::OnDragRect(const PaintVRmouseData& r) {
    switch (r.subCode) {
    case MouseCode::kStartColumn:
        state.StartIndex = ColumnDot(std::clamp(r.x, layout.plotLeft, layout.plotRight));
        return 1;
    case MouseCode::kDragStep:
        // While the view has not drawn the last frame the rectangle is left out, but the tool
        // below is applied all the same.
        if (newDrawing) {
            DrawDragRect(r.rect, r.previousRect);
            PostProgress(ProgressCode::kDragFrame);
        }
        [[fallthrough]];
    case MouseCode::kApplyTool: {
        const int changed = ApplyMouseTool(r.rect, r.previousRect, r.tool);
        // Magnifying changes the scales: lay the plot out again, or the paint
        // pass would find no layout and the view would keep the old picture.
        if (changed && !layoutValid && CalcMetrics()) Relayout();
        return changed;
    }
    default: return 1;
    }
}

void PaintVR::SaveStateBeforeZoom() {
    if (zoomBackupTaken) return;
    zoomBackupState = state;
    zoomBackupTaken = 1;
}

void PaintVR::PostStateText() { PostMessageBox(MessageBoxCode::kViewState, state.Write()); }

int PaintVR::ApplyMouseTool(VRRect R, const VRRect& P, MouseTool tool) {
    R.left = std::clamp(R.left, layout.plotLeft, layout.plotRight);
    R.right = std::clamp(R.right, layout.plotLeft, layout.plotRight);
    R.top = std::clamp(R.top, layout.topRow, layout.bottomRow);
    R.bottom = std::clamp(R.bottom, layout.topRow, layout.bottomRow);
    const int W = layout.plotRight - layout.plotLeft;
    const int first = ColumnDot(R.left);
    const int end = ColumnDot(R.right);
    auto rowInside = [&](int i) { return dotRow[i] >= R.top && dotRow[i] <= R.bottom; };
    const int count = std::min(dotCount, static_cast<int>(dotRow.size()));
    switch (tool) {
    case MouseTool::kMagnify: {
        if (R.Width() <= 3 || W <= 0) return 0;
        SaveStateBeforeZoom();
        state.StartIndex = first;
        // The chosen width is spread over the whole plot: at 1000 us per pixel, 150 of 600 pixels
        // give 250.
        state.MicrosecondsPerPixel =
            static_cast<int>(static_cast<std::int64_t>(state.MicrosecondsPerPixel) * R.Width() / W);
        state.DotsPerPixel = 0;
        state.ShowWholeFile = 0;
        PostStateText();
        // Inverts row = offset - scale * f, or the same with log10 f. Rows grow downwards, so the
        // bottom edge gives Fmin: offset 500, scale 5 and rows 100 to 400 give 20 to 80. floor and
        // ceil widen the band so the chosen rows stay inside.
        if (state.QMagF && axis.scale != 0) {
            if (!axis.logarithmic) {
                state.Fmin = static_cast<int>(std::floor((axis.offset - R.bottom) / axis.scale));
                state.Fmax = static_cast<int>(std::ceil((axis.offset - R.top) / axis.scale));
            } else {
                state.Fmin = static_cast<int>(std::floor(std::pow(10.0, (axis.offset - R.bottom) / axis.scale)));
                state.Fmax = static_cast<int>(std::ceil(std::pow(10.0, (axis.offset - R.top) / axis.scale)));
            }
        }
        layoutValid = 0;
        dotPositionsValid = 0;
        break;
    }
    case MouseTool::kClearInside:
    case MouseTool::kClearOutside:
    case MouseTool::kRestoreInside:
        if (P.IsEmpty()) return 0;
        for (int i = 0; i < count; ++i) {
            const bool inRange = i >= first && i < end;
            // Clearing writes 1 whatever the state was; restoring lifts only a 1 to 2, so dots
            // with state 0 stay off.
            if (tool == MouseTool::kClearInside) {
                if (inRange && rowInside(i)) dotStates[i] = 1;
            } else if (tool == MouseTool::kClearOutside) {
                if (!inRange || !rowInside(i)) dotStates[i] = 1;
            } else if (inRange && rowInside(i) && dotStates[i] == 1) {
                dotStates[i] = 2;
            }
        }
        dotPositionsValid = 0;
        break;
    default: return 0;
    }
    if (state.Measures) MeasureRecording();
    // A pending refilter would mark the dots anew and undo the edit just made.
    refilterPending = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// job 15

int PaintVR::OnEditRange(const PaintVReditData& r) {
    switch (r.subCode) {
    case EditRangeCode::kRemove:
        // A 1 means marks changed, so the positions are worked out again here; a 0 also covers
        // removed intervals, for which RemoveData has painted already.
        if (RemoveData(r.rect.left, r.rect.top, r.rect.right, r.rect.bottom) == 1) {
            dotPositionsValid = 0;
            ComputeDotPositions();
            SetDotMargins();
            return 1;
        }
        return 0;
    case EditRangeCode::kCopy: CopyToClipboardText(r.rect.left, r.rect.top, r.rect.right, r.rect.bottom); return 0;
    default:
        if (r.subCode == EditRangeCode::kPaste && !r.text.empty()) PasteFromClipboardText(r.text, r.column);
        if (!dotPositionsValid) ComputeDotPositions();
        SetDotMargins();
        return 1;
    }
}

std::string PaintVR::CopyToClipboardText(int left, int top, int right, int bottom) {
    const int first = ColumnDot(left);
    const int last = ColumnDot(right);
    const int stride = std::max(state.DivratFactor, 1);
    char line[512];
    std::string text = "Vireta ZCA Data";
    text += kCrLf;
    if (state.DivratDisplay == state.DivratOriginal)
        std::snprintf(line, sizeof line, "Divratio = %d", state.DivratDisplay);
    else
        std::snprintf(line, sizeof line, "Divratio Original = %d  Shown at %d", state.DivratOriginal,
                      state.DivratDisplay);
    text += line;
    text += kCrLf;
    text += "From file: " + file.GetPathName() + " @ st = " + std::to_string(first) + kCrLf;
    const std::int64_t firstTime = dotCount > 0 && dotTimes ? dotTimes[std::clamp(first, 0, dotCount - 1)] : 0;
    text += "Data starts @ " + (file.GetStartTime() + firstTime).Format("YYYYMMDD hhmm ssdddddd") + kCrLf;
    std::snprintf(line, sizeof line, "%13s\t %10s", "Time", "Frequency");
    text += line;
    text += kCrLf;
    const int count = std::min(dotCount, static_cast<int>(dotRow.size()));
    for (int i = std::max(first, 0); i < last && i < count; i += stride) {
        const int row = dotRow[i];
        // Dots that are on are copied; states 0 and 1 only when off dots are displayed. The row
        // limits are exclusive here, unlike in RemoveData.
        const bool shown = dotStates[i] > 1 || ((dotStates[i] == 0 || dotStates[i] == 1) && state.ShowOffDots);
        if (row <= 0 || !shown || row <= top || row >= bottom) continue;
        // A dot needs a full divided period behind it for its frequency.
        const int back = i - 2 * stride;
        if (back < 0 || dotTimes[i] <= dotTimes[back]) continue;
        const double seconds = (static_cast<double>(dotTimes[i]) - static_cast<double>(firstTime)) / 1e6;
        // The divide ratio over the period in seconds: 16 over 400 us gives 40000 Hz. The check
        // above keeps the divisor positive.
        const double hz = state.DivratDisplay * 1e6 / (static_cast<double>(dotTimes[i]) - dotTimes[back]);
        std::snprintf(line, sizeof line, "%13.6f\t %10.3f", seconds, hz);
        text += line;
        text += kCrLf;
    }
    PostTyped(Block32Code::kClipboardText, platform::MessagePayload::Of<std::string>(text));
    return text;
}

int PaintVR::PasteFromClipboardText(const std::string& text, int column) {
    if (state.IsCompressed) {
        PostWarningBox(WarningBoxCode::kWarning, "Cannot paste to compressed view");
        return 0;
    }
    VRfileSynth synth(10, 8);
    const int N = file.GetPointCount();
    std::int32_t* t = file.GetTimeArray();
    if (!t || !VRfileSynth::IsSynthesisedFile(t, N)) {
        PostWarningBox(WarningBoxCode::kWarning, "Destination not synthesised file");
        return 0;
    }
    // At least 6, so t[i - 1] exists below. The search moves on to the next block gap, or to N for
    // an append, so the pulses go between blocks.
    int i = std::clamp(ColumnDot(column), 6, N);
    // Times are unsigned 32-bit counts held in int32 slots: step unsigned.
    while (i < N && static_cast<std::uint32_t>(t[i]) - static_cast<std::uint32_t>(t[i - 1]) !=
                        static_cast<std::uint32_t>(synth.BlockGap))
        ++i;
    // i moves back while its own frequency is 0, but not below 6. An append at N skips this, as
    // there is no point N to look at.
    if (i < N) {
        const std::int32_t* f = file.GetFrequencyArray();
        while (i > 6 && f && f[i] == 0) --i;
    }
    const std::int32_t start = t[i - 1] + synth.BlockGap;
    if (!synth.ParseClipboardText(text)) {
        PostWarningBox(WarningBoxCode::kWarning, "Clipboard format not compatible");
        return 0;
    }
    const int grown = N + static_cast<int>(synth.Pulses().size());
    if (grown >= VRfileSynth::kMaxPoints) {
        PostWarningBox(WarningBoxCode::kWarning, "Pulse insertion failed - pulse too long");
        return 0;
    }
    // The file's arrays move when they grow: the painter's pointers are
    // taken again below.
    if (!file.EnsurePointCapacity(grown + 1)) {
        PostWarningBox(WarningBoxCode::kWarning, "Not enough memory");
        return 0;
    }
    int count = N;
    // count goes in as the old number of points and comes back as the new one.
    if (!synth.InsertPulses(i, start, file.GetTimeArray(), file.GetStatusArray(), count)) {
        PostWarningBox(WarningBoxCode::kWarning, "Pulse insertion failed - pulse too long");
        return 0;
    }
    file.SetPointCount(count);
    TakeOverEditedFile();
    // A failed save is reported, yet the pulses stay in memory and the result is still 1.
    if (!file.Save()) PostErrorText("Cannot Save File\n" + file.GetErrorText());
    return 1;
}

int PaintVR::RemoveData(int left, int top, int right, int bottom) {
    const int first = ColumnDot(left);
    const int last = ColumnDot(right);
    const int N = file.GetPointCount();
    std::int32_t* t = file.GetTimeArray();
    // Synthesised files lose whole points, recorded ones only get marks. The rows play no part in
    // the first case.
    if (t && VRfileSynth::IsSynthesisedFile(t, N)) {
        if (state.IsCompressed) {
            PostWarningBox(WarningBoxCode::kWarning, "Cannot remove data in compressed view");
            return 0;
        }
        const int k = VRfileSynth::RemoveBlock(t, file.GetStatusArray(), N, first, last);
        if (k > 0) {
            file.SetPointCount(N - k);
            TakeOverEditedFile();
            if (!file.Save()) PostErrorText("Cannot Save File\n" + file.GetErrorText());
            // Painted here because the 0 returned below asks the dispatcher for nothing.
            PaintPass();
        }
        return 0;
    }
    const int count = std::min(dotCount, static_cast<int>(dotRow.size()));
    bool cleared = false;
    // The dot at last is included here, as are the top and bottom rows.
    for (int i = std::max(first, 0); i <= last && i < count; ++i)
        if (dotRow[i] >= top && dotRow[i] <= bottom) {
            dotStates[i] = 1;
            cleared = true;
        }
    return cleared ? 1 : 0;
}

void PaintVR::TakeOverEditedFile() {
    file.ComputeFrequencies();
    // Kept over the take-over so the view stays where it was, then limited to the new number of
    // dots.
    const int start = state.StartIndex;
    int failure = 0;
    TakeOverFile(failure);
    state.StartIndex = std::clamp(start, 0, std::max(dotCount, 0));
    // The changed set of points needs fresh marks, so the refilter is forced whatever the job's
    // settings said.
    refilterPending = 1;
    RefilterRecording();
}

// ---------------------------------------------------------------------------
// jobs 12, 17, 18

int PaintVR::OnHeaderEdit(const PaintVRlabelData& r) {
    int ok = 1;
    switch (r.subCode) {
    case HeaderEditCode::kEditSpecies: ok = file.EditSpecies(r.text, r.allowDuplicates); break;
    case HeaderEditCode::kSpeciesField: ok = file.SetSpeciesField(r.text); break;
    case HeaderEditCode::kTidySpecies: ok = TidySpeciesField(); break;
    case HeaderEditCode::kHeaderText: ok = file.SetHeaderText(r.text); break;
    default: return 0;
    }
    // A header that could not be changed or written is reported: the user
    // would otherwise believe the label was stored.
    if (!ok || !file.RewriteHeader()) {
        PostErrorText("Cannot write header\n" + file.GetPathName() + "\n" + file.GetErrorText());
        return 0;
    }
    if (r.subCode != HeaderEditCode::kHeaderText) PostFileInfo();
    return 0;
}

int PaintVR::TidySpeciesField() {
    // One blank between labels, each label once, in their first order.
    std::string field;
    if (!file.GetSpeciesField(field)) return 0;
    std::vector<std::string> labels;
    std::string word;
    // Empty words, as between a comma and a blank, are dropped: "A, B  A" becomes "A B".
    auto flush = [&] {
        if (!word.empty() && std::find(labels.begin(), labels.end(), word) == labels.end()) labels.push_back(word);
        word.clear();
    };
    for (char c : field) {
        if (c == ' ' || c == '\t' || c == ',' || c == '\0')
            flush();
        else
            word += c;
    }
    flush();
    std::string tidy;
    for (const std::string& l : labels) tidy += (tidy.empty() ? "" : " ") + l;
    return file.SetSpeciesField(tidy);
}

int PaintVR::OnMeasuresSwitch(const PaintVRmeasuresData& r) {
    if (r.subCode == MeasuresCode::kOn) {
        MeasureRecording();
    } else if (r.subCode == MeasuresCode::kOff) {
        state.Measures = 0;
        MeasureRecording();
        // Dots marked 3 drop back to 2, so they stay visible without that mark; dots that are off
        // are not touched.
        for (int i = 0; i < dotCount; ++i)
            if (dotStates[i] == 3) dotStates[i] = 2;
    }
    return 1;
}

int PaintVR::OnSave(const PaintVRsaveData& r) {
    if (r.subCode == SaveCode::kSaveFile) {
        if (file.Save())
            PostMessageBox(MessageBoxCode::kStatus, "File Saved OK");
        else
            PostErrorText("Cannot Save File\n" + file.GetErrorText());
    } else if (r.subCode == SaveCode::kWriteMeasures) {
        WriteMeasures(r.first, r.second);
    }
    return 0;
}
