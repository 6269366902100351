#pragma once
// Wizard page 3, "Execute Vireta Fennick download": each time the page is
// shown it picks the run's output folder (the chosen one when it holds no
// card data or recordings yet, else the first free "<folder>_0001", ...),
// opens "EventLog.txt" there for appending and queues the download on the
// sheet's worker. The engine's reports fill the main text, the status and
// the event log ("LOG: ..." and "ERROR: ..." lines); Finish (and Back) come
// back when the run has ended. UI thread only.
#include <QWizardPage>
#include <cstdio>
#include <memory>
#include <string>

class CardDownloader;
namespace platform {
class MessageEvent;
}
class FennickDownloadSheet;
class QLabel;

class FnDLpageDoRun : public QWizardPage {
    Q_OBJECT
public:
    enum Id : int { kMainText = 4027, kStatus = 4028 };

    explicit FnDLpageDoRun(FennickDownloadSheet* sheet);
    ~FnDLpageDoRun() override;

    void initializePage() override;
    bool isComplete() const override;

    // Starts one run (see the top); false when none was queued.
    bool StartRun();
    // True from a queued run until its end report.
    bool IsRunning() const { return running_; }
    // Cancels a running download and logs the cancel; the caller then stops
    // the worker. Closes the event log.
    void CancelForClose();

    QWidget* Control(int id) const;
    QString MainText() const;
    QString StatusText() const;
    // The output folder of the last run (ends with '/').
    const std::string& RunFolder() const { return runFolder_; }

    // An absent folder is created and counts as clean; an existing one is
    // clean when it holds no "log", "*.csv", "*.zca", "*.dat" or ZC files.
    bool IsOutputFolderClean(const std::string& folder);

protected:
    void customEvent(QEvent* e) override;

private:
    void OnWorkerMessage(platform::MessageEvent& m);
    void SetMainText(const std::string& text);
    void SetStatus(const std::string& text);
    bool OpenEventLog(const std::string& folder);
    void CloseEventLog();
    void WriteLogLine(const std::string& text);
    void WriteErrorLine(const std::string& text);
    void EndRun();

    FennickDownloadSheet* sheet_;
    QLabel* main_;
    QLabel* status_;
    std::unique_ptr<CardDownloader> engine_;
    std::FILE* eventLog_ = nullptr;
    std::string runFolder_;
    bool running_ = false;
};
