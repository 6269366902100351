#pragma once
// The running program for tests that drive its windows as a user does
// (menus, context menus, keys, dialogs).
#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/VRconfiguration.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRView.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/ProgramStart.h"
#include "tests/support/ui/PumpUntil.h"

namespace qwtest {

// How far SettleView waits: the view's jobs posted so far have run, their
// display data has arrived, or the picture has been painted from it.
enum class SettleUntil { JobsRun, DataReady, Painted };

// Waits until a call view is still. A resize puts the view's redraw off
// until sizes have settled (QuenfelFrame::kResizeSettleMs): that redraw is
// waited for first, as a busy machine may post it late. Then a marker job
// after everything posted so far: once it has run, the results of the
// earlier jobs wait in the event queue before anything posted later.
inline bool SettleView(VRView* view, SettleUntil until = SettleUntil::Painted) {
    if (!PumpUntil([&] { return !view->RedrawDeferred(); })) return false;
    auto ran = std::make_shared<std::atomic<bool>>(false);
    VyrThread* worker = view->GetRunningWorker();
    if (!worker || !worker->PostJob([ran] { *ran = true; })) return false;
    if (!PumpUntil([&] { return ran->load(); })) return false;
    QCoreApplication::processEvents();
    if (until == SettleUntil::JobsRun) return true;
    QCoreApplication::processEvents();
    return PumpUntil(
        [&] { return view->DataReady() && (until == SettleUntil::DataReady || view->Painter().buffersReady); });
}

// The running program started on one recording, its first call window and
// the message boxes it showed (answered OK). Test classes derive from it and
// call StartProgram from their SetUp.
class RunningProgram : public ::testing::Test {
protected:
    explicit RunningProgram(const char* scratchName) : dir(scratchName) {}

    // Starts the program on path in a main window of the given size and
    // finds its call window.
    void StartProgram(const std::string& path, QSize size = QSize(1000, 650)) {
        ASSERT_TRUE(run.Start(ProgramOptions(dir.path(), {path})));
        frame = app.MainFrame();
        frame->resize(size);
        frame->show();
        ASSERT_TRUE(FindView());
    }
    void TearDown() override {
        run.Exit();
        Reset();
    }
    static void Reset() {
        theConfiguration = VRconfiguration();
        theDefaultFolder.clear();
        theConfigFolder.clear();
        theConfigName = "default";
    }
    // The view of the first call window (after a window was reopened too).
    bool FindView() {
        view = nullptr;
        for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
            if (auto* own = qobject_cast<VRChildFrame*>(sub); own && !view)
                view = qobject_cast<VRView*>(own->ActiveView());
        return view != nullptr;
    }
    // The first call window's view is still (SettleView).
    using Until = SettleUntil;
    bool Settle(Until until = Until::Painted) { return SettleView(view, until); }

    ScratchDir dir;
    CQuenfelApp app;
    ProgramRun run{app};
    CMainFrame* frame = nullptr;
    VRView* view = nullptr;
    std::vector<std::string> boxes;  // the texts of the message boxes shown
    platform::MessageBoxAnswerGuard answerBoxes{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return platform::IDOK;
    }};
};

// The running program with one zero-crossing window open on twelve
// generated sweeps (80 -> 40 kHz, 45 ms apart: several screens at 400 us
// per pixel), at that fixed time scale.
class ZcViewFixture : public RunningProgram {
protected:
    explicit ZcViewFixture(const char* scratchName = "zcview") : RunningProgram(scratchName) {}
    void SetUp() override {
        Reset();
        VRT64 start;
        start.SetDateTime(2026, 7, 14, 22, 5, 9, 0);
        file = dir.Folder("bats") + "/a.zc";
        ASSERT_EQ(WriteSweepCalls(file, 12, 40, 45000, start), "");
        StartProgram(file);
        view->ParentFrame()->setGeometry(0, 0, 900, 420);
        // The time scale is set once the opening and the redraw of the new
        // size have finished (the opening's answer carries the state it was
        // started with): with the whole file shown, the redraw of the new
        // size would scale the file to the plot.
        ASSERT_TRUE(Settle());
        view->State().ShowWholeFile = 0;
        view->State().MicrosecondsPerPixel = 400;
        view->PostRedraw();
        ASSERT_TRUE(Settle());
        view->setFocus();
    }

    std::string file;
};

}  // namespace qwtest
