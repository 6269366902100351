// The ZCA window in the running program, driven as a user does: opened from
// the command line and from File > Open, scrolled by keys, scroll bar and
// the time strip, magnified by a drag, channels chosen on the channel bar,
// dots erased and restored (kept in the ".zcd" file), the copies the file
// commands write, and Fix Times with its renaming and its failure.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QLabel>
#include <QMenu>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <sstream>

#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"
#include "app/ui/HeaderBar.h"
#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/RecentFileList.h"
#include "app/ui/WindowSizer.h"
#include "core/VRconfiguration.h"
#include "display/ui/CommandActions.h"
#include "display/ui/DlgTimeFixer.h"
#include "display/ui/QuenfelFrame.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "formats/ViretaFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/ContextMenu.h"
#include "tests/support/ui/ProgramStart.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/WhenShown.h"
#include "tests/zca/ZcaTestSupport.h"
#include "zca/ZcaArrayExports.h"
#include "zca/ZcaFrequencyLayout.h"
#include "zca/ui/ChannelBar.h"
#include "zca/ui/MapView.h"
#include "zca/ui/ZCAframe.h"
#include "zca/ui/ZCAtransformer.h"
#include "zca/ui/ZCAview.h"

using namespace zcatest;

namespace {

const VRT64 kStart(2024, 6, 1, 21, 30, 7, 0);
constexpr int64_t kBurstEvery = 200000;  // us
constexpr int kBursts = 20;              // 4 s of file

// Three channels, each a 10 ms train in every burst: channel 1 at 40 kHz
// from the burst's start, channel 2 at 25 kHz 50 ms later, channel 3 at
// about 60 kHz 100 ms later (division ratio 8).
std::vector<Rec> ThreeChannelBursts() {
    std::vector<Rec> r;
    for (int b = 0; b < kBursts; ++b) {
        const int64_t at = 1000 + b * kBurstEvery;
        for (int64_t t = 0; t <= 10000; t += 100) r.push_back({at + t, {1}});
        for (int64_t t = 0; t <= 10000; t += 160) r.push_back({at + 50000 + t, {2}});
        for (int64_t t = 0; t <= 10000; t += 67) r.push_back({at + 100000 + t, {3}});
    }
    return r;
}

// Erased dots per channel in the file's dot mask, as a new reader sees them.
std::vector<int> ErasedDots(const std::string& path) {
    std::vector<int> erased(4, 0);
    ZCAfile f;
    f.SetFileName(path);
    if (f.Open() != 1) return erased;
    f.OpenDotMask();
    f.SeekToOffset(0);
    while (f.ReadRecord() > 0)
        for (int c = 1; c <= f.GetChannelCount() && c <= 3; ++c)
            if (f.RecordHasChannel(c) && f.GetDotState(c) == 1) ++erased[size_t(c)];
    return erased;
}

QRgb Rgb(int colorref) { return qRgb(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF); }

int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

class ZcaWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        file = dir.path() + "bats 20240601 2130 07.zca";
        ASSERT_EQ(WriteZca(file, 3, kStart, Records()), file);
        ASSERT_TRUE(Start({file}));
        view = FindView(0);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(FirstDrawn());
        Activate();
        // A screen of 1 ms per pixel, no filter, every channel.
        theConfiguration.DragAction = 0;
        view->State().MicrosecondsPerPixel = 1000;
        const int before = view->PassesDone();
        Command(cmd::kFilterOff);  // Filter > None
        ASSERT_TRUE(Settle(before));
    }
    // The file the window opens.
    virtual std::vector<Rec> Records() const { return ThreeChannelBursts(); }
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
    bool Start(const std::vector<std::string>& files) {
        ZCAview::RegisterTemplate(
            app.Templates(), [this]() -> QMdiArea* { return app.MainFrame() ? app.MainFrame()->MdiArea() : nullptr; });
        MapView::RegisterTemplate(app.Templates());
        if (!run.Start(qwtest::ProgramOptions(dir.path(), files))) return false;
        frame = app.MainFrame();
        frame->resize(1100, 700);
        frame->show();
        return true;
    }
    ZCAview* FindView(int index) {
        auto* sub = qobject_cast<ZCAframe*>(frame->MdiArea()->subWindowList().value(index));
        if (!sub) return nullptr;
        sub->setGeometry(0, 0, 960, 460);
        return qobject_cast<ZCAview*>(sub->ActiveView());
    }
    // The view becomes the active one, as a click into it makes it.
    void Activate() {
        QApplication::setActiveWindow(frame);
        view->ActivateView();
        view->SendToMainWindow(ViretaCode::kViewActivated, view);
    }
    // Waits until a pass after `before` has finished and its results are in.
    // A redraw that a resize puts off until sizes have settled is waited for
    // too.
    bool Settle(int before) {
        return qwtest::PumpUntil(
            [&] { return !view->RedrawDeferred() && !view->PassRunning() && view->PassesDone() > before; });
    }
    // Waits for a new view's first pass to end: before it the view has
    // taken no place in its file (its display start is 0), and no pass may
    // have started yet, which Settle(-1) would not wait for.
    bool FirstDrawn() { return Settle(0); }
    // A command as the menus and tool bars give it.
    void Command(int id) { frame->RouteCommand(id); }
    // Runs an action and waits for the repaint it asks for.
    template <class F>
    bool AndSettle(F action) {
        const int before = view->PassesDone();
        action();
        return Settle(before);
    }
    void Drag(QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    }
    int ColumnOf(const VRT64& t) const {
        return view->PlotLeft() + int((t - view->DisplayStart()).GetValue() / view->State().MicrosecondsPerPixel);
    }
    int RowOf(double hertz) const { return view->FrequencyToRow(hertz * 1000); }
    QImage Shot(const char* name) const {
        const QImage image = view->Painter().ScreenCopyImage();
        qwtest::SaveShot(image, QString::fromLatin1(name));
        return image;
    }
    VRT64 FileStart() { return view->Painter().File().GetStartTime(); }
    VRT64 FileEnd() { return view->Painter().File().GetEndTime(); }

    qwtest::ScratchDir dir{"zcaview"};
    std::string file;
    CQuenfelApp app;
    qwtest::ProgramRun run{app};
    CMainFrame* frame = nullptr;
    ZCAview* view = nullptr;
    std::vector<std::string> boxes;
    int answer = platform::IDYES;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return r.buttons == platform::BoxButtons::Ok                                      ? int(platform::IDOK)
               : r.buttons == platform::BoxButtons::OkCancel && answer == platform::IDYES ? int(platform::IDOK)
                                                                                          : answer;
    }};
};

}  // namespace

TEST_F(ZcaWindow, OpensFromTheCommandLineAndFromFileOpenAndPaintsEachChannel) {
    EXPECT_EQ(view->FilePath(), file);
    EXPECT_EQ(view->ChannelCount(), 3);
    EXPECT_TRUE(view->PaintingAllowed());
    EXPECT_GE(view->DisplayStart(), FileStart());  // the first record
    EXPECT_LE(view->DisplayStart(), FileStart() + int64_t(1000));
    EXPECT_GT(view->DotsDisplayed(), 0);
    EXPECT_NE(QString::fromStdString(view->Title()).indexOf(QStringLiteral("bats 20240601 2130 07.zca")), -1);
    const QImage image = Shot("ZCAview-three-channels.png");
    // Each channel's colour, at its frequency's row in the first burst.
    const VRviewstate& s = view->State();
    const int x1 = ColumnOf(FileStart() + int64_t(6000));
    EXPECT_EQ(image.pixel(x1, RowOf(40000)) & 0xFFFFFF, Rgb(s.Colour[0]) & 0xFFFFFF);
    const int x2 = ColumnOf(FileStart() + int64_t(56000));
    EXPECT_EQ(image.pixel(x2, RowOf(25000)) & 0xFFFFFF, Rgb(s.Colour[1]) & 0xFFFFFF);
    // Both bars are hidden but the channel bar: three channels.
    auto* zframe = qobject_cast<ZCAframe*>(view->ParentFrame());
    ASSERT_NE(zframe, nullptr);
    EXPECT_TRUE(zframe->Channels()->isVisible());
    ASSERT_TRUE(zframe->MeasureBar() == nullptr || !zframe->MeasureBar()->isVisible());

    // File > Open ZCA file: a one-channel file in a second window, whose
    // channel bar stays hidden.
    const std::string one =
        WriteZca(dir.path() + "one.zca", 1, kStart, {{1000, {1}}, {1100, {1}}, {1200, {1}}, {1300, {1}}});
    ASSERT_FALSE(one.empty());
    app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest&) { return QString::fromStdString(one); });
    Command(cmd::kOpenZcaFile);
    ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 2);
    ZCAview* second = FindView(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->FilePath(), one);
    EXPECT_EQ(second->ChannelCount(), 1);
    auto* secondFrame = qobject_cast<ZCAframe*>(second->ParentFrame());
    EXPECT_FALSE(secondFrame->Channels()->isVisible());
    // The ChannelBar command shows it on a one-channel file, every time.
    second->OnCommand(cmd::kToggleChannelBar);
    EXPECT_TRUE(secondFrame->Channels()->isVisible());
    second->OnCommand(cmd::kToggleChannelBar);
    EXPECT_TRUE(secondFrame->Channels()->isVisible());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

namespace {

// A call file with a species and a position in its header.
std::string WriteCallFile(const std::string& path) {
    if (qwtest::WriteSweepCalls(path, 3, 30, 40000) != "") return "";
    ViretaFile f;
    if (!f.LoadFile(path)) return "";
    f.SetSpeciesField("Myo");
    f.SetLatitude(52.25);
    f.SetLongitude(-1.5);
    f.SetElevation(80);
    return f.Save() == 1 ? path : "";
}

bool HeaderBarIsEmpty(const HeaderBar& header) {
    for (int i = 0; i < 6; ++i)
        if (!header.Field(i)->text().isEmpty()) return false;
    for (int id = 33606; id <= 33611; ++id)
        if (!header.PositionText(id).isEmpty()) return false;
    return true;
}

}  // namespace

// The ZCA window and, in front of it, a call window on a file with a species
// and a position, shown in the header bar.
class ZcaWindowAndCallWindow : public ZcaWindow {
protected:
    void SetUp() override {
        ZcaWindow::SetUp();
        header = frame->findChild<HeaderBar*>();
        ASSERT_NE(header, nullptr);
        const std::string call = WriteCallFile(dir.path() + "a.zc");
        ASSERT_FALSE(call.empty());
        ASSERT_NE(app.OpenDocumentFile(QString::fromStdString(call)), nullptr);
        callWindow = frame->MdiArea()->currentSubWindow();
        ASSERT_TRUE(qwtest::PumpUntil([&] { return header->Field(3)->text() == QStringLiteral("Myo"); }));
        ASSERT_EQ(header->PositionText(33608), QStringLiteral("52.25000"));
    }
    HeaderBar* header = nullptr;
    QMdiSubWindow* callWindow = nullptr;
};

// A ZCA file has no call-file header: with a ZCA window in front the header
// bar is empty, not the last call file's species and position.
TEST_F(ZcaWindowAndCallWindow, HeaderBarIsEmptyWhileAZcaWindowIsActive) {
    // The ZCA window in front, as a click into it makes it.
    QApplication::setActiveWindow(frame);
    frame->MdiArea()->setActiveSubWindow(view->ParentFrame());
    view->setFocus();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->hasFocus(); }, 2000));
    EXPECT_TRUE(HeaderBarIsEmpty(*header));
}

// The night's ZCA file opened from File > Open ZCA file while a call window
// is in front: the header bar empties, whether or not the new window has
// the focus; the call window in front again shows its file's header again.
TEST_F(ZcaWindowAndCallWindow, HeaderBarFollowsTheWindowInFrontOpenedFromTheMenu) {
    const std::string night2 = WriteZca(dir.path() + "night2.zca", 1, kStart, {{1000, {1}}, {1100, {1}}, {1200, {1}}});
    ASSERT_FALSE(night2.empty());
    for (bool programInFront : {true, false}) {
        SCOPED_TRACE(programInFront ? "the program in front" : "the program behind another");
        QApplication::setActiveWindow(programInFront ? frame : nullptr);
        app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest&) { return QString::fromStdString(night2); });
        Command(cmd::kOpenZcaFile);  // File > Open ZCA file
        QMdiSubWindow* zcaWindow = frame->MdiArea()->currentSubWindow();
        ASSERT_NE(zcaWindow, callWindow);
        ASSERT_TRUE(qwtest::PumpUntil([&] { return HeaderBarIsEmpty(*header); }, 3000))
            << header->Field(3)->text().toStdString() << " " << header->PositionText(33608).toStdString();
        EXPECT_EQ(frame->CurrentZcaView(), qobject_cast<ZCAframe*>(zcaWindow)->ActiveView());

        frame->MdiArea()->setActiveSubWindow(callWindow);
        EXPECT_TRUE(qwtest::PumpUntil([&] { return header->Field(3)->text() == QStringLiteral("Myo"); }, 3000));
        EXPECT_EQ(header->PositionText(33608), QStringLiteral("52.25000"));
        zcaWindow->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// One command id with its own text in each window kind: the menus show the
// text of the window in front, however often the user switches.
TEST_F(ZcaWindow, TheFilterMenuShowsTheTextsOfTheWindowInFront) {
    const std::string call = dir.path() + "a.zc";
    ASSERT_EQ(qwtest::WriteSweepCalls(call, 3, 30, 40000), "");
    QWidget* zc = app.OpenDocumentFile(QString::fromStdString(call));
    ASSERT_NE(zc, nullptr);
    auto loadText = [&] {
        QMenu* filter = frame->Menu(QStringLiteral("F&ilter"));
        if (!filter) return QString();
        for (QAction* a : filter->actions())
            if (CommandActions::CommandIdOf(a) == cmd::kChooseFilterFile) return a->text();
        return QString();
    };
    QMdiSubWindow* zcWindow = frame->MdiArea()->currentSubWindow();
    for (int round = 0; round < 2; ++round) {
        frame->MdiArea()->setActiveSubWindow(zcWindow);
        ASSERT_TRUE(qwtest::PumpUntil([&] { return loadText() == QStringLiteral("&Load Filter"); }, 2000))
            << round << ": " << loadText().toStdString();
        frame->MdiArea()->setActiveSubWindow(view->ParentFrame());
        ASSERT_TRUE(qwtest::PumpUntil([&] { return loadText() == QStringLiteral("&Load"); }, 2000))
            << round << ": " << loadText().toStdString();
    }
}

TEST_F(ZcaWindow, ScrollsByKeysScrollBarAndTimeStrip) {
    const int64_t screen = (view->DisplayEnd() - view->DisplayStart()).GetValue();
    ASSERT_GT(screen, 500000);
    ASSERT_LT(screen, (FileEnd() - FileStart()).GetValue() / 2);

    ASSERT_TRUE(AndSettle([&] { QTest::keyClick(view, Qt::Key_End); }));
    EXPECT_EQ(view->DisplayStart(), FileEnd());
    ASSERT_TRUE(AndSettle([&] { QTest::keyClick(view, Qt::Key_Home); }));
    EXPECT_EQ(view->DisplayStart(), FileStart() + int64_t(1000));  // the first record

    // The scroll bar: a page to the right starts where the screen ended.
    auto* bar = qobject_cast<ZCAframe*>(view->ParentFrame())->ScrollBar();
    const VRT64 end = view->DisplayEnd();
    ASSERT_TRUE(AndSettle([&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
    EXPECT_EQ(view->DisplayStart(), end);
    EXPECT_EQ(bar->value(), int(end.FractionBetween(FileStart(), FileEnd()) * 32767));
    // A line to the left: a tenth of the screen back.
    const VRT64 start = view->DisplayStart();
    const int64_t span = (view->DisplayEnd() - view->DisplayStart()).GetValue();
    ASSERT_TRUE(AndSettle([&] { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); }));
    EXPECT_EQ(view->DisplayStart(), start - int64_t(span / 10.0));
    // The thumb dragged to the middle and let go.
    ASSERT_TRUE(AndSettle([&] {
        bar->setSliderDown(true);
        bar->setSliderPosition(16384);
        bar->setSliderDown(false);
    }));
    EXPECT_EQ(view->DisplayStart(), FileStart() + (FileEnd() - FileStart()).GetValue() * 16384 / 32768);

    // A click in the time strip starts the display at that column's first
    // record: the burst drawn there.
    ASSERT_TRUE(AndSettle([&] { QTest::keyClick(view, Qt::Key_Home); }));
    const VRT64 burst = FileStart() + int64_t(2 * kBurstEvery);
    const int x = ColumnOf(burst) + 1;
    const int y = view->TimeStrip().bottom - 2;
    ASSERT_TRUE(AndSettle([&] { QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(x, y)); }));
    EXPECT_GE(view->DisplayStart(), burst - int64_t(1000));
    EXPECT_LE(view->DisplayStart(), burst + int64_t(2000));

    // Number keys jump to a fifteenth of the screen; negative ones (Shift+1)
    // name no place and change nothing.
    const VRT64 here = view->DisplayStart();
    const int before = view->PassesDone();
    QTest::keyClick(view, Qt::Key_1, Qt::ShiftModifier);
    QTest::qWait(50);
    EXPECT_EQ(view->PassesDone(), before);
    EXPECT_EQ(view->DisplayStart(), here);
    ASSERT_TRUE(AndSettle([&] { QTest::keyClick(view, Qt::Key_F); }));  // 'f' = 15: the right edge
    EXPECT_GT(view->DisplayStart(), here + int64_t(screen / 2));
    Shot("ZCAview-scrolled.png");
}

// The place a closed ZCA window was left at belongs to its file: opened
// anew through File > Open ZCA file, that file comes back there; another
// file, through the same command, starts at its first record, with the
// last ZCA window's scales (a call window closed since keeps its own).
TEST_F(ZcaWindow, AFileOpenedAnewStartsAtTheSavedPlaceOnlyWhenItIsThatPlacesFile) {
    auto closeAll = [&] {
        frame->MdiArea()->closeAllSubWindows();
        return qwtest::PumpUntil([&] { return frame->MdiArea()->subWindowList().isEmpty(); });
    };
    auto openByMenu = [&](const std::string& path) {
        app.SetFileDialog([path](const CQuenfelApp::FileDialogRequest&) { return QString::fromStdString(path); });
        Command(cmd::kOpenZcaFile);
        view = FindView(0);
        if (!view || view->FilePath() != path || !FirstDrawn()) return false;
        Activate();
        return true;
    };
    // A number key: the record drawn a third of the screen on.
    ASSERT_TRUE(AndSettle([&] { QTest::keyClick(view, Qt::Key_5); }));
    const int place = view->State().StartIndex;
    const VRT64 placeTime = view->DisplayStart();
    ASSERT_GT(placeTime, FileStart() + int64_t(100000));
    ASSERT_TRUE(closeAll());

    ASSERT_TRUE(openByMenu(file));
    EXPECT_EQ(view->State().StartIndex, place);
    EXPECT_EQ((view->DisplayStart() - placeTime).GetValue(), 0);
    ASSERT_TRUE(closeAll());
    // A call window at a scale of its own, closed in between.
    const std::string calls = dir.path() + "a.zc";
    ASSERT_EQ(qwtest::WriteSweepCalls(calls, 3, 40, 45000), "");
    ASSERT_NE(app.OpenDocumentFile(QString::fromStdString(calls)), nullptr);
    auto* call = qobject_cast<QuenfelFrame*>(frame->MdiArea()->subWindowList().value(0));
    ASSERT_TRUE(call && call->ActiveView());
    call->ActiveView()->State().MicrosecondsPerPixel = 7000;
    call->ActiveView()->Refresh();
    ASSERT_TRUE(closeAll());

    // Another night, one channel for three seconds: that byte offset lies
    // well inside its data.
    std::vector<Rec> records;
    for (int64_t t = 1000; t < 3000000; t += 100) records.push_back({t, {1}});
    const VRT64 otherStart(2024, 6, 2, 22, 0, 0, 0);
    const std::string other = WriteZca(dir.path() + "bats 20240602 2200 00.zca", 1, otherStart, records);
    ASSERT_FALSE(other.empty());
    ASSERT_LT(place, int(std::filesystem::file_size(other)) - 2 * ZCAfile::kBlockSize);
    ASSERT_TRUE(openByMenu(other));
    EXPECT_EQ(view->State().StartIndex, 2 * ZCAfile::kBlockSize + ZCAfile::kRecordStart);
    EXPECT_EQ((view->DisplayStart() - otherStart).GetValue(), 1000);  // the first record
    EXPECT_EQ(view->State().MicrosecondsPerPixel, 1000) << "the scales carry over";
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(ZcaWindow, MagnifiesByDragOnlyFromFourPixels) {
    Command(cmd::kSetDragMagnify);  // Drag mouse to magnify
    ASSERT_EQ(theConfiguration.DragAction, 1);
    const int us = view->State().MicrosecondsPerPixel;
    const int top = view->PlotRect().top + 10, bottom = view->PlotRect().bottom - 10;
    const int x1 = ColumnOf(FileStart() + int64_t(kBurstEvery)) - 5;
    // Three pixels: nothing. The redraw that follows the window's last
    // resize comes first.
    ASSERT_TRUE(Settle(-1));
    const int before = view->PassesDone();
    Drag({x1, top}, {x1 + 3, bottom});
    QTest::qWait(50);
    EXPECT_EQ(view->PassesDone(), before);
    EXPECT_EQ(view->State().MicrosecondsPerPixel, us);
    // 100 pixels: that part fills the screen.
    const int fmin = view->State().Fmin, fmax = view->State().Fmax;
    ASSERT_TRUE(AndSettle([&] { Drag({x1, top}, {x1 + 100, bottom}); }));
    const int width = view->PlotRight() - view->PlotLeft();
    EXPECT_EQ(view->State().MicrosecondsPerPixel, int(std::trunc(double(us) * 100 / width + 0.5)));
    EXPECT_EQ(view->State().Fmin, fmin);  // frequency stays without "F+T"
    EXPECT_EQ(view->State().Fmax, fmax);
    EXPECT_GE(view->DisplayStart(), FileStart() + int64_t(kBurstEvery) - int64_t(6 * us));
    EXPECT_LE(view->DisplayStart(), FileStart() + int64_t(kBurstEvery + 2000));
    Shot("ZCAview-magnified.png");
    // Undo: back to the earlier scale.
    ASSERT_TRUE(AndSettle([&] { Command(cmd::kUndo); }));
    EXPECT_EQ(view->State().MicrosecondsPerPixel, us);
}

// The right button in the plot: the view's settings, each doing in this
// window what the call view's menus do, with their checks.
TEST_F(ZcaWindow, PlotContextMenuSetsTimeCompressionFrequencyAndSize) {
    using qwtest::MenuEntry;
    // Outside the plot (the time strip under it) no menu opens.
    qwtest::RightClick(view, {view->PlotLeft() + 10, view->TimeStrip().bottom - 2});
    EXPECT_EQ(view->ContextMenu(), nullptr);

    const VRRect& plot = view->PlotRect();
    const QPoint inPlot((plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2);
    auto open = [&] {
        if (QMenu* old = view->ContextMenu()) old->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qwtest::RightClick(view, inPlot);
        return view->ContextMenu();
    };
    QMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    struct Item {
        int id;
        const char* submenu;
        const char* text;
        bool enabled;
    };
    const Item items[] = {
        {cmd::kEditHeader, "", nullptr, false},  // Header: nothing to edit here
        {cmd::kTick200us, "&Time per tick", "200 us per tick", true},
        {cmd::kTick100ms, "&Time per tick", "100 ms per tick", true},
        {cmd::kTick5min, "&Time per tick", "5 min per tick", true},
        {cmd::kCompressedTime, "", "&Compressed", true},
        {cmd::kToggleScaleAbsolute, "", nullptr, true},
        {cmd::kFreq4To160Log, "&Frequency scale", "4 - 160 kHz log", true},
        {cmd::kFreq0To60Linear, "&Frequency scale", "0 - 60 kHz linear", true},
        {cmd::kFreq0To20Linear, "&Frequency scale", "0 - 20 kHz linear", true},
        {cmd::kChooseSize, "Si&ze", "Choose", true},
        {cmd::kToggleOffDots, "", nullptr, true},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.id);
        QAction* a = MenuEntry(menu, item.id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(qwtest::SubmenuOf(menu, item.id), QString::fromLatin1(item.submenu));
        if (item.text) {
            EXPECT_EQ(a->text(), QString::fromLatin1(item.text));
        }
        EXPECT_EQ(a->isEnabled(), item.enabled);
    }
    EXPECT_EQ(MenuEntry(menu, cmd::kSaveToNewZcaFile), nullptr);  // the selection's commands are not here

    // Time per tick: 100 ms a tick is 2.5 ms a pixel, drawn anew and checked.
    const int64_t span = (view->DisplayEnd() - view->DisplayStart()).GetValue();
    ASSERT_TRUE(AndSettle([&] { MenuEntry(menu, cmd::kTick100ms)->trigger(); }));
    EXPECT_EQ(view->State().MicrosecondsPerPixel, 2500);
    const int64_t wider = (view->DisplayEnd() - view->DisplayStart()).GetValue();
    EXPECT_GT(wider, span * 2);
    menu = open();
    EXPECT_TRUE(MenuEntry(menu, cmd::kTick100ms)->isChecked());
    EXPECT_FALSE(MenuEntry(menu, cmd::kTick250ms)->isChecked());

    // Compressed: the gaps between the bursts go, so the screen reaches
    // further into the file; the item shows the switch and a second choice
    // turns it off.
    ASSERT_FALSE(MenuEntry(menu, cmd::kCompressedTime)->isChecked());
    ASSERT_TRUE(AndSettle([&] { MenuEntry(menu, cmd::kCompressedTime)->trigger(); }));
    EXPECT_EQ(view->State().IsCompressed, 1);
    EXPECT_GT((view->DisplayEnd() - view->DisplayStart()).GetValue(), wider);
    menu = open();
    EXPECT_TRUE(MenuEntry(menu, cmd::kCompressedTime)->isChecked());
    ASSERT_TRUE(AndSettle([&] { MenuEntry(menu, cmd::kCompressedTime)->trigger(); }));
    EXPECT_EQ(view->State().IsCompressed, 0);
    EXPECT_EQ((view->DisplayEnd() - view->DisplayStart()).GetValue(), wider);
    menu = open();
    EXPECT_FALSE(MenuEntry(menu, cmd::kCompressedTime)->isChecked());
    // While the view counts dots per pixel the switch would do nothing.
    view->State().DotsPerPixel = 2;
    menu = open();
    EXPECT_FALSE(MenuEntry(menu, cmd::kCompressedTime)->isEnabled());
    view->State().DotsPerPixel = 0;

    // A frequency preset: 0 - 60 kHz linear puts 30 kHz half way up.
    ASSERT_TRUE(AndSettle([&] { MenuEntry(menu, cmd::kFreq0To60Linear)->trigger(); }));
    EXPECT_EQ(view->State().Fmin, 0);
    EXPECT_EQ(view->State().Fmax, 60000000);
    EXPECT_EQ(view->State().FreqIsLog, 0);
    EXPECT_NEAR(RowOf(30000), (plot.top + plot.bottom) / 2.0, 2);
    EXPECT_NEAR(RowOf(60000), plot.top, 2);
    Shot("ZCAview-context-preset.png");

    // Size > Choose: the window-size dialog sets the window's client area.
    menu = open();
    auto answer = qwtest::WhenShown<WindowSizer>([](WindowSizer* d) {
        d->WidthBox()->lineEdit()->setText(QStringLiteral("640"));
        d->HeightBox()->lineEdit()->setText(QStringLiteral("320"));
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    MenuEntry(menu, cmd::kChooseSize)->trigger();
    EXPECT_TRUE(qwtest::PumpUntil([&] { return view->ParentFrame()->ClientSize() == QSize(640, 320); }, 5000))
        << view->ParentFrame()->ClientSize().width() << "x" << view->ParentFrame()->ClientSize().height();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(ZcaWindow, ChannelBarClicksShowOneChannelOrAll) {
    auto* bar = qobject_cast<ZCAframe*>(view->ParentFrame())->Channels();
    ASSERT_TRUE(bar->isVisible());
    const int w = bar->width(), h = bar->height();
    ASSERT_TRUE(
        AndSettle([&] { QTest::mouseClick(bar, Qt::LeftButton, {}, ChannelBar::ButtonRect(2, w, h).center()); }));
    const VRviewstate& s = view->State();
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(s.ShowChannel[c - 1], c == 2 ? 1 : 0) << c;
    const QImage two = Shot("ZCAview-channel-2.png");
    EXPECT_EQ(CountColour(two, Rgb(s.Colour[0])), 0);
    EXPECT_GT(CountColour(two, Rgb(s.Colour[1])), 0);
    // Beside a button (the right half): all channels again.
    ASSERT_TRUE(AndSettle([&] {
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(w * 3 / 4, ChannelBar::ButtonRect(3, w, h).center().y()));
    }));
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(s.ShowChannel[c - 1], 1) << c;
    EXPECT_GT(CountColour(view->Painter().ScreenCopyImage(), Rgb(s.Colour[0])), 0);
    // Code 62 above 8 changes nothing.
    EXPECT_EQ(platform::Send(view, msgVireta, ViretaCode::kShowChannel, 9), 0);
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(s.ShowChannel[c - 1], 1) << c;
}

TEST_F(ZcaWindow, SmoothingStepsAndFiltersKeepThePreviousFilter) {
    ASSERT_TRUE(AndSettle([&] { Command(cmd::kBuiltinFilter1); }));  // Filter > Builtin > 1
    const std::string builtin = view->State().FilterString;
    ASSERT_FALSE(builtin.empty());
    EXPECT_EQ(theConfiguration.FilterString, builtin);
    // 'z' six times: five steps, then nothing more.
    for (int i = 1; i <= 6; ++i) {
        QTest::keyClick(view, 'z');
        EXPECT_EQ(view->SmoothingLevel(), std::min(i, 5));
    }
    EXPECT_EQ(view->State().FilterString, builtin);
    EXPECT_EQ(view->State().FilterOldString, builtin);
    // 'Z' back to no smoothing: no filter, the built-in kept for Reload.
    for (int i = 4; i >= 0; --i) {
        QTest::keyClick(view, 'Z');
        EXPECT_EQ(view->SmoothingLevel(), i);
    }
    ASSERT_TRUE(Settle(-1));
    EXPECT_NE(view->State().FilterString, builtin);
    EXPECT_EQ(view->State().FilterOldString, builtin);
    ASSERT_TRUE(AndSettle([&] { Command(cmd::kReloadFilter); }));  // Filter > Reload
    EXPECT_TRUE(view->State().FilterOldString.empty());
    EXPECT_EQ(view->FilterPaneText().rfind("Filter: ", 0), 0u);
    // Builtin 0 is None.
    ASSERT_TRUE(AndSettle([&] { Command(cmd::kBuiltinFilter0); }));
    EXPECT_TRUE(view->State().FilterString.empty());
    EXPECT_EQ(view->FilterPaneText(), "Filter: none");
    // Dispatcher code 60 with the path on show: yes, without reopening.
    const std::string shown = view->FilePath();
    EXPECT_EQ(platform::Send(view, msgVireta, ViretaCode::kZcaMapFile, shown.c_str()), 1);
}

TEST_F(ZcaWindow, TransformModeNeedsMagnificationAndRestoresTheScales) {
    Command(cmd::kOpenTransformDialog);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Not enough magnification");
    EXPECT_FALSE(view->TransformMode());

    view->State().MicrosecondsPerPixel = 100;
    view->State().Fmax = 150000000;
    Command(cmd::kOpenTransformDialog);
    EXPECT_TRUE(view->TransformMode());
    Shot("ZCAview-transform.png");
    ViewCmdUI ui(cmd::kOpenTransformDialog);
    view->OnUpdateCommand(ui);
    EXPECT_TRUE(ui.checkSet && ui.checked);
    // Compressed time cannot be shown while the transform draws.
    ViewCmdUI compressed(cmd::kCompressedTime);
    view->OnUpdateCommand(compressed);
    EXPECT_TRUE(compressed.enableSet && !compressed.enabled);
    // Most commands wait for transform mode to end.
    const int us = view->State().MicrosecondsPerPixel;
    QTest::keyClick(view, 'z');
    EXPECT_EQ(view->SmoothingLevel(), 0);
    // Code 59 (the dialog closed) ends it with the scales it began with.
    view->State().MicrosecondsPerPixel = 40;
    view->State().Fmax = 90000000;
    platform::Send(view, msgVireta, ViretaCode::kLeaveTransform);
    EXPECT_FALSE(view->TransformMode());
    EXPECT_EQ(view->State().MicrosecondsPerPixel, us);
    EXPECT_EQ(view->State().Fmax, 150000000);
    ASSERT_TRUE(Settle(-1));
}

TEST(ChannelBar, ButtonsAndClicks) {
    // 286 pixels high: e = 35, button 1 rows 8..24, button 8 rows 253..269.
    EXPECT_EQ(ChannelBar::ButtonRect(1, 36, 286), QRect(0, 8, 18, 17));
    EXPECT_EQ(ChannelBar::ButtonRect(8, 36, 286), QRect(0, 253, 18, 17));
    EXPECT_EQ(ChannelBar::ChannelAt({5, 24}, 36, 286), 1);
    EXPECT_EQ(ChannelBar::ChannelAt({5, 25}, 36, 286), 0);
    EXPECT_EQ(ChannelBar::ChannelAt({20, 80}, 36, 286), 0);  // right half, beside button 3
    EXPECT_EQ(ChannelBar::ChannelAt({17, 80}, 36, 286), 3);
}

TEST_F(ZcaWindow, ErasedAndRestoredDotsPersistInTheDotMask) {
    const std::string mask = dir.path() + "bats 20240601 2130 07.zcd";
    // A box around channel 1's first burst only (40 kHz, 1..11 ms).
    const int x1 = view->PlotLeft() + 1, x2 = ColumnOf(FileStart() + int64_t(20000));
    const int y1 = RowOf(45000), y2 = RowOf(35000);
    const int shown = view->DotsDisplayed();
    Command(cmd::kSetDragClearDots);  // Clear any dots in selected area
    ASSERT_TRUE(AndSettle([&] { Drag({x1, y1}, {x2, y2}); }));
    Shot("ZCAview-erased.png");
    EXPECT_LT(view->DotsDisplayed(), shown);
    ASSERT_TRUE(std::filesystem::exists(mask));
    std::vector<int> erased = ErasedDots(file);
    EXPECT_GT(erased[1], 80);
    EXPECT_LE(erased[1], 101);
    EXPECT_EQ(erased[2], 0);
    EXPECT_EQ(erased[3], 0);

    // Reopened in a new window: the dots stay erased.
    const int erasedShown = view->DotsDisplayed();
    frame->MdiArea()->closeAllSubWindows();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return frame->MdiArea()->subWindowList().isEmpty(); }));
    // The closed view left its state under its own key.
    VRviewstate kept;
    kept.Read(theConfiguration.ZCAViewState);
    EXPECT_EQ(kept.MicrosecondsPerPixel, 1000);
    app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest&) { return QString::fromStdString(file); });
    Command(cmd::kOpenZcaFile);
    view = FindView(0);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Settle(-1));
    Activate();
    view->State().MicrosecondsPerPixel = 1000;
    ASSERT_TRUE(AndSettle([&] { Command(cmd::kFilterOff); }));
    // The new window opens at the record the closed one kept: the first.
    EXPECT_EQ(view->DisplayStart(), FileStart() + int64_t(1000));
    EXPECT_EQ(view->DotsDisplayed(), erasedShown) << "shown " << shown;

    // Restored with the same box.
    Command(cmd::kSetDragRestoreDots);  // Restore any cleared dots in selected area
    ASSERT_TRUE(AndSettle([&] { Drag({x1, y1}, {x2, y2}); }));
    EXPECT_EQ(view->DotsDisplayed(), shown);
    erased = ErasedDots(file);
    EXPECT_EQ(erased[1] + erased[2] + erased[3], 0);
}

TEST_F(ZcaWindow, SplitSectionPurgeAndEmptyCopiesWriteTheExpectedFiles) {
    const Dots all = ReadDots(file);
    const std::string base = dir.path() + "bats 20240601 2130 07";

    // Save to new ZCA file: a selection around the third burst, through the
    // selection's context-menu command. The copy is named after its start.
    Command(cmd::kSetDragSelect);  // Drag mouse to select
    const VRT64 from = FileStart() + int64_t(2 * kBurstEvery) - int64_t(20000);
    const VRT64 to = FileStart() + int64_t(2 * kBurstEvery) + int64_t(150000);
    Drag({ColumnOf(from), view->PlotRect().top + 5}, {ColumnOf(to), view->PlotRect().bottom - 5});
    ASSERT_FALSE(view->Selection().IsEmpty());
    view->OnCommand(cmd::kSaveToNewZcaFile);
    const Dots picked = ReadDots(base + "_213007.zca");
    ASSERT_FALSE(picked.empty());
    // The section ends with the first record at or after its end.
    for (size_t i = 0; i + 1 < picked.size(); ++i) {
        EXPECT_GE(picked[i].first, from.GetValue() - 2000);
        EXPECT_LE(picked[i].first, to.GetValue() + 2000);
    }
    EXPECT_GE(picked.size(), 3u * 60);

    // Split at the display start of the fifth burst: the two parts hold
    // every record, the second from the display start on. Both start in the
    // same second: the first part moves aside to a numbered name rather than
    // being replaced by the second.
    VRT64 at = FileStart() + int64_t(4 * kBurstEvery);
    ASSERT_TRUE(AndSettle([&] { platform::Send(view, msgVireta, ViretaCode::kZcaMapTime, &at); }));
    const VRT64 middle = view->DisplayStart();
    Command(cmd::kSplitZca);
    int y, mo, d, h, mi, s, us;
    middle.GetFields(y, mo, d, h, mi, s, us);
    char name[32];
    std::snprintf(name, sizeof name, "_%02d%02d%02d.zca", h, mi, s);
    ASSERT_STREQ(name, "_213007.zca");
    const Dots one = ReadDots(base + "_213007_1.zca"), two = ReadDots(base + name);
    EXPECT_GT(one.size(), 0u);
    EXPECT_GT(two.size(), 0u);
    EXPECT_GE(one.size() + two.size(), all.size() - 2);
    EXPECT_LE(one.size() + two.size(), all.size() + 2);
    for (const auto& dot : two) EXPECT_GE(dot.first, middle.GetValue() - 1000);
    for (const auto& dot : one) EXPECT_LE(dot.first, middle.GetValue() + 1000);

    // Purge after erasing channel 2's first burst: the copy lacks exactly
    // those dots.
    ASSERT_TRUE(AndSettle([&] { QTest::keyClick(view, Qt::Key_Home); }));
    Command(cmd::kSetDragClearDots);
    const int x1 = ColumnOf(FileStart() + int64_t(40000)), x2 = ColumnOf(FileStart() + int64_t(70000));
    ASSERT_TRUE(AndSettle([&] { Drag({x1, RowOf(30000)}, {x2, RowOf(21000)}); }));
    const int erased = ErasedDots(file)[2];
    ASSERT_GT(erased, 50);
    Command(cmd::kPurgeOffDots);
    const Dots purged = ReadDots(base + "_Purged.zca");
    EXPECT_EQ(purged.size(), all.size() - size_t(erased));

    // The empty copy, after its question: the channels, no records.
    Command(cmd::kMakeEmptyFile);
    int channels = 0;
    const Dots none = ReadDots(base + "_NoData.zca", &channels);
    EXPECT_EQ(channels, 3);
    EXPECT_TRUE(none.empty());
    EXPECT_NE(std::find_if(boxes.begin(), boxes.end(),
                           [](const std::string& b) { return b.find("_NoData") != std::string::npos; }),
              boxes.end());
}

// A copy's progress runs the event loop; a paint asked for there must not
// start a pass, which would move the reader the copy reads through, before
// the copy ends. It runs after it.
TEST_F(ZcaWindow, APaintAskedForDuringACopyWaitsUntilTheCopyEnds) {
    const Dots all = ReadDots(file);
    Command(cmd::kSetDragSelect);  // Drag mouse to select
    const VRT64 from = FileStart() + int64_t(kBurstEvery) - int64_t(20000);
    const VRT64 to = FileStart() + int64_t(3 * kBurstEvery) + int64_t(150000);
    Drag({ColumnOf(from), view->PlotRect().top + 5}, {ColumnOf(to), view->PlotRect().bottom - 5});
    ASSERT_FALSE(view->Selection().IsEmpty());
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !view->PassRunning(); }));

    bool passDuringCopy = false, asked = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] { passDuringCopy = passDuringCopy || view->PassRunning(); });
    QTimer::singleShot(0, view, [&] {
        asked = true;
        view->Redraw();
        watch.start();
    });
    const int before = view->PassesDone();
    view->OnCommand(cmd::kSaveToNewZcaFile);  // Save to new ZCA file
    watch.stop();
    ASSERT_TRUE(asked);
    EXPECT_FALSE(passDuringCopy);
    EXPECT_TRUE(Settle(before));

    // The copy holds exactly the file's records of the section.
    const Dots picked = ReadDots(dir.path() + "bats 20240601 2130 07_213007.zca");
    ASSERT_FALSE(picked.empty());
    const auto first = std::find(all.begin(), all.end(), picked.front());
    ASSERT_GE(size_t(all.end() - first), picked.size());
    EXPECT_TRUE(std::equal(picked.begin(), picked.end(), first));
}

TEST_F(ZcaWindow, FixTimesShiftsTheBlocksAndRenamesTheFile) {
    const Dots before = ReadDots(file);
    auto fixer = qwtest::WhenShown<DlgTimeFixer>([](DlgTimeFixer* d) {
        EXPECT_EQ(d->OldPicker()->dateTime().time(), QTime(21, 30, 7));
        EXPECT_TRUE(d->CorrectNames()->isChecked());
        d->NewPicker()->setDateTime(d->OldPicker()->dateTime().addSecs(3600));
        d->accept();
    });
    const int passes = view->PassesDone();
    Command(cmd::kFixTimes);
    const std::string renamed = dir.path() + "bats 20240601 2230 07.zca";
    ASSERT_TRUE(std::filesystem::exists(renamed));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(std::find_if(boxes.begin(), boxes.end(),
                           [](const std::string& b) { return b.find("change the filename") != std::string::npos; }),
              boxes.end());
    const Dots after = ReadDots(renamed);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i].first - before[i].first, 3600000000LL) << i;
    ASSERT_TRUE(Settle(passes));
    // A pass queued before the command (a resize, an earlier test's state)
    // may be the one Settle saw end: wait for the shifted file's own view.
    EXPECT_TRUE(qwtest::PumpUntil(
        [&] { return view->FilePath() == renamed && view->DisplayStart() >= kStart + int64_t(3600000000LL); }));
    EXPECT_EQ(view->FilePath(), renamed);
    EXPECT_GE(view->DisplayStart(), kStart + int64_t(3600000000LL));
    EXPECT_LE(view->DisplayStart(), kStart + int64_t(3600000000LL + 1000));
}

TEST_F(ZcaWindow, AFailedFixTimesLeavesTheFileByteForByte) {
    // The same time twice: nothing to do.
    auto fixer = qwtest::WhenShown<DlgTimeFixer>([](DlgTimeFixer* d) { d->accept(); });
    Command(cmd::kFixTimes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "No changes to be made");

    // A late block's date spoilt by hand: the shift cannot finish.
    const std::string good = qwtest::ReadFile(file);
    const long spoiltBlock = long(good.size()) - 3 * 512;
    ASSERT_EQ(uint8_t(good[size_t(spoiltBlock) + 4]) & 0xFE, 16);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(spoiltBlock + 8);
        f.write("2024O601", 8);
    }
    const std::string spoilt = qwtest::ReadFile(file);
    fixer = qwtest::WhenShown<DlgTimeFixer>([](DlgTimeFixer* d) {
        d->NewPicker()->setDateTime(d->OldPicker()->dateTime().addSecs(60));
        d->accept();
    });
    boxes.clear();
    Command(cmd::kFixTimes);
    EXPECT_EQ(qwtest::ReadFile(file), spoilt);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].rfind("File error - Process aborted", 0), 0u) << boxes[0];
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ZcaWindow, AFailedLayoutLaysOutAgainWhenTheWindowGrows) {
    // A plot under 40 pixels high paints nothing (the window's own minimum
    // size keeps it from that; lifted here)...
    view->setMinimumSize(0, 0);
    view->setMaximumHeight(50);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->height() <= 50 && !view->PassRunning(); }));
    const int before = view->PassesDone();
    view->Redraw();
    EXPECT_FALSE(view->LayoutValid());
    EXPECT_FALSE(view->PassRunning());
    EXPECT_TRUE(view->PaintingAllowed());
    Shot("ZCAview-too-small.png");
    // ...and a larger window paints again.
    view->setMaximumHeight(QWIDGETSIZE_MAX);
    ASSERT_TRUE(Settle(before));
    EXPECT_GT(view->height(), 300);
    EXPECT_TRUE(view->LayoutValid());
    EXPECT_GT(view->DotsDisplayed(), 0);
}

TEST_F(ZcaWindow, APaintRequestBehindADrawingThatWillNotStopIsAbandoned) {
    // The worker busy with something else: the pass asked for waits behind it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(view->GetRunningWorker()->PostJob([released] { released.wait(); }));
    const int before = view->PassesDone();
    view->Redraw();
    ASSERT_TRUE(view->PassRunning());
    // NO would close the program's window; the test keeps it.
    struct KeepOpen : QObject {
        bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::Close; }
    } keepOpen;
    frame->installEventFilter(&keepOpen);
    answer = platform::IDNO;
    ZCAview::WorkerWaitMs() = 100;
    view->Redraw();  // asks after the wait; NO gives the request up
    ZCAview::WorkerWaitMs() = ZCAview::kWaitMs;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Drawing taking too long.", 0), 0u);
    release.set_value();
    ASSERT_TRUE(Settle(before));
    QTest::qWait(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->PassesDone(), before + 1) << "one pass, none posted behind it";
    frame->removeEventFilter(&keepOpen);
}

TEST_F(ZcaWindow, LayoutScalesAndTicks) {
    // Linear up to 2 kHz on a tall plot: ticks every 200 Hz, labelled as
    // "%4d" below 1 kHz, "%3.1fk" between whole kilohertz, "%3dk" on them.
    VRviewstate& s = view->State();
    s.FreqIsLog = 0;
    s.Fmin = 0;
    s.Fmax = 2100000;
    ASSERT_TRUE(view->ComputeLayout());
    std::vector<std::string> labels;
    for (const auto& t : view->Ticks())
        if (t.row != 0) labels.push_back(t.label);
    EXPECT_EQ(labels, (std::vector<std::string>{" 200", " 400", " 600", " 800", "  1k", "1.2k", "1.4k", "1.6k", "1.8k",
                                                "  2k"}));
    // Frequencies and rows map both ways.
    EXPECT_NEAR(view->RowToFrequency(view->FrequencyToRow(1000000)), 1.0, 0.01);
    EXPECT_EQ(view->FrequencyToRow(0), view->PlotRect().bottom - view->PlotRect().top);
    // With Fmin 0 the longest accepted interval is d * 1e9 / 3,000,000 us.
    EXPECT_EQ(view->Painter().channels[1].longest, int(8 * 1e9 / 3000000));
    // Logarithmic: every tick lies in the range and the rows fall with rising
    // frequency.
    s.FreqIsLog = 1;
    s.Fmin = 10000000;
    s.Fmax = 100000000;
    ASSERT_TRUE(view->ComputeLayout());
    int previous = 1 << 30;
    int count = 0;
    for (const auto& t : view->Ticks()) {
        if (t.row == 0) break;
        EXPECT_LT(t.row, previous);
        previous = t.row;
        ++count;
    }
    EXPECT_GE(count, 2);
    EXPECT_EQ(view->Ticks().front().label, " 10k");
}

// The view's rows and accepted intervals are those the long passes over the
// file use, on either scale and at the ranges' edges; a span of 0 or less
// has no frequency and so no row.
TEST_F(ZcaWindow, ViewAndPassesShareTheFrequencyLayout) {
    struct Range {
        int isLog, fmin, fmax;
    };
    const Range ranges[] = {{0, 0, 2100000}, {0, 5000000, 150000000}, {1, 10000000, 100000000}, {1, 1, 250000000}};
    const double intervals[] = {-40, 0, 1, 25, 80, 800, 1000, 1200, 12000, 1e7};
    VRviewstate& s = view->State();
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.fmin);
        s.FreqIsLog = r.isLog;
        s.Fmin = r.fmin;
        s.Fmax = r.fmax;
        ASSERT_TRUE(view->ComputeLayout());
        const int height = view->PlotRect().bottom - view->PlotRect().top;
        const auto pass = ZcaFrequencyLayout::Make(r.fmin, r.fmax, r.isLog != 0, height, view->Painter().File());
        ASSERT_GE(pass.channels.size(), 2u);
        for (std::size_t c = 1; c < pass.channels.size(); ++c) {
            const int d = pass.channels[c].divisionRatio;
            EXPECT_EQ(view->Painter().channels[c].longest, int(pass.channels[c].longest));
            EXPECT_EQ(view->Painter().channels[c].shortest, int(pass.channels[c].shortest));
            for (double interval : intervals)
                EXPECT_EQ(view->IntervalToRow(int(interval), d), pass.IntervalToRow(interval, d)) << interval;
            EXPECT_EQ(view->IntervalToRow(0, d), -1);
            EXPECT_EQ(view->IntervalToRow(-40, d), -1);
        }
    }
}

TEST_F(ZcaWindow, MapAndArrayPassesRunFromTheMenusAndAMapClickComesBack) {
    // Each pass sits where the user looks for it, enabled.
    auto item = [&](const QString& menu, int id) -> QAction* {
        QAction* action = frame->CommandAction(id);
        bool listed = false;
        std::function<void(QMenu*)> find = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                listed = listed || a == action;
                if (a->menu()) find(a->menu());
            }
        };
        if (QMenu* m = frame->Menu(menu)) find(m);
        EXPECT_TRUE(listed) << id << " under " << menu.toStdString();
        frame->UpdateCommandStates();
        EXPECT_TRUE(action && action->isEnabled()) << id;
        return action;
    };
    item(QStringLiteral("&Tools"), cmd::kOutputTimes40T10K)->trigger();
    EXPECT_TRUE(std::filesystem::exists(ZcaArrayExports::FortyTenPath(file)));
    item(QStringLiteral("&Tools"), cmd::kOutputDelays)->trigger();
    EXPECT_TRUE(std::filesystem::exists(ZcaArrayExports::TdoaPath(file)));
    boxes.clear();
    item(QStringLiteral("&Tools"), cmd::kCalcPositions)->trigger();  // no delays file here
    EXPECT_EQ(boxes, std::vector<std::string>{"Cannot open input file"});

    // The night's map opens in a window of its own; a click on its first
    // row brings the ZCA window back to that row's minute, where the file
    // starts.
    ASSERT_TRUE(AndSettle([&] { QTest::keyClick(view, Qt::Key_End); }));
    ASSERT_NE(view->DisplayStart(), FileStart());
    item(QStringLiteral("&File"), cmd::kGenerateMapFile)->trigger();
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "bats 20240601 2130 07_FREQNIGHT.vrm"));
    MapView* map = frame->findChild<MapView*>();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !map->ImageArea().isEmpty(); }));
    ASSERT_TRUE(
        AndSettle([&] { QTest::mouseClick(map, Qt::LeftButton, {}, map->ImageArea().topLeft() + QPoint(0, 2)); }));
    EXPECT_LE(view->DisplayStart(), FileStart());
    EXPECT_GT(view->DisplayStart(), FileStart() - VRT64::Minute);
    EXPECT_EQ(view->FilePath(), file);
}

// ---------------------------------------------------------------------------
// Find TDAs: the same call heard on three microphones

namespace {

constexpr int64_t kCallAt = 5000;                  // us after the file's start, on channel 1
constexpr int64_t kDelay2 = 2500, kDelay3 = 6000;  // arrival on channels 2 and 3 (us later)

// One downward sweep, its record times from the call's start: a record every
// 8000 / f us for f from 60 down to 30, which with division ratio 8 (four
// cycles a record) is a call from 30 down to 15 kHz.
std::vector<int64_t> Sweep() {
    std::vector<int64_t> at;
    double t = 0, f = 60.0;
    while (f > 30.0) {
        at.push_back(static_cast<int64_t>(t));
        const double interval = 8000.0 / f;  // us between records at f kHz
        t += interval;
        f -= 0.004 * interval;  // 4 kHz per ms
    }
    return at;
}

class FindTdas : public ZcaWindow {
protected:
    std::vector<Rec> Records() const override {
        std::map<int64_t, std::vector<int>> at;
        for (int64_t t : Sweep()) {
            at[kCallAt + t].push_back(1);
            at[kCallAt + kDelay2 + t].push_back(2);
            at[kCallAt + kDelay3 + t].push_back(3);
        }
        at[400000].push_back(1);  // the file goes on past the screen
        std::vector<Rec> r;
        for (auto& [t, channels] : at) r.push_back({t, channels});
        return r;
    }
    // Magnified to 100 us per pixel and into transform mode.
    ZCAtransformer& Open() {
        view->State().MicrosecondsPerPixel = 100;
        view->State().Fmax = 40000000;
        view->State().Fmin = 0;
        view->State().FreqIsLog = 0;
        Command(cmd::kOpenTransformDialog);
        EXPECT_TRUE(view->TransformMode());
        return view->Painter().Transformer();
    }
    static void Click(ZCAtransformer& d, int id) { static_cast<QAbstractButton*>(d.Control(id))->click(); }
    static int TimeShift(ZCAtransformer& d, int c) { return d.Engine().Data(c).timeShift; }
};

}  // namespace

TEST_F(FindTdas, TheDialogFindsTheDelaysAndTheTdoaFileGetsThem) {
    const int us = 100;
    ZCAtransformer& d = Open();
    ASSERT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), "Find TDAs by transforming ZCA data");
    for (int c = 1; c <= 3; ++c) EXPECT_GT(d.Engine().Data(c).KeptCount(), 20) << c;
    EXPECT_EQ(d.Engine().Data(4).Count(), 0);

    // Ch 1 becomes the base; Ch 2 alone is drawn beside it, Ch 3 not.
    Click(d, 35101);
    Click(d, 1406);
    EXPECT_EQ(d.Engine().Base(), 1);
    Click(d, 35102);
    ASSERT_TRUE(Settle(-1));
    QImage image = Shot("FindTdas-channel2.png");
    const auto& colours = view->State().Colour;
    EXPECT_GT(CountColour(image, Rgb(colours[9])), 0);  // the base
    EXPECT_GT(CountColour(image, Rgb(colours[1])), 0);  // channel 2
    EXPECT_EQ(CountColour(image, Rgb(colours[2])), 0);  // channel 3 hidden

    // First guess then Tune time: channel 2 moves onto the base.
    Click(d, 1407);
    EXPECT_NEAR(TimeShift(d, 2), -kDelay2, 300);
    Click(d, 1408);
    EXPECT_NEAR(TimeShift(d, 2), -kDelay2, 20);
    EXPECT_EQ(d.Text(1401), QStringLiteral("Timeshift = %1 us").arg(TimeShift(d, 2)));
    EXPECT_EQ(static_cast<QSlider*>(d.Control(1384))->value(), TimeShift(d, 2));
    // Moved by hand on the fine slider, then back with Tune time.
    static_cast<QSlider*>(d.Control(1385))->setValue(300);
    EXPECT_NEAR(TimeShift(d, 2), -kDelay2 + 300, 20);
    Click(d, 1408);
    EXPECT_NEAR(TimeShift(d, 2), -kDelay2, 20);

    // Auto shift all does channel 3 too, and draws every channel.
    Click(d, 1413);
    EXPECT_NEAR(TimeShift(d, 3), -kDelay3, 20);
    EXPECT_NEAR(TimeShift(d, 2), -kDelay2, 20);
    EXPECT_NEAR(d.Engine().Data(2).dopplerShift, 0, 1500);
    view->Redraw();
    image = Shot("FindTdas-aligned.png");
    EXPECT_GT(CountColour(image, Rgb(colours[2])), 0);
    {
        // The dialog beside the view.
        const QImage dialog = d.grab().toImage();
        QImage both(image.width() + dialog.width(), std::max(image.height(), dialog.height()), QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter p(&both);
        p.drawImage(0, 0, image);
        p.drawImage(image.width(), 0, dialog);
        p.end();
        qwtest::SaveShot(both, QStringLiteral("FindTdas-dialog.png"));
    }

    // Save to file: lines appended beside the ZCA file, the dialog closes and
    // the view has its scales back.
    view->State().MicrosecondsPerPixel = 40;
    Click(d, 1411);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(view->TransformMode());
    EXPECT_EQ(view->State().MicrosecondsPerPixel, us);
    const std::string tdoa = dir.path() + "bats 20240601 2130 07_TDOA.txt";
    EXPECT_EQ(theConfiguration.ZCAtransformOutFile, tdoa);
    std::ifstream in(tdoa);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find('\r')));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "T\tTDOA File");
    EXPECT_EQ(lines[2].rfind("P\t" + file + " @ 20240601 2130:07", 0), 0u) << lines[2];
    EXPECT_EQ(lines[11], "");
    auto field = [&](int channel, int index) {
        std::stringstream ss(lines[size_t(2 + channel)]);
        std::string f;
        for (int i = 0; i <= index; ++i) std::getline(ss, f, '\t');
        return f;
    };
    EXPECT_EQ(field(1, 3), "1");  // IsBase
    EXPECT_NEAR(std::stod(field(2, 11)), -kDelay2 / 1000.0, 0.02);
    EXPECT_NEAR(std::stod(field(3, 11)), -kDelay3 / 1000.0, 0.02);
    EXPECT_EQ(field(4, 2), "1");             // no dots: excluded
    EXPECT_GT(std::stoi(field(2, 10)), 20);  // dots compared with the base
}

TEST_F(FindTdas, RefusalsBoxToolsAndClosing) {
    ZCAtransformer& d = Open();
    // Searches need a base and a channel to change.
    Click(d, 1407);
    Click(d, 1413);
    Click(d, 1411);
    const std::vector<std::string> refusals = {
        "Cannot procede !\n\nNeed to choose Base channel\nNeed to select channel to modify",
        "Must choose base channel first", "No Base channel selected"};
    EXPECT_EQ(boxes, refusals);
    boxes.clear();
    EXPECT_TRUE(d.isVisible());

    // An excluded channel is refused, shows so and is skipped by Next.
    Click(d, 35101);
    Click(d, 1406);
    Click(d, 35103);
    Click(d, 1400);
    EXPECT_EQ(d.Text(1401), "Channel excluded");
    Click(d, 1407);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Channel to modify has been excluded");
    Click(d, 1409);  // Next from Ch 3: Ch 2 (Ch 1 is the base, 4-8 have no dots)
    EXPECT_EQ(d.CurrentIndex(), 1);
    Click(d, 1409);
    EXPECT_EQ(d.CurrentIndex(), 1);
    Click(d, 35103);
    Click(d, 1417);  // Revert
    EXPECT_EQ(d.Text(1401), "Timeshift = 0 us");

    // Box tools in transform mode work on the current channel's dots.
    Click(d, 35102);
    ZCAtransformData& ch2 = d.Engine().Data(2);
    const int kept = ch2.KeptCount();
    Command(cmd::kSetDragClearOutside);  // clear outside the box
    const int y1 = view->PlotRect().top + 2, y2 = view->PlotRect().bottom - 2;
    const int x = view->PlotLeft() + ch2.Dots().front().shiftedTime / 100;  // where the call starts
    Drag({x - 5, y1}, {x + 20, y2});                                        // its first 2 ms
    const int inBox = ch2.KeptCount();
    EXPECT_GT(inBox, 3);
    EXPECT_LT(inBox, kept);
    Command(cmd::kSetDragRestoreDots);  // restore inside a box over the whole call
    Drag({x - 5, y1}, {x + 200, y2});
    EXPECT_EQ(ch2.KeptCount(), kept);
    Command(cmd::kSetDragClearDots);  // clear inside
    Drag({x - 5, y1}, {x + 20, y2});
    EXPECT_EQ(ch2.KeptCount(), kept - inBox);
    EXPECT_EQ(d.Engine().Data(3).KeptCount(), d.Engine().Data(3).Count());  // others untouched
    Click(d, 1239);                                                         // Unclean brings the box's dots back
    EXPECT_EQ(ch2.KeptCount(), kept);

    // A shift shown on selection picks the slider's range.
    struct {
        int shift;
        const char* label;
        bool x20;
    } const ranges[] = {{45000, "+/- 50ms", false}, {45001, "+/- 1s", true}, {-45001, "+/- 1s", true}};
    for (const auto& r : ranges) {
        d.Engine().Data(3).SetShift(r.shift, 0);
        Click(d, 35103);
        EXPECT_EQ(d.Text(1396), r.label) << r.shift;
        EXPECT_EQ(static_cast<QCheckBox*>(d.Control(1397))->isChecked(), r.x20) << r.shift;
        EXPECT_EQ(static_cast<QSlider*>(d.Control(1384))->value(), r.shift);
    }
    // x20 folds the slider positions into the shift.
    Click(d, 1397);
    EXPECT_EQ(TimeShift(d, 3), -45001);
    EXPECT_EQ(static_cast<QSlider*>(d.Control(1384))->value(), 0);
    EXPECT_EQ(d.Text(1396), "+/- 50ms");

    // Close (and the transform tool again) end transform mode with the scales.
    d.Control(35122)->setFocus();
    static_cast<QAbstractButton*>(d.Control(35122))->click();  // dot size 9
    EXPECT_EQ(view->State().DotSize, 9);
    static_cast<QSlider*>(d.Control(1404))->setValue(37);
    EXPECT_EQ(d.Text(1405), "Smooth = 37");
    Click(d, 1);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(view->TransformMode());
    EXPECT_EQ(view->State().MicrosecondsPerPixel, 100);
    EXPECT_EQ(theConfiguration.ZCAtransformDotSize, 2);
    EXPECT_EQ(theConfiguration.ZCAtransformSmoothness, 37);
    ASSERT_TRUE(Settle(-1));
    Open();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Engine().Base(), 0);  // a new start forgets the base
    Command(cmd::kOpenTransformDialog);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(view->TransformMode());
    ASSERT_TRUE(Settle(-1));
    // Ended by code 59 from elsewhere: the dialog goes too.
    Open();
    platform::Send(view, msgVireta, ViretaCode::kLeaveTransform);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(view->TransformMode());
    ASSERT_TRUE(Settle(-1));
}
