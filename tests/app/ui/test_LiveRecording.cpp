// Live recording in the running program against a simulated storage module:
// the user sets up the buddy, presses Record and Stop as in the menus and on
// the tool bar, and sees live dots, call files and each new file in the
// buddy window.
#include "app/ui/MainFrameCommandIds.h"
#include "tests/app/ui/ZcViewFixture.h"
#include "tests/support/ui/WhenShown.h"

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "app/SpeciesListFile.h"
#include "app/ui/QuickEntryList.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/SupervisorCode.h"
#include "formats/ViretaFile.h"
#include "platform/Clock.h"
#include "platform/VRserial.h"
#include "tests/support/FakeStorageModule.h"
#include "tests/support/LiveStreamBytes.h"
#include "tests/support/ui/Offscreen.h"

namespace {

using qwtest::PumpUntil;

class LiveRecording : public qwtest::ZcViewFixture {
protected:
    void SetUp() override {
        ZcViewFixture::SetUp();
        if (HasFatalFailure()) return;
        VRserial::SetDevicePattern(module.DevicePath());
        // A new call window asks for a file to make; the recorder needs none.
        CallViewServices::Instance().fileDialog = [](const FileDialogRequest&) { return QString(); };
        folder = dir.Folder("night");
        theConfiguration.RecordPath = folder + "/";
        theConfiguration.SerialPort = 1;
        theConfiguration.RecordDivrat = 8;
        theConfiguration.RecordScroll = 1;
        // A call ends after 500 ms without a pulse.
        theConfiguration.autoMaxTBC = 500000;
    }
    void TearDown() override {
        if (recorder && recorder->RecordingActive()) {
            recorder->StopRecording();
            PumpUntil([&] { return !recorder->RecordingActive(); });
        }
        ZcViewFixture::TearDown();
        CallViewServices::Instance().fileDialog = {};
        VRserial::SetDevicePattern({});
    }
    // The enabled action of a command after the menus updated.
    QAction* Command(int id) {
        frame->UpdateCommandStates();
        QAction* a = frame->CommandAction(id);
        EXPECT_TRUE(a && a->isEnabled()) << id;
        return a;
    }
    bool InMenu(const QString& menu, QAction* action) {
        for (QAction* a : frame->Menu(menu)->actions())
            if (a == action) return true;
        return false;
    }
    std::set<std::string> CallFiles() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().extension() == ".zc") out.insert(e.path().string());
        return out;
    }
    VRView* ViewWith(bool wantRecorder) {
        for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
            if (auto* own = qobject_cast<VRChildFrame*>(sub))
                if (auto* v = qobject_cast<VRView*>(own->ActiveView()))
                    if ((wantRecorder ? v->State().IsRecorder : v->State().IsRecordBuddy) != 0) return v;
        return nullptr;
    }
    // The intervals the recorder has taken from the module since it was last
    // asked, as the unattended supervisor asks; the recorder adds them up
    // once a second.
    std::uint32_t IntervalsCounted() {
        return static_cast<std::uint32_t>(
            platform::Send(recorder, msgUnattendedSupervisor, SupervisorCode::kIntervalCount));
    }
    // Pixels of the view's picture in the colour of passing dots.
    static long long DotPixels(VRView* v) {
        const QImage shown = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto c = static_cast<std::uint32_t>(v->State().ColourOnDots);
        const QRgb want = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        long long n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) n += (shown.pixel(x, y) & 0xffffff) == (want & 0xffffff);
        return n;
    }

    qwtest::FakeStorageModule module;
    std::string folder;
    VRView* recorder = nullptr;
    VRView* buddy = nullptr;
};

// Three calls 600 ms apart; a call is cut after 500 ms of silence.
std::string ThreeCalls() {
    std::vector<int> v;
    for (int call = 0; call < 3; ++call) {
        for (int i = 0; i < 200; ++i) v.push_back(i % 40 == 39 ? 4000 : 150);
        v.push_back(600000);
    }
    v.push_back(150);  // the lead that completes the last gap
    return qwtest::LiveValues(v);
}

TEST_F(LiveRecording, RecordDrawsLiveDotsWritesCallFilesAndTheBuddyFollows) {
    // Make Buddy: the open window becomes the buddy, a new one the recorder.
    QAction* makeBuddy = Command(cmd::kMakeBuddy);
    ASSERT_TRUE(InMenu(QStringLiteral("Re&cord"), makeBuddy));
    makeBuddy->trigger();
    ASSERT_TRUE(PumpUntil([&] { return ViewWith(true) && ViewWith(false); }));
    recorder = ViewWith(true);
    buddy = ViewWith(false);
    ASSERT_NE(recorder, buddy);
    recorder->ParentFrame()->setGeometry(0, 0, 900, 300);
    buddy->ParentFrame()->setGeometry(0, 300, 900, 300);
    // Both have redrawn at their new sizes before recording begins.
    ASSERT_TRUE(qwtest::SettleView(recorder, qwtest::SettleUntil::JobsRun));
    ASSERT_TRUE(qwtest::SettleView(buddy, qwtest::SettleUntil::JobsRun));

    module.QueueBurst(ThreeCalls());
    // Stop and Save wait for a recording; Record is offered.
    frame->UpdateCommandStates();
    EXPECT_FALSE(frame->CommandAction(cmd::kStopRecording)->isEnabled());
    EXPECT_FALSE(frame->CommandAction(cmd::kStopRecordingButton)->isEnabled());
    QAction* record = Command(cmd::kRecord);
    ASSERT_TRUE(InMenu(QStringLiteral("Re&cord"), record));
    record->trigger();
    // The module's thread takes the start command in its own time.
    ASSERT_TRUE(PumpUntil([&] { return recorder->RecordingActive() && module.Streaming(); }, 5000));
    EXPECT_EQ(theConfiguration.RecordMode, 0);

    // The two calls followed by their gap are written while recording goes on.
    ASSERT_TRUE(PumpUntil([&] { return CallFiles().size() >= 2; }, 8000)) << CallFiles().size();
    // The buddy follows the newest call file, which may be one written after
    // the two above while recording goes on.
    ASSERT_TRUE(PumpUntil([&] { return CallFiles().count(buddy->ShownFilePath()) == 1; }, 5000))
        << buddy->ShownFilePath();
    ASSERT_TRUE(PumpUntil([&] { return DotPixels(recorder) > 50; }, 5000));
    EXPECT_TRUE(recorder->StatusText().find("Recording Now") != std::string::npos) << recorder->StatusText();
    EXPECT_TRUE(qwtest::SaveShot(frame->grab(), QStringLiteral("live_recording.png")));

    // Stop on tool bar 101 ends the stream, writes the call held and tells
    // the buddy.
    QAction* stop = Command(cmd::kStopRecordingButton);
    ASSERT_TRUE(frame->ToolBar(CMainFrame::kMainToolBar)->actions().contains(stop));
    stop->trigger();
    ASSERT_TRUE(PumpUntil([&] { return !recorder->RecordingActive(); }, 5000));
    // The module takes the stop byte on its own thread, a moment later.
    EXPECT_TRUE(PumpUntil([&] { return !module.Streaming(); }, 2000));
    ASSERT_TRUE(PumpUntil([&] { return CallFiles().size() == 3; }, 3000)) << CallFiles().size();
    const std::string last = *CallFiles().rbegin();
    EXPECT_TRUE(PumpUntil([&] { return buddy->ShownFilePath() == last; }, 5000)) << buddy->ShownFilePath();
    EXPECT_EQ(recorder->StatusText().rfind("Recording Stopped"), recorder->StatusText().size() - 17)
        << recorder->StatusText();
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->CommandAction(cmd::kRecord)->isEnabled());
    EXPECT_FALSE(frame->CommandAction(cmd::kStopRecording)->isEnabled());
}

TEST_F(LiveRecording, AModuleThatDoesNotAnswerIsToldAndNothingIsWritten) {
    module.SetSilent(true);
    std::vector<std::string> told;
    platform::MessageBoxAnswerGuard answers{[&](const platform::MessageBoxRequest& r) {
        told.push_back(r.text.toStdString());
        // The search finds no device on any port; the job that asks has
        // ended, so the painter's link may be changed here.
        VRserial::SetDevicePattern(folder + "/none%d");
        recorder->Painter().monitor.SetRetryPauseMs(0);
        return platform::IDOK;
    }};
    Command(cmd::kMonitor)->trigger();  // Monitor
    EXPECT_EQ(theConfiguration.RecordMode, 1);
    recorder = ViewWith(true);
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return told.size() == 2; }, 15000)) << told.size();
    EXPECT_EQ(told[0].rfind("KORVO not found !", 0), 0u) << told[0];
    EXPECT_EQ(told[1].rfind("Couldn't find KORVO", 0), 0u) << told[1];
    EXPECT_FALSE(recorder->RecordingActive());
    EXPECT_TRUE(CallFiles().empty());
    // Record is offered again at once, without a Stop.
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->CommandAction(cmd::kRecord)->isEnabled());
    EXPECT_FALSE(frame->CommandAction(cmd::kStopRecording)->isEnabled());
}

TEST_F(LiveRecording, TheModuleSearchFindsTheFirstPortThatAnswersOrIsCancelled) {
    // Port n is the device "port<n-1>"; only port 3 leads to the module.
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink(module.DevicePath(), folder + "/port2");
    VRserial::SetDevicePattern(folder + "/port%d");
    const struct {
        int answer;
        bool records;
    } cases[] = {{platform::IDOK, true}, {platform::IDCANCEL, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        theConfiguration.SerialPort = 1;
        std::vector<std::string> told;
        platform::MessageBoxAnswerGuard answers{[&](const platform::MessageBoxRequest& r) {
            told.push_back(r.text.toStdString());
            EXPECT_EQ(r.buttons, platform::BoxButtons::OkCancel);
            // A missing device is not tried again after a pause (the job that
            // asks has ended).
            recorder->Painter().monitor.SetRetryPauseMs(0);
            return c.answer;
        }};
        Command(cmd::kRecord)->trigger();
        recorder = ViewWith(true);
        ASSERT_NE(recorder, nullptr);
        if (c.records) {
            ASSERT_TRUE(PumpUntil([&] { return recorder->RecordingActive(); }, 15000));
            EXPECT_EQ(theConfiguration.SerialPort, 3);
            Command(cmd::kStopRecording)->trigger();
            ASSERT_TRUE(PumpUntil([&] { return !recorder->RecordingActive(); }, 5000));
        } else {
            ASSERT_TRUE(PumpUntil(
                [&] { return recorder->StatusText().find("Recording cancelled") != std::string::npos; }, 15000))
                << recorder->StatusText();
            EXPECT_FALSE(recorder->RecordingActive());
            EXPECT_EQ(theConfiguration.SerialPort, 1);
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], "KORVO not found !\nPress OK to try to find it,\n or press CANCEL.");
        frame->UpdateCommandStates();
        EXPECT_TRUE(frame->CommandAction(cmd::kRecord)->isEnabled());
    }
}

// Stop during the search ends it, from the Record menu or with the space
// bar in the recorder window: Record is offered again and nothing records
// (each missing port is tried three times a second apart, so the search
// would otherwise run on). Meanwhile the window's title tells the port
// tried, apart from the path.
TEST_F(LiveRecording, StopEndsTheSearchForTheModule) {
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink(module.DevicePath(), folder + "/port2");
    VRserial::SetDevicePattern(folder + "/port%d");
    const std::string earlier = folder + "/earlier.zc";  // the recorder window shows it
    ASSERT_EQ(qwtest::WriteSweepCalls(earlier, 2, 20, 40000), "");
    const struct {
        const char* how;
        std::function<void()> stop;
    } cases[] = {
        {"Record > Stop", [&] { Command(cmd::kStopRecording)->trigger(); }},
        {"space bar in the recorder",
         [&] {
             recorder->setFocus();
             QTest::sendKeyEvent(QTest::KeyAction::Press, recorder, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier);
             QTest::keyRelease(recorder, Qt::Key_Space);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        theConfiguration.SerialPort = 1;
        bool asked = false;
        platform::MessageBoxAnswerGuard answers{[&](const platform::MessageBoxRequest&) {
            asked = true;
            return platform::IDOK;  // search
        }};
        Command(cmd::kRecord)->trigger();
        recorder = ViewWith(true);
        ASSERT_NE(recorder, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return asked; }, 15000));
        ASSERT_TRUE(PumpUntil([&] { return recorder->StatusText().find("Trying port 1") != std::string::npos; }, 5000));
        const QString title = recorder->ParentFrame()->windowTitle();
        EXPECT_TRUE(title.contains(QStringLiteral("Trying port 1  ") + QString::fromStdString(earlier)))
            << title.toStdString();
        const bool compressed = recorder->State().IsCompressed;
        c.stop();  // while the search tries port 1
        ASSERT_TRUE(
            PumpUntil([&] { return recorder->StatusText().find("Recording cancelled") != std::string::npos; }, 15000))
            << recorder->StatusText();
        EXPECT_EQ(recorder->State().IsCompressed, compressed) << "the space bar stopped, it did not compress";
        EXPECT_FALSE(recorder->RecordingActive());
        EXPECT_EQ(theConfiguration.SerialPort, 1);
        frame->UpdateCommandStates();
        EXPECT_TRUE(frame->CommandAction(cmd::kRecord)->isEnabled());
    }
}

TEST_F(LiveRecording, EscFunctionKeysAndTheSpeciesListLabelTheFileBeingRecorded) {
    SpeciesListFile::Labels labels;
    labels[2] = "Pip";
    labels[7] = "Myo";
    theConfiguration.rslString = SpeciesListFile::ToLabelString(labels);
    // Silence does not end a call here: only the label does.
    theConfiguration.autoMaxTBC = 30000000;
    Command(cmd::kRecord)->trigger();
    recorder = ViewWith(true);
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return recorder->RecordingActive(); }, 5000));

    // A call without its closing gap: it stays in the recording until a
    // label ends it.
    std::vector<int> pulses;
    for (int i = 0; i < 200; ++i) pulses.push_back(i % 40 == 39 ? 4000 : 150);
    const std::string call = qwtest::LiveValues(pulses);
    const struct {
        const char* how;
        std::function<void()> press;
        int startCell;  // the list's current cell before
        const char* label;
    } cases[] = {
        {"S&p List", [&] { frame->RouteCommand(cmd::kSpeciesList); }, 2, "Pip"},
        // F3 opens the list at row 2 of the first column, whatever was current.
        {"F3", [&] { frame->RouteCommand(35503); }, 7, "Pip"},
        {"Esc", [&] { QTest::keyClick(recorder, Qt::Key_Escape); }, 7, "Myo"},
    };
    // The label the list gave, as the view received it.
    std::string given;
    auto& choose = CallViewServices::Instance().chooseQuickLabel;
    ASSERT_TRUE(choose);
    const auto real = choose;
    struct Restore {
        std::function<bool(QWidget*, int, int, std::string&)>& hook;
        std::function<bool(QWidget*, int, int, std::string&)> was;
        ~Restore() { hook = was; }
    } restore{choose, real};
    choose = [&](QWidget* parent, int column, int row, std::string& label) {
        const bool ok = real(parent, column, row, label);
        given = ok ? label : std::string("(cancelled)");
        return ok;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(recorder->ParentFrame()));
        recorder->setFocus();
        QCoreApplication::processEvents();
        const std::set<std::string> before = CallFiles();
        IntervalsCounted();  // from zero
        module.Send(call);
        // The label comes once the call is in the recording: all of it but
        // its last interval, which only the next one completes.
        std::uint32_t counted = 0;
        ASSERT_TRUE(PumpUntil([&] { return (counted += IntervalsCounted()) >= pulses.size() - 1; })) << counted;
        theConfiguration.rslPos = c.startCell;
        bool asked = false;
        auto answer = qwtest::WhenShown<VRrecspecList>([&](VRrecspecList* d) {
            asked = true;
            QTest::keyClick(d, Qt::Key_Return);
        });
        c.press();
        ASSERT_TRUE(PumpUntil([&] { return CallFiles().size() == before.size() + 1; }, 5000)) << asked;
        EXPECT_TRUE(asked);
        EXPECT_EQ(given, c.label);
        // The label ended the call at once and the recording goes on.
        EXPECT_TRUE(recorder->RecordingActive());
        std::string made;
        for (const std::string& f : CallFiles())
            if (!before.count(f)) made = f;
        std::ifstream in(made, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(bytes.find(c.label), std::string::npos) << made;
    }
}

TEST_F(LiveRecording, EscWhileNotRecordingOpensNoLabelList) {
    // Not recording: Esc keeps its usual meaning and no list opens.
    Command(cmd::kRecord);
    recorder = nullptr;
    bool listed = false;
    auto& choose = CallViewServices::Instance().chooseQuickLabel;
    const auto real = choose;
    struct Restore {
        std::function<bool(QWidget*, int, int, std::string&)>& hook;
        std::function<bool(QWidget*, int, int, std::string&)> was;
        ~Restore() { hook = was; }
    } restore{choose, real};
    choose = [&](QWidget*, int, int, std::string&) {
        listed = true;
        return false;
    };
    VRView* view = nullptr;
    for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
        if (auto* own = qobject_cast<VRChildFrame*>(sub))
            if (auto* v = qobject_cast<VRView*>(own->ActiveView())) view = v;
    ASSERT_NE(view, nullptr);
    QTest::keyClick(view, Qt::Key_Escape);
    QTest::qWait(100);
    EXPECT_FALSE(listed);
    EXPECT_FALSE(view->SetRecordingLabel("Nyc"));
}

TEST_F(LiveRecording, TheBuddyUpdateModeIsChosenFromTheRecordMenuAndChecked) {
    QMenu* record = frame->Menu(QStringLiteral("Re&cord"));
    ASSERT_NE(record, nullptr);
    QMenu* buddyMenu = nullptr;
    for (QAction* a : record->actions())
        if (a->menu() && a->text() == QStringLiteral("Record &buddy")) buddyMenu = a->menu();
    ASSERT_NE(buddyMenu, nullptr);
    const struct {
        int id;
        int mode;
    } cases[] = {{cmd::kBuddyNoUpdate, 2}, {cmd::kBuddyUpdateIfPassFilter, 1}, {cmd::kBuddyAlwaysUpdate, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QAction* item = Command(c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(buddyMenu->actions().contains(item));
        item->trigger();
        EXPECT_EQ(theConfiguration.RecordBuddyMode, c.mode);
        frame->UpdateCommandStates();
        for (const auto& other : cases)
            EXPECT_EQ(frame->CommandAction(other.id)->isChecked(), other.id == c.id) << other.id;
    }
}

// The clock stands still: every call starts in the same second, and the
// first call's name is already taken by a file that is not ours. Each call
// gets the next numbered name, and the buddy is told of each file as it was
// written, never of the taken one, and opens every one of them.
TEST_F(LiveRecording, CallsOfOneSecondGetNumberedNamesAndTheBuddyShowsEach) {
    platform::SetClockForTesting([] { return platform::LocalTime{2019, 3, 7, 21, 0, 0, 0}; });
    struct ClockBack {
        ~ClockBack() { platform::SetClockForTesting({}); }
    } clockBack;
    theConfiguration.MakeZCfiles = 1;
    // Calls are timed back from the wall clock when written: 20:59:59.
    const std::string taken = folder + "/" + ViretaFile::MakeFileName(VRT64(2019, 3, 7, 20, 59, 59, 0), true);
    const std::string stem = taken.substr(0, taken.size() - 3);
    std::ofstream(taken) << "not ours";
    Command(cmd::kMakeBuddy)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return ViewWith(true) && ViewWith(false); }));
    recorder = ViewWith(true);
    buddy = ViewWith(false);

    std::vector<std::string> shown;
    bool notOpened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::string path = buddy->ShownFilePath();
        if (path.rfind(folder, 0) == 0 && (shown.empty() || shown.back() != path)) shown.push_back(path);
        const std::string status = buddy->StatusText();
        notOpened |= status.find("Not opened") != std::string::npos && status.find(stem + "_") != std::string::npos;
    });
    module.QueueBurst(ThreeCalls());
    Command(cmd::kRecord)->trigger();
    watch.start(0);
    ASSERT_TRUE(PumpUntil([&] { return recorder->RecordingActive(); }, 5000));
    // The first two calls are written while recording goes on (the third
    // one too when the idle flush comes first).
    const auto showsNewest = [&] { return buddy->ShownFilePath() == *CallFiles().rbegin(); };
    ASSERT_TRUE(PumpUntil([&] { return CallFiles().size() >= 3 && showsNewest(); }, 8000)) << buddy->ShownFilePath();
    Command(cmd::kStopRecordingButton)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return !recorder->RecordingActive(); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return buddy->ShownFilePath() == stem + "_3.zc"; }, 5000)) << buddy->ShownFilePath();
    watch.stop();

    EXPECT_EQ(CallFiles(), (std::set<std::string>{taken, stem + "_1.zc", stem + "_2.zc", stem + "_3.zc"}));
    std::ifstream in(taken, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "not ours");
    // Shown in the order written; once the recording began, the taken name
    // never again (the buddy started on it: it was the folder's last file).
    ASSERT_FALSE(shown.empty());
    if (shown.front() == taken) shown.erase(shown.begin());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), taken), 0);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
    EXPECT_FALSE(notOpened);
}

}  // namespace
