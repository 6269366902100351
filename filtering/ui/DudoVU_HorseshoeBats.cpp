/*
 * Drives a two-stage job from one button: copy a memory card's files into a fresh folder, then
 * scan that folder and count two labels. The first show prepares the folders and looks for the
 * card. Go starts the copy on the worker, and the worker's messages come back through customEvent
 * to OnWorkerMessage, which starts the scan when the copy ends. downloadRunning_ and scanRunning_
 * say which stage a message belongs to, and together they make IsBusy. A completed or cancelled
 * run ends in FinishRun, which closes the log and clears both flags.
 */
#include "filtering/ui/DudoVU_HorseshoeBats.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/FolderTreeMachine.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"
#include "core/VRconfiguration.h"
#include "core/VyrThread.h"
#include "core/ui/FolderChooser.h"
#include "devices/CardDownloader.h"
#include "devices/DownloadRequest.h"
#include "platform/Clock.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows1252.h"
#include "platform/ui/WindowMessage.h"

namespace {

namespace fs = std::filesystem;

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Fills the %s slots from left to right: "%s to %s" with {a, b} gives "a to b". Surplus values are
// dropped, and surplus slots stay in the text as they are.
std::string Fill(std::string pattern, std::initializer_list<std::string> values) {
    for (const std::string& v : values) {
        const std::size_t at = pattern.find("%s");
        if (at == std::string::npos) break;
        pattern.replace(at, 2, v);
    }
    return pattern;
}

// An int takes at most 11 characters, so the text is at most 14 + 13 + 6 + 33 = 66 characters and
// fits the 96 bytes. The widths pad small counts, so the line keeps its columns as they grow.
std::string CountsText(int files, int ghb, int lhb) {
    char text[96];
    std::snprintf(text, sizeof text, "Files scanned %7d. Found: GHB %5d  LHB %5d", files, ghb, lhb);
    return text;
}

// The folder of one run: folder + stamp + "/", made unique and created;
// empty when it cannot be made.
std::string MakeStampedFolder(const std::string& parent, const std::string& stamp) {
    PathString folder(parent + stamp);
    folder.MakeUniqueFolderName();
    const std::string made = TextRules::WithSlash(folder);
    std::error_code ec;
    if (PathString(made).CreateFolderPath() != 0 || !fs::is_directory(made, ec)) return std::string();
    return made;
}

const char* const kWorkerText =
    "Worker Thread not active  \n\nTry closing QuenfelW and opening it again\nIf that doesn't work,\n  Try "
    "rebooting your PC\n";

}  // namespace

// Builds only the widgets, the worker and the jobs. Folders and card wait for the first show, so a
// caller can still set baseFolder after construction, as RunFromSettings does.
DudoVU_HorseshoeBats::DudoVU_HorseshoeBats(QWidget* parent, platform::RemovableDriveSources sources)
    : QDialog(parent),
      sources_(std::move(sources)),
      worker_(std::make_unique<VyrThread>()),
      downloader_(std::make_unique<CardDownloader>()),
      scanJob_(std::make_unique<HorseshoeScanJob>()) {
    setWindowTitle(QStringLiteral("Dialog"));
    auto* top = new QVBoxLayout(this);
    description_label_ = new QLabel(QStringLiteral("Static"), this);
    description_label_->setWordWrap(true);
    description_label_->setMinimumHeight(120);
    description_label_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    top->addWidget(description_label_);
    top->addWidget(new QLabel(QStringLiteral("Base Folder - choose once for all downloads"), this));
    auto* baseRow = new QHBoxLayout;
    base_ = new QLabel(QStringLiteral("Base Folder"), this);
    change_ = new QPushButton(QStringLiteral("Change"), this);
    baseRow->addWidget(base_, 1);
    baseRow->addWidget(change_);
    top->addLayout(baseRow);
    top->addWidget(new QLabel(QStringLiteral("Status"), this));
    auto* statusRow = new QHBoxLayout;
    status_ = new QLabel(QStringLiteral("Status"), this);
    go_ = new QPushButton(QStringLiteral("Go"), this);
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(go_);
    top->addLayout(statusRow);
    top->addWidget(new QLabel(QStringLiteral("Output Folder - where data from this download can be found"), this));
    output_ = new QLabel(QStringLiteral("Output Folder"), this);
    top->addWidget(output_);
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    top->addLayout(buttons);
    connect(change_, &QPushButton::clicked, this, &DudoVU_HorseshoeBats::OnChange);
    connect(go_, &QPushButton::clicked, this, &DudoVU_HorseshoeBats::OnGo);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

DudoVU_HorseshoeBats::~DudoVU_HorseshoeBats() {
    // The jobs hold the downloader and the scan job: both must outlive them.
    if (IsBusy()) AbortRun();
    worker_->AbortCurrentJob();
    // Members are destroyed in reverse order of declaration: scanJob_ and downloader_ go before
    // worker_. The worker therefore has to be stopped here, while both jobs still exist.
    worker_->Stop();
    CloseEventLog();
}

std::string DudoVU_HorseshoeBats::DefaultBaseFolder() {
    return QFile::encodeName(QDir::homePath()).toStdString() + "/DudoVU/HSbats/";
}

void DudoVU_HorseshoeBats::RunFromSettings(QWidget* parent) {
    std::string& stored = theConfiguration.DudoVU_HSbatsPath;
    DudoVU_HorseshoeBats dlg(parent);
    // A path written on Windows ("C:\...") stands for the default here; in
    // a path with a '/' a backslash is a byte of a name.
    if (!stored.empty() && PathString(stored).Separator() != '\\') dlg.baseFolder = TextRules::WithSlash(stored);
    dlg.exec();
    // Stored whichever button closed the dialog, since the result of exec is not looked at. stored
    // is a reference into theConfiguration, so this changes the setting itself.
    stored = dlg.baseFolder;
}

void DudoVU_HorseshoeBats::RegisterCommand() {
    MainWindowTools::Register({{.first = cmd::kHorseshoeBats, .text = "Horseshoe bats from SD card", .menu = "&Tools"},
                               20,
                               [] { RunFromSettings(nullptr); }});
}

QWidget* DudoVU_HorseshoeBats::Control(int id) const {
    switch (id) {
    case kDescription: return description_label_;
    case kBaseFolder: return base_;
    case kChange: return change_;
    case kGo: return go_;
    case kStatus: return status_;
    case kOutputFolder: return output_;
    case kOk: return ok_;
    case kCancel: return cancel_;
    default: return nullptr;
    }
}

QString DudoVU_HorseshoeBats::StatusText() const { return status_->text(); }
QString DudoVU_HorseshoeBats::Description() const { return description_label_->text(); }

void DudoVU_HorseshoeBats::SetStatus(const std::string& text) { status_->setText(platform::FromMessageBytes(text)); }

void DudoVU_HorseshoeBats::SetDescription(const std::string& text) {
    description_ = text;
    description_label_->setText(platform::FromMessageBytes(text));
}

void DudoVU_HorseshoeBats::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Qt sends a show event again when a hidden dialog is shown anew; without the flag that would
    // make new run folders and search for the card once more.
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
}

void DudoVU_HorseshoeBats::OnInitDialog() {
    if (!EnsureBaseFolder()) {
        SetStatus("Error - No Base folder found");
        ready_ = false;
    } else {
        base_->setText(FromPath(baseFolder));
        FindSDCard();
    }
    output_->clear();
}

// Makes sure baseFolder is an existing directory, creating it when needed, and then makes the run
// folders. The result of CreateFolderPath is not used: the second is_directory test decides. The
// error_code overload reports a failed query as false instead of throwing.
bool DudoVU_HorseshoeBats::EnsureBaseFolder() {
    baseFolder = TextRules::WithSlash(baseFolder);
    std::error_code ec;
    if (baseFolder.empty() || !fs::is_directory(baseFolder, ec)) {
        if (!baseFolder.empty()) PathString(baseFolder).CreateFolderPath();
        if (baseFolder.empty() || !fs::is_directory(baseFolder, ec)) {
            platform::ShowMessageBox(
                this, QStringLiteral("ERROR - cannot make Base folder\n\nBase folder is where all output will be "
                                     "stored\nYou may not have permission to save data\n  to the primary hard "
                                     "drive.\n\nTo manually choose an output folder,\n click on the Change button.\n"));
            return false;
        }
    }
    MakeRunFolders();
    return true;
}

// The clock is read once, so both run folders start from the same stamp: the date, then for
// 21:03:09 the ending "_2103_09". A stamped folder is tried only when its parent exists; a failure
// leaves its path empty, which keeps ready_ false.
void DudoVU_HorseshoeBats::MakeRunFolders() {
    const platform::LocalTime t = platform::LocalNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d_%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    dataFolder_ = baseFolder + "Data/";
    outputsFolder_ = baseFolder + "Outputs/";
    std::error_code ec;
    PathString(dataFolder_).CreateFolderPath();
    runDataFolder_ = fs::is_directory(dataFolder_, ec) ? MakeStampedFolder(dataFolder_, stamp) : std::string();
    PathString(outputsFolder_).CreateFolderPath();
    runOutputFolder_ = fs::is_directory(outputsFolder_, ec) ? MakeStampedFolder(outputsFolder_, stamp) : std::string();
    UpdateReady();
}

void DudoVU_HorseshoeBats::UpdateReady() {
    // Go starts a run only with all four parts in place. Call this after a change to one of them,
    // as FindSDCard and MakeRunFolders do.
    ready_ = !baseFolder.empty() && !runDataFolder_.empty() && !runOutputFolder_.empty() && !cardRoot_.empty();
}

// Takes the first mounted drive whose top folder holds a regular file with a ZCA name; subfolders
// are not searched. Because cardRoot_ is cleared first, a failed search also turns ready_ off.
void DudoVU_HorseshoeBats::FindSDCard() {
    cardRoot_.clear();
    for (const platform::RemovableDrive& d : platform::RemovableDrives::Mounted(sources_)) {
        std::error_code ec;
        bool zca = false;
        // A drive that cannot be read sets ec and ends its own loop, and the search goes on with
        // the next drive. ec2 keeps an entry's own error apart from the iterator's.
        for (fs::directory_iterator it(d.root, ec), end; !ec && it != end && !zca; it.increment(ec)) {
            std::error_code ec2;
            zca = it->is_regular_file(ec2) && PathString(it->path().filename().string()).IsZcaFileName();
        }
        if (zca) {
            cardRoot_ = d.root;
            break;
        }
    }
    if (cardRoot_.empty()) {
        platform::ShowMessageBox(this, QStringLiteral("ERROR - No valid SD card found\n\nThis process needs input "
                                                      "from\n  an SD card coatining at least\n  one .zca file\n"));
        SetStatus("Error - No SD card for input");
        UpdateReady();
        return;
    }
    UpdateReady();
    SetDescription(Fill("Input from \n  %s\n\nOutput to:\n  %s\n\nReady - press Go to run", {cardRoot_, baseFolder}));
    SetStatus("Ready - press Go to run");
}

void DudoVU_HorseshoeBats::OnChange() {
    if (IsBusy()) return;  // the run's folders stay while it runs
    const QString start = FromPath(baseFolder);
    QString chosen;
    if (folderChooser) {
        chosen = folderChooser(start);
    } else {
        FolderChooser chooser(this);
        chooser.title = QStringLiteral("Choose folder for outputs");
        chooser.selectedPath = start;
        if (chooser.exec() == QDialog::Accepted) chosen = chooser.selectedPath;
    }
    // Giving up the chooser leaves the base folder and the run folders as they are. A new base
    // gets run folders of its own at once; nothing here removes the ones already made under the
    // old base.
    if (chosen.isEmpty()) return;
    baseFolder = TextRules::WithSlash(QFile::encodeName(chosen).toStdString());
    base_->setText(FromPath(baseFolder));
    MakeRunFolders();
    output_->clear();
}

// One button, three outcomes: a running stage is cancelled, a ready dialog starts the copy, and
// otherwise the user is told about the folder problem. The run folders are not renewed here, so a
// second run without Change uses the same ones and adds to the same log.
void DudoVU_HorseshoeBats::OnGo() {
    if (IsBusy()) {
        AbortRun();
        return;
    }
    if (ready_) {
        OpenEventLog(runDataFolder_ + "EventLog.txt");
        StartDownload();
        return;
    }
    SetDescription(
        "Error - Folder access problem \n\n  Since no folder is available for output,\n   operation has "
        "been aborted\n  Check you have permission to\n   access your hard drive");
    SetStatus("Error - No Input/Output folder.");
    platform::ShowMessageBox(this, QStringLiteral("Cannot run program\n\n Problem with setting up folders"));
}

// Only asks for the end. The stage flags stay set until the worker's cancelled message reaches
// OnWorkerMessage, or until done stops the worker and calls Cancelled itself.
void DudoVU_HorseshoeBats::AbortRun() {
    if (downloadRunning_)
        downloader_->Cancel();
    else if (scanRunning_)
        scanJob_->Cancel();
    // A job that has not started yet would clear its cancel flag when it
    // starts; the worker's abort mark reaches it as well.
    worker_->AbortCurrentJob();
}

bool DudoVU_HorseshoeBats::OpenEventLog(const std::string& path) {
    CloseEventLog();
    // Appended to, created when missing; only a regular file.
    eventLog_ = RegularFile::OpenAppendStream(path);
    return eventLog_ != nullptr;
}

void DudoVU_HorseshoeBats::CloseEventLog() {
    if (eventLog_) {
        std::fclose(eventLog_);
        eventLog_ = nullptr;
    }
}

void DudoVU_HorseshoeBats::WriteLogLine(const std::string& text) {
    logText_ = text;
    if (!eventLog_) return;
    // Text that ends in its own line break is followed by an empty line, as with the output
    // folder's line in StartDownload. The flush after each line keeps the log complete up to the
    // last step if the program dies.
    const std::string out = TextRules::WithCrLf("LOG: " + text + "\n");
    std::fwrite(out.data(), 1, out.size(), eventLog_);
    std::fflush(eventLog_);
}

// Begins the first stage. The worker is checked before downloadRunning_ is set, so the error path
// leaves IsBusy false and Go can be pressed again.
void DudoVU_HorseshoeBats::StartDownload() {
    output_->setText(FromPath(runDataFolder_));
    WriteLogLine("Using input from:    " + cardRoot_);
    WriteLogLine("Putting output in:   " + runDataFolder_ + "\n");
    SetDescription(Fill("Input from \n  %s\n\nOutput to:\n  %s\n\n", {cardRoot_, runDataFolder_}));
    if (!worker_->IsRunning()) {
        WriteLogLine("COPYING FILES");
        SetDescription(kWorkerText);
        SetStatus("Error - Worker Thread inactive");
        go_->setText(QStringLiteral("Run"));
        return;
    }
    go_->setText(QStringLiteral("Abort"));
    downloadRunning_ = true;
    VyrThreadItem link;
    link.thread = worker_.get();
    link.window = platform::WindowHandleOf(this);
    DownloadRequest request;  // removable, erase, ZC naming, no night folders, 513
    request.sourceRemovable = 1;
    request.eraseCard = 1;
    request.zcNaming = 1;
    request.folderPerNight = 0;
    request.maxDatSectors = 513;
    request.source = cardRoot_;
    request.destination = runDataFolder_;
    downloader_->PostSetup(link);
    downloader_->PostDownload(worker_.get(), request);
    WriteLogLine("COPYING FILES");
    SetDescription(
        Fill("Input from \n  %s\n\nOutput to:\n  %s\n\nData being copied/moved ", {cardRoot_, runDataFolder_}));
    SetStatus("Copying                ");
}

// Begins the second stage, called when the copy reports its end. scanRunning_ goes up before
// downloadRunning_ goes down, so IsBusy holds across the handover; the error path has to lower
// scanRunning_ again itself.
void DudoVU_HorseshoeBats::StartScan() {
    scanRunning_ = true;
    downloadRunning_ = false;
    WriteLogLine("\n     Starting scan for Horseshoe Bats");
    filesScanned_ = ghbFiles_ = lhbFiles_ = 0;
    if (!worker_->IsRunning()) {
        WriteLogLine("Error - Worker Thread not active");
        SetDescription(kWorkerText);
        SetStatus("Error - Worker Thread inactive");
        scanRunning_ = false;
        go_->setText(QStringLiteral("Run"));
        return;
    }
    scanJob_->SetUpSteps();
    VyrThreadItem link;
    link.thread = worker_.get();
    link.window = platform::WindowHandleOf(this);
    scanJob_->PostSetup(link);
    scanJob_->PostScan(worker_.get(), runDataFolder_, runOutputFolder_, 1, 1);
    WriteLogLine("Scanning .zc files");
    SetDescription(Fill("Input from \n  %s\n\nOutput to:\n  %s\n\nScanning data from last download",
                        {runDataFolder_, runOutputFolder_}));
    SetStatus("Scanning                ");
}

void DudoVU_HorseshoeBats::ShowCounts() { SetStatus(CountsText(filesScanned_, ghbFiles_, lhbFiles_)); }

// The log line must come before FinishRun, which closes the log.
void DudoVU_HorseshoeBats::Cancelled() {
    SetStatus("Operation cancelled by user");
    WriteLogLine("Operation cancelled by user");
    FinishRun(true);
}

void DudoVU_HorseshoeBats::FinishRun(bool cancelled) {
    // After a cancel the status keeps saying so: the run did not complete.
    if (!cancelled) {
        WriteLogLine("Download complete");
        SetStatus("Download complete");
    }
    // The totals have to be written before the log is closed. Clearing the flags then makes
    // OnWorkerMessage ignore whatever still arrives.
    WriteLogLine(CountsText(filesScanned_, ghbFiles_, lhbFiles_));
    CloseEventLog();
    downloadRunning_ = scanRunning_ = false;
    go_->setText(QStringLiteral("Run"));
}

// Worker messages come in as Qt events, so OnWorkerMessage runs on the UI thread and may touch the
// widgets; other custom events go to QDialog.
void DudoVU_HorseshoeBats::customEvent(QEvent* e) {
    if (auto* m = platform::MessageEvent::Match(e, msgVyrThread)) {
        OnWorkerMessage(*m);
        return;
    }
    QDialog::customEvent(e);
}

// Word gives the kind of message, Param tells how a stage ended, and the payload holds texts or
// blocks. What a message means depends on the stage that is running; with no stage running it is
// dropped.
void DudoVU_HorseshoeBats::OnWorkerMessage(platform::MessageEvent& m) {
    const int word = static_cast<int>(m.Word());
    if (downloadRunning_) {
        if (word == VyrThread::kProgress) {
            if (m.Param() == CardDownloader::kRunEnded)
                StartScan();
            else if (m.Param() == CardDownloader::kRunCancelled)
                Cancelled();
        } else if (word == VyrThread::kMessageBox) {
            if (auto item = m.Payload().Take<VyrThreadItem>()) {
                if (item->code == CardDownloader::kLogLine)
                    WriteLogLine(item->text);
                else if (item->code == CardDownloader::kStatusLine)
                    SetStatus(item->text);
                else if (item->code == CardDownloader::kMainText)
                    SetDescription(item->text);
            }
        } else if (word == VyrThread::kWarningBox) {
            // The download's error lines belong in the event log too.
            if (auto item = m.Payload().Take<VyrThreadItem>()) WriteLogLine("ERROR: " + item->text);
        }
        // This return matters after StartScan: scanRunning_ can already be true by then, and the
        // same message would otherwise be tested against the scan's end codes.
        return;
    }
    if (scanRunning_) {
        if (word == VyrThread::kProgress) {
            if (m.Param() == HorseshoeScanJob::kScanEnded)
                FinishRun(false);
            else if (m.Param() == HorseshoeScanJob::kScanCancelled)
                Cancelled();
        } else if (word == VyrThread::kBlock256) {
            if (auto block = m.Payload().Take<VyrThread::Block256>()) {
                int kind = 0, count = 0;
                HorseshoeScanJob::ReadProgress(block->data(), kind, count);
                if (kind == HorseshoeScanJob::kProgressKind) {
                    // Progress brings the total so far and replaces the count, while the label
                    // messages below add one each. The counts on the status line are redrawn only
                    // here, so a new label shows with the next progress block.
                    filesScanned_ = count;
                    ShowCounts();
                }
            }
        } else if (word == VyrThread::kMessageBox) {
            if (auto item = m.Payload().Take<VyrThreadItem>()) {
                if (item->code == HorseshoeScanJob::kLabelAdded) {
                    if (item->text == HorseshoeScanJob::kGreaterLabel)
                        ++ghbFiles_;
                    else if (item->text == HorseshoeScanJob::kLesserLabel)
                        ++lhbFiles_;
                } else if (item->code == HorseshoeScanJob::kLogLine) {
                    WriteLogLine(item->text);
                }
            }
        }
    }
}

void DudoVU_HorseshoeBats::done(int result) {
    // A running stage is cancelled and the worker awaited: the event log
    // says how the run ended, and no job outlives what it works on.
    if (IsBusy()) {
        AbortRun();
        worker_->AbortCurrentJob();
        worker_->Stop();
        // The ending is recorded here because the dialog does not wait for the worker's cancelled
        // message. Cancelled also clears the flags, so such a message still in the queue is
        // ignored and the log gets one ending.
        Cancelled();
    }
    QDialog::done(result);
}
