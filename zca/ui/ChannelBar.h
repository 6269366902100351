#pragma once
// The channel bar of a ZCA window: a narrow column of eight coloured
// buttons, numbered beside them, with which the user shows one channel or
// all of them. A click sends the main window msgVireta kShowChannel with the
// channel (1 to 8), or 0 for a point in no button (all channels); the main
// window hands it to the active ZCA view. UI thread only.
#ifndef Q_MOC_RUN
#include "display/VRviewstate.h"
#endif
#include "display/ui/VRDialogBar.h"

#include <QRect>
#include <functional>

class ChannelBar : public VRDialogBar {
    Q_OBJECT
public:
    static constexpr int kTemplate = 233;

    explicit ChannelBar(QWidget* parent = nullptr);

    // The colours come from this state: ColourBack, ColourXscale (numbers)
    // and Colour1..Colour8 (buttons).
    void SetState(const VRviewstate& state);
    const VRviewstate& State() const { return state_; }

    // Button n (1..8) of a client area w x h: from the left edge to w / 2,
    // rows (n - 1) * e + e / 4 to that + e / 2 with e = h / 8 (the lower and
    // right edges outside).
    static QRect ButtonRect(int n, int w, int h);
    // The channel a point chooses: 1..8, or 0 when it lies in no button.
    static int ChannelAt(QPoint p, int w, int h);

    // Where a click goes; empty: msgVireta kShowChannel to the main window.
    std::function<void(int channel)> send;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    VRviewstate state_;
};
