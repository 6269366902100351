/*
 * Lets the user pick a ZCA file, runs ZCAtester over it on a worker thread and shows its figures,
 * last message and a histogram. OnRun records the choice and queues the job; the job never touches
 * a widget itself but posts calls back to the UI thread, the last of them Finished, which fills in
 * the results and frees the buttons. The two threads share the stop flag, the flag for a queued
 * status update, and the last line under its mutex. Closing the dialog raises the stop flag and
 * stops the worker before the base class finishes.
 */
#include "zca/ui/dlgTestZCA.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "zca/ZCAtester.h"
#include "zca/ui/ZcaToolDialogs.h"

using zcaui::Q;
using zcaui::S;

namespace {
// Works on a copy, so only the label gets the shortened text; the configuration keeps the full
// path for the next run.
QString Shortened(const std::string& path) {
    PathString p(path);
    p.ShortenForDisplay(50);
    return Q(p);
}
}  // namespace

// ---- histogram ---------------------------------------------------------------

ZcaHistogram::ZcaHistogram(QWidget* parent) : QWidget(parent) { setFixedSize(dlgTestZCA::kHistogramColumns + 8, 120); }

// Each entry of counts is one pixel column, and scale is the number of columns per unit of the
// horizontal axis. Only this call makes the plot visible; until then just the frame is painted.
void ZcaHistogram::SetCounts(std::vector<uint32_t> counts, int scale) {
    counts_ = std::move(counts);
    scale_ = scale;
    ready_ = true;
    update();
}

void ZcaHistogram::Clear() {
    counts_.clear();
    ready_ = false;
    update();
}

void ZcaHistogram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect().adjusted(2, 2, -2, -2);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!ready_) return;
    const int left = area.left(), bottom = area.bottom();
    const double s = scale_;
    // Each band runs from the end of the one before up to its own limit, in axis units. With a
    // scale of 50 the first limit gives trunc(1.279 * 50) = 63, so that band fills x = 2 to 64 and
    // the next starts at 65.
    struct Band {
        double to;
        QColor colour;
    } bands[] = {{1.279, QColor(255, 128, 128)},
                 {1.58, QColor(255, 255, 128)},
                 {3.0, QColor(128, 255, 128)},
                 {3.3, QColor(255, 255, 128)},
                 {1e9, QColor(255, 128, 128)}};
    int from = left;
    for (const Band& b : bands) {
        // The last limit, 1e9, only means "to the right edge"; multiplied by the scale it could
        // overflow an int, so it is caught before the conversion.
        const int to = b.to > 100 ? area.right() + 1 : left + int(std::trunc(b.to * s));
        p.fillRect(QRect(QPoint(from, area.top()), QPoint(to - 1, bottom)), b.colour);
        from = to;
    }
    p.setPen(Qt::black);
    p.drawLine(left, bottom, area.right(), bottom);
    // Short ticks mark each unit from 1 to 8, and longer ones mark 3 and 6. They stay within the
    // six pixels kept free below the bars.
    for (int t = 1; t <= 8; ++t)
        p.drawLine(left + int(std::trunc(t * s)), bottom, left + int(std::trunc(t * s)), bottom - 2);
    for (int u = 1; u <= 2; ++u)
        p.drawLine(left + int(std::trunc(3 * u * s)), bottom, left + int(std::trunc(3 * u * s)), bottom - 5);
    uint32_t largest = 0;
    for (uint32_t c : counts_) largest = std::max(largest, c);
    // The widget is 120 pixels high and the inner area 116; less six for the ticks and one more,
    // 109 remain for the bars.
    const int room = area.height() - 6 - 1;
    for (size_t j = 0; j < counts_.size(); ++j) {
        // Empty columns must be skipped: the line below covers two pixels even when the height is
        // 0, so a zero count would look like a small one.
        if (counts_[j] == 0) continue;
        const int h = ZCAtester::BarHeight(counts_[j], largest, room);
        p.drawLine(left + int(j), bottom - 6, left + int(j), bottom - 6 - h - 1);
    }
}

// ---- dialog -------------------------------------------------------------------

dlgTestZCA::dlgTestZCA(QWidget* parent) : VyrDialog(parent) {
    setWindowTitle(QStringLiteral("Test ZCA file for integrity"));
    setObjectName(QStringLiteral("dlgTestZCA"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    file_ = new QLabel;
    form->addRow(QStringLiteral("File"), file_);
    // The first text is the key by which Finished and ValueText find a label, the second is what
    // the user sees. A key changed here must be changed there too, since an unknown key is
    // silently ignored.
    const char* names[][2] = {{"channels", "Channels"},
                              {"records", "Records"},
                              {"sectors", "Sectors"},
                              {"start", "Start Time"},
                              {"end", "End Time"},
                              {"total", "Total Time"},
                              {"short", "Transitions < 10 us: Number"},
                              {"worst", "Worst case"}};
    for (const auto& n : names) {
        auto* l = new QLabel;
        values_.emplace_back(n[0], l);
        form->addRow(QString::fromLatin1(n[1]), l);
    }
    status_ = new QLabel;
    top->addWidget(status_);
    progress_ = new QProgressBar;
    // A thousand steps, matching the factor in OnRun's progress callback.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setEnabled(false);
    top->addWidget(progress_);
    histogram_ = new ZcaHistogram;
    top->addWidget(histogram_);
    auto* row = new QHBoxLayout;
    makeReport_ = new QCheckBox(QStringLiteral("Make Report"));
    run_ = new QPushButton(QStringLiteral("Run"));
    stop_ = new QPushButton(QStringLiteral("Stop"));
    stop_->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setDefault(true);
    row->addWidget(makeReport_);
    row->addStretch();
    row->addWidget(run_);
    row->addWidget(stop_);
    row->addWidget(close);
    top->addLayout(row);
    connect(run_, &QPushButton::clicked, this, &dlgTestZCA::OnRun);
    connect(stop_, &QPushButton::clicked, this, &dlgTestZCA::OnStop);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    makeReport_->setChecked(theConfiguration.TestZCAReport != 0);
    file_->setText(Shortened(theConfiguration.TestZCAFile));
    // The two transition figures start at 0, the others blank until a run has finished.
    for (auto& [name, label] : values_)
        label->setText(name == "short" || name == "worst" ? QStringLiteral("0") : QString());
}

dlgTestZCA::~dlgTestZCA() {
    // Covers a dialog destroyed without passing through done(). The worker's job uses this object,
    // so it has to be stopped before the members go.
    stopRequested_ = true;
    StopWorker();
}

// Accepting and rejecting both come through here, so the check box is saved however the dialog is
// closed. The flag is raised before StopWorker so that a run in progress has already been asked to
// end.
void dlgTestZCA::done(int result) {
    stopRequested_ = true;
    StopWorker();
    theConfiguration.TestZCAReport = makeReport_->isChecked() ? 1 : 0;
    VyrDialog::done(result);
}

QString dlgTestZCA::StatusText() const { return status_->text(); }

QString dlgTestZCA::ValueText(const char* name) const {
    for (const auto& [n, label] : values_)
        if (n == name) return label->text();
    return {};
}

// Only asks: the buttons change back when the tester has returned and Finished runs.
void dlgTestZCA::OnStop() { stopRequested_ = true; }

void dlgTestZCA::OnRun() {
    if (running_) return;
    const QString chosen =
        zcaui::ChoosePath(this, false, Q(theConfiguration.TestZCAFile), QStringLiteral("ZCA Files (*.zca)"));
    // Cancelling leaves the stored file, the label and the results of the last run as they were.
    if (chosen.isEmpty()) return;
    const std::string path = S(chosen);
    theConfiguration.TestZCAFile = path;
    file_->setText(Shortened(path));
    // Cleared before the job is queued, not inside it, so that a Stop clicked before the job
    // begins is not lost.
    stopRequested_ = false;
    running_ = true;
    run_->setEnabled(false);
    stop_->setEnabled(true);
    histogram_->Clear();
    progress_->setValue(0);
    progress_->setEnabled(true);
    // The check box as it is now decides for this run.
    const bool report = makeReport_->isChecked();
    worker.PostJob([this, path, report] {
        ZCAtester t(kHistogramColumns);
        t.SetMakeReport(report);
        t.SetStopFlag(&stopRequested_);
        t.SetKeepLines(false);
        // The status shows the last line: a file with many findings must not
        // queue a message for each of them.
        t.SetLineSink([this](const std::string& line) {
            {
                std::lock_guard<std::mutex> lock(lineMutex_);
                lastLine_ = line;
            }
            // The exchange lets only the first line since the last update post a call. Later lines
            // just replace lastLine_, so a thousand findings in quick succession may need a single
            // message.
            if (!linePosted_.exchange(true)) platform::PostCall(this, [this] { ShowLastLine(); });
        });
        // With 25 of 200 done the bar stands at 125. A total of zero gives 0 instead of a division
        // by zero, and shown starts at -1 so that even a first value of 0 is sent.
        t.SetProgress([this, shown = -1](double done, double total) mutable {
            const int v = total > 0 ? int(done / total * 1000) : 0;
            if (v == shown) return;  // one message per step of the bar
            shown = v;
            platform::PostCall(this, [this, v] { progress_->setValue(v); });
        });
        const int r = t.Run(path);
        // The tester is a local of this job and is gone when the posted call runs, so every result
        // is copied into the closure. It is mutable so that the histogram can be moved on.
        platform::PostCall(
            this, [this, r, c = t.GetChannels(), n = t.GetRecords(), s = t.GetSectors(), sh = t.GetShortCount(),
                   w = t.GetWorstCase(), a = t.GetStartText(), e = t.GetEndText(), tt = t.GetTotalText(),
                   h = t.GetHistogram(), sc = t.GetScale(),
                   re = t.GetReportError()]() mutable { Finished(r, c, n, s, sh, w, a, e, tt, std::move(h), sc, re); });
    });
}

// Runs on the UI thread. The lock is held only for the copy, so the worker is not kept waiting
// while the label is updated.
void dlgTestZCA::ShowLastLine() {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(lineMutex_);
        line = lastLine_;
    }
    linePosted_ = false;
    status_->setText(Q(line));
}

void dlgTestZCA::Finished(int result, int channels, int records, int sectors, int shortCount, int worst,
                          const std::string& start, const std::string& end, const std::string& total,
                          std::vector<uint32_t> histogram, int scale, const std::string& reportError) {
    // Shows the final line directly, whether or not an update for it was queued.
    ShowLastLine();
    // The dialog is put back to its idle state before any message box opens, since a box runs its
    // own event loop.
    running_ = false;
    run_->setEnabled(true);
    stop_->setEnabled(false);
    progress_->setValue(0);
    progress_->setEnabled(false);
    auto set = [this](const char* name, const QString& text) {
        for (auto& [n, label] : values_)
            if (n == name) label->setText(text);
    };
    set("channels", QString::number(channels));
    set("records", QString::number(records));
    set("sectors", QString::number(sectors));
    set("start", Q(start));
    set("end", Q(end));
    set("total", Q(total));
    set("short", QString::number(shortCount));
    set("worst", QString::number(worst));
    // Comes before the check for a stopped run, so a report that failed is announced in both
    // cases.
    if (!reportError.empty()) platform::ShowMessageBox(this, Q(reportError), platform::BoxIcon::Warning);
    if (result == ZCAtester::kStopped) {
        // Replaces the line just shown. The histogram stays blank, as OnRun cleared it, while the
        // figures above hold what the tester had when it stopped.
        status_->setText(QStringLiteral("Stopped by user"));
        platform::ShowMessageBox(this, QStringLiteral("Stopped by user"));
        return;
    }
    histogram_->SetCounts(std::move(histogram), scale);
    platform::ShowMessageBox(this, QStringLiteral("Test Completed"));
}
