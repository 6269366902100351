#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "positions/ui/TrackerDlg.h"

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
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<TrackerDlg*>(w); dlg && dlg->isVisible()) {
                seen = dlg->isModal();
                dlg->reject();
            }
    });
    tracker->trigger();
    EXPECT_TRUE(seen);
    frame.reset();
    theConfiguration = VRconfiguration();
}
