// Call views inside the program's main frame: registration, activation,
// linked views, the status pane, and the picture of an empty call window.
#include "display/ui/CallViewCommandIds.h"
#include "tests/display/ui/CallViewTestSupport.h"

#include "app/ui/CMainFrame.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/CommandActions.h"
#include "tests/support/ui/Offscreen.h"

#include <QAction>
#include <QDir>
#include <QTest>
#include <QMenuBar>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MainFrameCallView : public ::testing::Test {
protected:
    void SetUp() override {
        theConfiguration = VRconfiguration();
        CallViewServices::Instance() = CallViewServices();
        CallViewServices::Instance().makeFileSelector = [] { return std::make_unique<FakeSelector>(); };
        frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(frame->OnCreate(), 0);
        frame->resize(1100, 700);
        frame->show();
    }
    void TearDown() override {
        for (QMdiSubWindow* w : frame->MdiArea()->subWindowList())
            if (auto* f = qobject_cast<QuenfelFrame*>(w)) f->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame.reset();
        CallViewServices::Instance() = CallViewServices();
    }

    std::unique_ptr<CMainFrame> frame;
    platform::MessageBoxAnswerGuard boxes{[](const platform::MessageBoxRequest&) { return platform::IDOK; }};
};

QObject* AsObject(QuenfelView* v) { return v; }

}  // namespace

TEST_F(MainFrameCallView, RegistersActivatesAndLeaves) {
    CallWindow a = OpenCallWindow(frame->MdiArea());
    CallWindow b = OpenCallWindow(frame->MdiArea());
    EXPECT_EQ(frame->RegisteredViews(), (std::vector<QObject*>{AsObject(a.view), AsObject(b.view)}));

    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(a.view, &in);
    EXPECT_EQ(frame->ActiveView(), AsObject(a.view));

    // Tab: code 54 to the frame, which sends 55 to the next view.
    frame->MdiArea()->setActiveSubWindow(a.frame);
    QTest::keyClick(a.view, Qt::Key_Tab);
    EXPECT_EQ(frame->MdiArea()->activeSubWindow(), b.frame);

    // The status report lands in info pane 123.
    a.view->SetTicksForTesting(0, 0);
    platform::Send(a.view, msgVireta, ViretaCode::kSendStatusText);
    EXPECT_TRUE(frame->PaneText(123).startsWith("Drawtime: "));

    b.frame->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frame->RegisteredViews(), std::vector<QObject*>{AsObject(a.view)});
}

TEST_F(MainFrameCallView, LinkedChangesReachTheOtherViewsOnce) {
    CallWindow a = OpenCallWindow(frame->MdiArea());
    CallWindow b = OpenCallWindow(frame->MdiArea());
    CallWindow c = OpenCallWindow(frame->MdiArea());
    for (QuenfelView* v : {static_cast<QuenfelView*>(a.view), static_cast<QuenfelView*>(b.view)})
        v->State().LinkViews = 1;
    c.view->State().LinkViews = 1;
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(a.view, &in);  // a is the active view

    a.view->SetMagnification(1250);
    EXPECT_EQ(a.view->State().MicrosecondsPerPixel, 1250);
    EXPECT_EQ(b.view->State().MicrosecondsPerPixel, 1250);
    EXPECT_EQ(c.view->State().MicrosecondsPerPixel, 1250);

    // The receivers keep the change to themselves: nothing comes back to a
    // and nothing goes round again.
    const size_t undo = b.view->UndoList().Size();
    a.view->SetScaleAbsolute(0);
    EXPECT_EQ(b.view->State().ScaleAbsolute, 0);
    EXPECT_EQ(b.view->UndoList().Size(), undo + 1);
    EXPECT_EQ(a.view->UndoList().Size(), 1u);
}

TEST_F(MainFrameCallView, ScreenshotOfAnEmptyCallWindow) {
    VRviewstate s;
    s.RectFrame = VRRect{10, 10, 700, 440};
    theConfiguration.State = s.Write();
    theConfiguration.NextViewUsesState = 1;
    CallWindow w = OpenCallWindow(frame->MdiArea());
    w.frame->setWindowTitle("Call view");
    frame->MdiArea()->setActiveSubWindow(w.frame);
    w.frame->RouteCommand(cmd::kDotsPerPixel2);  // 2 dots per pixel

    // The call-view tool bar follows the view's check marks.
    QCoreApplication::processEvents();
    QToolBar* bar = frame->ToolBar(CMainFrame::kCallToolBar);
    ASSERT_NE(bar, nullptr);
    QAction* twoDots = nullptr;
    QAction* oneDot = nullptr;
    for (QAction* a : bar->actions()) {
        if (CommandActions::CommandIdOf(a) == cmd::kDotsPerPixel2) twoDots = a;
        if (CommandActions::CommandIdOf(a) == cmd::kDotsPerPixel1) oneDot = a;
    }
    ASSERT_TRUE(twoDots && oneDot);
    EXPECT_TRUE(twoDots->isChecked());
    EXPECT_FALSE(oneDot->isChecked());

    QTest::qWait(50);
    const QImage shot = frame->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(qwtest::SaveShot(shot, "QuenfelW-empty-call-view.png"));
}

// Every button of every tool bar shows an icon or a short text, and a tool
// tip made from its menu text: never a bare command number.
TEST_F(MainFrameCallView, ToolBarButtonsShowTextsOrIconsAndTips) {
    const QRegularExpression bareNumber(QStringLiteral("^\\s*\\d+\\s*$"));
    for (int barId : {101, 129, 181, 106}) {
        QToolBar* bar = frame->ToolBar(barId);
        ASSERT_NE(bar, nullptr) << barId;
        int buttons = 0;
        for (QAction* a : bar->actions()) {
            if (a->isSeparator()) continue;
            ++buttons;
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
            ASSERT_NE(button, nullptr) << barId;
            const QString id = QString::number(CommandActions::CommandIdOf(a));
            EXPECT_TRUE(!button->icon().isNull() || !button->text().trimmed().isEmpty()) << id.toStdString();
            EXPECT_FALSE(bareNumber.match(button->text()).hasMatch())
                << id.toStdString() << " " << button->text().toStdString();
            EXPECT_FALSE(a->toolTip().trimmed().isEmpty()) << id.toStdString();
            EXPECT_FALSE(bareNumber.match(a->toolTip()).hasMatch()) << id.toStdString();
            EXPECT_FALSE(a->toolTip().contains(QLatin1Char('&'))) << a->toolTip().toStdString();
        }
        EXPECT_GT(buttons, 0) << barId;
    }
    // Tips and short texts come from the command tables.
    EXPECT_EQ(frame->CommandAction(cmd::kNextFile)->toolTip(), "Go to next file in folder");
    EXPECT_EQ(frame->CommandAction(cmd::kTick250ms)->iconText(), "250ms");
    EXPECT_EQ(frame->CommandAction(cmd::kTick250ms)->toolTip(), "250 ms per tick");
    EXPECT_EQ(frame->CommandAction(cmd::kSetDragMagnify)->toolTip(), "Drag mouse to magnify call");
    EXPECT_FALSE(frame->CommandAction(cmd::kOpenFileDialog)->icon().isNull());
}

// Check marks and enabled states follow every change of the view's state at
// once: after keys, accelerators and linked changes, not only after a click
// on the bar.
TEST_F(MainFrameCallView, ToolBarStatesFollowKeysAndMessages) {
    CallWindow a = OpenCallWindow(frame->MdiArea());
    CallWindow b = OpenCallWindow(frame->MdiArea());
    frame->MdiArea()->setActiveSubWindow(a.frame);
    a.view->setFocus();
    QCoreApplication::processEvents();
    QAction* compressed = frame->CommandAction(cmd::kCompressedTime);
    QAction* oneSecond = frame->CommandAction(cmd::kTick1s);
    QAction* mark = frame->CommandAction(cmd::kToggleMarkCurrent);
    ASSERT_EQ(a.view->State().IsCompressed, 0);
    EXPECT_FALSE(compressed->isChecked());

    // Space toggles compressed time through the view's key handling.
    QTest::keyClick(a.view, Qt::Key_Space);
    QCoreApplication::processEvents();
    ASSERT_EQ(a.view->State().IsCompressed, 1);
    EXPECT_TRUE(compressed->isChecked());

    // An accelerator (F1: 1 s per tick) reaches the view through its shortcut.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(a.view, Qt::Key_F1);
    QCoreApplication::processEvents();
    ASSERT_EQ(a.view->State().MicrosecondsPerPixel, 25000);
    EXPECT_TRUE(oneSecond->isChecked());

    // The file selector marked the file; the next accelerator (Alt+M, which
    // a base view leaves to its derived views) shows it.
    static_cast<FakeSelector*>(a.view->Selector())->marked = true;
    QTest::keyClick(a.view, Qt::Key_M, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(mark->isChecked());

    // A change that arrives as a message (a linked view's magnification).
    SendViewState(a.view, ViewStateChange::Of(ViewStateCode::kMagnification, 12500));
    QCoreApplication::processEvents();
    EXPECT_FALSE(oneSecond->isChecked());
    EXPECT_TRUE(frame->CommandAction(cmd::kTick500ms)->isChecked());

    // Another window's state shows when it becomes active.
    frame->MdiArea()->setActiveSubWindow(b.frame);
    QCoreApplication::processEvents();
    EXPECT_FALSE(compressed->isChecked());
    EXPECT_FALSE(mark->isChecked());
}

namespace {

// A kind of call view with rows of its own in menus: a menu of its own and
// an item added to a menu of the main window, one with a key.
class MenuProbeView : public ProbeView {
public:
    const CommandTable<QuenfelView>& Commands() const override {
        static const CommandRow<QuenfelView> rows[] = {
            {{.first = cmd::kShowFreqOnly, .text = "Freq &Only", .keys = "Ctrl+Shift+F", .menu = "&Display"}},
            {{.first = cmd::kShowSlopeView, .text = "Slo&pe", .menu = "&Display|&Alternate"}},
            {{.first = cmd::kToggleMeasures, .text = "&Measures\tm", .menu = "&View"}},
        };
        static const CommandTable<QuenfelView> table(rows, &QuenfelView::BaseCommands());
        return table;
    }
};

QStringList MenuTitles(const CMainFrame& frame) {
    QStringList titles;
    for (QAction* a : frame.menuBar()->actions())
        if (a->isVisible()) titles << a->text();
    return titles;
}

}  // namespace

// Menus come from the tables: the main window's, and while a window of a
// kind is active, that kind's rows too; its keys are the view's shortcuts.
TEST_F(MainFrameCallView, MenusOfTheActiveKindComeFromItsTable) {
    const QStringList own{"&File", "&View", "&Tools", "Re&cord", "&Window", "&Help"};
    EXPECT_EQ(MenuTitles(*frame), own);
    ASSERT_NE(frame->Menu("&View"), nullptr);
    const int viewItems = frame->Menu("&View")->actions().size();

    CallWindow plain = OpenCallWindow(frame->MdiArea());
    CallWindow kind = OpenCallWindow(frame->MdiArea(), std::string(), new MenuProbeView);
    frame->MdiArea()->setActiveSubWindow(kind.frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuTitles(*frame), (QStringList{"&File", "&View", "&Tools", "Re&cord", "&Display", "&Window", "&Help"}));
    QMenu* display = frame->Menu("&Display");
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->actions().size(), 2);
    EXPECT_EQ(display->actions()[0], frame->CommandAction(cmd::kShowFreqOnly));
    ASSERT_NE(display->actions()[1]->menu(), nullptr);  // the submenu
    EXPECT_EQ(display->actions()[1]->menu()->actions().value(0), frame->CommandAction(cmd::kShowSlopeView));
    QMenu* view = frame->Menu("&View");
    ASSERT_EQ(view->actions().size(), viewItems + 2);  // a separator, then the kind's item
    EXPECT_TRUE(view->actions()[viewItems]->isSeparator());
    EXPECT_EQ(view->actions().back()->text(), "&Measures\tm");

    // The item runs the view's command and shows its state.
    kind.view->SetDisplayMode(QuenfelView::kModeSlope);
    kind.view->log.clear();
    frame->CommandAction(cmd::kShowFreqOnly)->trigger();
    EXPECT_EQ(kind.view->log, std::vector<std::string>{"ShowFreqOnly"});
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->CommandAction(cmd::kShowFreqOnly)->isChecked());

    // The kind's key is a shortcut of its view.
    kind.view->SetDisplayMode(QuenfelView::kModeSlope);
    kind.view->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    kind.view->log.clear();
    QTest::keyClick(kind.view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(kind.view->log, std::vector<std::string>{"ShowFreqOnly"});

    // Another kind active: its menus only.
    frame->MdiArea()->setActiveSubWindow(plain.frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuTitles(*frame), own);
    EXPECT_EQ(frame->Menu("&View")->actions().size(), viewItems);
    ASSERT_NE(frame->RecentFilesMenu(), nullptr);
    EXPECT_TRUE(frame->FileMenu()->actions().contains(frame->RecentFilesMenu()->menuAction()));
}
