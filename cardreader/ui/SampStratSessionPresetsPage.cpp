/*
 * Lets the user pick one daily session preset and tick whether flexible blocks by sun or by time
 * are added. Activation loads the controls from the strategy, and each click sends all of them
 * back through Apply, which also refreshes the ratio. The two ticks then decide which of the
 * optional pages Next visits.
 */
#include "cardreader/ui/SampStratSessionPresetsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "cardreader/SamplingStrategy.h"
#include "cardreader/ui/SampStratSheet.h"

namespace {

// The position in this table is the button id and the preset number given to the strategy, so
// reordering the texts would change what each radio selects. The loop that builds the radios
// expects nine entries.
const char* const kSessionTexts[] = {
    "No sampling - flexible options only",
    "Sample continuously, all day and all night",
    "Sample all night from Sunset to Sunrise",
    "Sample for one hour starting at Sunset",
    "Sample for two hours starting at Sunset",
    "Sample 1 hour from Sunset, 1 hour round middle of night, 1 hour till Sunrise",
    "Sample 2 hours from Sunset, 2 hours round middle of night, 2 hours till Sunrise",
    "Sample for 2 hours round Sunrise and 2 hours round Sunset",
    "Sample all daytime from Sunrise to Sunset",
};

}  // namespace

SampStratSessionPresetsPage::SampStratSessionPresetsPage(QWidget* parent)
    : SampStratPage(SampStratSheet::kSessionPresets, QStringLiteral("Use a preset to setup daily sampling sessions"),
                    parent) {
    auto* top = new QVBoxLayout(this);
    top->addWidget(
        new QLabel(QStringLiteral("You can use a preset to simpify setup of daily sampling sessions"), this));
    auto* box = new QGroupBox(this);
    auto* v = new QVBoxLayout(box);
    presets_ = new QButtonGroup(this);
    for (int i = 0; i < 9; ++i) {
        auto* r = Named(new QRadioButton(QString::fromLatin1(kSessionTexts[i]), box), kFirstPreset + i);
        presets_->addButton(r, i);
        v->addWidget(r);
    }
    top->addWidget(box);
    bySun_ = Named(new QCheckBox(QStringLiteral("Include flexible, based on Sunrise, Sunset"), this), kBySun);
    byTime_ = Named(new QCheckBox(QStringLiteral("Include flexible, based on time-of-day"), this), kByTime);
    top->addWidget(bySun_);
    top->addWidget(byTime_);
    top->addWidget(ResultRow());
    top->addStretch(1);
    // All three controls share one handler, since Apply reads the whole page rather than just what
    // was clicked.
    connect(presets_, &QButtonGroup::idClicked, this, [this] { Apply(); });
    connect(bySun_, &QCheckBox::clicked, this, [this] { Apply(); });
    connect(byTime_, &QCheckBox::clicked, this, [this] { Apply(); });
}

void SampStratSessionPresetsPage::OnSetActive() {
    sheet_->SetWizardButtons(SampStratSheet::kBack | SampStratSheet::kNext);
    // A preset number without a radio gives null here, and no new radio is checked.
    if (QAbstractButton* b = presets_->button(strategy_->GetSessionPreset())) b->setChecked(true);
    int sun = 0, time = 0;
    strategy_->GetFlexibleModes(sun, time);
    bySun_->setChecked(sun != 0);
    byTime_->setChecked(time != 0);
    // Runs after all the controls are loaded. Earlier, it would write the old state of the boxes
    // over the modes just read.
    Apply();
}

void SampStratSessionPresetsPage::Apply() {
    strategy_->SetFlexibleModes(bySun_->isChecked() ? 1 : 0, byTime_->isChecked() ? 1 : 0);
    // checkedId is -1 when no radio is selected; the strategy then keeps the preset it has.
    if (presets_->checkedId() >= 0) strategy_->SetSessionPreset(presets_->checkedId());
    ShowRatio();
}

int SampStratSessionPresetsPage::OnWizardBack() { return SampStratSheet::kTotalPresets; }

// Time comes before sun: with both ticked, this leads to the time page, whose own Next leads to
// the sun page. With neither, a preset may still need a position, which is why the strategy is
// asked.
int SampStratSessionPresetsPage::OnWizardNext() {
    int sun = 0, time = 0;
    strategy_->GetFlexibleModes(sun, time);
    if (time) return SampStratSheet::kByTime;
    if (sun) return SampStratSheet::kBySun;
    return strategy_->NeedsPosition() ? SampStratSheet::kPosition : SampStratSheet::kPower;
}
