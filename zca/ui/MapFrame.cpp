/*
 * Restores a map frame's rectangle from the settings and writes it back on close, through an event
 * filter that is a child of the frame.
 */
#include "zca/ui/MapFrame.h"

#include <QEvent>
#include <QWidget>

#include "core/VRconfiguration.h"

MapFrame::MapFrame(QWidget* frame) : QObject(frame) {}

void MapFrame::Attach(QWidget* frame) {
    // MapView calls this each time it is shown; a frame that already has its filter is left where
    // the user put it.
    if (!frame || frame->findChild<MapFrame*>(QString(), Qt::FindDirectChildrenOnly)) return;
    auto* f = new MapFrame(frame);
    frame->setMinimumSize(500, 300);
    const VRconfiguration::Rect& r = theConfiguration.MapPlacement;
    if (r.right > r.left && r.bottom > r.top) frame->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    frame->installEventFilter(f);
}

bool MapFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && !saved_) SaveFrameRect(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

void MapFrame::SaveFrameRect(QWidget* frame) {
    const QRect g = frame->isMaximized() || frame->isMinimized() ? frame->normalGeometry() : frame->geometry();
    if (!g.isValid()) return;
    // Uses left + width because QRect::right() is one less; Attach subtracts the edges again and
    // gets the same size.
    theConfiguration.MapPlacement =
        VRconfiguration::Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    saved_ = true;
}
