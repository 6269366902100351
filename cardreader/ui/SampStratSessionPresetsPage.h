#pragma once
// Wizard page 3737: the daily sessions (a preset) and whether flexible
// fifteen-minute blocks by sun or by time of day are added.
#include "cardreader/ui/SampStratPage.h"

class QButtonGroup;
class QCheckBox;

class SampStratSessionPresetsPage : public SampStratPage {
    Q_OBJECT
public:
    enum Id : int { kFirstPreset = 3951, kBySun = 4038, kByTime = 4039 };

    explicit SampStratSessionPresetsPage(QWidget* parent = nullptr);
    void OnSetActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;

private:
    void Apply();

    QButtonGroup* presets_;
    QCheckBox* bySun_;
    QCheckBox* byTime_;
};
