#pragma once
// The join dialog: up to eight ZCA files (input 1 and 2 needed) joined into
// one output file with all their channels. The join runs on the dialog's
// worker; Stop ends the running step, whose output is then dropped. The
// input paths are kept in the settings ZCAjoin1..8 between uses.
#include <QString>
#include <array>
#include <atomic>
#include <string>

#include "core/ui/VyrDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class zcajoin : public VyrDialog {
    Q_OBJECT
public:
    static constexpr int kInputs = 8;

    explicit zcajoin(QWidget* parent = nullptr);
    ~zcajoin() override;

    // The controls, for tests driving the dialog as a user does.
    QPushButton* ChangeButton(int input) const { return change_[size_t(input - 1)]; }  // 1..8
    QPushButton* OutputButton() const { return outputButton_; }
    QPushButton* RunButton() const { return run_; }
    QPushButton* StopButton() const { return stop_; }
    QString InputText(int input) const;
    QString OutputText() const;
    const std::string& OutputPath() const { return output_; }
    bool IsRunning() const { return running_; }

    void OnChangeInput(int input);
    void OnChangeOutput();
    void OnClear();
    void OnRun();
    void OnStop();

    void done(int result) override;

private:
    void Refresh();
    void Finished(int result, const std::string& error, const std::string& warnings);

    std::string output_;
    std::array<std::string, kInputs> inputs_;
    std::string lastChosen_;
    std::atomic<bool> stopRequested_{false};
    bool running_ = false;

    std::array<QLabel*, kInputs> inputText_{};
    std::array<QPushButton*, kInputs> change_{};
    QLabel* outputText_ = nullptr;
    QPushButton* outputButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* stop_ = nullptr;
};
