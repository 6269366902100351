#pragma once
// "Graph Parameters" page of the Options sheet: the colours of the eight
// channels of the temperature and humidity graph and its dot size. Both are
// stored in the settings at once (kGraphColours and kGraphDotSize tell the
// graph). UI thread only.
#include "app/ui/PropOptionsPage.h"

#include <array>

class QLabel;
class QRadioButton;

class PropOptionsGraphcolors : public PropOptionsPage {
    Q_OBJECT
public:
    explicit PropOptionsGraphcolors(QWidget* parent = nullptr);

    void Load() override;

    QRadioButton* DotRadio(int i) const { return dots_.at(i); }

private:
    void ChooseColour(int channel);

    std::array<QLabel*, 8> samples_{};
    std::array<QRadioButton*, 4> dots_{};
};
