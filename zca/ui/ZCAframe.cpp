/*
 * Lays out the window around a ZCA view and turns its scroll bar's actions into scroll codes for
 * the active view. The constructor builds the row and the scroll bar, SetView puts the view into
 * the row, and OnCreate appends the two bars. Either bar can be absent, so the show and fill
 * methods test for it first.
 */
#include "zca/ui/ZCAframe.h"

#include <QHBoxLayout>
#include <QMdiArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "display/QuenfelViewTables.h"
#include "display/ui/MeasureWindow.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/VRChildFrame.h"
#include "zca/ui/ChannelBar.h"

ZCAframe::ZCAframe(QWidget* parent) : QuenfelFrame(parent) {
    container_ = new QWidget;
    auto* column = new QVBoxLayout(container_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row_ = new QHBoxLayout;
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    column->addLayout(row_, 1);
    scrollBar_ = new QScrollBar(Qt::Horizontal, container_);
    scrollBar_->setObjectName(QStringLiteral("zcaScrollBar"));
    // A page is about a tenth of the range and a line about a hundredth. The bar takes no focus,
    // so clicking it leaves the keyboard with the view.
    scrollBar_->setRange(0, 32767);
    scrollBar_->setPageStep(3277);
    scrollBar_->setSingleStep(328);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(scrollBar_);
    connect(scrollBar_, &QScrollBar::actionTriggered, this, &ZCAframe::OnScrollAction);
    // A drag sends only kThumbTrack, so its final position and the closing kEndScroll are sent
    // here on release.
    connect(scrollBar_, &QScrollBar::sliderReleased, this, [this] {
        if (QuenfelView* v = ActiveView()) {
            v->OnHorizontalScroll(kThumbPosition, static_cast<unsigned>(scrollBar_->sliderPosition()), scrollBar_);
            v->OnHorizontalScroll(kEndScroll, 0, scrollBar_);
        }
    });
    SetContent(container_);
}

ZCAframe::~ZCAframe() = default;

void ZCAframe::SetView(QWidget* view) { row_->insertWidget(0, view, 1); }

int ZCAframe::OnCreate(QMdiArea* area) {
    if (QuenfelFrame::OnCreate(area) != 0) return -1;
    // Without a factory there is simply no measure bar. A channel bar that cannot be created is
    // dropped as well, and neither case makes the creation fail.
    if (auto& make = VRChildFrame::MeasureBarFactory(); make && !measureBar_) {
        measureBar_ = make(container_);
        if (measureBar_) {
            row_->addWidget(measureBar_, 0);
            measureBar_->hide();
        }
    }
    if (!channelBar_) {
        channelBar_ = new ChannelBar;
        if (channelBar_->Create(container_, ChannelBar::kTemplate, 0, ChannelBar::kTemplate)) {
            row_->addWidget(channelBar_, 0);
            channelBar_->hide();
        } else {
            delete channelBar_;
            channelBar_ = nullptr;
        }
    }
    return 0;
}

void ZCAframe::PreCreateWindow() {
    VRRect r = frameRect_;
    if (QMdiArea* area = mdiArea(); area && !QuenfelViewTables::HasStoredFrame(StoredState().RectFrame)) {
        const QSize room = area->viewport()->size();
        // The index leaves out one window of the area: with three in the list it is 2.
        r = QuenfelViewTables::FirstFrameRect(room.width(), room.height(),
                                              static_cast<int>(area->subWindowList().size()) - 1);
    }
    // A negative top means that no position is given; right and bottom are then the width and
    // height.
    if (r.top >= 0)
        setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    else
        resize(r.right, r.bottom);
}

void ZCAframe::ShowMeasureWindow(int show) {
    if (measureBar_) measureBar_->setVisible(show != 0);
}

void ZCAframe::FillMeasureWindow(const VRviewstate& state, const VRfilterResult& call) {
    if (auto* bar = qobject_cast<MeasureWindow*>(measureBar_)) bar->ShowCall(state, call);
}

void ZCAframe::ShowChannelBar(int show) {
    if (channelBar_) channelBar_->setVisible(show != 0);
}

// Qt emits actionTriggered before value() changes, so a drag has to read sliderPosition(). Each
// other action sends its code and then kEndScroll.
void ZCAframe::OnScrollAction(int action) {
    QuenfelView* v = ActiveView();
    if (!v) return;
    unsigned code = kEndScroll;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = kLineLeft; break;
    case QAbstractSlider::SliderSingleStepAdd: code = kLineRight; break;
    case QAbstractSlider::SliderPageStepSub: code = kPageLeft; break;
    case QAbstractSlider::SliderPageStepAdd: code = kPageRight; break;
    case QAbstractSlider::SliderMove:
        v->OnHorizontalScroll(kThumbTrack, static_cast<unsigned>(scrollBar_->sliderPosition()), scrollBar_);
        return;
    case QAbstractSlider::SliderToMinimum: code = kLeft; break;
    case QAbstractSlider::SliderToMaximum: code = kRight; break;
    default: return;
    }
    v->OnHorizontalScroll(code, 0, scrollBar_);
    // The display moves once the action is over.
    v->OnHorizontalScroll(kEndScroll, 0, scrollBar_);
}
