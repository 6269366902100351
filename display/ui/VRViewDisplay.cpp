// The zero-crossing view's keys, display modes, smoothing steps and filter
// commands: each updates the view's own flags and configuration keys and
// posts the painter job that scrolls, refilters or redraws.
#include "display/ui/VRView.h"

#include "core/VRconfiguration.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/VRChildFrame.h"

#include <QApplication>

namespace {

// The smoothing value posted for a level: level 0 -> 32 halving to 4 -> 2.
int SmoothingValue(int level) {
    static constexpr int kValues[] = {32, 16, 8, 4, 2};
    // A level outside 0 to 4 gives 0 instead of reading past the table.
    return level >= 0 && level < 5 ? kValues[level] : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// keys

void VRView::OnHomeKey() { PostKeyStep(0, NavigateCode::kHome); }
void VRView::OnEndKey() { PostKeyStep(0, NavigateCode::kEnd); }
void VRView::OnLeftKey() { PostKeyStep(theConfiguration.PO_General_MeasureMode, NavigateCode::kLeft); }
void VRView::OnRightKey() { PostKeyStep(theConfiguration.PO_General_MeasureMode, NavigateCode::kRight); }

void VRView::OnNumberKey(int number) {
    // Any unfinished action is ended first, before the redraw for the number is posted.
    EndPendingAction();
    PostRedraw(number);
}

void VRView::EditHeader() { SendToMainWindow(ViretaCode::kHeaderEdit, this); }

void VRView::ShowHeaderBar() { SendToMainWindow(ViretaCode::kHeaderEditQuick, this); }

void VRView::ToggleMeasures() {
    // The cast gives null when the parent is absent or another kind of frame, hence the test
    // before the window is hidden.
    auto* frame = qobject_cast<VRChildFrame*>(ParentFrame());
    if (state_.Measures) {
        state_.Measures = 0;
        if (frame) frame->ShowMeasureWindow(0);
        repaint();
        PostMeasures(MeasuresCode::kOff);
    } else {
        state_.Measures = 1;
        UpdateMeasureBar();
        repaint();
        // The painter takes the switched state with the redraw; its measuring
        // job then finds Measures on.
        PostRedraw(0, state_.StartIndex);
        PostMeasures(MeasuresCode::kOn);
    }
}

// ---------------------------------------------------------------------------
// alternate views and display modes

void VRView::ToggleAlternateView() {
    EndPendingAction();
    PushUndoState();
    // Any alternate mode goes back to the plain view and keeps only the vertical bit; from the
    // plain view the configured alternate mode is taken whole. The undo state is pushed before
    // this, while the old mode is still in place.
    const int mode =
        (displayMode_ & ~kModeVertical) != 0 ? (displayMode_ & kModeVertical) : theConfiguration.ViewTypeAlt;
    displayMode_ = mode;
    theConfiguration.ViewType = mode;
    drawingComplete_ = 0;
    ShowModeChange();
}

void VRView::CycleAlternateView() {
    EndPendingAction();
    const int allowed = theConfiguration.AltViewCycleState;
    // Without one of the six low bits set, the search loop below would never end.
    if ((allowed & 0x3F) == 0) return;
    // Starts after the current position and wraps from 5 to 0. With allowed = 0x0A and altCycle_ =
    // 1, position 2 is not allowed, so it stops at 3, kModeCycles. With a single bit set it comes
    // round to the same position.
    int p = altCycle_ + 1;
    if (p > 5) p = 0;
    while (!(allowed & (1 << p))) p = p == 5 ? 0 : p + 1;
    altCycle_ = p;
    PushUndoState();
    static constexpr int kModeAt[] = {0, kModeSlope, kModeTbc, kModeCycles, -1, kModeCompTrue};
    // The -1 at position 4 leaves the display mode as it was.
    if (kModeAt[p] >= 0) displayMode_ = kModeAt[p];
    theConfiguration.ViewTypeAlt = displayMode_;
    drawingComplete_ = 0;
    PostResetBuffers();
    PostRedraw();
}

// Fits the frame's height to the vertical bit, then resets the buffers before the redraw that
// needs them. The mode is only read here, so callers must have set displayMode_ already.
void VRView::ShowModeChange() {
    if (QuenfelFrame* frame = ParentFrame()) {
        if (displayMode_ & kModeVertical)
            frame->DoubleHeight();
        else
            frame->RestoreHeight();
    }
    PostResetBuffers();
    PostRedraw();
}

void VRView::ShowSlopeView() { ShowModeChange(); }
void VRView::ShowTbcView() { ShowModeChange(); }
void VRView::ShowCyclesView() { ShowModeChange(); }
void VRView::ShowMode8View() { ShowModeChange(); }
void VRView::ShowFreqOnly() { ShowModeChange(); }

void VRView::ShowCompTrueView() {
    PostResetBuffers();
    PostKeyStep(theConfiguration.PO_General_MeasureMode, NavigateCode::kFirstVisible);
}

void VRView::ApplyDivratioChange() {
    state_.ApplyChangeDivrat();
    PostRedraw();
}

// The handlers below run when the new value is already in state_; the whole state is written to
// the configuration, so one routine serves them all.
void VRView::StoreStateAndRedraw() {
    theConfiguration.ViretaViewState = state_.Write();
    PostRedraw();
}

void VRView::OnCyclesSet() { StoreStateAndRedraw(); }
void VRView::OnTimeSet() { StoreStateAndRedraw(); }
void VRView::OnSmoothingSet() { StoreStateAndRedraw(); }
void VRView::OnSlopeAutoSet() { StoreStateAndRedraw(); }
void VRView::OnSlopeTransitionsSet() { StoreStateAndRedraw(); }
void VRView::OnTbcFrequencyScaleSet() { StoreStateAndRedraw(); }
void VRView::OnTbcTimeScaleSet() { StoreStateAndRedraw(); }
void VRView::OnTbcMinGapSet() { StoreStateAndRedraw(); }
void VRView::OnTbcPixelsPerBarSet() { StoreStateAndRedraw(); }

// The two magnifications have configuration keys of their own, so the full state is not written
// here.
void VRView::OnAltTrueMagnificationSet() {
    theConfiguration.AltStateMicrosecondsPerPixelTrue = state_.MicrosecondsPerPixelAltTrue;
    Redraw();
}

void VRView::OnAltCompMagnificationSet() {
    theConfiguration.AltStateMicrosecondsPerPixelComp = state_.MicrosecondsPerPixelAltComp;
    Redraw();
}

void VRView::ReopenAtStart() {
    // The file list's current file takes precedence; a view without a list reopens its document.
    OpenFile(selector_ ? selector_->GetCurrentPath() : DocumentPath(), state_.StartIndex, 0);
}

// ---------------------------------------------------------------------------
// smoothing and filters

void VRView::IncreaseSmoothing() {
    if (smoothing_ >= 5) return;
    // Posts the value for the level being left, then counts up: the step from 0 to 1 posts 32, the
    // step from 4 to 5 posts 2, and at 5 nothing more happens.
    PostSetFilter(nullptr, std::string(), SmoothingValue(smoothing_), FilterCode::kSmoothing);
    ++smoothing_;
}

void VRView::DecreaseSmoothing() {
    if (smoothing_ <= 0) return;
    --smoothing_;
    if (smoothing_ == 0) {
        // Back at level 0 the filter is switched off; a non-empty filter text is first remembered
        // in FilterOldString.
        if (!state_.FilterString.empty()) state_.FilterOldString = state_.FilterString;
        FilterOff();
        return;
    }
    // Subtracts one so as to repeat the value that led up to this level: going from 3 to 2 posts
    // 16, as the step from 1 to 2 did.
    PostSetFilter(nullptr, std::string(), SmoothingValue(smoothing_ - 1), FilterCode::kSmoothing);
}

void VRView::SetBuiltinFilter(int n) { PostSetFilter(nullptr, std::string(), n, FilterCode::kBuiltin); }
void VRView::FilterOff() { PostSetFilter(nullptr, std::string(), 0, FilterCode::kOff); }
void VRView::ReloadFilter() { PostSetFilter(nullptr, std::string(), 0, FilterCode::kReload); }
void VRView::SaveFilter() { PostSetFilter(nullptr, std::string(), 0, FilterCode::kSave); }

namespace {

// Fills in a path only when none is set. Folder and name are joined without a separator, so
// FilterFolder has to end with one.
void DefaultFilterPath(const char* name) {
    if (!theConfiguration.FilterPath.empty()) return;
    if (theConfiguration.FilterFolder.empty()) theConfiguration.FilterFolder = theDefaultFolder;
    theConfiguration.FilterPath = theConfiguration.FilterFolder + name;
}

}  // namespace

void VRView::ChooseFilterFile() {
    DefaultFilterPath("default.vrf");
    // The base runs the dialog and leaves its outcome in filterDialogAccepted_; after a cancel no
    // job is posted and the current filter stays.
    QuenfelView::ChooseFilterFile();
    if (filterDialogAccepted_) PostSetFilter(nullptr, theConfiguration.FilterPath, 0, FilterCode::kSpec);
}

void VRView::ChooseScanFile() {
    DefaultFilterPath("default.vrs");
    QuenfelView::ChooseScanFile();
    if (filterDialogAccepted_) PostSetFilter(nullptr, theConfiguration.FilterPath, 0, FilterCode::kSpec);
}

void VRView::SaveFilterAs() {
    // The filter in use is written under the chosen name and then used from
    // there; loading the chosen file instead would lose the filter.
    QuenfelView::SaveFilterAs();
    if (filterDialogAccepted_) PostSetFilter(nullptr, theConfiguration.FilterPath, 0, FilterCode::kSaveAs);
}

void VRView::NewFilter() {
    // The current filter is switched off before the base starts the new one, whatever comes of
    // that.
    PostSetFilter(nullptr, std::string(), 0, FilterCode::kOff);
    QuenfelView::NewFilter();
}

void VRView::EditFilter() {
    if (dataReady_ == 1) EditFilterFile(display_.filterLabel);
}

void VRView::NewScan() {
    auto& edit = CallViewServices::Instance().editScanFile;
    // An empty name asks for a new scan, whereas EditScan passes the current one. The result is
    // then loaded from FilterPath, and only if the editor reports success.
    if (edit && edit(std::string())) PostSetFilter(nullptr, theConfiguration.FilterPath, 0, FilterCode::kSpec);
}

void VRView::EditScan() {
    auto& edit = CallViewServices::Instance().editScanFile;
    if (edit && edit(state_.FilterString)) PostSetFilter(nullptr, theConfiguration.FilterPath, 0, FilterCode::kSpec);
}

void VRView::ApplyFilterObject(VRfilter* filter) {
    if (filter) PostSetFilter(filter, std::string(), 0, FilterCode::kEdited);
}

// Filter mode -1 enables editing and saving a filter, -2 editing a scan, so the two kinds are
// never available together.
void VRView::OnUpdateEditFilter(ViewCmdUI* ui) { ui->Enable(dataReady_ == 1 && display_.filterMode == -1); }
void VRView::OnUpdateSaveFilter(ViewCmdUI* ui) { ui->Enable(dataReady_ == 1 && display_.filterMode == -1); }
void VRView::OnUpdateSaveFilterAs(ViewCmdUI* ui) { ui->Enable(dataReady_ == 1 && display_.filterMode == -1); }
void VRView::OnUpdateEditScan(ViewCmdUI* ui) { ui->Enable(dataReady_ == 1 && display_.filterMode == -2); }
