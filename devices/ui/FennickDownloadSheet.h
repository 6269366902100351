#pragma once
// "Downloading an Vireta Fennick": the three-page wizard that runs the card
// download (CardDownloader). Page 1 finds the detector's SD card among the
// mounted removable drives (or the user browses to a folder of card
// files), page 2 takes the output folder and the options "Folder per night"
// and "Erase SD card", page 3 runs the download on the sheet's own worker,
// shows the engine's progress and keeps "EventLog.txt" in the output folder.
//
// Closing or cancelling the wizard while a download runs cancels it and
// waits for the worker to end before the pages and the engine go.
//
// The card's sampling strategy is no part of the download: no page shows or
// changes it, so the command leaves the SampStrat settings as they are
// (handing them through the sheet and back would write the same values).
// UI thread only.
#include <QWizard>
#include <functional>
#include <memory>
#include <string>

#include "platform/RemovableDrives.h"

class VyrThread;
class FnDLpage01;
class FnDLpage02;
class FnDLpageDoRun;

class FennickDownloadSheet : public QWizard {
    Q_OBJECT
public:
    enum PageId : int { kSourcePage = 0, kOutputPage = 1, kRunPage = 2 };

    explicit FennickDownloadSheet(QWidget* parent = nullptr);
    ~FennickDownloadSheet() override;

    // Makes the main window's "Download SD card from Fennick" (33488) run the
    // wizard with the stored settings and store them afterwards.
    static void RegisterCommands();
    // The command's work: settings in, the wizard, settings out (whatever
    // ended it).
    static void RunFromSettings(QWidget* parent);
    // Where "C:\NewFennickData\" stands on this system: the user's home.
    static std::string DefaultOutputPath();

    // The sheet's worker; null when its thread does not run.
    VyrThread* GetRunningThread() const;

    // Values the pages share (paths end with '/').
    std::string sourcePath;
    std::string outputPath;
    int erase = 0;
    int zcNaming = 0;
    bool folderPerNight = false;
    bool sourceRemovable = false;
    bool hasZca = false, hasLogs = false, hasDat = false;
    int datSectorLimit = 513;
    // Where the drive list and the drive kind come from (tests: fake roots).
    platform::RemovableDriveSources driveSources;

    FnDLpage01* SourcePage() const { return page01_; }
    FnDLpage02* OutputPage() const { return page02_; }
    FnDLpageDoRun* RunPage() const { return run_; }

    // Replaces the open-file dialog of page 1 and the folder chooser of page
    // 2 (tests): they get the starting path and return the chosen one, or an
    // empty text for Cancel.
    std::function<QString(const QString&)> fileChooser;
    std::function<QString(const QString&)> folderChooser;

    // Cancel and close: stop a running download first.
    void done(int result) override;

private:
    void StopWorker();

    std::unique_ptr<VyrThread> worker_;
    FnDLpage01* page01_ = nullptr;
    FnDLpage02* page02_ = nullptr;
    FnDLpageDoRun* run_ = nullptr;
};
