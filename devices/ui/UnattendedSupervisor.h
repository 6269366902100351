#pragma once
// The unattended supervisor: a bar of the main window (id 247) that records
// night after night without a user. Every 200 ms it looks at the clock,
// starts the recorder view inside the day's recording window and stops it
// outside, makes a folder per night (noon to noon) with "-r", counts the
// files saved, watches that intervals keep arriving, writes every event to
// a daily log in the night's folder and, with "-s", passes the buddy's
// summary lines to a serial port or a summary log.
//
// It reaches the recorder and the buddy views only through
// msgUnattendedSupervisor (codes in display/ui/SupervisorCode.h), sent
// synchronously; the views answer with the same message sent to this bar.
//
// The clock is a source of local "now" (default platform::LocalNow): tests
// step a simulated clock and call OnTick. UI thread only.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "devices/DailyLog.h"
#include "devices/UnattendedSchedule.h"
#include "display/ui/SupervisorCode.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class VRserial;

class UnattendedSupervisor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarId = 247;
    using ClockSource = std::function<platform::LocalTime()>;

    // The command-line values it works with.
    struct Options {
        bool nightFolders = false;  // "-r": a folder per night
        bool passFail = false;      // "-c": Pass and Fail folders
        bool summary = false;       // "-s"
        int summaryPort = 0;        // "-s<n>"; 0 = summary log file
        int modulePort = 0;         // "-p"
        std::string buddyFilter;    // "-f"
    };

    // clock: empty uses platform::LocalNow. Reads its settings from
    // theConfiguration; writes them back when destroyed.
    explicit UnattendedSupervisor(QWidget* parent = nullptr, ClockSource clock = {});
    ~UnattendedSupervisor() override;

    // The shell's hook: registered once at program start, it makes the bar
    // whenever recording is asked for on the command line.
    static void RegisterLauncher();

    void SetOptions(const Options& options) { options_ = options; }
    // Not owned; a window that goes away turns into null.
    void SetWindows(QObject* recorder, QObject* buddy);
    // The "-R"/"-r" folder ('/' appended when missing).
    void SetBaseFolder(const std::string& folder);
    // Starts unattended monitoring: log, views, night folder, summary
    // output, then the module test; the timer starts when the recorder
    // reports on the module. Recording starts only once the module took its
    // settings; until it does, it is tested again every minute.
    void Activate();
    void Deactivate();
    // One step of the 200 ms clock (the timer calls it).
    void OnTick();
    // Recomputes the window for today and logs it.
    void Schedule();
    bool IsInRecordingTime(const platform::LocalTime& t) const { return schedule_.IsInRecordingTime(t); }
    // Reads the controls, then sends the module settings (kModuleSettings).
    void TestAndSet();
    // The Update button: stops a running recording, then TestAndSet.
    void OnUpdate();

    // --- read access (tests, the bar) ---
    bool Activated() const { return activated_; }
    bool Recording() const { return recording_; }
    int FilesSaved() const { return filesSaved_; }
    const std::string& RecordingFolder() const;
    UnattendedSchedule& ScheduleRules() { return schedule_; }
    // The bar's controls by their ids (1237, 1564, 1574..1603).
    QWidget* Control(int id) const;
    QString ControlText(int id) const;

protected:
    void customEvent(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void BuildControls();
    void ShowSchedule();
    void ReadControls();
    void WriteControls();
    void NewNight(const platform::LocalTime& now);
    void UpdateStatus(const platform::LocalTime& now);
    void MinuteStep();
    void StartRecording();
    void StopRecording();
    void StartTimer();
    void Summary(const std::string& text);
    void CopyInto(const std::string& folder, const char* path);
    void TakeModuleReport(const struct SupervisorReport& report);
    std::intptr_t OnViewMessage(platform::MessageEvent& m);
    // Sends code c to view; 0 without a view.
    template <class Code, class... Argument>
    std::intptr_t Send(QObject* view, Code c, Argument&&... argument) {
        return view ? platform::Send(view, msgUnattendedSupervisor, c, std::forward<Argument>(argument)...) : 0;
    }
    void Fail(const char* logText, const char* boxText);
    platform::LocalTime Now() const;
    void Log(const std::string& text) { log_.Log(text); }
    void SetText(int id, const QString& text);

    ClockSource clock_;
    Options options_;
    UnattendedSchedule schedule_;
    DailyLog log_;
    std::unique_ptr<DailyLog> summaryLog_;
    std::unique_ptr<VRserial> summaryPort_;
    QPointer<QObject> recorder_;
    QPointer<QObject> buddy_;
    std::string baseFolder_;
    std::string passFolder_;
    std::string failFolder_;

    bool activated_ = false;
    bool timerStopped_ = false;
    bool recording_ = false;
    int timerId_ = 0;
    long lastNight_ = -1;
    long lastDay_ = -1;
    int lastSecond_ = -1;
    int lastMinute_ = -1;
    int filesSaved_ = 0;
    int filesAtLastMinute_ = 0;
    std::deque<int> perMinute_;
    std::deque<long> perSecond_;
    int transPerMinute_ = 0;
    int overflowCountdown_ = 0;
    int readDivrat_ = 0;
    int readSensitivity_ = 0;
    bool divratEdited_ = false;
    bool sensitivityEdited_ = false;
    bool updatingControls_ = false;
    bool stopSentThisSecond_ = false;
    // The module took the settings of the last test (kModuleReport without error);
    // a test is on its way; the minute of the last test.
    bool moduleReady_ = false;
    bool testPending_ = false;
    long long lastTryMinute_ = -1;

    std::map<int, QWidget*> controls_;
    QButtonGroup* modeGroup_ = nullptr;
    QComboBox* divrat_ = nullptr;
    QPushButton* update_ = nullptr;
};
