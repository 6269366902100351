#pragma once
// "Alt Views" page of the Options sheet: which alternate views Shift+V
// cycles through, as the bits of AltViewCycleState (1 frequency only, 2
// slope, 4 time between calls, 8 cycles, 32 compressed and true). The sheet
// loads the bits and writes them back when it closes. UI thread only.
#include "app/ui/PropOptionsPage.h"

#include <array>

class QCheckBox;

class PropOptionsAltViews : public PropOptionsPage {
    Q_OBJECT
public:
    explicit PropOptionsAltViews(QWidget* parent = nullptr);

    void Load() override;
    bool Store(QString& error) override;

    // The bits of the five check boxes.
    static constexpr int kBits[5] = {1, 2, 4, 8, 32};
    int bits = 0;

    QCheckBox* Box(int i) const { return boxes_.at(i); }

private:
    std::array<QCheckBox*, 5> boxes_{};
};
