/*
 * Runs the download on the sheet's worker and shows its progress. Entering the page posts a start
 * message; StartRun then settles the output folder, opens the event log there and posts setup and
 * request to the engine. The worker's reports come back as messages and become log lines, label
 * texts or the end of the run. running_, eventLog_ and runFolder_ hold the run's state, and
 * isComplete derives the Finish button from them. Closing the wizard takes another way out,
 * CancelForClose, because the worker is stopped before it can report.
 */
#include "devices/ui/FnDLpageDoRun.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/FolderTreeMachine.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"
#include "core/VyrThread.h"
#include "devices/CardDownloader.h"
#include "devices/DownloadRequest.h"
#include "devices/ui/FennickDownloadSheet.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/Windows1252.h"
#include "platform/ui/WindowMessage.h"

namespace {

namespace fs = std::filesystem;

// Any entry of the folder matching pattern (case ignored); pattern "zc"
// stands for ZC call files of both namings.
bool HasEntry(const std::string& folder, const char* pattern) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The string_view makes this a comparison of characters; two bare pointers would be
        // compared by address. No file type is checked, so a folder counts as well.
        if (std::string_view(pattern) == "zc" ? PathString(name).IsZcFileName()
                                              : FolderTreeMachine::WildcardMatch(name, pattern))
            return true;
    }
    return false;
}

// Puts a and b in place of the first two "%s"; later ones stay as text. Only the pattern is
// scanned, so a path that itself contains "%s" is copied unchanged: "%s to %s" with "x%s" and "y"
// gives "x%s to y".
std::string Texts(const char* pattern, const std::string& a, const std::string& b) {
    std::string out;
    std::string_view p(pattern);
    const std::string* args[] = {&a, &b};
    int n = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '%' && i + 1 < p.size() && p[i + 1] == 's' && n < 2) {
            out += *args[n++];
            ++i;
        } else {
            out += p[i];
        }
    }
    return out;
}

}  // namespace

FnDLpageDoRun::FnDLpageDoRun(FennickDownloadSheet* sheet)
    : QWizardPage(sheet), sheet_(sheet), engine_(std::make_unique<CardDownloader>()) {
    setTitle(QStringLiteral("Execute Vireta Fennick download"));
    setFinalPage(true);
    auto* top = new QVBoxLayout(this);
    main_ = new QLabel(this);
    main_->setWordWrap(true);
    main_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    status_ = new QLabel(QStringLiteral("None chosen"), this);
    top->addWidget(main_, 1);
    top->addWidget(status_);
}

FnDLpageDoRun::~FnDLpageDoRun() { CloseEventLog(); }

QWidget* FnDLpageDoRun::Control(int id) const {
    switch (id) {
    case kMainText: return main_;
    case kStatus: return status_;
    default: return nullptr;
    }
}

QString FnDLpageDoRun::MainText() const { return main_->text(); }
QString FnDLpageDoRun::StatusText() const { return status_->text(); }

void FnDLpageDoRun::SetMainText(const std::string& text) { main_->setText(platform::FromMessageBytes(text)); }
void FnDLpageDoRun::SetStatus(const std::string& text) {
    status_->setText(platform::FromMessageBytes(text));
    // repaint draws at once, which the folder checks need: they run in one go without returning to
    // the event loop.
    status_->repaint();
}

// runFolder_ stays empty when no output folder could be made, so Finish remains disabled after
// that failure. QWizard asks again on completeChanged, so the state has to be set before that
// signal is sent.
bool FnDLpageDoRun::isComplete() const { return !running_ && eventLog_ == nullptr && !runFolder_.empty(); }

void FnDLpageDoRun::initializePage() {
    SetMainText(
        Texts("Input from \n  %s\n\nOutput to:\n  %s\n\nDownloading now ...", sheet_->sourcePath, sheet_->outputPath));
    SetStatus("Ready");
    runFolder_.clear();
    emit completeChanged();
    // The run starts once the page has been drawn.
    platform::PostMessage(this, msgFnDL, 0, 0);
}

void FnDLpageDoRun::customEvent(QEvent* e) {
    if (auto* m = platform::MessageEvent::Match(e, msgFnDL)) {
        if (m->Word() == 0) {
            repaint();
            StartRun();
            m->SetResult(1);
        }
        return;
    }
    if (auto* m = platform::MessageEvent::Match(e, msgVyrThread)) {
        OnWorkerMessage(*m);
        return;
    }
    QWizardPage::customEvent(e);
}

// Besides looking, this creates a missing folder, and then true means the creation worked. In an
// existing folder a card file of the listed kinds, or an entry named "log", makes it false;
// unrelated files do not. StartRun answers false with a new folder, so earlier recordings are not
// mixed with new ones.
bool FnDLpageDoRun::IsOutputFolderClean(const std::string& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return PathString(TextRules::WithSlash(folder)).CreateFolderPath() == 0;
    const std::string f = TextRules::WithSlash(folder);
    const struct {
        const char* pattern;
        const char* status;
    } looks[] = {
        {"log", "Checking for log files"},   {"*.csv", "Checking for .csv files"}, {"*.zca", "Checking for zca files"},
        {"*.dat", "Checking for dat files"}, {"zc", "Checking for VR files"},
    };
    for (const auto& l : looks) {
        SetStatus(l.status);
        if (HasEntry(f, l.pattern)) return false;
    }
    return true;
}

bool FnDLpageDoRun::StartRun() {
    if (running_) return false;
    std::string out = TextRules::WithSlash(sheet_->outputPath);
    if (!IsOutputFolderClean(out)) {
        // The final slash goes first, so that the new name is built from the folder's own name:
        // "/data/Night/" becomes "/data/Night". The size test keeps the root "/" from becoming
        // empty.
        std::string bare = out;
        while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
        PathString unique(bare);
        unique.MakeUniqueFolderName();
        std::string made = TextRules::WithSlash(unique);
        std::error_code ec;
        if (PathString(made).CreateFolderPath() != 0 || !fs::is_directory(made, ec)) {
            SetMainText(Texts("Input from \n  %s\n\nOutput to:\n  %s\n\nProblem making unique output folder ",
                              sheet_->sourcePath, made));
            SetStatus("Failed - cannot make unique folder");
            return false;
        }
        out = made;
    } else {
        std::error_code ec;
        if (!fs::is_directory(out, ec)) {
            SetMainText(Texts("Input from \n  %s\n\nOutput to:\n  %s\n\nProblem making output folder ",
                              sheet_->sourcePath, out));
            SetStatus("Failed - cannot make output folder");
            return false;
        }
    }
    // The folder really used, which may differ from the sheet's outputPath. That one is left
    // alone, so the settings keep the user's choice and not the generated name.
    runFolder_ = out;
    OpenEventLog(out);
    WriteLogLine("Using input from:    " + sheet_->sourcePath);
    WriteLogLine("Putting output in:   " + out + "\n");
    SetMainText(Texts("Input from \n  %s\n\nOutput to:\n  %s\n\nData being copied/moved ", sheet_->sourcePath, out));
    WriteLogLine("COPYING FILES");

    VyrThread* worker = sheet_->GetRunningThread();
    if (!worker) {
        CloseEventLog();
        return false;
    }
    VyrThreadItem link;
    link.thread = worker;
    link.window = platform::WindowHandleOf(this);
    DownloadRequest request;
    request.sourceRemovable = sheet_->sourceRemovable ? 1 : 0;
    request.eraseCard = sheet_->erase;
    request.zcNaming = sheet_->zcNaming;
    request.folderPerNight = sheet_->folderPerNight ? 1 : 0;
    request.maxDatSectors = sheet_->datSectorLimit;
    request.source = sheet_->sourcePath;
    request.destination = out;
    // Setup goes first, and || skips the download when setup is refused. running_ is set only
    // after both were accepted, so a failed start leaves the page idle.
    if (!engine_->PostSetup(link) || !engine_->PostDownload(worker, request)) {
        WriteErrorLine("The download could not be started");
        CloseEventLog();
        return false;
    }
    running_ = true;
    // QWizard refreshes its buttons on this signal, Back included, so Back has to be disabled
    // after it. The signal in EndRun enables Back again the same way.
    emit completeChanged();
    // Another run may not start behind this one: Back comes back at its end.
    if (QAbstractButton* back = wizard() ? wizard()->button(QWizard::BackButton) : nullptr) back->setEnabled(false);
    return true;
}

void FnDLpageDoRun::OnWorkerMessage(platform::MessageEvent& m) {
    switch (m.Word()) {
    case VyrThread::kMessageBox:
        if (auto item = m.Payload().Take<VyrThreadItem>()) {
            if (item->code == CardDownloader::kLogLine)
                WriteLogLine(item->text);
            else if (item->code == CardDownloader::kStatusLine)
                SetStatus(item->text);
            else if (item->code == CardDownloader::kMainText)
                SetMainText(item->text);
        }
        break;
    case VyrThread::kWarningBox:
        if (auto item = m.Payload().Take<VyrThreadItem>())
            if (item->code == CardDownloader::kErrorLine) WriteErrorLine(item->text);
        break;
    case VyrThread::kProgress:
        if (m.Param() == CardDownloader::kRunEnded) {
            EndRun();
        } else if (m.Param() == CardDownloader::kRunCancelled) {
            SetStatus("Operation cancelled by user");
            // Written before EndRun, which closes the log; after that WriteLogLine drops its text.
            WriteLogLine("Operation cancelled by user");
            EndRun();
        }
        break;
    default: break;
    }
}

void FnDLpageDoRun::EndRun() {
    CloseEventLog();
    running_ = false;
    emit completeChanged();
}

// StopWorker calls this before it aborts and stops the worker. With the log closed, a late report
// can no longer write to it; a second call returns at once.
void FnDLpageDoRun::CancelForClose() {
    if (!running_) return;
    engine_->Cancel();
    // The worker stops next: the engine's own cancel report will not arrive.
    SetStatus("Operation cancelled by user");
    WriteLogLine("Operation cancelled by user");
    CloseEventLog();
    running_ = false;
}

bool FnDLpageDoRun::OpenEventLog(const std::string& folder) {
    CloseEventLog();
    // Appended to, created when missing; only a regular file (a FIFO or a
    // device of that name would block the page or take the lines).
    eventLog_ = RegularFile::OpenAppendStream(TextRules::WithSlash(folder) + "EventLog.txt");
    return eventLog_ != nullptr;
}

void FnDLpageDoRun::CloseEventLog() {
    if (eventLog_) {
        std::fclose(eventLog_);
        eventLog_ = nullptr;
    }
}

namespace {

// A text-file line: every line break as CR LF.
void PutLine(std::FILE* f, const char* prefix, const std::string& text) {
    // The newline is added before the conversion, so it becomes CR LF too: "LOG: " with "COPYING
    // FILES" is written as "LOG: COPYING FILES" and CR LF.
    const std::string out = TextRules::WithCrLf(prefix + text + "\n");
    std::fwrite(out.data(), 1, out.size(), f);
    // Flushed per line, so what was logged so far has left the program's buffer if it dies during
    // the run.
    std::fflush(f);
}

}  // namespace

void FnDLpageDoRun::WriteLogLine(const std::string& text) {
    if (eventLog_) PutLine(eventLog_, "LOG: ", text);
}

void FnDLpageDoRun::WriteErrorLine(const std::string& text) {
    if (eventLog_) PutLine(eventLog_, "ERROR: ", text);
}
