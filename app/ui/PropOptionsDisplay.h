#pragma once
// "Display" page of the Options sheet: dot size, pixels between calls in
// the compressed view, the retain-status switch and the view's colours. It
// edits its own copy of the caller's view state and sends every change to
// the view at once (sub-codes 1, 15, 17 and 19). UI thread only.
#ifndef Q_MOC_RUN
#include "display/VRviewstate.h"
#endif
#include "app/ui/PropOptionsPage.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

class PropOptionsDisplay : public PropOptionsPage {
    Q_OBJECT
public:
    explicit PropOptionsDisplay(QWidget* parent = nullptr);

    void Load() override;
    bool Store(QString& error) override;

    VRviewstate state;

    QRadioButton* DotRadio(int i) const { return dots_.at(i); }
    QComboBox* PixelsList() const { return pixels_; }
    QCheckBox* RetainBox() const { return retain_; }

private:
    // The colour button of row: dialog at its colour, fields, sample, 19.
    void ChooseColour(int row);
    void PaintSamples();

    std::array<QRadioButton*, 4> dots_{};
    QComboBox* pixels_;
    QCheckBox* retain_;
    std::array<QLabel*, 10> samples_{};
};
