#pragma once
// Puts a dialog back where it was, relative to a reference window, the last
// time it was shown. Callers keep the remembered rectangle themselves.
// Rectangles are in pixels; their right and bottom edges are exclusive
// (left + width, top + height). UI thread only.
#include <QRect>

class QWidget;

class WindowPositioner {
public:
    // window's screen rectangle relative to reference's top-left corner.
    static QRect GetChildRect(const QWidget* reference, const QWidget* window);
    // Moves dialog to remembered's top-left (relative to reference) keeping
    // its size; when that would not lie strictly inside reference, it goes
    // to 100 pixels right of and 50 below reference's top-left instead.
    static void PlaceDialog(const QWidget* reference, QWidget* dialog, const QRect& remembered);
    // The same, with the size of sizeRect.
    static void PlaceWindow(const QWidget* reference, QWidget* window, const QRect& remembered, const QRect& sizeRect);

    // The screen rectangle of a top-level window (its frame) or a child widget.
    static QRect ScreenRect(const QWidget* w);
};
