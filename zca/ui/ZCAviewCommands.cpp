// What the user does in a ZCA window: keys, mouse tools, the scroll bar,
// filters and smoothing, the file commands (split, section, purge, empty
// copy, fix times), transform mode, the bars and the command table.
#include "display/ui/CallViewCommandIds.h"
#include "app/ui/MainFrameCommandIds.h"
#include "zca/ui/ZCAview.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/VRconfiguration.h"
#include "core/ui/DialogProgress.h"
#include "display/ui/CallViewServices.h"
#include "app/ui/PropOptions.h"
#include "display/ui/DlgTimeFixer.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/VRDoc.h"
#include "display/ui/VRView.h"
#include "formats/NoReplaceFile.h"
#include "formats/ui/ZcaCopyProgress.h"
#include "platform/ui/MessageBox.h"
#include "zca/ZCAtimeShift.h"
#include "zca/ui/ChannelBar.h"
#include "zca/ui/ZCAframe.h"
#include "zca/ui/ZCAtransformer.h"
#include "zca/ui/ZcaViewCommandIds.h"

namespace {

// Paths are kept as raw bytes in a std::string. decodeName turns them into text by the file
// system's encoding, so a name with accents shows correctly in the message boxes.
QString Q(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The right and bottom edges lie outside, as in pixel loops: with left 32 and right 532, column
// 531 is inside and 532 is not. An empty rectangle holds no point, so a missing selection can't be
// hit.
bool Inside(const VRRect& r, QPoint p) {
    return !r.IsEmpty() && p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

}  // namespace

// ---------------------------------------------------------------------------
// keys

void ZCAview::OnHomeKey() {
    // A place is given either as a byte offset or as a time. Here the offset counts, so StartTime
    // is emptied along with it. OnNumberKey and a click in the time strip do the same.
    state_.StartIndex = startOfData_;
    state_.StartTime = VRT64();
    Redraw();
}

void ZCAview::OnEndKey() {
    // The opposite case to OnHomeKey: the end is known as a time, so StartIndex is zeroed and
    // StartTime carries the place.
    state_.StartIndex = 0;
    state_.StartTime = painter_.File().GetEndTime();
    Redraw();
}

void ZCAview::OnEscapeKey() {
    // Pushed before the first change, so that Undo brings back the scale and place the user had
    // before the whole-file view.
    PushUndoState();
    state_.ShowWholeFile = 1;
    state_.StartIndex = 0;
    state_.StartTime = painter_.File().GetStartTime();
    state_.IsCompressed = 0;
    state_.MicrosecondsPerPixel = 7500000;
    state_.DotsPerPixel = 0;
    // Refresh comes after all the fields are set, and the linked views are told last, when this
    // view already has its new state.
    Refresh();
    NotifyLinkedViews(ViewStateChange::Of(ViewStateCode::kWholeFile));
}

void ZCAview::OnNumberKey(int number) {
    // Shift+digit and the capitals give negative numbers: they name no
    // place in the display.
    if (number < 1 || number > 15) return;
    // The keys divide the plot width into fifteenths, multiplying before dividing to lose no
    // pixels. With the plot from column 32 to 1532, key 5 gives 32 + 1500 * 5 / 15 = 532, and the
    // display then starts at the record drawn there. Key 15 gives the right edge.
    state_.StartIndex = ColumnEntry(plotLeft_ + (plotRight_ - plotLeft_) * number / 15);
    state_.StartTime = VRT64();
    // Only the place has changed, not the size or the frequency range, so the pass is requested
    // directly rather than through Redraw.
    PaintOnWorker();
}

void ZCAview::Undo() {
    if (transformMode_) return;
    // The state that comes back may have another frequency range. The layout is marked stale
    // before the base class runs, so that a redraw made there doesn't use the old rows.
    layoutValid_ = 0;
    QuenfelView::Undo();
}

void ZCAview::OpenFileDialog() {
    if (transformMode_) return;
    if (auto& run = CallViewServices::Instance().runAppCommand) run(cmd::kOpenZcaFile);
}

void ZCAview::IncreaseSmoothing() {
    // WaitForWorker stands last in the test, so a command that would do nothing anyway neither
    // stops a pass nor asks the user.
    if (transformMode_ || smoothingLevel_ >= 5 || !WaitForWorker()) return;
    // Only the first step up saves the filter in use; later steps would find nothing new to save.
    // ReloadFilter can then bring it back.
    if (smoothingLevel_ == 0 && !state_.FilterString.empty()) state_.FilterOldString = state_.FilterString;
    ++smoothingLevel_;
    // Each level halves the value given to the engines: level 1 gives 64 >> 1 = 32, level 2 gives
    // 16, and level 5, the highest, gives 2. Every channel gets the same value, and
    // DecreaseSmoothing uses the same formula to step back.
    for (int c = 1; c <= painter_.ChannelCount(); ++c) painter_.Engine(c).SetSmoothingOnly(64 >> smoothingLevel_);
    Redraw();
}

void ZCAview::DecreaseSmoothing() {
    if (transformMode_ || smoothingLevel_ == 0 || !WaitForWorker()) return;
    --smoothingLevel_;
    // Back at level 0 there is no smoothing value to set. FilterOff clears the engines instead,
    // and it ends in its own Redraw, hence the early return.
    if (smoothingLevel_ == 0) {
        SaveOldFilterString();
        FilterOff();
        return;
    }
    for (int c = 1; c <= painter_.ChannelCount(); ++c) painter_.Engine(c).SetSmoothingOnly(64 >> smoothingLevel_);
    Redraw();
}

void ZCAview::ToggleMeasures() {
    // Measures exist for one-channel files only. With any other count the flag is cleared, so a
    // setting taken over from another window doesn't stay on here.
    if (painter_.ChannelCount() != 1) {
        state_.Measures = 0;
        return;
    }
    ZCAframe* f = Frame();
    if (state_.Measures) {
        state_.Measures = 0;
        if (f) f->ShowMeasureWindow(0);
    } else {
        state_.Measures = 1;
        if (f) {
            // The window is filled before it is shown, so it doesn't appear with old values.
            f->FillMeasureWindow(state_, measuredCall_);
            f->ShowMeasureWindow(1);
        }
    }
    Redraw();
}

// ---------------------------------------------------------------------------
// filters

void ZCAview::SaveOldFilterString() {
    // An empty string is not saved: switching the filter off twice would otherwise overwrite the
    // one string that ReloadFilter needs.
    if (!state_.FilterString.empty()) state_.FilterOldString = state_.FilterString;
}

// Gives one filter text to the engine of every channel; an empty text means no filter. A return of
// 0 from SetFilter counts as a refusal, and the channels after the refusing one get the empty
// filter. If the user gives up waiting for the pass, neither the engines nor the stored filter
// string change.
void ZCAview::ApplyFilterSpec(const std::string& spec, bool fromOtherWindow) {
    if (!WaitForWorker()) return;
    bool refused = false;
    for (int c = 1; c <= painter_.ChannelCount(); ++c) {
        VRfilterSlave& e = painter_.Engine(c);
        if (refused)
            e.SetFilter(std::string());
        else if (e.SetFilter(spec) == 0)
            refused = true;
    }
    FinishFilterCommand(fromOtherWindow);
}

// The common end of the filter commands. Channel 1's label stands for all channels and is stored
// both in the configuration, for other windows, and in this view's state. With no channels the
// label is empty.
void ZCAview::FinishFilterCommand(bool fromOtherWindow) {
    const std::string label = painter_.ChannelCount() > 0 ? painter_.Engine(1).GetFilterLabel() : std::string();
    theConfiguration.FilterString = label;
    state_.FilterString = label;
    // A filter chosen in this window replaces the smoothing, so its level restarts at 0. A filter
    // taken over from another window leaves the level as it was.
    if (!fromOtherWindow) smoothingLevel_ = 0;
    Redraw();
}

void ZCAview::SetBuiltinFilter(int n) {
    if (transformMode_) return;
    if (n == 0) {
        FilterOff();
        return;
    }
    // The engines may be changed only while no pass reads them, so the wait comes before the old
    // string is saved and before the first engine is touched.
    if (!WaitForWorker()) return;
    SaveOldFilterString();
    for (int c = 1; c <= painter_.ChannelCount(); ++c) painter_.Engine(c).SetBuiltinFilter(n);
    FinishFilterCommand(false);
}

void ZCAview::FilterOff() {
    if (transformMode_) return;
    // Saved here because FinishFilterCommand overwrites FilterString with the new, empty label.
    SaveOldFilterString();
    ApplyFilterSpec(std::string());
}

void ZCAview::ChooseFilterFile() {
    if (transformMode_) return;
    // Gives the base class's file choice a starting path when none was used before. A folder
    // "/data/filters" becomes "/data/filters/default.vrf"; the separator is added only where it is
    // missing, and an empty folder gives just the file name.
    if (theConfiguration.FilterPath.empty()) {
        std::string folder = theConfiguration.FilterFolder.empty() ? theDefaultFolder : theConfiguration.FilterFolder;
        if (!folder.empty() && folder.back() != '/') folder += '/';
        theConfiguration.FilterPath = folder + "default.vrf";
    }
    QuenfelView::ChooseFilterFile();
    SaveOldFilterString();
    ApplyFilterSpec(theConfiguration.FilterPath);
}

void ZCAview::ReloadFilter() {
    if (transformMode_ || state_.FilterOldString.empty()) return;
    state_.FilterString = state_.FilterOldString;
    // A copy, because ApplyFilterSpec takes a reference and FinishFilterCommand assigns to
    // FilterString while that reference is still alive.
    const std::string spec = state_.FilterString;
    ApplyFilterSpec(spec);
    // The saved string is used up. The command stays disabled until another filter command saves a
    // string again.
    state_.FilterOldString.clear();
}

void ZCAview::EditFilter() {
    if (transformMode_) return;
    EditFilterFile(state_.FilterString);
}

void ZCAview::OnUpdateEditFilter(ViewCmdUI* ui) {
    // The channel count is tested first because Engine(1) is needed for the second test. Only a
    // negative filter mode can be edited.
    ui->Enable(painter_.ChannelCount() > 0 && painter_.Engine(1).GetFilterMode() < 0);
}

void ZCAview::ApplyFilterObject(VRfilter* filter) {
    if (!filter || painter_.ChannelCount() == 0 || !WaitForWorker()) return;
    const VRfilter& mine = painter_.Engine(1).GetFilter();
    // Takes the filter only when it has the same path and name as the one in use here but
    // different content, as after an edit. Another filter, or one without changes, leaves this
    // view alone and costs no repaint.
    if (filter->path != mine.path || filter->name != mine.name || !mine.Differs(*filter)) return;
    SaveOldFilterString();
    for (int c = 1; c <= painter_.ChannelCount(); ++c) painter_.Engine(c).TakeFilter(*filter);
    // Passing true keeps this window's smoothing level, since the change was not made here.
    FinishFilterCommand(true);
}

// ---------------------------------------------------------------------------
// mouse

void ZCAview::EraseSelection() {
    if (selection_.IsEmpty()) return;
    // DrawDragRect gets the new rectangle first and the old one second; an empty new one just
    // removes the frame. It needs the old selection, so selection_ is cleared after the call.
    painter_.DrawDragRect(VRRect{}, selection_);
    selection_ = VRRect{};
    update();
}

void ZCAview::OnLeftButtonDown(unsigned, QPoint p) {
    // The row test keeps a point that lies in both rectangles for the plot, where it starts a drag
    // instead of a jump.
    if (Inside(timeStrip_, p) && p.y() >= plotRect_.bottom) {
        state_.StartIndex = ColumnEntry(p.x());
        state_.StartTime = VRT64();
        Redraw();
        return;
    }
    // A press outside the plot starts nothing and leaves the selection standing. Only a press
    // inside it removes the old frame and begins a new drag.
    if (!Inside(plotRect_, p)) return;
    EraseSelection();
    dragging_ = 1;
    dragStart_ = dragCurrent_ = p;
}

void ZCAview::OnMouseMove(unsigned, QPoint p) {
    if (Inside(plotRect_, p)) {
        cursorColumn_ = p.x();
        cursorRow_ = p.y();
    } else if (cursorRow_ != 9999) {
        cursorColumn_ = 0;
        cursorRow_ = 9999;
        thumbTime_ = displayStart_;
    }
    if (dragging_) {
        // The corners are sorted so that a drag up or to the left gives a proper rectangle too.
        // The lines below cut it to the plot, since the mouse may go beyond the plot during a
        // drag.
        VRRect r{std::min(dragStart_.x(), p.x()), std::min(dragStart_.y(), p.y()), std::max(dragStart_.x(), p.x()),
                 std::max(dragStart_.y(), p.y())};
        r.left = std::max(r.left, plotRect_.left);
        r.top = std::max(r.top, plotRect_.top);
        r.right = std::min(r.right, plotRect_.right);
        r.bottom = std::min(r.bottom, plotRect_.bottom);
        // Called before selection_ is replaced, because it needs the previous frame to remove it.
        painter_.DrawDragRect(r, selection_);
        selection_ = r;
        dragCurrent_ = p;
        update();
    }
    if (selection_.IsEmpty()) ReportCursor();
}

void ZCAview::OnCaptureChanged(QWidget*) {
    cursorColumn_ = 0;
    cursorRow_ = 9999;
}

void ZCAview::OnLeftButtonUp(unsigned, QPoint p) {
    if (!dragging_) return;
    dragCurrent_ = p;
    dragging_ = 0;
    // Both clamps let the right and bottom edges through, so x2 can equal plotRight_. The tool
    // gets sorted corners: x1 <= x2 and y1 <= y2.
    const auto clampX = [this](int x) { return std::clamp(x, plotLeft_, plotRight_); };
    const auto clampY = [this](int y) { return std::clamp(y, plotRect_.top, plotRect_.bottom); };
    RunMouseTool(clampX(std::min(dragStart_.x(), p.x())), clampY(std::min(dragStart_.y(), p.y())),
                 clampX(std::max(dragStart_.x(), p.x())), clampY(std::max(dragStart_.y(), p.y())));
}

bool ZCAview::FileReady() {
    ZCAfile& f = painter_.File();
    // Reopens a closed file only when it has a path; the test after it decides by the result,
    // whatever Reopen did. Callers wait for the pass first, because it reads through the same file
    // object.
    if (!f.IsOpenForRead() && !f.GetPath().empty()) f.Reopen();
    if (f.IsOpenForRead()) return true;
    platform::ShowMessageBox(this, QStringLiteral("Cannot open ZCA file\n\n%1").arg(Q(path_)),
                             platform::BoxIcon::Warning);
    return false;
}

void ZCAview::RunMouseTool(int x1, int y1, int x2, int y2) {
    const int tool = theConfiguration.DragAction;
    if (tool == 0) return;  // the selection stays for the context menu
    // The frame goes before the tool works, so it is gone even when the tool stops early, for
    // instance on a box that is too narrow.
    EraseSelection();
    const int width = std::max(1, plotRight_ - plotLeft_);
    // Rows count downwards, so the lower edge y2 gives the low frequency and y1 the high one.
    // Rounding down and up widens the box, so dots on its edge rows stay inside.
    const auto fLow = static_cast<int64_t>(std::floor(RowToMilliHertz(y2)));
    const auto fHigh = static_cast<int64_t>(std::ceil(RowToMilliHertz(y1)));
    if (tool == 1) {
        // Fewer than 4 pixels is taken as a click that slipped, not as a zoom. It returns before
        // the undo push, so it leaves no entry there.
        if (x2 - x1 < 4) return;
        PushUndoState();
        double us;
        if (!transformMode_) {
            state_.StartIndex = ColumnEntry(x1);
            // The box's width is spread over the whole plot. At 100 us per pixel, a box 250 pixels
            // wide in a plot of 1000 gives 100 * 250 / 1000 = 25 us per pixel. Adding 0.5 before
            // the cut rounds to the nearest whole number.
            us = std::trunc(double(state_.MicrosecondsPerPixel) * (x2 - x1) / width + 0.5);
        } else {
            // The transform display keeps its start, so the new scale covers everything from the
            // plot's left edge to the box's right edge, not just the box.
            us = std::trunc(double(x2 - plotLeft_) * state_.MicrosecondsPerPixel / width + 0.5);
        }
        // At least 1, because a narrow box at a fine scale could round to 0 and later divisions by
        // the scale would fail.
        state_.MicrosecondsPerPixel = std::max(1, static_cast<int>(us));
        state_.ShowWholeFile = 0;
        // The frequency range follows the box only with this setting on. The rows then stand for
        // other frequencies, so the layout must be made again.
        if (state_.QMagF) {
            state_.Fmin = static_cast<int>(fLow);
            state_.Fmax = static_cast<int>(fHigh);
            layoutValid_ = 0;
        }
        state_.StartTime = VRT64();
        Redraw();
        return;
    }
    if (transformMode_) {
        // The box is in the dialog's shifted time: the display starts at the
        // collection start moved by the shift-all value.
        const int64_t us = state_.MicrosecondsPerPixel;
        const int shift = painter_.HasTransformer() ? painter_.Transformer().ShiftAll() : 0;
        // Columns become times relative to the collection start, and the shift is taken off again.
        // With the plot's left edge at 32, 100 us per pixel and a shift of 2000, column 132 gives
        // 100 * 100 - 2000 = 8000 us. The product is formed in 64 bits before it is narrowed.
        const auto t1 = static_cast<int32_t>(int64_t(x1 - plotLeft_) * us - shift);
        const auto t2 = static_cast<int32_t>(int64_t(x2 - plotLeft_) * us - shift);
        const auto top = static_cast<int32_t>(fHigh), bottom = static_cast<int32_t>(fLow);
        ZCAtransformer& dialog = painter_.Transformer();
        switch (tool) {
        case 2: dialog.ExcludeInBox(t1, top, t2, bottom); break;
        case 3: dialog.ExcludeOutsideBox(t1, top, t2, bottom); break;
        case 4: dialog.IncludeInBox(t1, top, t2, bottom); break;
        default: return;
        }
        Redraw();
        return;
    }
    // Taken before the wait, whose question to the user already runs the event loop. It lasts
    // until the function returns, so it also covers the message boxes below.
    const FileHold hold(*this);
    if (!WaitForWorker() || !FileReady()) return;
    ZCAfile& f = painter_.File();
    // The column table holds the first record drawn in a column; over dots
    // already erased nothing is drawn, and its entry would start the box
    // after them, out of reach of Restore. In true time the box's edges are
    // times, and the file finds their records; compressed time has only the
    // table.
    double start = ColumnEntry(x1), end = ColumnEntry(x2 + 1) - 1;
    if (!state_.IsCompressed) {
        const int64_t us = state_.MicrosecondsPerPixel;
        start = f.FindOffsetOfTime(displayStart_ + int64_t(x1 - plotLeft_) * us);
        // One column further, as in the table case. With the left edge at 32 and 100 us per pixel,
        // columns 132 to 231 cover 10000 up to, but not including, 20000 us after the display
        // start.
        end = f.FindOffsetOfTime(displayStart_ + int64_t(x2 + 1 - plotLeft_) * us) - 1;
    }
    switch (tool) {
    case 2: f.EraseDotsInBox(start, end, fLow, fHigh); break;
    case 3: {
        const int64_t shown = (displayEnd_ - displayStart_).GetValue();
        // A whole-number ratio: a file 2.9 times as long as the display gives 2 and asks nothing,
        // while 3 or more asks. A display without length gives 0, which avoids the division and
        // the question.
        const int64_t ratio = shown > 0 ? (f.GetEndTime() - f.GetStartTime()).GetValue() / shown : 0;
        if (ratio > 2) {
            const QString text = QString::asprintf(
                "Warning!\n\nThe file length is %d\n times that on the screen\n\n"
                "This will erase a lot more dots than you can see!\n\nAre you sure ?",
                static_cast<int>(std::min<int64_t>(ratio, 0x7FFFFFFF)));
            // Anything but Yes returns before the file's dots are touched.
            if (platform::ShowMessageBox(this, text, platform::BoxIcon::Warning, platform::BoxButtons::YesNo) !=
                platform::IDYES)
                return;
        }
        f.EraseDotsOutsideBand(start, end, fLow, fHigh);
        break;
    }
    case 4: f.RestoreDotsInBox(start, end, fLow, fHigh); break;
    default: return;
    }
    // The note is taken after whichever tool ran, and an empty one means there is nothing to tell.
    if (const std::string note = f.TakeDotMaskReport(); !note.empty())
        platform::ShowMessageBox(this, QString::fromStdString(note), platform::BoxIcon::Warning);
    Redraw();
}

namespace {

// The selection's menu: the section commands.
const std::vector<ContextMenuEntry> kSelectionMenu{
    {nullptr, cmd::kSaveToNewZcaFile}, {nullptr, cmd::kMakeMapFiles}, {nullptr, cmd::kFindTdas}};

// The plot's menu: the view's settings. Time per tick and the frequency
// presets are the call view's menu items, in their order, so that both
// windows offer the same steps under the same texts.
const std::vector<ContextMenuEntry>& PlotMenu() {
    // Built at the first call and kept, because the caller passes on a reference to it.
    static const std::vector<ContextMenuEntry> entries = [] {
        constexpr const char* kTime = "&Time per tick";
        constexpr const char* kFrequency = "&Frequency scale";
        std::vector<ContextMenuEntry> times, presets;
        VRView::ZcCommands().ForEachItem([&](const CommandItem& item) {
            // Skips commands without a menu of their own and rows that cover a range of ids. The
            // two id ranges below then pick out the time and frequency steps.
            if (!item.menu || item.last) return;
            if (item.first >= 36801 && item.first <= 36998)
                times.push_back({kTime, item.first});
            else if (item.first >= cmd::kFirstFreqPreset && item.first <= cmd::kLastFreqPreset)
                presets.push_back({kFrequency, item.first});
        });
        std::vector<ContextMenuEntry> e{{nullptr, cmd::kEditHeader}};
        e.insert(e.end(), times.begin(), times.end());
        e.push_back({nullptr, cmd::kCompressedTime});
        e.push_back({nullptr, cmd::kToggleScaleAbsolute});
        e.insert(e.end(), presets.begin(), presets.end());
        e.push_back({"Si&ze", cmd::kChooseSize});
        e.push_back({nullptr, cmd::kToggleOffDots});
        return e;
    }();
    return entries;
}

}  // namespace

void ZCAview::OnContextMenuAt(QWidget*, QPoint screenPoint) {
    const QPoint p = mapFromGlobal(screenPoint);
    const std::vector<ContextMenuEntry>* entries = nullptr;
    // The selection lies within the plot, so it must be tested first or its menu could not be
    // reached.
    if (Inside(selection_, p))
        entries = &kSelectionMenu;
    else if (Inside(plotRect_, p))
        entries = &PlotMenu();
    if (!entries) return;
    if (auto& show = CallViewServices::Instance().showContextMenu) contextMenu_ = show(this, *entries, screenPoint);
}

// ---------------------------------------------------------------------------
// the scroll bar

void ZCAview::OnHorizontalScroll(unsigned code, unsigned position, QWidget*) {
    if (transformMode_) return;
    ZCAfile& f = painter_.File();
    const VRT64 first = f.GetStartTime(), last = f.GetEndTime();
    const int64_t span = (displayEnd_ - displayStart_).GetValue();
    ZCAframe* frame = Frame();
    switch (code) {
    // The steps and pages only move scrollTarget_ and the bar's position; nothing is painted until
    // kEndScroll. A held arrow therefore doesn't start one pass after another. A step is a tenth
    // of the time shown, a page all of it.
    case ZCAframe::kLineLeft: scrollTarget_ = displayStart_ - static_cast<int64_t>(span / 10.0); break;
    case ZCAframe::kLineRight: scrollTarget_ = displayStart_ + static_cast<int64_t>(span / 10.0); break;
    case ZCAframe::kPageLeft: scrollTarget_ = displayStart_ - span; break;
    case ZCAframe::kPageRight: scrollTarget_ = displayEnd_; break;
    case ZCAframe::kThumbPosition:
    case ZCAframe::kThumbTrack:
        scrollPosition_ = static_cast<int>(position);
        // Multiplied before divided, to keep the precision: position 16384 of 32768 is exactly
        // half of the file's time.
        scrollTarget_ = first + (last - first).GetValue() * static_cast<int64_t>(position) / 32768;
        // While the cursor is in the plot its own place is reported; the thumb's time is shown
        // only with the cursor outside.
        if (code == ZCAframe::kThumbTrack && cursorRow_ == 9999) {
            thumbTime_ = scrollTarget_;
            ReportCursor();
        }
        return;
    case ZCAframe::kEndScroll:
        // Puts the bar where the target is before the display is painted from the target time.
        if (frame) frame->ScrollBar()->setValue(scrollPosition_);
        state_.StartTime = scrollTarget_;
        Redraw();
        return;
    case ZCAframe::kLeft:
    case ZCAframe::kRight:
        if (frame) frame->ScrollBar()->setValue(scrollPosition_);
        return;
    default: break;
    }
    // Keeps the target within the file: a page left near the start stops at the first record, a
    // page right at the end stops at the last one. The thumb cases have returned before this.
    if (scrollTarget_ < first) scrollTarget_ = first;
    if (scrollTarget_ > last) scrollTarget_ = last;
    // The bar runs from 0 to 32767, so a target at the file's end gives 32767. A file whose start
    // and end times are equal has no fraction to compute and gives 0.
    scrollPosition_ = last > first ? static_cast<int>(scrollTarget_.FractionBetween(first, last) * 32767) : 0;
}

// ---------------------------------------------------------------------------
// file commands

void ZCAview::ReportCopy(int result, const std::string& what) {
    if (result == 1) {
        const std::string text = what + " written";
        SendToMainWindow(ViretaCode::kStatusText, text.c_str());
        return;
    }
    // The error text is fetched from the file object, and an empty one leaves just the first
    // sentence of the message.
    std::string why = painter_.File().TakeErrorText();
    platform::ShowMessageBox(
        this,
        QStringLiteral("%1 could not be written%2")
            .arg(Q(what), why.empty() ? QString() : QStringLiteral("\n\n") + QString::fromStdString(why)),
        platform::BoxIcon::Warning);
}

void ZCAview::MakeEmptyFile() {
    if (platform::ShowMessageBox(
            this,
            QStringLiteral("This will generate a new file with the same name\n as the current file but "
                           "with _NoData appended\n\nThe new file will contain the same header data\n "
                           "but no ZCA content"),
            platform::BoxIcon::None, platform::BoxButtons::OkCancel) != platform::IDOK)
        return;
    // The hold comes after the question, since nothing has used the file up to then and a Cancel
    // needs no wait.
    const FileHold hold(*this);
    if (!WaitForWorker() || !FileReady()) return;
    ZCAfile& f = painter_.File();
    ReportCopy(f.SaveNoDataCopy(), f.NoDataPath());
}

void ZCAview::PurgeOffDots() {
    const FileHold hold(*this);
    if (!WaitForWorker() || !FileReady()) return;
    ZCAfile& f = painter_.File();
    // The mask of erased dots must be open while the copy is written. It is closed before the
    // result is reported, whether or not the copy succeeded.
    f.OpenDotMask();
    const int r = SavePurgedCopyWithProgress(f, this);
    f.CloseDotMask();
    ReportCopy(r, f.PurgedPath());
    Redraw();
}

void ZCAview::SplitZca() {
    const FileHold hold(*this);
    if (!WaitForWorker() || !FileReady()) return;
    ZCAfile& f = painter_.File();
    const double first = f.FindOffsetOfTime(f.GetStartTime());
    const double middle = f.FindOffsetOfTime(displayStart_);
    const double last = f.FindOffsetOfTime(f.GetEndTime());
    // Both names are worked out before any copying, while the offsets are at hand. The first is
    // not const, because it may have to change below.
    std::string firstName = f.SectionPath(f.SeekToOffset(first));
    const std::string secondName = f.SectionPath(f.SeekToOffset(middle));
    const int r = SaveSectionWithProgress(f, first, middle, this);
    // Both parts starting within one second would get one name, and the
    // second would replace the first: the first moves to a free name.
    if (r == 1 && firstName == secondName) {
        // Cuts the four characters of ".zca", so that "x.zca" is tried as "x_1.zca", then
        // "x_2.zca" and so on.
        const std::string stem = firstName.substr(0, firstName.size() - 4);
        for (int n = 1; n < 1000; ++n) {
            const std::string free = stem + "_" + std::to_string(n) + ".zca";
            // Only a name already taken goes on to the next number. Any other result ends the
            // loop, and firstName changes only when the rename was done, so the report names the
            // file as it really is.
            if (const auto moved = NoReplaceFile::Rename(firstName, free); moved != NoReplaceFile::Exists) {
                if (moved == NoReplaceFile::Done) firstName = free;
                break;
            }
        }
    }
    ReportCopy(r, firstName);
    // The second part starts at the same offset where the first ended, so no record is lost or
    // copied twice. It is written only after the first succeeded.
    if (r == 1) ReportCopy(SaveSectionWithProgress(f, middle, last, this), secondName);
    Redraw();
}

void ZCAview::SaveToNewZcaFile() {
    const FileHold hold(*this);
    if (!WaitForWorker() || !FileReady()) return;
    // Sorted once more, so the section runs forwards whichever way the rectangle is held. The
    // columns are then turned into times counted from the display start, and the file finds the
    // records for those times.
    const int left = std::min(selection_.left, selection_.right), right = std::max(selection_.left, selection_.right);
    const VRT64 start = displayStart_ + int64_t(left - plotLeft_) * state_.MicrosecondsPerPixel;
    const VRT64 end = displayStart_ + int64_t(right - plotLeft_) * state_.MicrosecondsPerPixel;
    ZCAfile& f = painter_.File();
    const double from = f.FindOffsetOfTime(start), to = f.FindOffsetOfTime(end);
    const std::string name = f.SectionPath(f.SeekToOffset(from));
    ReportCopy(SaveSectionWithProgress(f, from, to, this), name);
    Redraw();
}

void ZCAview::FixTimes() {
    const FileHold hold(*this);
    if (!WaitForWorker()) return;
    ZCAfile& f = painter_.File();
    const VRT64 first = f.GetStartTime();
    if (!zcatime::CanSeed(first)) {
        // Nothing sensible to offer as the time to move from.
        platform::ShowMessageBox(this,
                                 QStringLiteral("The first record time of this file is not a valid time after 1969:\n"
                                                "its times cannot be fixed.\n\n%1")
                                     .arg(Q(path_)),
                                 platform::BoxIcon::Warning);
        return;
    }
    int y, mo, d, h, mi, s, us;
    first.GetFields(y, mo, d, h, mi, s, us);
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0. The fraction of a second is dropped, which
    // does no harm: only the difference between the two dialog times is used.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Leaves it to mktime to find out whether summer time applied on that date.
    tm.tm_isdst = -1;
    DlgTimeFixer dialog(this);
    // Both times start equal, so accepting the dialog unchanged gives a shift of 0.
    dialog.OldTime = dialog.NewTime = std::mktime(&tm);
    dialog.CorrectFileNames = 1;
    if (dialog.exec() != QDialog::Accepted) return;
    // Seconds become microseconds. One hour is 3600 * 1000000 = 3600000000, more than 32 bits
    // hold, so the difference is widened before it is multiplied.
    const int64_t shift = int64_t(dialog.NewTime - dialog.OldTime) * 1000000;
    if (shift == 0) {
        platform::ShowMessageBox(this, QStringLiteral("No changes to be made"), platform::BoxIcon::Warning);
        return;
    }
    const std::string path = path_;
    // The view lets go of the file before its blocks are rewritten on disk. The returns above
    // leave the file object as it was; from here on every path must reach OpenPath below.
    f.Reset();
    std::string why;
    zcatime::ShiftResult r;
    {
        DialogProgress progress(this);
        progress.SetScaledRange(0.0, 1.0);
        r = zcatime::ShiftBlockTimes(
            path, shift,
            [&](int64_t done, int64_t total) {
                // Updates the bar at every 64th block and at the last one, which keeps the event
                // loop from slowing the work. User input stays shut out, so no command can start
                // in the middle of it.
                if (done % 64 == 0 || done == total) {
                    progress.SetScaledPos(total > 0 ? double(done) / double(total) : 0.0);
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                }
                return true;
            },
            &why);
    }
    // The path to reopen at the end. It becomes the new name only once the rename has been done; a
    // refusal or a failure keeps the old one.
    std::string shown = path;
    if (r == zcatime::ShiftResult::CannotOpen) {
        platform::ShowMessageBox(this, QStringLiteral("Cannot open ZCA file\n\n%1").arg(QString::fromStdString(why)),
                                 platform::BoxIcon::Warning);
    } else if (r != zcatime::ShiftResult::Done) {
        platform::ShowMessageBox(this,
                                 QStringLiteral("File error - Process aborted\n\n%1\n\nThe file has not been changed.")
                                     .arg(QString::fromStdString(why)),
                                 platform::BoxIcon::Warning);
    } else if (dialog.CorrectFileNames) {
        const std::string renamed = zcatime::ShiftedPath(path, shift);
        if (renamed.empty()) {
            platform::ShowMessageBox(this, QStringLiteral("Cannot change filename"), platform::BoxIcon::Warning);
        } else if (platform::ShowMessageBox(
                       this,
                       QStringLiteral(
                           "You have selected to change the filename from:\n\n%1\n\nto:\n\n%2\n\nAre you sure ?")
                           .arg(Q(path), Q(renamed)),
                       platform::BoxIcon::Question, platform::BoxButtons::YesNo) == platform::IDYES) {
            if (NoReplaceFile::Rename(path, renamed) != NoReplaceFile::Done) {
                platform::ShowMessageBox(this, QStringLiteral("Cannot change filename"), platform::BoxIcon::Warning);
            } else {
                // The erased dots travel with the file.
                const auto mask = [](const std::string& p) { return p.substr(0, p.find_last_of('.')) + ".zcd"; };
                if (QFileInfo::exists(Q(mask(path)))) NoReplaceFile::Rename(mask(path), mask(renamed));
                shown = renamed;
            }
        }
    }
    // Done after failures too, because Reset has closed the file. If it doesn't open, painting is
    // switched off, but the view still keeps the path for its title and messages.
    layoutValid_ = 0;
    if (OpenPath(shown, 0) == 1) {
        paintingAllowed_ = 1;
    } else {
        paintingAllowed_ = 0;
        path_ = shown;
    }
    // After a rename, the document, the view's record of its document and the file selector must
    // all learn the new path, or they would go on pointing at a name that no longer exists.
    if (shown != path) {
        if (auto* doc = qobject_cast<VRDoc*>(Document())) doc->SetPathName(shown);
        SetDocument(Document(), shown);
        if (selector_) selector_->OpenLocation(shown, 1);
    }
    ComposeTitle();
    Redraw();
}

// ---------------------------------------------------------------------------
// bars, transform mode, options

void ZCAview::ToggleChannelBar() {
    ZCAframe* f = Frame();
    // Asks the bar itself instead of state_.ShowChannelBar, so the command goes by what is on the
    // screen.
    const bool shown = f && f->Channels() && f->Channels()->isVisible();
    if (painter_.ChannelCount() != 1 && shown) {
        state_.ShowChannelBar = 0;
        f->ShowChannelBar(0);
    } else {
        state_.ShowChannelBar = 1;
        if (f) {
            // The bar gets the current state before it is shown.
            if (ChannelBar* bar = f->Channels()) bar->SetState(state_);
            f->ShowChannelBar(1);
        }
    }
    Redraw();
}

void ZCAview::OpenTransformDialog() {
    if (transformMode_) {
        // Closed as by the dialog's Close button, whose kLeaveTransform ends the mode;
        // without a main window to carry it the view ends it here.
        if (painter_.HasTransformer()) painter_.Transformer().OnOK();
        LeaveTransform();
        return;
    }
    // At most 125 us per pixel is allowed: a plot 1000 pixels wide then shows no more than 125 ms.
    if (state_.MicrosecondsPerPixel >= 126) {
        platform::ShowMessageBox(this, QStringLiteral("Not enough magnification"), platform::BoxIcon::Warning);
        return;
    }
    if (state_.IsCompressed) {
        platform::ShowMessageBox(this, QStringLiteral("Cannot do this from compressed view"),
                                 platform::BoxIcon::Warning);
        return;
    }
    // The painter is about to get a new layout and mode, so no pass may be running and the layout
    // must have succeeded. Both are tested before anything is saved or switched.
    if (!WaitForWorker() || !PrepareLayout()) return;
    // Transform mode uses these display settings for itself. LeaveTransform puts all five back, so
    // a setting the mode newly changes must be added in both places.
    savedFmax_ = state_.Fmax;
    savedFmin_ = state_.Fmin;
    savedLog_ = state_.FreqIsLog;
    savedUsPerPixel_ = state_.MicrosecondsPerPixel;
    savedDotSize_ = state_.DotSize;
    transformMode_ = 1;
    GiveLayoutToPainter();
    // The dialog reports to the window around the view. A view that is its own top-level window
    // has none, and gets null.
    painter_.Transformer().SetMessageTarget(window() != this ? window() : nullptr);
    painter_.StartTransform();
    // Fetches what the painter has set up for the transform, so that the redraw starts from it.
    TakePainterState();
    Redraw();
}

void ZCAview::LeaveTransform() {
    // Makes a second call harmless: closing the dialog may already have ended the mode before
    // OpenTransformDialog calls this.
    if (!transformMode_) return;
    state_.Fmax = savedFmax_;
    state_.Fmin = savedFmin_;
    state_.FreqIsLog = savedLog_;
    state_.MicrosecondsPerPixel = savedUsPerPixel_;
    state_.DotSize = savedDotSize_;
    transformMode_ = 0;
    painter_.mode = 0;
    // Ended from elsewhere than the dialog: it has nothing left to drive.
    if (painter_.HasTransformer()) painter_.Transformer().hide();
    // The frequency range has just been put back, so the rows must be worked out again before
    // painting.
    layoutValid_ = 0;
    Redraw();
}

void ZCAview::OnOptions() {
    PropOptions sheet(QStringLiteral("Options"), nullptr, theConfiguration.PO_ZCApage);
    sheet.viewState = state_;
    sheet.ConfigureForZcaView(painter_.ChannelCount());
    // Pushed before the dialog opens, so the entry holds the settings from before it. Cancel takes
    // the entry off again.
    PushUndoState();
    if (sheet.exec() == QDialog::Accepted) {
        theConfiguration.PO_ZCApage = sheet.ActivePage();
    } else {
        PopUndoState();
    }
    layoutValid_ = 0;
    Redraw();
}

// ---------------------------------------------------------------------------
// the command table

namespace {

using Row = CommandRow<QuenfelView>;
constexpr unsigned S = CommandItem::kSeparatorBefore;
constexpr const char* kFile = "&File";
constexpr const char* kZca = "&ZCA";
constexpr const char* kArray = "&Tools|Array";
constexpr const char* kFilter = "F&ilter";
constexpr const char* kBuiltin = "F&ilter|&Builtin";

// The cast is unchecked. It holds because these handlers are reached through the table that
// ZCAview::Commands returns.
ZCAview& Z(QuenfelView& v) { return static_cast<ZCAview&>(v); }

// Turns a member function without arguments into a plain function of the shape the table wants.
// The command id is dropped, since each instance serves one method.
template <void (ZCAview::*F)()>
void Run(QuenfelView& v, int) {
    (Z(v).*F)();
}

// Commands that do nothing while transform mode lasts.
template <void (ZCAview::*F)()>
void RunOutsideTransform(QuenfelView& v, int) {
    // Tested here as well as in NotInTransform, so that a command arriving without its menu item
    // having been updated still does nothing.
    if (!Z(v).TransformMode()) (Z(v).*F)();
}

void NotInTransform(QuenfelView& v, ViewCmdUI& ui) { ui.Enable(!Z(v).TransformMode()); }
void Disabled(QuenfelView&, ViewCmdUI& ui) { ui.Enable(false); }
// The call view's filter commands, outside transform mode.
void Filter(QuenfelView& v, int id) {
    // Runs the base table's handler for the same id. The result of the lookup is used without a
    // test, so each row that names Filter must have an id the base table handles.
    if (!Z(v).TransformMode()) QuenfelView::BaseCommands().Handler(id)->run(v, id);
}

}  // namespace

const CommandTable<QuenfelView>& ZCAview::Commands() const { return ZcaCommands(); }

// Static, so the table can be had without a view. The rows and the table are built at the first
// call and shared by all ZCA windows, which is why the handlers get their view as an argument.
const CommandTable<QuenfelView>& ZCAview::ZcaCommands() {
    static const Row rows[] = {
        {{.first = cmd::kOpenFileDialog, .flags = CommandItem::kPrepareFirst},
         RunOutsideTransform<&ZCAview::OpenFileDialog>,
         NotInTransform},
        {{.first = cmd::kFixTimes, .menu = kFile, .flags = S}, RunOutsideTransform<&ZCAview::FixTimes>, NotInTransform},
        {{.first = cmd::kSplitZca, .menu = kFile}, RunOutsideTransform<&ZCAview::SplitZca>, NotInTransform},
        {{.first = cmd::kPurgeOffDots, .menu = kFile}, RunOutsideTransform<&ZCAview::PurgeOffDots>, NotInTransform},
        {{.first = cmd::kMakeEmptyFile, .menu = kFile}, RunOutsideTransform<&ZCAview::MakeEmptyFile>, NotInTransform},
        {{.first = cmd::kGenerateMapFile, .menu = kFile},
         RunOutsideTransform<&ZCAview::GenerateMapFile>,
         NotInTransform},
        {{.first = cmd::kOutputDelays, .menu = kArray}, Run<&ZCAview::OutputDelays>},
        {{.first = cmd::kOutputTimes40T10K, .menu = kArray}, Run<&ZCAview::Output40T10kTimes>},
        {{.first = cmd::kCalcPositions, .menu = kArray}, Run<&ZCAview::CalcPositions>},
        {{.first = cmd::kToggleChannelBar, .menu = kZca, .flags = S},
         Run<&ZCAview::ToggleChannelBar>,
         [](QuenfelView& v, ViewCmdUI& ui) { ui.SetCheck(v.State().ShowChannelBar != 0); }},
        {{.first = cmd::kToggleMeasures, .menu = kZca},
         Run<&ZCAview::ToggleMeasures>,
         [](QuenfelView& v, ViewCmdUI& ui) {
             // The same condition as in ToggleMeasures, which turns the setting off for any other
             // channel count.
             ui.Enable(Z(v).ChannelCount() == 1);
             ui.SetCheck(v.State().Measures != 0);
         }},
        {{.first = cmd::kOpenTransformDialog, .menu = kZca},
         Run<&ZCAview::OpenTransformDialog>,
         [](QuenfelView& v, ViewCmdUI& ui) {
             // Stays enabled during transform mode, because the same command also ends it.
             ui.Enable(true);
             ui.SetCheck(Z(v).TransformMode());
         }},
        // The base view's Header has nothing to edit in a ZCA window.
        {{.first = cmd::kEditHeader}, nullptr, Disabled},
        // Compressed: the base view's switch, which does nothing while the
        // view counts dots per pixel; the transform draws true time only.
        {{.first = cmd::kCompressedTime},
         nullptr,
         [](QuenfelView& v, ViewCmdUI& ui) {
             ui.Enable(v.State().DotsPerPixel == 0 && !Z(v).TransformMode());
             ui.SetCheck(v.State().IsCompressed != 0);
         }},
        {{.first = cmd::kSaveToNewZcaFile},
         RunOutsideTransform<&ZCAview::SaveToNewZcaFile>,
         [](QuenfelView& v, ViewCmdUI& ui) { ui.Enable(!Z(v).TransformMode() && !Z(v).Selection().IsEmpty()); }},
        {{.first = cmd::kMakeMapFiles, .text = "Make Map files"}, nullptr, Disabled},
        {{.first = cmd::kFindTdas}, [](QuenfelView&, int) {}},
        {{.first = cmd::kOptions, .text = "&Options...", .menu = "&View", .flags = S},
         Run<&ZCAview::OnOptions>,
         NotInTransform},
        {{.first = cmd::kUndo, .text = "&Undo\tCtrl+Z", .keys = "Ctrl+Z"}, Run<&ZCAview::Undo>, NotInTransform},
        {{.first = cmd::kUndoKey}, Run<&ZCAview::Undo>, NotInTransform},
        // Filters: the built-in ones, none, load, reload and edit.
        {{.first = cmd::kBuiltinFilter1, .menu = kBuiltin}, Filter, NotInTransform},
        {{.first = cmd::kBuiltinFilter2, .menu = kBuiltin}, Filter, NotInTransform},
        {{.first = cmd::kBuiltinFilter3, .menu = kBuiltin}, Filter, NotInTransform},
        {{.first = cmd::kBuiltinFilter4, .menu = kBuiltin}, Filter, NotInTransform},
        {{.first = cmd::kBuiltinFilter5, .menu = kBuiltin}, Filter, NotInTransform},
        {{.first = cmd::kBuiltinFilter6, .menu = kBuiltin}, Filter, NotInTransform},
        {{.first = cmd::kBuiltinFilter7, .menu = kBuiltin}, Filter, NotInTransform},
        {{.first = cmd::kBuiltinFilter8, .menu = kBuiltin}, Filter, NotInTransform},
        {{.first = cmd::kBuiltinFilter9, .menu = kBuiltin}, Filter, NotInTransform},
        {{.first = cmd::kBuiltinFilter0, .menu = kBuiltin}, Filter, NotInTransform},
        {{.first = cmd::kFilterOff, .menu = kFilter}, Filter, NotInTransform},
        {{.first = cmd::kChooseFilterFile, .text = "&Load", .menu = kFilter}, Filter, NotInTransform},
        {{.first = cmd::kReloadFilter, .menu = kFilter},
         Filter,
         [](QuenfelView& v, ViewCmdUI& ui) { ui.Enable(!Z(v).TransformMode() && !v.State().FilterOldString.empty()); }},
        {{.first = cmd::kEditFilter, .menu = kFilter},
         Filter,
         [](QuenfelView& v, ViewCmdUI& ui) { Z(v).OnUpdateEditFilter(&ui); }},
    };
    // The base table is given as the fallback, so commands without a row here are still found
    // there.
    static const CommandTable<QuenfelView> table(rows, &QuenfelView::BaseCommands());
    return table;
}
