/*
 * Builds the frame window in which a view and an optional measures bar stand side by side, chooses
 * where that window opens and adds the record-buddy menu to the base frame's commands. One
 * container widget holds both, and SetView may come before or after OnCreate, which takes the bar
 * from the shared factory. The buddy commands keep no state in the frame: handler and update rule
 * both work on theConfiguration.RecordBuddyMode, so the frames share one mode.
 */
#include "display/ui/VRChildFrame.h"

#include "core/ProgramLog.h"
#include "core/VRconfiguration.h"
#include "display/QuenfelViewTables.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/VRDialogBar.h"

#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>

// Returned by reference so that the provider can assign it. OnCreate reads it, so it must be set
// before then; a frame created earlier stays without a bar.
std::function<VRDialogBar*(QWidget*)>& VRChildFrame::MeasureBarFactory() {
    static std::function<VRDialogBar*(QWidget*)> factory;
    return factory;
}

VRChildFrame::VRChildFrame(QWidget* parent) : QuenfelFrame(parent) {
    container_ = new QWidget;
    layout_ = new QHBoxLayout(container_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    SetContent(container_);
}

VRChildFrame::~VRChildFrame() { LogEvent("VRChildFrame DTOR "); }

// Index 0 keeps the view left of the bar whichever is added first; stretch 1 against the bar's 0
// gives it the width left over.
void VRChildFrame::SetView(QWidget* view) { layout_->insertWidget(0, view, 1); }

int VRChildFrame::OnCreate(QMdiArea* area) {
    if (QuenfelFrame::OnCreate(area) != 0) return -1;
    if (auto& make = MeasureBarFactory(); make && !measureBar_) {
        measureBar_ = make(container_);
        if (measureBar_) {
            layout_->addWidget(measureBar_, 0);
            measureBar_->hide();
        }
    }
    return 0;
}

namespace {
constexpr int kPlaceStep = 24;  // pixels between windows that would cover each other
}  // namespace

void VRChildFrame::PreCreateWindow() {
    VRRect r = frameRect_;
    // Without a stored rectangle the window takes a useful share of the
    // area, a step beside the windows already there.
    if (QMdiArea* area = mdiArea(); area && !QuenfelViewTables::HasStoredFrame(StoredState().RectFrame)) {
        const QSize room = area->viewport()->size();
        // The area's list already holds this window, hence the minus one: with two others open, 2
        // is passed.
        r = QuenfelViewTables::FirstFrameRect(room.width(), room.height(),
                                              static_cast<int>(area->subWindowList().size()) - 1);
    }
    // A window never hides another exactly: one whose place is taken moves
    // a step down and right (its size stays as stored).
    if (QMdiArea* area = mdiArea(); area && r.top >= 0) {
        const auto taken = [&](int left, int top) {
            for (QMdiSubWindow* other : area->subWindowList())
                if (other != this && other->isVisible() && other->pos() == QPoint(left, top)) return true;
            return false;
        };
        // Only an exact match of the corner counts. With visible windows at (0, 0) and (24, 24), a
        // third stored at (0, 0) opens at (48, 48). After 16 steps, 384 pixels, the search ends
        // and the place reached is used even if it is taken.
        for (int step = 0; step < 16 && taken(r.left, r.top); ++step) {
            r.left += kPlaceStep;
            r.top += kPlaceStep;
            r.right += kPlaceStep;
            r.bottom += kPlaceStep;
        }
    }
    if (r.top >= 0)
        setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    else
        resize(r.right, r.bottom);
}

void VRChildFrame::ShowMeasureWindow(int show) {
    if (measureBar_) measureBar_->setVisible(show != 0);
}

void VRChildFrame::OnUpdateBuddyMode(ViewCmdUI* ui) {
    const int mode = theConfiguration.RecordBuddyMode;
    // The modes do not follow the order of the command ids: 33485 is mode 1 and 33484 is mode 2,
    // so a mode cannot be had by subtracting from the id.
    switch (ui->id) {
    case cmd::kBuddyAlwaysUpdate: ui->SetCheck(mode == 0); break;
    case cmd::kBuddyUpdateIfPassFilter: ui->SetCheck(mode == 1); break;
    case cmd::kBuddyNoUpdate: ui->SetCheck(mode == 2); break;
    default: break;
    }
}

void VRChildFrame::OnBuddyMode(int id) {
    switch (id) {
    case cmd::kBuddyAlwaysUpdate: theConfiguration.RecordBuddyMode = 0; break;
    case cmd::kBuddyUpdateIfPassFilter: theConfiguration.RecordBuddyMode = 1; break;
    case cmd::kBuddyNoUpdate: theConfiguration.RecordBuddyMode = 2; break;
    default: break;
    }
}

const CommandTable<QuenfelFrame>& VRChildFrame::Commands() const {
    using F = QuenfelFrame;
    constexpr CommandRow<F>::Handler kSetBuddyMode = &CallMember<&VRChildFrame::OnBuddyMode, F>;
    constexpr CommandRow<F>::Rule kBuddyMode = &CallRule<&VRChildFrame::OnUpdateBuddyMode, F>;
    constexpr const char* kBuddyMenu = "Re&cord|Record &buddy";
    static const CommandRow<F> rows[] = {
        {{.first = cmd::kBuddyAlwaysUpdate, .text = "Always &update", .menu = kBuddyMenu}, kSetBuddyMode, kBuddyMode},
        {{.first = cmd::kBuddyUpdateIfPassFilter, .text = "Update if &pass filter", .menu = kBuddyMenu},
         kSetBuddyMode,
         kBuddyMode},
        {{.first = cmd::kBuddyNoUpdate, .text = "&No update", .menu = kBuddyMenu}, kSetBuddyMode, kBuddyMode},
    };
    static const CommandTable<F> table(rows, &QuenfelFrame::BaseCommands());
    return table;
}
