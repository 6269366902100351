#pragma once
// The folder converter between ZC call files and one-channel ZCA files. The
// direction follows from what the source folder holds; a folder holding
// both asks which kind to convert and writes into a new subfolder
// "NewOutputFiles". The conversion runs on the dialog's worker with
// progress and Stop. Setting ViretaZCAlastSource keeps the last source.
#include <QString>
#include <atomic>
#include <string>

#include "core/ui/VyrDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class ZCA_Vireta_conversion : public VyrDialog {
    Q_OBJECT
public:
    // currentFolder: the folder of the active view's file list (empty when
    // there is none), offered by Current.
    explicit ZCA_Vireta_conversion(const std::string& currentFolder = {}, QWidget* parent = nullptr);
    ~ZCA_Vireta_conversion() override;

    QPushButton* RunButton() const { return run_; }
    QPushButton* StopButton() const { return stop_; }
    QPushButton* SourceButton(int choice) const { return source_[choice]; }  // 0 Current, 1 Last Used, 2 Other
    QString SourceText() const;
    QString StatusText() const;
    QString TypeText() const;
    int Direction() const { return direction_; }
    bool IsRunning() const { return running_; }
    // The folder the last run wrote into.
    const std::string& OutputFolder() const { return outputFolder_; }

    void OnCurrent();
    void OnLastUsed();
    void OnOther();
    void OnRun();
    void OnStop();
    void done(int result) override;

private:
    // False when the user cancelled the mixed-folder question (the dialog
    // then closes).
    bool DecideDirection();
    void ShowSource();
    void Finished(int result, const std::string& error, int written, int skipped);

    std::string currentFolder_;
    std::string sourceFolder_;
    std::string outputFolder_;
    int direction_ = 1;
    bool intoSubfolder_ = false;
    int sourceChoice_ = 0;
    bool running_ = false;
    std::atomic<bool> stopRequested_{false};

    QLabel* sourceText_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* type_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* source_[3] = {};
};
