// Call views inside the program's main frame: registration, activation,
// linked views, the status pane, and the picture of an empty call window.
#include "../../display/ui/CallViewTestSupport.h"

#include "app/ui/CMainFrame.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/ViewCommandUpdater.h"

#include <QAction>
#include <QDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MainFrameCallView : public ::testing::Test {
protected:
    void SetUp() override
    {
        theConfiguration = VRconfiguration();
        CallViewServices::Instance() = CallViewServices();
        CallViewServices::Instance().makeFileSelector = [] { return std::make_unique<FakeSelector>(); };
        frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(frame->OnCreate(), 0);
        frame->resize(1100, 700);
        frame->show();
    }
    void TearDown() override
    {
        for (QMdiSubWindow* w : frame->MdiArea()->subWindowList())
            if (auto* f = qobject_cast<QuenfelFrame*>(w))
                f->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame.reset();
        CallViewServices::Instance() = CallViewServices();
    }

    std::unique_ptr<CMainFrame> frame;
    platform::MessageBoxAnswerGuard boxes{[](const platform::MessageBoxRequest&) { return platform::IDOK; }};
};

QObject* AsObject(QuenfelView* v)
{
    return v;
}

}  // namespace

TEST_F(MainFrameCallView, RegistersActivatesAndLeaves)
{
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
    platform::SendMessage(a.view, msgVireta, 8, 0);
    EXPECT_TRUE(frame->PaneText(123).startsWith("Drawtime: "));

    b.frame->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frame->RegisteredViews(), std::vector<QObject*>{AsObject(a.view)});
}

TEST_F(MainFrameCallView, LinkedChangesReachTheOtherViewsOnce)
{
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

TEST_F(MainFrameCallView, ScreenshotOfAnEmptyCallWindow)
{
    VRviewstate s;
    s.RectFrame = VRRect{10, 10, 700, 440};
    theConfiguration.State = s.Write();
    theConfiguration.NextViewUsesState = 1;
    CallWindow w = OpenCallWindow(frame->MdiArea());
    w.frame->setWindowTitle("Call view");
    frame->MdiArea()->setActiveSubWindow(w.frame);
    w.frame->RouteCommand(36722);  // 2 dots per pixel

    // The call-view tool bar follows the view's check marks.
    ViewCommandUpdater updater([&] { return qobject_cast<QuenfelFrame*>(frame->MdiArea()->activeSubWindow()); });
    QToolBar* bar = frame->ToolBar(129);
    ASSERT_NE(bar, nullptr);
    updater.AttachToolBar(bar);
    QAction* twoDots = nullptr;
    QAction* oneDot = nullptr;
    for (QAction* a : bar->actions()) {
        updater.UpdateAction(a);
        if (ViewCommandUpdater::CommandIdOf(a) == 36722)
            twoDots = a;
        if (ViewCommandUpdater::CommandIdOf(a) == 36721)
            oneDot = a;
    }
    ASSERT_TRUE(twoDots && oneDot);
    EXPECT_TRUE(twoDots->isChecked());
    EXPECT_FALSE(oneDot->isChecked());

    QTest::qWait(50);
    const QImage shot = frame->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString out = qEnvironmentVariable("QW_OUT_DIR", QDir::tempPath());
    QDir().mkpath(out);
    EXPECT_TRUE(shot.save(out + "/QuenfelW-empty-call-view.png"));
}
