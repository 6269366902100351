#pragma once
// Base of the two converter dialogs that work on a whole tree of ZC call
// files on their worker (the naming converter and the oversized-file
// fixer): the source choice (Current, Last Used, Other; the chosen one in
// capitals), the status line with the run's counters, Run, Stop and Quit.
// The derived dialog asks its question, names its output folder and does
// the tree work (tools/ZcTreeConverter) in RunJob on the worker.
// UI thread only, except RunJob.
#include <atomic>
#include <QString>
#include <functional>
#include <string>

#include "core/ui/VyrDialog.h"
#include "tools/ZcTreeConverter.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

class ZcTreeToolDlg : public VyrDialog {
    Q_OBJECT
public:
    // remembered: the tool's folder kept for the life of the program.
    ZcTreeToolDlg(std::string& remembered, QWidget* parent = nullptr);
    ~ZcTreeToolDlg() override;

    // The folder of the active call view's file list, handed in by the
    // opening command (empty when there is none).
    std::string currentFolder;
    // Seam: how the Other folder is chosen (empty: cancelled).
    std::function<std::string(const std::string& start)> chooseFolder;

    const std::string& SourceFolder() const { return source_; }
    QString StatusText() const;
    QString SourceText() const;
    QPushButton* CurrentButton() const { return buttons_[0]; }
    QPushButton* LastButton() const { return buttons_[1]; }
    QPushButton* OtherButton() const { return buttons_[2]; }
    QPushButton* RunButton() const { return run_; }
    QPushButton* StopButton() const { return stop_; }
    QPushButton* QuitButton() const { return quit_; }
    bool IsRunning() const;

    // The active call view's folder (for the opening commands).
    static std::string ActiveViewFolder();

public slots:
    void OnChoose(int choice);
    void OnRun();
    void OnQuit();

    // Stop also raises the flag the conversion engine polls.
    void OnCancelCommand() override;

protected:
    // The job of one run, on the worker.
    struct Job {
        std::string source, output;
        bool toDotZc = false, toOldStyle = false, strip = false;
    };
    // UI thread: asks, makes the output folder, fills the job; false ends
    // the run (the buttons go back to idle).
    virtual bool PrepareRun(Job& job) = 0;
    // Worker: the tree work.
    virtual bool RunJob(ZcTreeConverter& converter, const Job& job) = 0;

    // Makes "<source without '/'><suffix>/", numbered when it exists; an
    // error is shown as the worker's would be. Empty on failure.
    std::string MakeOutputFolder(const std::string& suffix);
    void SetIdleButtons();
    QVBoxLayout* Body() const { return body_; }

    void DoWork(int code, platform::MessagePayload& data) override;
    void OnWorkerBlock(const unsigned char* block256) override;
    void OnWorkerError(const QString& text) override;
    void OnWorkerProgress(int value) override;

private:
    // The engine's stop flag: cleared on the UI thread before a run is
    // queued, raised by Stop and by closing.
    std::atomic<int> stopFlag_{0};
    void ShowChoice();
    std::string& remembered_;
    std::string source_;
    int choice_ = 1;
    QLabel* sourceText_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* buttons_[3] = {};
    QPushButton *run_ = nullptr, *stop_ = nullptr, *quit_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};
