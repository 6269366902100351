#pragma once
// "ZCAcolors" page of the Options sheet: the colours of the main channel
// and of channels 1 to 8 of a multi-channel view, beside the channels'
// names. It edits its own copy of the caller's view state and sends every
// colour change to the view at once (sub-code 19). UI thread only.
#ifndef Q_MOC_RUN
#include "display/VRviewstate.h"
#endif
#include "app/ui/PropOptionsPage.h"

#include <array>

class QLabel;

class PropOptionsZCAcolors : public PropOptionsPage {
    Q_OBJECT
public:
    explicit PropOptionsZCAcolors(QWidget* parent = nullptr);

    void Load() override;

    VRviewstate state;

private:
    // index 0..7: Colour1..Colour8; 9: Colour10 (the main channel).
    void ChooseColour(int index);

    std::array<QLabel*, 10> samples_{};
    std::array<QLabel*, 8> names_{};
};
