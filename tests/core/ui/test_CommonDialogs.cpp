/*
 * Drives small shared dialogs and the window placement helper without a user, reading the results
 * back from their widgets and fields. The progress and scan windows are called directly and stay
 * open while the test goes on. The text box runs its own modal loop, so a timer set beforehand
 * does the typing from inside that loop. The placement test works with offsets from a reference
 * window, which lets a dialog return to the same relative spot after that window has moved.
 */
#include "core/ui/DialogFileProgress.h"
#include "core/ui/DialogLabelProgress.h"
#include "core/ui/DialogProgress.h"
#include "core/ui/ExecDlg.h"
#include "core/ui/TextInputBox.h"
#include "core/ui/WindowPositioner.h"
#include "tests/support/OutputDir.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {
QString OutDir() { return QString::fromStdString(qwtest::OutDir()); }
}  // namespace

TEST(DialogProgress, ScaledRangeMapsOntoTheBarAndIgnoresValuesOutside) {
    // The position is the value's share of the range times 1000000, rounded: 2 in 0..3 gives
    // 666667, not 666666, and 1 in 0..2000000 gives 0.5, which becomes 1. The ends themselves
    // count as inside, and a range may be given high end first.
    struct Case {
        double a, b, value;
        int expected;  // -1: unchanged from 123
    } cases[] = {
        {10, 20, 15, 500000}, {20, 10, 15, 500000}, {10, 20, 10, 0},   {10, 20, 20, 1000000}, {10, 20, 9, -1},
        {10, 20, 21, -1},     {0, 3, 1, 333333},    {0, 3, 2, 666667}, {0, 2000000, 1, 1},    {-5, 5, 0, 500000},
    };
    // One dialog serves all cases, so each new range also has to replace the mapping left by the
    // one before.
    DialogProgress d;
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), "Please Wait ....");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ".." << c.b << " @ " << c.value);
        d.SetScaledRange(c.a, c.b);
        EXPECT_EQ(d.Minimum(), 0);
        EXPECT_EQ(d.Maximum(), 1000000);
        // 123 is a marker that no case yields, which tells an ignored value apart from one clamped
        // to either end.
        d.SetPos(123);
        d.SetScaledPos(c.value);
        EXPECT_EQ(d.Pos(), c.expected < 0 ? 123 : c.expected);
    }
    // Equal ends keep the previous mapping (here -5..5) but reset the range.
    d.SetRange(0, 10);
    // A zero-width range cannot scale anything. The maximum was just set to 10, so 1000000 proves
    // the reset, and 0 lands in the middle of the kept -5..5.
    d.SetScaledRange(7, 7);
    EXPECT_EQ(d.Maximum(), 1000000);
    d.SetScaledPos(0);
    EXPECT_EQ(d.Pos(), 500000);

    // Ends given in the wrong order are swapped.
    d.SetRange(100, 0);
    EXPECT_EQ(d.Minimum(), 0);
    EXPECT_EQ(d.Maximum(), 100);

    d.SetScaledRange(0, 100);
    d.SetScaledPos(42);
    EXPECT_TRUE(d.grab().save(OutDir() + "/DialogProgress.png"));
}

TEST(ProgressWindows, LabelAndFileProgressShowTheirLatestText) {
    // Unlike DialogProgress, this window stays hidden until it is created. A label set before then
    // is kept and appears on creation.
    DialogLabelProgress l;
    EXPECT_FALSE(l.isVisible());
    l.SetLabel("before");  // no window yet: stored only
    EXPECT_TRUE(l.CreateWithTitle("Please Wait: Loading GPS fixes, Hit ESC to Quit"));
    EXPECT_TRUE(l.isVisible());
    EXPECT_EQ(l.windowTitle(), "Please Wait: Loading GPS fixes, Hit ESC to Quit");
    // The label is looked up by its object name, so that name has to stay as it is.
    EXPECT_EQ(l.findChild<QLabel*>("static3001")->text(), "before");
    l.SetLabel("1200 fixes");
    EXPECT_EQ(l.findChild<QLabel*>("static3001")->text(), "1200 fixes");
    EXPECT_EQ(l.label, "1200 fixes");

    DialogFileProgress f;
    f.Create();
    EXPECT_EQ(f.windowTitle(), "Please Wait ....");
    f.ShowText("a.zc");
    f.ShowText("b.zc");
    // Two texts but one row: each call replaces the text before it.
    ASSERT_EQ(f.List()->count(), 1);
    EXPECT_EQ(f.List()->item(0)->text(), "b.zc");
}

TEST(ExecDlg, StopButtonRaisesTheFlagAndTextsReachTheWindow) {
    ExecDlg d;
    // Leftovers as from an earlier run; Create has to clear them, or a new scan would start with
    // the stop flag already raised.
    d.stopRequested = 1;
    d.folderText = "old";
    d.Create();
    EXPECT_EQ(d.windowTitle(), "Executing Scan");
    EXPECT_EQ(d.stopRequested, 0);
    EXPECT_TRUE(d.folderText.isEmpty());
    d.folderText = "/data/night1/";
    d.fileText = "A1B2C3D4.12#";
    // Changing the two fields is followed by this call, which brings them to the labels.
    d.UpdateTexts();
    EXPECT_EQ(d.findChild<QLabel*>("static1102")->text(), "/data/night1/");
    EXPECT_EQ(d.findChild<QLabel*>("static1104")->text(), "A1B2C3D4.12#");
    EXPECT_EQ(d.StopButton()->text(), "STOP");
    QTest::mouseClick(d.StopButton(), Qt::LeftButton);
    EXPECT_EQ(d.stopRequested, 1);
}

TEST(TextInputBox, OpensWithTitleTextAndFocusAndReturnsWhatWasTyped) {
    for (bool ok : {true, false}) {
        TextInputBox box;
        box.title = "Please enter new filename";
        box.text = "old.txt";
        bool focused = false;
        QString shownTitle, shownText;
        // exec blocks, so the checks of the open box run from a zero timer that fires once its
        // event loop is running. What they see is copied into locals and compared after exec
        // returns.
        QTimer::singleShot(0, &box, [&] {
            shownTitle = box.windowTitle();
            shownText = box.Edit()->text();
            focused = box.focusWidget() == box.Edit();  // the window may be inactive offscreen
            // Emptied first, or the typed name would be added to old.txt.
            box.Edit()->clear();
            QTest::keyClicks(box.Edit(), "new.txt");
            if (ok)
                QTest::keyClick(box.Edit(), Qt::Key_Return);  // the default button
            else
                box.reject();
        });
        const int result = box.exec();
        EXPECT_EQ(shownTitle, "Please enter new filename");
        EXPECT_EQ(shownText, "old.txt");
        EXPECT_TRUE(focused);
        // Return accepts the box and gives 1, reject gives 0.
        EXPECT_EQ(result, ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(box.text, "new.txt");
        }
    }
}

TEST(WindowPositioner, ReturnsToTheRememberedPlaceOrFallsBackInsideTheReference) {
    QWidget ref;
    ref.setGeometry(200, 100, 800, 600);
    ref.show();
    QWidget dlg;
    dlg.setGeometry(0, 0, 300, 200);
    dlg.show();
    // The edge cases below are derived from measured rectangles rather than from 800 x 600 and 300
    // x 200, so they hold whatever ScreenRect counts as part of a window.
    const QRect refRect = WindowPositioner::ScreenRect(&ref);
    const QSize dlgSize = WindowPositioner::ScreenRect(&dlg).size();

    struct Case {
        QPoint remembered;  // relative to the reference's top-left
        // True only if the dialog would lie strictly inside the reference on all four sides;
        // merely touching an edge already counts as not fitting.
        bool fits;
    } cases[] = {
        {{50, 40}, true},
        {{1, 1}, true},
        {{0, 40}, false},                                    // on the left edge
        {{50, 0}, false},                                    // on the top edge
        {{refRect.width() - dlgSize.width(), 40}, false},    // right edge touches
        {{50, refRect.height() - dlgSize.height()}, false},  // bottom edge touches
        {{-30, 40}, false},
        {{5000, 5000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.remembered.x() << "," << c.remembered.y());
        // The remembered size of 10 x 10 must have no effect: PlaceDialog moves the dialog but
        // keeps its size.
        WindowPositioner::PlaceDialog(&ref, &dlg, QRect(c.remembered, QSize(10, 10)));
        const QRect placed = WindowPositioner::ScreenRect(&dlg);
        EXPECT_EQ(placed.size(), dlgSize);
        // A place that does not fit is replaced by a fixed offset of 100, 50 from the reference's
        // corner.
        EXPECT_EQ(placed.topLeft(), refRect.topLeft() + (c.fits ? c.remembered : QPoint(100, 50)));
    }

    // Remembered and placed again after the reference moved: moves with it.
    WindowPositioner::PlaceDialog(&ref, &dlg, QRect(QPoint(70, 60), dlgSize));
    // GetChildRect gives the position relative to the reference, in the form PlaceDialog takes, so
    // the pair can save and restore a place.
    const QRect remembered = WindowPositioner::GetChildRect(&ref, &dlg);
    EXPECT_EQ(remembered.topLeft(), QPoint(70, 60));
    ref.move(ref.pos() + QPoint(33, 22));
    WindowPositioner::PlaceDialog(&ref, &dlg, remembered);
    EXPECT_EQ(WindowPositioner::ScreenRect(&dlg).topLeft(),
              WindowPositioner::ScreenRect(&ref).topLeft() + QPoint(70, 60));

    // PlaceWindow takes the size rectangle's size; a reference smaller than
    // the window always falls back.
    WindowPositioner::PlaceWindow(&ref, &dlg, QRect(10, 10, 1, 1), QRect(5, 5, 900, 700));
    // The window takes 900 x 700 from the last rectangle, not 1 x 1 from the first. That is larger
    // than the reference, so the remembered 10, 10 gives way to the fallback offset.
    EXPECT_EQ(WindowPositioner::ScreenRect(&dlg).size(), QSize(900, 700));
    EXPECT_EQ(WindowPositioner::ScreenRect(&dlg).topLeft(),
              WindowPositioner::ScreenRect(&ref).topLeft() + QPoint(100, 50));
}
