/*
 * Runs the sampling wizard: it owns the strategy that the pages edit, shows one page at a time and
 * moves between them by dialog number. A page's Back or Next handler returns the number of the
 * page to go to, and Activate switches the stack and lets that page load itself from the strategy.
 * Pages set the buttons when they become active and call back here for the ratio text. The pages
 * must be linked before the first one is activated, which happens when the dialog is first shown.
 */
#include "cardreader/ui/SampStratSheet.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "cardreader/ui/SampStrat15minBySunPage.h"
#include "cardreader/ui/SampStrat15minPage.h"
#include "cardreader/ui/SampStratPositionPage.h"
#include "cardreader/ui/SampStratPowerPage.h"
#include "cardreader/ui/SampStratSessionPresetsPage.h"
#include "cardreader/ui/SampStratTotalPresetsPage.h"
#include "platform/SectorBytes.h"

SampStratSheet::SampStratSheet(const QString& caption, QWidget* parent, int firstPage)
    : QDialog(parent), first_(firstPage) {
    setWindowTitle(caption);
    // The strategy is set up before the pages are linked to it and long before one reads it.
    strategy_.Init(platform::kSectorBytes);
    auto* top = new QVBoxLayout(this);
    caption_ = new QLabel(this);
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    top->addWidget(caption_);
    stack_ = new QStackedWidget(this);
    top->addWidget(stack_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    back_ = new QPushButton(QStringLiteral("< &Back"), this);
    next_ = new QPushButton(QStringLiteral("&Next >"), this);
    finish_ = new QPushButton(QStringLiteral("Finish"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // With autoDefault on, a focused button could take over the Enter key; SetWizardButtons names
    // the default button instead.
    for (QPushButton* b : {back_, next_, finish_, cancel_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    top->addLayout(buttons);
    connect(back_, &QPushButton::clicked, this, &SampStratSheet::OnBack);
    connect(next_, &QPushButton::clicked, this, &SampStratSheet::OnNext);
    connect(finish_, &QPushButton::clicked, this, &SampStratSheet::OnFinish);
    connect(cancel_, &QPushButton::clicked, this, &SampStratSheet::reject);
    LinkPages();
}

SampStratSheet::~SampStratSheet() = default;

// The order here is what the constructor's firstPage counts: 0 is the total presets page and 5 the
// power page. Pages share one strategy by pointer, so an edit on one is seen by the next.
void SampStratSheet::LinkPages() {
    pages_ = {new SampStratTotalPresetsPage(this), new SampStratSessionPresetsPage(this), new SampStrat15minPage(this),
              new SampStrat15minBySunPage(this),   new SampStratPositionPage(this),       new SampStratPowerPage(this)};
    for (SampStratPage* p : pages_) {
        p->Link(this, &strategy_);
        stack_->addWidget(p);
    }
}

SampStratPage* SampStratSheet::Page(int dialogId) const {
    for (SampStratPage* p : pages_)
        if (p->DialogId() == dialogId) return p;
    return nullptr;
}

SampStratPage* SampStratSheet::CurrentPage() const { return static_cast<SampStratPage*>(stack_->currentWidget()); }

int SampStratSheet::CurrentPageId() const { return CurrentPage() ? CurrentPage()->DialogId() : -1; }

void SampStratSheet::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only the first show opens the starting page; showing the dialog again keeps the page the
    // user was on.
    if (started_) return;
    started_ = true;
    // A starting index outside the page list falls back to the first page.
    const int index = first_ >= 0 && first_ < static_cast<int>(pages_.size()) ? first_ : 0;
    Activate(pages_[static_cast<std::size_t>(index)]->DialogId());
}

// An unknown number leaves the current page and caption as they are. OnSetActive comes last, so
// the page loads its controls once it is the current one.
void SampStratSheet::Activate(int dialogId) {
    SampStratPage* p = Page(dialogId);
    if (!p) return;
    stack_->setCurrentWidget(p);
    caption_->setText(p->Caption());
    p->OnSetActive();
}

// Next and Finish replace each other: with kFinish set, Next is hidden and Finish becomes the
// default button, otherwise the reverse.
void SampStratSheet::SetWizardButtons(int buttons) {
    back_->setEnabled(buttons & kBack);
    next_->setVisible(!(buttons & kFinish));
    next_->setEnabled(buttons & kNext);
    finish_->setVisible(buttons & kFinish);
    finish_->setDefault(buttons & kFinish);
    next_->setDefault(!(buttons & kFinish));
}

void SampStratSheet::OnBack() {
    if (!CurrentPage() || !back_->isEnabled()) return;
    const int to = CurrentPage()->OnWizardBack();
    // A negative number is the page's way of refusing to move, as the position page does on
    // invalid input.
    if (to >= 0) Activate(to);
}

void SampStratSheet::OnNext() {
    // Next is hidden on the finishing page, so the visibility test keeps this from moving on from
    // there.
    if (!CurrentPage() || !next_->isEnabled() || !next_->isVisible()) return;
    const int to = CurrentPage()->OnWizardNext();
    if (to >= 0) Activate(to);
}

void SampStratSheet::OnFinish() { done(kFinished); }

// Describes the ratio of the current strategy without changing it. A strategy that runs until the
// battery dies is given as 100 % with no calculation.
QString SampStratSheet::ShowSamplingRatio() {
    if (strategy_.IsUntilBatteryDies()) return QStringLiteral("100 %");
    const SamplingStrategy kept = strategy_;
    double ratio = 0;
    const int ok = strategy_.ComputeSamplingRatio(ratio);
    // The calculation runs on the live strategy, so the copy is put back before the result is
    // tested, which covers failure as well as success.
    strategy_.Assign(kept);
    if (!ok) return QStringLiteral("Cannot calc sampling ratio - check position");
    // The ratio is a fraction: 0.25 is shown as 25.0.
    return QString::asprintf("Nett sampling ratio %5.1f (%%)", ratio * 100.0);
}
