// The zero-crossing view's context menus, the paste of calls and the
// full-spectrum panel's commands.
#include "display/ui/VRView.h"

#include "core/VRconfiguration.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/CallViewServices.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

namespace {

constexpr const char* kCallsHeader = "Vireta ZCA Data";

// Left and top edges count as inside, right and bottom as outside: a rectangle from 10 to 20 holds
// x = 10 to 19. An empty rectangle holds no point, so without a dragged area this is false.
bool Holds(const VRRect& r, QPoint p) {
    return !r.IsEmpty() && p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

// Both ends are included, and the ids between them must be numbered without gaps or strangers: an
// id inserted between kTbcGap5 and kTbcGap100 would show up in the menu.
void Add(std::vector<ContextMenuEntry>& to, const char* submenu, int first, int last) {
    for (int id = first; id <= last; ++id) to.push_back({submenu, id});
}

}  // namespace

// Entries hold ids only; a null submenu puts them at the top level, and id 0 names no command but
// divides groups. An unknown menuId gives an empty list.
std::vector<ContextMenuEntry> VRView::ContextMenuEntries(int menuId) {
    std::vector<ContextMenuEntry> e;
    switch (menuId) {
    case kMenuFullSpectrum:
        e = {{nullptr, cmd::kCloseFullSpectrum},
             {nullptr, 0},
             {nullptr, cmd::kShowOscillogram},
             {nullptr, cmd::kShowSpectrum},
             {nullptr, 0},
             {nullptr, cmd::kToggleFullSpectrumDoubleWidth},
             {nullptr, cmd::kToggleFullSpectrumAllScreen}};
        break;
    case kMenuRubberBand: e = {{nullptr, cmd::kCopyCalls}, {nullptr, cmd::kDeleteCalls}}; break;
    case kMenuSlopePanel:
        e = {{nullptr, cmd::kSlopeAuto}, {nullptr, 0}};
        Add(e, nullptr, cmd::kSlopeTransitions40, cmd::kSlopeTransitions320);
        break;
    case kMenuTbcPanel:
        Add(e, "Frequency scale", cmd::kTbcFrequency10Hz, cmd::kTbcFrequencyLog);
        Add(e, "Time scale", cmd::kTbcTime100ms, cmd::kTbcTimeLog);
        Add(e, "Minimum gap", cmd::kTbcGap5, cmd::kTbcGap100);
        Add(e, "Pixels per bar", cmd::kTbcPixelsPerBar1, cmd::kTbcPixelsPerBar16);
        break;
    case kMenuCyclesPanel:
        e = {{nullptr, cmd::kCyclesAxisCycles}, {nullptr, cmd::kCyclesAxisTime}, {nullptr, 0}};
        Add(e, nullptr, cmd::kSmoothingNone, cmd::kSmoothingOver5);
        break;
    case kMenuCompTruePanel:
        Add(e, nullptr, cmd::kAltTrueTimeF1, cmd::kAltTrueTimeF4);
        e.push_back({nullptr, 0});
        Add(e, nullptr, cmd::kAltCompressedF6, cmd::kAltCompressedF9);
        break;
    case kMenuPanel1: e = {{nullptr, cmd::kPasteCalls}, {nullptr, 0}, {nullptr, cmd::kShowFullSpectrum}}; break;
    default: break;
    }
    return e;
}

void VRView::OnContextMenuAt(QWidget*, QPoint screenPoint) {
    if (!dataReady_) return;
    const QPoint p = mapFromGlobal(screenPoint);
    // Kept in the view's own coordinates, so that a command chosen from the menu can still know
    // where the click was.
    clickPoint_ = p;
    int menu = 0;
    // The order decides where areas overlap: a shown full spectrum comes before the dragged
    // rectangle, and that before the ordinary panel menus.
    if ((fullSpectrum_ & kFsShown) && InPanel1(p)) {
        menu = kMenuFullSpectrum;
    } else if (Holds(dragRect_, p) && theConfiguration.DragAction == 0) {
        menu = kMenuRubberBand;
    } else if (InPanel2(p)) {
        // The vertical bit is masked out so that a panel has the same menu in both arrangements. A
        // mode without a case leaves menu at 0 and nothing opens.
        switch (displayMode_ & ~kModeVertical) {
        case kModeSlope: menu = kMenuSlopePanel; break;
        case kModeTbc: menu = kMenuTbcPanel; break;
        case kModeCycles: menu = kMenuCyclesPanel; break;
        case kModeCompTrue: menu = kMenuCompTruePanel; break;
        default: break;
        }
    } else if (InPanel1(p)) {
        menu = kMenuPanel1;
    }
    if (menu == 0) return;
    auto& show = CallViewServices::Instance().showContextMenu;
    if (!show) return;
    contextMenuId_ = menu;
    contextMenu_ = show(this, ContextMenuEntries(menu), screenPoint);
}

bool VRView::ClipboardHoldsCalls() {
    const QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasText() && data->text().startsWith(QLatin1String(kCallsHeader));
}

void VRView::OnPasteCalls() {
    // Checked again because the clipboard can change after the menu item was enabled; this also
    // covers the missing clipboard before it is used below.
    if (!ClipboardHoldsCalls()) return;
    const QByteArray text = QApplication::clipboard()->text().toLatin1();
    // The paste has no source area, hence the empty rectangle; the cursor's x gives the place.
    PostSelectionEdit(text.toStdString(), VRRect(), cursor_.x(), EditRangeCode::kPaste);
}

void VRView::ShowFullSpectrum() {
    fullSpectrum_ |= kFsShown;
    PostFullSpectrumOption(FullSpectrumCode::kShow);
}

void VRView::CloseFullSpectrum() {
    fullSpectrum_ &= ~kFsShown;
    PostFullSpectrumOptionAt(FullSpectrumCode::kClose, QPoint());
}

void VRView::ShowOscillogram() {
    // Choosing the kind already shown posts no job. ShowSpectrum has the mirrored test, since both
    // work on the same bit.
    if (fullSpectrum_ & kFsOscillogram) return;
    fullSpectrum_ |= kFsOscillogram;
    PostFullSpectrumOptionAt(FullSpectrumCode::kOscOrSpectrum, QPoint());
}

void VRView::ShowSpectrum() {
    if (!(fullSpectrum_ & kFsOscillogram)) return;
    fullSpectrum_ &= ~kFsOscillogram;
    PostFullSpectrumOptionAt(FullSpectrumCode::kOscOrSpectrum, QPoint());
}

void VRView::ToggleFullSpectrumDoubleWidth() {
    // Flips the bit before posting, so the check mark and the job see the new state.
    fullSpectrum_ ^= kFsDouble;
    PostFullSpectrumOption(FullSpectrumCode::kWidths);
}

void VRView::ToggleFullSpectrumAllScreen() {
    fullSpectrum_ ^= kFsAllScreen;
    PostFullSpectrumOption(FullSpectrumCode::kWidths);
}
