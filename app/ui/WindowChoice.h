#pragma once
// "Dialog": picks one tile of the main window's client area for a call or
// ZCA window: the whole height, a half, a third or a quarter of it, and
// likewise for the width. The dialog only collects the choice; the calling
// view places its frame, and only after OK. UI thread only.
#include "display/VRRect.h"

#include <QDialog>

#include <array>

class QRadioButton;

class WindowChoice : public QDialog {
    Q_OBJECT
public:
    explicit WindowChoice(QWidget* parent = nullptr);

    // Index 0 to 9 of the height and width radio groups (0: full size, 1-2
    // halves, 3-5 thirds, 6-9 quarters); set before exec, read after OK.
    int heightChoice = 0;
    int widthChoice = 0;

    // The chosen tile in twelfths (0..12) of the client area: top and bottom
    // from the height choice, left and right from the width choice. An index
    // outside 0 to 9 gives an empty span at 0 on that axis.
    VRRect GetPlacementRect() const { return PlacementRect(heightChoice, widthChoice); }
    static VRRect PlacementRect(int heightChoice, int widthChoice);

    QRadioButton* HeightRadio(int index) const { return heights_.at(index); }
    QRadioButton* WidthRadio(int index) const { return widths_.at(index); }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::array<QRadioButton*, 10> heights_{};
    std::array<QRadioButton*, 10> widths_{};
};
