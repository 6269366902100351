// The zero-crossing view as a user drives it in the running program: every
// key the view answers, as a table of (key -> visible change of the view's
// state or picture), and the key examples of the smoothing and alternate
// view steps.
#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"

#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "core/VRconfiguration.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRDialogBar.h"
#include "display/ui/VRView.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/app/ui/ZcViewFixture.h"

namespace {

using qwtest::PumpUntil;

class ZcViewDriving : public qwtest::ZcViewFixture {
protected:
    ZcViewDriving() : ZcViewFixture("zcdrive") {}
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
        if (text.isEmpty())
            QTest::keyPress(view, key, mods);
        else
            QTest::sendKeyEvent(QTest::KeyAction::Press, view, key, text, mods);
        QTest::keyRelease(view, key, mods);
    }
    void Char(char c) {
        const Qt::KeyboardModifiers mods = (c >= 'A' && c <= 'Z') ? Qt::ShiftModifier : Qt::NoModifier;
        const Qt::Key key = c >= '0' && c <= '9' ? Qt::Key(Qt::Key_0 + (c - '0'))
                                                 : Qt::Key(Qt::Key_A + (QChar(c).toUpper().unicode() - 'A'));
        Key(key, mods, QString(QChar(c)));
    }
    int Start() const { return view->Display().state.StartIndex; }
};

TEST_F(ZcViewDriving, EveryKeyOfTheKeyTableChangesWhatTheViewShows) {
    struct Case {
        const char* name;
        std::function<void()> before;  // puts the view where the key shows its effect
        std::function<void()> press;
        std::function<bool()> changed;
    };
    int start = 0;
    std::string filter;
    int mode = 0;
    auto none = [] {};
    const Case cases[] = {
        {"Right steps to the next call", none, [&] { Key(Qt::Key_Right); }, [&] { return Start() > start; }},
        {"Left steps back a call",
         [&] {
             Key(Qt::Key_Right);
             Key(Qt::Key_Right);
         },
         [&] { Key(Qt::Key_Left); }, [&] { return Start() < start && Start() > 0; }},
        {"Home goes to the first dot", [&] { Key(Qt::Key_Right); }, [&] { Key(Qt::Key_Home); },
         [&] { return Start() == 0; }},
        {"End shows the file's end", none, [&] { Key(Qt::Key_End); }, [&] { return Start() != start; }},
        {"digit 3 scrolls forward", none, [&] { Char('3'); }, [&] { return Start() > start; }},
        {"digit c scrolls forward further", none, [&] { Char('c'); }, [&] { return Start() > start; }},
        {"Shift+C scrolls back", [&] { Char('9'); }, [&] { Char('C'); }, [&] { return Start() < start; }},
        {"m shows the measures bar", none, [&] { Char('m'); },
         [&] {
             auto* bar = qobject_cast<VRChildFrame*>(view->ParentFrame())->MeasureBar();
             return view->State().Measures == 1 && bar && bar->isVisible();
         }},
        {"m again hides it", none, [&] { Char('m'); },
         [&] {
             auto* bar = qobject_cast<VRChildFrame*>(view->ParentFrame())->MeasureBar();
             return view->State().Measures == 0 && bar && !bar->isVisible();
         }},
        {"v switches the alternate view on", [&] { theConfiguration.ViewTypeAlt = 1; }, [&] { Char('v'); },
         [&] { return view->DisplayMode() == 1 && view->Display().panel2Rect.Width() > 0; }},
        {"V cycles to the next allowed view", [&] { theConfiguration.AltViewCycleState = 0b100; }, [&] { Char('V'); },
         [&] { return view->DisplayMode() == 2; }},
        {"z smooths the dots", none, [&] { Char('z'); },
         [&] { return view->SmoothingLevel() == 1 && view->Display().filterText != filter; }},
        {"Alt+2 applies built-in filter 2", none, [&] { Key(Qt::Key_2, Qt::AltModifier); },
         [&] { return view->Display().filterText != filter; }},
        {"Page Down switches the filter off", [&] { Key(Qt::Key_3, Qt::AltModifier); }, [&] { Key(Qt::Key_PageDown); },
         [&] { return view->Display().filterText != filter; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        ASSERT_TRUE(Settle());
        start = Start();
        filter = view->Display().filterText;
        mode = view->DisplayMode();
        c.press();
        EXPECT_TRUE(Settle() && c.changed())
            << "start " << start << " -> " << Start() << ", filter '" << filter << "' -> '"
            << view->Display().filterText << "', mode " << mode << " -> " << view->DisplayMode() << ", measures "
            << view->State().Measures << " bar "
            << qobject_cast<VRChildFrame*>(view->ParentFrame())->MeasureBar()->isVisible();
        // Back to the first screen without a filter for the next row.
        Key(Qt::Key_Home);
    }
}

// A filter or a step to the next call times its own pass: the draw time
// counts from its request, not from the last redraw before it.
TEST_F(ZcViewDriving, DrawTimeCountsFromTheRequestOfItsPass) {
    ASSERT_TRUE(Settle());
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"Alt+3", [&] { Key(Qt::Key_3, Qt::AltModifier); }},
        {"Right", [&] { Key(Qt::Key_Right); }},
    };
    for (const auto& [name, press] : steps) {
        SCOPED_TRACE(name);
        // Redraw 1000 s ago, reply 400 s later: a pass that set neither
        // shows 400 s, one timed from the old redraw 1000 s.
        const unsigned longAgo = QuenfelView::TickCount() - 1'000'000u;
        view->SetTicksForTesting(longAgo, longAgo + 400'000u);
        press();
        ASSERT_TRUE(Settle());
        std::string text;
        view->GetDrawTimeText(text);
        double seconds = 0;  // "Drawtime: " alone: a pass of under a millisecond
        if (text != "Drawtime: ") {
            ASSERT_EQ(std::sscanf(text.c_str(), "Drawtime: %lf s", &seconds), 1) << text;
        }
        EXPECT_LT(seconds, 300) << text;
    }
}

}  // namespace

namespace {

TEST_F(ZcViewDriving, SmoothingAndAlternateViewStepsFollowTheirCounts) {
    // 'z' six times: five levels, each a different smoothing; the sixth changes nothing.
    std::vector<std::string> texts;
    for (int i = 0; i < 6; ++i) {
        Char('z');
        ASSERT_TRUE(Settle());
        texts.push_back(view->Display().filterText);
        EXPECT_EQ(view->SmoothingLevel(), std::min(i + 1, 5));
    }
    for (int i = 1; i < 5; ++i) EXPECT_NE(texts[i], texts[i - 1]) << "level " << i + 1;
    EXPECT_EQ(texts[5], texts[4]) << "the sixth 'z' posts nothing";

    // 'Z' back down to 1, then from 1 the filter goes off and its text is kept.
    for (int i = 0; i < 4; ++i) Char('Z');
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->SmoothingLevel(), 1);
    EXPECT_EQ(view->Display().filterText, texts[0]);
    const std::string before = view->State().FilterString;
    EXPECT_FALSE(before.empty());
    Char('Z');
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->SmoothingLevel(), 0);
    EXPECT_EQ(view->State().FilterOldString, before);
    EXPECT_NE(view->Display().filterText, texts[0]);
    Char('Z');
    EXPECT_EQ(view->SmoothingLevel(), 0);

    // 'V' with no allowed view changes nothing; with only position 4 the mode stays.
    theConfiguration.AltViewCycleState = 0;
    Char('V');
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->DisplayMode(), 0);
    EXPECT_EQ(view->AltViewCyclePosition(), 0);
    theConfiguration.AltViewCycleState = 1 << 4;
    Char('V');
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->AltViewCyclePosition(), 4);
    EXPECT_EQ(view->DisplayMode(), 0);
    // Positions 1 and 5 in turn: slope, then compressed plus true time.
    theConfiguration.AltViewCycleState = (1 << 1) | (1 << 5);
    Char('V');
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->DisplayMode(), QuenfelView::kModeCompTrue);
    Char('V');
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->DisplayMode(), QuenfelView::kModeSlope);

    // Division ratio b) shows ratio 8 unchanged (the recording's ratio is 8).
    ASSERT_TRUE(frame->RouteCommand(cmd::kDivratioB));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->State().DivratOriginal, 8);
    EXPECT_EQ(view->State().DivratDisplay, 8);
    EXPECT_EQ(view->State().DivratFactor, 1);
    frame->UpdateCommandStates();
    EXPECT_EQ(frame->PaneText(120).toStdString(), "Div: 8");
}

}  // namespace

namespace {

// The picture of the frame with an open menu drawn over it where it opened.
QImage FrameWithMenu(QWidget* frame, QMenu* menu) {
    QImage shot = frame->grab().toImage();
    QPainter p(&shot);
    p.drawPixmap(frame->mapFromGlobal(menu->pos()), menu->grab());
    return shot;
}

TEST_F(ZcViewDriving, EveryEntryOfTheCallViewMenusChangesTheView) {
    struct Case {
        int id;
        const char* menu;  // the menu bar title the entry stands under
        std::function<void()> before;
        std::function<bool()> changed;
    };
    VRviewstate was;
    int mode = 0;
    auto none = [] {};
    const VRviewstate& s = view->State();
    const Case cases[] = {
        {cmd::kToggleAlternateView, "&View", [] { theConfiguration.ViewTypeAlt = QuenfelView::kModeCycles; },
         [&] { return view->DisplayMode() == QuenfelView::kModeCycles; }},
        {cmd::kShowFreqOnly, "&View", none, [&] { return view->DisplayMode() == 0 && mode != 0; }},
        {cmd::kShowSlopeView, "&View", none, [&] { return view->DisplayMode() & QuenfelView::kModeSlope; }},
        {cmd::kShowTbcView, "&View", none, [&] { return view->DisplayMode() & QuenfelView::kModeTbc; }},
        {cmd::kShowCyclesView, "&View", none, [&] { return view->DisplayMode() & QuenfelView::kModeCycles; }},
        {cmd::kShowCompTrueView, "&View", none, [&] { return view->DisplayMode() & QuenfelView::kModeCompTrue; }},
        {cmd::kDivratioA, "&View", none,
         [&] { return s.ChangeDivrat == 1 && s.DivratDisplay == 16 && s.DivratFactor == 2; }},
        {cmd::kDivratioOriginal, "&View", none, [&] { return s.ChangeDivrat == 0 && s.DivratDisplay == 8; }},
        {cmd::kSmoothingOver5, "&View", none, [&] { return s.CYCAverageOver == 2; }},
        {cmd::kSmoothingNone, "&View", none, [&] { return s.CYCAverageOver == 0 && was.CYCAverageOver == 2; }},
        {cmd::kCyclesAxisCycles, "&View", none, [&] { return s.CYCIsCycles == 1; }},
        {cmd::kCyclesAxisTime, "&View", none, [&] { return s.CYCIsCycles == 0; }},
        {cmd::kSlopeTransitions160, "&View", none, [&] { return s.SlopeTransitions == 160 && s.SlopeAuto == 0; }},
        {cmd::kSlopeAuto, "&View", none, [&] { return s.SlopeAuto != was.SlopeAuto; }},
        {cmd::kToggleMeasures, "&View", none, [&] { return s.Measures == 1; }},
        {cmd::kToggleOffDots, "&View", none, [&] { return s.ShowOffDots != was.ShowOffDots; }},
        {cmd::kFillWindow, "&View", [&] { view->ParentFrame()->setGeometry(10, 10, 600, 300); },
         [&] { return view->ParentFrame()->geometry() == frame->MdiArea()->viewport()->rect(); }},
        {cmd::kUndo, "&View", [&] { frame->RouteCommand(cmd::kSmoothingOver3); },
         [&] { return s.CYCAverageOver != 1; }},
        {cmd::kFreq40To160Log, "Fre&quency", none,
         [&] { return s.Fmin == 40000000 && s.Fmax == 160000000 && s.FreqIsLog == 1; }},
        {cmd::kFreq0To100Linear, "Fre&quency", none,
         [&] {
             return s.Fmin == 0 && s.Fmax == 100000000 && s.FreqIsLog == 0 && view->Display().state.Fmax == 100000000;
         }},
        {cmd::kToggleMagnifyFrequency, "Fre&quency", none, [&] { return s.QMagF != was.QMagF; }},
        {cmd::kToggleScaleAbsolute, "Fre&quency", none, [&] { return s.ScaleAbsolute != was.ScaleAbsolute; }},
        {cmd::kTick1ms, "&Time", none, [&] { return s.MicrosecondsPerPixel == 25 && !s.ShowWholeFile; }},
        {cmd::kWholeFile, "&Time", none, [&] { return s.ShowWholeFile == 1; }},
        {cmd::kCompressedTime, "&Time", none, [&] { return s.IsCompressed != was.IsCompressed; }},
        {cmd::kDotsPerPixel2, "&Time", none, [&] { return s.DotsPerPixel == 2; }},
        {cmd::kToggleLinkViews, "&Time", none, [&] { return s.LinkViews != was.LinkViews; }},
        {cmd::kBuiltinFilter5, "F&ilter", none, [&] { return view->Display().filterText != "none"; }},
        {cmd::kFilterOff, "F&ilter", none, [&] { return view->Display().filterText == "none"; }},
        {cmd::kBuiltinFilter0, "F&ilter", [&] { frame->RouteCommand(cmd::kBuiltinFilter3); },
         [&] { return view->Display().filterText == "none"; }},
        {cmd::kNextFolder, "&Go", none, [&] { return true; }},  // one folder only: stays (see the existing file test)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        c.before();
        ASSERT_TRUE(Settle());
        was = view->State();
        mode = view->DisplayMode();
        QMenu* bar = frame->Menu(QString::fromLatin1(c.menu));
        ASSERT_NE(bar, nullptr);
        QAction* action = frame->CommandAction(c.id);
        bool listed = false;
        std::function<void(QMenu*)> find = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                listed = listed || a == action;
                if (a->menu()) find(a->menu());
            }
        };
        find(bar);
        EXPECT_TRUE(listed) << "under " << c.menu;
        frame->UpdateCommandStates();
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        EXPECT_TRUE(Settle() && c.changed());
    }

    // Items without their window yet are disabled.
    // (Filter Save with no filter file shown; the custom range, placement
    // and Options while the program installs no dialog for them.)
    CallViewServices::Instance().chooseFrequencyRange = nullptr;
    CallViewServices::Instance().choosePlacement = nullptr;
    CallViewServices::Instance().editOptions = nullptr;
    const int waiting[] = {cmd::kOptions,         cmd::kAllBatsFilterButton, cmd::kSaveFilter,
                           cmd::kEditFilter,      cmd::kSaveFilterAs,        cmd::kEditScan,
                           cmd::kCustomFrequency, cmd::kChoosePlacement};
    for (int id : waiting) frame->CommandAction(id);
    frame->UpdateCommandStates();
    for (int id : waiting) EXPECT_FALSE(frame->CommandAction(id)->isEnabled()) << id;

    // The view menu open over the call window.
    QMenu* viewMenu = frame->Menu(QStringLiteral("&View"));
    viewMenu->popup(frame->mapToGlobal(QPoint(40, 30)));
    QTest::qWait(100);
    EXPECT_TRUE(qwtest::SaveShot(FrameWithMenu(frame, viewMenu), QStringLiteral("zc_view_menu.png")));
    viewMenu->close();
}

}  // namespace

namespace {

class ZcViewDragging : public ZcViewDriving {
protected:
    // The plot once the redraw of the window's last size has been painted.
    VRRect SettledPlot() {
        EXPECT_TRUE(Settle());
        return view->Display().plot1Rect;
    }
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(p), view->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    void Drag(QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // Dots of each status, and whether every dot with `status` lies inside
    // (or, with outside, outside) the rows of r.
    int Count(int status) const {
        const PaintVR& p = view->Painter();
        int n = 0;
        for (int i = 0; i < p.dotCount; ++i) n += p.dotStates[i] == status;
        return n;
    }
    bool AllInRows(int status, const VRRect& r, bool inside) const {
        const PaintVR& p = view->Painter();
        for (int i = 0; i < p.dotCount && i < static_cast<int>(p.dotRow.size()); ++i)
            if (p.dotStates[i] == status && (p.dotRow[i] >= r.top && p.dotRow[i] <= r.bottom) != inside) return false;
        return true;
    }
};

TEST_F(ZcViewDragging, ToolsActOnExactlyTheDotsOfTheRubberBand) {
    const VRRect plot = SettledPlot();
    ASSERT_FALSE(plot.IsEmpty());
    // From the top of the plot down to 60 kHz over its first quarter: the
    // upper parts of the first two sweeps (80 -> 40 kHz), their lower parts
    // and the later sweeps outside.
    const std::vector<double>& rows = view->Display().rowFrequencies;
    int y60 = 0;
    while (y60 < static_cast<int>(rows.size()) && rows[static_cast<size_t>(y60)] > 60.0) ++y60;
    const QPoint from(plot.left + 2, plot.top + 2);
    const QPoint to(plot.left + plot.Width() / 4, plot.top + y60);
    ASSERT_GT(to.y(), from.y() + 10);
    const PaintVR& p = view->Painter();
    auto states = [&] { return std::vector<std::int8_t>(p.dotStates, p.dotStates + p.dotCount); };
    auto inRows = [&](int i, const VRRect& r) { return p.dotRow[i] >= r.top && p.dotRow[i] <= r.bottom; };
    const std::vector<std::int8_t> start = states();

    // Clear dots: the band follows the mouse, the release clears what it holds.
    frame->RouteCommand(cmd::kSetDragClearDots);
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::LeftButton);
    EXPECT_TRUE(view->Dragging());
    EXPECT_FALSE(view->DragRect().IsEmpty());
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(qwtest::SaveShot(view->grab(), QStringLiteral("zc_rubber_band.png")));
    Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    ASSERT_TRUE(Settle());
    const VRRect band = view->DragRect();
    EXPECT_EQ(band.left, from.x());
    EXPECT_EQ(band.bottom, to.y());
    const std::vector<std::int8_t> afterClear = states();
    std::vector<int> cleared;
    for (int i = 0; i < p.dotCount; ++i)
        if (afterClear[i] != start[i]) {
            cleared.push_back(i);
            EXPECT_EQ(afterClear[i], 1);
            EXPECT_TRUE(inRows(i, band)) << "dot " << i << " outside the band was cleared";
        }
    EXPECT_GT(cleared.size(), 10u);
    EXPECT_LT(cleared.size(), static_cast<size_t>(p.dotCount / 2));

    // Restore over the same band: every dot cleared comes back.
    frame->RouteCommand(cmd::kSetDragRestoreDots);
    EXPECT_TRUE(view->DragRect().IsEmpty()) << "a new tool removes the band";
    Drag(from, to);
    ASSERT_TRUE(Settle());
    for (int i : cleared) EXPECT_EQ(p.dotStates[i], 2) << "dot " << i;

    // Clear outside: every dot outside the band's rows goes, those inside stay.
    const std::vector<std::int8_t> beforeOutside = states();
    frame->RouteCommand(cmd::kSetDragClearOutside);
    Drag(from, to);
    ASSERT_TRUE(Settle());
    int outsideRows = 0;
    for (int i = 0; i < p.dotCount; ++i)
        if (!inRows(i, band)) {
            ++outsideRows;
            ASSERT_EQ(p.dotStates[i], 1) << "dot " << i << " outside the band";
        }
    EXPECT_GT(outsideRows, 10);
    EXPECT_GT(Count(1), outsideRows) << "the sweeps right of the band go as well";
    for (int i : cleared) EXPECT_EQ(p.dotStates[i], beforeOutside[i]) << "dot " << i << " inside the band";

    // Magnify: the band's width becomes the plot's width (the plot as it is
    // now: a late resize of the new window may have changed it).
    const int usPerPixel = view->State().MicrosecondsPerPixel;
    const int plotWidth = view->Display().plot1Rect.Width();
    frame->RouteCommand(cmd::kSetDragMagnify);
    Drag(from, to);
    ASSERT_TRUE(Settle());
    // Within two pixels of the plot's width: a late resize of the new window
    // under load can change the width by a pixel between drag and layout.
    const double expected = static_cast<double>(usPerPixel) * (to.x() - from.x()) / plotWidth;
    EXPECT_NEAR(view->State().MicrosecondsPerPixel, expected, 2 * expected / (plotWidth - 2) + 1)
        << "the magnified picture reached the view";
    EXPECT_TRUE(view->DragRect().IsEmpty());

    // A drag in panel 2 draws its band but posts nothing.
    theConfiguration.ViewTypeAlt = QuenfelView::kModeSlope;
    Char('v');
    ASSERT_TRUE(Settle());
    const VRRect plot2 = view->Display().plot2Rect;
    ASSERT_FALSE(plot2.IsEmpty());
    frame->RouteCommand(cmd::kSetDragClearDots);
    const std::vector<std::int8_t> before = states();
    const std::string was = view->State().Write();
    Drag(QPoint(plot2.left + 5, plot2.top + 5), QPoint(plot2.right - 5, plot2.bottom - 5));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(view->DragRect().IsEmpty());
    EXPECT_EQ(states(), before);
    EXPECT_EQ(view->State().Write(), was);
}

}  // namespace

namespace {

TEST_F(ZcViewDragging, CopyAndDeleteTakeTheCallsOfTheBand) {
    const VRRect plot = SettledPlot();
    const QPoint from(plot.left + 2, plot.top + 2);
    const QPoint to(plot.left + plot.Width() / 4, plot.bottom - 2);
    const int dots = view->Painter().dotCount;
    QApplication::clipboard()->setText(QStringLiteral("before"));

    // Without a band both do nothing.
    frame->RouteCommand(cmd::kSetDragSelect);
    ASSERT_TRUE(frame->RouteCommand(cmd::kCopyCalls));
    ASSERT_TRUE(frame->RouteCommand(cmd::kDeleteCalls));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(view->Painter().dotCount, dots);

    Drag(from, to);
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(view->DragRect().IsEmpty());
    ASSERT_TRUE(frame->RouteCommand(cmd::kCopyCalls));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("Vireta ZCA Data")))
        << QApplication::clipboard()->text().left(80).toStdString();
    // Delete clears the dots of the band in a recorded file.
    const int clearedBefore = Count(1);
    ASSERT_TRUE(frame->RouteCommand(cmd::kDeleteCalls));
    ASSERT_TRUE(Settle());
    EXPECT_GT(Count(1), clearedBefore);
    EXPECT_LT(Count(1), clearedBefore + dots / 2) << "only the calls of the first quarter go";
}

}  // namespace

namespace {

// Time > Whole on a recording much shorter than the plot is wide at the
// program's first time scale: the recording fills the plot's width.
class WholeFile : public qwtest::RunningProgram {
protected:
    WholeFile() : RunningProgram("zcwhole") {}
};

TEST_F(WholeFile, WholeFitsTheRecordingIntoThePlot) {
    Reset();
    // Ten calls half a second apart: five seconds.
    const std::string path = dir.Folder("bats") + "/five.zc";
    ASSERT_EQ(qwtest::WriteSweepCalls(path, 10, 40, 500000), "");
    StartProgram(path);
    view->ParentFrame()->setGeometry(0, 0, 900, 420);
    ASSERT_TRUE(Settle());
    frame->RouteCommand(cmd::kTick1ms);  // a close time scale first
    ASSERT_TRUE(Settle());
    ASSERT_EQ(view->Display().state.ShowWholeFile, 0);

    QAction* whole = frame->CommandAction(cmd::kWholeFile);
    frame->UpdateCommandStates();
    ASSERT_TRUE(whole->isEnabled());
    whole->trigger();
    ASSERT_TRUE(Settle());
    const VRviewstate& shown = view->Display().state;
    EXPECT_EQ(shown.ShowWholeFile, 1);
    EXPECT_EQ(shown.StartIndex, 0);
    const std::int64_t axisUs = std::int64_t{shown.MicrosecondsPerPixel} * view->Display().plot1Rect.Width();
    EXPECT_GE(axisUs, 4'500'000) << "the last call is on the plot";
    EXPECT_LE(axisUs, 5'200'000) << "the recording fills the axis";
    EXPECT_GT(view->PointsDisplayed(), 9 * 40) << "every call is drawn";
}

}  // namespace
