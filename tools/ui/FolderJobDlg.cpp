/*
 * Carries a tool's job from the UI thread to the dialog's worker and back. StartJob packs the work
 * and its closing step into one Job and queues it; DoWork runs the work on the worker and posts
 * the closing step to the UI thread. The two threads share stop_requested_, which OnCancelCommand
 * sets and Progress reads, so a job can be stopped only where it calls Progress and heeds the
 * answer.
 */
#include "tools/ui/FolderJobDlg.h"

#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/FolderChooser.h"
#include "platform/ui/WindowMessage.h"

namespace {

constexpr int kJob = 2;

// work runs on the worker and done on the UI thread; either may be empty.
struct Job {
    std::function<void()> work;
    std::function<void()> done;
};

FolderJobDlg::PathChooser& Chooser() {
    static FolderJobDlg::PathChooser chooser;
    return chooser;
}

FolderJobDlg::FolderPicker& Picker() {
    static FolderJobDlg::FolderPicker picker;
    return picker;
}

}  // namespace

void FolderJobDlg::SetPathChooser(PathChooser chooser) { Chooser() = std::move(chooser); }
void FolderJobDlg::SetFolderPicker(FolderPicker picker) { Picker() = std::move(picker); }

QString FolderJobDlg::ChoosePath(QWidget* parent, bool save, const QString& initial, const QString& filter) {
    if (Chooser()) return Chooser()(parent, save, initial, filter);
    return save ? QFileDialog::getSaveFileName(parent, QString(), initial, filter)
                : QFileDialog::getOpenFileName(parent, QString(), initial, filter);
}

QString FolderJobDlg::PickFolder(QWidget* parent, const QString& title, const QString& start) {
    if (Picker()) return Picker()(parent, title, start);
    FolderChooser chooser(parent);
    chooser.title = title;
    chooser.selectedPath = start;
    // 1 is QDialog::Accepted; any other result gives the empty string that callers take as
    // cancelled.
    if (chooser.exec() != 1) return {};
    return chooser.selectedPath;
}

QString FolderJobDlg::Shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
std::string FolderJobDlg::Bytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

FolderJobDlg::FolderJobDlg(QWidget* parent) : VyrDialog(parent) {
    auto* top = new QVBoxLayout(this);
    body_ = new QVBoxLayout;
    top->addLayout(body_);
    auto* statusBox = new QGroupBox(QStringLiteral("Status"));
    auto* statusLayout = new QVBoxLayout(statusBox);
    status_ = new QLabel;
    status_->setMinimumWidth(360);
    statusLayout->addWidget(status_);
    top->addWidget(statusBox);
    auto* row = new QHBoxLayout;
    run_ = new QPushButton(QStringLiteral("Run"));
    stop_ = new QPushButton(QStringLiteral("Stop"));
    close_ = new QPushButton(QStringLiteral("Close"));
    stop_->setEnabled(false);
    for (QPushButton* b : {run_, stop_, close_}) {
        // Keeps Enter in one of the tool's own controls from pressing a button.
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    top->addLayout(row);
    connect(run_, &QPushButton::clicked, this, [this] {
        if (!running_) OnRun();
    });
    connect(stop_, &QPushButton::clicked, this, &FolderJobDlg::OnCancelCommand);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

FolderJobDlg::~FolderJobDlg() {
    // Raised before StopWorker, so that a job polling Progress is already being told to end.
    stop_requested_ = true;
    StopWorker();
}

QString FolderJobDlg::StatusText() const { return status_->text(); }
void FolderJobDlg::SetStatus(const QString& text) { status_->setText(text); }

void FolderJobDlg::SetButtonTexts(const QString& run, const QString& stop, const QString& close) {
    run_->setText(run);
    stop_->setText(stop);
    close_->setText(close);
}

void FolderJobDlg::SetIdle() {
    running_ = false;
    run_->setEnabled(true);
    stop_->setEnabled(false);
}

bool FolderJobDlg::StartJob(std::function<void()> work, std::function<void()> done) {
    // All state is set before queueing, because the worker may start at once and reads both
    // stop_requested_ and lastStatus_. If queueing fails, SetIdle takes the button state back and
    // done is never called.
    stop_requested_ = false;
    lastStatus_ = {};
    running_ = true;
    run_->setEnabled(false);
    stop_->setEnabled(true);
    if (QueueWork(kJob, platform::MessagePayload::Of<Job>(Job{std::move(work), std::move(done)})) != 1) {
        SetIdle();
        return false;
    }
    return true;
}

bool FolderJobDlg::Progress(const std::string& status) {
    const auto now = std::chrono::steady_clock::now();
    // Texts that come too soon are dropped, not delayed: of reports at 0, 30 and 60 ms the first
    // and third are shown. A job's last report may thus never appear, so a final text belongs in
    // done.
    if (!status.empty() && now - lastStatus_ >= std::chrono::milliseconds(50)) {
        lastStatus_ = now;
        const QString text = Shown(status);
        platform::PostCall(this, [this, text] { status_->setText(text); });
    }
    return !stop_requested_ && !CancelRequested();
}

void FolderJobDlg::DoWork(int code, platform::MessagePayload& data) {
    Job* job = data.Get<Job>();
    if (code != kJob || !job) {
        VyrDialog::DoWork(code, data);
        return;
    }
    if (job->work) job->work();
    // done is moved into the posted call because the payload may be gone when it runs. SetIdle
    // comes first, so done finds the dialog idle and may start another job.
    platform::PostCall(this, [this, done = std::move(job->done)] {
        SetIdle();
        if (done) done();
    });
}

void FolderJobDlg::OnCancelCommand() {
    stop_requested_ = true;
    VyrDialog::OnCancelCommand();
}
