#pragma once
// Wizard page 3745: 96 fifteen-minute blocks by time of day, in 24 hour
// rows whose bars invert their four boxes. SampStrat15minBySunPage is the
// same page on the sun-relative blocks.
#include <array>

#include "cardreader/ui/SampStratPage.h"

class QCheckBox;
class QPushButton;

class SampStrat15minPage : public SampStratPage {
    Q_OBJECT
public:
    enum Id : int { kFirstBox = 4100, kFirstBar = 4040, kClearAll = 4036, kSetAll = 4037 };

    explicit SampStrat15minPage(QWidget* parent = nullptr);
    void OnSetActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;

    void OnBox(int bin);
    void OnBar(int hour);
    void OnClearAll() { SetAll(0); }
    void OnSetAll() { SetAll(1); }

protected:
    SampStrat15minPage(int dialogId, const QString& caption, const QString& header, bool bySun, QWidget* parent);
    // The bin set the page edits.
    int Bin(int i) const;
    void SetBin(int i, int flag);

private:
    void Build(const QString& header);
    void SetAll(int flag);

    bool bySun_;
    std::array<QCheckBox*, 96> boxes_{};
};
