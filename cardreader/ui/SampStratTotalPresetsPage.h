#pragma once
// Wizard page 3739: the total dataset, a preset or manual settings (an
// optional delayed start, then a number of days, weeks or calendar months).
// An invalid manual choice leaves the strategy at its last valid settings.
#include "cardreader/ui/SampStratPage.h"
#include "core/VRT64.h"

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QLineEdit;

class SampStratTotalPresetsPage : public SampStratPage {
    Q_OBJECT
public:
    // Control ids.
    enum Id : int {
        kFirstPreset = 3950,
        kManualPreset = 3960,
        kDelay = 3961,
        kDelayPicker = 3962,
        kFirstInterval = 3963,
        kDays = 4044,
        kWeeks = 4045,
        kMonths = 4046
    };
    // The longest manual period from now, in days.
    static constexpr int kMaxDays = 512;

    explicit SampStratTotalPresetsPage(QWidget* parent = nullptr);
    void OnSetActive() override;
    int OnWizardNext() override;
    // Takes the controls' values, checks them and updates the strategy.
    void Refresh();

private:
    void TakeControls();
    bool IsValid() const;
    void OnDateChanged();

    QButtonGroup* presets_;
    QButtonGroup* intervals_;
    QCheckBox* delay_;
    QDateEdit* picker_;
    QLineEdit* counts_[3];
    int preset_ = 0;
    int useDelay_ = 0;
    VRT64 delayDate_;
    int interval_ = 0;
    int count_[3] = {1, 1, 1};
    bool loading_ = false;
};
