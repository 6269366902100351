/*
 * Turns a window's place into an offset from a reference window's corner and back into screen
 * pixels, where one shared helper checks that the window still fits, moves it and sets its size.
 */
#include "core/ui/WindowPositioner.h"

#include <QWidget>

QRect WindowPositioner::ScreenRect(const QWidget* w) {
    if (w->isWindow()) return w->frameGeometry();
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

QRect WindowPositioner::GetChildRect(const QWidget* reference, const QWidget* window) {
    return ScreenRect(window).translated(-ScreenRect(reference).topLeft());
}

namespace {
void Place(const QWidget* reference, QWidget* window, const QRect& remembered, QSize size) {
    const QRect r = WindowPositioner::ScreenRect(reference);
    QPoint topLeft = remembered.topLeft() + r.topLeft();
    // Strict on all four sides: in a reference 800 pixels wide, a window 300 wide fits at offsets
    // 1 to 499, while 0 or 500 sends it to the default place.
    const bool inside = topLeft.x() > r.x() && topLeft.x() + size.width() < r.x() + r.width() && topLeft.y() > r.y() &&
                        topLeft.y() + size.height() < r.y() + r.height();
    if (!inside) topLeft = r.topLeft() + QPoint(100, 50);
    // The frame is part of the size; resize() takes the inner size.
    const QSize frameExtra = WindowPositioner::ScreenRect(window).size() - window->size();
    // move() takes screen coordinates for a top-level window but parent coordinates for a child.
    if (window->isWindow())
        window->move(topLeft);
    else
        window->move(window->parentWidget() ? window->parentWidget()->mapFromGlobal(topLeft) : topLeft);
    window->resize(size - frameExtra);
}
}  // namespace

void WindowPositioner::PlaceDialog(const QWidget* reference, QWidget* dialog, const QRect& remembered) {
    Place(reference, dialog, remembered, ScreenRect(dialog).size());
}

void WindowPositioner::PlaceWindow(const QWidget* reference, QWidget* window, const QRect& remembered,
                                   const QRect& sizeRect) {
    Place(reference, window, remembered, sizeRect.size());
}
