#pragma once
// "Attribute Colours" page of the Options sheet: the colours of dot
// attributes 16 to 31. A change is stored in the settings at once and in the
// page's copy of the caller's view state, which goes to the view (sub-code
// 19). UI thread only.
#ifndef Q_MOC_RUN
#include "display/VRviewstate.h"
#endif
#include "app/ui/PropOptionsPage.h"

#include <array>

class QLabel;

class PropOptionsAttributeColors : public PropOptionsPage {
    Q_OBJECT
public:
    explicit PropOptionsAttributeColors(QWidget* parent = nullptr);

    void Load() override;

    VRviewstate state;

private:
    void ChooseColour(int index);

    std::array<QLabel*, 16> samples_{};
};
