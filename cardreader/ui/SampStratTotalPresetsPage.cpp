/*
 * Lets the user choose the total sampling period and copies each accepted choice into the strategy
 * behind strategy_. Activation loads the strategy into the member fields and the controls; after
 * that a click, a typed count or a new date leads to Refresh, which reads the controls, checks
 * them and writes the strategy back. The fields are a working copy, so they can hold a refused
 * entry while the strategy keeps its former one. While loading_ is set Refresh does nothing, which
 * keeps half-filled controls from being written back.
 */
#include "cardreader/ui/SampStratTotalPresetsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "cardreader/SamplingStrategy.h"
#include "cardreader/ui/SampStratSheet.h"

namespace {

// The index serves as button id and as the preset number given to the strategy, so the order must
// match the presets of SamplingStrategy. The last entry has index 10 and control id 3960.
const char* const kPresetTexts[] = {
    "Sample from now till battery dies",
    "Sample today only",
    "Sample from today for 2 days",
    "Sample from today for 4 days",
    "Sample from today for 1 week",
    "Sample from today for 2 weeks",
    "Sample from today for 1 month",
    "Sample from today for 2 months",
    "Sample from today for 4 months",
    "Sample from today for 6 months",
    "Use manual settings",
};

// An invalid time, or one without date fields, becomes today, so that the picker is given a real
// date.
QDate ToQDate(const VRT64& t) {
    int y = 0, m = 0, d = 0;
    if (t == VRT64::Invalid || !t.GetDateFields(y, m, d)) return QDate::currentDate();
    return QDate(y, m, d);
}

VRT64 FromQDate(const QDate& d) {
    VRT64 t;
    t.SetDate(d.year(), d.month(), d.day());
    return t;
}

}  // namespace

SampStratTotalPresetsPage::SampStratTotalPresetsPage(QWidget* parent)
    : SampStratPage(SampStratSheet::kTotalPresets, QStringLiteral("Use a preset to setup total sampling dataset"),
                    parent) {
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("You can use a preset to simpify setup of sampling dataset"), this));
    presets_ = new QButtonGroup(this);
    auto* box = new QGroupBox(this);
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < 11; ++i) {
        auto* r = Named(new QRadioButton(QString::fromLatin1(kPresetTexts[i]), box), kFirstPreset + i);
        presets_->addButton(r, i);
        grid->addWidget(r, i, 0, 1, 3);
    }
    delay_ = Named(new QCheckBox(QStringLiteral("Delay start till :"), box), kDelay);
    picker_ = Named(new QDateEdit(box), kDelayPicker);
    picker_->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    picker_->setCalendarPopup(true);
    grid->addWidget(delay_, 11, 0);
    grid->addWidget(picker_, 11, 1);
    intervals_ = new QButtonGroup(this);
    const char* const units[] = {"days", "weeks", "months"};
    for (int i = 0; i < 3; ++i) {
        auto* r = Named(new QRadioButton(QStringLiteral("Sample for "), box), kFirstInterval + i);
        intervals_->addButton(r, i);
        counts_[i] = Named(new QLineEdit(box), kDays + i);
        // Six characters keep the count at 999999 or less, well inside an int.
        counts_[i]->setMaxLength(6);
        grid->addWidget(r, 12 + i, 0);
        grid->addWidget(counts_[i], 12 + i, 1);
        grid->addWidget(new QLabel(QString::fromLatin1(units[i]), box), 12 + i, 2);
        connect(counts_[i], &QLineEdit::textEdited, this, [this] { Refresh(); });
    }
    top->addWidget(box);
    top->addWidget(ResultRow());
    top->addStretch(1);
    connect(presets_, &QButtonGroup::idClicked, this, [this] { Refresh(); });
    connect(intervals_, &QButtonGroup::idClicked, this, [this] { Refresh(); });
    connect(delay_, &QCheckBox::clicked, this, [this] { Refresh(); });
    connect(picker_, &QDateEdit::dateChanged, this, [this] { OnDateChanged(); });
}

void SampStratTotalPresetsPage::OnSetActive() {
    // setDate below emits dateChanged; without this flag OnDateChanged would run Refresh before
    // the counts are filled in.
    loading_ = true;
    preset_ = strategy_->GetTotalPreset();
    strategy_->GetTotalSettings(useDelay_, delayDate_, interval_, count_[0], count_[1], count_[2]);
    VRT64 now;
    now.SetToNow();
    // A start that has passed is replaced by now and the delay is switched off. The comparison
    // comes before the rounding to midnight, so a stored start of today 00:00 counts as passed
    // too.
    if (delayDate_ < now) {
        delayDate_ = now;
        useDelay_ = 0;
    }
    delayDate_.FloorToDay();
    if (QAbstractButton* b = presets_->button(preset_)) b->setChecked(true);
    delay_->setChecked(useDelay_ != 0);
    picker_->setDate(ToQDate(delayDate_));
    if (QAbstractButton* b = intervals_->button(interval_)) b->setChecked(true);
    for (int i = 0; i < 3; ++i) counts_[i]->setText(QString::number(count_[i]));
    loading_ = false;
    Refresh();
}

// delayDate_ is not read here; OnDateChanged keeps it current. Text that is no number gives a
// count of 0, which IsValid refuses for manual settings. With no interval button checked interval_
// becomes 0, because it is used as an index into count_.
void SampStratTotalPresetsPage::TakeControls() {
    preset_ = presets_->checkedId();
    useDelay_ = delay_->isChecked() ? 1 : 0;
    interval_ = intervals_->checkedId() < 0 ? 0 : intervals_->checkedId();
    for (int i = 0; i < 3; ++i) count_[i] = counts_[i]->text().trimmed().toInt();
}

bool SampStratTotalPresetsPage::IsValid() const {
    // The preset is -1 when no button is checked. Presets other than manual pass without a look at
    // the delay or the counts.
    if (preset_ < 0 || preset_ > SamplingStrategy::kManual) return false;
    if (preset_ != SamplingStrategy::kManual) return true;
    VRT64 now;
    now.SetToNow();
    VRT64 end = useDelay_ ? delayDate_ : now;
    end.FloorToDay();
    end = end + VRT64::HalfDay;
    const int count = count_[interval_];
    // An empty period records nothing: a count must be at least 1.
    if (count < 1) return false;
    if (interval_ == SamplingStrategy::kDays)
        end = SamplingStrategy::AddDays(end, count);
    else if (interval_ == SamplingStrategy::kWeeks)
        end = SamplingStrategy::AddWeeks(end, count);
    else
        end = SamplingStrategy::AddMonths(end, count);
    // The limit applies to the time from this moment to noon of the end day. At 15:00 without a
    // delay, 512 days leaves 511 days and 21 hours and passes; at 09:00 it leaves 512 days and 3
    // hours and fails.
    return end != VRT64::Invalid && (end - now).GetValue() < kMaxDays * VRT64::Day;
}

void SampStratTotalPresetsPage::Refresh() {
    if (loading_ || !strategy_) return;
    TakeControls();
    const bool manual = preset_ == SamplingStrategy::kManual;
    delay_->setEnabled(manual);
    picker_->setEnabled(manual);
    for (int i = 0; i < 3; ++i) {
        intervals_->button(i)->setEnabled(manual);
        counts_[i]->setEnabled(manual);
    }
    // Set before the check, so this text is what remains when IsValid fails and ShowRatio is not
    // reached.
    SetResult(QStringLiteral("Invalid manual setting values"));
    if (IsValid()) {
        strategy_->SetTotalPreset(preset_);
        strategy_->SetTotalSettings(useDelay_, delayDate_, interval_, count_[0], count_[1], count_[2]);
        ShowRatio();
    }
    // The battery preset finishes the wizard from this page; the other choices go on to the page
    // that OnWizardNext names.
    sheet_->SetWizardButtons(preset_ == SamplingStrategy::kUntilBatteryDies ? SampStratSheet::kFinish
                                                                            : SampStratSheet::kNext);
}

void SampStratTotalPresetsPage::OnDateChanged() {
    if (loading_) return;
    delayDate_ = FromQDate(picker_->date());
    Refresh();
}

// The strategy is not written here, since Refresh has stored the last accepted choice at the
// change itself.
int SampStratTotalPresetsPage::OnWizardNext() {
    TakeControls();
    return SampStratSheet::kSessionPresets;
}
