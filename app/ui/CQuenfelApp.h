#pragma once
// The application object of QuenfelW: start-up (single instance, data
// folder, configuration, switches, document templates, main frame, file
// associations, placement, reopening the last windows), the opening
// commands, and shutdown (the configuration and "default.cfg" written).
//
// The QApplication is made by main before this object; InitInstance runs
// once and ExitInstance once, after the main frame is gone (also when
// InitInstance returned false: nothing is written then). UI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/StartupSwitches.h"
#include "app/ui/DocTemplateRegistry.h"
#include "app/ui/RecentFileList.h"
#include "display/CommandTable.h"

class CMainFrame;
class QProcess;
class QWidget;
class SingleInstance;
namespace platform {
class QuitRequests;
}

class CQuenfelApp : public QObject {
    Q_OBJECT
public:
    struct StartOptions {
        std::vector<std::string> tokens;              // the command line, program path first
        std::string programPath;                      // empty: the running program's path
        std::string dataHome;                         // for file associations; empty: the user's
        QString instanceFolder;                       // lock and socket folder; empty: runtime folder
        std::unique_ptr<RecentFileList> recentFiles;  // null: the user's settings
        // How long ExitInstance waits for the desktop's refresh tools to end
        // before it stops them.
        int desktopRefreshWaitMs = 5000;
    };

    // What an open-file dialog is asked for; the answer is the chosen path
    // or an empty text for Cancel.
    struct FileDialogRequest {
        QString caption;
        QString initialFolder;     // the folder the dialog starts in
        QString initialFile;       // a file to select there (may name another folder)
        QString defaultExtension;  // without the dot
        QStringList nameFilters;   // Qt form, "Name (*.a *.b)"
        bool save = false;         // a save dialog: the file need not exist
    };
    using FileDialog = std::function<QString(const FileDialogRequest&)>;

    CQuenfelApp();
    ~CQuenfelApp() override;

    bool InitInstance(StartOptions options);
    int ExitInstance();
    // The program's whole run, as its entry point makes it: InitInstance,
    // the event loop until the main frame closes (the user's close, or
    // quit's request from outside), ExitInstance. Returns the exit code.
    int Run(StartOptions options, platform::QuitRequests& quit);

    // A file from the shell, the command line, a drop or the recent list:
    // brought to the front when a window shows it already; else, when it
    // can be opened, handed to the shell-opened view of its kind or opened
    // in a new window of the kind whose extensions match; else reported in
    // a message box. Returns the view, or null.
    QWidget* OpenDocumentFile(const QString& path);
    void ReopenSavedWindow();
    void ReadVersionInfo();

    // Opens path (empty: a new empty document) with the template, visible
    // and active. A file that cannot be opened (CallFileCheck) is reported
    // in a message box instead, and no window is made.
    QWidget* OpenWithTemplate(int resourceId, const QString& path);
    QObject* GetRecorderView();
    QObject* GetRecordBuddyView();
    QWidget* OpenMapFile(const QString& path);
    void OnOpenZcaFile();

    // Runs the application's command (opening, new windows, recording,
    // configurations): those that neither the active window nor the main
    // frame took. False when the application has none of that id.
    bool OnCommand(int commandId);
    static const CommandTable<CQuenfelApp>& Commands();
    // Live recording through the Record menu: the recorder is told to start
    // (false and a message when there is none); Make Buddy sets up both roles.
    bool StartRecording();
    void MakeBuddy();
    // File menu "Load Configuration": the current configuration is written,
    // then every window closes and the chosen one (by its base name, from
    // the data folder) is loaded with its main-window placement and windows.
    // A configuration that is not in the data folder is refused with a
    // message and the current one stays, name and all.
    void LoadConfiguration();
    // File menu "Save Configuration": the current settings are written to
    // the data folder under the chosen base name, which becomes current.
    void SaveConfiguration();
    // "-R"/"-r": recorder and buddy windows, then recording starts.
    void StartRecordingAtLaunch();
    bool RecordingActive() const { return recordingActive_; }
    void SetRecordingActive(bool on);

    DocTemplateRegistry& Templates() { return templates_; }
    CMainFrame* MainFrame() const;
    RecentFileList* RecentFiles() const { return recent_.get(); }
    void SetFileDialog(FileDialog dialog) { fileDialog_ = std::move(dialog); }
    // The message of the last file-association repair ("" when none failed).
    QString AssociationWarning() const { return associationWarning_; }

    static const char* const kAssociationWarning;

private:
    // Set when the Record menu started a recording, cleared by its Stop.
    bool recordingActive_ = false;

    void RegisterDocumentTemplates();
    // OpenWithTemplate for a file already checked.
    QWidget* MakeWithTemplate(int resourceId, const QString& path);
    // Why path cannot be opened with the template, for the user; empty
    // when it can (or names no file).
    static QString OpenProblem(int resourceId, const QString& path);
    // Where an open dialog starts: the folder of the active call view's
    // file, else the folder last opened from, else that of the most recent
    // file, else the home folder.
    QString InitialOpenFolder() const;
    // Says once per run that the settings cannot be written, and why.
    void TellSettingsNotWritten();
    // The zero-crossing window (document, frame, view) for path, made in
    // the main frame's area and updated; null without a main frame.
    QWidget* MakeCallWindow(const QString& path);
    // The application's services for the call views (file selector, pending
    // open path, reopening, header bar).
    void FillCallViewServices();
    void RepairFileAssociations(const std::string& dataHome);
    // Runs a desktop refresh tool on folder as a child of this object.
    void StartDesktopRefresh(const char* tool, const std::string& folder);
    // Waits for the refresh tools (at most desktopRefreshWaitMs_ in all),
    // then stops those still running: none writes into the data folder
    // after the program has ended.
    void FinishDesktopRefresh();
    void OpenByDialog(int resourceId);
    void OpenAnyByDialog();
    void NewDocument();
    // Window > New Window: a second window of the active window's list, or
    // of the file it shows.
    void NewWindow();
    void FillRecentMenu();
    FileDialogRequest ConfigurationDialogRequest(bool save) const;

    DocTemplateRegistry templates_;
    QPointer<CMainFrame> frame_;  // owned here; destroyed by ExitInstance
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<RecentFileList> recent_;
    FileDialog fileDialog_;
    QString associationWarning_;
    std::vector<std::unique_ptr<QProcess>> desktopRefresh_;
    int desktopRefreshWaitMs_ = 5000;
    QString lastFolder_;       // folder of the last file opened
    QString settingsProblem_;  // why the settings cannot be written ("" when they can)
    bool settingsTold_ = false;
    bool configured_ = false;
};

extern CQuenfelApp* theApp;
