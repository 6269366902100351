/*
 * Drives a run of a folder-tree conversion from its dialog: picking the source folder, queueing
 * the job, showing counters and going back to idle. OnRun fills a Job on the UI thread, with
 * PrepareRun of the derived dialog completing it, and DoWork hands it to RunJob on the worker.
 * Results come back as posted blocks, errors and a final progress value, which the OnWorker
 * handlers turn into status text and button states. The two threads share stopFlag_, which the
 * converter is given by reference.
 */
#include "tools/ui/ZcTreeToolDlg.h"

#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "core/ui/FolderChooser.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/QuenfelView.h"
#include "formats/LeBytes.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows1252.h"

namespace {

// A work code for QueueWork; kEndOfRun below is a progress value instead, so the two are never
// compared with each other.
constexpr int kJob = 2;
constexpr int kEndOfRun = 3;

QString Shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

}  // namespace

ZcTreeToolDlg::ZcTreeToolDlg(std::string& remembered, QWidget* parent)
    : VyrDialog(parent), remembered_(remembered), source_(remembered) {
    // Set here as the default, so that a caller can replace it after construction. Any result but
    // 1 from the chooser counts as cancelled and gives an empty string.
    chooseFolder = [this](const std::string& start) {
        FolderChooser chooser(this);
        chooser.title = QStringLiteral("Choose folder for files to convert");
        chooser.selectedPath = Shown(start);
        if (chooser.exec() != 1) return std::string();
        return QFile::encodeName(chooser.selectedPath).toStdString();
    };
    auto* top = new QVBoxLayout(this);
    sourceText_ = new QLabel(QStringLiteral("No File Selected"));
    top->addWidget(sourceText_);
    auto* sourceBox = new QGroupBox(QStringLiteral("Path for source files"));
    auto* sourceRow = new QHBoxLayout(sourceBox);
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = new QPushButton;
        // Without this, Enter would press whichever of these buttons has the focus.
        buttons_[i]->setAutoDefault(false);
        sourceRow->addWidget(buttons_[i]);
        connect(buttons_[i], &QPushButton::clicked, this, [this, i] { OnChoose(i); });
    }
    top->addWidget(sourceBox);
    // Left empty for the derived dialog, which adds its own controls through Body().
    body_ = new QVBoxLayout;
    top->addLayout(body_);
    auto* statusBox = new QGroupBox(QStringLiteral("Status"));
    auto* statusLayout = new QVBoxLayout(statusBox);
    status_ = new QLabel(QStringLiteral("No Source Selected"));
    statusLayout->addWidget(status_);
    top->addWidget(statusBox);
    auto* row = new QHBoxLayout;
    run_ = new QPushButton(QStringLiteral("Run"));
    stop_ = new QPushButton(QStringLiteral("Stop"));
    quit_ = new QPushButton(QStringLiteral("Quit"));
    stop_->setEnabled(false);
    for (QPushButton* b : {run_, stop_, quit_}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    top->addLayout(row);
    connect(run_, &QPushButton::clicked, this, &ZcTreeToolDlg::OnRun);
    connect(stop_, &QPushButton::clicked, this, &ZcTreeToolDlg::OnCancelCommand);
    connect(quit_, &QPushButton::clicked, this, &ZcTreeToolDlg::OnQuit);
    if (!source_.empty()) sourceText_->setText(Shown(source_));
    ShowChoice();
}

ZcTreeToolDlg::~ZcTreeToolDlg() {
    // Raised before StopWorker, so that a conversion still polling the flag can end early.
    stopFlag_ = 1;
    StopWorker();
    remembered_ = source_;
}

QString ZcTreeToolDlg::StatusText() const { return status_->text(); }
QString ZcTreeToolDlg::SourceText() const { return sourceText_->text(); }
// Stop's enabled state is the only record of a run, so a path that ends one must go through
// SetIdleButtons.
bool ZcTreeToolDlg::IsRunning() const { return stop_->isEnabled(); }

std::string ZcTreeToolDlg::ActiveViewFolder() {
    if (auto* view = qobject_cast<QuenfelView*>(MainWindow::ActiveView()); view && view->Selector()) {
        PathString path(view->Selector()->GetCurrentPath());
        return path.empty() ? std::string() : std::string(path.RemoveFileName());
    }
    return {};
}

void ZcTreeToolDlg::ShowChoice() {
    // The second index is the comparison i == choice_: 1 picks the capitals for the chosen source,
    // 0 the plain name.
    const char* names[3][2] = {{"Current", "CURRENT"}, {"Last Used", "LAST USED"}, {"Other", "OTHER"}};
    for (int i = 0; i < 3; ++i) buttons_[i]->setText(QString::fromLatin1(names[i][i == choice_]));
}

void ZcTreeToolDlg::OnChoose(int choice) {
    std::string picked;
    if (choice == 0)
        picked = currentFolder;
    else if (choice == 1)
        picked = remembered_;
    else if ((picked = chooseFolder(source_)).empty())
        return;
    // Reached only with a choice made: a cancelled Other has returned above, leaving source,
    // captions and status as they were.
    choice_ = choice;
    ShowChoice();
    PathString folder(picked);
    folder.AddTrailingBackslash();
    source_ = remembered_ = folder;
    sourceText_->setText(source_.empty() ? QStringLiteral("No File Selected") : Shown(source_));
    status_->clear();
    run_->setFocus();
}

void ZcTreeToolDlg::SetIdleButtons() {
    run_->setEnabled(true);
    stop_->setEnabled(false);
}

void ZcTreeToolDlg::OnRun() {
    run_->setEnabled(false);
    stop_->setEnabled(true);
    // Cleared before the job is queued: cleared any later, it could wipe out a Stop pressed for
    // this run.
    stopFlag_ = 0;
    if (source_.empty()) {
        platform::ShowMessageBox(this, QStringLiteral("No source path specified"), platform::BoxIcon::Warning);
        SetIdleButtons();
        return;
    }
    Job job;
    PathString source(source_);
    source.AddTrailingBackslash();
    job.source = source;
    // Output starts out as the source folder itself; PrepareRun may put another in its place.
    job.output = source;
    if (!PrepareRun(job)) {
        SetIdleButtons();
        return;
    }
    // With any result but 1 no end of run is awaited from the worker, so the buttons are reset
    // here.
    if (QueueWork(kJob, platform::MessagePayload::Of<Job>(std::move(job))) != 1) SetIdleButtons();
}

void ZcTreeToolDlg::OnQuit() {
    remembered_ = source_;
    accept();
}

std::string ZcTreeToolDlg::MakeOutputFolder(const std::string& suffix) {
    // Cuts the last character, so source_ must be non-empty and end in '/'; OnRun checks for empty
    // before PrepareRun. With source "/data/calls/" and suffix "_new" this gives
    // "/data/calls_new/".
    PathString out(source_.substr(0, source_.size() - 1) + suffix + "/");
    const bool existed = out.FolderExists();
    if (existed) out.MakeUniqueFolderName();
    if (!out.FolderExists() && out.CreateFolderPath() != 0) {
        OnWorkerError(existed ? QStringLiteral("Error - cannot create unique folder")
                              : QStringLiteral("Error - cannot create output folder"));
        return {};
    }
    return out;
}

void ZcTreeToolDlg::DoWork(int code, platform::MessagePayload& data) {
    const Job* job = data.Get<Job>();
    if (code != kJob || !job) {
        VyrDialog::DoWork(code, data);
        return;
    }
    ZcTreeConverter converter(stopFlag_, [this](const ZcTreeConverter::Counters& c) {
        std::array<unsigned char, 256> block{};
        // Offsets must match those read in OnWorkerBlock; bytes 0 to 3 stay zero. For 10 files and
        // 12 made, offset 16 holds 2, shown as New.
        le::Put32(block.data() + 4, uint32_t(c.files));
        le::Put32(block.data() + 8, uint32_t(c.folders));
        le::Put32(block.data() + 12, uint32_t(c.made));
        le::Put32(block.data() + 16, uint32_t(c.made - c.files));
        le::Put32(block.data() + 20, c.ms);
        PostWorkerBlock(block.data());
    });
    if (!RunJob(converter, *job)) {
        if (!converter.GetErrorText().empty()) PostWorkerError(converter.GetErrorText());
        PostWorkerError("Operation failed");
    } else if (converter.GetCounters().files == 0 && stopFlag_ == 0) {
        PostWorkerError("No ZC files found in " + job->source);
    }
    // Posted after success, failure and Stop alike, since this value is what brings the buttons
    // back to idle.
    PostWorkerProgress(kEndOfRun);
}

void ZcTreeToolDlg::OnWorkerBlock(const unsigned char* b) {
    status_->setText(QString::asprintf("Folders %d, Files %d, Made %d, New %d, Time %u (ms)", le::I32(b + 8),
                                       le::I32(b + 4), le::I32(b + 12), le::I32(b + 16), le::U32(b + 20)));
}

void ZcTreeToolDlg::OnWorkerError(const QString& text) {
    // Turns the text back into Windows-1252 bytes and decodes those as a file name, the way the
    // source label shows its path.
    status_->setText(Shown(platform::ToWindows1252(text)));
    VyrDialog::OnWorkerError(text);
}

void ZcTreeToolDlg::OnWorkerProgress(int value) {
    if (value == kEndOfRun) SetIdleButtons();
}

void ZcTreeToolDlg::OnCancelCommand() {
    stopFlag_ = 1;
    VyrDialog::OnCancelCommand();
}
