#pragma once
// The MDI child window of a ZCA view: the view with, on its right, the
// measure bar and the channel bar (both hidden at first), and under them the
// horizontal scroll bar that the view drives (range 0..32767 over the whole
// file). The scroll bar's actions reach the view as the window system's
// scroll codes (OnHorizontalScroll). UI thread only.
#ifndef Q_MOC_RUN
#include "display/VRviewstate.h"
#include "formats/VRfilterResult.h"
#endif
#include "display/ui/QuenfelFrame.h"

class ChannelBar;
class QHBoxLayout;
class QScrollBar;
class VRDialogBar;

class ZCAframe : public QuenfelFrame {
    Q_OBJECT
public:
    // Scroll codes handed to the view.
    enum ScrollCode : unsigned {
        kLineLeft = 0,
        kLineRight = 1,
        kPageLeft = 2,
        kPageRight = 3,
        kThumbPosition = 4,
        kThumbTrack = 5,
        kLeft = 6,
        kRight = 7,
        kEndScroll = 8,
    };

    explicit ZCAframe(QWidget* parent = nullptr);
    ~ZCAframe() override;

    // Puts the view left of the bars.
    void SetView(QWidget* view);
    // The base creation, then the measure bar (230) and the channel bar
    // (233), both hidden. -1 on failure.
    int OnCreate(QMdiArea* area) override;
    void PreCreateWindow() override;

    void ShowMeasureWindow(int show);
    void FillMeasureWindow(const VRviewstate& state, const VRfilterResult& call);
    void ShowChannelBar(int show);

    VRDialogBar* MeasureBar() const { return measureBar_; }
    ChannelBar* Channels() const { return channelBar_; }
    QScrollBar* ScrollBar() const { return scrollBar_; }

private:
    void OnScrollAction(int action);

    QWidget* container_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    VRDialogBar* measureBar_ = nullptr;
    ChannelBar* channelBar_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
};
