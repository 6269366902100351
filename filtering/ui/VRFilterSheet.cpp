/*
 * Keeps the working filter that stands between the pages and the editor. FillPages copies the
 * editor's edited filter into it, the pages change it, and ApplyToEditor hands it back if it
 * differs; the editor then calls SendFilterNotice, which sends that same working filter on.
 */
#include "filtering/ui/VRFilterSheet.h"

#include <cstdint>

#include "display/ui/ViretaCode.h"
#include "filtering/ui/VRFilterPage.h"
#include "filtering/ui/VRFilterPageSynthetic.h"
#include "filtering/ui/VRfilterEdit.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/WindowMessage.h"

VRFilterSheet::VRFilterSheet(VRfilterEdit* editor, QObject* noticeWindow, QWidget* parent)
    : QTabWidget(parent), editor_(editor), notice_(noticeWindow) {
    using K = VRFilterPage::Kind;
    // Page uses a kind's value as index into pages_, so this order has to follow the values of
    // Kind.
    for (K kind : {K::Calls, K::Body, K::Frequencies, K::Slopes, K::Times, K::Sequence, K::Horseshoe})
        pages_.push_back(new VRFilterPage(kind, this));
    synthetic_ = new VRFilterPageSynthetic(this);
    // Pages not in a tab stay hidden children of the sheet.
    for (VRFilterPage* p : pages_) p->hide();
    synthetic_->hide();
    // The Synthetic page shows the working filter whenever it is brought up.
    connect(this, &QTabWidget::currentChanged, this, [this] {
        if (currentWidget() == synthetic_) synthetic_->FillControls(VRfilter(working_));
    });
}

VRFilterPage* VRFilterSheet::Page(int kind) const { return pages_.at(static_cast<std::size_t>(kind)); }

// Leaves the Synthetic page alone; RefreshPages or bringing its tab up fills that one.
void VRFilterSheet::FillPages() {
    working_ = editor_->Edited();
    for (VRFilterPage* p : pages_) p->Fill();
}

void VRFilterSheet::RefreshPages() {
    FillPages();
    synthetic_->FillControls(VRfilter(working_));
}

// Removing a tab does not delete its page, so the pages can be arranged anew each time.
void VRFilterSheet::SetHorseshoeMode(bool on) {
    while (count() > 0) removeTab(0);
    using K = VRFilterPage::Kind;
    std::vector<K> kinds = on ? std::vector<K>{K::Calls, K::Horseshoe}
                              : std::vector<K>{K::Calls, K::Body, K::Frequencies, K::Slopes, K::Times, K::Sequence};
    for (K k : kinds) {
        VRFilterPage* p = Page(static_cast<int>(k));
        addTab(p, p->Caption());
        if (k == K::Times) addTab(synthetic_, QStringLiteral("Synthetic"));
    }
    setCurrentIndex(0);
}

void VRFilterSheet::ApplyToEditor() {
    // An unchanged filter stops here, so the editor's undo copy is not replaced and no notice goes
    // out.
    if (editor_->Edited().Differs(working_)) editor_->TakeChange(working_);
}

void VRFilterSheet::SendFilterNotice() {
    if (notice_) platform::Send(notice_, msgVireta, ViretaCode::kApplyFilter, &working_);
}

void VRFilterSheet::SaveAndClose() { editor_->SaveAndClose(); }
