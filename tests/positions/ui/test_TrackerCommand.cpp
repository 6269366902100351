#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <memory>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "positions/ui/TrackerDlg.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/WhenShown.h"

// Tools > Tracker opens the tracker dialog, modal, as a user would find it.
TEST(TrackerCommand, MenuOpensTheTrackerDialog) {
    theConfiguration = VRconfiguration();
    TrackerDlg::RegisterCommand();  // as the program's start does
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    QAction* tracker = qwtest::MenuItem(frame->menuBar(), {"&Tools", "Tracker"});
    ASSERT_NE(tracker, nullptr);
    bool seen = false;
    auto answer = qwtest::WhenShown<TrackerDlg>([&](TrackerDlg* dlg) {
        seen = dlg->isModal();
        dlg->reject();
    });
    tracker->trigger();
    EXPECT_TRUE(seen);
    frame.reset();
    theConfiguration = VRconfiguration();
}
