#pragma once
// Base of the small folder and file tool dialogs (folder splitter and
// unsplitter, label counter, DAT file generator, list-to-map converter,
// measure-file subsampler): a body for the tool's own controls, a status
// line, and Run / Stop / Close. The tool's job runs on the dialog's worker;
// it reports its status line through Progress, which also says whether
// Stop was pressed; its closing step runs back on the UI thread.
//
// File and folder questions go through two replaceable choosers, so that
// tests answer them without a real dialog.
// UI thread only, except the work function and Progress.
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "core/ui/VyrDialog.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

class FolderJobDlg : public VyrDialog {
    Q_OBJECT
public:
    // save: a save-file question, else an open-file one. Empty: cancelled.
    using PathChooser =
        std::function<QString(QWidget* parent, bool save, const QString& initial, const QString& filter)>;
    using FolderPicker = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
    // Replace the real questions (empty functions restore them).
    static void SetPathChooser(PathChooser chooser);
    static void SetFolderPicker(FolderPicker picker);
    static QString ChoosePath(QWidget* parent, bool save, const QString& initial, const QString& filter);
    static QString PickFolder(QWidget* parent, const QString& title, const QString& start);

    // Bytes of the file system shown as text, and back.
    static QString Shown(const std::string& bytes);
    static std::string Bytes(const QString& text);

    explicit FolderJobDlg(QWidget* parent = nullptr);
    ~FolderJobDlg() override;

    QPushButton* RunButton() const { return run_; }
    QPushButton* StopButton() const { return stop_; }
    QPushButton* CloseButton() const { return close_; }
    QString StatusText() const;
    bool IsRunning() const { return running_; }

public slots:
    virtual void OnRun() = 0;
    void OnCancelCommand() override;

protected:
    QVBoxLayout* Body() const { return body_; }
    void SetStatus(const QString& text);
    void SetButtonTexts(const QString& run, const QString& stop, const QString& close);

    // Runs work on the worker, then done on the UI thread; Run is disabled
    // and Stop enabled meanwhile. False when the worker is not running.
    bool StartJob(std::function<void()> work, std::function<void()> done);
    // Worker: shows status (when not empty; at most every 50 ms, so that a
    // fast job does not flood the window); false once Stop was pressed.
    bool Progress(const std::string& status);

    void DoWork(int code, platform::MessagePayload& data) override;

private:
    void SetIdle();

    QVBoxLayout* body_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton *run_ = nullptr, *stop_ = nullptr, *close_ = nullptr;
    bool running_ = false;
    std::atomic<bool> stop_requested_{false};
    std::chrono::steady_clock::time_point lastStatus_{};  // worker only
};
