/*
 * Starts, runs and ends the QuenfelW program and opens its documents. Run calls InitInstance,
 * which settles the single instance, the settings, the templates and the main frame in that order,
 * then enters the event loop; ExitInstance writes the settings afterwards. Files from the command
 * line, later starts, drops and the recent list go to OpenDocumentFile; it and OpenWithTemplate
 * end in MakeWithTemplate, which calls the factory registered for the kind. Menu commands arrive
 * through OnCommand and its table. Stored window states travel to new views through
 * theConfiguration, and views call back through CallViewServices.
 */
#include "app/ui/CQuenfelApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

#include "app/ConfigurationName.h"
#include "app/FileAssociations.h"
#include "app/InstanceName.h"
#include "app/StartupValues.h"
#include "app/HeaderRecord.h"
#include "app/ui/CMainFrame.h"
#include "app/ui/DlgGetDesiredLabel.h"
#include "app/ui/DlgHeader.h"
#include "app/ui/FileSelector.h"
#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/RecentFileList.h"
#include "app/ui/HeaderBar.h"
#include "app/ui/MainWindowTools.h"
#include "app/ui/PropOptions.h"
#include "app/ui/QuickEntryList.h"
#include "app/ui/WindowChoice.h"
#include "app/ui/WindowSizer.h"
#include "app/ui/SpeciesList.h"
#include "core/PathString.h"
#include "core/ProgramLog.h"
#include "core/RegularFile.h"
#include "core/VRconfiguration.h"
#include "core/VersionInfo.h"
#include "display/PaintVRresults.h"
#include "display/VRviewstate.h"
#include "display/ui/CallFileCheck.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/FreqChooser.h"
#include "display/ui/MeasureWindow.h"
#include "display/ui/QuenfelFrame.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRDoc.h"
#include "display/ui/VRView.h"
#include "display/ui/ViretaCode.h"
#include "platform/VRserial.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QuitRequests.h"
#include "platform/ui/SingleInstance.h"
#include "platform/ui/Windows1252.h"
#include "platform/ui/WindowMessage.h"

// Set by the constructor and cleared by the destructor only if it still points to that object, so
// the application constructed last owns it.
CQuenfelApp* theApp = nullptr;

// RepairFileAssociations converts this text with fromLatin1, so it has to stay within Latin-1.
const char* const CQuenfelApp::kAssociationWarning =
    "WARNING: File associations not properly set\n\n"
    "This means QuenfelW may not load a file\n"
    "  double-clicked in the file manager.\n\n"
    "QuenfelW keeps its file types in your data folder\n"
    "  (applications/quenfelw.desktop and\n"
    "  mime/packages/quenfelw.xml).\n"
    "Check that these can be written.\n\n"
    "If you don't want file associations set to QuenfelW,\n"
    "  turn off the option:\n"
    "    'Register File Types at startup'\n"
    "  in Tools, Options, General";

namespace {

// "Name|pattern;pattern||" as Qt name filters. Linux names are
// case-sensitive, so each pattern is also offered in upper case. The
// patterns are shown once: those a name carries in brackets ("ZC Files
// (*.??#;*.zc)") give way to the pattern list Qt reads.
QStringList QtFilters(const char* filter) {
    QStringList out;
    const QStringList parts = QString::fromLatin1(filter).split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString name = parts[i];
        // A bracket at position 0 is left alone, since cutting there would leave the filter
        // without a name.
        if (const qsizetype bracket = name.indexOf(QLatin1Char('(')); bracket > 0) name = name.left(bracket).trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p.trimmed();
            if (p.trimmed().toUpper() != p.trimmed()) patterns << p.trimmed().toUpper();
        }
        out << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
    }
    return out;
}

// Ties a menu command to its document kind and to what the file dialog offers for it. The table is
// searched both ways: by command in the menu handler and by resourceId in OpenByDialog, so both
// have to stay unique.
struct OpenCommand {
    int command;
    int resourceId;
    const char* extension;  // for 33262 the MakeZCfiles choice below
    const char* filter;
};
const OpenCommand kOpenCommands[] = {
    {cmd::kOpenViretaFile, DocumentTemplateIds::kCall, "??#", "Vireta Files ( *.??#  ;  *.zc )|*.??#;*.zc||"},
    {cmd::kOpenViretaList, DocumentTemplateIds::kList, "vnl", "Vireta List Files (*.vnl)|*.vnl||"},
    {cmd::kOpenZcaFile, DocumentTemplateIds::kZca, "zca", "ZCA Files (*.zca)|*.zca||"},
    {cmd::kOpenMapFile, DocumentTemplateIds::kMap, "vrm", "Vireta Map Files (*.vrm)|*.vrm||"},
    {cmd::kOpenGraphFile, DocumentTemplateIds::kGraph, "txt", "Moistrix Files (*.txt)|*.txt||"},
};

// Returns a reference into theConfiguration, so OpenByDialog can both read the remembered path and
// assign a new one. The default branch serves kOpenGraphFile; a new row in kOpenCommands needs its
// own case here or it shares that path.
std::string& LatestPathKey(int command) {
    switch (command) {
    case cmd::kOpenViretaFile: return theConfiguration.PathLatestVireta;
    case cmd::kOpenViretaList: return theConfiguration.PathLatestList;
    case cmd::kOpenZcaFile: return theConfiguration.PathLatestZCA;
    case cmd::kOpenMapFile: return theConfiguration.PathLatestMap;
    default: return theConfiguration.PathLatestMoistrix;
    }
}

}  // namespace

CQuenfelApp::CQuenfelApp() {
    theApp = this;
    // The dialog sits behind a function object, and an empty string means that nothing was chosen.
    // The callers test for that and then leave everything as it was.
    fileDialog_ = [](const FileDialogRequest& r) {
        QFileDialog dlg(nullptr, r.caption);
        dlg.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setNameFilters(r.nameFilters);
        dlg.setDefaultSuffix(r.defaultExtension.contains(QLatin1Char('?')) ? QString() : r.defaultExtension);
        if (!r.initialFolder.isEmpty()) dlg.setDirectory(r.initialFolder);
        if (!r.initialFile.isEmpty()) dlg.selectFile(r.initialFile);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                 : QString();
    };
}

CQuenfelApp::~CQuenfelApp() {
    // After a normal end ExitInstance has already deleted the frame, so frame_ must read as null
    // once the frame is gone; this line then does nothing.
    delete frame_.data();
    FinishDesktopRefresh();
    // The services hold callbacks that capture this object, so they are emptied before it goes. If
    // another application object has become theApp since, the services are left to that one.
    if (theApp == this) CallViewServices::Instance() = CallViewServices();
    if (theApp == this) theApp = nullptr;
}

CMainFrame* CQuenfelApp::MainFrame() const { return frame_; }

// Returns false when the start was handed to a running instance or when the main frame could not
// be created; Run then skips the event loop but still calls ExitInstance. The steps depend on each
// other: the settings choose the port, the services copy the port, and windows can open only once
// templates, services and frame exist.
bool CQuenfelApp::InitInstance(StartOptions options) {
    const std::vector<std::string>& tokens = options.tokens;
    std::string programPath = options.programPath;
    if (programPath.empty()) programPath = QCoreApplication::applicationFilePath().toStdString();

    // 1-2: one instance per program file unless "-multi".
    const bool multi = HasMultiSwitch(tokens);
    instance_ =
        std::make_unique<SingleInstance>(InstanceFileName(MakeInstanceMutexName(programPath)), options.instanceFolder);
    // The result is kept beyond the hand-over below: an instance without the lock can still run,
    // with "-multi" or after an unanswered request, but it does not listen for later starts.
    const bool first = instance_->TryLock();
    // A file named on the command line (a relative name from the folder the
    // program was started in).
    QString fileToOpen;
    if (const std::string file = FileToOpenFromTokens(tokens); !file.empty())
        fileToOpen = QFileInfo(QFile::decodeName(QByteArray::fromStdString(file))).absoluteFilePath();
    if (!first && !multi) {
        // The running instance comes to the front and opens the file. It
        // is given a second: it may be busy drawing when the desktop starts
        // this one. A file it does not take in that second is opened here,
        // as with "-multi", rather than lost to the user; the running one,
        // reading the request later, then leaves it: the file opens once.
        if (instance_->AskRunningInstance(1000, fileToOpen) || fileToOpen.isEmpty()) {
            instance_.reset();
            return false;
        }
    }

    // 3: the recent-file list.
    recent_ = options.recentFiles ? std::move(options.recentFiles) : std::make_unique<RecentFileList>();

    // 4: folders. The settings live in the user's data folder wherever the
    // program runs from: a build folder is no place for them.
    theProgramPath = programPath;
    desktopRefreshWaitMs_ = options.desktopRefreshWaitMs;
    theDefaultFolder = VRconfiguration::ChooseDataFolder(options.dataHome);
    // An empty text means that the folder can be used. A problem is logged now, but the message
    // box waits until the main frame has its place on the screen.
    settingsProblem_ = QFile::decodeName(QByteArray::fromStdString(SettingsFolderProblem(theDefaultFolder)));
    if (!settingsProblem_.isEmpty())
        LogEvent("Settings folder " + theDefaultFolder + ": " + settingsProblem_.toStdString());

    // 5: first configuration.
    configured_ = true;
    theSerialPortArg = 0;
    theConfigName = "default";
    theConfigFolder = theDefaultFolder;
    bool placementStored = false;
    // The default configuration is read first because its LastConfig names the configuration used
    // last. That name is only selected here; its file is read in step 7, after the switches have
    // had their chance to name another one.
    if (theConfiguration.Load(CurrentConfigurationPath()) == 0) {
        placementStored = true;
        SetConfigurationName(theConfiguration.LastConfig, false);
    }

    // 6: switches.
    StartupSwitches sw;
    // The hooks act while the tokens are being parsed, whereas the values in sw are copied to the
    // globals afterwards. A configuration named by a switch thus replaces the one from LastConfig
    // before the second load.
    StartupSwitchHooks hooks;
    hooks.logSwitch = [](const std::string& s) { ApplyLogSwitch(s, theDefaultFolder); };
    hooks.configName = [](const std::string& name) { SetConfigurationName(name, false); };
    ParseStartupSwitches(tokens, sw, hooks);
    theRecordAtLaunch = sw.recordAtLaunch;
    theNightFolders = sw.nightFolders;
    theRecordingFolder = sw.recordingFolder;
    theSummaryOutput = sw.summaryOutput;
    theSummaryPort = sw.summaryPort;
    thePassFailFolders = sw.passFailFolders;
    theBuddyFilterPath = sw.buddyFilterPath;

    // 7: second configuration, then the port.
    if (theConfiguration.Load(CurrentConfigurationPath()) != 0) {
        theConfigFolder = theDefaultFolder;
        theConfigName = "default";
    } else {
        placementStored = true;
    }
    VRserial::SetDevicePattern(theConfiguration.SerialDevice);
    // Zero means that no port was given. A port from the command line wins and is also put into
    // theConfiguration, so views and the save at exit see the same value. With 3 on the command
    // line and 1 in the file, both variables become 3.
    if (sw.serialPortArg != 0) {
        theSerialPortArg = sw.serialPortArg;
        theConfiguration.SerialPort = sw.serialPortArg;
    } else {
        theSerialPortArg = theConfiguration.SerialPort;
    }

    // 8: document templates, and the services their views use.
    RegisterDocumentTemplates();
    FillCallViewServices();

    // 9: the main frame.
    frame_ = new CMainFrame();
    // A nonzero result means that the frame is unusable. It is deleted before g_mainFrame is set,
    // so that global does not point to a dead window.
    if (frame_->OnCreate() != 0) {
        delete frame_.data();
        return false;
    }
    g_mainFrame = frame_;
    frame_->SetSpeciesBar(new SpeciesList(frame_));
    frame_->SetHeaderBar(new HeaderBar(frame_));
    // The frame passes its commands on to this object; the returned bool tells it whether the
    // command table knew the number.
    frame_->SetApplicationCommandHandler([this](int id) { return OnCommand(id); });
    connect(frame_, &CMainFrame::filesDropped, this, [this](const QStringList& paths) {
        for (const QString& p : paths) OpenDocumentFile(p);
    });
    connect(frame_->RecentFilesMenu(), &QMenu::aboutToShow, this, &CQuenfelApp::FillRecentMenu);

    // 10: file associations.
    if (!theRecordAtLaunch && theConfiguration.RegisterFileTypes != 0)
        RepairFileAssociations(options.dataHome.empty() ? FileAssociations::UserDataHome() : options.dataHome);

    // 12: placement (before any child window, so they open inside it).
    frame_->RestorePlacement(placementStored);
    g_mainWindow = frame_;
    if (!settingsProblem_.isEmpty()) TellSettingsNotWritten();

    // 13.
    ReadVersionInfo();

    // 14: recording at launch, or the windows of the last run.
    if (theRecordAtLaunch) {
        StartRecordingAtLaunch();
    } else if (theConfiguration.RestoreFiles != 0) {
        // The number comes from a settings file, so it is brought into range before it drives the
        // loop. Each pass restores at most one window.
        theConfiguration.RestoreFileNumber = ClampRestoreFileNumber(theConfiguration.RestoreFileNumber);
        for (int i = 0; i < theConfiguration.RestoreFileNumber; ++i) ReopenSavedWindow();
    }

    // 11: a file named on the command line, after the windows of the last
    // run, so that its window is the active one in front of them (a window
    // of the last run that shows the file already is brought forward, not
    // opened twice). A file that cannot be opened is reported and the
    // program keeps running.
    if (!fileToOpen.isEmpty()) OpenDocumentFile(fileToOpen);

    // Later starts hand their file over here: it opens as from the shell.
    // (A later start that cannot reach this one opens its file itself.)
    if (first && !instance_->Listen(
                     [this] { return frame_ && frame_->OnAreYouMe() == static_cast<std::intptr_t>(msgViretaAreYouMe); },
                     [this](const QString& file) { OpenDocumentFile(file); }, [this] { return !frame_.isNull(); }))
        LogEvent("Later starts cannot hand their files to this one: " + instance_->ListenError().toStdString());
    return true;
}

// ExitInstance runs whether or not the start succeeded, so the log, the helper processes and the
// instance lock are cleaned up on both ways. A start that was handed over returns 0.
int CQuenfelApp::Run(StartOptions options, platform::QuitRequests& quit) {
    int code = 0;
    if (InitInstance(std::move(options))) {
        quit.CloseOnRequest(MainFrame());
        code = QApplication::exec();
    }
    ExitInstance();
    return code;
}

// The order matters: the frame goes first because its destructor still changes the settings, then
// the settings are written, then the log is closed, and the instance lock is given up last, when
// the files are finished.
int CQuenfelApp::ExitInstance() {
    delete frame_.data();  // its destructor sets LastConfig to the current name
    CallViewServices::Instance() = CallViewServices();
    // A start that ended before taking its configuration (a second
    // instance) writes nothing.
    if (configured_ && !theConfigFolder.empty()) {
        // Cleared before the writing, so that a second call does not save again.
        configured_ = false;
        const std::string current = CurrentConfigurationPath();
        std::string why;
        // Two files are written: the current configuration, and default.cfg with LastConfig
        // pointing to it, which is where the next start looks first. theDefaultFolder has to end
        // in a separator, as the file name is appended directly.
        int failed = theConfiguration.Save(current, &why);
        theConfiguration.LastConfig = current;
        // The reason of the first failure is kept: the second save may fill in why only if the
        // first left it empty. If both fail, the user reads about the current configuration.
        failed |= theConfiguration.Save(theDefaultFolder + "default.cfg", why.empty() ? &why : nullptr);
        // If the folder was already found unusable at the start, the user has been told then, and
        // the earlier reason is not overwritten.
        if (failed != 0 && settingsProblem_.isEmpty()) {
            settingsProblem_ = QStringLiteral("the settings files in it cannot be replaced: ") +
                               QFile::decodeName(QByteArray::fromStdString(why));
            TellSettingsNotWritten();
        }
    }
    // After the settings: an end on a signal names there what was not saved.
    if (IsProgramLogOpen()) CloseProgramLog();
    FinishDesktopRefresh();
    instance_.reset();
    return 0;
}

// Shows the warning at most once for each application object, whether the problem is found at the
// start or at the exit. settingsProblem_ must be set before the call, as it becomes part of the
// text. At the exit the frame is already deleted, so the box then has no parent.
void CQuenfelApp::TellSettingsNotWritten() {
    if (settingsTold_) return;
    settingsTold_ = true;
    const QString folder = theDefaultFolder.empty() ? QStringLiteral("(none)")
                                                    : QFile::decodeName(QByteArray::fromStdString(theDefaultFolder));
    platform::ShowMessageBox(frame_,
                             QStringLiteral("QuenfelW cannot save its settings.\n\n"
                                            "The settings folder\n  %1\n%2.\n\n"
                                            "Settings changed in this session are lost when QuenfelW ends.")
                                 .arg(folder, settingsProblem_),
                             platform::BoxIcon::Warning);
}

// Gives call files and call lists the same factory, MakeCallWindow. A kind that nobody registers
// can still be recognised by its file name, but MakeWithTemplate then tells the user that it
// cannot be shown.
void CQuenfelApp::RegisterDocumentTemplates() {
    // The kinds register their view factories here as their windows are
    // built (call files 129 and lists 116, header tool 180, ZCA 181, maps
    // 205, temperature and humidity graphs 106); the registry keeps the
    // table order whatever the order of these calls.
    // A factory registered before the start (a replacement) is kept.
    const auto callWindow = [this](const QString& path) { return MakeCallWindow(path); };
    for (int id : {DocumentTemplateIds::kCall, DocumentTemplateIds::kList})
        if (!templates_.IsRegistered(id)) templates_.Register(id, callWindow);
}

// Builds document, frame and view for a call file or list; an empty path makes a new, empty
// document. The frame has to be created in the MDI area before the document is attached, and the
// view gets its document before the frame is shown and before OnInitialUpdate. Returns the view,
// not the frame, or null on failure.
QWidget* CQuenfelApp::MakeCallWindow(const QString& path) {
    if (!frame_) return nullptr;
    const std::string file = QFile::encodeName(path).toStdString();
    auto* doc = new VRDoc(file);
    auto* frame = new VRChildFrame;
    auto* view = new VRView;
    frame->SetView(view);
    // Nothing has been handed to the document yet at this point, so frame and document are deleted
    // here one by one.
    if (frame->OnCreate(frame_->MdiArea()) != 0) {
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

// Fills the shared table through which call views reach the frame, the dialogs and this object
// without depending on them directly. The callbacks capture this and outlive single windows, so
// they test frame_ before using it, and the table is emptied when the application ends.
void CQuenfelApp::FillCallViewServices() {
    CallViewServices& s = CallViewServices::Instance();
    s.makeFileSelector = [this] {
        auto selector = std::make_unique<FileSelector>();
        selector->SetStatusWindow(frame_.data());
        // The selector passes to the caller through its FileSelectorLink base; nothing here keeps
        // a pointer to it.
        return std::unique_ptr<FileSelectorLink>(std::move(selector));
    };
    s.pendingOpenPath = [this] { return frame_ ? frame_->GetPendingOpenPath() : std::string(); };
    s.clearPendingOpenPath = [this] {
        if (frame_) frame_->ClearPendingOpenPath();
    };
    s.reopenSavedWindow = [this] { ReopenSavedWindow(); };
    s.invalidateAllViews = [this] {
        if (frame_) frame_->InvalidateAllViews();
    };
    s.showFileInfo = [this](QObject* view, const PaintVRfileInfo& info) {
        if (!frame_) return;
        // The record is a local whose address goes with the message, so the receiver may use that
        // address only until Send returns.
        HeaderRecord record;
        record.view = view;
        record.headerText = info.headerText;
        record.path = info.path;
        record.latitude = info.position.latitude;
        record.longitude = info.position.longitude;
        record.altitude = info.position.altitude;
        record.hasPosition = info.position.valid != 0;
        platform::Send(frame_, msgVireta, ViretaCode::kHeaderRecord, &record);
    };
    s.editHeader = [](QWidget* parent, std::string& header, const std::string& prompt) {
        DlgHeader dialog(parent);
        dialog.SetHeaderText(header);
        dialog.SetPrompt(prompt);
        const bool ok = dialog.exec() == QDialog::Accepted;
        // The text is copied back after Cancel too; the returned bool tells the caller whether the
        // user accepted it.
        header = dialog.HeaderText();
        return ok;
    };
    s.askDesiredLabel = [](QWidget* parent, std::string& label) {
        DlgGetDesiredLabel dialog(parent);
        // Labels are Windows-1252 bytes outside the dialog and a QString inside it, so they are
        // converted both ways. After Cancel the caller's label stays untouched.
        dialog.label = platform::FromWindows1252(label);
        if (dialog.exec() != QDialog::Accepted) return false;
        label = platform::ToWindows1252(dialog.label);
        return true;
    };
    s.recordingNotStarted = [this] { SetRecordingActive(false); };
    s.chooseQuickLabel = [](QWidget* parent, int column, int row, std::string& label) {
        VRrecspecList list(parent);
        // The list opens at the caller's cell, and the label is replaced only if the user accepts.
        list.SetCurrentCell(column, row);
        if (list.exec() != QDialog::Accepted) return false;
        label = list.ChosenLabel();
        return true;
    };
    s.runAppCommand = [this](int commandId) { return OnCommand(commandId); };
    s.chooseFrequencyRange = &FreqChooser::Choose;
    // While the view records, the sheet leaves out what recording must not change.
    s.editOptions = [](QWidget* view, const VRviewstate& state) {
        const auto* call = qobject_cast<const VRView*>(view);
        // A view that is not a VRView gives a null pointer here and counts as not recording.
        return PropOptions::RunForCallView(state, call && call->RecordingActive());
    };
    s.choosePlacement = [](QWidget* parent, VRRect& twelfths) {
        WindowChoice dialog(parent);
        if (dialog.exec() != QDialog::Accepted) return false;
        twelfths = dialog.GetPlacementRect();
        return true;
    };
    s.chooseWindowSize = [](QWidget* parent, int& width, int& height) {
        WindowSizer dialog(parent);
        dialog.width = width;
        dialog.height = height;
        // The result of the dialog is not looked at: whatever width and height it holds when it
        // closes go back to the caller.
        dialog.exec();
        width = dialog.width;
        height = dialog.height;
    };
    s.showContextMenu = [this](QWidget*, const std::vector<ContextMenuEntry>& entries, QPoint at) {
        // Null tells the caller that there was no frame to show the menu.
        return frame_ ? frame_->PopupContextMenu(entries, at) : nullptr;
    };
    // These two are copies, not callbacks; a later change of the globals does not reach the views
    // through them.
    s.recordAtLaunch = theRecordAtLaunch;
    s.launchPort = theSerialPortArg;
    MeasureWindow::InstallAsMeasureBar();
}

// Checks the desktop files for the program at theProgramPath and writes what is needed. dataHome
// must end in a separator, because "mime" and "applications" are appended directly. The refresh
// tools run only if something was written, so a start with everything in place launches no
// process.
void CQuenfelApp::RepairFileAssociations(const std::string& dataHome) {
    const FileAssociations::Result r = FileAssociations::CheckAndRepair(dataHome, theProgramPath);
    if (!r.Ok()) {
        LogEvent("File associations: " + r.error);
        associationWarning_ = QString::fromLatin1(kAssociationWarning);
        platform::ShowMessageBox(nullptr, associationWarning_);
        return;
    }
    if (r.written.empty()) return;
    // Let the desktop see the new types; without these tools the files take
    // effect at the desktop's next scan.
    StartDesktopRefresh("update-mime-database", dataHome + "mime");
    StartDesktopRefresh("update-desktop-database", dataHome + "applications");
}

void CQuenfelApp::StartDesktopRefresh(const char* tool, const std::string& folder) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (program.isEmpty()) return;
    auto process = std::make_unique<QProcess>();
    // Nobody reads the output of these tools, so it goes to the null device instead of being
    // collected in the QProcess.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, {QFile::decodeName(QByteArray::fromStdString(folder))});
    // The process runs on beside the program. It has to be kept, because destroying a QProcess
    // kills a process that is still running; FinishDesktopRefresh waits for it at the end.
    desktopRefresh_.push_back(std::move(process));
}

void CQuenfelApp::FinishDesktopRefresh() {
    // One deadline covers the tools together, not one each: with a wait of 2000 ms, a first tool
    // that takes 1500 ms leaves 500 ms for the second.
    QDeadlineTimer deadline(desktopRefreshWaitMs_);
    for (const std::unique_ptr<QProcess>& p : desktopRefresh_) {
        // waitForFinished returns false for a process that has already ended, which would be
        // logged below as a tool that had to be stopped.
        if (p->state() == QProcess::NotRunning) continue;
        if (!p->waitForFinished(std::max<qint64>(0, deadline.remainingTime()))) {
            LogEvent("File associations: " + p->program().toStdString() + " did not end; stopped");
            p->kill();
            // Waits without limit for the killed process to be gone, so that the QProcess is not
            // destroyed while it still runs.
            p->waitForFinished(-1);
        }
    }
    // Both ExitInstance and the destructor call this method; the empty list makes the second call
    // do nothing.
    desktopRefresh_.clear();
}

void CQuenfelApp::ReadVersionInfo() {
    GetVersionInfo(theVersionDescription, theVersionAuthorLine, theVersionLegalLine, theVersionLine, theProductName);
}

// Returns the text to show the user, or an empty string if the file can be opened. An empty path
// stands for a new document and has no problem. CallFileCheck is told whether the file is to be
// taken as a call file; with id 0, for an unknown kind, it is not.
QString CQuenfelApp::OpenProblem(int resourceId, const QString& path) {
    if (path.isEmpty()) return {};
    return CallFileCheck::Problem(path, resourceId == DocumentTemplateIds::kCall);
}

// Checks the file, reports a problem, and only then makes the window. It does not look for a
// window that already shows the file; OpenDocumentFile does that. Code that has already called
// OpenProblem goes straight to MakeWithTemplate, so the file is not checked twice.
QWidget* CQuenfelApp::OpenWithTemplate(int resourceId, const QString& path) {
    const DocumentTemplateInfo* info = FindDocumentTemplate(resourceId);
    if (!info || !frame_) return nullptr;
    // A file that cannot be shown is reported before a window is made for
    // it: no empty window stays behind, and it does not become a recent file.
    if (const QString problem = OpenProblem(resourceId, path); !problem.isEmpty()) {
        LogEvent("Not opened: " + problem.toStdString());
        platform::ShowMessageBox(frame_, problem, platform::BoxIcon::Warning);
        return nullptr;
    }
    return MakeWithTemplate(resourceId, path);
}

// Makes the window without checking the file. A null result means an unknown kind, no frame, no
// registered factory (which is reported to the user) or a factory that failed; in none of these
// cases are the recent list and lastFolder_ changed.
QWidget* CQuenfelApp::MakeWithTemplate(int resourceId, const QString& path) {
    const DocumentTemplateInfo* info = FindDocumentTemplate(resourceId);
    const DocTemplateRegistry::ViewFactory* factory = templates_.FactoryOf(resourceId);
    if (!info || !frame_) return nullptr;
    if (!factory) {
        platform::ShowMessageBox(
            frame_,
            QStringLiteral("QuenfelW cannot show %1 yet:\n%2")
                .arg(QString::fromLatin1(info->kindName), path.isEmpty() ? QStringLiteral("(new document)") : path),
            platform::BoxIcon::Warning);
        return nullptr;
    }
    QWidget* view = (*factory)(path);
    if (!view) return nullptr;
    // A new document has no file name, so its title comes from the template's own fields.
    const QString title = path.isEmpty() ? QString::fromStdString(info->Field(2)) : QFileInfo(path).fileName();
    frame_->AddChildView(view, title);
    // New documents stay out of the recent list. The folder remembered here is the second choice
    // of InitialOpenFolder.
    if (!path.isEmpty()) {
        const QFileInfo opened(path);
        lastFolder_ = opened.absolutePath();
        if (recent_) recent_->Add(opened.absoluteFilePath());
    }
    return view;
}

// Tries in turn a window that already shows the file, a view that will take the file over, and a
// new window. The file check comes after the first step and before the second, so a bad file does
// not replace what a view shows. Returns the view that now shows the file, or null after a message
// or without a frame.
QWidget* CQuenfelApp::OpenDocumentFile(const QString& path) {
    if (!frame_) return nullptr;
    // A file already shown is brought to the front, not opened again.
    if (QMdiSubWindow* showing = frame_->FindWindowShowing(path)) {
        frame_->BringToFront(showing);
        if (recent_) recent_->Add(QFileInfo(path).absoluteFilePath());
        auto* callFrame = qobject_cast<QuenfelFrame*>(showing);
        // A call frame can change its view, so the active one is asked for; for other windows the
        // widget inside the sub-window is returned.
        return callFrame ? static_cast<QWidget*>(callFrame->ActiveView()) : showing->widget();
    }
    const DocumentTemplateInfo* kind = DocTemplateRegistry::KindForFile(path);
    // An unknown kind does not end the opening yet: the file is checked under id 0 and offered to
    // an existing view, and only if that refuses is the kind reported as unknown.
    if (const QString problem = OpenProblem(kind ? kind->resourceId : 0, path); !problem.isEmpty()) {
        LogEvent("Not opened: " + problem.toStdString());
        platform::ShowMessageBox(frame_, problem, platform::BoxIcon::Warning);
        return nullptr;
    }
    if (frame_->OpenInExistingView(QFile::encodeName(path).toStdString())) {
        if (recent_) recent_->Add(QFileInfo(path).absoluteFilePath());
        return qobject_cast<QWidget*>(frame_->CurrentCallView());
    }
    if (!kind) {
        platform::ShowMessageBox(
            frame_, CallFileCheck::Message(path, QStringLiteral("QuenfelW does not know this kind of file.")),
            platform::BoxIcon::Warning);
        return nullptr;
    }
    QWidget* view = MakeWithTemplate(kind->resourceId, path);
    // Relies on the window just made being the current sub-window of the MDI area.
    if (view) frame_->BringToFront(frame_->MdiArea()->currentSubWindow());
    return view;
}

// Opens a second window on what the active one shows. It goes through OpenWithTemplate because
// OpenDocumentFile would only bring the existing window forward.
void CQuenfelApp::NewWindow() {
    auto* active = frame_ ? qobject_cast<QuenfelFrame*>(frame_->MdiArea()->currentSubWindow()) : nullptr;
    const QuenfelView* view = active ? active->ActiveView() : nullptr;
    if (!view) return;
    QString path = QFile::decodeName(QByteArray::fromStdString(view->DocumentPath()));
    const DocumentTemplateInfo* kind = DocTemplateRegistry::KindForFile(path);
    // A list is opened again as a list. For anything else the file of the current call view is
    // taken instead, and if that has no known kind, nothing happens.
    if (!kind || kind->resourceId != DocumentTemplateIds::kList) {
        path = QFile::decodeName(QByteArray::fromStdString(frame_->CurrentCallViewFile()));
        kind = DocTemplateRegistry::KindForFile(path);
    }
    if (kind) OpenWithTemplate(kind->resourceId, path);
}

// Takes one saved state and makes at most one window from it. NextViewUsesState is raised before
// the view is made, so that the view takes up the stored state and not fresh settings.
void CQuenfelApp::ReopenSavedWindow() {
    VRviewstate state;
    state.Read(theConfiguration.PopRecentState());
    theConfiguration.NextViewUsesState = 1;
    // The stored path is a location, so the plain file name is taken out of it before the file is
    // checked.
    const std::string file = FileOfLocation(state.Path);
    const QString qfile = QFile::decodeName(QByteArray::fromStdString(file));
    // A saved window whose file is gone or no longer loads is left out
    // without a word: the user did not ask for it now.
    const int id = file.empty() ? 0 : ReopenTemplateFor(file);
    if (!file.empty() && OpenProblem(id, qfile).isEmpty()) {
        // A file that is in order but has no registered template gives no window, and the two
        // branches below are not tried for it either.
        if (id != 0 && templates_.IsRegistered(id)) MakeWithTemplate(id, qfile);
    } else if (state.IsRecorder) {
        if (OpenWithTemplate(DocumentTemplateIds::kCall, QString())) GetRecorderView();
    } else if (state.IsRecordBuddy) {
        if (OpenWithTemplate(DocumentTemplateIds::kCall, QString())) GetRecordBuddyView();
    }
    // A view that took the state has cleared the flag; none may be left set
    // for a view made later for another reason.
    theConfiguration.NextViewUsesState = 0;
}

void CQuenfelApp::StartRecordingAtLaunch() {
    // The recorder and the buddy open with their stored states, without
    // their roles (each takes its role anew), and recording starts at once:
    // nobody is there to press Record.
    if (!theRecordingFolder.empty()) theConfiguration.RecordPath = theRecordingFolder;
    if (theSerialPortArg > 0) theConfiguration.SerialPort = theSerialPortArg;
    // Clears the two role marks in a stored state, leaves the rest as it was read, and puts it
    // where the next new view takes its state from. The view has to be made directly afterwards,
    // before another state is pushed.
    auto pushState = [](const std::string& text) {
        VRviewstate state;
        state.Read(text);
        state.IsRecorder = 0;
        state.IsRecordBuddy = 0;
        theConfiguration.PushRecentState(state.Write());
        theConfiguration.NextViewUsesState = 1;
    };
    pushState(theConfiguration.StateRecorder);
    QObject* recorder = GetRecorderView();
    // GetRecorderView may give the role to a window that is already open. No new view has then
    // taken the state, so the flag is cleared here and does not reach the buddy.
    theConfiguration.NextViewUsesState = 0;
    if (!recorder) return;
    pushState(theConfiguration.StateBuddy);
    QObject* buddy = GetRecordBuddyView();
    theConfiguration.NextViewUsesState = 0;
    if (!buddy) return;
    // With the supervisor the schedule decides when recording runs.
    if (const auto& launch = MainWindow::GetUnattendedLauncher()) {
        LogEvent("Unattended recording at launch");
        launch(recorder, buddy);
        return;
    }
    LogEvent("Recording at launch");
    StartRecording();
}

// Keeps the flag that guards the recording commands and the frame's display in step. Views also
// reach it through the recordingNotStarted service, which sets it back to false.
void CQuenfelApp::SetRecordingActive(bool on) {
    recordingActive_ = on;
    if (frame_) frame_->SetRecordingActive(on);
}

// Uses the present recorder, or lets GetRecorderView find or open one. It does not test whether a
// recording already runs; the command table does that before calling.
bool CQuenfelApp::StartRecording() {
    QObject* recorder = frame_ ? frame_->FindRecorderView() : nullptr;
    if (!recorder) recorder = GetRecorderView();
    if (!recorder) {
        platform::ShowMessageBox(frame_, "No VRView found\nCannot start recording", platform::BoxIcon::Warning);
        return false;
    }
    platform::Send(recorder, msgVireta, ViretaCode::kStartRecording);
    SetRecordingActive(true);
    return true;
}

// Makes sure that both roles are filled, the buddy first. GetRecorderView then looks for a window
// that is not the buddy, so the two roles do not fall on the same window.
void CQuenfelApp::MakeBuddy() {
    QObject* buddy = frame_ ? frame_->FindRecordBuddyView() : nullptr;
    if (!buddy) buddy = GetRecordBuddyView();
    if (!buddy) {
        platform::ShowMessageBox(frame_, "Cannot set up Buddy", platform::BoxIcon::Warning);
        return;
    }
    QObject* recorder = frame_ ? frame_->FindRecorderView() : nullptr;
    if (!recorder) recorder = GetRecorderView();
    if (!recorder) platform::ShowMessageBox(frame_, "Cannot set up Recorder", platform::BoxIcon::Warning);
}

// Looks for a recorder, then for a call view that is not the buddy, and then opens an empty call
// window. Only a view that did not have the role is sent kBecomeRecorder. Returns null if there is
// no frame or the new window could not be made.
QObject* CQuenfelApp::GetRecorderView() {
    if (!frame_) return nullptr;
    if (QObject* v = frame_->FindRecorderView()) return v;
    QObject* v = frame_->FindNonBuddyCallView();
    if (!v) {
        OpenWithTemplate(DocumentTemplateIds::kCall, QString());
        // The same search runs again after the opening, so the view returned is one that the frame
        // itself knows.
        v = frame_->FindNonBuddyCallView();
    }
    if (!v) return nullptr;
    platform::Send(v, msgVireta, ViretaCode::kBecomeRecorder);
    return v;
}

// The counterpart of GetRecorderView: it passes over the recorder when it looks for a window to
// reuse. If the recorder is the only call window, a second, empty one is opened.
QObject* CQuenfelApp::GetRecordBuddyView() {
    if (!frame_) return nullptr;
    if (QObject* v = frame_->FindRecordBuddyView()) return v;
    QObject* v = frame_->FindNonRecorderView();
    if (!v) {
        OpenWithTemplate(DocumentTemplateIds::kCall, QString());
        v = frame_->FindNonRecorderView();
    }
    if (!v) return nullptr;
    platform::Send(v, msgVireta, ViretaCode::kBecomeRecordBuddy);
    return v;
}

QWidget* CQuenfelApp::OpenMapFile(const QString& path) { return OpenWithTemplate(DocumentTemplateIds::kMap, path); }

void CQuenfelApp::OnOpenZcaFile() { OpenByDialog(DocumentTemplateIds::kZca); }

// Runs the file dialog for one kind from kOpenCommands and opens the choice as that kind, whatever
// its extension. A kind without a row there does nothing.
void CQuenfelApp::OpenByDialog(int resourceId) {
    for (const OpenCommand& c : kOpenCommands) {
        if (c.resourceId != resourceId) continue;
        FileDialogRequest r;
        r.caption = QStringLiteral("Open");
        r.initialFolder = InitialOpenFolder();
        // The file a kind remembers, unless the active window's folder is
        // where the user is working now.
        if (frame_ && frame_->CurrentCallViewFile().empty())
            r.initialFile = QFile::decodeName(QByteArray::fromStdString(LatestPathKey(c.command)));
        r.defaultExtension =
            QString::fromLatin1(c.command == cmd::kOpenViretaFile && theConfiguration.MakeZCfiles ? "zc" : c.extension);
        r.nameFilters = QtFilters(c.filter);
        const QString chosen = fileDialog_(r);
        if (chosen.isEmpty()) return;
        // The latest path is stored here for these two kinds only; choosing a call file, list or
        // map leaves its entry unchanged at this point.
        if (c.command == cmd::kOpenZcaFile || c.command == cmd::kOpenGraphFile)
            LatestPathKey(c.command) = QFile::encodeName(chosen).toStdString();
        OpenWithTemplate(resourceId, chosen);
        return;
    }
}

// Takes the folder of the current call file, then the folder of the last file opened in this
// session, then that of the first recent file, and the home folder if none of these exists.
QString CQuenfelApp::InitialOpenFolder() const {
    if (frame_)
        if (const std::string shown = frame_->CurrentCallViewFile(); !shown.empty())
            return QFileInfo(QFile::decodeName(QByteArray::fromStdString(shown))).absolutePath();
    if (!lastFolder_.isEmpty()) return lastFolder_;
    if (recent_)
        if (const QStringList files = recent_->Files(); !files.isEmpty())
            return QFileInfo(files.first()).absolutePath();
    return QDir::homePath();
}

void CQuenfelApp::OpenAnyByDialog() {
    FileDialogRequest r;
    r.caption = QStringLiteral("Open");
    r.initialFolder = InitialOpenFolder();
    for (const DocumentTemplateInfo* t : templates_.Registered()) {
        if (t->Extensions().empty()) continue;
        std::string patterns;
        // Builds the same "Name|pattern;pattern||" form that QtFilters reads. The extensions bring
        // their own dot: .a and .b become "*.a;*.b".
        for (const std::string& e : t->Extensions()) patterns += (patterns.empty() ? "*" : ";*") + e;
        const std::string f = t->FilterName() + "|" + patterns + "||";
        r.nameFilters << QtFilters(f.c_str());
    }
    r.nameFilters << QStringLiteral("All Files (*)");
    const QString chosen = fileDialog_(r);
    // The kind is found from the file itself and not from the filter the user picked, so a file
    // chosen under "All Files" opens normally if its kind is known.
    if (!chosen.isEmpty()) OpenDocumentFile(chosen);
}

void CQuenfelApp::NewDocument() {
    // names and ids are filled in step, so the position of a chosen name gives the id of its kind.
    // Kinds without a document string cannot be created new and are left out.
    QStringList names;
    std::vector<int> ids;
    for (const DocumentTemplateInfo* t : templates_.Registered()) {
        if (t->documentString.empty()) continue;
        names << QString::fromStdString(t->Field(1));
        ids.push_back(t->resourceId);
    }
    if (ids.empty()) {
        platform::ShowMessageBox(frame_, QStringLiteral("QuenfelW cannot make new documents yet"),
                                 platform::BoxIcon::Warning);
        return;
    }
    int pick = 0;
    // With a single kind there is nothing to ask, and pick stays 0.
    if (ids.size() > 1) {
        bool ok = false;
        const QString chosen =
            QInputDialog::getItem(frame_, QStringLiteral("New"), QStringLiteral("New"), names, 0, false, &ok);
        if (!ok) return;
        // The list is not editable, so the chosen text is one of names and indexOf finds it. If
        // two kinds had the same name, the first would be taken.
        pick = static_cast<int>(names.indexOf(chosen));
    }
    OpenWithTemplate(ids[static_cast<size_t>(pick)], QString());
}

// Runs each time the menu is about to open, so the entries match the list at that moment. Clearing
// the menu also removes the actions of the time before.
void CQuenfelApp::FillRecentMenu() {
    QMenu* menu = frame_ ? frame_->RecentFilesMenu() : nullptr;
    if (!menu || !recent_) return;
    menu->clear();
    const QStringList files = recent_->Files();
    if (files.isEmpty()) {
        menu->addAction(QStringLiteral("(empty)"))->setEnabled(false);
        return;
    }
    int n = 1;
    for (const QString& f : files) {
        // The digit is the shortcut key: entries 1 to 9 get their own number, the tenth gets 0 and
        // the eleventh starts again at 1.
        QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(n++ % 10).arg(f));
        // The path is captured by value, because the local list is gone when the entry is chosen.
        connect(a, &QAction::triggered, this, [this, f] {
            // A recent file that cannot be opened any more leaves the list;
            // the opening says why.
            const DocumentTemplateInfo* kind = DocTemplateRegistry::KindForFile(f);
            if (recent_ && !OpenProblem(kind ? kind->resourceId : 0, f).isEmpty()) recent_->Remove(f);
            OpenDocumentFile(f);
        });
    }
}

// Loading and saving share this request. Apart from the caption, save decides whether the dialog
// accepts a name that does not exist yet.
CQuenfelApp::FileDialogRequest CQuenfelApp::ConfigurationDialogRequest(bool save) const {
    FileDialogRequest r;
    r.caption = save ? QStringLiteral("Save Configuration") : QStringLiteral("Load Configuration");
    r.initialFolder = QFile::decodeName(QByteArray::fromStdString(theConfigFolder));
    r.initialFile = QFile::decodeName(QByteArray::fromStdString(CurrentConfigurationPath()));
    r.defaultExtension = QStringLiteral("cfg");
    r.nameFilters = QtFilters("Quenfel Configuration Files (*.cfg)|*.cfg||");
    r.save = save;
    return r;
}

// Writes the current configuration, selects the new name, closes the windows, and only then reads
// the new file. Until that read, the settings in memory belong to the previous configuration, so
// an early end just has to put the old name back.
void CQuenfelApp::LoadConfiguration() {
    if (!frame_) return;
    const QString chosen = fileDialog_(ConfigurationDialogRequest(false));
    if (chosen.isEmpty()) return;
    // The number of windows and their locations are stored together, as the restoring loop reads
    // one state for each window counted.
    theConfiguration.RestoreFileNumber = frame_->GetViewCount();
    frame_->StoreViewLocations();
    frame_->StorePlacement();
    const std::string previousName = theConfigName;
    const std::string previousFolder = theConfigFolder;
    const auto keepPrevious = [&](const QString& why) {
        // The settings in memory are still the current configuration's: its
        // name stays, so that the exit writes them back where they belong.
        theConfigName = previousName;
        theConfigFolder = previousFolder;
        platform::ShowMessageBox(frame_,
                                 QStringLiteral("Cannot load the configuration \"%1\": %2\n\n\"%3\" stays the "
                                                "current configuration.")
                                     .arg(QFileInfo(chosen).completeBaseName(), why,
                                          QFile::decodeName(QByteArray::fromStdString(previousName))),
                                 platform::BoxIcon::Warning);
    };
    // This has to run before SetConfigurationName, because CurrentConfigurationPath follows the
    // current name. A failure is reported, but the loading goes on.
    if (theConfiguration.Save(CurrentConfigurationPath()) != 0)
        platform::ShowMessageBox(frame_,
                                 QStringLiteral("The current configuration could not be written to %1.")
                                     .arg(QFile::decodeName(QByteArray::fromStdString(CurrentConfigurationPath()))),
                                 platform::BoxIcon::Warning);
    if (!SetConfigurationName(QFile::encodeName(chosen).toStdString(), false)) {
        keepPrevious(QStringLiteral("configurations are loaded from the settings folder %1 by their name, and "
                                    "it has no file of that name.")
                         .arg(QFile::decodeName(QByteArray::fromStdString(theDefaultFolder))));
        return;
    }
    QMdiArea* area = frame_->MdiArea();
    area->closeAllSubWindows();
    // A window may refuse to close. The new file has not been read yet, so the previous
    // configuration can simply stay; windows that did close are not reopened.
    if (!area->subWindowList().isEmpty()) {
        keepPrevious(QStringLiteral("a window would not close."));
        return;
    }
    if (theConfiguration.Load(CurrentConfigurationPath()) != 0) {
        keepPrevious(QStringLiteral("its file could not be read."));
        return;
    }
    frame_->RestorePlacement(true);
    theConfiguration.RestoreFileNumber = ClampRestoreFileNumber(theConfiguration.RestoreFileNumber);
    for (int i = 0; i < theConfiguration.RestoreFileNumber; ++i) ReopenSavedWindow();
}

// Saves the present windows and settings under the chosen name, which then is the current
// configuration, so the save at exit goes there too.
void CQuenfelApp::SaveConfiguration() {
    if (!frame_) return;
    const QString chosen = fileDialog_(ConfigurationDialogRequest(true));
    if (chosen.isEmpty()) return;
    const std::string previousName = theConfigName;
    const std::string previousFolder = theConfigFolder;
    // Here true allows a name that has no file yet; LoadConfiguration passes false and accepts
    // existing ones only. The name and folder are put back by hand after a refusal.
    if (!SetConfigurationName(QFile::encodeName(chosen).toStdString(), true)) {
        theConfigName = previousName;
        theConfigFolder = previousFolder;
        platform::ShowMessageBox(frame_, QStringLiteral("\"%1\" names no configuration.").arg(chosen),
                                 platform::BoxIcon::Warning);
        return;
    }
    theConfiguration.RestoreFileNumber = frame_->GetViewCount();
    frame_->StoreViewLocations();
    frame_->StorePlacement();
    if (theConfiguration.Save(CurrentConfigurationPath()) != 0)
        platform::ShowMessageBox(frame_,
                                 QStringLiteral("The configuration could not be written to %1.")
                                     .arg(QFile::decodeName(QByteArray::fromStdString(CurrentConfigurationPath()))),
                                 platform::BoxIcon::Warning);
}

// False means that the table has no row for the command. True means only that its handler ran,
// which may have done nothing, as with Record during a recording.
bool CQuenfelApp::OnCommand(int commandId) {
    const CommandRow<CQuenfelApp>* row = Commands().Handler(commandId);
    if (!row) return false;
    row->run(*this, commandId);
    return true;
}

// Builds the table once, at the first call, and returns the same one afterwards. The handlers
// capture nothing and get the application as an argument, so the table is not bound to one object.
const CommandTable<CQuenfelApp>& CQuenfelApp::Commands() {
    using A = CQuenfelApp;
    using Row = CommandRow<A>;
    // Recording starts only while none runs; mode -1 keeps the configured
    // record mode (the tool-bar button), 0 records, 1 monitors.
    static constexpr auto record = [](A& a, int mode) {
        if (a.recordingActive_) return;
        // The mode is stored in theConfiguration and stays there. After Monitor has set it to 1,
        // the tool-bar button with its -1 monitors again.
        if (mode >= 0) theConfiguration.RecordMode = mode;
        a.StartRecording();
    };
    static constexpr Row::Handler kRecord = [](A& a, int) { record(a, 0); };
    static constexpr Row::Handler kMonitor = [](A& a, int) { record(a, 1); };
    // Without a running recording or a recorder view the command does nothing and gives no
    // message.
    static constexpr Row::Handler kSaveRecording = [](A& a, int) {
        if (a.recordingActive_)
            if (QObject* recorder = a.frame_ ? a.frame_->FindRecorderView() : nullptr)
                platform::Send(recorder, msgVireta, ViretaCode::kSaveRecordedSoFar);
    };
    // The flag is cleared only after a recorder was found and told to stop, so a stop that reaches
    // no view does not change the shown state.
    static constexpr Row::Handler kStopRecording = [](A& a, int) {
        if (a.recordingActive_)
            if (QObject* recorder = a.frame_ ? a.frame_->FindRecorderView() : nullptr) {
                platform::Send(recorder, msgVireta, ViretaCode::kStopRecording);
                a.SetRecordingActive(false);
            }
    };
    // One handler serves the rows for the single kinds: it turns the command number into the
    // resource id, for example kOpenMapFile into kMap, and OpenByDialog does the rest.
    static constexpr Row::Handler kOpenKind = [](A& a, int id) {
        for (const OpenCommand& c : kOpenCommands)
            if (c.command == id) a.OpenByDialog(c.resourceId);
    };
    static constexpr Row::Handler kOpenAny = &CallMember<&A::OpenAnyByDialog, A>;
    // The texts are the main frame's; these rows only run the commands.
    static const Row rows[] = {
        {{.first = cmd::kOpenAny}, kOpenAny},
        {{.first = cmd::kOpenFileDialog}, kOpenAny},
        {{.first = cmd::kOpenViretaFile}, kOpenKind},
        {{.first = cmd::kOpenViretaList}, kOpenKind},
        {{.first = cmd::kOpenZcaFile}, kOpenKind},
        {{.first = cmd::kOpenMapFile}, kOpenKind},
        {{.first = cmd::kOpenGraphFile}, kOpenKind},
        {{.first = cmd::kNewDocument}, &CallMember<&A::NewDocument, A>},
        {{.first = cmd::kNewBatFile}, [](A& a, int) { a.OpenWithTemplate(DocumentTemplateIds::kCall, QString()); }},
        {{.first = cmd::kNewWindow}, &CallMember<&A::NewWindow, A>},
        {{.first = cmd::kRecord}, kRecord},
        {{.first = cmd::kRecordKey}, kRecord},
        {{.first = cmd::kMonitorKey}, kMonitor},
        {{.first = cmd::kMonitor}, kMonitor},
        {{.first = cmd::kStartRecordingButton}, [](A& a, int) { record(a, -1); }},
        {{.first = cmd::kSaveRecording}, kSaveRecording},
        {{.first = cmd::kSaveRecordingButton}, kSaveRecording},
        {{.first = cmd::kStopRecording}, kStopRecording},
        {{.first = cmd::kStopRecordingButton}, kStopRecording},
        {{.first = cmd::kMakeBuddy}, &CallMember<&A::MakeBuddy, A>},
        {{.first = cmd::kLoadConfiguration}, &CallMember<&A::LoadConfiguration, A>},
        {{.first = cmd::kSaveConfiguration}, &CallMember<&A::SaveConfiguration, A>},
    };
    static const CommandTable<A> table(rows);
    return table;
}
