// QuenfelW started for unattended recording ("-r <folder>") against the
// simulated storage module: the supervisor's bar appears beside the
// recorder and buddy windows, tests the module, and recording starts in
// tonight's folder.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QDir>
#include <QSettings>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"
#include "app/ui/RecentFileList.h"
#include "core/VRconfiguration.h"
#include "devices/ui/UnattendedSupervisor.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/VRView.h"
#include "platform/Clock.h"
#include "platform/VRserial.h"
#include "tests/support/FakeStorageModule.h"
#include "tests/support/LiveStreamBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/PumpUntil.h"

namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two calls 600 ms apart (a call ends after 500 ms of silence).
std::string TwoCalls()
{
    std::vector<int> v;
    for (int call = 0; call < 2; ++call) {
        for (int i = 0; i < 200; ++i)
            v.push_back(i % 40 == 39 ? 4000 : 150);
        v.push_back(600000);
    }
    v.push_back(150);
    return qwtest::LiveValues(v);
}

TEST(UnattendedLaunch, DashRStartsTheSupervisorBarAndRecordingInTonightsFolder)
{
    qwtest::ScratchDir dir{"launch"};
    qwtest::FakeStorageModule module;
    const VRconfiguration keep = theConfiguration;
    theConfiguration = VRconfiguration();
    theConfiguration.SerialDevice = module.DevicePath();
    theConfiguration.SerialPort = 1;
    theConfiguration.SupervisorMonitorTiming = 1;  // record all day
    theConfiguration.autoMaxTBC = 500000;
    CallViewServices::Instance().fileDialog = [](const FileDialogRequest&) { return QString(); };
    UnattendedSupervisor::RegisterLauncher();
    const std::string base = dir.path() + "survey";

    // The night began at the last noon.
    platform::LocalTime t = platform::LocalNow();
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day - (t.hour < 12 ? 1 : 0);
    tm.tm_hour = 12;
    timegm(&tm);
    char night[40];
    std::snprintf(night, sizeof night, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    const std::string nightFolder = base + "/" + night + "/";
    {
        CQuenfelApp app;
        CQuenfelApp::StartOptions o;
        o.programPath = dir.path() + "QuenfelW";
        o.tokens = {o.programPath, "-r" + base};
        o.dataHome = dir.path() + "share/";
        o.instanceFolder = QString::fromStdString(dir.Folder("run"));
        o.recentFiles = std::make_unique<RecentFileList>(
            std::make_unique<QSettings>(QString::fromStdString(dir.path() + "recent.ini"), QSettings::IniFormat));
        module.QueueBurst(TwoCalls());
        ASSERT_TRUE(app.InitInstance(std::move(o)));
        CMainFrame* frame = app.MainFrame();
        ASSERT_NE(frame, nullptr);

        auto* bar = qobject_cast<UnattendedSupervisor*>(frame->DialogBar(UnattendedSupervisor::kBarId));
        ASSERT_NE(bar, nullptr);
        auto* dock = frame->findChild<QDockWidget*>(QStringLiteral("bar247"));
        ASSERT_NE(dock, nullptr);
        EXPECT_TRUE(dock->isVisible());
        EXPECT_EQ(frame->dockWidgetArea(dock), Qt::LeftDockWidgetArea);

        // The module's settings come back and the clock starts; inside the
        // window the recorder starts streaming.
        ASSERT_TRUE(qwtest::PumpUntil([&] { return bar->Activated(); }, 10000));
        EXPECT_EQ(bar->ControlText(1601), QStringLiteral("8"));
        ASSERT_TRUE(qwtest::PumpUntil([&] { return bar->Recording() && module.Streaming(); }, 10000));
        VRView* recorder = nullptr;
        for (VRView* v : frame->findChildren<VRView*>())
            if (v->State().IsRecorder)
                recorder = v;
        ASSERT_NE(recorder, nullptr);
        ASSERT_TRUE(qwtest::PumpUntil([&] { return recorder->RecordingActive(); }, 10000));
        EXPECT_EQ(theConfiguration.RecordPath, nightFolder);
        ASSERT_TRUE(qwtest::PumpUntil([&] { return bar->ControlText(1593) == QStringLiteral("Recording"); }, 5000));

        // The calls are written into tonight's folder and counted.
        ASSERT_TRUE(qwtest::PumpUntil([&] { return bar->FilesSaved() >= 1; }, 10000));
        EXPECT_TRUE(std::filesystem::is_directory(nightFolder));
        EXPECT_TRUE(qwtest::SaveShot(frame->grab(), QStringLiteral("unattended_launch.png")));
        bool callFile = false;
        for (const auto& e : std::filesystem::directory_iterator(nightFolder))
            callFile |= e.path().extension() == ".zc";
        EXPECT_TRUE(callFile);

        frame->close();
        app.ExitInstance();
    }
    CMainFrame::SetUnattendedLauncher({});
    CallViewServices::Instance().fileDialog = {};
    VRserial::SetDevicePattern({});

    char today[40];
    std::snprintf(today, sizeof today, "%04d%02d%02d", t.year, t.month, t.day);
    const std::string activation = Slurp(base + "/Log" + today + ".txt");
    EXPECT_NE(activation.find("Activating"), std::string::npos) << activation;
    EXPECT_NE(activation.find("Closing Down"), std::string::npos) << activation;
    std::string nightLog;
    for (const auto& e : std::filesystem::directory_iterator(nightFolder))
        if (e.path().filename().string().rfind("NightLog", 0) == 0)
            nightLog += Slurp(e.path().string());
    EXPECT_NE(nightLog.find("Retrieved:  Div =   8"), std::string::npos) << nightLog;
    EXPECT_NE(nightLog.find("Recording was started"), std::string::npos) << nightLog;
    EXPECT_NE(nightLog.find("Saved File "), std::string::npos) << nightLog;
    theConfiguration = keep;
}

}  // namespace
