#pragma once
// The child frame of an activity map window: it takes the place and size of
// the last map frame closed (the MapPlacement setting, kept from run to
// run), is at least 500 x 300 pixels, and stores its rectangle when it
// closes. Attached to the frame (a QMdiSubWindow) that holds a map view.
// UI thread only.
#include <QObject>

class QWidget;

class MapFrame : public QObject {
    Q_OBJECT
public:
    // Places `frame` at MapPlacement and watches it; the object lives as a
    // child of the frame.
    static void Attach(QWidget* frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MapFrame(QWidget* frame);
    // Stores the frame's rectangle into MapPlacement.
    void SaveFrameRect(QWidget* frame);
    bool saved_ = false;
};
