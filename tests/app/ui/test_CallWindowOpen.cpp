// The program's main road: a ZC file named on the command line opens
// through the zero-crossing document template in a call window, is loaded
// and filtered on the view's worker, fills the status panes, and the keys
// step on to the next file of its folder.
#include "app/ui/CQuenfelApp.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "../../core/ScratchFolder.h"
#include "app/StartupValues.h"
#include "core/VRconfiguration.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRView.h"
#include "display/ui/QuenfelFrame.h"
#include "formats/ViretaFile.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/OutputDir.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ui/PumpUntil.h"

namespace {

using qwtest::PumpUntil;

// calls sweeping from 80 to 40 kHz, `gapUs` apart, division ratio 8.
void WriteRecording(const std::string& path, int calls, int gapUs)
{
    VRT64 start;
    start.SetDateTime(2026, 7, 14, 22, 5, 9, 0);
    ASSERT_EQ(qwtest::WriteSweepCalls(path, calls, 40, gapUs, start), "");
}

class CallWindowOpen : public ::testing::Test {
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
    CQuenfelApp::StartOptions Options(const std::string& file) const
    {
        CQuenfelApp::StartOptions o;
        o.programPath = dir.path() + "QuenfelW";
        o.tokens = {o.programPath, file};
        o.dataHome = dir.path() + "share/";
        o.instanceFolder = QString::fromStdString(dir.Folder("run"));
        o.recentFiles = std::make_unique<RecentFileList>(
            std::make_unique<QSettings>(QString::fromStdString(dir.path() + "recent.ini"), QSettings::IniFormat));
        return o;
    }
    ScratchFolder dir;
    platform::MessageBoxAnswerGuard boxes{[](const platform::MessageBoxRequest&) { return platform::IDOK; }};
};

VRView* ActiveZcView(CMainFrame* frame)
{
    QMdiSubWindow* sub = frame->MdiArea()->activeSubWindow();
    if (!sub)
        sub = frame->MdiArea()->subWindowList().value(0);
    auto* own = qobject_cast<VRChildFrame*>(sub);
    return own ? qobject_cast<VRView*>(own->ActiveView()) : nullptr;
}

TEST_F(CallWindowOpen, CommandLineFileOpensFilteredWithPanesAndKeysStepOn)
{
    dir.Folder("bats");
    const std::string a = dir.path() + "bats/a.zc", b = dir.path() + "bats/b.zc";
    WriteRecording(a, 5, 45000);
    WriteRecording(b, 3, 60000);

    CQuenfelApp app;
    ASSERT_TRUE(app.InitInstance(Options(a)));
    CMainFrame* frame = app.MainFrame();
    frame->resize(1000, 650);
    frame->show();
    VRView* view = ActiveZcView(frame);
    ASSERT_NE(view, nullptr) << "the ZC template made a call window";
    view->ParentFrame()->setGeometry(0, 0, 900, 420);
    // 400 us per pixel: the calls spread over the plot of the picture.
    view->State().MicrosecondsPerPixel = 400;
    view->PostRedraw();
    QTest::qWait(400);  // the resize settles and redraws
    EXPECT_EQ(view->DocumentPath(), a);
    PumpUntil([&] { return view->DataReady() && view->PointsDisplayed() > 0; });
    ASSERT_TRUE(view->DataReady());
    ASSERT_NE(view->Selector(), nullptr);
    EXPECT_EQ(view->Selector()->GetCurrentPath(), a) << "the file selector lists the file's folder";

    // The panes come from the view's rules through the main frame.
    frame->UpdateCommandStates();
    ViretaFile f;
    ASSERT_TRUE(f.Load(a));
    const VRT64 t = f.GetStartTime();
    char filetime[64];
    std::snprintf(filetime, sizeof filetime, "Filetime: %4d%02d%02d %02d%02d %02d", t.GetYear(), t.GetMonth(), t.GetDay(),
                  t.GetHour(), t.GetMinute(), t.GetSecond());
    EXPECT_EQ(frame->PaneText(121).toStdString(), filetime);
    EXPECT_EQ(frame->PaneText(121).toStdString(), "Filetime: 20260714 2205 09") << "the file's own start time";
    EXPECT_EQ(frame->PaneText(120).toStdString(), "Div: 8");
    char points[64];
    std::snprintf(points, sizeof points, "N points displayed: %12d", view->PointsDisplayed());
    EXPECT_EQ(frame->PaneText(122).toStdString(), points);
    EXPECT_EQ(frame->PaneText(105).toStdString(), "Filter: " + view->Display().filterText);

    // The cursor read-out over the plot.
    const VRRect plot = view->Display().plot1Rect;
    QMouseEvent move(QEvent::MouseMove, QPointF(plot.left + 50, plot.top + 30), QPointF(), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    frame->UpdateCommandStates();
    const std::string readout = frame->PaneText(102).toStdString();
    EXPECT_NE(readout.find("kHz st=     0"), std::string::npos) << readout;
    EXPECT_EQ(readout.find('s'), 10u) << "\"%6.3f %03ds\" first: " << readout;

    // The picture of the window.
    const QString out = QString::fromStdString(qwtest::OutDir());
    EXPECT_TRUE(frame->grab().save(out + "/zc_call_window.png"));
    // The recording beside its picture, for trying the program by hand.
    QFile::remove(out + "/zc_call_window.zc");
    QFile::copy(QString::fromStdString(a), out + "/zc_call_window.zc");

    // 'w' steps to the next file of the folder.
    view->setFocus();
    QTest::keyPress(view, Qt::Key_W, Qt::NoModifier);
    QTest::keyRelease(view, Qt::Key_W, Qt::NoModifier);
    PumpUntil([&] { return view->Selector()->GetCurrentPath() == b && view->DataReady(); });
    EXPECT_EQ(view->Selector()->GetCurrentPath(), b);
    EXPECT_TRUE(view->DataReady());

    // Menu commands and item states reach the view of the active call window;
    // an item that no rule of the view touches keeps its state.
    QAction* cycles = frame->CommandAction(33193);
    QAction* open = frame->CommandAction(57601);
    frame->UpdateCommandStates();
    EXPECT_TRUE(cycles->isCheckable());
    EXPECT_EQ(cycles->isChecked(), view->State().CYCIsCycles == 0);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(frame->CommandAction(33516)->isEnabled()) << "the zero-crossing view's own rule";
    EXPECT_TRUE(frame->RouteCommand(35851)) << "Previous File";
    PumpUntil([&] { return view->Selector()->GetCurrentPath() == a && view->DataReady(); });
    EXPECT_EQ(view->Selector()->GetCurrentPath(), a);

    app.ExitInstance();
}

}  // namespace
