#pragma once
// The tracker's plan view: the microphones of the array (yellow plus
// signs), the directions in which they point (red lines to the edge) and
// the bats solved so far (cyan crosses), seen from above on black.
//
// The array's larger extent fills half of the 300 inner pixels and stands
// centred across, a quarter in from the edge along; y grows upward.
// UI thread only; the widget copies what it draws.
#include <QWidget>
#include <vector>

class Tracker;

class TrackerPlanView : public QWidget {
    Q_OBJECT
public:
    explicit TrackerPlanView(QWidget* parent = nullptr);

    // The empty plot: no array, no bats.
    void Clear();
    struct Mic {
        double x = 0.0, y = 0.0;
        bool oriented = false;
        double azimuth = 0.0;  // radians, counter-clockwise from +x
    };
    // What the plan takes of a tracker whose array is ready: its extent (m)
    // and its referenced microphones with their orientations. Made on any
    // thread that may read the tracker (its worker's while a job runs).
    struct Array {
        double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;
        std::vector<Mic> mics;
    };
    static Array ArrayOf(const Tracker& tracker);
    // Draws the array and sets the scale from its extent; the bats stay.
    void SetArray(const Array& array);
    void SetArray(const Tracker& tracker) { SetArray(ArrayOf(tracker)); }
    // A bat position (m); drawn when it lies within the plot.
    void AddBat(double x, double y);
    int BatCount() const { return static_cast<int>(bats_.size()); }
    QSize sizeHint() const override { return {302, 302}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Bat {
        double x = 0.0, y = 0.0;
    };
    QPoint ToPixel(double x, double y) const;
    bool Inside(double x, double y) const;

    std::vector<Mic> mics_;
    std::vector<Bat> bats_;
    bool hasArray_ = false;
    // Plot origin (pixels), scale (pixels per metre) and bounds (metres).
    int originX_ = 0, originY_ = 0;
    double scale_ = 1.0;
    double xMin_ = 0.0, xMax_ = 0.0, yMin_ = 0.0, yMax_ = 0.0;
};
