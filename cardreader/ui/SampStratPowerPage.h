#pragma once
// Wizard page 3714: battery capacity (thirty radios, 100 mAh to 170 Ah) and
// detector type. The radio shown selected is always the capacity the
// strategy computes with.
#include "cardreader/ui/SampStratPage.h"

class QButtonGroup;
class SamplingSlotGraphic;

class SampStratPowerPage : public SampStratPage {
    Q_OBJECT
public:
    enum Id : int { kFirstCapacity = 3970, kFirstDetector = 4004 };

    explicit SampStratPowerPage(QWidget* parent = nullptr);
    void OnSetActive() override;
    int OnWizardBack() override;
    // The radio index of a capacity: the first whose capacity is at least
    // mAh, or 30 (none) above the largest.
    static int CapacityIndex(int mAh);

    SamplingSlotGraphic* Graphic() const { return graphic_; }

private:
    // The ratio text and the picture of the first week's tables.
    void ShowResult();

    SamplingSlotGraphic* graphic_;
    QButtonGroup* capacities_;
    QButtonGroup* detectors_;
};
