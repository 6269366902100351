#pragma once
// The frame of the zero-crossing view: a QuenfelFrame that places itself
// from the stored frame rectangle and carries the measures bar at its right
// side (hidden until the view switches measures on). Menu items without a
// handler stay enabled in these windows: item states are only changed by
// the update rules.
#include "display/ui/QuenfelFrame.h"

#include <functional>

class QHBoxLayout;
class VRDialogBar;

class VRChildFrame : public QuenfelFrame {
    Q_OBJECT
public:
    // Makes the measures bar (dialog template 230, control id 230) as a
    // child of the given parent; set by whoever provides the bar. Without
    // it the frame has no measures bar.
    static std::function<VRDialogBar*(QWidget* parent)>& MeasureBarFactory();

    explicit VRChildFrame(QWidget* parent = nullptr);
    ~VRChildFrame() override;

    // Puts the view beside the (hidden) measures bar.
    void SetView(QWidget* view);

    // The base creation, then the measures bar, hidden. -1 on failure.
    int OnCreate(QMdiArea* area) override;
    // Placed at (left, top) with the stored size when top >= 0; with a
    // negative top only the size is set (width right, height bottom).
    void PreCreateWindow() override;

    // Shows the bar when show is nonzero, hides it otherwise.
    void ShowMeasureWindow(int show);
    VRDialogBar* MeasureBar() const { return measureBar_; }

    // The record buddy's update mode: 33483 always, 33485 only a file
    // that passes the filter, 33484 never.
    void OnBuddyMode(int id);
    // Check marks of the record-buddy update modes 33483, 33484, 33485.
    void OnUpdateBuddyMode(ViewCmdUI* ui);
    // The buddy-mode rows, then the base frame's.
    const CommandTable<QuenfelFrame>& Commands() const override;

private:
    QWidget* container_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    VRDialogBar* measureBar_ = nullptr;
};
