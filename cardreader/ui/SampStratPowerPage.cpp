/*
 * Offers the battery capacities and detector types as two radio groups and passes each choice to
 * the strategy. The button ids are the capacity's index in kCapacities and the detector type's
 * number, so a click needs no further lookup. After activation and after each click, the ratio
 * text and the slot picture are both worked out again from the strategy. This is the last page, so
 * its buttons are Back and Finish.
 */
#include "cardreader/ui/SampStratPowerPage.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "cardreader/SamplingStrategy.h"
#include "cardreader/ui/SampStratSheet.h"
#include "cardreader/ui/SamplingSlotGraphic.h"

namespace {

// Up to 7500 in mAH ("6000 mAH"), from 10000 in AH ("170 AH").
QString CapacityText(int mAh) {
    if (mAh < 10000) return QStringLiteral("%1 mAH").arg(mAh);
    // Dividing by a floating-point number keeps fractions: 12500 would read "12.5 AH".
    return QStringLiteral("%1 AH").arg(mAh / 1000.0);
}

}  // namespace

SampStratPowerPage::SampStratPowerPage(QWidget* parent)
    : SampStratPage(SampStratSheet::kPower, QStringLiteral("Power Consumption Options"), parent) {
    auto* top = new QVBoxLayout(this);
    auto* capacityBox = new QGroupBox(QStringLiteral("Select battery capacity"), this);
    auto* grid = new QGridLayout(capacityBox);
    capacities_ = new QButtonGroup(this);
    for (int i = 0; i < SamplingStrategy::kCapacityCount; ++i) {
        auto* r =
            Named(new QRadioButton(CapacityText(SamplingStrategy::kCapacities[i]), capacityBox), kFirstCapacity + i);
        capacities_->addButton(r, i);
        // Fills columns of ten from the top down: i = 23 lands in row 3, column 2.
        grid->addWidget(r, i % 10, i / 10);
    }
    top->addWidget(capacityBox);
    auto* detectorBox = new QGroupBox(QStringLiteral("Select detector type"), this);
    auto* h = new QHBoxLayout(detectorBox);
    detectors_ = new QButtonGroup(this);
    const char* const names[] = {"Tessibrook", "QX1", "QX2"};
    for (int i = 0; i < 3; ++i) {
        auto* r = Named(new QRadioButton(QString::fromLatin1(names[i]), detectorBox), kFirstDetector + i);
        // Only the first detector can be picked by hand; the other two are shown greyed.
        r->setEnabled(i == 0);
        detectors_->addButton(r, i);
        h->addWidget(r);
    }
    top->addWidget(detectorBox);
    top->addWidget(ResultRow());
    graphic_ = new SamplingSlotGraphic(this);
    top->addWidget(graphic_);
    top->addStretch(1);
    // idClicked comes from user clicks only, so checking a radio in OnSetActive does not run this
    // handler.
    connect(capacities_, &QButtonGroup::idClicked, this, [this](int i) {
        strategy_->SetCapacity(SamplingStrategy::kCapacities[i]);
        ShowResult();
    });
    connect(detectors_, &QButtonGroup::idClicked, this, [this](int i) {
        strategy_->SetDetectorType(i);
        ShowResult();
    });
}

// Scans in table order and stops at the first entry large enough, so 0 mAh gives index 0. The
// value kCapacityCount means no radio fits and must not be used as an index.
int SampStratPowerPage::CapacityIndex(int mAh) {
    for (int i = 0; i < SamplingStrategy::kCapacityCount; ++i)
        if (SamplingStrategy::kCapacities[i] >= mAh) return i;
    return SamplingStrategy::kCapacityCount;
}

void SampStratPowerPage::OnSetActive() {
    sheet_->SetWizardButtons(SampStratSheet::kBack | SampStratSheet::kFinish);
    const int index = CapacityIndex(strategy_->GetCapacity());
    if (index < SamplingStrategy::kCapacityCount) {
        capacities_->button(index)->setChecked(true);
        // The strategy takes the capacity the page shows selected: a stored
        // 0 mAh (or one between two radios) would otherwise grant less than
        // the radio says, and Finish would write tables with no recording.
        strategy_->SetCapacity(SamplingStrategy::kCapacities[index]);
    } else {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is off
        // while the radios are cleared. The strategy keeps its larger capacity until the user
        // picks a radio.
        capacities_->setExclusive(false);
        for (QAbstractButton* b : capacities_->buttons()) b->setChecked(false);
        capacities_->setExclusive(true);
    }
    // button() gives null for a type without a radio, and the selection then stays as it is.
    if (QAbstractButton* b = detectors_->button(strategy_->GetDetectorType())) b->setChecked(true);
    ShowResult();
}

void SampStratPowerPage::ShowResult() {
    ShowRatio();
    // The picture covers seven nights and is taken from the strategy after ShowRatio has put it
    // back to its state before the calculation.
    graphic_->SetNights(SamplingSlotGraphic::NightsOf(*strategy_, 7));
}

// The pages before this one lead to the position page whenever the strategy needs a position, so
// Back returns there first.
int SampStratPowerPage::OnWizardBack() {
    if (strategy_->NeedsPosition()) return SampStratSheet::kPosition;
    int sun = 0, time = 0;
    strategy_->GetFlexibleModes(sun, time);
    return time ? SampStratSheet::kByTime : SampStratSheet::kSessionPresets;
}
