// Start-up, single instance, opening files and shutdown of the application.
#include "app/ui/CQuenfelApp.h"

#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "../../core/ScratchFolder.h"
#include "FakeViews.h"
#include "app/FileAssociations.h"
#include "app/InstanceName.h"
#include "app/StartupValues.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/SingleInstance.h"

namespace {

// A call view as the call display will make it: registers in its first
// update and claims the pending shell path when it is its own.
class RegisteringCallView : public FakeCallView {
public:
    explicit RegisteringCallView(const QString& path) : path_(path.toStdString())
    {
        platform::SendMessage(g_mainWindow ? g_mainWindow : g_mainFrame, msgVireta, ViretaCode::kRegisterView,
                              reinterpret_cast<std::intptr_t>(static_cast<QObject*>(this)));
        std::string lower = path_;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (g_mainFrame && !lower.empty() && lower == g_mainFrame->GetPendingOpenPath()) {
            isShellOpened = 1;
            g_mainFrame->ClearPendingOpenPath();
        }
    }
    ~RegisteringCallView() override
    {
        if (g_mainFrame)
            g_mainFrame->OnViretaMessage(ViretaCode::kViewClosing,
                                         reinterpret_cast<std::intptr_t>(static_cast<QObject*>(this)));
    }
    std::string path_;
};

class App : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        theConfiguration = VRconfiguration();
        theDefaultFolder.clear();
        theConfigFolder.clear();
        theConfigName = "default";
    }
    CQuenfelApp::StartOptions Options(std::vector<std::string> extra = {}, std::string dataHome = {}) const
    {
        CQuenfelApp::StartOptions o;
        o.programPath = dir.path() + "QuenfelW";
        o.tokens = {o.programPath};
        o.tokens.insert(o.tokens.end(), extra.begin(), extra.end());
        o.dataHome = dataHome.empty() ? dir.path() + "share/" : dataHome;
        o.instanceFolder = QString::fromStdString(dir.Folder("run"));
        o.recentFiles = std::make_unique<RecentFileList>(std::make_unique<QSettings>(
            QString::fromStdString(dir.path() + "recent.ini"), QSettings::IniFormat));
        return o;
    }
    static std::string Line(const std::string& file, const std::string& key)
    {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key + " ", 0) == 0)
                return line.substr(key.size() + 1, line.find('\r') - key.size() - 1);
        return "<none>";
    }
    ScratchFolder dir;
};

TEST_F(App, ClosingWritesBothConfigurationsAndARestartRestoresThePlacement)
{
    dir.Write("night.cfg", "MainFrameState 1\r\n");
    {
        CQuenfelApp app;
        ASSERT_TRUE(app.InitInstance(Options({"-dnight"})));
        EXPECT_EQ(theDefaultFolder, dir.path()) << "a program outside /usr and /opt keeps its data beside it";
        EXPECT_EQ(theConfigName, "night");
        app.MainFrame()->showNormal();
        app.MainFrame()->setGeometry(QRect(70, 80, 1020, 610));
        app.MainFrame()->close();
        app.ExitInstance();
    }
    EXPECT_EQ(Line(dir.path() + "night.cfg", "MainFrameRect"), "70 80 1090 690");
    EXPECT_EQ(Line(dir.path() + "night.cfg", "LastConfig"), "night");
    EXPECT_EQ(Line(dir.path() + "default.cfg", "LastConfig"), dir.path() + "night.cfg");
    EXPECT_EQ(Line(dir.path() + "default.cfg", "MainFrameState"), "1");

    Reset();
    CQuenfelApp again;
    ASSERT_TRUE(again.InitInstance(Options()));
    EXPECT_EQ(theConfigName, "night") << "default.cfg names the configuration to continue with";
    EXPECT_EQ(again.MainFrame()->geometry(), QRect(70, 80, 1020, 610));
    EXPECT_TRUE(again.AssociationWarning().isEmpty());
    again.ExitInstance();
}

TEST_F(App, PortSwitchIsStoredAndSummaryValuesSet)
{
    CQuenfelApp app;
    ASSERT_TRUE(app.InitInstance(Options({"-p5", "-s2", "-fbuddy.vrf"})));
    EXPECT_EQ(theSerialPortArg, 5);
    EXPECT_EQ(theConfiguration.SerialPort, 5);
    EXPECT_TRUE(theSummaryOutput);
    EXPECT_EQ(theSummaryPort, 2);
    EXPECT_EQ(theBuddyFilterPath, "buddy.vrf");
    app.ExitInstance();
}

TEST_F(App, SecondInstanceAsksTheFirstAndEnds)
{
    CQuenfelApp first;
    ASSERT_TRUE(first.InitInstance(Options()));
    first.MainFrame()->showMinimized();

    // Another process: a lock that is held, then the handshake.
    const std::string name = MakeInstanceMutexName(dir.path() + "QuenfelW");
    std::atomic<int> answered{-1};
    std::thread other([&] {
        SingleInstance second(InstanceFileName(name), QString::fromStdString(dir.path() + "run"));
        answered = second.AskRunningInstance(2000) ? 1 : 0;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered >= 0; }, 5000));
    other.join();
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(first.MainFrame()->isMinimized()) << "the first instance came to the front";

    {
        SingleInstance lockOnly(InstanceFileName(name), QString::fromStdString(dir.path() + "run"));
        EXPECT_FALSE(lockOnly.TryLock());
    }
    // A second start of the same program ends at once and writes nothing.
    const std::string cfgBefore = Line(dir.path() + "default.cfg", "LastConfig");
    {
        CQuenfelApp second;
        EXPECT_FALSE(second.InitInstance(Options()));
        second.ExitInstance();
    }
    EXPECT_EQ(Line(dir.path() + "default.cfg", "LastConfig"), cfgBefore);
    {
        CQuenfelApp multi;
        EXPECT_TRUE(multi.InitInstance(Options({"-multi"})));
        multi.ExitInstance();
    }
    first.ExitInstance();
}

TEST_F(App, StaleLockFromACrashDoesNotBlock)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    const std::string name = MakeInstanceMutexName(dir.path() + "QuenfelW");
    dir.Folder("run");
    std::ofstream(dir.path() + "run/" + InstanceFileName(name) + ".lock")
        << child << "\n" << QCoreApplication::applicationName().toStdString() << "\n"
        << QSysInfo::machineHostName().toStdString() << "\n";
    SingleInstance s(InstanceFileName(name), QString::fromStdString(dir.path() + "run"));
    EXPECT_TRUE(s.TryLock());
}

TEST_F(App, ShellOpensReopeningAndOpenCommands)
{
    const std::string a = dir.Write("bats/N0101.12#"), b = dir.Write("bats/N0101.13#");
    const std::string zca = dir.Write("bats/night.zca");
    // Two saved windows: one file still there, one gone.
    theConfiguration.PushRecentState("Path~" + dir.path() + "gone.12#\t");
    theConfiguration.PushRecentState("Path~" + a + ".@x.@0\t");
    dir.Write("default.cfg", "");
    {
        VRconfiguration c = theConfiguration;
        c.RestoreFileNumber = 25;
        c.Save(dir.path() + "default.cfg");
    }
    Reset();

    CQuenfelApp app;
    std::vector<QString> made;
    app.Templates().Register(129, [&](const QString& path) -> QWidget* {
        made.push_back(path);
        return new RegisteringCallView(path);
    });
    ASSERT_TRUE(app.InitInstance(Options()));
    EXPECT_EQ(made, std::vector<QString>{QString::fromStdString(a)}) << "the saved window whose file exists";
    EXPECT_EQ(theConfiguration.RestoreFileNumber, 10);

    // A shell-opened ZC file gets a new window, which then takes later shell files.
    QWidget* v = app.OpenDocumentFile(QString::fromStdString(b));
    ASSERT_TRUE(v);
    auto* shellView = static_cast<FakeViewBase*>(v);
    EXPECT_EQ(shellView->isShellOpened, 1);
    app.OpenDocumentFile(QString::fromStdString(a));
    EXPECT_EQ(shellView->opened, std::vector<std::string>{a});
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(app.RecentFiles()->Files().first(), QString::fromStdString(a));
    EXPECT_EQ(app.OpenDocumentFile(QString::fromStdString(dir.path() + "missing.zc")), nullptr);

    // A kind whose window does not exist yet is reported, not crashed on.
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    EXPECT_EQ(app.OpenDocumentFile(QString::fromStdString(zca)), nullptr);
    EXPECT_EQ(boxes.size(), 1u);

    // Open commands: the ZCA dialog remembers its path, the ZC dialog does not.
    QString answer = QString::fromStdString(zca);
    std::vector<CQuenfelApp::FileDialogRequest> asked;
    app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    });
    theConfiguration.PathLatestVireta = "/before/x.zc";
    app.OnCommand(33263);
    EXPECT_EQ(theConfiguration.PathLatestZCA, zca);
    answer = QString::fromStdString(b);
    app.OnCommand(33262);
    EXPECT_EQ(theConfiguration.PathLatestVireta, "/before/x.zc");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].initialFile, "/before/x.zc");
    EXPECT_EQ(asked[1].nameFilters, QStringList{"Vireta Files ( *.??#  ;  *.zc ) (*.??# *.zc *.ZC)"});
    answer.clear();
    app.OnCommand(33263);
    EXPECT_EQ(theConfiguration.PathLatestZCA, zca) << "Cancel changes nothing";

    // Recorder and buddy: with the buddy taken, the recorder is another call view.
    QObject* buddy = app.GetRecordBuddyView();
    QObject* recorder = app.GetRecorderView();
    ASSERT_TRUE(buddy && recorder);
    EXPECT_NE(buddy, recorder);
    EXPECT_EQ(app.GetRecorderView(), recorder);
    app.ExitInstance();
}

TEST_F(App, AssociationFailureWarnsOnceAndGoesOn)
{
    dir.Write("blocker", "x");
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    CQuenfelApp app;
    ASSERT_TRUE(app.InitInstance(Options({}, dir.path() + "blocker/share/")));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("WARNING: File associations not properly set\n\n"));
    EXPECT_TRUE(boxes[0].endsWith("'Register File Types at startup'\n  in Tools, Options, General"));
    app.ExitInstance();

    // With the option off nothing is checked.
    Reset();
    VRconfiguration off;
    off.RegisterFileTypes = 0;
    off.Save(dir.path() + "default.cfg");
    CQuenfelApp quiet;
    ASSERT_TRUE(quiet.InitInstance(Options({}, dir.path() + "blocker/share/")));
    EXPECT_EQ(boxes.size(), 1u);
    quiet.ExitInstance();
}

}  // namespace
