/*
 * Checks the main dialog and the application around it. Dialog tests follow settings into the
 * controls through OnInitDialog and back out through OnDestroy, and watch a card job run on a
 * worker while other operations are disabled. Application tests call InitInstance with a scratch
 * data home and a hook that acts while the dialog is open, then look at the settings file, the log
 * or the boxes shown. The two end signal tests start this test program again as a child, and an
 * environment variable decides which side of the test a process runs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "cardreader/CFCconfiguration.h"
#include "cardreader/PontrixLog.h"
#include "cardreader/ui/CAboutDlg.h"
#include "cardreader/ui/CPontrixApp.h"
#include "cardreader/ui/CPontrixDlg.h"
#include "platform/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ProgramProcess.h"
#include "platform/ui/QuitRequests.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/BoxesLeftOpen.h"
#include "tests/support/ui/EndSignalChild.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/PumpUntil.h"

namespace {

using D = CPontrixDlg;

// Null when the control is missing or is not a push button. Callers dereference the result
// directly, so id must name a push button.
QPushButton* Button(const D& d, int id) { return qobject_cast<QPushButton*>(d.Control(id)); }

// The serial frame's operations: present and enabled while no card work runs.
const int kSerialOperations[] = {D::kOpenPort, D::kClosePort, D::kGetId, D::kVersion, D::kCheckTime, D::kSetTime};

TEST(PontrixDlg, FirstRunOpensWithTheDefaults) {
    D d;
    d.values = PontrixDlgValues::FromSettings(CFCconfiguration());
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    // Child widgets do not count as visible while their window is hidden, so the visibility checks
    // below need the dialog on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));

    EXPECT_EQ(d.windowTitle(), "CF Storage KORVO Interface");
    EXPECT_EQ(d.MessageLine(), "");
    EXPECT_EQ(d.StatusLine(), "Waiting");
    EXPECT_EQ(qobject_cast<QLabel*>(d.Control(D::kFileText))->text(), "");
    EXPECT_EQ(d.FileSelected(), 0);
    auto* begin = qobject_cast<QDateTimeEdit*>(d.Control(D::kBeginPicker));
    auto* end = qobject_cast<QDateTimeEdit*>(d.Control(D::kEndPicker));
    EXPECT_EQ(begin->time().toString("HH:mm:ss"), "18:00:00");
    EXPECT_EQ(end->time().toString("HH:mm:ss"), "06:00:00");
    EXPECT_FALSE(begin->isEnabled());
    EXPECT_FALSE(end->isEnabled());
    auto* ports = qobject_cast<QListWidget*>(d.Control(D::kPortList));
    ASSERT_EQ(ports->count(), 9);
    // The setting is a zero-based index into the list: the default port 3 selects the fourth
    // entry, whose text is "4".
    EXPECT_EQ(ports->currentItem()->text(), "4");

    for (int id : kSerialOperations) {
        SCOPED_TRACE(id);
        ASSERT_NE(d.Control(id), nullptr);
        EXPECT_TRUE(d.Control(id)->isVisible());
        EXPECT_TRUE(d.Control(id)->isEnabled());
    }
    for (int id :
         {D::kFileFixer, D::kDelayPicker, D::kActivateDelay, D::kCRCs, D::kManual, D::kAuto, D::kDiskFixer, D::kHelp})
        EXPECT_FALSE(d.Control(id)->isVisible()) << id;
    EXPECT_FALSE(Button(d, D::kStop)->isEnabled());
    EXPECT_TRUE(Button(d, D::kChooseInputFile)->isEnabled());
    EXPECT_TRUE(Button(d, D::kQuit)->isEnabled());
    for (int id : {D::kFileFixer, D::kDiskFixer, D::kBadResynchTimes})
        EXPECT_TRUE(d.MenuCommand(id)->isEnabled()) << id;
    for (int id : {D::kErase, D::kInitialiseCF, D::kSetBeginEnd}) EXPECT_TRUE(d.Control(id)->isEnabled()) << id;
    EXPECT_TRUE(qwtest::SaveShot(d.grab(), "PontrixDlg.png"));

    // Activate enables the monitoring times.
    QTest::mouseClick(d.Control(D::kActivateBeginEnd), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(begin->isEnabled());
    EXPECT_TRUE(end->isEnabled());

    // Choose Input File proposes DATA.DAT when no file is known.
    QString proposed;
    d.SetFileChooserForTesting([&](const QString& p) {
        proposed = p;
        return QStringLiteral("/media/card/Nacht \u00dc/DATA.DAT");
    });
    Button(d, D::kChooseInputFile)->click();
    EXPECT_EQ(proposed, "DATA.DAT");
    EXPECT_EQ(d.FileSelected(), 1);
    EXPECT_EQ(d.values.filePath, "/media/card/Nacht \xc3\x9c/DATA.DAT");

    // Reads the controls back into values, so the checks on the times and the Activate box have to
    // come after it.
    d.OnDestroy();
    EXPECT_EQ(d.values.begin, "18:00:00");
    EXPECT_EQ(d.values.end, "06:00:00");
    EXPECT_EQ(d.values.delay, "January 01, 2000 06:00:00");
    EXPECT_EQ(d.values.beginEndActivate, 1);
}

TEST(PontrixDlg, SavedValuesAreShown) {
    D d;
    CFCconfiguration cfg;
    cfg.FilePath = "/media/card/DATA.DAT";
    cfg.Begin = "20:15:00";
    // Not a time, so the picker falls back to its default and 06:00:00 is what comes back.
    cfg.End = "bad";
    // Accepted without leading zeros but written back with them: day 5 becomes 05 and hour 7
    // becomes 07.
    cfg.Delay = "March 5, 2026 7:08:09";
    cfg.beginendactivate = 1;
    cfg.PortNum = 42;  // no such entry: nothing selected, kept
    cfg.TimeZone = "-1";
    d.values = PontrixDlgValues::FromSettings(cfg);
    d.OnInitDialog();
    EXPECT_EQ(d.FileSelected(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(d.Control(D::kFileText))->text(), "/media/card/DATA.DAT");
    EXPECT_TRUE(d.Control(D::kBeginPicker)->isEnabled());
    d.OnDestroy();
    EXPECT_EQ(d.values.begin, "20:15:00");
    EXPECT_EQ(d.values.end, "06:00:00");
    EXPECT_EQ(d.values.delay, "March 05, 2026 07:08:09");
    EXPECT_EQ(d.values.portIndex, 42);
    EXPECT_EQ(d.values.timeZone, "-1");
}

// A card job that runs until the test lets it go or Stop is pressed.
struct HeldJob {
    // Guards the three flags below, which the worker and the test both use.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    bool started = false;
    bool sawStop = false;

    // The job keeps a pointer to this object, so a HeldJob has to outlive the work it was started
    // for. The text the job returns ends up in the dialog's message line.
    D::CardJob Job() {
        return [this](const D::CardWork& work) {
            work.message(QStringLiteral("Sector 1024"));
            std::unique_lock lock(m);
            // Lets a test wait until the job is really running, so that a Stop or Quit afterwards
            // meets running work and not work still about to start.
            started = true;
            cv.notify_all();
            while (!release && !work.stop.load()) cv.wait_for(lock, std::chrono::milliseconds(5));
            // The wait above wakes every 5 milliseconds because Stop works through the dialog's
            // flag, and the dialog knows nothing of cv. If release and stop are both set, stop
            // wins.
            sawStop = work.stop.load() != 0;
            return sawStop ? QStringLiteral("Stopped") : QStringLiteral("Done");
        };
    }
};

TEST(PontrixDlg, CardWorkRunsOnTheWorkerAndNoOtherOperationStartsMeanwhile) {
    D d;
    d.values = PontrixDlgValues::FromSettings(CFCconfiguration());
    d.OnInitDialog();
    // These are made available first, so that finding them disabled later can be put down to the
    // running work.
    d.SetOperationAvailable(D::kDownload, true);
    d.SetOperationAvailable(D::kErase, true);
    d.SetOperationAvailable(D::kBadResynchTimes, true);
    d.show();
    EXPECT_TRUE(Button(d, D::kErase)->isEnabled());

    HeldJob held;
    int erases = 0;
    ASSERT_TRUE(d.StartCardWork("Download", held.Job()));
    ASSERT_TRUE(qwtest::PumpUntil([&] {
        std::lock_guard lock(held.m);
        return held.started;
    }));
    // The window lives while the work runs, and every other operation is off.
    ASSERT_TRUE(qwtest::PumpUntil([&] { return d.MessageLine() == "Sector 1024"; }));
    EXPECT_TRUE(d.IsBusy());
    for (int id : {D::kDownload, D::kErase, D::kChooseInputFile}) EXPECT_FALSE(d.Control(id)->isEnabled()) << id;
    EXPECT_FALSE(d.MenuCommand(D::kBadResynchTimes)->isEnabled());
    EXPECT_TRUE(Button(d, D::kStop)->isEnabled());
    // A disabled button ignores click(), so this must start nothing. The direct call after it
    // checks that StartCardWork itself refuses while busy, without relying on the state of the
    // button.
    Button(d, D::kErase)->click();
    EXPECT_FALSE(d.StartCardWork("Erase", [&](const D::CardWork&) {
        ++erases;
        return QString();
    })) << "no Erase inside a Download";

    // Stop ends the work; then the operations are back.
    QTest::mouseClick(Button(d, D::kStop), Qt::LeftButton);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !d.IsBusy(); }));
    EXPECT_TRUE(held.sawStop);
    EXPECT_EQ(d.MessageLine(), "Stopped");
    EXPECT_TRUE(Button(d, D::kErase)->isEnabled());
    EXPECT_FALSE(Button(d, D::kStop)->isEnabled());
    EXPECT_EQ(erases, 0);

    // The next work starts with the stop flag cleared.
    HeldJob next;
    ASSERT_TRUE(d.StartCardWork("Erase", next.Job()));
    EXPECT_EQ(d.StopFlag(), 0);
    {
        std::lock_guard lock(next.m);
        // No notify is needed, as the job looks at the flag every 5 milliseconds. The lock must
        // end with this block, before the pumping, or the job could not get the mutex back to
        // leave its wait.
        next.release = true;
    }
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !d.IsBusy(); }));
    EXPECT_EQ(d.MessageLine(), "Done");
}

TEST(PontrixDlg, QuitDuringCardWorkStopsItAndClosesTheDialog) {
    // On the heap so that the test can destroy the dialog early. Locals go in reverse order, so
    // held would otherwise disappear first, while the worker might still be using it.
    auto d = std::make_unique<D>();
    d->OnInitDialog();
    d->show();
    HeldJob held;
    ASSERT_TRUE(d->StartCardWork("Download", held.Job()));
    ASSERT_TRUE(qwtest::PumpUntil([&] {
        std::lock_guard lock(held.m);
        return held.started;
    }));
    Button(*d, D::kQuit)->click();
    EXPECT_FALSE(d->isVisible());
    d.reset();  // waits for the worker
    EXPECT_TRUE(held.sawStop);
    // The override cursor belongs to the whole application, so one left set would outlast this
    // dialog.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no wait cursor left behind";
}

TEST(PontrixDlg, AboutShowsTheVersion) {
    CAboutDlg about;
    EXPECT_TRUE(about.Text(CAboutDlg::kVersion).startsWith("Version")) << about.Text(CAboutDlg::kVersion).toStdString();
}

// Gives each test its own scratch folder, a fixed clock and default settings. TheCfcConfig and
// thePontrixLog are global, so they are put back afterwards to keep one test from affecting the
// next.
class PontrixApp : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes log names and time stamps predictable: this moment gives the file
        // 20260701_2204_05Log.txt and the stamp 2204:05.006, so the final 6000 is in microseconds.
        platform::SetClockForTesting([] { return platform::LocalTime{2026, 7, 1, 22, 4, 5, 6000}; });
        TheCfcConfig = CFCconfiguration();
    }
    void TearDown() override {
        platform::SetClockForTesting({});
        TheCfcConfig = CFCconfiguration();
        thePontrixLog.Stop();
    }
    qwtest::ScratchDir dir;
    // The folder the application must derive when its data home is share inside dir.
    std::string Data() const { return dir.path() + "share/Quorst/pontrix/"; }
};

TEST_F(PontrixApp, RunLoadsShowsAndSavesTheSettingsAndLogs) {
    // The port and FixDatPath must survive the run, while DoSaveDataFile and UseCRCs, read here as
    // 0 and 1, must be saved as 1 and 0.
    dir.Write("share/Quorst/pontrix/default_pontrix.cfg",
              "PortNum 5\r\nFixDatPath C:\\kept\r\nDoSaveDataFile 0\r\nUseCRCs 1\r\nTimeZone 1\r\n");
    CPontrixApp app;
    CPontrixApp::StartOptions o;
    o.tokens = {"/opt/pontrix", "-d1.5", "-logging"};
    o.dataHome = dir.path() + "share";
    // Set inside the hook, because the checks in there would be skipped without notice if the
    // dialog never opened.
    bool ran = false;
    o.whileOpen = [&](CPontrixDlg& d) {
        ran = true;
        EXPECT_EQ(d.values.cardSizeLimitMb, 1.5);
        EXPECT_EQ(qobject_cast<QListWidget*>(d.Control(D::kPortList))->currentItem()->text(), "6");
        auto* zone = qobject_cast<QLineEdit*>(d.Control(D::kTimeZone));
        EXPECT_EQ(zone->text(), "1");
        // End puts the cursor behind the loaded 1, so typing 2 gives 12. Finding 12 in the file
        // shows that the old value was loaded and the edit saved.
        QTest::keyClick(zone, Qt::Key_End);
        QTest::keyClicks(zone, "2");
        Button(d, D::kQuit)->click();
    };
    EXPECT_EQ(app.InitInstance(o), 0);
    ASSERT_TRUE(ran);
    EXPECT_EQ(app.DataFolder(), Data());

    const std::string saved = qwtest::ReadFile(Data() + "default_pontrix.cfg");
    // Each entry is searched with the line breaks around it, so PortNum 5 cannot be satisfied by
    // PortNum 50.
    for (const char* line : {"\r\nTimeZone 12\r\n", "\r\nPortNum 5\r\n", "\r\nFixDatPath C:\\kept\r\n",
                             "\r\nDoSaveDataFile 1\r\n", "\r\nUseCRCs 0\r\n", "\r\nBegin 18:00:00\r\n",
                             "\r\nEnd 06:00:00\r\n", "\r\nDelay January 01, 2000 06:00:00\r\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
    EXPECT_EQ(qwtest::ReadFile(Data() + "20260701_2204_05Log.txt"), "2204:05.006 InitInstance\r\n");
}

TEST_F(PontrixApp, FirstRunWritesEveryKeyWithTheDefaults) {
    CPontrixApp app;
    CPontrixApp::StartOptions o;
    o.tokens = {"/opt/pontrix"};
    o.dataHome = dir.path() + "share";
    // Closing with nothing changed must still write the settings file.
    o.whileOpen = [](CPontrixDlg& d) { d.reject(); };
    app.InitInstance(o);
    CFCconfiguration back;
    ASSERT_EQ(back.Load(Data() + "default_pontrix.cfg"), 0);
    EXPECT_EQ(back.PortNum, 3);
    EXPECT_EQ(back.Begin, "18:00:00");
    EXPECT_EQ(qwtest::FilesIn(Data()).size(), 1u) << "no log without -logging";
}

TEST_F(PontrixApp, SettingsThatCannotBeWrittenAreReportedOnce) {
    // A plain file in place of the folder makes it impossible to create the data folder below it,
    // so saving has to fail.
    dir.Write("share", "a file where the data home should be");
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard answer([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    CPontrixApp app;
    CPontrixApp::StartOptions o;
    o.tokens = {"/opt/pontrix"};
    o.dataHome = dir.path() + "share";
    o.whileOpen = [](CPontrixDlg& d) { d.reject(); };
    app.InitInstance(o);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains("default_pontrix.cfg")) << boxes[0].toStdString();
}

// Ended from outside (SIGTERM at a desktop logout, Ctrl+C, a closed
// terminal), the program closes as Quit does, also from under a modal box,
// writes its settings with what the dialog shows, and ends normally. The
// program is this test program again, started with the marker variable
// below, set up and run as main does.
TEST_F(PontrixApp, AnEndSignalClosesTheProgramAsQuitDoes) {
    // Non-empty only in the child, which plays the program here. The return keeps it out of the
    // loop below, where it would start children of its own.
    if (const QByteArray home = qgetenv("QW_TEST_END_SIGNAL"); !home.isEmpty()) {
        qwtest::DefaultEndSignals();
        platform::QuitRequests quit;
        CPontrixApp app;
        CPontrixApp::StartOptions o;
        o.tokens = {"/opt/pontrix"};
        o.dataHome = home.toStdString() + "share";
        o.whileOpen = [&](CPontrixDlg& d) {
            quit.CloseOnRequest(&d);
            // Changed before readiness is reported, since the signal may arrive at any time after
            // that.
            qobject_cast<QLineEdit*>(d.Control(D::kTimeZone))->setText(QStringLiteral("7"));
            qwtest::SayEndSignalChildReady();
            CAboutDlg about(&d);
            // Runs a nested event loop, so the signal finds a modal box open above the dialog.
            about.exec();
        };
        app.InitInstance(o);
        return;
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Removes what the previous child saved; its TimeZone 7 could otherwise satisfy the check
        // for this signal.
        std::filesystem::remove_all(dir.path() + "share");
        const qwtest::ChildEnd end =
            qwtest::EndChildBySignal(QStringLiteral("PontrixApp.AnEndSignalClosesTheProgramAsQuitDoes"),
                                     QStringLiteral("QW_TEST_END_SIGNAL"), QString::fromStdString(dir.path()), signal);
        ASSERT_TRUE(end.ready) << end.output;
        EXPECT_TRUE(end.normalExit) << end.output;
        EXPECT_EQ(end.exitCode, 0) << end.output;
        EXPECT_NE(qwtest::ReadFile(Data() + "default_pontrix.cfg").find("\r\nTimeZone 7\r\n"), std::string::npos);
    }
}

// Ended from outside while its user is away, the program waits on no box:
// settings that cannot be saved (their file's name taken by a folder or a
// FIFO) are named on standard error and in the log. The program is this test
// program again, started with the marker variable below and run as main runs
// it; its boxes stay open until something ends them.
TEST_F(PontrixApp, AnEndBySignalWaitsOnNoBox) {
    if (const QByteArray home = qgetenv("QW_TEST_END_SIGNAL_AWAY"); !home.isEmpty()) {
        qwtest::DefaultEndSignals();
        platform::ProgramProcess process(QStringLiteral("pontrix"),
                                         [](const std::string& line) { thePontrixLog.WriteLogLine(line); });
        qwtest::BoxesLeftOpen away;
        CPontrixApp app;
        CPontrixApp::StartOptions o;
        o.tokens = {"/opt/pontrix", "-logging"};
        o.dataHome = home.toStdString() + "share";
        // The application gets only a pointer, so process has to live until InitInstance returns.
        o.quit = &process.Quit();
        o.whileOpen = [](CPontrixDlg&) { qwtest::SayEndSignalChildReady(); };
        app.InitInstance(o);
        return;
    }
    const std::string settings = Data() + "default_pontrix.cfg";
    const struct {
        const char* what;
        // Puts the obstacle under the settings file's name. A FIFO is the harder one, because a
        // plain open for writing waits until some process reads from it, and the child has to end
        // all the same.
        std::function<void()> make;
    } cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(settings); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path() + "share");
        // The folder itself has to exist, so that the obstacle can be placed in it and the log can
        // still be written beside it.
        std::filesystem::create_directories(Data());
        c.make();
        const qwtest::ChildEnd end = qwtest::EndChildBySignal(QStringLiteral("PontrixApp.AnEndBySignalWaitsOnNoBox"),
                                                              QStringLiteral("QW_TEST_END_SIGNAL_AWAY"),
                                                              QString::fromStdString(dir.path()), SIGTERM, 30000);
        ASSERT_TRUE(end.ready) << end.output;
        EXPECT_TRUE(end.normalExit) << end.output;
        EXPECT_EQ(end.exitCode, 0) << end.output;
        EXPECT_EQ(end.output.find("box: "), std::string::npos) << end.output;
        // Standard error has a line break before the path, while the log line checked next has a
        // space there and so stays one line.
        EXPECT_NE(end.output.find("pontrix: The settings could not be saved in\n" + settings), std::string::npos)
            << end.output;
        // The log's name is known in advance because the child runs the same SetUp and so has the
        // same fixed clock.
        EXPECT_NE(qwtest::ReadFile(Data() + "20260701_2204_05Log.txt")
                      .find("pontrix: The settings could not be saved in " + settings),
                  std::string::npos);
    }
}

TEST(PontrixDlg, CheckCardShowsTheCardStateOrItsError) {
    qwtest::ScratchDir dir;
    std::vector<platform::MessageBoxRequest> boxes;
    platform::MessageBoxAnswerGuard answer([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r);
        return int(platform::IDOK);
    });
    D d;
    d.values = PontrixDlgValues::FromSettings(CFCconfiguration());
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    ASSERT_TRUE(Button(d, D::kCheckCard)->isEnabled());

    QTest::mouseClick(Button(d, D::kCheckCard), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No file selected");
    EXPECT_FALSE(d.IsBusy());

    // A recorded card: sector 0, one data sector of a QX2, blanks.
    std::vector<qwtest::CardSector> card{qwtest::CardSector::Signature(0),
                                         qwtest::CardSector::Data(1).At(100).Version("V40600")};
    card.resize(4);
    const std::string path = dir.File("DATA.DAT");
    qwtest::WriteCardImage(path, card);
    d.SetFileChooserForTesting([&](const QString&) { return QString::fromStdString(path); });
    d.OnChooseInputFile();
    QTest::mouseClick(Button(d, D::kCheckCard), Qt::LeftButton);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return boxes.size() == 2 && !d.IsBusy(); }));
    EXPECT_EQ(boxes[1].icon, platform::BoxIcon::Information);
    EXPECT_EQ(boxes[1].text, "Start not delayed\nStart time not set\nEnd time not set\nCF card has data\nDevice: QX2");
    EXPECT_EQ(d.MessageLine(), "");
    EXPECT_TRUE(Button(d, D::kCheckCard)->isEnabled());

    // Overwrites the selected card under the same path, so the next press has to read the file
    // again and cannot reuse the earlier result.
    qwtest::WriteFile(path, std::string(512, 'x'));
    QTest::mouseClick(Button(d, D::kCheckCard), Qt::LeftButton);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return d.MessageLine() == "ERROR - Bad input file" && !d.IsBusy(); }));
    EXPECT_EQ(boxes.size(), 2u);  // errors go to the message line only
}

}  // namespace
