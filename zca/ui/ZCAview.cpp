/*
 * Shows a ZCA recording in a window: it opens the file through the painter, works out the plot's
 * layout, has the painter draw a pass and turns the results into titles, pane texts and read-outs.
 * Redraw sends a pass to the worker, or runs it at once on the view's thread in transform mode.
 * View and worker share the painter, and passRunning_ says which of them may use it. So a pass
 * first waits for the last one, then lays out, copies layout and state to the painter and draws;
 * TakePainterState brings the results back.
 */
#include "zca/ui/ZCAview.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMdiArea>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/DocumentTemplateInfo.h"
#include "app/ui/DocTemplateRegistry.h"
#include "core/ProgramLog.h"
#include "core/TextRules.h"
#include "core/VRconfiguration.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/PaintVR.h"
#include "display/ui/VRImageDC.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "zca/ui/ChannelBar.h"
#include "zca/ui/ZCAdoc.h"
#include "zca/ui/ZCAframe.h"

namespace {

// The marker a shell open leaves in a path: "{" + the first eight hex
// digits of the program's GUID + "}.".
std::string ShellMarker() { return "{" + std::string(platform::kProgramGuid.substr(1, 8)) + "}."; }

// Two names of one existing file, compared by their canonical paths: a byte
// offset saved in one is a place in the other.
bool SameFile(const std::string& a, const std::string& b) {
    // canonical fails for a file that does not exist, so a moved or deleted file matches nothing,
    // not even its own name. The error_code overloads report that without throwing.
    if (a.empty() || b.empty()) return false;
    std::error_code ea, eb;
    const std::filesystem::path ca = std::filesystem::canonical(a, ea), cb = std::filesystem::canonical(b, eb);
    return !ea && !eb && ca == cb;
}

}  // namespace

// ---------------------------------------------------------------------------
// the template

void ZCAview::RegisterTemplate(DocTemplateRegistry& templates, std::function<QMdiArea*()> area) {
    // The area is asked for at each open and not at registration, so it may be created later.
    // Without one, MakeWindow returns null and no window is made.
    templates.Register(kTemplate, [area = std::move(area)](const QString& path) -> QWidget* {
        return MakeWindow(area ? area() : nullptr, path);
    });
}

// Builds document, frame and view and joins them, returning null when there is no area or the
// frame cannot be created. The document must be set before OnInitialUpdate, which reads the path
// to open from it.
ZCAview* ZCAview::MakeWindow(QMdiArea* area, const QString& path) {
    if (!area) return nullptr;
    const std::string file = QFile::encodeName(path).toStdString();
    auto* doc = new ZCAdoc(file);
    auto* frame = new ZCAframe;
    auto* view = new ZCAview;
    frame->SetView(view);
    if (frame->OnCreate(area) != 0) {
        delete frame;
        delete doc;
        return nullptr;
    }
    doc->AddFrame(frame);
    view->SetDocument(doc, file);
    frame->show();
    view->OnInitialUpdate();
    return view;
}

// ---------------------------------------------------------------------------
// life cycle

ZCAview::ZCAview(QWidget* parent) : QuenfelView(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewType_ = theConfiguration.ViewType;
}

ZCAview::~ZCAview() {
    painter_.Suspend();
    // No pass may outlive the painter: the worker ends before the members go.
    StopWorker();
}

// Takes over the last ZCA window's settings, picks the place to start at, opens the file and fills
// bar and titles. ready_ is set only near the end: until then Redraw draws nothing and
// StoreDefaultState saves nothing, so a half-built state cannot get out.
void ZCAview::OnInitialUpdate() {
    QuenfelView::OnInitialUpdate();
    if (!WorkerReady() && !GetRunningWorker()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    paintingAllowed_ = 0;
    font_ = QFont(QStringLiteral("Courier"));
    font_.setStyleHint(QFont::TypeWriter);
    font_.setPixelSize(9);
    font_.setWeight(QFont::Thin);
    if (auto* doc = qobject_cast<ZCAdoc*>(Document())) doc->SetView(this);
    // A window reopened from the saved-window list holds its own state, the
    // location of its file in Path; any other starts with an empty Path.
    const VRviewstate own = state_;
    // Replaces the whole state, which is why the window's own one was copied first. Path and
    // StartIndex still belong to the last window here and are kept apart for the choice of place
    // below.
    state_.Read(theConfiguration.ZCAViewState);
    // The last ZCA window's place, and the file it is a place in.
    const std::string lastFile = state_.Path;
    const int lastPlace = state_.StartIndex;
    state_.LinkViews = 0;
    if (ZCAframe* f = Frame()) {
        if (state_.Measures) f->FillMeasureWindow(state_, measuredCall_);
        f->ShowMeasureWindow(state_.Measures ? 1 : 0);
    }
    std::string path = DocumentPath();
    // Only the marker goes and its closing dot stays: "name{12345678}.zca" becomes "name.zca".
    // Document and view must both get the shortened path, as the marked one names no file to open.
    if (const std::string marker = ShellMarker(); path.find(marker) != std::string::npos) {
        path.replace(path.find(marker), marker.size(), ".");
        if (auto* doc = qobject_cast<ZCAdoc*>(Document())) doc->SetPathName(path);
        SetDocument(Document(), path);
        takesOpenedFiles_ = 1;
    }
    if (selector_) selector_->OpenLocation(path, 1);
    painter_.state = state_;
    std::string current = selector_ ? selector_->GetCurrentPath() : std::string();
    if (current.empty()) current = path;
    // The scales, colours and channels of the last ZCA window carry over to
    // any file; a byte offset only to the file it was taken in (in another
    // it falls anywhere): a reopened window's own place first, else the last
    // window's, else the first record.
    if (!own.Path.empty() && SameFile(FileOfLocation(own.Path), current))
        state_.StartIndex = own.StartIndex;
    else
        state_.StartIndex = SameFile(lastFile, current) ? lastPlace : 0;
    if (OpenPath(current, state_.StartIndex) == 1) {
        paintingAllowed_ = 1;
    } else if (!current.empty()) {
        // The painter's own reason comes first and the file reader's is used only when that is
        // empty. An empty path gives no message: the window then just stays without a file.
        std::string why = painter_.TakeErrorText();
        if (why.empty()) why = painter_.File().TakeErrorText();
        platform::ShowMessageBox(
            this,
            QStringLiteral("Cannot open ZCA file\n\n%1%2")
                .arg(QFile::decodeName(QByteArray::fromStdString(current)),
                     why.empty() ? QString() : QStringLiteral("\n\n") + QString::fromStdString(why)),
            platform::BoxIcon::Warning);
        // Kept although the open failed: ComposeTitle falls back on it, and OpenCurrentEntry does
        // not try the same file again while it is the current entry.
        path_ = current;
    }
    if (ZCAframe* f = Frame()) f->ScrollBar()->setRange(0, 32767);
    UpdateChannelBar();
    ComposeTitle();
    // Must come before the Redraw below, which returns at once while ready_ is 0.
    ready_ = 1;
    QApplication::restoreOverrideCursor();
    Redraw();
}

void ZCAview::OnDestroy() {
    painter_.Suspend();
    QuenfelView::OnDestroy();
    StoreDefaultState();
}

ZCAframe* ZCAview::Frame() const { return qobject_cast<ZCAframe*>(ParentFrame()); }

void ZCAview::StoreDefaultState() {
    // Before the first update the state is not yet this view's (a new
    // window takes the focus before it reads its settings): storing it then
    // would overwrite the last ZCA window's settings with the base's.
    if (!ready_) return;
    // The place goes with the file the painter shows, so that it is used
    // only for that file; Path here names that file, not a selector location.
    VRviewstate stored = state_;
    stored.Path = painter_.OpenedPath();
    theConfiguration.ZCAViewState = stored.Write();
}

void ZCAview::focusInEvent(QFocusEvent* e) {
    // The call views' State stays theirs: this view keeps its own key.
    SendToMainWindow(ViretaCode::kViewActivated, this);
    SendHeader();
    StoreDefaultState();
    QWidget::focusInEvent(e);
}

void ZCAview::SendHeader() {
    // Not the last call file's header, nor its position.
    SendToMainWindow(ViretaCode::kHeaderEnter);
    ViewAndSource none{};
    SendToMainWindow(ViretaCode::kHeaderFromSource, &none);
}

// Returns 0 for an empty path, else the painter's result, where 1 means opened. The view's own
// fields change only on 1. The painter gets the state first, so that it opens with the current
// settings.
int ZCAview::OpenPath(const std::string& path, double offset) {
    if (path.empty()) return 0;
    painter_.state = state_;
    const int r = painter_.OpenFile(path, offset);
    if (r == 1) {
        path_ = path;
        // The data start after one block more than there are channels: with 4 channels that is 5 *
        // kBlockSize + kRecordStart.
        startOfData_ = (painter_.File().GetChannelCount() + 1) * ZCAfile::kBlockSize + ZCAfile::kRecordStart;
        // The entries are places in the former file. While the table is empty, ColumnEntry answers
        // with StartIndex.
        columnTable_.clear();
        TakePainterState();
    }
    return r;
}

// ---------------------------------------------------------------------------
// layout

bool ZCAview::ComputeLayout() {
    // Cleared first, so that the early return for a small window leaves the layout invalid and the
    // next pass tries again.
    layoutValid_ = 0;
    const QFontMetrics fm(font_);
    labelHeight_ = fm.height() > 0 ? fm.height() : 16;
    // The painter writes the labels in its scale font, whose characters can
    // be wider than the view's font here: the label column is measured in
    // the wider of the two, so no label runs past the window's left edge.
    VRImageDC probe(8, 8);
    probe.SelectFont(PaintVR::ScaleFont());
    labelWidth_ = std::max(fm.horizontalAdvance(QStringLiteral("000k")), probe.TextWidth("000k"));
    if (labelWidth_ <= 0) labelWidth_ = 32;
    const int L = 0, T = 0, R = width(), B = height();
    client_ = {L, T, R, B};
    const int h = labelHeight_, w = labelWidth_;
    // Leaves room below the plot for the time labels. In a window 600 pixels high with labels of
    // 12, the plot gets 580 rows, the axis lies at 580 and the time strip starts at 581.
    const int H = B - h - T - 8;
    plotRight_ = R - L;
    plotLeft_ = L + w + 2;
    // Below 40 pixels either way there is no plot. With layoutOk_ at 0, OnDraw fills the window
    // with the background colour.
    if (H < 40 || (R - L) - plotLeft_ < 40) {
        layoutOk_ = 0;
        return false;
    }
    plotHeight_ = H;
    timeStrip_ = {L, B - h - T - 7, R, B};
    plotRect_ = {plotLeft_, T, plotRight_, B - T - h - 8};
    axis_.fmin = state_.Fmin;
    axis_.fmax = state_.Fmax;
    axis_.isLog = state_.FreqIsLog != 0;
    axis_.plotHeight = H;
    scale_ = axis_.Scale();
    offset_ = axis_.Offset();
    rowColours_.assign(static_cast<size_t>(H + 32), static_cast<uint32_t>(state_.ColourBack));
    BuildFrequencyTicks();
    // Rows that carry a frequency tick get the grid colour in place of the background. The list
    // runs from low to high frequency and ends with an entry for row 0, where the loop stops.
    for (const Tick& t : ticks_) {
        if (t.row == 0) break;
        if (t.row >= 0 && t.row < static_cast<int>(rowColours_.size()))
            rowColours_[static_cast<size_t>(t.row)] = static_cast<uint32_t>(state_.ColourYbars);
    }
    const int n = painter_.ChannelCount();
    // Channels count from 1, so entry 0 is skipped; the second test keeps the index inside the
    // painter's vector.
    for (int c = 1; c <= n && c < static_cast<int>(painter_.channels.size()); ++c) {
        ZCAchannel& ch = painter_.channels[static_cast<size_t>(c)];
        const ZcaFrequencyLayout::Channel accepted =
            ZcaFrequencyLayout::ChannelOf(ch.divisionRatio, state_.Fmin, state_.Fmax);
        ch.longest = static_cast<int>(accepted.longest);
        ch.shortest = static_cast<int>(accepted.shortest);
        // A single channel is drawn in the general dot colour. Among several, channel 3 takes
        // Colour[2], and those above 8 share Colour[9].
        ch.colour = static_cast<uint32_t>(n == 1 ? state_.ColourOnDots : state_.Colour[c <= 8 ? c - 1 : 9]);
    }
    layoutValid_ = 1;
    layoutOk_ = 1;
    return true;
}

// Rows count downwards, so a higher frequency gives a smaller row. On a log axis with scale 200
// and offset 1400, 1 kHz is 1,000,000 mHz and lands on 1400 - 200 * 6 = row 200, 10 kHz on row 0.
// The floor of 1e-9 keeps the logarithm finite for zero.
int ZCAview::FrequencyToRow(double mHz) const {
    if (state_.FreqIsLog) return static_cast<int>(offset_ - scale_ * std::log10(std::max(mHz, 1e-9)));
    return static_cast<int>(offset_ - scale_ * mHz);
}

// Gives kHz at the middle of the row, hence the half; the 6 and the 1e6 turn millihertz into kHz.
// With scale 200 and offset 1400, row 200 reads about 0.994 kHz.
double ZCAview::RowToFrequency(int row) const {
    const double x = (offset_ - row - 0.5) / scale_;
    return state_.FreqIsLog ? std::pow(10.0, x - 6) : x / 1e6;
}

// Undoes FrequencyToRow without the half row, in millihertz: with scale 200 and offset 1400 on a
// log axis, row 200 gives 1,000,000.
double ZCAview::RowToMilliHertz(int row) const {
    const double x = (offset_ - row) / scale_;
    return state_.FreqIsLog ? std::pow(10.0, x) : x;
}

int ZCAview::IntervalToRow(int interval, int divisionRatio) const {
    return axis_.IntervalToRow(interval, divisionRatio);
}

// Takes the frequency in Hz and drops it when it lies outside the shown range or 128 ticks are
// there already. Labels are four characters wide: 800 gives " 800", 2500 gives "2.5k" and 25000
// gives " 25k".
void ZCAview::AddFrequencyTick(int v) {
    if (ticks_.size() >= 128) return;
    const double mHz = v * 1000.0;
    if (mHz < state_.Fmin || mHz > state_.Fmax) return;
    std::string label;
    if (v >= 10000)
        label = TextRules::Printf("%3dk", v / 1000);
    else if (v < 1000)
        label = TextRules::Printf("%4d", v);
    else if (v % 1000 != 0)
        label = TextRules::Printf("%3.1fk", v / 1000.0);
    else
        label = TextRules::Printf("%3dk", v / 1000);
    ticks_.push_back({FrequencyToRow(mHz), label});
}

void ZCAview::BuildFrequencyTicks() {
    ticks_.clear();
    const double s = scale_, h = labelHeight_;
    bool linear = !state_.FreqIsLog;
    if (state_.FreqIsLog) {
        static const std::vector<int> sets[] = {
            {10, 12, 14, 16, 18, 20, 25, 30, 35, 40, 45, 50, 60, 70, 80, 90},
            {10, 12, 15, 20, 25, 30, 35, 40, 50, 60, 70, 80},
            {10, 12, 15, 20, 25, 30, 40, 50, 60, 80},
            {10, 15, 20, 30, 40, 60, 80},
            {10, 15, 20, 30, 50, 70},
            {10, 20, 40, 60},
            {10, 20, 50},
            {10, 30},
            {10},
        };
        static const double limits[] = {22, 17.5, 12.7, 10.5, 8, 5.7, 3.5, 2.1, 1};
        // On a log axis the scale is in rows per decade. The first set whose limit fits is the
        // densest one with room for its labels: at 200 rows per decade and labels of 12, 200 lies
        // below 17.5 * 12 = 210 but above 12.7 * 12 = 152.4, so the third set is taken.
        int chosen = -1;
        for (int i = 0; i < 9 && chosen < 0; ++i)
            if (s > limits[i] * h) chosen = i;
        if (chosen < 0) {
            linear = true;
        } else {
            for (int m = 1; m <= 10000; m *= 10)
                for (int v : sets[chosen]) AddFrequencyTick(v * m);
        }
    }
    if (linear) {
        // Asks for more than one and a half label heights between ticks 1000 Hz apart; the factors
        // scale that to the other steps. With labels of 12 and 580 rows for 0 to 100 kHz, the
        // scale is 5.8e-6 rows per millihertz. The 2000 Hz step would need 9e-6, the 5000 Hz step
        // only 3.6e-6, so ticks come every 5 kHz, 29 rows apart.
        const double b = 1.5 * h / 1000000.0;
        const int F = static_cast<int>(std::trunc(state_.Fmax / 1000.0 + 0.5));
        struct Rule {
            int step;
            double factor;
            bool upTo10k;
        };
        static const Rule rules[] = {{200, 5, true},       {500, 2, true},       {1000, 1, false},
                                     {2000, 0.5, false},   {5000, 0.2, false},   {10000, 0.1, false},
                                     {20000, 0.05, false}, {50000, 0.02, false}, {100000, 0.01, false}};
        for (const Rule& r : rules) {
            if (!(s > r.factor * b) || (r.upTo10k && F > 10000)) continue;
            for (int k = r.step; k <= F; k += r.step) AddFrequencyTick(k);
            break;
        }
    }
    // The blank entry at row 0 closes the list; ComputeLayout stops at it.
    ticks_.push_back({0, "   "});
}

// Tells which place in the file a column of the window shows. Left of the plot it is 0, and
// columns beyond the table take its last entry.
int ZCAview::ColumnEntry(int column) const {
    if (column < plotLeft_) return 0;
    if (columnTable_.empty()) return state_.StartIndex;
    const size_t i = std::min(static_cast<size_t>(column - plotLeft_), columnTable_.size() - 1);
    return columnTable_[i];
}

// ---------------------------------------------------------------------------
// painting

bool ZCAview::PrepareLayout() {
    dragging_ = 0;
    const VRRect now{0, 0, width(), height()};
    // The layout is worked out again only when a setting has cleared layoutValid_ or the window
    // has changed its size.
    if (!layoutValid_ || !(now == client_))
        if (!ComputeLayout()) return false;
    layoutOk_ = 1;
    return true;
}

// Copies the layout and the state into the painter. Both callers wait for the worker first, since
// a running pass uses these fields. A smoothing level of 2 sets the engines' smoothing to 64 >> 2
// = 16; level 0 leaves them alone.
void ZCAview::GiveLayoutToPainter() {
    ZCApaintLayout& l = painter_.layout;
    l.plotRect = client_;
    l.gridRect = plotRect_;
    l.gridLabelRect = {client_.left, plotRect_.top, plotLeft_, plotRect_.bottom};
    l.timeBandRect = timeStrip_;
    l.labelWidth = labelWidth_;
    l.textHeight = labelHeight_;
    l.axisY = plotRect_.bottom;
    l.leftColumn = plotLeft_;
    l.rightColumn = plotRight_;
    l.ticks.clear();
    for (const Tick& t : ticks_) l.ticks.push_back({t.row, t.label});
    l.frequencyScale = scale_;
    l.frequencyOffset = offset_;
    painter_.mode = transformMode_;
    painter_.state = state_;
    // The engines take the smoothing level's filter in place of the chosen one.
    for (int c = 1; c <= painter_.ChannelCount(); ++c)
        if (smoothingLevel_ > 0) painter_.Engine(c).SetSmoothingOnly(64 >> smoothingLevel_);
}

void ZCAview::Redraw() {
    QuenfelView::Redraw();
    if (!ready_ || !paintingAllowed_ || IsClosing()) return;
    if (transformMode_)
        PaintOnViewThread();
    else
        PaintOnWorker();
}

// Returned by reference so that a caller can change the wait; the value is shared by all ZCA
// views.
int& ZCAview::WorkerWaitMs() {
    static int ms = kWaitMs;
    return ms;
}

// Asks a running pass to stop and waits for it, in rounds of WorkerWaitMs with a question after
// each. True means the painter is free. On false the caller must touch neither painter nor layout.
bool ZCAview::WaitForWorker() {
    if (!passRunning_.load()) return true;
    painter_.Suspend();
    for (;;) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        bool stopped;
        {
            // The inner braces release the mutex before the message box opens. The worker needs it
            // to clear passRunning_, so it could not finish while the box stood if the lock were
            // still held.
            std::unique_lock lock(passMutex_);
            stopped = passDone_.wait_for(lock, std::chrono::milliseconds(WorkerWaitMs()),
                                         [this] { return !passRunning_.load(); });
        }
        QApplication::restoreOverrideCursor();
        if (stopped) return true;
        const int answer = platform::ShowMessageBox(
            this,
            QStringLiteral("Drawing taking too long.\n\nClick YES to wait longer\nClick NO to shut down QuenfelW"),
            platform::BoxIcon::Warning, platform::BoxButtons::YesNo);
        if (answer != platform::IDYES) {
            // Closing goes through the event loop, so the window is not closed in the middle of
            // the paint call that led here.
            if (QWidget* main = window(); main && main != this) QTimer::singleShot(0, main, [main] { main->close(); });
            // The pass still holds the painter: nothing may be laid out or
            // posted behind it.
            return false;
        }
    }
}

ZCAview::FileHold::~FileHold() {
    // Only the end of the last hold redraws, and only if a paint was held back meanwhile. The
    // exchange clears the mark, so several held paints lead to one Redraw.
    if (--view_.fileHolds_ == 0 && std::exchange(view_.paintHeldBack_, false)) view_.Redraw();
}

// Whether a paint must wait for the file's holds to end.
bool ZCAview::PaintHeldBack() {
    // More than a query: a paint refused here is noted, and the last FileHold makes up for it.
    if (fileHolds_ == 0) return false;
    paintHeldBack_ = true;
    return true;
}

void ZCAview::PaintOnWorker() {
    if (PaintHeldBack() || !WaitForWorker()) return;
    if (!PrepareLayout()) {
        update();
        return;
    }
    GiveLayoutToPainter();
    painter_.Resume();
    painter_.surfaceDirty = 1;
    // Set before the job is posted. The worker may finish before PostJob returns, and setting the
    // flag afterwards would then leave it true with no pass left to clear it.
    passRunning_ = true;
    if (!PostJob(kPaintJob)) {
        // No job was queued, so nobody else would clear the flag and the next WaitForWorker would
        // wait in vain.
        std::lock_guard lock(passMutex_);
        passRunning_ = false;
    }
}

// Does the whole pass before returning, so the results can be taken at once. passRunning_ stays
// false throughout, which TakePainterState needs.
void ZCAview::PaintOnViewThread() {
    if (PaintHeldBack() || !WaitForWorker()) return;
    if (!PrepareLayout()) {
        update();
        return;
    }
    GiveLayoutToPainter();
    if (painter_.CreateBuffers(this, client_) == 1) {
        painter_.Resume();
        painter_.PaintNow();
        painter_.CopySurfaceToScreenCopy();
        painter_.surfaceDirty = 0;
        TakePainterState();
        ++passesDone_;
        update();
    }
}

// Runs on the worker's thread. passRunning_ is cleared even when the buffers could not be made, as
// the view's thread may be waiting for it; the results are left to OnPassDone on the view's own
// thread.
void ZCAview::DoWorkerJob(int job, platform::MessagePayload& record) {
    if (job != kPaintJob) {
        QuenfelView::DoWorkerJob(job, record);
        return;
    }
    stopFlag_ = 0;
    painter_.SetNotifyTarget(notifyTarget_);
    if (painter_.CreateBuffers(this, client_) == 1) painter_.PaintJob();
    {
        // Clearing the flag under the mutex keeps the wake-up from falling between a waiter's test
        // and its sleep, where it would be lost until the time ran out.
        std::lock_guard lock(passMutex_);
        passRunning_ = false;
    }
    passDone_.notify_all();
    platform::PostCall(this, [this] { OnPassDone(); });
}

void ZCAview::OnPassDone() {
    if (passRunning_.load()) return;  // a newer pass is on its way; its own end brings the results
    TakePainterState();
    ++passesDone_;
    SendStatusText();
    update();
    NoteStateChange();
}

void ZCAview::OnWorkerProgress(int value) {
    switch (static_cast<ZcaProgressCode>(value)) {
    case ZcaProgressCode::kTimedFlush:
    case ZcaProgressCode::kFinalFlush: update(); break;
    }
}

void ZCAview::PaintDirect() { painter_.PaintNow(); }

void ZCAview::OnDraw(QPainter& dc) {
    if (!layoutOk_ || !paintingAllowed_) {
        // The colour holds red in its lowest byte, then green, then blue: 0x0000FF is pure red.
        const int c = state_.ColourBack;
        dc.fillRect(rect(), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        return;
    }
    painter_.DrawToDC(dc);
}

void ZCAview::TakePainterState() {
    // During a pass these fields are the worker's to write. OnPassDone calls again when the pass
    // has ended.
    if (passRunning_.load()) return;
    displayStart_ = painter_.DisplayStart();
    displayEnd_ = painter_.DisplayEnd();
    dotsDisplayed_ = painter_.DotsDrawn();
    state_.StartIndex = painter_.state.StartIndex;
    state_.StartTime = painter_.state.StartTime;
    state_.DivratOriginal = painter_.state.DivratOriginal;
    // A pass without a table leaves the former one in use.
    if (!painter_.ColumnTable().empty()) columnTable_ = painter_.ColumnTable();
    if (cursorRow_ == 9999) thumbTime_ = displayStart_;
    ZCApaintReport report;
    // Only the parts whose flag is set are taken over. Measures comes before the result, so a
    // measure window that has just been switched on is filled by the same report.
    if (painter_.TakeReport(report)) {
        ZCAframe* f = Frame();
        if (report.measuresFlag) {
            state_.Measures = report.measures;
            if (f) f->ShowMeasureWindow(state_.Measures);
        }
        if (report.resultFlag) {
            measuredCall_.Assign(report.result);
            if (f && state_.Measures) f->FillMeasureWindow(state_, measuredCall_);
        }
        if (report.scrollFlag) {
            scrollPosition_ = report.scrollPosition;
            // The bar is left alone while the user holds its slider, or it would be pulled away
            // under the mouse.
            if (f && !f->ScrollBar()->isSliderDown()) f->ScrollBar()->setValue(scrollPosition_);
        }
    }
}

// ---------------------------------------------------------------------------
// states and titles

void ZCAview::RestorePresetScales() {
    QuenfelView::RestorePresetScales();
    // New settings can move the frequency rows while the window keeps its size, which
    // PrepareLayout would not notice by itself.
    layoutValid_ = 0;
}

void ZCAview::ApplyDisplaySettings(const VRviewstate* state) {
    QuenfelView::ApplyDisplaySettings(state);
    layoutValid_ = 0;
}

void ZCAview::Refresh() {
    if (ZCAframe* f = Frame()) f->FillMeasureWindow(state_, measuredCall_);
    layoutValid_ = 0;
    QuenfelView::Refresh();
}

void ZCAview::SendStatusText() {
    QuenfelView::SendStatusText();
    stopFlag_ = 1;
}

// Follows the selector to its current file and shows it from offset 0. It does nothing for an
// empty path or the file already named in path_, and gives up when the running pass cannot be
// stopped.
void ZCAview::OpenCurrentEntry() {
    if (!selector_) return;
    const std::string path = selector_->GetCurrentPath();
    if (path.empty() || path == path_) return;
    if (!WaitForWorker()) return;
    layoutValid_ = 0;
    if (OpenPath(path, 0) == 1) paintingAllowed_ = 1;
    ComposeTitle();
    UpdateChannelBar();
    Redraw();
}

void ZCAview::ComposeTitle() {
    title_ = selector_ && !selector_->GetCurrentPath().empty() ? selector_->GetCurrentPath() : path_;
    if (selector_ && selector_->IsCurrentMarked()) title_ += "  [+]";
    const QString location =
        selector_ ? QFile::decodeName(QByteArray::fromStdString(selector_->GetLocationTitle())) : QString();
    SetTitles(QFile::decodeName(QByteArray::fromStdString(title_)), location);
}

// The bar is shown from two channels on. It gets the state before it appears, so it does not show
// old settings.
void ZCAview::UpdateChannelBar() {
    ZCAframe* f = Frame();
    if (painter_.ChannelCount() < 2) {
        state_.ShowChannelBar = 0;
        if (f) f->ShowChannelBar(0);
        return;
    }
    state_.ShowChannelBar = 1;
    if (f) {
        if (ChannelBar* bar = f->Channels()) bar->SetState(state_);
        f->ShowChannelBar(1);
    }
}

// ---------------------------------------------------------------------------
// messages

void ZCAview::customEvent(QEvent* e) {
    if (auto* m = platform::MessageEvent::Match(e, msgVireta)) {
        const int code = static_cast<int>(m->Word());
        using namespace ViretaCode;
        // The range test relies on the codes from kLeaveTransform to kShowChannel being numbered
        // in one run. kZcaUpdateStates has no case of its own in OnZcaMessage: it returns 0, and
        // its effect here is the NoteStateChange.
        if (code == kZcaUpdateStates || code == kZcaRefresh || (code >= kLeaveTransform && code <= kShowChannel)) {
            m->SetResult(OnZcaMessage(*m));
            NoteStateChange();
            return;
        }
    }
    QuenfelView::customEvent(e);
}

std::intptr_t ZCAview::OnZcaMessage(platform::MessageEvent& m) {
    using namespace ViretaCode;
    switch (static_cast<int>(m.Word())) {
    case kZcaRefresh:
        PushUndoState();
        Refresh();
        return 0;
    case kLeaveTransform: LeaveTransform(); return 0;
    // Answers 1 when the file is the one in path_ or the painter has opened it, else 0. It does
    // not redraw; kZcaMapTime does that once it has set the start time.
    case kZcaMapFile: {
        const char* text = platform::ArgumentOf(m, kZcaMapFile);
        if (!text) return 0;
        const std::string path(text);
        if (path == path_) return 1;
        if (!WaitForWorker()) return 0;
        layoutValid_ = 0;
        painter_.state = state_;
        return painter_.OpenFile(path, 0) == 1 ? 1 : 0;
    }
    case kZcaMapTime:
        if (const VRT64* t = platform::ArgumentOf(m, kZcaMapTime)) {
            state_.StartTime = *t;
            Redraw();
        }
        return 1;
    case kShowChannel: {
        const int channel = platform::ArgumentOf(m, kShowChannel);
        // Channel 0 shows all eight, and 1 to 8 shows that one alone: 3 sets ShowChannel[2] to 1
        // and the others to 0. Other numbers are ignored.
        if (channel < 0 || channel > 8) return 0;
        for (int c = 1; c <= 8; ++c) state_.ShowChannel[c - 1] = channel == 0 || channel == c ? 1 : 0;
        PushUndoState();
        Redraw();
        return 0;
    }
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// status panes and read-outs

std::string ZCAview::FilterPaneText() {
    if (painter_.ChannelCount() == 0) return {};
    VRfilterSlave& e = painter_.Engine(1);
    std::string text = e.GetFilterMode() < 0 ? e.GetFilter().path : std::string();
    if (text.empty()) text = e.GetFilterLabel();
    // Keeps the end of a long path, where the file name is: 3 dots and the last 35 characters make
    // 38 again.
    if (text.size() > 38) text = "..." + text.substr(text.size() - 35);
    return "Filter: " + (text.empty() ? std::string("none") : text);
}

void ZCAview::OnUpdateFilterPane(ViewCmdUI* ui) {
    if (painter_.ChannelCount() == 0) return;
    ui->SetText(FilterPaneText());
}

std::string ZCAview::CursorPaneText() const {
    if (selection_.IsEmpty() || state_.IsCompressed) return {};
    const double s = double(dragCurrent_.x() - dragStart_.x()) * state_.MicrosecondsPerPixel / 1000000.0;
    const double a = std::fabs(s);
    // Splits the seconds into whole milliseconds and the microseconds left over: 0.012345 s gives
    // r = 345 and shown = 0.012, printed as " 0.012 345s".
    const int r = static_cast<int>(std::trunc((a - std::trunc(a * 1000) / 1000) * 1000000 + 0.5));
    const double shown = a - r / 1000000.0;
    const double f1 = RowToFrequency(dragStart_.y()), f2 = RowToFrequency(dragCurrent_.y());
    const double df = std::fabs(f1 - f2);
    // Handled before the slope, which divides by the time; the start index takes its place in the
    // text.
    if (s == 0) return TextRules::Printf("%6.3f %03ds %5.1fkHz st= %5d", shown, r, df, state_.StartIndex);
    // Slope in octaves per second, positive for a falling frequency: from 80 to 40 kHz in 5 ms it
    // is 1 / 0.005 = 200. Dragging the other way flips both signs and gives the same value.
    const double ops = f2 > 0 && f1 > 0 ? std::log2(f1 / f2) / s : 0;
    const char* pattern = ops < 10    ? "%6.3f %03ds %5.1fkHz  %5.2f OPS"
                          : ops < 100 ? "%6.3f %03ds %5.1fkHz  %5.1f OPS"
                                      : "%6.3f %03ds %5.1fkHz  %5.0f OPS";
    return TextRules::Printf(pattern, shown, r, df, ops);
}

void ZCAview::OnUpdateCursorPane(ViewCmdUI* ui) {
    // 9999 stands for no cursor position; the pane is then disabled and its text left alone.
    ui->Enable(cursorColumn_ != 9999);
    if (cursorColumn_ != 9999) ui->SetText(CursorPaneText());
}

void ZCAview::GetFileTimePaneText(std::string& out) { out = "Filetime: " + painter_.FormatStartTime(); }

void ZCAview::GetDivPaneText(std::string& out) { out = TextRules::Printf("Div: %d", state_.DivratOriginal); }

void ZCAview::GetPointsPaneText(std::string& out) {
    if (paintingAllowed_) out = TextRules::Printf("N points displayed: %12d", dotsDisplayed_);
}

void ZCAview::ReportCursor() {
    if (!paintingAllowed_ || cursorColumn_ == 9999) return;
    std::string text;
    auto split = [](const VRT64& t, int& y, int& mo, int& d, int& h, int& mi, double& shown, int& r) {
        int s = 0, us = 0;
        t.GetFields(y, mo, d, h, mi, s, us);
        const double sec = s + us / 1000000.0;
        r = static_cast<int>(std::trunc((sec - std::trunc(sec * 1000) / 1000) * 1000000 + 0.5));
        shown = sec - r / 1000000.0;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, r = 0;
    double shown = 0;
    if (cursorRow_ != 9999) {
        // The distance is widened to 64 bits before the multiplication: 2000 columns of 2,000,000
        // microseconds make 4,000,000,000, too much for a 32-bit int.
        const VRT64 t = displayStart_ + int64_t(cursorColumn_ - plotLeft_) * state_.MicrosecondsPerPixel;
        split(t, y, mo, d, h, mi, shown, r);
        text = TextRules::Printf("%4d%02d%02d %02d%02d %6.3f %03ds %5.1fkHz", y, mo, d, h, mi, shown, r,
                                 RowToFrequency(cursorRow_));
    } else {
        // A column without a row means that there is no point to read out, so the text gives the
        // thumb's time after "St =" and no frequency.
        split(thumbTime_, y, mo, d, h, mi, shown, r);
        text = TextRules::Printf("St = %4d%02d%02d %02d%02d %6.3f %03ds", y, mo, d, h, mi, shown, r);
    }
    SendToMainWindow(ViretaCode::kReadoutText, text.c_str());
}
