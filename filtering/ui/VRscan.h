#pragma once
// "Scan bat calls": the modeless batch-scan dialog. It gathers the input
// (a tree or one file), the filter or scan file, the output stem and the
// outputs, keeps them in the VRscan* settings keys, and runs a VRscanRun on
// its worker thread. While a run goes the button reads "Stop" and the status
// line names the recording being scanned; Stop ends the run before its next
// file. Closing while a run goes asks it to stop and closes once it ended,
// so the result files are always complete. A run that cannot start shows
// one box saying why, and the status line reads "Not run: ..." (never
// "Done").
//
// Made without a parent; it deletes itself when closed. Any number may be
// open, each with its own run. UI thread only.
#include <QDialog>
#include <QString>
#include <atomic>
#include <string>
#include <vector>

#include "core/VyrThread.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
struct VRscanSettings;

class VRscan : public QDialog {
    Q_OBJECT
public:
    VRscan();
    ~VRscan() override;

    bool IsRunning() const { return running_; }
    QString StatusText() const;

    // Controls by the ids the dialog's commands know them by (tests).
    QPushButton* RunButton() const { return runButton_; }
    QCheckBox* OutputBox(int bit) const;

    // Fills the view services' scan-dialog entry, so that call views and the
    // measures window can open the dialog.
    static void RegisterService();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void Build();
    void LoadFromSettings();
    void StoreSettings();
    void UpdateInputControls();
    void UpdateModeButtons();
    void UpdateOutputControls();
    void ShowPaths();
    void OnChooseInputTree();
    void OnChooseInputFile();
    void OnChooseScanFile();
    void OnChooseFilterFile();
    void OnChooseOutput();
    void OnRun();
    // The end of a run: the status line and one box with what went wrong.
    // notWritten: the outputs not on disk, "<path>: <reason>".
    void Finished(int outcome, const std::string& message, const std::vector<std::string>& warnings,
                  const std::vector<std::string>& notWritten, int files, int passed, int unread);
    void SetStatus(const QString& text);
    VRscanSettings SettingsFromControls() const;

    QRadioButton* treeRadio_ = nullptr;
    QRadioButton* fileRadio_ = nullptr;
    QPushButton* treeButton_ = nullptr;
    QPushButton* fileButton_ = nullptr;
    QRadioButton* scanRadio_ = nullptr;
    QRadioButton* filterRadio_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* filterButton_ = nullptr;
    QPushButton* editButton_ = nullptr;
    QPushButton* outputButton_ = nullptr;
    QCheckBox* listBox_ = nullptr;
    QCheckBox* periodsBox_ = nullptr;
    QCheckBox* foldersBox_ = nullptr;
    QCheckBox* measuresBox_ = nullptr;
    QComboBox* periodList_ = nullptr;
    QCheckBox* periodFilesBox_ = nullptr;
    QCheckBox* folderFilesBox_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* status_ = nullptr;

    bool loading_ = false;
    bool running_ = false;
    bool closeAfterRun_ = false;
    std::atomic<bool> stop_{false};
    VyrThread worker_;  // last: stopped first
};
