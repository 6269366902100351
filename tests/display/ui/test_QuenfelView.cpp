/*
 * Drives call windows inside a test main window and checks what their commands, keys and messages
 * do to the view state, the menu items and the global configuration. Commands enter through the
 * frame's RouteCommand and reach the view, whose probe class logs the operations called;
 * UpdateCommand shows the matching item states. The configuration and the service table are
 * global, so the fixture resets them around each test, and the tests plug in lambdas for dialogs
 * and reopening. Worker results arrive as posted messages and closed windows go by deferred
 * deletion, so the tests must run the event loop before checking either.
 */
#include "CallViewTestSupport.h"

#include "display/ui/CallViewCommandIds.h"
#include "display/ui/CallViewServices.h"
#include "tests/support/ui/QScratchDir.h"

#include <QAction>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// Each test starts from the default settings and an empty service table.
class CallViewTest : public ::testing::Test {
protected:
    // The service table is replaced first and the selector factory set afterwards, since the
    // assignment would wipe it. The main window is shown because activation and shortcuts need a
    // visible window.
    void SetUp() override {
        theConfiguration = VRconfiguration();
        CallViewServices::Instance() = CallViewServices();
        CallViewServices::Instance().makeFileSelector = [] { return std::make_unique<FakeSelector>(); };
        main.show();
    }
    // Runs after the test body, when locals captured by reference in the service lambdas are gone.
    // The table is therefore emptied before the windows close, so that closing cannot call into
    // them.
    void TearDown() override {
        CallViewServices::Instance() = CallViewServices();
        // subWindowList returns a copy, so windows can be destroyed while the loop runs over it.
        for (QMdiSubWindow* w : main.area->subWindowList())
            if (auto* f = qobject_cast<QuenfelFrame*>(w)) f->DestroyWindow();
        // Closed windows are deleted later through posted events; a null receiver delivers them
        // for every object, before the main window itself goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Lets posted worker messages arrive.
    static void Pump(int ms = 50) { QTest::qWait(ms); }

    // processEvents alone does not carry out deferred deletions posted at the same loop level, so
    // these are sent explicitly afterwards.
    static void Flush() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TestMainWindow main;
    // Answers each message box with OK and keeps its text; a real modal box would stop the test
    // until someone clicked.
    platform::MessageBoxAnswerGuard boxes{[this](const platform::MessageBoxRequest& r) {
        boxTexts.push_back(r.text.toStdString());
        return platform::IDOK;
    }};
    std::vector<std::string> boxTexts;
};

// The unchecked cast holds because SetUp's factory makes nothing but FakeSelector objects.
FakeSelector* SelectorOf(QuenfelView* v) { return static_cast<FakeSelector*>(v->Selector()); }

}  // namespace

TEST_F(CallViewTest, FirstUpdateRegistersAndAnswersTheStartJob) {
    CallWindow w = OpenCallWindow(main);
    EXPECT_EQ(main.views, std::vector<QuenfelView*>{w.view});
    EXPECT_EQ(SelectorOf(w.view)->owner, w.view);
    // The worker answers from its own thread, so readiness is polled while the event loop delivers
    // the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.view->WorkerReady(); }, 2000));
    // The ready answer is not reported as progress.
    EXPECT_TRUE(w.view->log.empty());

    // Registering twice: the main window's message; still listed once.
    platform::Send(&main, msgVireta, ViretaCode::kRegisterView, w.view);
    EXPECT_EQ(boxTexts, std::vector<std::string>{"QuenfelView already listed in MainFrame\nError ignored"});
    // The refused second registration must not leave a duplicate entry, since one removal on
    // closing has to empty the list.
    EXPECT_EQ(main.views.size(), 1u);

    w.frame->DestroyWindow();
    EXPECT_TRUE(main.views.empty());  // code 29 on the way out
    Flush();
}

TEST_F(CallViewTest, WorkerMessagesReachTheirOperationsAndFreeTheirPayloads) {
    CallWindow w = OpenCallWindow(main);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.view->WorkerReady(); }, 2000));
    auto handle = platform::WindowHandleOf(w.view);
    // A separate VyrThread object does the posting, so the view's message handling is tested
    // without running a job.
    VyrThread poster;
    poster.PostErrorText(handle, "disk full");
    poster.PostMessageBox(handle, 3, "look");
    VyrThread::Block32 block{};
    // The logged "block32 7" shows that the block arrives complete up to its element 31.
    block[31] = 7;
    poster.PostBlock32(handle, block.data());
    poster.PostProgress(handle, 42);
    // Code 99 is unknown to the view. Its text must not appear in the log, and the messages before
    // it are still handled in the order posted.
    platform::PostMessage(w.view, msgVyrThread, 99, 0, platform::MessagePayload::Of<std::string>("ignored"));
    Pump();
    EXPECT_EQ(w.view->log,
              (std::vector<std::string>{"Error - disk full", "message 3 look", "block32 7", "progress 42"}));
}

TEST_F(CallViewTest, RoutingReachesTheOperationsOfTheMap) {
    CallWindow w = OpenCallWindow(main);
    ProbeView& v = *w.view;
    // One row: the command, the operations it must log, and how often it must end the pending
    // action.
    struct Case {
        int id;
        std::vector<std::string> log;
        int ends = 1;  // how often the pending action ends (-1: not counted)
    };
    // The rows run on one view in this order. The first kNextFile moves to b.zc, and only because
    // of that does the second find no further file.
    const Case cases[] = {
        {cmd::kShowAll, {"OnShowAll"}},         // nothing but the override
        {cmd::kPageUpKey, {"ReloadFilter"}},    // Page Up accelerator
        {cmd::kPageDownKey, {"FilterOff"}},     // Page Down accelerator
        {cmd::kBuiltinFilter0, {"FilterOff"}},  // Alt+0: built-in filter 0
        {37600, {}},                            // a filter id without a command
        {cmd::kEscapeKey, {"OnEscapeKey"}},
        {cmd::kEnterKey, {"OnEnterKey"}},
        {cmd::kHomeKey, {"OnHomeKey"}},
        {cmd::kToggleAlternateView, {"ToggleAlternateView"}, 0},
        {cmd::kCtrlOpenBracket, {"OnCtrlOpenBracket"}},
        {cmd::kNextFile, {"OpenEntry /data/night1/b.zc 0"}, -1},  // next file (opening ends it too)
        {cmd::kNextFile, {}},                                     // at the end: no move
        {cmd::kVerticalAlternateView, {}, 0},                     // bound to nothing
    };
    for (const auto& c : cases) {
        v.log.clear();
        v.pending = 0;
        // Routing reports true even for an id that does nothing, such as 37600, so true does not
        // mean that an operation ran.
        EXPECT_TRUE(w.frame->RouteCommand(c.id)) << c.id;
        EXPECT_EQ(v.log, c.log) << c.id;
        if (c.ends >= 0) {
            EXPECT_EQ(v.pending, c.ends) << c.id;
        }
    }
    // The view declines the id, which lets the routing pass it on to the frame.
    EXPECT_FALSE(v.OnCommand(cmd::kCopyWindowImage));  // Copy is the frame's

    // A command that nobody overrides leaves its menu item as it is.
    ViewCmdUI ui(cmd::kShowAll);
    w.frame->UpdateCommand(ui);
    EXPECT_FALSE(ui.Touched());
}

TEST_F(CallViewTest, MagnificationDotsPerPixelAndFrequencyPresets) {
    CallWindow w = OpenCallWindow(main);
    VRviewstate& s = w.view->State();
    struct Case {
        int id;
        int usPerPixel;
        int dotsPerPixel;
        int fmin, fmax, isLog;
    };
    // A value of -1 is not checked, while 0 is. The state carries over from row to row: 36713 sets
    // 3 dots per pixel and clears the time scale, and 36715 then leaves both at 0. F1's 25000 us
    // per pixel puts 40 pixels in a 1 s tick, F10's 25 us does the same for 1 ms.
    const Case cases[] = {
        {cmd::kFunctionKeyF1, 25000, 0, -1, -1, -1},  // F1: 1 s per tick
        {cmd::kFunctionKeyF10, 25, 0, -1, -1, -1},    // F10: 1 ms per tick
        {36713, 0, 3, -1, -1, -1},
        {36715, 0, 0, -1, -1, -1},  // dots per pixel off, time scale stays 0
        {36904, 125000, 0, -1, -1, -1},
        {cmd::kFreq5To25Linear, -1, -1, 5000000, 25000000, 0},
        {37040, -1, -1, 4000000, 220000000, 1},
        {cmd::kFreq30To80Log, -1, -1, 30000000, 80000000, 1},
    };
    for (const auto& c : cases) {
        w.frame->RouteCommand(c.id);
        if (c.usPerPixel >= 0) {
            EXPECT_EQ(s.MicrosecondsPerPixel, c.usPerPixel) << c.id;
        }
        if (c.dotsPerPixel >= 0) {
            EXPECT_EQ(s.DotsPerPixel, c.dotsPerPixel) << c.id;
        }
        if (c.fmin >= 0) {
            // Frequencies are in thousandths of a hertz: 5000000 is 5 kHz.
            EXPECT_EQ(s.Fmin, c.fmin) << c.id;
            EXPECT_EQ(s.Fmax, c.fmax) << c.id;
            EXPECT_EQ(s.FreqIsLog, c.isLog) << c.id;
            // A new frequency range makes the finished drawing invalid, so the view has to draw
            // again.
            EXPECT_FALSE(w.view->DrawingComplete());
        }
    }
    // Check marks follow the state.
    w.frame->RouteCommand(36812);
    // Time scale and dots per pixel exclude each other: after 36812 only the 250 ms tick is
    // marked, and the dots-per-pixel item is not.
    ViewCmdUI on(cmd::kTick250ms), off(36810), dpp(36711);
    w.frame->UpdateCommand(on);
    w.frame->UpdateCommand(off);
    w.frame->UpdateCommand(dpp);
    EXPECT_TRUE(on.checked);
    EXPECT_FALSE(off.checked);
    EXPECT_FALSE(dpp.checked);

    // Compressed is refused while dots per pixel is in use.
    w.frame->RouteCommand(36711);
    // Taken after the dots-per-pixel command, so that the count shows whether the refused command
    // itself left an undo entry.
    const size_t undo = w.view->UndoList().Size();
    w.frame->RouteCommand(cmd::kCompressedTime);
    EXPECT_EQ(s.IsCompressed, 0);
    EXPECT_EQ(w.view->UndoList().Size(), undo);
}

TEST_F(CallViewTest, CustomLogarithmicRangeStartsAt10Hz) {
    // Replaces the dialog; returning true stands for OK with a lower limit of 0.
    CallViewServices::Instance().chooseFrequencyRange = [](QWidget*, int& isLog, int& fmin, int& fmax) {
        isLog = 1;
        fmin = 0;
        fmax = 50000000;
        return true;
    };
    CallWindow w = OpenCallWindow(main);
    w.frame->RouteCommand(cmd::kCustomFrequency);
    // A logarithmic scale has no place for 0, so the lower limit is raised to 10000, that is 10
    // Hz, while the upper one is kept as chosen.
    EXPECT_EQ(w.view->State().Fmin, 10000);
    EXPECT_EQ(w.view->State().Fmax, 50000000);
}

TEST_F(CallViewTest, DisplayModeCommandsToggleAndKeepTheAlternateMode) {
    CallWindow w = OpenCallWindow(main);
    w.frame->RouteCommand(cmd::kShowSlopeView);
    EXPECT_EQ(w.view->DisplayMode(), 0x01);
    EXPECT_EQ(theConfiguration.ViewType, 0x01);
    ViewCmdUI slope(cmd::kShowSlopeView);
    w.frame->UpdateCommand(slope);
    // The item of the mode in use also shows the V key, which switches the alternate view.
    EXPECT_EQ(slope.text, "Slo&pe\tv");
    EXPECT_TRUE(slope.checked);

    w.frame->RouteCommand(cmd::kShowSlopeView);  // the same mode again: back to frequency only
    EXPECT_EQ(w.view->DisplayMode(), 0);
    EXPECT_EQ(theConfiguration.ViewType, 0);
    // Switching off remembers the mode in ViewTypeAlt, so the alternate view can be brought back
    // later.
    EXPECT_EQ(theConfiguration.ViewTypeAlt, 0x01);
    EXPECT_EQ(w.view->log, (std::vector<std::string>{"ShowSlopeView", "ShowSlopeView"}));

    w.view->SetDisplayMode(0x80 | 0x02);  // vertical bit kept by every mode command
    w.frame->RouteCommand(cmd::kShowCyclesView);
    // The mode bits are replaced and the vertical bit stays: 0x82 with cycles chosen becomes 0x84.
    EXPECT_EQ(w.view->DisplayMode(), 0x84);
    ViewCmdUI alt(cmd::kToggleAlternateView), freqOnly(cmd::kShowFreqOnly);
    w.frame->UpdateCommand(alt);
    w.frame->UpdateCommand(freqOnly);
    // With a mode active the toggle item offers to switch it off, and the frequency-only item is
    // unchecked.
    EXPECT_EQ(alt.text, "SWITCH OFF ALT &VIEW\tv");
    EXPECT_FALSE(freqOnly.checked);
}

TEST_F(CallViewTest, KeysCharactersAndAccelerators) {
    CallWindow w = OpenCallWindow(main);
    ProbeView& v = *w.view;

    // A character without its key going down in this view: default processing.
    EXPECT_FALSE(v.OnChar('v'));

    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        unsigned scan;
        std::vector<std::string> log;
    };
    // Shift makes the number negative, and A counts as ten, hence -5 and -10. Both rows for 5 have
    // scan code 14 but different Qt keys, as platforms and layouts may report either. G is bound
    // to nothing and must log nothing.
    const Case cases[] = {
        {Qt::Key_5, Qt::ShiftModifier, "%", 14, {"OnNumberKey -5"}},
        {Qt::Key_Percent, Qt::ShiftModifier, "%", 14, {"OnNumberKey -5"}},  // by the key, not the character
        {Qt::Key_A, Qt::ShiftModifier, "A", 38, {"OnNumberKey -10"}},
        {Qt::Key_7, Qt::NoModifier, "7", 16, {"OnNumberKey 7"}},
        {Qt::Key_V, Qt::NoModifier, "v", 55, {"ToggleAlternateView"}},
        {Qt::Key_Home, Qt::NoModifier, "", 110, {"OnHomeKey"}},
        {Qt::Key_G, Qt::NoModifier, "g", 42, {}},
    };
    for (const auto& c : cases) {
        v.log.clear();
        // The scan code is passed along as the native one. Each press is followed by its release,
        // so no key is still down when the next row starts.
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.scan, 0, 0, c.text);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.mods, c.scan, 0, 0, c.text);
        QApplication::sendEvent(&v, &press);
        QApplication::sendEvent(&v, &release);
        EXPECT_EQ(v.log, c.log) << c.text.toStdString();
    }

    // Space toggles compressed, or stops a live display while recording.
    QTest::keyClick(&v, Qt::Key_Space);
    // The switch was off, so the first Space turns it on. The second one, sent while recording,
    // must stop the display and leave the switch alone.
    EXPECT_EQ(v.State().IsCompressed, 1);
    v.SetRecordingActive(true);
    v.log.clear();
    QTest::keyClick(&v, Qt::Key_Space);
    EXPECT_EQ(v.log, std::vector<std::string>{"StopLive"});
    EXPECT_EQ(v.State().IsCompressed, 1);

    // Accelerators are shortcuts of the view: Page Up becomes command 35601.
    v.activateWindow();
    // Qt fires shortcuts only in an active window with the focus in the right widget, hence the
    // activation and the wait before the keys.
    v.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    v.log.clear();
    QTest::keyClick(&v, Qt::Key_PageUp);
    QTest::keyClick(&v, Qt::Key_0, Qt::AltModifier);
    EXPECT_EQ(v.log, (std::vector<std::string>{"ReloadFilter", "FilterOff"}));
    // With this context a shortcut works only while the focus is in its own view. A window-wide
    // one would be ambiguous as soon as two call windows were open, and Qt then triggers neither
    // normally.
    for (QAction* a : v.actions()) EXPECT_EQ(a->shortcutContext(), Qt::WidgetWithChildrenShortcut);
}

TEST_F(CallViewTest, TabActivatesTheNextRegisteredView) {
    CallWindow a = OpenCallWindow(main);
    CallWindow b = OpenCallWindow(main);
    // Makes the start definite, as opening b may have activated it. The second Tab shows that the
    // order wraps from the last view to the first.
    main.area->setActiveSubWindow(a.frame);
    QTest::keyClick(a.view, Qt::Key_Tab);
    EXPECT_EQ(main.area->activeSubWindow(), b.frame);
    QTest::keyClick(b.view, Qt::Key_Tab);
    EXPECT_EQ(main.area->activeSubWindow(), a.frame);
}

TEST_F(CallViewTest, UndoKeeps32StatesAndRestoresThemInReverse) {
    CallWindow w = OpenCallWindow(main);
    ProbeView& v = *w.view;
    // Each command stores the state before it, 33 in all, and the list drops the oldest one.
    for (int i = 0; i < 33; ++i)
        w.frame->RouteCommand(cmd::kToggleScaleAbsolute);  // scale absolute, inverted each time
    EXPECT_EQ(v.UndoList().Size(), 32u);
    EXPECT_EQ(v.State().ScaleAbsolute, 0);  // started at 1, 33 inversions
    // The 32 undos lead back to the state after the first inversion, where the value is 0. The
    // starting value 1 was in the dropped entry and cannot be reached any more.
    for (int i = 0; i < 32; ++i) {
        const int before = v.State().ScaleAbsolute;
        w.frame->RouteCommand(cmd::kUndo);
        EXPECT_EQ(v.State().ScaleAbsolute, 1 - before) << i;
    }
    const std::string last = v.State().Write();
    // The written form is compared, so a change to another field that it records would show up
    // too.
    w.frame->RouteCommand(cmd::kUndo);  // a 33rd undo does nothing
    EXPECT_EQ(v.State().Write(), last);
}

TEST_F(CallViewTest, PresetsAndThePresetStore) {
    CallWindow w = OpenCallWindow(main);
    ProbeView& v = *w.view;
    v.State().DotSize = 9;
    v.StorePreset();
    v.State().DotSize = 16;
    // The first stored preset wins: the 16 is not taken over, and the restore below gives 9.
    v.StorePreset();  // already stored: kept as it was
    ViewCmdUI mark(cmd::kRestorePresetScales);
    w.frame->UpdateCommand(mark);
    EXPECT_TRUE(mark.checked);
    // Restoring uses the preset up, so the same command finds nothing the second time and leaves
    // the 1 in place.
    w.frame->RouteCommand(cmd::kRestorePresetScales);
    EXPECT_EQ(v.State().DotSize, 9);
    v.State().DotSize = 1;
    w.frame->RouteCommand(cmd::kRestorePresetScales);  // no preset any more: nothing
    EXPECT_EQ(v.State().DotSize, 1);

    // A second store, separate from the preset used above: it keeps the 1, and kRestorePreset
    // brings that back over the 4.
    v.SaveToPresetStore();
    v.State().DotSize = 4;
    platform::SendMessage(v.window(), msgVireta, 0, 0);  // unknown code: nothing
    SendViewState(&v, ViewStateChange::Of(ViewStateCode::kRestorePreset));
    EXPECT_EQ(v.State().DotSize, 1);
}

TEST_F(CallViewTest, LinkedViewsIgnoreTheirOwnEcho) {
    CallWindow a = OpenCallWindow(main);
    CallWindow b = OpenCallWindow(main);
    a.view->State().LinkViews = 1;
    b.view->State().LinkViews = 1;
    // The test sets the active view by hand, so it doesn't depend on which window the desktop has
    // activated.
    main.active = a.view;
    const int bScale = b.view->State().MicrosecondsPerPixel;

    a.view->SetMagnification(2500);
    EXPECT_EQ(a.view->State().MicrosecondsPerPixel, 2500);
    // The view changes only itself and reports code 58 to the main window once; it does not write
    // to the other view.
    EXPECT_EQ(b.view->State().MicrosecondsPerPixel, bScale);
    EXPECT_EQ(std::count(main.codes.begin(), main.codes.end(), 58), 1);

    // The same value again reports nothing.
    a.view->SetMagnification(2500);
    EXPECT_EQ(std::count(main.codes.begin(), main.codes.end(), 58), 1);

    // A view that is not the active one passes its changes to the active one.
    // The active view reports the change it applied again, and ignores
    // that echo as its own.
    b.view->SetDotSize(16);
    // The count goes from 1 to 3: one report from b, and one from a after it applied the change.
    EXPECT_EQ(a.view->State().DotSize, 16);
    EXPECT_EQ(std::count(main.codes.begin(), main.codes.end(), 58), 3);

    // kSkipNext makes the receiver keep the next change to itself.
    SendViewState(a.view, ViewStateChange::Of(ViewStateCode::kSkipNext));
    SendViewState(a.view, ViewStateChange::Of(ViewStateCode::kDotSize, 9));
    EXPECT_EQ(a.view->State().DotSize, 9);
    // The change is applied but not reported, so the count stays at 3.
    EXPECT_EQ(std::count(main.codes.begin(), main.codes.end(), 58), 3);

    // kStateOf gives the view's state, even while sending.
    const VRviewstate* state = nullptr;
    // The receiver writes a pointer through the given address. It points at the view's own state,
    // not at a copy, as the comparison of addresses shows.
    platform::Send(a.view, msgViewState, ViewStateCode::kStateOf, &state);
    EXPECT_EQ(state, &a.view->State());
}

TEST_F(CallViewTest, NewWindowsTakeTheFocusedSettingsButNotItsFile) {
    VRviewstate s;
    s.Path = "/data/night1/a.zc";
    s.DotSize = 9;
    s.IsRecordBuddy = 1;
    // New views read their start values from this text, so it has to be written before the window
    // is opened.
    theConfiguration.State = s.Write();

    CallWindow fresh = OpenCallWindow(main);
    EXPECT_EQ(fresh.view->State().DotSize, 9);
    // Without NextViewUsesState a new window takes over the appearance only; the path and the
    // buddy role would tie it to another window's recording.
    EXPECT_EQ(fresh.view->State().Path, "");
    EXPECT_EQ(fresh.view->State().IsRecordBuddy, 0);

    theConfiguration.NextViewUsesState = 1;
    CallWindow reopened = OpenCallWindow(main);
    EXPECT_EQ(reopened.view->State().Path, "/data/night1/a.zc");
    EXPECT_EQ(reopened.view->State().IsRecordBuddy, 1);
    // The flag serves one window: opening clears it, so the next one starts without a file again.
    EXPECT_EQ(theConfiguration.NextViewUsesState, 0);
}

TEST_F(CallViewTest, ClosingSavesTheWindowOnTheSavedWindowList) {
    CallWindow w = OpenCallWindow(main);
    w.frame->setGeometry(20, 30, 400, 300);
    w.view->State().StartIndex = 5;
    w.view->State().DotSize = 16;
    // The notice marks the view as closing first, and the document is closed only after that, as
    // on leaving the program.
    platform::Send(w.view, msgVireta, ViretaCode::kProgramClosing);
    EXPECT_TRUE(w.view->IsClosing());
    w.doc->OnCloseDocument();
    Flush();

    VRviewstate saved;
    saved.Read(theConfiguration.State0);
    // The newest entry of the window list is also the state that the next window starts from.
    EXPECT_EQ(theConfiguration.State, theConfiguration.State0);
    EXPECT_EQ(saved.DotSize, 16);
    // The position goes into the path behind a bar: StartIndex 5 gives "a.zc|5".
    EXPECT_EQ(saved.Path, "/data/night1/a.zc|5");
    // The rectangle holds edges, not sizes: left 20 plus width 400 gives 420, top 30 plus height
    // 300 gives 330.
    EXPECT_EQ(saved.RectFrame, (VRRect{20, 30, 420, 330}));
    EXPECT_TRUE(main.area->subWindowList().isEmpty());

    // Reopening from the list restores the rectangle.
    theConfiguration.PopRecentState();
    theConfiguration.NextViewUsesState = 1;
    CallWindow again = OpenCallWindow(main);
    EXPECT_EQ(again.frame->geometry(), QRect(20, 30, 400, 300));
}

TEST_F(CallViewTest, FocusWritesTheStateForTheNextWindow) {
    CallWindow w = OpenCallWindow(main);
    w.view->State().DotSize = 16;
    QFocusEvent in(QEvent::FocusIn);
    // Sent straight to the view, so the test doesn't depend on the desktop granting the focus.
    QApplication::sendEvent(w.view, &in);
    EXPECT_EQ(main.active, w.view);
    VRviewstate s;
    s.Read(theConfiguration.State);
    EXPECT_EQ(s.DotSize, 16);
}

TEST_F(CallViewTest, PendingOpenPathAndTitleBar) {
    // The lambdas hold this string by reference, so the view's clearing of the path is visible in
    // the test.
    std::string pending = "/data/night1/a.zc";
    CallViewServices::Instance().pendingOpenPath = [&] { return pending; };
    CallViewServices::Instance().clearPendingOpenPath = [&] { pending.clear(); };
    int reopened = 0;
    CallViewServices::Instance().reopenSavedWindow = [&] { ++reopened; };

    // The path differs from the pending one in letter case only and must still match.
    CallWindow opened = OpenCallWindow(main, "/Data/Night1/A.zc");
    CallWindow other = OpenCallWindow(main, "/data/night1/b.zc");
    EXPECT_EQ(platform::Send(opened.view, msgVireta, ViretaCode::kIsShellOpened), 1);
    // The first window used up the pending path, so the second is not taken for one opened from
    // the shell.
    EXPECT_EQ(platform::Send(other.view, msgVireta, ViretaCode::kIsShellOpened), 0);
    EXPECT_TRUE(pending.empty());

    // A recorder window keeps its title bar.
    other.view->State().IsRecorder = 1;
    ViewCmdUI item(cmd::kToggleTitleBar);
    other.frame->UpdateCommand(item);
    EXPECT_FALSE(item.enabled);
    other.frame->RouteCommand(cmd::kToggleTitleBar);
    // The command is refused even when it is sent directly, not only disabled in the menu.
    EXPECT_EQ(reopened, 0);
    EXPECT_EQ(other.view->State().HasTitle, 1);

    opened.frame->RouteCommand(cmd::kToggleTitleBar);
    Flush();
    // The title bar is changed by closing the window and opening it again: the state is saved with
    // HasTitle 0 and the reopening is requested once. The lambda only counts, so no new window
    // appears.
    EXPECT_EQ(reopened, 1);
    VRviewstate saved;
    saved.Read(theConfiguration.State0);
    EXPECT_EQ(saved.HasTitle, 0);
}

TEST_F(CallViewTest, FramesFromTheStoredState) {
    VRviewstate s;
    s.RectFrame = VRRect{10, 10, 50, 50};
    s.HasTitle = 0;
    theConfiguration.State = s.Write();
    VRChildFrame frame;
    // The stored rectangle is 40 by 40 and is enlarged to 200 by 200 from its top left corner: 10
    // + 200 = 210.
    EXPECT_EQ(frame.FrameRect(), (VRRect{10, 10, 210, 210}));
    frame.SetView(new ProbeView);
    frame.OnCreate(main.area);
    EXPECT_EQ(frame.geometry(), QRect(10, 10, 200, 200));
    EXPECT_FALSE(frame.windowFlags() & Qt::WindowTitleHint);
    frame.show();
    frame.resize(50, 50);
    // The frame is asked for 50 by 50, yet the view keeps at least 200 by 100.
    EXPECT_GE(frame.ActiveView()->width(), 200);
    EXPECT_GE(frame.ActiveView()->height(), 100);
    // The frame lives on the stack, so it is taken out of the area before it goes out of scope.
    main.area->removeSubWindow(&frame);
}

TEST_F(CallViewTest, ResizingRedrawsOnceWhenTheSizeSettles) {
    CallWindow w = OpenCallWindow(main);
    Flush();
    // The redraw of the window's first size comes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.view->RedrawDeferred(); }, 20000));
    // Counted only after the first drawing has settled; otherwise that redraw would be mixed up
    // with those caused by resizing.
    const int before = w.view->redraws;
    // Five sizes from 300 to 340 follow each other without the event loop running, so no redraw
    // can come between them.
    for (int i = 0; i < 5; ++i) w.frame->resize(300 + 10 * i, 300);
    EXPECT_TRUE(w.view->RedrawDeferred());
    EXPECT_EQ(w.view->redraws, before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.view->RedrawDeferred(); }, 2000));
    EXPECT_EQ(w.view->redraws, before + 1);
    ViewCmdUI size(cmd::kSizeNow);
    w.frame->UpdateCommand(size);
    // The item shows the drawing area of the view, not the outer size of the frame.
    EXPECT_EQ(size.text, std::to_string(w.view->ClientWidth()) + " x " + std::to_string(w.view->ClientHeight()));
}

TEST_F(CallViewTest, FilterFileDialogsRememberTheChoice) {
    std::vector<FileDialogRequest> asked;
    QString answer = "/filters/bats/long.vrf";
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    };
    theConfiguration.FilterPath = "/filters/old.vrf";
    CallWindow w = OpenCallWindow(main);
    w.frame->RouteCommand(cmd::kChooseFilterFile);
    EXPECT_EQ(theConfiguration.FilterPath, "/filters/bats/long.vrf");
    // The folder is cut from the chosen path and keeps its final slash.
    EXPECT_EQ(theConfiguration.FilterFolder, "/filters/bats/");
    // An empty answer is how the file dialog service reports Cancel.
    answer.clear();  // Cancel changes nothing
    w.frame->RouteCommand(cmd::kSaveFilterAs);
    EXPECT_EQ(theConfiguration.FilterPath, "/filters/bats/long.vrf");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[0].save);
    // The dialog starts at the path in use before the choice, which also shows that the
    // configuration is updated only afterwards.
    EXPECT_EQ(asked[0].initialPath, "/filters/old.vrf");
    EXPECT_TRUE(asked[0].filter.startsWith("Filter Files (*.vrf"));
    EXPECT_TRUE(asked[1].save);
    EXPECT_EQ(asked[1].defaultExtension, "vrf");

    w.frame->RouteCommand(cmd::kOpenScanDialog);  // no scan dialog in this program yet
    EXPECT_EQ(boxTexts, std::vector<std::string>{"new VRscan() failed"});
}

TEST_F(CallViewTest, StylesSaveAndLoad) {
    qwtest::QScratchDir dir{"quenfel_view"};
    const QString path = dir.filePath("style.cfg");
    // The same path answers both dialogs, so loading reads back what saving wrote.
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest&) { return path; };
    int reopened = 0;
    CallViewServices::Instance().reopenSavedWindow = [&] { ++reopened; };

    CallWindow w = OpenCallWindow(main);
    w.frame->setGeometry(5, 6, 320, 240);
    w.view->State().DotSize = 16;
    w.frame->RouteCommand(cmd::kSaveStyle);  // Save Style
    ASSERT_TRUE(QFileInfo::exists(path));

    w.view->State().DotSize = 1;
    w.frame->setGeometry(50, 60, 400, 300);
    // Taken just before loading: a whole style has to be a single undo step, however many settings
    // it changes.
    const size_t undo = w.view->UndoList().Size();
    w.frame->RouteCommand(cmd::kLoadStyle);  // Load Style: same title setting, no reopening
    EXPECT_EQ(w.view->State().DotSize, 16);
    EXPECT_EQ(w.view->UndoList().Size(), undo + 1);
    EXPECT_EQ(w.frame->geometry(), QRect(5, 6, 320, 240));
    EXPECT_EQ(reopened, 0);

    // A style with the other title setting closes and reopens the window.
    VRconfiguration other;
    // A style file is an ordinary saved configuration, whose State text holds the look of the
    // window.
    VRviewstate s;
    s.HasTitle = 0;
    s.RectFrame = VRRect{0, 0, 300, 300};
    other.State = s.Write();
    // Save reports success with 0, unlike the functions here that return 1.
    ASSERT_EQ(other.Save(path.toStdString()), 0);
    w.frame->RouteCommand(cmd::kLoadStyle);
    Flush();
    EXPECT_EQ(reopened, 1);
    // The replaced service only counts the request, so the old window is gone and none takes its
    // place.
    EXPECT_TRUE(main.area->subWindowList().isEmpty());
}

TEST_F(CallViewTest, CopyPutsTheWindowImageOnTheClipboard) {
    CallWindow w = OpenCallWindow(main);
    w.frame->resize(321, 234);
    w.frame->RouteCommand(cmd::kCopyWindowImage);
    const QImage image = QApplication::clipboard()->image();
    // The image has device pixels: on a screen with ratio 2 a frame of 321 by 234 gives 642 by
    // 468.
    EXPECT_EQ(image.size(), QSize(321, 234) * w.frame->devicePixelRatioF());
}

TEST_F(CallViewTest, ItemStatesOfTheAlternateViewSettings) {
    CallWindow w = OpenCallWindow(main);
    VRviewstate& s = w.view->State();
    w.frame->RouteCommand(cmd::kTbcFrequency50Hz);    // TBC frequency scale 50 kHz
    w.frame->RouteCommand(cmd::kSlopeTransitions80);  // slope transitions 80
    w.frame->RouteCommand(cmd::kSmoothingOver3);      // smoothing over 3
    // The alternate view's time items depend on this switch, so it is fixed here: the rows expect
    // F6 compressed to be available and checked, and F1 true time to be disabled.
    s.IsCompressed = 0;
    struct Case {
        int id;
        bool enabled;
        bool checked;
    };
    const Case cases[] = {
        {cmd::kTbcFrequency50Hz, true, true},    {cmd::kTbcFrequency100Hz, true, false},
        {cmd::kTbcTime500ms, true, false},       {cmd::kSlopeTransitions80, true, true},
        {cmd::kSlopeTransitions40, true, false}, {cmd::kSmoothingOver3, true, true},
        {cmd::kSmoothingNone, true, false},      {cmd::kAltCompressedF6, true, true},
        {cmd::kAltTrueTimeF1, false, false},     {cmd::kVerticalAlternateView, false, false},
    };
    // In the groups set above, only the chosen value is checked while its neighbours stay enabled.
    // The vertical item is bound to nothing and is therefore disabled.
    for (const auto& c : cases) {
        ViewCmdUI ui(c.id);
        w.frame->UpdateCommand(ui);
        EXPECT_EQ(ui.enabled, c.enabled) << c.id;
        EXPECT_EQ(ui.checked, c.checked) << c.id;
    }
    theConfiguration.RecordBuddyMode = 1;
    ViewCmdUI pass(cmd::kBuddyUpdateIfPassFilter), never(cmd::kBuddyNoUpdate);
    w.frame->UpdateCommand(pass);
    w.frame->UpdateCommand(never);
    EXPECT_TRUE(pass.checked);
    EXPECT_FALSE(never.checked);
}

TEST_F(CallViewTest, DrawTimeText) {
    CallWindow w = OpenCallWindow(main);
    std::string text;
    // Equal start and end ticks mean that no time has been measured, so only the label appears.
    w.view->SetTicksForTesting(1000, 1000);
    w.view->GetDrawTimeText(text);
    EXPECT_EQ(text, "Drawtime: ");
    // 2250 - 1000 = 1250 ms, shown in seconds with three decimals.
    w.view->SetTicksForTesting(1000, 2250);
    w.view->GetDrawTimeText(text);
    EXPECT_EQ(text, "Drawtime: 1.250 s");
    platform::Send(w.view, msgVireta, ViretaCode::kSendStatusText);
    // rfind from position 0 tests the beginning only; the time after the label is left open.
    EXPECT_EQ(main.statusText.rfind("Drawtime: ", 0), 0u);
}

namespace {

// Holds the start job on the worker until the view is being destroyed, as a
// busy machine may.
class SlowStartView : public QuenfelView {
public:
    // The flag is set under the lock, so the worker cannot miss it between its check and its wait.
    // StopWorker has to be called here, while the mutex, the condition and the DoWorkerJob
    // override still exist; in the base destructor they would be gone.
    ~SlowStartView() override {
        {
            std::lock_guard lock(m);
            destroying = true;
        }
        cv.notify_all();
        StopWorker();  // before the base destructor changes the type
    }
    // Atomic, because the worker sets it while the test thread polls it without the lock.
    std::atomic<bool> started{false};
    // Runs on the worker thread. Only the start job is held back; then it goes on to the normal
    // handling.
    void DoWorkerJob(int job, platform::MessagePayload& record) override {
        if (job == VyrThread::kStartJob) {
            started = true;
            std::unique_lock lock(m);
            // The condition is tested again on each wake-up, so neither a notice sent early nor a
            // spurious wake-up does harm.
            cv.wait(lock, [this] { return destroying; });
        }
        QuenfelView::DoWorkerJob(job, record);
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool destroying = false;
};

}  // namespace

TEST_F(CallViewTest, DestroyingAViewDuringItsStartJobIsSafe) {
    auto view = std::make_unique<SlowStartView>();
    ASSERT_EQ(view->PostNotifyTargetJob(), 1);
    // Ensures that the job is really inside the wait; otherwise the view might be destroyed before
    // the job had begun and the case would not be tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->started.load(); }, 2000));
    view.reset();  // waits for the job before the members go
    // Runs the event loop once more, so that an answer still on its way to the destroyed view
    // would show itself here.
    Pump();
}
