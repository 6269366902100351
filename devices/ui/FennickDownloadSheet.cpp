#include "devices/ui/FennickDownloadSheet.h"

#include <QDir>
#include <QFile>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/VRconfiguration.h"
#include "core/VyrThread.h"
#include "devices/ui/FnDLpage01.h"
#include "devices/ui/FnDLpage02.h"
#include "devices/ui/FnDLpageDoRun.h"
#include "core/PathString.h"

namespace {

// A stored path written on Windows ("C:\...") or none: the default here.
// In a path with a '/' a backslash is a byte of a name.
std::string UsablePath(const std::string& stored, const std::string& fallback) {
    if (stored.empty() || PathString(stored).Separator() == '\\') return fallback;
    return stored.back() == '/' ? stored : stored + '/';
}

}  // namespace

FennickDownloadSheet::FennickDownloadSheet(QWidget* parent) : QWizard(parent), worker_(std::make_unique<VyrThread>()) {
    setWindowTitle(QStringLiteral("Downloading an Vireta Fennick"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, false);
    page01_ = new FnDLpage01(this);
    page02_ = new FnDLpage02(this);
    run_ = new FnDLpageDoRun(this);
    setPage(kSourcePage, page01_);
    setPage(kOutputPage, page02_);
    setPage(kRunPage, run_);
}

FennickDownloadSheet::~FennickDownloadSheet() {
    // The pages (and the run page's engine) go after this body: no job may
    // still run on them then.
    StopWorker();
}

std::string FennickDownloadSheet::DefaultOutputPath() {
    return QFile::encodeName(QDir::homePath()).toStdString() + "/NewFennickData/";
}

VyrThread* FennickDownloadSheet::GetRunningThread() const {
    return worker_ && worker_->IsRunning() ? worker_.get() : nullptr;
}

void FennickDownloadSheet::StopWorker() {
    if (run_ && run_->IsRunning()) run_->CancelForClose();
    if (worker_) {
        worker_->AbortCurrentJob();
        worker_->Stop();
    }
}

void FennickDownloadSheet::done(int result) {
    // Cancel, the close box and Esc end the wizard: a running download is
    // cancelled and its worker awaited first.
    if (run_ && run_->IsRunning()) StopWorker();
    QWizard::done(result);
}

void FennickDownloadSheet::RunFromSettings(QWidget* parent) {
    VRconfiguration& c = theConfiguration;
    FennickDownloadSheet sheet(parent);
    sheet.folderPerNight = c.FnDLdoFolderPerNight != 0;
    sheet.sourcePath = c.FnDLlastDrive.empty() ? std::string() : UsablePath(c.FnDLlastDrive, std::string());
    sheet.outputPath = UsablePath(c.FnDLoutpath, DefaultOutputPath());
    sheet.erase = c.FnDLautoErase != 0 ? 1 : 0;
    sheet.zcNaming = c.MakeZCfiles;
    sheet.exec();
    c.FnDLdoFolderPerNight = sheet.folderPerNight ? 1 : 0;
    c.FnDLlastDrive = sheet.sourcePath;
    c.FnDLoutpath = sheet.outputPath;
    c.FnDLautoErase = sheet.erase != 0 ? 1 : 0;
}

void FennickDownloadSheet::RegisterCommands() {
    MainWindowTools::Register(
        {{.first = cmd::kFennickDownload, .text = "Download SD card from Fennick", .menu = "&Tools"}, 10, [] {
             RunFromSettings(nullptr);
         }});
}
