#pragma once
// One-button horseshoe-bat identification of a detector's SD card: finds the
// card (a mounted removable drive holding ZCA files), moves its data into a
// new time-stamped folder under <base>/Data/ (CardDownloader, erasing the
// card), then scans every ZC call file of that download with the two
// built-in horseshoe filters (HorseshoeScanJob), labels the files "eGHB" or
// "eLHB" and copies them into <base>/Outputs/<stamp>/<code>/. Every step goes
// to "EventLog.txt" in the run's data folder.
//
// Both stages run on the dialog's own worker. Go (reading "Abort" while a
// stage runs) cancels the running stage; so do OK, Cancel and closing the
// dialog, which then wait for the worker to end. A cancelled run keeps its
// "Operation cancelled by user" status. UI thread only.
#include <QDialog>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "filtering/HorseshoeScanJob.h"
#include "platform/RemovableDrives.h"

class CardDownloader;
class QLabel;
class QPushButton;
class VyrThread;
namespace platform {
class MessageEvent;
}

class DudoVU_HorseshoeBats : public QDialog {
    Q_OBJECT
public:
    enum Id : int {
        kDescription = 4027,
        kBaseFolder = 1610,
        kChange = 1237,
        kGo = 1238,
        kStatus = 1612,
        kOutputFolder = 1611,
        kOk = 1,
        kCancel = 2,
    };

    // sources: where the drive list comes from (tests: fake roots).
    explicit DudoVU_HorseshoeBats(QWidget* parent = nullptr, platform::RemovableDriveSources sources = {});
    ~DudoVU_HorseshoeBats() override;

    // Makes the application command 33511 open the dialog with the stored
    // base folder and store it afterwards.
    static void RegisterCommand();
    static void RunFromSettings(QWidget* parent);
    // Where "C:\DudoVU\HSbats\" stands on this system: the user's home.
    static std::string DefaultBaseFolder();

    // Base folder (ends with '/'); set before the dialog is shown.
    std::string baseFolder = DefaultBaseFolder();

    void OnChange();
    void OnGo();

    QWidget* Control(int id) const;
    QString StatusText() const;
    QString Description() const;
    bool IsReady() const { return ready_; }
    bool IsBusy() const { return downloadRunning_ || scanRunning_; }
    const std::string& RunDataFolder() const { return runDataFolder_; }
    const std::string& RunOutputFolder() const { return runOutputFolder_; }
    int FilesScanned() const { return filesScanned_; }
    int GhbFiles() const { return ghbFiles_; }
    int LhbFiles() const { return lhbFiles_; }

    // Replaces the folder chooser of Change (tests): gets the starting path,
    // returns the chosen one or an empty text.
    std::function<QString(const QString&)> folderChooser;

    // OK, Cancel and the close box: a running stage is cancelled first.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;
    void customEvent(QEvent* e) override;

private:
    void OnInitDialog();
    bool EnsureBaseFolder();
    void MakeRunFolders();
    void FindSDCard();
    bool OpenEventLog(const std::string& path);
    void CloseEventLog();
    void WriteLogLine(const std::string& text);
    void StartDownload();
    void StartScan();
    void AbortRun();
    void Cancelled();
    void FinishRun(bool cancelled);
    void OnWorkerMessage(platform::MessageEvent& m);
    void SetStatus(const std::string& text);
    void SetDescription(const std::string& text);
    void ShowCounts();
    void UpdateReady();

    platform::RemovableDriveSources sources_;
    std::string dataFolder_, outputsFolder_;
    std::string cardRoot_;
    std::string runDataFolder_, runOutputFolder_;
    std::string description_, logText_;
    std::FILE* eventLog_ = nullptr;
    bool ready_ = false;
    bool downloadRunning_ = false, scanRunning_ = false;
    int filesScanned_ = 0, ghbFiles_ = 0, lhbFiles_ = 0;
    bool initialised_ = false;

    std::unique_ptr<VyrThread> worker_;
    std::unique_ptr<CardDownloader> downloader_;
    std::unique_ptr<HorseshoeScanJob> scanJob_;

    QLabel* description_label_;
    QLabel* base_;
    QPushButton* change_;
    QPushButton* go_;
    QLabel* status_;
    QLabel* output_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
