#pragma once
// The running program with one zero-crossing window open on twelve
// generated sweeps, at a fixed time scale, for tests that drive the view as
// a user does (menus, context menus, keys, dialogs).
#include "app/ui/CQuenfelApp.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/VRconfiguration.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRView.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/PumpUntil.h"

namespace qwtest {

class ZcViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearPendingQuit();
        Reset();
        VRT64 start;
        start.SetDateTime(2026, 7, 14, 22, 5, 9, 0);
        file = dir.Folder("bats") + "/a.zc";
        ASSERT_EQ(WriteSweepCalls(file, 12, 40, 45000, start), "");
        CQuenfelApp::StartOptions o;
        o.programPath = dir.path() + "QuenfelW";
        o.tokens = {o.programPath, file};
        o.dataHome = dir.path() + "share/";
        o.instanceFolder = QString::fromStdString(dir.Folder("run"));
        o.recentFiles = std::make_unique<RecentFileList>(
            std::make_unique<QSettings>(QString::fromStdString(dir.path() + "recent.ini"), QSettings::IniFormat));
        ASSERT_TRUE(app.InitInstance(std::move(o)));
        frame = app.MainFrame();
        frame->resize(1000, 650);
        frame->show();
        ASSERT_TRUE(FindView());
        view->ParentFrame()->setGeometry(0, 0, 900, 420);
        QTest::qWait(300);
        ASSERT_TRUE(Settle());
        view->State().ShowWholeFile = 0;
        view->State().MicrosecondsPerPixel = 400;
        view->PostRedraw();
        ASSERT_TRUE(Settle());
        view->setFocus();
    }
    void TearDown() override
    {
        if (frame)
            app.ExitInstance();
        Reset();
    }
    // A main window closed by an earlier test of the run ends the event
    // loop with QCoreApplication::exit; with no loop running that leaves the
    // quit pending, and every dialog's exec() would then return at once.
    // One pass of the application's loop clears it.
    static void ClearPendingQuit()
    {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    static void Reset()
    {
        theConfiguration = VRconfiguration();
        theDefaultFolder.clear();
        theConfigFolder.clear();
        theConfigName = "default";
    }
    // The view of the first child window (after a window was reopened too).
    bool FindView()
    {
        view = nullptr;
        QMdiSubWindow* sub = frame->MdiArea()->subWindowList().value(0);
        auto* own = qobject_cast<VRChildFrame*>(sub);
        view = own ? qobject_cast<VRView*>(own->ActiveView()) : nullptr;
        return view != nullptr;
    }
    // Waits for the posted jobs to finish and the display data to arrive.
    bool Settle()
    {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        VyrThread* worker = view->GetRunningWorker();
        if (!worker || !worker->PostJob([ran] { *ran = true; }))
            return false;
        if (!PumpUntil([&] { return ran->load(); }))
            return false;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return PumpUntil([&] { return view->DataReady() && view->Painter().buffersReady; });
    }

    ScratchDir dir{"zcview"};
    std::string file;
    CQuenfelApp app;
    CMainFrame* frame = nullptr;
    VRView* view = nullptr;
    platform::MessageBoxAnswerGuard boxes{[](const platform::MessageBoxRequest&) { return platform::IDOK; }};
};

}  // namespace qwtest
