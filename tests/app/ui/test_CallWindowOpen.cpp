// The program's main road: a ZC file named on the command line opens
// through the zero-crossing document template in a call window, is loaded
// and filtered on the view's worker, fills the status panes, and the keys
// step on to the next file of its folder.
#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "app/ui/MainFrameCommandIds.h"
#include "tests/app/ui/ZcViewFixture.h"
#include "tests/core/ScratchFolder.h"
#include "app/StartupValues.h"
#include "app/ui/FileSelector.h"
#include "core/VRconfiguration.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRView.h"
#include "display/ui/QuenfelFrame.h"
#include "tests/support/OutputDir.h"
#include "formats/ViretaFile.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/OutputDir.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ui/ProgramStart.h"
#include "tests/support/ui/PumpUntil.h"

namespace {

using qwtest::PumpUntil;

// calls sweeping from 80 to 40 kHz, `gapUs` apart, division ratio 8.
void WriteRecording(const std::string& path, int calls, int gapUs) {
    // This start time comes back in the status pane as "Filetime: 20260714 2205 09", so a change
    // here has to be made in that expectation too.
    VRT64 start;
    start.SetDateTime(2026, 7, 14, 22, 5, 9, 0);
    // A failed ASSERT leaves only this helper and not the test that called it. The test then runs
    // on without its recording and fails later, when it opens the file.
    ASSERT_EQ(qwtest::WriteSweepCalls(path, calls, 40, gapUs, start), "");
}

// Base fixture for tests that start the whole program in the test process. The configuration, its
// name and its folders are globals, so they are put back to defaults both before and after each
// test. Without that, one test's settings would reach the next.
class CallWindowOpen : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        theConfiguration = VRconfiguration();
        theDefaultFolder.clear();
        theConfigFolder.clear();
        theConfigName = "default";
    }
    // The scratch folder is handed over as the root of the program's files, so settings written by
    // one start are found again by a later start within the same test.
    CQuenfelApp::StartOptions Options(const std::string& file) const {
        return qwtest::ProgramOptions(dir.path(), {file});
    }
    ScratchFolder dir;
    // Answers message boxes with OK while the fixture lives, so that an unexpected box does not
    // leave the test waiting for a user.
    platform::MessageBoxAnswerGuard boxes{[](const platform::MessageBoxRequest&) { return platform::IDOK; }};
};

// Finds the zero-crossing view to test. When no window is active it takes the first one in the
// list. The result is null when there is no call window or when the window found is of another
// kind, so callers assert on it before use.
VRView* ActiveZcView(CMainFrame* frame) {
    QMdiSubWindow* sub = frame->MdiArea()->activeSubWindow();
    if (!sub) sub = frame->MdiArea()->subWindowList().value(0);
    auto* own = qobject_cast<VRChildFrame*>(sub);
    return own ? qobject_cast<VRView*>(own->ActiveView()) : nullptr;
}

TEST_F(CallWindowOpen, CommandLineFileOpensFilteredWithPanesAndKeysStepOn) {
    dir.Folder("bats");
    const std::string a = dir.path() + "bats/a.zc", b = dir.path() + "bats/b.zc";
    WriteRecording(a, 5, 45000);
    WriteRecording(b, 3, 60000);

    CQuenfelApp app;
    // Declared after app and therefore destroyed before it, so the run never outlives the program
    // object it refers to.
    qwtest::ProgramRun appRun(app);
    ASSERT_TRUE(appRun.Start(Options(a)));
    CMainFrame* frame = app.MainFrame();
    frame->resize(1000, 650);
    frame->show();
    VRView* view = ActiveZcView(frame);
    ASSERT_NE(view, nullptr) << "the ZC template made a call window";
    view->ParentFrame()->setGeometry(0, 0, 900, 420);
    // 400 us per pixel: the calls spread over the plot of the picture.
    view->State().MicrosecondsPerPixel = 400;
    // The scale was written straight into the view's state, so a redraw is asked for explicitly.
    // At 400 us per pixel the four gaps of 45000 us between five calls take 180000 / 400 = 450
    // pixels, which fits the 900 pixel wide window.
    view->PostRedraw();
    ASSERT_TRUE(qwtest::SettleView(view));  // the resize settles and redraws
    EXPECT_EQ(view->DocumentPath(), a);
    // Loading and filtering finish on a worker, so events have to be pumped until the result
    // arrives. The condition is asserted again afterwards, so a wait that ended without it fails
    // here and not in a later check.
    PumpUntil([&] { return view->DataReady() && view->PointsDisplayed() > 0; });
    ASSERT_TRUE(view->DataReady());
    ASSERT_NE(view->Selector(), nullptr);
    EXPECT_EQ(view->Selector()->GetCurrentPath(), a) << "the file selector lists the file's folder";

    // The panes come from the view's rules through the main frame.
    frame->UpdateCommandStates();
    // The file is loaded a second time, apart from the view, to get its start time. The pane is
    // compared with that and then with a fixed text, which catches an error shared by the loader
    // and the view.
    ViretaFile f;
    ASSERT_TRUE(f.Load(a));
    const VRT64 t = f.GetStartTime();
    char filetime[64];
    std::snprintf(filetime, sizeof filetime, "Filetime: %4d%02d%02d %02d%02d %02d", t.GetYear(), t.GetMonth(),
                  t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond());
    EXPECT_EQ(frame->PaneText(121).toStdString(), filetime);
    EXPECT_EQ(frame->PaneText(121).toStdString(), "Filetime: 20260714 2205 09") << "the file's own start time";
    EXPECT_EQ(frame->PaneText(120).toStdString(), "Div: 8");
    // The count is right-aligned in twelve places, so the blanks in the pane text are part of what
    // is compared.
    char points[64];
    std::snprintf(points, sizeof points, "N points displayed: %12d", view->PointsDisplayed());
    EXPECT_EQ(frame->PaneText(122).toStdString(), points);
    EXPECT_EQ(frame->PaneText(105).toStdString(), "Filter: " + view->Display().filterText);

    // The cursor read-out over the plot.
    const VRRect plot = view->Display().plot1Rect;
    // A move with no button held, 50 pixels right of and 30 below the plot's corner. sendEvent
    // delivers it at once, so the view has handled it before the panes are updated.
    QMouseEvent move(QEvent::MouseMove, QPointF(plot.left + 50, plot.top + 30), QPointF(), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    frame->UpdateCommandStates();
    const std::string readout = frame->PaneText(102).toStdString();
    EXPECT_NE(readout.find("kHz st=     0"), std::string::npos) << readout;
    // "%6.3f" takes 6 characters, the blank 1 and "%03d" 3, so the first 's' stands at index 10,
    // as in " 1.600 000s". This holds as long as the seconds stay below 100.
    EXPECT_EQ(readout.find('s'), 10u) << "\"%6.3f %03ds\" first: " << readout;

    // The picture of the window.
    const QString out = QString::fromStdString(qwtest::OutDir());
    EXPECT_TRUE(frame->grab().save(out + "/zc_call_window.png"));
    // The recording beside its picture, for trying the program by hand.
    QFile::remove(out + "/zc_call_window.zc");
    // QFile::copy refuses to overwrite an existing file, which is why the copy of an earlier run
    // is removed first.
    QFile::copy(QString::fromStdString(a), out + "/zc_call_window.zc");

    // 'w' steps to the next file of the folder.
    view->setFocus();
    QTest::keyPress(view, Qt::Key_W, Qt::NoModifier);
    QTest::keyRelease(view, Qt::Key_W, Qt::NoModifier);
    // Both halves are needed: the path tells which file the selector stands on, and DataReady
    // tells that the view has data to show.
    PumpUntil([&] { return view->Selector()->GetCurrentPath() == b && view->DataReady(); });
    EXPECT_EQ(view->Selector()->GetCurrentPath(), b);
    EXPECT_TRUE(view->DataReady());

    // Menu commands and item states reach the view of the active call window;
    // an item that no rule of the view touches keeps its state.
    QAction* cycles = frame->CommandAction(cmd::kCyclesAxisTime);
    QAction* open = frame->CommandAction(cmd::kOpenAny);
    // Item states are refreshed only on this call, so it has to come before the checks below.
    frame->UpdateCommandStates();
    EXPECT_TRUE(cycles->isCheckable());
    // The check mark is the inverse of the state: the item is checked when CYCIsCycles is 0.
    EXPECT_EQ(cycles->isChecked(), view->State().CYCIsCycles == 0);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(frame->CommandAction(cmd::kAllBatsFilterButton)->isEnabled()) << "the zero-crossing view's own rule";
    EXPECT_TRUE(frame->RouteCommand(cmd::kPreviousFile)) << "Previous File";
    PumpUntil([&] { return view->Selector()->GetCurrentPath() == a && view->DataReady(); });
    EXPECT_EQ(view->Selector()->GetCurrentPath(), a);

    appRun.Exit();
}

// ---------------------------------------------------------------------------
// As a newcomer meets the program: a fresh configuration, several starts,
// bad files, names that are not ASCII, Exit with the selector open.

// The file the view of a call window shows.
std::string FileOf(QMdiSubWindow* sub) {
    // Works for any kind of call frame, not only the zero-crossing one. The selector's path is
    // preferred because it follows the user from file to file; the document's path serves a view
    // without a selector. A null window, another window type or a frame without a view gives an
    // empty string.
    auto* own = qobject_cast<QuenfelFrame*>(sub);
    QuenfelView* view = own ? own->ActiveView() : nullptr;
    if (!view) return {};
    return view->Selector() ? view->Selector()->GetCurrentPath() : view->DocumentPath();
}

std::string Line(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1, line.find('\r') - key.size() - 1);
    return "<none>";
}

// Adds to the base fixture what tests with several starts and with error messages need: the data
// folder, an orderly way to end a run, and a record of the message boxes shown.
class Newcomer : public CallWindowOpen {
protected:
    std::string Data() const { return dir.path() + "share/Quorst/QuenfelW/"; }
    // Starts, lets the windows settle, and ends the way the user does:
    // closing the main window (which stores the windows to reopen).
    static void Close(CQuenfelApp& app, qwtest::ProgramRun& run) {
        app.MainFrame()->close();
        run.Exit();
        // The next program object lives in the same process. Clearing the globals forces it to
        // take its settings from the files, as a new process would.
        Reset();
    }
    // Message texts in the order they appeared; tests index into it, so each step has to add
    // exactly the messages it expects. Declared before the guard, whose lambda writes to it, so it
    // is destroyed after the guard.
    std::vector<QString> shown;
    // Set up after the base fixture's guard and removed before it, so this one answers the boxes
    // during the test and records their texts on the way.
    platform::MessageBoxAnswerGuard answer{[this](const platform::MessageBoxRequest& r) {
        shown.push_back(r.text);
        return int(platform::IDOK);
    }};
};

TEST_F(Newcomer, ExitWithTheSelectorOpenEndsTheProgramAndWritesTheConfiguration) {
    const std::string a = dir.path() + "bats/a.zc";
    dir.Folder("bats");
    WriteRecording(a, 3, 45000);
    CQuenfelApp app;
    qwtest::ProgramRun appRun(app);
    ASSERT_TRUE(appRun.Start(Options(a)));
    VRView* view = ActiveZcView(app.MainFrame());
    ASSERT_NE(view, nullptr);
    PumpUntil([&] { return view->DataReady(); });
    // Selector() returns an interface that is not itself a widget, so visibility has to be asked
    // of the object behind it.
    auto* selector = dynamic_cast<QWidget*>(view->Selector());
    ASSERT_NE(selector, nullptr);
    view->Selector()->Present();
    ASSERT_TRUE(selector->isVisible());

    // File > Exit from the running program; the event loop must end by
    // itself (the watchdog ends it with 9 otherwise).
    QTimer::singleShot(0, app.MainFrame(), [&] { app.MainFrame()->RouteCommand(cmd::kExit); });
    // The zero timer above delays the Exit command until exec() is running; a quit requested
    // before the loop starts would have no effect. If the loop has not ended after 20 seconds, the
    // watchdog turns a hang into a failed comparison of 9 with 0.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(9); });
    watchdog.start(20000);
    EXPECT_EQ(QApplication::exec(), 0) << "Exit ended the program although the selector was shown";
    watchdog.stop();
    appRun.Exit();
    EXPECT_EQ(Line(Data() + "default.cfg", "RestoreFileNumber"), "1") << "the open window is restored next time";
}

TEST_F(Newcomer, CommandLineFileIsTheActiveWindowAndStartsDoNotAddWindows) {
    dir.Folder("bats");
    const std::string a = dir.path() + "bats/a.zc", b = dir.path() + "bats/b.zc";
    WriteRecording(a, 3, 45000);
    WriteRecording(b, 4, 45000);
    {
        // The block destroys this program before the loop below builds the next one. What it
        // leaves behind is the stored configuration with a's window in it.
        CQuenfelApp app;
        qwtest::ProgramRun appRun(app);
        ASSERT_TRUE(appRun.Start(Options(a)));
        Close(app, appRun);
    }
    // The first round restores a and opens b. The later rounds restore both and are given b once
    // more, so the count stays at 2 only if the named file reuses its restored window.
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        CQuenfelApp app;
        qwtest::ProgramRun appRun(app);
        ASSERT_TRUE(appRun.Start(Options(b)));
        QMdiArea* area = app.MainFrame()->MdiArea();
        QApplication::processEvents();
        EXPECT_EQ(area->subWindowList().size(), 2) << "a from the last run and b, each once";
        EXPECT_EQ(FileOf(area->currentSubWindow()), b) << "the named file's window is the active one";
        // Stacking order lists the windows from the bottom up, so the last one is in front.
        EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).last(), area->currentSubWindow()) << "in front";
        // The size check above does not stop the test, so this guard keeps the two index accesses
        // within the list.
        if (area->subWindowList().size() == 2) {
            EXPECT_NE(area->subWindowList()[0]->pos(), area->subWindowList()[1]->pos()) << "no window hides another";
        }
        Close(app, appRun);
        EXPECT_EQ(Line(Data() + "default.cfg", "RestoreFileNumber"), "2");
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(Newcomer, BadFilesAreReportedByEveryRouteAndLeaveNoWindowBehind) {
    dir.Folder("bats");
    const std::string good = dir.path() + "bats/a.zc";
    WriteRecording(good, 3, 45000);
    // 400 bytes that are no recording: long enough not to count as empty, so the "not a
    // zero-crossing file" message is reached and not the one for empty files.
    const std::string notZc = dir.Write("bats/b.zc", std::string(400, 'x'));
    const std::string empty = dir.Write("bats/empty.zc", "");
    const std::string missing = dir.path() + "bats/gone.zc";
    // Builds the exact text expected in the box. Both arguments go into one arg() call, which
    // replaces them together, so a % in the path cannot be taken for a place marker.
    auto message = [](const std::string& path, const char* reason) {
        return QStringLiteral("Cannot open %1\n\n%2").arg(QString::fromStdString(path), QString::fromUtf8(reason));
    };

    // The command line.
    CQuenfelApp app;
    qwtest::ProgramRun appRun(app);
    ASSERT_TRUE(appRun.Start(Options(notZc)));
    CMainFrame* frame = app.MainFrame();
    // Asserted, not merely expected, because the next line indexes into the list. The same pattern
    // repeats for each further message.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], message(notZc, "b.zc is not a zero-crossing file."));
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty()) << "no empty window";

    // File > Open, a drop, the recent files.
    QString chosen = QString::fromStdString(empty);
    // chosen is captured by reference, so assigning it later changes what the dialog answers:
    // first the empty file, further down the good one.
    app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest&) { return chosen; });
    frame->RouteCommand(cmd::kOpenAny);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], message(empty, "empty.zc is empty."));
    // The signal is emitted directly, which tests the handling of dropped files without building a
    // real drop event.
    emit frame->filesDropped({QString::fromStdString(missing)});
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2], message(missing, "gone.zc does not exist."));
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
    EXPECT_TRUE(app.RecentFiles()->Files().isEmpty()) << "failed files are no recent files";

    // The file selector of a window: choosing the bad entry.
    chosen = QString::fromStdString(good);
    frame->RouteCommand(cmd::kOpenAny);
    VRView* view = ActiveZcView(frame);
    ASSERT_NE(view, nullptr);
    PumpUntil([&] { return view->DataReady(); });
    auto* selector = dynamic_cast<FileSelector*>(view->Selector());
    ASSERT_NE(selector, nullptr);
    // The selector has to be shown before the click below, which needs the entry's place in a
    // laid-out list.
    selector->Present();
    QListWidget* list = selector->List();
    // An exact match is needed, as other entries of the folder also end in ".zc".
    const QList<QListWidgetItem*> items = list->findItems(QStringLiteral("b.zc"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
    // The report may come only after further events, so the test waits for the fourth message
    // before it reads the text.
    PumpUntil([&] { return shown.size() == 4u; });
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[3], message(notZc, "b.zc is not a zero-crossing file."));
    // Only the good file is listed: neither the three failed opens nor the failed choice in the
    // selector added an entry.
    EXPECT_EQ(app.RecentFiles()->Files(), QStringList{QString::fromStdString(good)});

    // With no call view left the file panes show their names only.
    // The good file's window still shows its time once its panes are updated.
    PumpUntil([&] {
        // The panes change only when they are updated, so the update is part of every poll.
        frame->UpdatePanes();
        return frame->PaneText(121).startsWith(QStringLiteral("Filetime: 2026"));
    });
    EXPECT_TRUE(frame->PaneText(121).startsWith(QStringLiteral("Filetime: 2026")))
        << frame->PaneText(121).toStdString();
    view->ParentFrame()->close();
    // Lets the closing finish, so that the pane update below no longer finds a call view.
    QApplication::processEvents();
    frame->UpdatePanes();
    EXPECT_EQ(frame->PaneText(120), QStringLiteral("Div: "));
    EXPECT_EQ(frame->PaneText(121), QStringLiteral("Filetime: "));
    EXPECT_EQ(frame->PaneText(122), QStringLiteral("N points displayed: "));
    appRun.Exit();
}

TEST_F(Newcomer, Utf8NamesRoundTripThroughTitles) {
    // The names mix Latin letters with marks and a Chinese character, so any step through a
    // narrower character set would change them.
    const std::string folder = dir.Folder("Nacht Ü 夜") + "/";
    const std::string file = folder + "Fledermaus ä é.zc";
    WriteRecording(file, 3, 45000);
    CQuenfelApp app;
    qwtest::ProgramRun appRun(app);
    ASSERT_TRUE(appRun.Start(Options(file)));
    VRView* view = ActiveZcView(app.MainFrame());
    ASSERT_NE(view, nullptr);
    PumpUntil([&] { return view->DataReady(); });
    EXPECT_EQ(view->DocumentPath(), file) << "the file system's bytes";
    const QString title = view->ParentFrame()->windowTitle();
    EXPECT_TRUE(title.endsWith(QString::fromUtf8(file.c_str()))) << title.toStdString();
    // The title is cut by its length in QString units, not in bytes: "ä" is one unit but two bytes
    // in UTF-8. Encoding the cut part has to give back the very bytes of the path.
    EXPECT_EQ(
        QFile::encodeName(title.right(static_cast<qsizetype>(QString::fromUtf8(file.c_str()).size()))).toStdString(),
        file);
    // The main window's title is the folder alone, with its closing slash.
    EXPECT_EQ(app.MainFrame()->windowTitle(), QString::fromUtf8(folder.c_str()));
    EXPECT_TRUE(shown.empty());
    appRun.Exit();
}

TEST_F(Newcomer, FreshStartSizesAndAScreenshotAt1600x1000) {
    dir.Folder("bats");
    const std::string a = dir.path() + "bats/A7142210_09.zc", b = dir.path() + "bats/A7142211_09.zc";
    WriteRecording(a, 5, 45000);
    WriteRecording(b, 3, 60000);
    CQuenfelApp app;
    qwtest::ProgramRun appRun(app);
    ASSERT_TRUE(appRun.Start(Options("")));
    CMainFrame* frame = app.MainFrame();
    // The normal geometry is the size outside the maximized state, so the check holds however the
    // window is first shown.
    EXPECT_GE(frame->normalGeometry().width(), 640) << "a fresh configuration: a main window of a useful size";
    EXPECT_GE(frame->normalGeometry().height(), 480);
    // The window has to be in its normal state before the fixed size is set, since the limits
    // below are measured against a 1600x1000 frame.
    frame->showNormal();
    frame->setGeometry(0, 0, 1600, 1000);
    QApplication::processEvents();

    // File > Open starts in the folder of the active window's file, else in
    // the folder last opened from (never the program's working folder).
    std::vector<CQuenfelApp::FileDialogRequest> asked;
    // Records each request and answers with an empty name, which counts as Cancel, so these File >
    // Open commands open nothing. It stays in place for the whole test and asked grows by one with
    // each command.
    app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest& r) {
        asked.push_back(r);
        return QString();
    });
    frame->RouteCommand(cmd::kOpenAny);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].initialFolder, QDir::homePath()) << "nothing opened yet";
    EXPECT_EQ(asked[0].nameFilters.first(), QStringLiteral("ZC Files (*.??# *.zc *.ZC)")) << "the patterns once";
    for (const std::string& file : {a, b})
        ASSERT_TRUE(app.OpenWithTemplate(129, QString::fromStdString(file)));  // as File > Open does
    // The room inside the MDI area, without tool bars and status bar. It is the measure for the
    // window sizes here and again after Cascade.
    const QSize room = frame->MdiArea()->viewport()->size();
    const QList<QMdiSubWindow*> windows = frame->MdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 2);
    for (QMdiSubWindow* w : windows) {
        EXPECT_GE(w->width(), room.width() / 2) << "a useful share of the main window";
        EXPECT_GE(w->height(), room.height() / 2);
    }
    EXPECT_NE(windows[0]->pos(), windows[1]->pos()) << "the second window a step beside the first";

    // The selector: wide enough for the tree and names, nothing cut.
    VRView* view = ActiveZcView(frame);
    ASSERT_NE(view, nullptr);
    PumpUntil([&] { return view->DataReady(); });
    auto* selector = dynamic_cast<FileSelector*>(view->Selector());
    ASSERT_NE(selector, nullptr);
    selector->Present();
    QApplication::processEvents();
    EXPECT_GE(selector->width(), 700);
    QListWidget* list = selector->List();
    // The listing comes from the folder, which holds just the two recordings written above.
    ASSERT_EQ(list->count(), 2);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_GE(list->visualItemRect(list->item(i)).width(),
                  list->fontMetrics().horizontalAdvance(list->item(i)->text()) + list->iconSize().width())
            << "the whole name shows";
    for (QPushButton* button : selector->findChildren<QPushButton*>())
        EXPECT_TRUE(selector->rect().contains(button->geometry())) << button->text().toStdString();

    // Tool-bar buttons show icons or words, never bare command numbers.
    for (QToolBar* bar : frame->findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (!action->isSeparator() && action->icon().isNull()) {
                bool number = false;
                // toInt sets the flag only when the whole text reads as a number, so a label such
                // as "129" fails and a word with a digit in it passes.
                action->iconText().toInt(&number);
                EXPECT_FALSE(number) << "tool bar " << bar->objectName().toStdString() << ": "
                                     << action->iconText().toStdString();
            }

    // The status panes hold their usual texts within the window.
    frame->SetPaneText(123, QStringLiteral("Drawtime: 0.024 s"));
    // Sample texts of the usual length are put in by hand, so the width check does not depend on
    // what the panes happen to show.
    frame->SetPaneText(102, QStringLiteral(" 1.600 000s  27.5kHz st=     0"));
    QApplication::processEvents();
    for (int id : {105, 102, 120, 121, 122, 123}) {
        auto* pane = frame->findChild<QLabel*>(QStringLiteral("pane%1").arg(id));
        ASSERT_NE(pane, nullptr);
        // A label's own position is relative to its parent, so it is mapped to the main window
        // before the right edge is compared.
        const QRect inFrame(pane->mapTo(frame, QPoint(0, 0)), pane->size());
        EXPECT_LE(inFrame.right(), frame->width()) << id;
        EXPECT_GE(pane->width(), pane->fontMetrics().horizontalAdvance(pane->text())) << id << " cut";
    }

    // The picture: the main window with the selector where it stands.
    QImage shot = frame->grab().toImage();
    {
        // The selector is a window of its own and missing from the frame's grab, so it is painted
        // in at its place on the screen, mapped to the frame. The block ends the painter before
        // the image is saved.
        QPainter p(&shot);
        p.drawPixmap(frame->mapFromGlobal(selector->frameGeometry().topLeft()), selector->grab());
    }
    EXPECT_TRUE(shot.save(QString::fromStdString(qwtest::OutPath("quenfelw_1600x1000.png"))));

    // Cascade keeps the windows at their useful size.
    frame->RouteCommand(cmd::kCascade);
    for (QMdiSubWindow* w : frame->MdiArea()->subWindowList()) {
        EXPECT_GE(w->width(), room.width() / 2);
        EXPECT_GE(w->height(), room.height() / 2);
    }

    const QString bats = QString::fromStdString(dir.path() + "bats");
    frame->RouteCommand(cmd::kOpenAny);
    // The second request is made with call windows open, the third below after all of them are
    // closed. Both have to name the folder of the recordings, but by different rules.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].initialFolder, bats) << "the active window's folder";
    frame->MdiArea()->closeAllSubWindows();
    // The closing has to be complete before the next command, or a window could still supply its
    // folder and the rule for the last folder would not be tested.
    QApplication::processEvents();
    frame->RouteCommand(cmd::kOpenAny);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].initialFolder, bats) << "the folder last opened from";
    appRun.Exit();
}

}  // namespace
