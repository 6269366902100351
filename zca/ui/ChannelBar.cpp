/*
 * Paints eight colour buttons with their numbers and turns a left click into a channel number.
 * ButtonRect alone fixes the buttons' geometry: paintEvent fills its rectangles and ChannelAt
 * tests the click against them, so what is drawn and what can be hit agree at any window size.
 */
#include "zca/ui/ChannelBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/WindowMessage.h"

namespace {

// The colour settings hold red in the lowest byte: 0x0000FF gives pure red.
QColor FromColourRef(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

ChannelBar::ChannelBar(QWidget* parent) : VRDialogBar(parent) { setMinimumWidth(28); }

QSize ChannelBar::sizeHint() const {
    // Template 233: 19 x 286 dialog units.
    return {36, 286};
}

void ChannelBar::SetState(const VRviewstate& state) {
    state_ = state;
    update();
}

QRect ChannelBar::ButtonRect(int n, int w, int h) {
    // In a client area of 36 x 286, e is 35, so button 2 covers x 0 to 17 and y 43 to 59; the
    // corner points are inclusive, hence the - 1.
    const int e = h / 8;
    const int top = (n - 1) * e + e / 4;
    return QRect(QPoint(0, top), QPoint(w / 2 - 1, top + e / 2 - 1));
}

int ChannelBar::ChannelAt(QPoint p, int w, int h) {
    for (int n = 1; n <= 8; ++n)
        if (ButtonRect(n, w, h).contains(p)) return n;
    return 0;
}

void ChannelBar::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const int w = width(), h = height();
    dc.fillRect(rect(), FromColourRef(state_.ColourBack));
    const QFontMetrics fm(font());
    const int tw = fm.horizontalAdvance(QStringLiteral("8")), th = fm.height();
    const int e = h / 8;
    dc.setPen(FromColourRef(state_.ColourXscale));
    for (int n = 1; n <= 8; ++n) {
        dc.fillRect(ButtonRect(n, w, h), FromColourRef(state_.Colour[n - 1]));
        const QRect text(w / 2 + tw / 2, (n - 1) * e + e / 2 - th / 2, tw * 2, th);
        dc.drawText(text, Qt::AlignLeft | Qt::AlignTop, QString::number(n));
    }
}

void ChannelBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        // Other mouse buttons keep the base class's handling.
        VRDialogBar::mousePressEvent(e);
        return;
    }
    const int channel = ChannelAt(e->position().toPoint(), width(), height());
    if (send) {
        send(channel);
        return;
    }
    if (QWidget* main = window()) platform::Send(main, msgVireta, ViretaCode::kShowChannel, channel);
}
