#pragma once
// Wizard page 3746: the fifteen-minute blocks relative to sunset (first 48)
// and sunrise (last 48).
#include "cardreader/ui/SampStrat15minPage.h"

class SampStrat15minBySunPage : public SampStrat15minPage {
    Q_OBJECT
public:
    explicit SampStrat15minBySunPage(QWidget* parent = nullptr);
    int OnWizardBack() override;
    int OnWizardNext() override;
};
