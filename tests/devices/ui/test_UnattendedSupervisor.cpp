// The unattended supervisor against stand-in recorder and buddy views and a
// simulated clock: a week of nights in a fraction of a second.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeEdit>

#include <ctime>
#include <functional>
#include <tuple>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/VRconfiguration.h"
#include "devices/SupervisorCommand.h"
#include "devices/ui/UnattendedSupervisor.h"
#include "platform/RegisteredMessages.h"
#include "platform/VRserial.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

platform::LocalTime At(int y, int mo, int d, int h, int mi, int s = 0) { return {y, mo, d, h, mi, s}; }

// Adds seconds to a local time (no time-zone changes in these tests).
platform::LocalTime Plus(platform::LocalTime t, int seconds) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second + seconds;
    timegm(&tm);
    return At(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string HhMmSs(const platform::LocalTime& t) {
    char s[16];
    std::snprintf(s, sizeof s, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return s;
}

// A view as the supervisor sees it: answers the codes, remembers them with
// the simulated time, and reports the way the real views do (5 and 6
// posted, the rest sent).
class StandInView : public QObject {
public:
    explicit StandInView(const platform::LocalTime& clock) : clock_(clock) {}
    struct Call {
        int code;
        platform::LocalTime at;
        std::string text;
    };
    std::vector<Call> calls;
    bool recording = false;
    bool refuseToStart = false;
    long intervalsPerAsk = 50;
    SupervisorReport moduleAnswer{8, 48, {}, 0};
    QObject* supervisor = nullptr;

    int Count(int code) const {
        int n = 0;
        for (const Call& c : calls) n += c.code == code;
        return n;
    }
    template <class C, class... A>
    std::intptr_t Report(C c, const A&... argument) {
        return platform::Send(supervisor, msgUnattendedSupervisor, c, argument...);
    }

protected:
    void customEvent(QEvent* e) override {
        auto* m = platform::MessageEvent::Match(e, msgUnattendedSupervisor);
        if (!m) return;
        using namespace SupervisorCode;
        const int code = static_cast<int>(m->Word());
        Call call{code, clock_, {}};
        if (code == kBuddyFilter)
            if (const char* text = platform::ArgumentOf(*m, kBuddyFilter)) call.text = text;
        calls.push_back(call);
        switch (code) {
        case kSupervisedBy: supervisor = platform::ArgumentOf(*m, kSupervisedBy); break;
        case kStart:
            if (!refuseToStart) {
                recording = true;
                platform::Post(supervisor, msgUnattendedSupervisor, kStarted);
            }
            break;
        case kStop:
            recording = false;
            platform::Post(supervisor, msgUnattendedSupervisor, kStopped);
            break;
        case kIntervalCount: m->SetResult(recording ? intervalsPerAsk : 0); break;
        case kIsRecording: m->SetResult(recording ? 1 : 0); break;
        case kModuleSettings: {
            SupervisorReport r = moduleAnswer;
            Report(kModuleReport, &r);
            break;
        }
        default: break;
        }
    }

private:
    const platform::LocalTime& clock_;
};

class Supervisor : public ::testing::Test {
protected:
    void SetUp() override {
        keep = theConfiguration;
        base = dir.path() + "survey/";
    }
    void TearDown() override {
        bar.reset();
        theConfiguration = keep;
    }
    // A bar on the simulated clock with fixed times 21:00 to 06:00.
    void Make(UnattendedSupervisor::Options options = NightFolders()) {
        bar = std::make_unique<UnattendedSupervisor>(nullptr, [this] { return now; });
        bar->SetOptions(options);
        auto& rules = bar->ScheduleRules();
        rules.SetMode(UnattendedSchedule::kFixedTimes);
        rules.SetFixedBegin(21LL * 3600 * 1'000'000);
        rules.SetFixedEnd(6LL * 3600 * 1'000'000);
        bar->SetBaseFolder(base);
        bar->SetWindows(&recorder, &buddy);
    }
    static UnattendedSupervisor::Options NightFolders() {
        UnattendedSupervisor::Options o;
        o.nightFolders = true;
        o.modulePort = 3;
        o.buddyFilter = "/filters/bats.vrf";
        return o;
    }
    // Runs the clock on in steps, one tick per step, with the views' posted
    // reports delivered; every=0 saves no files.
    void RunUntil(const platform::LocalTime& end, int stepSeconds, int saveEverySeconds = 0) {
        int sinceSave = 0;
        while (std::make_tuple(now.year, now.month, now.day, now.hour, now.minute, now.second) <
               std::make_tuple(end.year, end.month, end.day, end.hour, end.minute, end.second)) {
            now = Plus(now, stepSeconds);
            bar->OnTick();
            QCoreApplication::sendPostedEvents();
            sinceSave += stepSeconds;
            if (saveEverySeconds && recorder.recording && sinceSave >= saveEverySeconds) {
                sinceSave = 0;
                const std::string name = "call" + std::to_string(++saved) + ".zc";
                recorder.Report(SupervisorCode::kSavedFile, name.c_str());
            }
        }
    }
    std::string Night(const char* date) const { return base + date + "/"; }
    QString Text(int id) const { return bar->ControlText(id); }

    qwtest::ScratchDir dir{"super"};
    std::string base;
    platform::LocalTime now = At(2024, 3, 4, 10, 0);
    StandInView recorder{now};
    StandInView buddy{now};
    std::unique_ptr<UnattendedSupervisor> bar;
    std::vector<std::string> boxes;
    platform::MessageBoxAnswerGuard answers{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return platform::IDOK;
    }};
    int saved = 0;
    VRconfiguration keep;
};

TEST_F(Supervisor, ASimulatedWeekRecordsEachNightBetweenTheWindowsEdges) {
    Make();
    bar->Activate();
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    ASSERT_TRUE(bar->Activated());
    // Activation at 10:00 belongs to the night that began the day before.
    EXPECT_EQ(theConfiguration.RecordPath, Night("20240303"));
    EXPECT_EQ(recorder.calls.at(0).code, 8);
    EXPECT_EQ(buddy.Count(15), 1);
    EXPECT_EQ(buddy.calls.back().text, "/filters/bats.vrf");

    RunUntil(At(2024, 3, 11, 7, 0), 10, 600);

    std::vector<std::string> starts;
    std::vector<std::string> stops;
    for (const auto& c : recorder.calls) {
        if (c.code == 9) starts.push_back(HhMmSs(c.at));
        if (c.code == 10) stops.push_back(HhMmSs(c.at));
    }
    EXPECT_EQ(starts, std::vector<std::string>(7, "21:00:00"));
    EXPECT_EQ(stops, std::vector<std::string>(7, "06:00:00"));
    EXPECT_FALSE(recorder.recording);
    // One folder per night, each told to both views once.
    for (const char* d :
         {"20240303", "20240304", "20240305", "20240306", "20240307", "20240308", "20240309", "20240310"})
        EXPECT_TRUE(fs::is_directory(Night(d))) << d;
    // The first folder is new at activation too: told as new, then as the
    // recording folder.
    EXPECT_EQ(recorder.Count(13), 2 + 7);
    EXPECT_EQ(buddy.Count(14), 2 + 7);
    // The night of the 5th: its evening and its morning in two day files.
    const std::string evening = qwtest::ReadFile(Night("20240305") + "NightLog20240305.txt");
    const std::string morning = qwtest::ReadFile(Night("20240305") + "NightLog20240306.txt");
    EXPECT_NE(evening.find("20240305 1200:00 Send SetRecorder (new folder)"), std::string::npos) << evening;
    EXPECT_NE(evening.find("20240305 2100:00 Recording Started"), std::string::npos) << evening;
    EXPECT_NE(evening.find("Recording was started"), std::string::npos);
    EXPECT_NE(evening.find("Saved File call"), std::string::npos);
    EXPECT_NE(morning.find("20240306 0600:00 Send Stop"), std::string::npos) << morning;
    EXPECT_NE(morning.find("Recording was stopped"), std::string::npos);
    EXPECT_NE(qwtest::ReadFile(base + "Log20240304.txt").find("Activating"), std::string::npos);
    // Nine hours with a file every ten minutes: 54 files on the last night.
    EXPECT_EQ(bar->FilesSaved(), 54);
    EXPECT_EQ(saved, 7 * 54);
    EXPECT_EQ(Text(1596), QStringLiteral("54"));
    // The supervisor marks each start as the main window's monitor command does.
    EXPECT_EQ(theConfiguration.RecordMode, 1);
}

TEST_F(Supervisor, ARestartDuringTheNightFindsItsFolderAndRecordsAtOnce) {
    fs::create_directories(Night("20240305"));
    now = At(2024, 3, 6, 1, 0);
    Make();
    bar->Activate();
    ASSERT_TRUE(bar->Activated());
    EXPECT_EQ(theConfiguration.RecordPath, Night("20240305"));
    RunUntil(At(2024, 3, 6, 1, 0, 2), 1);
    EXPECT_EQ(recorder.Count(9), 1);
    EXPECT_EQ(Text(1593), QStringLiteral("Recording"));
    // The folder existed: the views were not told of a new one.
    EXPECT_EQ(recorder.Count(13), 1);
    EXPECT_EQ(buddy.Count(14), 1);
    const std::string log = qwtest::ReadFile(Night("20240305") + "NightLog20240306.txt");
    EXPECT_EQ(log.find("(new folder)"), std::string::npos) << log;
    EXPECT_NE(log.find("Recording Started"), std::string::npos) << log;
}

TEST_F(Supervisor, WithoutNightFoldersTheBaseFolderIsTheRecordingFolder) {
    UnattendedSupervisor::Options o;
    o.passFail = true;
    Make(o);
    bar->Activate();
    EXPECT_EQ(theConfiguration.RecordPath, base);
    EXPECT_TRUE(fs::is_directory(base + "Pass/"));
    EXPECT_TRUE(fs::is_directory(base + "Fail/"));
    // The buddy's passes and failures are copied under their own names,
    // never over a file already there.
    const std::string a = dir.Write("a.zc", "new");
    fs::create_directories(dir.path() + "x");
    const std::string b = dir.Write("x/a.zc", "other");
    buddy.Report(SupervisorCode::kPassFile, a.c_str());
    buddy.Report(SupervisorCode::kPassFile, b.c_str());
    buddy.Report(SupervisorCode::kFailFile, b.c_str());
    EXPECT_EQ(qwtest::ReadFile(base + "Pass/a.zc"), "new");
    EXPECT_EQ(qwtest::ReadFile(base + "Fail/a.zc"), "other");
    EXPECT_NE(qwtest::ReadFile(base + "Log20240304.txt").find("No summary output produced"), std::string::npos);
}

TEST_F(Supervisor, SummaryLinesGoToTheNightsSummaryLog) {
    UnattendedSupervisor::Options o = NightFolders();
    o.summary = true;
    Make(o);
    bar->Activate();
    buddy.Report(SupervisorCode::kSummary, "Pipistrellus 12");
    EXPECT_EQ(qwtest::ReadFile(Night("20240303") + "Summary20240304.txt"), "Pipistrellus 12\r\n");
}

TEST_F(Supervisor, ActivationStopsWithAClearMessageWhenSomethingIsMissing) {
    const std::string cannot = "\n  Unattended monitoring cannot work  till this is fixed.";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string box;
    } cases[] = {
        {"no recorder", [this] { bar->SetWindows(nullptr, &buddy); }, "Cannot open Recorder window."},
        {"no buddy", [this] { bar->SetWindows(&recorder, nullptr); }, "Cannot open Buddy window."},
        {"log folder under a file", [this] { bar->SetBaseFolder(dir.Write("plain", "x") + "/sub"); },
         "Cannot open Log File."},
        {"summary port not there",
         [this] {
             UnattendedSupervisor::Options o = NightFolders();
             o.summary = true;
             o.summaryPort = 3;
             bar->SetOptions(o);
             VRserial::SetDevicePattern(dir.path() + "none%d");
         },
         "Cannot open serial port."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.calls.clear();
        boxes.clear();
        Make();
        c.spoil();
        bar->Activate();
        VRserial::SetDevicePattern({});
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.box + cannot);
        EXPECT_FALSE(bar->Activated());
        EXPECT_EQ(recorder.Count(18), 0);
    }
}

// A module that does not answer at launch (after a power cut) is tried
// again every minute while the clock runs on; recording starts as soon as
// it answers, and the night's log shows each try.
TEST_F(Supervisor, AModuleThatDoesNotAnswerIsTriedEveryMinuteUntilRecordingStarts) {
    now = At(2024, 3, 4, 22, 0, 30);
    recorder.moduleAnswer = {0, 0, "KORVO not found", 1};
    Make();
    bar->Activate();
    EXPECT_TRUE(bar->Activated());
    RunUntil(At(2024, 3, 4, 22, 3, 10), 1);
    EXPECT_EQ(recorder.Count(18), 4);  // at 22:00:30, 22:01, 22:02 and 22:03
    EXPECT_EQ(recorder.Count(9), 0);
    EXPECT_FALSE(bar->Recording());
    EXPECT_EQ(Text(1593), QStringLiteral("Recording failed"));
    const std::string night = Night("20240304") + "NightLog20240304.txt";
    std::string log = qwtest::ReadFile(night);
    EXPECT_NE(log.find("ERROR Could not read Divratio and Sensitivity"), std::string::npos) << log;
    EXPECT_NE(log.find("Error from KORVO Retrieved:\r\n  KORVO not found"), std::string::npos) << log;
    int tries = 0;
    for (std::size_t at = log.find("Send KORVOtestAndSet"); at != std::string::npos;
         at = log.find("Send KORVOtestAndSet", at + 1))
        ++tries;
    EXPECT_EQ(tries, 4);

    // The module comes up: the next minute's try takes, and the recording
    // starts within the second after.
    recorder.moduleAnswer = {8, 48, {}, 0};
    RunUntil(At(2024, 3, 4, 22, 4, 1), 1);
    EXPECT_EQ(recorder.Count(18), 5);
    EXPECT_EQ(recorder.Count(9), 1);
    EXPECT_TRUE(bar->Recording());
    EXPECT_EQ(Text(1601), QStringLiteral("8"));
    RunUntil(At(2024, 3, 4, 22, 10, 0), 1);
    EXPECT_EQ(recorder.Count(18), 5);  // no more tries once it answered
    log = qwtest::ReadFile(night);
    EXPECT_NE(log.find("Retrieved:  Div =   8, Sens =  48"), std::string::npos) << log;
    EXPECT_NE(log.find("Recording Started"), std::string::npos) << log;
}

TEST_F(Supervisor, UpdateSendsTheEditedSettingsToTheModule) {
    recorder.moduleAnswer = {0, 0, "KORVO not found", 1};
    Make();
    bar->Activate();
    // The user picks a division ratio and presses Update.
    recorder.moduleAnswer = {16, 40, {}, 0};
    auto* update = static_cast<QPushButton*>(bar->Control(1237));
    EXPECT_FALSE(update->isEnabled());
    static_cast<QComboBox*>(bar->Control(1564))->setCurrentIndex(4);
    ASSERT_TRUE(update->isEnabled());
    update->click();
    EXPECT_TRUE(bar->Activated());
    EXPECT_FALSE(update->isEnabled());
    EXPECT_EQ(Text(1601), QStringLiteral("16"));
    EXPECT_EQ(Text(1599), QStringLiteral("40"));
    EXPECT_EQ(theConfiguration.RecordDivrat, 16);
    EXPECT_NE(qwtest::ReadFile(Night("20240303") + "NightLog20240304.txt").find("Retrieved:  Div =  16, Sens =  40"),
              std::string::npos);
}

TEST_F(Supervisor, StatusShowsOverflowFailureAndTheCounters) {
    now = At(2024, 3, 4, 22, 0);
    Make();
    bar->Activate();
    RunUntil(At(2024, 3, 4, 22, 0, 1), 1);
    ASSERT_EQ(Text(1593), QStringLiteral("Recording"));
    // An overflow shows for five ticks (one second).
    recorder.Report(SupervisorCode::kOverflow);
    now = Plus(now, 1);
    bar->OnTick();
    EXPECT_EQ(Text(1593), QStringLiteral("Recording - Overflow"));
    for (int i = 0; i < 4; ++i) bar->OnTick();
    now = Plus(now, 1);
    bar->OnTick();
    EXPECT_EQ(Text(1593), QStringLiteral("Recording"));
    // 50 intervals a second add up over the last minute.
    RunUntil(At(2024, 3, 4, 22, 2), 1);
    EXPECT_EQ(Text(1600), QStringLiteral("3000"));

    // The recorder stops by itself and then does not start: the start is
    // sent once, the status says it failed, and each report that the
    // attempt ended brings another start a second later.
    recorder.refuseToStart = true;
    recorder.recording = false;
    recorder.Report(SupervisorCode::kStopped);
    const int asked = recorder.Count(9);
    RunUntil(At(2024, 3, 4, 22, 2, 3), 1);
    EXPECT_EQ(Text(1593), QStringLiteral("Recording failed"));
    EXPECT_EQ(recorder.Count(9), asked + 1);
    recorder.Report(SupervisorCode::kStopped);
    RunUntil(At(2024, 3, 4, 22, 2, 4), 1);
    EXPECT_EQ(recorder.Count(9), asked + 2);
    recorder.refuseToStart = false;
    recorder.Report(SupervisorCode::kStopped);
    RunUntil(At(2024, 3, 4, 22, 2, 6), 1);
    EXPECT_EQ(recorder.Count(9), asked + 3);
    EXPECT_EQ(Text(1593), QStringLiteral("Recording"));
}

// The views post their start and stop and send everything else at once: a
// file saved just after the start, or a window going just after a stop, can
// arrive before the notice. The log still lists them as they happened.
TEST_F(Supervisor, TheLogListsTheViewsReportsInTheOrderTheyHappened) {
    now = At(2024, 3, 4, 22, 0);
    Make();
    bar->Activate();
    QCoreApplication::sendPostedEvents();
    now = Plus(now, 1);
    bar->OnTick();  // starts the recording: the recorder posts that it started
    ASSERT_TRUE(recorder.recording);
    recorder.Report(SupervisorCode::kSavedFile, "first.zc");
    // The recorder stops by itself and its window goes before the event loop
    // turns: it had stopped, so the supervisor has nothing to stop.
    recorder.recording = false;
    platform::Post(bar.get(), msgUnattendedSupervisor, SupervisorCode::kStopped);
    recorder.Report(SupervisorCode::kViewGoing);
    QCoreApplication::sendPostedEvents();
    const std::string log = qwtest::ReadFile(Night("20240304") + "NightLog20240304.txt");
    const auto started = log.find("Recording was started");
    const auto saved = log.find("Saved File first.zc");
    const auto stopped = log.find("Recording was stopped");
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(saved, std::string::npos) << log;
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(started, saved) << log;
    EXPECT_LT(saved, stopped) << log;
    EXPECT_EQ(recorder.Count(10), 0) << log;
}

TEST_F(Supervisor, AMinuteWithoutIntervalsAsksForARestartOncePerMinuteAlsoOutsideTheWindow) {
    now = At(2024, 3, 4, 14, 0, 30);
    Make();
    bar->Activate();
    RunUntil(At(2024, 3, 4, 14, 5, 30), 1);
    EXPECT_EQ(recorder.Count(9), 0);
    EXPECT_EQ(recorder.Count(16), 6);  // 14:00:31 (the first tick) and 14:01 .. 14:05

    // A quiet recording at the window's end is stopped, not restarted.
    recorder.intervalsPerAsk = 0;
    now = At(2024, 3, 5, 5, 58, 30);
    RunUntil(At(2024, 3, 5, 6, 0, 5), 1);
    ASSERT_EQ(recorder.Count(10), 1);
    for (const auto& c : recorder.calls) {
        if (c.code == 16) {
            EXPECT_NE(HhMmSs(c.at), "06:00:00");
        }
    }
    EXPECT_FALSE(recorder.recording);
}

TEST_F(Supervisor, CountersOfTheLastHourAndFiveMinutes) {
    now = At(2024, 3, 4, 22, 0);
    Make();
    bar->Activate();
    // A file every 30 s for ten minutes: 2 a minute.
    RunUntil(At(2024, 3, 4, 22, 10), 10, 30);
    // 20 files; the one saved at 22:10:00 came after that minute's step.
    EXPECT_EQ(bar->FilesSaved(), 20);
    EXPECT_EQ(Text(1597), QStringLiteral("19"));
    EXPECT_EQ(Text(1598), QStringLiteral("10"));
}

TEST_F(Supervisor, SettingsAreReadAtCreationAndWrittenWhenTheBarCloses) {
    theConfiguration.SupervisorMonitorTiming = 7;
    theConfiguration.SupervisorDivratIndex = 9;
    theConfiguration.SupervisorLatitude = -51500000;
    theConfiguration.SupervisorTimeZone = -600;
    bar = std::make_unique<UnattendedSupervisor>(nullptr, [this] { return now; });
    EXPECT_TRUE(static_cast<QRadioButton*>(bar->Control(1594))->isChecked());  // all day
    EXPECT_EQ(static_cast<QComboBox*>(bar->Control(1564))->currentText(), QStringLiteral("8"));
    EXPECT_EQ(Text(1581), QStringLiteral("51.500000"));
    EXPECT_TRUE(static_cast<QRadioButton*>(bar->Control(1583))->isChecked());  // S
    EXPECT_EQ(Text(1590), QStringLiteral("12:00"));

    // Fixed times chosen on the bar: the actual times follow at once.
    static_cast<QRadioButton*>(bar->Control(1577))->click();
    EXPECT_EQ(Text(1590), QStringLiteral("18:00"));
    static_cast<QTimeEdit*>(bar->Control(1574))->setTime(QTime(20, 30));
    EXPECT_EQ(Text(1590), QStringLiteral("20:30"));
    static_cast<QRadioButton*>(bar->Control(1589))->click();  // "-"
    static_cast<QLineEdit*>(bar->Control(1579))->setText(QStringLiteral("10"));
    static_cast<QRadioButton*>(bar->Control(1589))->click();
    bar.reset();
    EXPECT_EQ(theConfiguration.SupervisorMonitorTiming, 2);
    EXPECT_EQ(theConfiguration.SupervisorBeginTime, 20 * 3600 + 30 * 60);
    EXPECT_EQ(theConfiguration.SupervisorLatitude, -51500000);
    EXPECT_EQ(theConfiguration.SupervisorTimeZone, -600);
    EXPECT_EQ(theConfiguration.SupervisorDivratIndex, 2);
}

}  // namespace
