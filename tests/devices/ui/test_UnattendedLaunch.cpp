// QuenfelW started for unattended recording ("-r <folder>") against the
// simulated storage module: the supervisor's bar appears beside the
// recorder and buddy windows, tests the module, and records in each
// night's folder inside the recording window.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"
#include "app/ui/MainWindowTools.h"
#include "app/ui/RecentFileList.h"
#include "core/VRconfiguration.h"
#include "devices/ui/UnattendedSupervisor.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/VRView.h"
#include "platform/Clock.h"
#include "platform/VRserial.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/FakeStorageModule.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LiveStreamBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/ProgramStart.h"
#include "tests/support/ui/PumpUntil.h"

namespace {

namespace fs = std::filesystem;
using qwtest::PumpUntil;

std::string Date(const platform::LocalTime& t) {
    char d[40];
    std::snprintf(d, sizeof d, "%04d%02d%02d", t.year, t.month, t.day);
    return d;
}

// t moved by whole seconds (no time-zone changes here).
platform::LocalTime Plus(const platform::LocalTime& t, long long seconds) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    const std::time_t s = timegm(&tm) + static_cast<std::time_t>(seconds);
    gmtime_r(&s, &tm);
    platform::LocalTime out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    return out;
}

platform::LocalTime At(int y, int mo, int d, int h, int mi, int s = 0) { return {y, mo, d, h, mi, s}; }

// Two calls 600 ms apart (a call ends after 500 ms of silence).
std::string TwoCalls() {
    std::vector<int> v;
    for (int call = 0; call < 2; ++call) {
        for (int i = 0; i < 200; ++i) v.push_back(i % 40 == 39 ? 4000 : 150);
        v.push_back(600000);
    }
    v.push_back(150);
    return qwtest::LiveValues(v);
}

class UnattendedLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        keep = theConfiguration;
        theConfiguration = VRconfiguration();
        theConfiguration.SerialDevice = module.DevicePath();
        theConfiguration.SerialPort = 1;
        theConfiguration.autoMaxTBC = 500000;
        theConfiguration.MakeZCfiles = 1;
        CallViewServices::Instance().fileDialog = [](const FileDialogRequest&) { return QString(); };
        UnattendedSupervisor::RegisterLauncher();
        base = dir.path() + "survey";
    }
    void TearDown() override {
        if (app) {
            if (CMainFrame* frame = app->MainFrame()) frame->close();
            app->ExitInstance();
            app.reset();
        }
        platform::SetClockForTesting({});
        MainWindow::SetUnattendedLauncher({});
        CallViewServices::Instance().fileDialog = {};
        VRserial::SetDevicePattern({});
        theConfiguration = keep;
    }
    void Start() {
        app = std::make_unique<CQuenfelApp>();
        ASSERT_TRUE(app->InitInstance(qwtest::ProgramOptions(dir.path(), {"-r" + base})));
        frame = app->MainFrame();
        ASSERT_NE(frame, nullptr);
        bar = qobject_cast<UnattendedSupervisor*>(frame->DialogBar(UnattendedSupervisor::kBarId));
        ASSERT_NE(bar, nullptr);
        for (VRView* v : frame->findChildren<VRView*>())
            if (v->State().IsRecorder) recorder = v;
        ASSERT_NE(recorder, nullptr);
    }
    // The program's clock jumps to `at` and stands there.
    void HoldClockAt(const platform::LocalTime& at) {
        platform::SetClockForTesting([at] { return at; });
    }
    // The program's clock jumps to `to` and runs on in real time from there.
    void RunClockFrom(const platform::LocalTime& to) {
        {
            std::lock_guard<std::mutex> g(lock);
            jumpedTo = to;
            jumpedAt = std::chrono::steady_clock::now();
        }
        platform::SetClockForTesting([this] {
            std::lock_guard<std::mutex> g(lock);
            const auto ran = std::chrono::steady_clock::now() - jumpedAt;
            platform::LocalTime t = Plus(jumpedTo, std::chrono::duration_cast<std::chrono::seconds>(ran).count());
            t.microsecond =
                static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(ran).count() % 1000000);
            return t;
        });
    }
    // The night a local time belongs to (the date of its noon before).
    static std::string NightOf(const platform::LocalTime& t) { return Date(t.hour < 12 ? Plus(t, -86400) : t); }
    // The recordings in a folder (ZC files in either naming), not its logs.
    int CallFiles(const std::string& folder) const {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            n += e.is_regular_file() && e.path().extension() != ".txt";
        return n;
    }

    qwtest::ScratchDir dir{"launch"};
    qwtest::FakeStorageModule module;
    VRconfiguration keep;
    std::string base;
    std::unique_ptr<CQuenfelApp> app;
    CMainFrame* frame = nullptr;
    UnattendedSupervisor* bar = nullptr;
    VRView* recorder = nullptr;
    // The simulated clock: where it jumped to and when (the program's
    // threads read it until the end of TearDown).
    std::mutex lock;
    platform::LocalTime jumpedTo;
    std::chrono::steady_clock::time_point jumpedAt;
};

TEST_F(UnattendedLaunch, DashRShowsTheBarAndRecordsAtOnceAllDay) {
    theConfiguration.SupervisorMonitorTiming = 1;  // record all day
    const platform::LocalTime started = platform::LocalNow();
    module.QueueBurst(TwoCalls());
    Start();
    if (HasFatalFailure()) return;
    auto* dock = frame->findChild<QDockWidget*>(QStringLiteral("bar247"));
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(frame->dockWidgetArea(dock), Qt::LeftDockWidgetArea);

    // The module's settings come back and the clock starts; inside the
    // window the recorder starts streaming into tonight's folder.
    ASSERT_TRUE(PumpUntil([&] { return bar->Activated(); }, 10000));
    EXPECT_EQ(bar->ControlText(1601), QStringLiteral("8"));
    ASSERT_TRUE(PumpUntil([&] { return recorder->RecordingActive() && module.Streaming(); }, 10000));
    const std::string night = base + "/" + NightOf(started) + "/";
    EXPECT_EQ(theConfiguration.RecordPath, night);
    ASSERT_TRUE(PumpUntil([&] { return bar->ControlText(1593) == QStringLiteral("Recording"); }, 5000));

    // The calls are written into tonight's folder, counted and logged after
    // the start (the recorder's start notice is posted, its saved files are
    // sent at once).
    ASSERT_TRUE(PumpUntil([&] { return bar->FilesSaved() >= 1; }, 10000));
    EXPECT_GE(CallFiles(night), 1);
    const auto nightLog = [&] {
        std::string log;
        for (const auto& e : fs::directory_iterator(night))
            if (e.path().filename().string().rfind("NightLog", 0) == 0) log += qwtest::ReadFile(e.path().string());
        return log;
    };
    EXPECT_TRUE(PumpUntil([&] { return nightLog().find("Recording was started") != std::string::npos; }, 10000))
        << nightLog();
    const std::string log = nightLog();
    EXPECT_NE(log.find("Retrieved:  Div =   8"), std::string::npos) << log;
    EXPECT_LT(log.find("Recording was started"), log.find("Saved File ")) << log;
    EXPECT_NE(log.find("Saved File "), std::string::npos) << log;
    EXPECT_TRUE(qwtest::SaveShot(frame->grab(), QStringLiteral("unattended_launch.png")));

    frame->close();
    app->ExitInstance();
    app.reset();
    const std::string activation = qwtest::ReadFile(base + "/Log" + Date(started) + ".txt");
    EXPECT_NE(activation.find("Activating"), std::string::npos) << activation;
    EXPECT_NE(activation.find("Closing Down"), std::string::npos) << activation;
}

// After a power cut the program starts before the module answers: the
// supervisor tries it every minute, logging each try, and records as soon
// as it answers.
TEST_F(UnattendedLaunch, AModuleSilentAtLaunchIsTriedUntilItAnswersAndThenRecords) {
    theConfiguration.SupervisorMonitorTiming = 1;  // record all day
    RunClockFrom(At(2024, 3, 4, 22, 0, 10));
    const std::string nightLog = base + "/20240304/NightLog20240304.txt";
    const auto tries = [&](const char* what) {
        const std::string log = qwtest::ReadFile(nightLog);
        int n = 0;
        for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    std::vector<std::string> boxes;
    platform::MessageBoxAnswerGuard answers{[&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return platform::IDOK;
    }};
    module.SetSilent(true);
    module.QueueBurst(TwoCalls());
    Start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PumpUntil([&] { return tries("Could not read Divratio and Sensitivity") == 1; }, 20000))
        << qwtest::ReadFile(nightLog);
    EXPECT_TRUE(bar->Activated());
    RunClockFrom(At(2024, 3, 4, 22, 1, 0));
    ASSERT_TRUE(PumpUntil([&] { return tries("Could not read Divratio and Sensitivity") == 2; }, 20000))
        << qwtest::ReadFile(nightLog);
    EXPECT_FALSE(recorder->RecordingActive());
    EXPECT_EQ(bar->ControlText(1593), QStringLiteral("Recording failed"));

    module.SetSilent(false);
    RunClockFrom(At(2024, 3, 4, 22, 2, 0));
    ASSERT_TRUE(PumpUntil([&] { return recorder->RecordingActive() && module.Streaming(); }, 20000))
        << qwtest::ReadFile(nightLog);
    ASSERT_TRUE(PumpUntil([&] { return bar->FilesSaved() >= 1; }, 10000));
    const std::string log = qwtest::ReadFile(nightLog);
    EXPECT_EQ(tries("Send KORVOtestAndSet"), 3) << log;
    EXPECT_NE(log.find("Retrieved:  Div =   8"), std::string::npos) << log;
    EXPECT_NE(log.find("Recording Started"), std::string::npos) << log;
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A week of nights on a simulated clock that jumps to each edge of the
// window and runs on in real time from there.
TEST_F(UnattendedLaunch, AWeekOfNightsWithTheModule) {
    theConfiguration.SupervisorMonitorTiming = 2;  // fixed times
    theConfiguration.SupervisorBeginTime = 21 * 3600;
    theConfiguration.SupervisorEndTime = 6 * 3600;
    RunClockFrom(At(2024, 3, 4, 18, 0));
    auto jump = [&](const platform::LocalTime& to) { RunClockFrom(to); };
    std::vector<std::string> boxes;
    platform::MessageBoxAnswerGuard answers{[&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return platform::IDOK;
    }};
    Start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PumpUntil([&] { return bar->Activated(); }, 10000));
    PumpUntil([] { return false; }, 1500);
    EXPECT_FALSE(recorder->RecordingActive());  // 18:00: before the window

    auto buddy = [&]() -> VRView* {
        for (VRView* v : frame->findChildren<VRView*>())
            if (v->State().IsRecordBuddy) return v;
        return nullptr;
    };
    for (int day = 4; day <= 10; ++day) {
        SCOPED_TRACE(day);
        const std::string night = base + "/" + Date(At(2024, 3, day, 12, 0)) + "/";
        // The clock stands a second before the window until the night's
        // folder is there and nothing records yet; then it runs into the
        // window.
        HoldClockAt(At(2024, 3, day, 20, 59, 59));
        ASSERT_TRUE(PumpUntil([&] { return fs::is_directory(night); }, 5000));
        EXPECT_FALSE(recorder->RecordingActive());
        module.QueueBurst(TwoCalls());
        jump(At(2024, 3, day, 20, 59, 59));
        ASSERT_TRUE(PumpUntil([&] { return recorder->RecordingActive() && module.Streaming(); }, 10000));
        EXPECT_EQ(theConfiguration.RecordPath, night);
        ASSERT_TRUE(PumpUntil([&] { return CallFiles(night) >= 1 && bar->FilesSaved() >= 1; }, 10000))
            << CallFiles(night) << " " << bar->FilesSaved();
        // The second call starts in the same second as the first, so its
        // file gets a numbered name (which sorts after the plain one); the
        // buddy, told of it in this night's new folder, shows that file.
        // Count only finished recordings: a file being written is a
        // temporary beside its final name until it is complete.
        std::string newest;
        auto recordings = [&] {
            int n = 0;
            newest.clear();
            for (const auto& e : fs::directory_iterator(night))
                if (e.path().extension() == ".zc") {
                    ++n;
                    newest = std::max(newest, e.path().string());
                }
            return n;
        };
        ASSERT_TRUE(PumpUntil([&] { return recordings() >= 2; }, 10000)) << CallFiles(night);
        EXPECT_TRUE(PumpUntil([&] { return buddy() && buddy()->ShownFilePath() == newest; }, 10000))
            << newest << " " << (buddy() ? buddy()->ShownFilePath() : std::string("no buddy"));
        // "Always update": the status names the recording the buddy took.
        // The status follows the buddy's load, which a loaded machine may
        // finish late: the same bound as the waits above.
        EXPECT_TRUE(
            PumpUntil([&] { return buddy()->StatusText() == "Last Recording:  RecordBuddy: " + newest; }, 10000))
            << buddy()->StatusText() << " (expected " << newest << ")";
        jump(At(2024, 3, day + 1, 5, 59, 59));
        // The supervisor stops the recording at the window's end. The
        // recorder may be between two links just then (a minute without
        // intervals restarts the link) and not recording for that moment,
        // so wait for the stop itself: it is sent once a link runs outside
        // the window.
        const std::string morningLog = night + "NightLog" + Date(At(2024, 3, day + 1, 12, 0)) + ".txt";
        ASSERT_TRUE(PumpUntil(
            [&] {
                return qwtest::ReadFile(morningLog).find("Send Stop") != std::string::npos &&
                       !recorder->RecordingActive();
            },
            10000))
            << qwtest::ReadFile(morningLog);
        EXPECT_TRUE(PumpUntil([&] { return !module.Streaming(); }, 5000));
        const std::string log = qwtest::ReadFile(night + "NightLog" + Date(At(2024, 3, day, 12, 0)) + ".txt");
        EXPECT_NE(log.find(" 2100:0"), std::string::npos) << log;
        const std::string morning = qwtest::ReadFile(morningLog);
        EXPECT_NE(morning.find("0600:0"), std::string::npos) << morning;
        // The buddy never looked for a file that is not there.
        EXPECT_EQ(log.find("Buddy error"), std::string::npos) << log;
        EXPECT_EQ(morning.find("Buddy error"), std::string::npos) << morning;
        EXPECT_TRUE(PumpUntil(
            [&] { return qwtest::ReadFile(morningLog).find("Recording was stopped") != std::string::npos; }, 5000));
    }
    // One start a night, and one more for each restarted link.
    EXPECT_GE(module.StartCount(), 7);
    // Nobody is there to answer a message box: none came up.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // The buddy follows the recordings of the last night.
    ASSERT_NE(buddy(), nullptr);
    EXPECT_EQ(buddy()->ShownFilePath().rfind(base + "/20240310/", 0), 0u) << buddy()->ShownFilePath();
}

}  // namespace
