/*
 * Shows temperature and humidity curves drawn by a TRHpainter and steers that engine from
 * commands, mouse, keys, scroll bar and sampling timer. User actions change settings_, and
 * PostInit sends the whole set to the engine for a redraw. Images and events come back as posted
 * calls, which update the canvas, the layout and the time range that later mouse and scroll
 * arithmetic relies on. The view also owns the logger window, whose callbacks start and stop the
 * sampling. Choices and window places are written to theConfiguration.
 */
#include "devices/ui/TRHgraphView.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/DocTemplateRegistry.h"
#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "app/ui/PropOptions.h"
#include "devices/TRHpainter.h"
#include "devices/ui/TRHLogger.h"
#include "core/VRconfiguration.h"
#include "display/ui/CommandActions.h"
#include "display/ui/GraphMag.h"
#include "display/ui/VRImageDC.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"

namespace {
// The scroll bar has this fixed range whatever the file's length; Scrolled converts between its
// positions and times.
constexpr int kScrollMax = 32767;
// One entry per time-scale command, in the order of the ids from kGraph12hPerPixel (43200 s) to
// kGraph1sPerPixel. TimeScale indexes it by the id's offset, so table and ids must change
// together.
const double kSecondsPerPixelTools[] = {43200, 21600, 10800, 3600, 900, 300, 60, 15, 5, 1};

std::string TimeText(const VRT64& t) { return t.Format("YYYYMMDD hhmm:ss"); }
// Halves go towards plus infinity: 2.5 gives 3 and -2.5 gives -2.
int RoundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }
VRT64 SecondsToTime(double s) { return VRT64(s * VRT64::Second); }
}  // namespace

// The drawing area: the engine's last image and the rubber band of a drag.
class TRHgraphCanvas : public QWidget {
public:
    explicit TRHgraphCanvas(TRHgraphView* view) : QWidget(view), view_(view) {
        // Tracking delivers moves without a pressed button, which the value readout needs. The
        // canvas takes no focus so that keys reach the view.
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
        // Qt then skips clearing the background; paintEvent must therefore keep filling the whole
        // rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.drawImage(0, 0, view_->image_);
        if (view_->dragging_ && !view_->rubber_.isEmpty()) {
            // XOR with white inverts the pixels below, so the frame shows on any curve colour. It
            // is drawn over the widget only and never enters image_, so clearing rubber_ and
            // repainting removes it.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.setPen(Qt::white);
            p.drawRect(view_->rubber_);
        }
    }
    void resizeEvent(QResizeEvent*) override { view_->CanvasResized(width(), height()); }
    void mouseMoveEvent(QMouseEvent* e) override { view_->CanvasMouse(e->type(), e->position().toPoint()); }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) view_->CanvasMouse(e->type(), e->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) view_->CanvasMouse(e->type(), e->position().toPoint());
    }

private:
    TRHgraphView* view_;
};

// The handlers behind the command table. Those that alter the graph change settings_ first and
// then call PostInit, because the engine works from the set it is sent.
struct TRHgraphViewRows {
    using V = TRHgraphView;
    static void Channel(V& v, int id) {
        // Each channel is one bit: the third channel's command flips 1 << 2 = 4, so a mask of 255
        // becomes 251.
        v.settings_.channelMask ^= 1 << (id - cmd::kGraphChannel1);
        v.PostInit(true, "Execute failed in ViewChannel");
        theConfiguration.GraphDraw = v.settings_.channelMask;
    }
    static void ChannelState(V& v, ViewCmdUI& ui) {
        ui.SetCheck((v.settings_.channelMask & (1 << (ui.id - cmd::kGraphChannel1))) != 0);
    }
    static void All(V& v, int) {
        v.settings_.channelMask = 255;
        v.PostInit(true, "Execute failed in ViewAll");
        theConfiguration.GraphDraw = 255;
    }
    static void None(V& v, int) {
        v.settings_.channelMask = 0;
        v.PostInit(true, "Execute failed in ViewNone");
        theConfiguration.GraphDraw = 0;
    }
    static void Scroll(V& v, int) {
        v.settings_.scroll = !v.settings_.scroll;
        v.PostInit(true, "Execute failed in OnViewScroll");
        theConfiguration.GraphScroll = v.settings_.scroll ? 1 : 0;
    }
    static void ScrollState(V& v, ViewCmdUI& ui) { ui.SetCheck(v.settings_.scroll); }
    static void VertMag(V& v, int) { v.VertMag(); }
    static void Revert(V& v, int) { v.Revert(); }
    static void TimeScale(V& v, int id) {
        v.settings_.secondsPerPixel = kSecondsPerPixelTools[id - cmd::kGraph12hPerPixel];
        // Dropping the saved ranges makes a later Revert leave the temperature and humidity axes
        // alone, while a saved time span is still restored.
        v.temperatureSaved_ = v.humiditySaved_ = false;
        v.PostInit(true, "Execute failed in OnFuncNum");
        theConfiguration.GraphSecsPerPixel = RoundHalfUp(v.settings_.secondsPerPixel);
    }
    static void TimeScaleState(V& v, ViewCmdUI& ui) {
        // A scale that matches no tool, such as 15.5 after a drag zoom, shows the 1 s tool as
        // checked. The exact comparison works because TimeScale copies its values from the same
        // table.
        int checked = cmd::kGraph1sPerPixel;
        for (int i = 0; i < 10; ++i)
            if (kSecondsPerPixelTools[i] == v.settings_.secondsPerPixel) checked = cmd::kGraph12hPerPixel + i;
        ui.SetCheck(ui.id == checked);
    }
    // View > Options: the graph's own sheet; a dot size chosen there comes
    // back through the main window as kGraphDotSize.
    static void Options(V&, int) { PropOptions::RunForGraphView(); }
    static void Logger(V& v, int) {
        // Placed before show(), so the window appears at its stored position at once.
        v.PlaceLogger();
        v.logger_->show();
        v.logger_->raise();
    }
};

const CommandTable<TRHgraphView>& TRHgraphView::Commands() {
    using R = TRHgraphViewRows;
    using Row = CommandRow<TRHgraphView>;
    static const Row rows[] = {
        {{.first = cmd::kGraphChannel1, .last = cmd::kGraphChannel8}, R::Channel, R::ChannelState},
        {{.first = cmd::kGraphAllChannels}, R::All},
        {{.first = cmd::kGraphNoChannel}, R::None},
        {{.first = cmd::kGraphScroll}, R::Scroll, R::ScrollState},
        {{.first = cmd::kGraphVertMag}, R::VertMag},
        {{.first = cmd::kGraphRevert}, R::Revert},
        {{.first = cmd::kGraph12hPerPixel, .last = cmd::kGraph1sPerPixel}, R::TimeScale, R::TimeScaleState},
        {{.first = cmd::kGraphLogger}, R::Logger},
        {{.first = cmd::kOptions}, R::Options},
    };
    // Rows and table are static: built on the first call and shared by all graph views, which is
    // why the handlers get the view as an argument.
    static const CommandTable<TRHgraphView> table(rows);
    return table;
}

// False means that the id has no row here, so the caller can tell that the command was not
// handled.
bool TRHgraphView::OnCommand(int id) {
    const auto* row = Commands().Handler(id);
    if (!row) return false;
    row->run(*this, id);
    return true;
}

// A command with a handler but no state rule is still enabled; only an id with neither returns
// false and leaves the action untouched.
bool TRHgraphView::OnUpdateCommand(int id, QAction* action) {
    ViewCmdUI ui(id);
    if (const auto* row = Commands().Rule(id))
        row->update(*this, ui);
    else if (!Commands().Handler(id))
        return false;
    ui.Enable(true);
    CommandActions::ApplyState(action, ui);
    return true;
}

void TRHgraphView::RegisterTemplate(DocTemplateRegistry& templates) {
    templates.Register(106, [](const QString& path) -> QWidget* { return new TRHgraphView(path); });
}

// Translates the set-up dialog's index, in the same order as its texts. An index outside 0 to 8
// gives the shortest period, 5 seconds.
int TRHgraphView::SamplingSeconds(int index) {
    static const int seconds[] = {5, 10, 15, 30, 60, 120, 300, 600, 900};
    return index >= 0 && index < 9 ? seconds[index] : 5;
}

TRHgraphView::TRHgraphView(const QString& path, QWidget* parent) : QWidget(parent), path_(path) {
    setMinimumSize(200, 300);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose);
    canvas_ = new TRHgraphCanvas(this);
    scrollBar_ = new QScrollBar(Qt::Horizontal, this);
    scrollBar_->setRange(0, kScrollMax);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(canvas_, 1);
    layout->addWidget(scrollBar_);
    connect(scrollBar_, &QScrollBar::actionTriggered, this, &TRHgraphView::Scrolled);
    connect(scrollBar_, &QScrollBar::sliderReleased, this, [this] { PostInit(true, "Execute failed in OnHScroll"); });

    // The callbacks hold a QPointer instead of this, since a posted call may run after the view is
    // gone; each one tests it again when it runs.
    QPointer<TRHgraphView> self(this);
    auto present = [self](VRDrawContext& surface) {
        // The pixels are copied before posting, because the posted call runs later and the surface
        // belongs to the engine, which can draw into it again by then.
        QImage copy = static_cast<VRImageDC&>(surface).Image().copy();
        platform::PostCall(self.data(), [self, copy = std::move(copy)] {
            if (!self) return;
            self->image_ = copy;
            self->canvas_->update();
        });
    };
    auto sink = [self](TRHpainterEvent e) {
        platform::PostCall(self.data(), [self, e = std::move(e)] {
            if (self) self->OnEngineEvent(e);
        });
    };
    // Turns a surface that could not be set up into a null pointer, so the engine never receives
    // an invalid one from here.
    auto factory = [](int w, int h) -> std::unique_ptr<VRDrawContext> {
        auto dc = std::make_unique<VRImageDC>(w, h);
        if (!dc->IsValid()) return nullptr;
        return dc;
    };
    painter_ = std::make_unique<TRHpainter>(factory, present, sink);

    // As a child the logger is deleted with the view, while the window flag makes it a separate
    // top-level window. The event filter lets the view record where the user puts it.
    logger_ = new TRHLogger(this);
    logger_->setWindowFlag(Qt::Window);
    logger_->installEventFilter(this);
    logger_->portIndex = theConfiguration.TRHPortNum;
    logger_->samplingIndex = theConfiguration.TRHSampleRateNum;
    logger_->outputPath = theConfiguration.TRHOutputPath;
    logger_->onStart = [this] { StartLogging(); };
    logger_->onStop = [this] { StopLogging(); };
    // StartLogging and ArmSamplingTimer read these three settings and not the logger's own fields,
    // so this has to run before onStart.
    logger_->onSetup = [this] {
        theConfiguration.TRHPortNum = logger_->portIndex;
        theConfiguration.TRHOutputPath = logger_->outputPath;
        theConfiguration.TRHSampleRateNum = logger_->samplingIndex;
    };
    // The timer is armed afresh for each instant of the sampling grid, so
    // the cycles keep to it however late a tick comes.
    samplingTimer_.setSingleShot(true);
    samplingTimer_.setTimerType(Qt::PreciseTimer);
    connect(&samplingTimer_, &QTimer::timeout, this, [this] {
        // The due time is copied first, because ArmSamplingTimer overwrites nextCycle_. The next
        // search starts from the later of now and that time: a late tick goes on from the present
        // instead of catching up on missed cycles, and an early tick does not search from before
        // its own cycle.
        const VRT64 cycle = nextCycle_;
        ArmSamplingTimer(std::max(VRT64().SetToNow(), cycle));
        painter_->Abort();
        Exec(painter_->DrawGetLogData(cycle), "Execute DrawGetLogData failed");
    });

    // The graph's set-up from the settings, ranges kept within bounds.
    settings_.dotSize = std::clamp<int>(theConfiguration.GraphDotSize, 0, 3);
    settings_.scroll = theConfiguration.GraphScroll != 0;
    settings_.secondsPerPixel = 1;
    const int colours[8] = {theConfiguration.Graphcol1, theConfiguration.Graphcol2, theConfiguration.Graphcol3,
                            theConfiguration.Graphcol4, theConfiguration.Graphcol5, theConfiguration.Graphcol6,
                            theConfiguration.Graphcol7, theConfiguration.Graphcol8};
    // The signed setting is reinterpreted as unsigned bits, so a value with the top bit set keeps
    // its pattern.
    for (int i = 0; i < 8; ++i) settings_.colours[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(colours[i]);
    settings_.channelMask = theConfiguration.GraphDraw;
    settings_.temperatureMin = std::clamp<int>(theConfiguration.GraphTmin, -100, 200);
    settings_.temperatureMax = std::clamp<int>(theConfiguration.GraphTmax, -50, 300);
    settings_.humidityMin = std::clamp<int>(theConfiguration.GraphRHmin, 0, 95);
    settings_.humidityMax = std::clamp<int>(theConfiguration.GraphRHmax, 5, 100);
    // The engine gets the settings before any file is requested; redraw is false because there is
    // nothing to draw yet.
    PostInit(false, "Execute DrawInit failed");
    BuildFileList();
    // A view opened without a path skips the file and can still be used for logging.
    if (!path_.isEmpty()) {
        theConfiguration.PathLatestMoistrix = QFile::encodeName(path_).toStdString();
        painter_->Abort();
        Exec(painter_->DrawFromFile(QFile::encodeName(path_).toStdString()), "Execute DrawFromFile failed");
    }
}

// The placement is stored first, and the timer is stopped before the engine goes, because its tick
// handler uses painter_. Resetting painter_ here ends the engine while the view's other members
// still exist.
TRHgraphView::~TRHgraphView() {
    StorePlacement();
    samplingTimer_.stop();
    painter_.reset();  // ends the worker and closes the sensor link
}

// Zero from an engine request means that it was not accepted; the user then gets a warning and the
// view carries on.
void TRHgraphView::Exec(int posted, const char* failText) {
    if (!posted) platform::ShowMessageBox(this, QString::fromLatin1(failText), platform::BoxIcon::Warning);
}

// Sends the complete settings_, so every change to them must be followed by this call to become
// visible. As with every engine request in this file, Abort comes first.
void TRHgraphView::PostInit(bool redraw, const char* failText) {
    painter_->Abort();
    Exec(painter_->DrawInit(settings_, redraw), failText);
}

// Guards the pixel arithmetic of scrolling, readout and zoom against a zero or negative scale by
// using 1 instead.
double TRHgraphView::SecondsPerPixel() const { return settings_.secondsPerPixel > 0 ? settings_.secondsPerPixel : 1.0; }

void TRHgraphView::StatusText(const std::string& text, platform::MessageCode<const char*> pane) {
    platform::Send(MainWindow::Widget(), msgVireta, pane, text.c_str());
}

// Runs from the posted calls of the constructor's sink and is where the engine's results enter the
// view. File range, layout and shown range are stored for Scrolled, CanvasMouse and ZoomTo, which
// work on the last values reported.
void TRHgraphView::OnEngineEvent(const TRHpainterEvent& e) {
    switch (e.kind) {
    case TRHpainterEvent::kStatus:
        // A status whose text is empty is passed over without a box.
        if (const char* text = TRHpainterEvent::StatusText(e.value); *text)
            platform::ShowMessageBox(this, QString::fromLatin1(text), platform::BoxIcon::Warning);
        break;
    case TRHpainterEvent::kScrollPosition:
        // While the user holds the slider, the engine's position is ignored; otherwise the handle
        // would jump away under the mouse.
        if (!scrollBar_->isSliderDown()) scrollBar_->setValue(e.value);
        break;
    case TRHpainterEvent::kCycleTime: StatusText(e.text, ViretaCode::kReadoutText); break;
    case TRHpainterEvent::kDrawTime: StatusText(e.text, ViretaCode::kInfoText); break;
    // Closing also deletes the view, because the constructor sets WA_DeleteOnClose.
    case TRHpainterEvent::kTerminated: close(); break;
    case TRHpainterEvent::kReading:
        logger_->ShowReading(e.channel, e.reading.temperature, e.reading.humidity, e.reading.dewPoint,
                             e.time.Format("hh:mm:ss"));
        break;
    case TRHpainterEvent::kLoggerStatus: logger_->ShowStatus(QString::fromStdString(e.text)); break;
    case TRHpainterEvent::kFileRange:
        // These two times bound all scrolling. The start moves to the file's first time, so a
        // newly opened file is shown from its beginning.
        fileFirst_ = e.first;
        fileLast_ = e.last;
        settings_.start = e.first;
        break;
    case TRHpainterEvent::kGeometry: layout_ = e.layout; break;
    case TRHpainterEvent::kRange:
        shownStart_ = e.first;
        shownEnd_ = e.last;
        // The engine moves the start while logging scrolls; later commands
        // go on from where it is.
        settings_.start = e.first;
        ++drawsDone_;
        StatusText("St = " + TimeText(e.first), ViretaCode::kStatusText);
        break;
    }
}

// The engine needs the new surface size before it is told to redraw, so the two requests must stay
// in this order.
void TRHgraphView::CanvasResized(int width, int height) {
    painter_->Abort();
    Exec(painter_->DrawSetSurface(width, height), "Execute DrawSetDCs failed");
    PostInit(true, "Execute DrawInit failed");
}

// Sets nextCycle_ to the cycle following the given time and starts the single-shot timer for it.
void TRHgraphView::ArmSamplingTimer(const VRT64& after) {
    nextCycle_ = TRHpainter::NextCycleTime(after, SamplingSeconds(theConfiguration.TRHSampleRateNum));
    const std::int64_t us = (nextCycle_ - VRT64().SetToNow()).GetValue();
    // Microseconds are rounded up to whole milliseconds, so 1500 becomes 2 and the timer is not
    // asked to fire ahead of the cycle. A time already past gives 0, which fires as soon as events
    // are served.
    samplingTimer_.start(static_cast<int>(std::max<std::int64_t>(0, (us + 999) / 1000)));
}

void TRHgraphView::StartLogging() {
    ArmSamplingTimer(VRT64().SetToNow());
    painter_->Abort();
    // The stored port is an index from 0, while the engine takes the port number, hence the + 1.
    Exec(painter_->DrawStartLogging(theConfiguration.TRHPortNum + 1, theConfiguration.TRHOutputPath),
         "Execute DrawStartLogging failed");
}

void TRHgraphView::StopLogging() {
    // The timer stops first, so no further reading is requested after the stop request.
    samplingTimer_.stop();
    painter_->Abort();
    Exec(painter_->DrawStopLogging(), "Execute DrawStopLogging failed");
}

// Handles the scroll bar's actions by computing a new start time. Qt emits actionTriggered after
// moving the slider position but before updating the value, so the position set near the end
// replaces Qt's own step and the bar reflects the clamped time.
void TRHgraphView::Scrolled(int action) {
    const double spp = SecondsPerPixel();
    VRT64 start = settings_.start;
    const double span = (fileLast_ - fileFirst_).ToSeconds();
    switch (action) {
    // An arrow click moves by ten pixels' worth of time: at 60 s per pixel that is 600 s.
    case QAbstractSlider::SliderSingleStepAdd: start = start + SecondsToTime(10 * spp); break;
    case QAbstractSlider::SliderSingleStepSub: start = start - SecondsToTime(10 * spp); break;
    // Paging forward starts where the last drawn span ended; with no span reported yet the start
    // stays put.
    case QAbstractSlider::SliderPageStepAdd: start = shownEnd_ > shownStart_ ? shownEnd_ : start; break;
    case QAbstractSlider::SliderPageStepSub: start = start - (shownEnd_ - shownStart_); break;
    case QAbstractSlider::SliderMove:
        // The slider position is taken as a fraction of the file: 16384 / 32768 is half, so in a
        // file of 86400 s the start lies 43200 s after its first time.
        start = fileFirst_ + SecondsToTime(scrollBar_->sliderPosition() / 32768.0 * span);
        StatusText("St = " + TimeText(start), ViretaCode::kStatusText);
        break;
    default: return;
    }
    // Keeps the start within the file at both ends, so paging back from near the beginning stops
    // at the first time.
    if (start > fileLast_) start = fileLast_;
    if (start < fileFirst_) start = fileFirst_;
    settings_.start = start;
    // The inverse mapping, cut to a whole number: a start a quarter into the file gives 8191. A
    // file of zero length would divide by zero, hence the test of span.
    const int position = span > 0 ? static_cast<int>((start - fileFirst_).ToSeconds() / span * kScrollMax) : 0;
    scrollBar_->setSliderPosition(position);
    // A drag only updates the bar and the status text; the redraw follows from the sliderReleased
    // handler once the mouse is let go.
    if (action != QAbstractSlider::SliderMove) PostInit(true, "Execute failed in OnHScroll");
}

// Enter only interrupts the engine and requests nothing new; the brackets step to the previous or
// next file in the folder.
void TRHgraphView::CanvasKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: painter_->Abort(); break;
    case Qt::Key_BracketLeft: OpenNeighbour(-1); break;
    case Qt::Key_BracketRight: OpenNeighbour(+1); break;
    default: break;
    }
}

void TRHgraphView::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_BracketLeft || key == Qt::Key_BracketRight)
        CanvasKey(key);
    else
        QWidget::keyPressEvent(e);
}

void TRHgraphView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The stored geometry is applied at the first showing only, so hiding and showing again keeps
    // the place the user chose since. The lower limits match the view's minimum size of 200 by
    // 300.
    if (placed_) return;
    placed_ = true;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        const VRconfiguration::Rect r = theConfiguration.GraphPlacement;
        frame->setGeometry(r.left, r.top, std::max(200, r.right - r.left), std::max(300, r.bottom - r.top));
    }
}

namespace {
// The logger's place is kept relative to the main window's outer corner.
QPoint MainOrigin() {
    const QWidget* main = MainWindow::Widget();
    return main ? main->pos() : QPoint();
}
}  // namespace

void TRHgraphView::PlaceLogger() {
    // At its first showing, where the main window is by then.
    if (loggerPlaced_) return;
    loggerPlaced_ = true;
    // An empty or inverted rectangle counts as no stored place, and the logger then appears where
    // the system puts it.
    if (const VRconfiguration::Rect r = theConfiguration.TRHrect; r.right > r.left && r.bottom > r.top) {
        const QPoint origin = MainOrigin();
        logger_->move(origin + QPoint(r.left, r.top));
        logger_->resize(r.right - r.left, r.bottom - r.top);
    }
}

void TRHgraphView::closeEvent(QCloseEvent* e) {
    StorePlacement();
    QWidget::closeEvent(e);
}

// Called from both closeEvent and the destructor; the first call that finds the frame wins. A view
// that was never shown stores nothing, so it cannot overwrite the saved place with a default one.
void TRHgraphView::StorePlacement() {
    // Once, while the frame is still whole: a frame being destroyed no
    // longer answers as one.
    if (placementStored_ || !placed_) return;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        placementStored_ = true;
        // The normal geometry is preferred so that a maximised or minimised frame saves the size
        // it would be restored to.
        const QRect g = frame->normalGeometry().isValid() ? frame->normalGeometry() : frame->geometry();
        // Right and bottom are stored as left + width and top + height, one past what
        // QRect::right() and bottom() give, because showEvent gets the size back by subtraction.
        theConfiguration.GraphPlacement = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }
}

bool TRHgraphView::eventFilter(QObject* watched, QEvent* e) {
    // Moves while the logger is hidden are left out, so the move() and resize() in PlaceLogger do
    // not write half-applied geometry back to the settings.
    const bool moved = (e->type() == QEvent::Move || e->type() == QEvent::Resize) && logger_->isVisible();
    if (watched == logger_ && (moved || e->type() == QEvent::Hide)) {
        // Positions are the windows' outer corners, as move() takes them.
        const QPoint origin = MainOrigin();
        const QPoint at = logger_->pos() - origin;
        theConfiguration.TRHrect = {at.x(), at.y(), at.x() + logger_->width(), at.y() + logger_->height()};
    }
    // The events are only observed; the base class result lets the logger handle them as usual.
    return QWidget::eventFilter(watched, e);
}

void TRHgraphView::focusInEvent(QFocusEvent* e) {
    platform::Send(MainWindow::Widget(), msgVireta, ViretaCode::kMagnifierOwnerShow, this);
    QWidget::focusInEvent(e);
}

void TRHgraphView::customEvent(QEvent* e) {
    if (auto* m = platform::MessageEvent::Match(e, msgVireta);
        m && static_cast<int>(m->Word()) == ViretaCode::kGraphDotSize) {
        // The message serves only as a signal: the new size is read from the settings and held to
        // 0 to 3, as in the constructor.
        settings_.dotSize = std::clamp<int>(theConfiguration.GraphDotSize, 0, 3);
        PostInit(true, "Execute failed GraphDotSize");
        return;
    }
    QWidget::customEvent(e);
}

// The folder is listed again only when it differs from the last one, so stepping through files
// reuses the list and does not see files added meanwhile.
void TRHgraphView::BuildFileList() {
    if (path_.isEmpty()) return;
    const QFileInfo info(path_);
    const QString folder = info.absolutePath();
    if (folder != folder_) {
        folder_ = folder;
        files_ = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    }
    // The index is -1 when the open file is not in the list, for instance because its name does
    // not end in ".txt"; OpenNeighbour then does nothing.
    fileIndex_ = static_cast<int>(files_.indexOf(info.fileName()));
}

void TRHgraphView::OpenNeighbour(int step) {
    BuildFileList();
    const int next = fileIndex_ + step;
    // Stepping stops at both ends of the sorted list and does not wrap round.
    if (fileIndex_ < 0 || next < 0 || next >= files_.size()) return;
    path_ = QDir(folder_).filePath(files_[next]);
    fileIndex_ = next;
    window()->setWindowTitle(files_[next]);
    if (auto* sub = parentWidget()) sub->setWindowTitle(files_[next]);
    theConfiguration.PathLatestMoistrix = QFile::encodeName(path_).toStdString();
    // The old file's start has no meaning in the new one; the engine's file range report sets the
    // proper value.
    settings_.start = VRT64();
    painter_->Abort();
    Exec(painter_->DrawFromFile(QFile::encodeName(path_).toStdString()), "Execute DrawFromFile failed");
}

// Follows a drag from press to release, and without a drag shows the value and time under the
// pointer. The bands come from the layout the engine last reported, so they match the drawn
// picture.
void TRHgraphView::CanvasMouse(QEvent::Type type, QPoint at) {
    const VRRect& h = layout_.humidityBand;
    const VRRect& t = layout_.temperatureBand;
    const auto inside = [&](const VRRect& r) {
        return at.x() >= r.left && at.x() <= r.right && at.y() >= r.top && at.y() <= r.bottom;
    };
    const auto bandRect = [](const VRRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)); };
    if (type == QEvent::MouseButtonPress) {
        if (!inside(h) && !inside(t)) return;
        dragging_ = true;
        // The band of the press decides which value axis the drag will zoom, even if the pointer
        // later leaves that band.
        dragInTemperature_ = inside(t);
        anchor_ = current_ = at;
        rubber_ = QRect();
        return;
    }
    if (type == QEvent::MouseMove) {
        if (dragging_) {
            current_ = at;
            // normalized() allows dragging in any direction, and the intersection cuts the frame
            // to the starting band. Leaving the band sideways therefore selects up to its edge.
            rubber_ = QRect(anchor_, current_).normalized() & bandRect(dragInTemperature_ ? t : h);
            canvas_->update();
            return;
        }
        std::string text;
        char value[64];
        if (inside(t)) {
            std::snprintf(value, sizeof value, " T= %5.1lf C  ",
                          TRHgraphLayout::ValueAt(t, settings_.temperatureMin, settings_.temperatureMax, at.y()));
            text = value;
        } else if (inside(h)) {
            std::snprintf(value, sizeof value, " RH= %5.1lf %%  ",
                          TRHgraphLayout::ValueAt(h, settings_.humidityMin, settings_.humidityMax, at.y()));
            text = value;
        }
        if (text.empty()) {
            text = "St = " + TimeText(settings_.start);
        } else {
            // Time is the start plus the pixels from the plot's left edge times the scale: 100
            // pixels at 60 s each lie 6000 s after the start.
            text += TimeText(settings_.start + SecondsToTime((at.x() - layout_.plot.left) * SecondsPerPixel()));
        }
        StatusText(text, ViretaCode::kStatusText);
        return;
    }
    if (type == QEvent::MouseButtonRelease && dragging_) {
        dragging_ = false;
        // The frame is copied and cleared before zooming, so it vanishes whether or not a zoom
        // follows. A click without movement leaves it empty and does not zoom.
        const QRect rect = rubber_;
        rubber_ = QRect();
        canvas_->update();
        if (theConfiguration.DragAction == 1 && !rect.isEmpty()) ZoomTo(rect);
    }
}

// Narrows the time span and one value axis to the dragged frame. The ranges in force before are
// saved only if none are saved yet, so after several zooms Revert returns to the view before the
// first.
void TRHgraphView::ZoomTo(const QRect& rect) {
    const VRRect& plot = layout_.plot;
    const int plotWidth = plot.right - plot.left;
    if (plotWidth <= 0) return;
    if (!timeSaved_) {
        timeSaved_ = true;
        savedStart_ = settings_.start;
        savedSecondsPerPixel_ = settings_.secondsPerPixel;
    }
    const double spp = SecondsPerPixel();
    // The start is moved with the old scale, as the frame was drawn at that scale; this must come
    // before secondsPerPixel changes.
    settings_.start = settings_.start + SecondsToTime((rect.left() - plot.left) * spp);
    // The new scale is the old one times the part of the plot the drag
    // covered, so that the dragged span fills the plot.
    const double fraction = static_cast<double>(rect.width()) / (plotWidth + 1);
    // A frame 150 pixels wide in a plot with plotWidth 599 covers 150 / 600 = 0.25, so 60 s per
    // pixel becomes 15. The scale does not go below 1 s per pixel, so a small frame at a fine
    // scale can show more time than was dragged.
    settings_.secondsPerPixel = std::max(1.0, spp * fraction);
    if (dragInTemperature_) {
        const VRRect& band = layout_.temperatureBand;
        if (!temperatureSaved_) {
            temperatureSaved_ = true;
            savedTmin_ = settings_.temperatureMin;
            savedTmax_ = settings_.temperatureMax;
        }
        // Screen y grows downwards, so the frame's bottom edge gives the lower value. Both limits
        // are computed before either is stored, since each calculation needs the old pair.
        const double lo =
            TRHgraphLayout::ValueAt(band, settings_.temperatureMin, settings_.temperatureMax, rect.bottom());
        const double hi = TRHgraphLayout::ValueAt(band, settings_.temperatureMin, settings_.temperatureMax, rect.top());
        settings_.temperatureMin = lo;
        settings_.temperatureMax = hi;
    } else {
        const VRRect& band = layout_.humidityBand;
        if (!humiditySaved_) {
            humiditySaved_ = true;
            savedRHmin_ = settings_.humidityMin;
            savedRHmax_ = settings_.humidityMax;
        }
        const double lo = TRHgraphLayout::ValueAt(band, settings_.humidityMin, settings_.humidityMax, rect.bottom());
        const double hi = TRHgraphLayout::ValueAt(band, settings_.humidityMin, settings_.humidityMax, rect.top());
        settings_.humidityMin = lo;
        settings_.humidityMax = hi;
    }
    PostInit(true, "Execute failed in OnLButtonUp");
}

// Restores each part that was saved and clears its flag, so that the next zoom saves afresh. Parts
// without a saved state keep their present values.
void TRHgraphView::Revert() {
    if (timeSaved_) {
        settings_.start = savedStart_;
        settings_.secondsPerPixel = std::max(1.0, savedSecondsPerPixel_);
        timeSaved_ = false;
    }
    if (temperatureSaved_) {
        settings_.temperatureMin = savedTmin_;
        settings_.temperatureMax = savedTmax_;
        temperatureSaved_ = false;
    }
    if (humiditySaved_) {
        settings_.humidityMin = savedRHmin_;
        settings_.humidityMax = savedRHmax_;
        humiditySaved_ = false;
    }
    PostInit(true, "Execute failed in OntoolRevert");
    // The settings hold whole numbers, so the scale and limits are rounded for storage while
    // settings_ keeps the exact values. This is done even when nothing had been saved.
    theConfiguration.GraphSecsPerPixel = RoundHalfUp(settings_.secondsPerPixel);
    theConfiguration.GraphTmin = RoundHalfUp(settings_.temperatureMin);
    theConfiguration.GraphTmax = RoundHalfUp(settings_.temperatureMax);
    theConfiguration.GraphRHmin = RoundHalfUp(settings_.humidityMin);
    theConfiguration.GraphRHmax = RoundHalfUp(settings_.humidityMax);
}

// Lets the user type the axis limits as whole numbers. The lower limits are cut towards zero and
// the upper ones rounded, so a range of 20.7 to 25.5 is offered as 20 to 26.
void TRHgraphView::VertMag() {
    GraphMag dlg(this);
    dlg.Tmin = static_cast<int>(settings_.temperatureMin);
    dlg.Tmax = RoundHalfUp(settings_.temperatureMax);
    dlg.RHmin = static_cast<int>(settings_.humidityMin);
    dlg.RHmax = RoundHalfUp(settings_.humidityMax);
    if (dlg.exec() != QDialog::Accepted) return;
    // Each limit goes to the stored settings first and from there to settings_, so both hold the
    // same whole number and the choice carries over to views opened later.
    settings_.temperatureMin = theConfiguration.GraphTmin = dlg.Tmin;
    settings_.temperatureMax = theConfiguration.GraphTmax = dlg.Tmax;
    settings_.humidityMin = theConfiguration.GraphRHmin = dlg.RHmin;
    settings_.humidityMax = theConfiguration.GraphRHmax = dlg.RHmax;
    PostInit(true, "Execute failed in ViewVertMag");
}
