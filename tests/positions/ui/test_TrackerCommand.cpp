#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <memory>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "positions/ui/TrackerDlg.h"
#include "tests/support/ui/WhenShown.h"

// Tools > Tracker opens the tracker dialog, modal, as a user would find it.
TEST(TrackerCommand, MenuOpensTheTrackerDialog)
{
    theConfiguration = VRconfiguration();
    TrackerDlg::RegisterCommand();  // as the program's start does
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    QAction* tracker = nullptr;
    for (QAction* m : frame->menuBar()->actions())
        if (m->menu() && m->text() == QStringLiteral("&Tools"))
            for (QAction* a : m->menu()->actions())
                if (a->text() == QStringLiteral("Tracker"))
                    tracker = a;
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
