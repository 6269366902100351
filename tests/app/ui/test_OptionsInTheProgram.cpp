// The Options command, the placement dialogs and the Window menu in the
// running program: the user opens them from the menus and the windows follow.
#include "tests/app/ui/ZcViewFixture.h"
#include "display/ui/CallViewCommandIds.h"
#include "tests/support/ui/WhenShown.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include "app/ui/PropOptions.h"
#include "app/ui/PropOptionsDisplay.h"
#include "app/ui/WindowChoice.h"
#include "app/ui/WindowSizer.h"
#include "display/QuenfelViewTables.h"
#include "display/ui/QuenfelFrame.h"
#include "tests/support/ui/Offscreen.h"

namespace {

using qwtest::PumpUntil;

// Drives the main window through its menu actions and checks what the dialogs do to the view on
// show. Triggering a dialog command blocks until the dialog closes, so a test first arms
// WhenShown, then triggers, and the armed step runs inside the dialog's own event loop. Locals
// that the step fills by reference are therefore complete when trigger() returns. Repaints and
// file loads may come later through the event loop, so those results are awaited with PumpUntil or
// Settle.
class OptionsInTheProgram : public qwtest::ZcViewFixture {
protected:
    // The pending answer goes before the base fixture takes the windows down, so it cannot act on
    // a dialog of a later test. The colour chooser is static and would otherwise stay set for the
    // tests that follow.
    void TearDown() override {
        answer_.reset();
        PropOptions::SetColourChooser({});
        ZcViewFixture::TearDown();
    }
    // Acts once on the modal window of type T when it shows, and closes it
    // when act did not.
    template <class T>
    void WhenShown(std::function<void(T*)> act) {
        // Assigning to answer_ drops an earlier answer, so one dialog at a time can be armed. The
        // reject() after act lets the blocked trigger() return even when act failed to press a
        // button.
        answer_ = qwtest::WhenShown<T>([act](T* w) {
            act(w);
            if (w->isVisible()) w->reject();
        });
    }
    // The action of a command as the menus hold it, after checking that it
    // sits in the named top menu (or one of its submenus) and is enabled.
    QAction* MenuItem(const QString& menu, int id) {
        // The menus are searched for this very action object, not for its text, so a second action
        // with the same caption would not pass.
        QAction* action = frame->CommandAction(id);
        bool listed = false;
        // A std::function rather than auto, because the lambda calls itself for submenus.
        std::function<void(QMenu*)> find = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                listed = listed || a == action;
                if (a->menu()) find(a->menu());
            }
        };
        find(frame->Menu(menu));
        EXPECT_TRUE(listed) << id << " under " << menu.toStdString();
        // The enabled state is brought up to date here; without this call the check would see the
        // state left by the last update.
        frame->UpdateCommandStates();
        EXPECT_TRUE(action->isEnabled()) << id;
        return action;
    }
    // Share of the view's picture painted in colour (a settings number).
    double ShareOf(int colour) {
        // RGB32 gives each pixel the same 0xffRRGGBB layout whatever format the grab had; the
        // masks below leave the top byte out of the comparison.
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Settings numbers hold red in the low byte, so 0x40c020 is red 0x20, green 0xc0, blue
        // 0x40 and has to be converted before it is compared with pixels.
        const QRgb want = PropOptionsPage::ToQColor(colour).rgb();
        long long n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) n += (shown.pixel(x, y) & 0xffffff) == (want & 0xffffff);
        return double(n) / (double(shown.width()) * shown.height());
    }

    // Owns the timer that waits for the dialog; it must live until trigger() has returned, or the
    // dialog would stay open with nobody to answer it.
    std::unique_ptr<QTimer> answer_;
};

TEST_F(OptionsInTheProgram, ViewOptionsRepaintTheViewAtOnceAndCancelTakesThemBack) {
    constexpr int kGreen = 0x40c020;
    const int background = view->State().ColourBack;
    // Later checks use the same 0.3 share, so the picture must start with at least that much
    // background for them to mean anything.
    ASSERT_GT(ShareOf(background), 0.3) << "the background fills most of the view";
    // Stands in for the colour dialog, so that no second modal window opens above the sheet;
    // returning true counts as OK there.
    PropOptions::SetColourChooser([](QWidget*, int& c) {
        c = kGreen;
        return true;
    });
    QAction* options = MenuItem(QStringLiteral("&View"), cmd::kOptions);

    double whileOpen = 0;
    QStringList pages;
    WhenShown<PropOptions>([&](PropOptions* s) {
        for (int i = 0; i < s->Tabs()->count(); ++i) pages << s->Tabs()->tabText(i);
        EXPECT_EQ(s->Tabs()->currentIndex(), 1) << "a call view opens on Display";
        s->Display()->findChild<QPushButton*>(QStringLiteral("button33509"))->click();
        s->Display()->DotRadio(3)->click();
        // Events are pumped while the sheet is still open, and the share is measured before
        // Cancel, which would undo the colour.
        PumpUntil([&] { return ShareOf(kGreen) > 0.3; }, 10000);
        whileOpen = ShareOf(kGreen);
        s->Buttons()->button(QDialogButtonBox::Cancel)->click();
    });
    options->trigger();
    EXPECT_EQ(pages, (QStringList{"General", "Display", "Record", "Alt Views", "Attribute Colours"}));
    EXPECT_GT(whileOpen, 0.3) << "the view repaints while the sheet is open";
    // The state and the picture are read after the view has come to rest, since taking the changes
    // back can start another repaint.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->State().ColourBack, background) << "Cancel takes the kept state back";
    EXPECT_EQ(view->State().DotSize, 4);
    EXPECT_TRUE(PumpUntil([&] { return ShareOf(kGreen) < 0.01; }, 10000));

    // The same with OK: the view keeps what it was shown, and the next sheet
    // opens on the page it closed on.
    WhenShown<PropOptions>([&](PropOptions* s) {
        s->Display()->findChild<QPushButton*>(QStringLiteral("button33509"))->click();
        s->Display()->DotRadio(3)->click();
        // Page 3 is Alt Views in the list checked above; OK stores this index in PO_Viretapage,
        // whereas the first sheet was cancelled.
        s->Tabs()->setCurrentIndex(3);
        s->Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    options->trigger();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->State().ColourBack, kGreen);
    EXPECT_EQ(view->State().DotSize, 16);
    EXPECT_EQ(theConfiguration.PO_Viretapage, 3);
    EXPECT_TRUE(PumpUntil([&] { return ShareOf(kGreen) > 0.3; }, 10000));
    EXPECT_TRUE(qwtest::SaveShot(view->grab(), QStringLiteral("options_green_background.png")));
}

TEST_F(OptionsInTheProgram, TheMainWindowsOptionsWithoutAViewHaveGeneralAndRecord) {
    // With no subwindow left, the same command has no view to serve and must fall back to the main
    // window's own page set.
    frame->MdiArea()->closeAllSubWindows();
    ASSERT_TRUE(PumpUntil([&] { return frame->MdiArea()->subWindowList().isEmpty(); }));
    QAction* options = MenuItem(QStringLiteral("&View"), cmd::kOptions);
    QStringList pages;
    WhenShown<PropOptions>([&](PropOptions* s) {
        for (int i = 0; i < s->Tabs()->count(); ++i) pages << s->Tabs()->tabText(i);
        s->Tabs()->setCurrentIndex(1);
        s->Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    options->trigger();
    EXPECT_EQ(pages, (QStringList{"General", "Record"}));
    // The page index goes to PO_NoViewpage, separate from the one a call view uses.
    EXPECT_EQ(theConfiguration.PO_NoViewpage, 1);
}

// Window > New Window: a second window of the file on show; not while the
// view records.
TEST_F(OptionsInTheProgram, NewWindowShowsTheFileAgainButNotWhileRecording) {
    QAction* newWindow = MenuItem(QStringLiteral("&Window"), cmd::kNewWindow);
    EXPECT_EQ(newWindow->text(), QStringLiteral("&New Window"));
    // The flag alone does not change the menu; the enabled state follows at the next
    // UpdateCommandStates, so each switch is followed by one.
    view->SetRecordingActive(true);
    frame->UpdateCommandStates();
    EXPECT_FALSE(newWindow->isEnabled()) << "disabled while recording";
    view->SetRecordingActive(false);
    frame->UpdateCommandStates();
    ASSERT_TRUE(newWindow->isEnabled());

    newWindow->trigger();
    const QList<QMdiSubWindow*> subs = frame->MdiArea()->subWindowList();
    ASSERT_EQ(subs.size(), 2);
    auto* second = qobject_cast<QuenfelFrame*>(frame->MdiArea()->currentSubWindow());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, view->ParentFrame()) << "the new window is the active one";
    // The new window exists at once, but its file may still be loading, hence the wait.
    EXPECT_TRUE(PumpUntil([&] { return second->ActiveView()->ShownFilePath() == file; }, 10000));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OptionsInTheProgram, PlacementAndSizeDialogsMoveTheWindow) {
    QMdiSubWindow* sub = view->ParentFrame();
    WhenShown<WindowChoice>([](WindowChoice* d) {
        d->HeightRadio(5)->click();  // lowest third
        d->WidthRadio(8)->click();   // third quarter
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    MenuItem(QStringLiteral("&View"), cmd::kChoosePlacement)->trigger();
    const QSize area = frame->MdiArea()->viewport()->size();
    // The four numbers are twelfths of the area, as left, top, right, bottom: the third quarter
    // across runs from 6 to 9, the lowest third down from 8 to 12.
    const VRRect want = QuenfelViewTables::PlacementRect(6, 8, 9, 12, area.width(), area.height());
    EXPECT_EQ(sub->geometry(), QRect(want.left, want.top, want.Width(), want.Height()));

    // Cancel leaves the window where it is.
    const QRect before = sub->geometry();
    // A different height is picked first, so an unchanged geometry shows that Cancel discarded the
    // choice rather than that there was none.
    WhenShown<WindowChoice>([](WindowChoice* d) {
        d->HeightRadio(0)->click();
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    MenuItem(QStringLiteral("&View"), cmd::kChoosePlacement)->trigger();
    EXPECT_EQ(sub->geometry(), before);

    WhenShown<WindowSizer>([](WindowSizer* d) {
        d->WidthBox()->lineEdit()->setText(QStringLiteral("480"));
        d->HeightBox()->lineEdit()->setText(QStringLiteral("240"));
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    MenuItem(QStringLiteral("&View"), cmd::kChooseSize)->trigger();
    // The size asked for is that of the client area, without frame and title bar, so ClientSize is
    // compared and not geometry().
    EXPECT_TRUE(PumpUntil([&] { return view->ParentFrame()->ClientSize() == QSize(480, 240); }, 5000))
        << view->ParentFrame()->ClientSize().width() << "x" << view->ParentFrame()->ClientSize().height();
}

}  // namespace
