// The zero-crossing view's display side as a user drives it: the title bar
// switch, context menus, paste of calls, printing and the view dialogs.
#include "tests/app/ui/ZcViewFixture.h"

#include <QMdiArea>

namespace {

using qwtest::PumpUntil;
using ZcViewDisplay = qwtest::ZcViewFixture;

TEST_F(ZcViewDisplay, TitleBarReopensTheSameRecordingWithoutItsCaption)
{
    ASSERT_EQ(view->State().HasTitle, 1);
    QAction* action = frame->CommandAction(33458);
    frame->UpdateCommandStates();
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(PumpUntil([&] { return FindView(); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->State().HasTitle, 0);
    EXPECT_EQ(view->Painter().file.GetPathName(), file);
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1);

    // And back: the caption returns, still on the same recording.
    frame->CommandAction(33458)->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(PumpUntil([&] { return FindView(); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->State().HasTitle, 1);
    EXPECT_EQ(view->Painter().file.GetPathName(), file);
}

}  // namespace
