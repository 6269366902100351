/*
 * Maps metres to pixels and paints the plot from stored copies. SetArray derives one scale, a
 * pixel origin and the visible bounds in metres; ToPixel, Inside and paintEvent rely on these, so
 * they mean something only while hasArray_ is true. Bats may arrive before the array: they are
 * kept and appear once SetArray has run.
 */
#include "positions/ui/TrackerPlanView.h"

#include <QPainter>
#include <cmath>

#include "positions/Tracker.h"

namespace {

constexpr int kInner = 300;  // inner pixels across and down; one pixel of edge around
const QColor kBackground(0, 0, 0);
const QColor kMicColour(255, 255, 0);
const QColor kOrientationColour(255, 0, 0);
const QColor kBatColour(0, 255, 255);

// Halves go up for negative values too: -2.5 gives -2 and 2.5 gives 3. A bare cast would truncate
// towards zero and shift pixels left of or above the origin.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

}  // namespace

TrackerPlanView::TrackerPlanView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kInner + 2, kInner + 2);
    setObjectName(QStringLiteral("trackerPlanView"));
}

void TrackerPlanView::Clear() {
    mics_.clear();
    bats_.clear();
    hasArray_ = false;
    update();
}

// The extent is divided by 100 to give metres, and its top is the smaller y. Microphones are
// numbered from 1; those without a position are left out, so an index in mics is not a microphone
// number.
TrackerPlanView::Array TrackerPlanView::ArrayOf(const Tracker& tracker) {
    Array a;
    int lowZ = 0, highZ = 0;
    const Tracker::Extent e = tracker.GetArrayExtent(lowZ, highZ);
    a.xMin = e.left / 100.0;
    a.xMax = e.right / 100.0;
    a.yMin = e.top / 100.0;
    a.yMax = e.bottom / 100.0;
    for (int k = 1; k <= 8; ++k) {
        Mic m;
        double z = 0.0;
        if (!tracker.GetMicPosition(k, m.x, m.y, z)) continue;
        double elevation = 0.0;
        m.oriented = tracker.GetMicOrientation(k, elevation, m.azimuth) == 1;
        a.mics.push_back(m);
    }
    return a;
}

// Example: x 0 to 10 and y 0 to 4 give scale 15 and origin (76, 181). The array then spans pixels
// 76 to 226 across, its middle y = 2 falls on pixel 151, and the bounds become x -5 to 15 and y -8
// to 12.
void TrackerPlanView::SetArray(const Array& array) {
    const double xMin = array.xMin, xMax = array.xMax, yMin = array.yMin, yMax = array.yMax;
    // A line or a point of microphones still gets a scale.
    const double xRange = std::max(xMax - xMin, 0.01), yRange = std::max(yMax - yMin, 0.01);
    const int left = 1, top = 1;
    if (xRange < yRange) {
        scale_ = 150.0 / yRange;
        originX_ = left - Round((xMin + xMax) * scale_ / 2.0) + 150;
        originY_ = top + Round(scale_ * yMax) + 75;
    } else {
        scale_ = 150.0 / xRange;
        originX_ = left - Round(scale_ * xMin) + 75;
        originY_ = top + Round((yMin + yMax) * scale_ / 2.0) + 150;
    }
    // The bounds are worked back from the rounded origin, so Inside agrees with what ToPixel puts
    // on the plot.
    xMin_ = (left - originX_) / scale_;
    xMax_ = (left + kInner - originX_) / scale_;
    yMin_ = (originY_ - top - kInner) / scale_;
    yMax_ = (originY_ - top) / scale_;
    mics_ = array.mics;
    hasArray_ = true;
    update();
}

void TrackerPlanView::AddBat(double x, double y) {
    // Stored even when outside, because a later SetArray may move the bounds around it.
    bats_.push_back({x, y});
    if (hasArray_ && Inside(x, y)) update();
}

QPoint TrackerPlanView::ToPixel(double x, double y) const {
    return {originX_ + Round(scale_ * x), originY_ - Round(scale_ * y)};
}

bool TrackerPlanView::Inside(double x, double y) const { return x >= xMin_ && x <= xMax_ && y >= yMin_ && y <= yMax_; }

void TrackerPlanView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));  // the sunken edge
    if (!hasArray_) return;
    p.setClipRect(1, 1, kInner, kInner);
    for (const Mic& m : mics_) {
        if (!m.oriented) continue;
        // Out along the azimuth, pulled back onto whichever bound it passes.
        double t = 500.0 / scale_;
        double ex = m.x + std::cos(m.azimuth) * t, ey = m.y + std::sin(m.azimuth) * t;
        const double c = std::cos(m.azimuth), s = std::sin(m.azimuth);
        // 500 pixels exceed the plot's diagonal of about 424, so a line from inside always starts
        // out too long. Each pass cuts it at one bound, and a corner may need a second. With the
        // bounds x -5 to 15 and y -8 to 12, a microphone at (0, 0) facing 45 degrees first ends at
        // (23.6, 23.6), then at (12, 12). The 0.001 margin stops rounding from repeating a cut.
        for (int guard = 0; guard < 8; ++guard) {
            if (ey > yMax_ + 0.001 && s != 0.0)
                t = (yMax_ - m.y) / s;
            else if (ex > xMax_ + 0.001 && c != 0.0)
                t = (xMax_ - m.x) / c;
            else if (ey < yMin_ - 0.001 && s != 0.0)
                t = (yMin_ - m.y) / s;
            else if (ex < xMin_ - 0.001 && c != 0.0)
                t = (xMin_ - m.x) / c;
            else
                break;
            ex = m.x + c * t;
            ey = m.y + s * t;
        }
        p.setPen(kOrientationColour);
        p.drawLine(ToPixel(m.x, m.y), ToPixel(ex, ey));
    }
    for (const Mic& m : mics_) {
        const QPoint c = ToPixel(m.x, m.y);
        p.fillRect(c.x() - 1, c.y() - 1, 3, 3, kMicColour);
        p.fillRect(c.x(), c.y() - 2, 1, 5, kMicColour);
        p.fillRect(c.x() - 2, c.y(), 5, 1, kMicColour);
    }
    p.setPen(kBatColour);
    for (const Bat& b : bats_) {
        if (!Inside(b.x, b.y)) continue;
        const QPoint c = ToPixel(b.x, b.y);
        for (const QPoint d : {QPoint(0, 0), QPoint(-1, -1), QPoint(1, -1), QPoint(-1, 1), QPoint(1, 1)})
            p.drawPoint(c + d);
    }
}
