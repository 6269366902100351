// Start-up, single instance, opening files and shutdown of the application.
#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"
#include "app/ui/HeaderBar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/ui/MainFrameCommandIds.h"
#include "tests/core/ScratchFolder.h"
#include "tests/core/Watchdog.h"
#include "FakeViews.h"
#include "app/FileAssociations.h"
#include "app/InstanceName.h"
#include "app/StartupValues.h"
#include "core/VRconfiguration.h"
#include "display/ui/QuenfelFrame.h"
#include "display/ui/VRView.h"
#include "formats/ViretaFile.h"
#include "platform/InstanceRequest.h"
#include "core/ProgramLog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ProgramProcess.h"
#include "platform/ui/QuitRequests.h"
#include "platform/ui/SingleInstance.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ui/BoxesLeftOpen.h"
#include "tests/support/ui/EndSignalChild.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/ProgramStart.h"

namespace {

// A call view as the call display will make it: registers in its first
// update and claims the pending shell path when it is its own.
class RegisteringCallView : public FakeCallView {
public:
    explicit RegisteringCallView(const QString& path) : path_(path.toStdString()) {
        platform::Send(g_mainWindow ? g_mainWindow : g_mainFrame, msgVireta, ViretaCode::kRegisterView, this);
        std::string lower = path_;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (g_mainFrame && !lower.empty() && lower == g_mainFrame->GetPendingOpenPath()) {
            isShellOpened = 1;
            g_mainFrame->ClearPendingOpenPath();
        }
    }
    ~RegisteringCallView() override { platform::Send(g_mainFrame, msgVireta, ViretaCode::kViewClosing, this); }
    std::string path_;
};

class App : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        theConfiguration = VRconfiguration();
        theDefaultFolder.clear();
        theConfigFolder.clear();
        theConfigName = "default";
    }
    CQuenfelApp::StartOptions Options(std::vector<std::string> extra = {}, std::string dataHome = {}) const {
        CQuenfelApp::StartOptions o = qwtest::ProgramOptions(dir.path(), extra);
        if (!dataHome.empty()) o.dataHome = dataHome;
        return o;
    }
    // What a later start asks of the running program (SingleInstance's
    // request): to come to the front and open file. True when answered.
    // How long a later start waits for the running one's answer here: the
    // running one answers between the pictures of the windows it opened, which
    // a loaded machine (the sanitized build beside other work) draws for
    // seconds. The program itself waits 1 s; a shorter bound only makes a
    // broken handshake fail sooner.
    static constexpr int kAnswerMs = 10000;
    bool AskToOpen(const std::string& file, const std::string& runFolder = {}) const {
        SingleInstance second(InstanceFileName(MakeInstanceMutexName(dir.path() + "QuenfelW")),
                              QString::fromStdString(runFolder.empty() ? dir.path() + "run" : runFolder));
        std::atomic<int> answered{-1};
        std::thread other(
            [&] { answered = second.AskRunningInstance(kAnswerMs, QString::fromStdString(file)) ? 1 : 0; });
        // The running one answers from its event loop while the other waits.
        const bool done = QTest::qWaitFor([&] { return answered >= 0; }, 2 * kAnswerMs);
        other.join();
        return done && answered == 1;
    }
    // The settings folder of these starts: in the user's data home.
    std::string Data() const { return dir.path() + "share/Quorst/QuenfelW/"; }
    // A small ZC recording made by our writer: three calls.
    static std::string WriteRecording(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ViretaFile f;
        EXPECT_EQ(f.BeginIntervals(true, 8), 1);
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 20; ++k) f.AppendInterval(100 + k, 2);
            f.AppendInterval(40000, 2);
        }
        EXPECT_EQ(f.WriteRing(path), 1) << f.GetErrorText();
        return path;
    }
    static std::string Line(const std::string& file, const std::string& key) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1, line.find('\r') - key.size() - 1);
        return "<none>";
    }
    ScratchFolder dir;
};

TEST_F(App, ClosingWritesBothConfigurationsAndARestartRestoresThePlacement) {
    dir.Write("share/Quorst/QuenfelW/night.cfg", "MainFrameState 1\r\n");
    {
        CQuenfelApp app;
        qwtest::ProgramRun appRun(app);
        ASSERT_TRUE(appRun.Start(Options({"-dnight"})));
        EXPECT_EQ(theDefaultFolder, Data()) << "the user's data folder, wherever the program is";
        EXPECT_EQ(theConfigName, "night");
        app.MainFrame()->showNormal();
        app.MainFrame()->setGeometry(QRect(70, 80, 1020, 610));
        app.MainFrame()->close();
        appRun.Exit();
    }
    EXPECT_EQ(Line(Data() + "night.cfg", "MainFrameRect"), "70 80 1090 690");
    EXPECT_EQ(Line(Data() + "night.cfg", "LastConfig"), "night");
    EXPECT_EQ(Line(Data() + "default.cfg", "LastConfig"), Data() + "night.cfg");
    EXPECT_EQ(Line(Data() + "default.cfg", "MainFrameState"), "1");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "default.cfg")) << "nothing beside the program";

    Reset();
    CQuenfelApp again;
    qwtest::ProgramRun againRun(again);
    ASSERT_TRUE(againRun.Start(Options()));
    EXPECT_EQ(theConfigName, "night") << "default.cfg names the configuration to continue with";
    EXPECT_EQ(again.MainFrame()->geometry(), QRect(70, 80, 1020, 610));
    EXPECT_TRUE(again.AssociationWarning().isEmpty());
    againRun.Exit();
}

// Ended from outside (SIGTERM at a desktop logout, Ctrl+C, a closed
// terminal), the program closes as when the user closes its main window:
// the window's placement is stored and the configuration written, and the
// process ends normally. The program is this test program again, started
// with the marker variable below, set up and run as main does.
TEST_F(App, AnEndSignalClosesTheProgramAsTheUserDoes) {
    if (const QByteArray home = qgetenv("QW_TEST_END_SIGNAL"); !home.isEmpty()) {
        qwtest::DefaultEndSignals();
        platform::QuitRequests quit;
        CQuenfelApp app;
        qwtest::ProgramRun appRun(app);
        ASSERT_TRUE(appRun.Start(qwtest::ProgramOptions(home.toStdString())));
        quit.CloseOnRequest(app.MainFrame());
        app.MainFrame()->showNormal();
        app.MainFrame()->setGeometry(QRect(70, 80, 1020, 610));
        qwtest::SayEndSignalChildReady();
        QApplication::exec();
        appRun.Exit();
        return;
    }
    dir.Folder("run");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove_all(Data());
        const qwtest::ChildEnd end =
            qwtest::EndChildBySignal(QStringLiteral("App.AnEndSignalClosesTheProgramAsTheUserDoes"),
                                     QStringLiteral("QW_TEST_END_SIGNAL"), QString::fromStdString(dir.path()), signal);
        ASSERT_TRUE(end.ready) << end.output;
        EXPECT_TRUE(end.normalExit) << end.output;
        EXPECT_EQ(end.exitCode, 0) << end.output;
        EXPECT_EQ(Line(Data() + "default.cfg", "MainFrameRect"), "70 80 1090 690");
        EXPECT_EQ(Line(Data() + "default.cfg", "LastConfig"), Data() + "default.cfg");
    }
}

// Ended from outside while its user is away, the program waits on no box:
// a box of the start-up (a file named on the command line that cannot be
// opened) ends with the program, and what could not be saved at the end
// (default.cfg taken by a folder or a FIFO) is named on standard error and
// in the program log instead of in a box. The program is this test program
// again, started with the marker variable below (the folder, where it says
// it is ready -- "box" or "loop" -- and its command line, one a line), run
// as main runs it; its boxes stay open until something ends them.
TEST_F(App, AnEndBySignalWaitsOnNoBox) {
    if (const QByteArray marker = qgetenv("QW_TEST_END_SIGNAL_AWAY"); !marker.isEmpty()) {
        const QStringList lines = QString::fromUtf8(marker).split(QLatin1Char('\n'));
        std::vector<std::string> arguments;
        for (const QString& a : lines.mid(2)) arguments.push_back(a.toStdString());
        qwtest::DefaultEndSignals();
        platform::ProgramProcess process(QStringLiteral("QuenfelW"), [](const std::string& line) { LogEvent(line); });
        qwtest::BoxesLeftOpen away;
        if (lines[1] == QLatin1String("loop")) QTimer::singleShot(0, [] { qwtest::SayEndSignalChildReady(); });
        CQuenfelApp app;
        app.Run(qwtest::ProgramOptions(lines[0].toStdString(), arguments), process.Quit());
        return;
    }
    const std::string missing = dir.path() + "N0101.12#";
    const std::string cfg = Data() + "default.cfg";
    const struct {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> arguments;
        std::vector<int> endSignals;
        bool startUpBox;  // else: default.cfg cannot be written
    } cases[] = {
        {"a box of the start-up", [] {}, {missing}, {SIGTERM, SIGINT, SIGHUP}, true},
        {"default.cfg a folder", [&] { std::filesystem::create_directories(cfg); }, {}, {SIGTERM}, false},
        {"default.cfg a FIFO",
         [&] {
             std::filesystem::create_directories(Data());
             ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
         },
         {},
         {SIGTERM},
         false},
    };
    dir.Folder("run");
    for (const auto& c : cases)
        for (const int signal : c.endSignals) {
            SCOPED_TRACE(testing::Message() << c.what << ", signal " << signal);
            std::filesystem::remove_all(Data());
            c.make();
            QString marker = QString::fromStdString(dir.path() + (c.startUpBox ? "\nbox" : "\nloop") + "\n-logging");
            for (const std::string& a : c.arguments) marker += QLatin1Char('\n') + QString::fromStdString(a);
            const qwtest::ChildEnd end =
                qwtest::EndChildBySignal(QStringLiteral("App.AnEndBySignalWaitsOnNoBox"),
                                         QStringLiteral("QW_TEST_END_SIGNAL_AWAY"), marker, signal, 30000);
            ASSERT_TRUE(end.ready) << end.output;
            EXPECT_TRUE(end.normalExit) << end.output;
            EXPECT_EQ(end.exitCode, 0) << end.output;
            std::string log;
            for (const auto& f : std::filesystem::directory_iterator(Data()))
                if (f.path().string().ends_with("Log.txt")) log += qwtest::ReadFile(f.path().string());
            if (c.startUpBox) {
                EXPECT_NE(end.output.find("box: "), std::string::npos) << "the start-up box was up: " << end.output;
                EXPECT_EQ(Line(cfg, "LastConfig"), cfg);
            } else {
                EXPECT_EQ(end.output.find("box: "), std::string::npos) << end.output;
                const std::string told =
                    "QuenfelW: QuenfelW cannot save its settings.\n\nThe settings folder\n  " + Data();
                EXPECT_NE(end.output.find(told), std::string::npos) << end.output;
                EXPECT_NE(log.find("QuenfelW: QuenfelW cannot save its settings. The settings folder " + Data()),
                          std::string::npos)
                    << log;
            }
        }
}

TEST_F(App, SettingsThatCannotBeWrittenAreToldOnce) {
    dir.Write("share/Quorst", "a file where the settings folder should be");
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    CQuenfelApp app;
    qwtest::ProgramRun appRun(app);
    ASSERT_TRUE(appRun.Start(Options()));
    EXPECT_EQ(theDefaultFolder, Data()) << "still the place; the user is told";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith(QString::fromStdString(
        "QuenfelW cannot save its settings.\n\nThe settings folder\n  " + Data() + "\nit could not be created")))
        << boxes[0].toStdString();
    app.MainFrame()->close();
    appRun.Exit();
    EXPECT_EQ(boxes.size(), 1u) << "once: the failed save at the end says nothing more";
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "default.cfg")) << "never beside the program instead";
}

TEST_F(App, PortSwitchIsStoredAndSummaryValuesSet) {
    CQuenfelApp app;
    qwtest::ProgramRun appRun(app);
    ASSERT_TRUE(appRun.Start(Options({"-p5", "-s2", "-fbuddy.vrf"})));
    EXPECT_EQ(theSerialPortArg, 5);
    EXPECT_EQ(theConfiguration.SerialPort, 5);
    EXPECT_TRUE(theSummaryOutput);
    EXPECT_EQ(theSummaryPort, 2);
    EXPECT_EQ(theBuddyFilterPath, "buddy.vrf");
    appRun.Exit();
}

TEST_F(App, SecondInstanceAsksTheFirstAndEnds) {
    CQuenfelApp first;
    qwtest::ProgramRun firstRun(first);
    ASSERT_TRUE(firstRun.Start(Options()));
    first.MainFrame()->showMinimized();

    // Another process: a lock that is held, then the handshake.
    const std::string name = MakeInstanceMutexName(dir.path() + "QuenfelW");
    std::atomic<int> answered{-1};
    std::thread other([&] {
        SingleInstance second(InstanceFileName(name), QString::fromStdString(dir.path() + "run"));
        answered = second.AskRunningInstance(kAnswerMs) ? 1 : 0;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered >= 0; }, 2 * kAnswerMs));
    other.join();
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(first.MainFrame()->isMinimized()) << "the first instance came to the front";

    {
        SingleInstance lockOnly(InstanceFileName(name), QString::fromStdString(dir.path() + "run"));
        EXPECT_FALSE(lockOnly.TryLock());
    }
    // A second start of the same program ends at once and writes nothing.
    const std::string cfgBefore = Line(Data() + "default.cfg", "LastConfig");
    {
        CQuenfelApp second;
        qwtest::ProgramRun secondRun(second);
        EXPECT_FALSE(secondRun.Start(Options()));
        secondRun.Exit();
    }
    EXPECT_EQ(Line(Data() + "default.cfg", "LastConfig"), cfgBefore);
    {
        CQuenfelApp multi;
        qwtest::ProgramRun multiRun(multi);
        EXPECT_TRUE(multiRun.Start(Options({"-multi"})));
        multiRun.Exit();
    }
    firstRun.Exit();
}

// The socket's path fits its address whatever the length of the runtime
// folder: beside the lock while the whole name fits there, under a short
// name in the folder while that fits, else in the user's private folder.
// Later starts find it and hand their files over.
TEST_F(App, FilesAreHandedOverWhateverTheRuntimeFolder) {
    const std::string file = WriteRecording(dir.path() + "bats/N0101.12#");
    const std::string program = InstanceFileName(MakeInstanceMutexName(dir.path() + "QuenfelW"));
    for (const std::size_t length : {std::size_t{80}, std::size_t{120}}) {
        SCOPED_TRACE(length);
        // A folder of that length, or a little longer below a long TMPDIR.
        std::string folder = dir.path() + "run";
        if (folder.size() < length) folder += std::string(length - folder.size(), 'r');
        std::filesystem::create_directories(folder);
        const QString socket = SingleInstance(program, QString::fromStdString(folder)).SocketPath();
        EXPECT_LE(QFile::encodeName(socket).size(), 106) << socket.toStdString();
        // Too long for the whole name either way.
        EXPECT_FALSE(socket.contains(QString::fromStdString(program)));
        const QString shortBeside = QString::fromStdString(folder + "/qw-");
        const QString privateFolder = QStringLiteral("/tmp/qw-%1/qw-").arg(::getuid());
        EXPECT_TRUE(socket.startsWith(folder.size() + 20 <= 106 ? shortBeside : privateFolder)) << socket.toStdString();

        CQuenfelApp first;
        qwtest::ProgramRun firstRun(first);
        CQuenfelApp::StartOptions o = Options();
        o.instanceFolder = QString::fromStdString(folder);
        ASSERT_TRUE(firstRun.Start(std::move(o)));
        EXPECT_TRUE(AskToOpen(file, folder));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return first.MainFrame()->FindWindowShowing(QString::fromStdString(file)); }, 5000));
        firstRun.Exit();
        EXPECT_FALSE(QFileInfo::exists(socket)) << "the socket goes with the program";
    }
}

// A later start that cannot reach the running one (its socket is gone, or
// it does not answer) opens its file itself rather than drop it; without a
// file it ends as before.
TEST_F(App, ALaterStartThatCannotHandItsFileOverOpensItItself) {
    const std::string file = WriteRecording(dir.path() + "bats/N0101.12#");
    // The lock held by a start that does not listen.
    SingleInstance mute(InstanceFileName(MakeInstanceMutexName(dir.path() + "QuenfelW")),
                        QString::fromStdString(dir.path() + "run"));
    QDir().mkpath(QString::fromStdString(dir.path() + "run"));
    ASSERT_TRUE(mute.TryLock());
    {
        CQuenfelApp second;
        qwtest::ProgramRun secondRun(second);
        EXPECT_FALSE(secondRun.Start(Options()));
    }
    CQuenfelApp second;
    qwtest::ProgramRun secondRun(second);
    ASSERT_TRUE(secondRun.Start(Options({file})));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return second.MainFrame()->FindWindowShowing(QString::fromStdString(file)); }, 5000));
    secondRun.Exit();
}

// A file opened from the desktop while the program runs: the desktop starts
// a second process with the file's name, which hands it to the running one
// and ends; the running one opens it in a window of its own at the front.
// The second process is this test program again, started with the marker
// variable below, so that the real start-up runs in a process of its own.
TEST_F(App, SecondProcessHandsItsFileToTheRunningOne) {
    if (const QByteArray home = qgetenv("QW_TEST_SECOND_START"); !home.isEmpty()) {
        // The second process: started in the recording's folder with its bare name.
        CQuenfelApp::StartOptions o;
        o.programPath = home.toStdString() + "QuenfelW";
        o.tokens = {o.programPath, "N0101.12#"};
        o.instanceFolder = QString::fromUtf8(home) + QStringLiteral("run");
        CQuenfelApp second;
        qwtest::ProgramRun secondRun(second);
        EXPECT_FALSE(secondRun.Start(std::move(o)));
        secondRun.Exit();
        return;
    }
    const std::string file = WriteRecording(dir.path() + "bats/N0101.12#");
    CQuenfelApp first;
    qwtest::ProgramRun firstRun(first);
    ASSERT_TRUE(firstRun.Start(Options()));
    first.MainFrame()->showMinimized();
    ASSERT_EQ(first.MainFrame()->MdiArea()->subWindowList().size(), 0);

    qwtest::TestChild started(QStringLiteral("App.SecondProcessHandsItsFileToTheRunningOne"),
                              QStringLiteral("QW_TEST_SECOND_START"), QString::fromStdString(dir.path()),
                              QString::fromStdString(dir.path() + "bats"));
    QProcess& second = started.Process();
    // The running one answers from its event loop while the other waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return first.MainFrame()->FindWindowShowing(QString::fromStdString(file)); }, 5000))
        << "the file opens in the running program";
    EXPECT_EQ(first.MainFrame()->MdiArea()->currentSubWindow(),
              first.MainFrame()->FindWindowShowing(QString::fromStdString(file)));
    EXPECT_FALSE(first.MainFrame()->isMinimized()) << "and the program comes to the front";
    auto* shown = qobject_cast<QuenfelFrame*>(first.MainFrame()->FindWindowShowing(QString::fromStdString(file)));
    ASSERT_NE(shown, nullptr);
    auto* view = qobject_cast<VRView*>(shown->ActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->DataReady() && view->Painter().buffersReady; }, 10000));
    QTest::qWait(200);  // the picture painted from them
    qwtest::SaveShot(first.MainFrame()->grab(), QStringLiteral("aw1-second-start-opens-file.png"));
    firstRun.Exit();
}

// The running program takes only a whole, well-formed request of bounded
// size from its socket, and opens what it names only as a file.
TEST_F(App, RunningInstanceDropsMalformedRequests) {
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    CQuenfelApp first;
    qwtest::ProgramRun firstRun(first);
    ASSERT_TRUE(firstRun.Start(Options()));
    const std::string name = MakeInstanceMutexName(dir.path() + "QuenfelW");
    const QString socketPath =
        SingleInstance(InstanceFileName(name), QString::fromStdString(dir.path() + "run")).SocketPath();
    const std::string file = WriteRecording(dir.path() + "N0101.12#");
    const QByteArray hello = SingleInstance::HandshakeText();
    const QByteArray request = QByteArray::fromStdString(platform::InstanceRequestText(file));
    // The forms themselves are the request's own test; here: what the socket
    // drops is neither answered nor opened.
    const struct {
        const char* why;
        QByteArray message;
    } bad[] = {
        {"another handshake", "ViretaAreYouMe_{0}\n" + request.mid(hello.size())},
        {"a relative path", hello + "open N0101.12%23\n"},
        {"a third line", request + "\n"},
        {"too long", request.chopped(1) + QByteArray(platform::kMaxInstanceRequest, 'a') + "\n"},
    };
    for (const auto& b : bad) {
        QLocalSocket s;
        s.connectToServer(socketPath);
        ASSERT_TRUE(s.waitForConnected(2000));
        s.write(b.message);
        s.flush();
        QByteArray reply;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                reply += s.readAll();
                return s.state() == QLocalSocket::UnconnectedState;
            },
            3000))
            << b.why << ": the socket is closed";
        EXPECT_TRUE(reply.isEmpty()) << b.why;
        QTest::qWait(20);
        EXPECT_EQ(first.MainFrame()->MdiArea()->subWindowList().size(), 0) << b.why;
    }
    EXPECT_TRUE(boxes.empty());

    // The well-formed request, for contrast, opens the file.
    EXPECT_TRUE(AskToOpen(file));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return first.MainFrame()->FindWindowShowing(QString::fromStdString(file)); }, 5000));
    firstRun.Exit();
}

// Files handed over by later starts while the program is behind other
// windows: the header bar shows the header of the file handed over, in each
// way one comes in: a new window, the window already showing it, and the
// window opened from the desktop, which takes the next file in place.
TEST_F(App, AFileHandedOverShowsItsOwnHeader) {
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    const auto recording = [&](const char* name, const char* species) {
        const std::string path = WriteRecording(dir.path() + "bats/" + name);
        ViretaFile f;
        EXPECT_TRUE(f.LoadFile(path));
        f.SetSpeciesField(species);
        EXPECT_EQ(f.Save(), 1);
        return path;
    };
    const std::string a = recording("N0101.12#", "Myo");
    const std::string b = recording("N0102.12#", "Ept");
    const std::string c = recording("N0103.12#", "Pip");
    CQuenfelApp first;
    qwtest::ProgramRun firstRun(first);
    ASSERT_TRUE(firstRun.Start(Options()));
    CMainFrame* frame = first.MainFrame();
    frame->show();
    auto* header = frame->findChild<HeaderBar*>();
    ASSERT_NE(header, nullptr);
    const auto species = [&] { return header->Field(3)->text().toStdString(); };
    // File > Open Vireta file: A in front.
    first.SetFileDialog([&](const CQuenfelApp::FileDialogRequest&) { return QString::fromStdString(a); });
    ASSERT_TRUE(frame->RouteCommand(cmd::kOpenViretaFile));
    QMdiSubWindow* windowA = frame->MdiArea()->currentSubWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return species() == "Myo"; }, 10000)) << species();

    const struct {
        const char* how;
        const std::string& file;
        const char* species;
    } steps[] = {
        {"a new window", b, "Ept"},
        {"back to the window showing it", a, "Myo"},
        {"into the window opened from the desktop", c, "Pip"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.how);
        QApplication::setActiveWindow(nullptr);  // the desktop's file manager in front
        EXPECT_TRUE(AskToOpen(step.file));
        EXPECT_TRUE(QTest::qWaitFor([&] { return species() == step.species; }, 10000)) << species();
        EXPECT_EQ(frame->MdiArea()->currentSubWindow(), frame->FindWindowShowing(QString::fromStdString(step.file)));
    }
    EXPECT_EQ(frame->FindWindowShowing(QString::fromStdString(a)), windowA);
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 2);
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
    firstRun.Exit();
}

// A FIFO as the settings file, as a named configuration and as the file on
// the command line: the program comes up at once (a plain open() would wait
// for a writer for ever while holding the single-instance lock), says what
// it cannot open, and the next start finds the first.
TEST_F(App, FifosInPlaceOfFilesDoNotStopTheStart) {
    ASSERT_EQ(::mkfifo((dir.path() + "default.cfg").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path() + "night.cfg").c_str(), 0600), 0);
    const std::string fifo = dir.path() + "N0101.12#";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    Watchdog watchdog;
    CQuenfelApp app;
    qwtest::ProgramRun appRun(app);
    ASSERT_TRUE(appRun.Start(Options({"-dnight", fifo})));
    EXPECT_EQ(theConfigName, "default");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains("N0101.12# is not a regular file")) << boxes[0].toStdString();
    {
        CQuenfelApp second;
        qwtest::ProgramRun secondRun(second);
        EXPECT_FALSE(secondRun.Start(Options()));
        secondRun.Exit();
    }
    appRun.Exit();
}

TEST_F(App, StaleLockFromACrashDoesNotBlock) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string name = MakeInstanceMutexName(dir.path() + "QuenfelW");
    dir.Folder("run");
    std::ofstream(dir.path() + "run/" + InstanceFileName(name) + ".lock")
        << child << "\n"
        << QCoreApplication::applicationName().toStdString() << "\n"
        << QSysInfo::machineHostName().toStdString() << "\n";
    SingleInstance s(InstanceFileName(name), QString::fromStdString(dir.path() + "run"));
    EXPECT_TRUE(s.TryLock());
}

TEST_F(App, ShellOpensReopeningAndOpenCommands) {
    const std::string a = WriteRecording(dir.path() + "bats/N0101.12#");
    const std::string b = WriteRecording(dir.path() + "bats/N0101.13#");
    const std::string zca = dir.Write("bats/night.zca");
    // Three saved windows: one file still there, one gone, one no ZC file.
    theConfiguration.PushRecentState("Path~" + dir.path() + "gone.12#\t");
    theConfiguration.PushRecentState("Path~" + dir.Write("bats/N0101.14#", "not a recording") + "\t");
    theConfiguration.PushRecentState("Path~" + a + ".@x.@0\t");
    {
        VRconfiguration c = theConfiguration;
        c.RestoreFileNumber = 25;
        dir.Folder("share/Quorst/QuenfelW");
        c.Save(Data() + "default.cfg");
    }
    Reset();

    CQuenfelApp app;
    qwtest::ProgramRun appRun(app);
    std::vector<QString> made;
    app.Templates().Register(129, [&](const QString& path) -> QWidget* {
        made.push_back(path);
        return new RegisteringCallView(path);
    });
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    ASSERT_TRUE(appRun.Start(Options()));
    EXPECT_TRUE(boxes.empty()) << "saved windows that cannot open again are left out quietly";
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
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              QString::fromStdString("Cannot open " + dir.path() + "missing.zc\n\nmissing.zc does not exist."));

    // A kind whose window does not exist yet is reported, not crashed on.
    EXPECT_EQ(app.OpenDocumentFile(QString::fromStdString(zca)), nullptr);
    EXPECT_EQ(boxes.size(), 2u);

    // Open commands: the ZCA dialog remembers its path, the ZC dialog does not.
    QString answer = QString::fromStdString(zca);
    std::vector<CQuenfelApp::FileDialogRequest> asked;
    app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    });
    theConfiguration.PathLatestVireta = "/before/x.zc";
    app.OnCommand(cmd::kOpenZcaFile);
    EXPECT_EQ(theConfiguration.PathLatestZCA, zca);
    answer = QString::fromStdString(b);
    app.OnCommand(cmd::kOpenViretaFile);
    EXPECT_EQ(theConfiguration.PathLatestVireta, "/before/x.zc");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].initialFile, "/before/x.zc");
    EXPECT_EQ(asked[1].nameFilters, QStringList{"Vireta Files (*.??# *.zc *.ZC)"}) << "the patterns shown once";
    answer.clear();
    app.OnCommand(cmd::kOpenZcaFile);
    EXPECT_EQ(theConfiguration.PathLatestZCA, zca) << "Cancel changes nothing";

    // Recorder and buddy: with the buddy taken, the recorder is another call view.
    QObject* buddy = app.GetRecordBuddyView();
    QObject* recorder = app.GetRecorderView();
    ASSERT_TRUE(buddy && recorder);
    EXPECT_NE(buddy, recorder);
    EXPECT_EQ(app.GetRecorderView(), recorder);
    appRun.Exit();
}

TEST_F(App, AssociationFailureWarnsOnceAndGoesOn) {
    dir.Write("share/applications", "a file where the folder should be");
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    CQuenfelApp app;
    qwtest::ProgramRun appRun(app);
    ASSERT_TRUE(appRun.Start(Options()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("WARNING: File associations not properly set\n\n"));
    EXPECT_TRUE(boxes[0].endsWith("'Register File Types at startup'\n  in Tools, Options, General"));
    appRun.Exit();

    // With the option off nothing is checked.
    Reset();
    VRconfiguration off;
    off.RegisterFileTypes = 0;
    off.Save(Data() + "default.cfg");
    CQuenfelApp quiet;
    qwtest::ProgramRun quietRun(quiet);
    ASSERT_TRUE(quietRun.Start(Options()));
    EXPECT_EQ(boxes.size(), 1u);
    quietRun.Exit();
}

// The desktop's refresh tools run as children the program waits for at its
// end, and one that hangs is stopped: nothing writes into the data folder
// after the program is gone (a test's scratch folder, a user's removed one).
TEST_F(App, DesktopRefreshToolsEndWithTheProgram) {
    const std::string bin = dir.Folder("bin") + "/";
    // One tool finishes once the program has begun to end (the test says
    // when); the other never ends on its own.
    std::ofstream(bin + "update-mime-database")
        << "#!/bin/sh\nwhile [ ! -e \"$1/ending\" ]; do sleep 0.01; done\necho done > \"$1/refreshed\"\n";
    std::ofstream(bin + "update-desktop-database") << "#!/bin/sh\necho $$ > \"$1/pid\"\nexec sleep 600\n";
    for (const char* tool : {"update-mime-database", "update-desktop-database"})
        ASSERT_EQ(chmod((bin + tool).c_str(), 0755), 0);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin) + ":" + oldPath);

    CQuenfelApp::StartOptions options = Options();
    options.desktopRefreshWaitMs = 3000;
    CQuenfelApp app;
    qwtest::ProgramRun appRun(app);
    const bool started = appRun.Start(std::move(options));
    qputenv("PATH", oldPath);
    ASSERT_TRUE(started);
    const std::string pidFile = dir.path() + "share/applications/pid";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(pidFile); }, 10000));
    std::ofstream(dir.path() + "share/mime/ending");
    appRun.Exit();

    EXPECT_TRUE(std::filesystem::exists(dir.path() + "share/mime/refreshed")) << "the program waited for the tool";
    pid_t hanging = 0;
    std::ifstream(pidFile) >> hanging;
    ASSERT_GT(hanging, 0);
    EXPECT_EQ(kill(hanging, 0), -1) << "the hanging tool was stopped and reaped";
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
