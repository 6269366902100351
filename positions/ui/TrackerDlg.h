#pragma once
// The tracker dialog: the files of a tracking job (kept in the settings),
// loading, solving and saving the microphone array, turning one TDOA file
// or all of a folder into bat position files with a table for a
// spreadsheet beside each, and a plan view of the array and the bats.
//
// Runs go to the dialog's worker one at a time; while one runs the menus
// are disabled and Stop ends it after its current line. The worker reports
// status texts, bats and messages back to the UI thread. The dialog owns a
// tracker of eight channels, used by one thread at a time.
#include <QString>
#include <atomic>
#include <functional>
#include <string>

#include "core/ui/VyrDialog.h"
#include "positions/Tracker.h"
#include "positions/TrackerJob.h"

class QLabel;
class QMenuBar;
class QPushButton;
class TrackerPlanView;

class TrackerDlg : public VyrDialog {
    Q_OBJECT
public:
    explicit TrackerDlg(QWidget* parent = nullptr);
    ~TrackerDlg() override;

    // Makes the main window's Tools > Tracker (command 33308) open this
    // dialog, modal and without parent. Called once at program start.
    static void RegisterCommand();

    // Menu actions and buttons by their command ids (tests reach them here).
    enum : int {
        kChooseMicPos = 33309,
        kChooseWeather = 33310,
        kChooseTdoa = 33311,
        kChooseOutput = 33312,
        kClearAll = 33313,
        kChooseInfo = 33314,
        kAuto = 33315,
        kRunMicPositions = 33316,
        kRunBatPositions = 33319,
        kLoadArray = 33321,
        kSaveArray = 33322,
        kCalculateArray = 33323,
        kRunAll = 33400,
        kTestMatrix = 33317,
        kTestRoots = 33318,
    };
    // The file dialogs: a path, or empty when cancelled. Tests answer them
    // here instead of a user. filter: "Name (*X.txt)".
    using FileChooser = std::function<QString(QWidget* parent, bool save, const QString& start, const QString& filter)>;
    static FileChooser& Chooser();

    QAction* Action(int id) const;
    QString StatusText() const;
    QString FileText(int index) const;  // 0 microphone or array, weather, TDOA, output, information
    TrackerPlanView* PlanView() const { return plan_; }
    bool IsRunning() const { return running_; }
    // The texts of the two self-checks.
    static std::string MatrixCheckText();
    static std::string RootsCheckText();

public slots:
    void OnChooseMicPos();
    void OnChooseWeather();
    void OnChooseTdoa();
    void OnChooseOutput();
    void OnChooseInfo();
    void OnClearAll();
    void OnAuto();
    void OnLoadArray();
    void OnSaveArray();
    void OnRunMicPositions();
    void OnRunBatPositions();
    void OnRunAllTdoaFiles();
    void OnDrawButton();
    void OnStop();
    // Test menu: self-checks of the matrix and root operations the solvers
    // use, their results shown in a message box.
    void OnTestMatrix();
    void OnTestRoots();

protected:
    void OnInitDialog() override;
    void DoWork(int code, platform::MessagePayload& data) override;
    void done(int result) override;

private:
    enum Job : int { kJobLoad = 1, kJobBats, kJobAll, kJobSave };
    struct Run {
        TrackerFiles files;
        std::string path;  // the array file of a load or save
    };

    // Worker side.
    int LoadArray(const std::string& path, const std::string& info);
    int BatPositions(const TrackerFiles& files);
    void Post(std::function<void()> onUi);
    void PostStatus(const std::string& text);

    // UI side.
    void SetStatusText(const QString& text);
    void RefreshFileTexts();
    void SetRunning(bool running);
    bool Start(Job job, Run run);
    void Warn(const QString& text);
    QString ChooseFile(bool save, const std::string& current, const char* pattern, const char* filter);
    TrackerFiles FilesFromSettings() const;
    void DrawArray();
    static std::string FolderOf(const std::string& path);
    static std::string WithInfo(const std::string& path);

    Tracker tracker_{8};
    std::atomic<int> stop_{0};
    bool arrayLoaded_ = false;
    bool running_ = false;
    std::string folder_;
    QMenuBar* menus_ = nullptr;
    QLabel* files_[5] = {};
    QLabel* status_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* drawButton_ = nullptr;
    TrackerPlanView* plan_ = nullptr;
};
