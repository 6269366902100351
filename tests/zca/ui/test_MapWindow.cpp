// The activity map window driven as a user does: File > Open Map File,
// "[" and "]", the scroll bars, the sliders and a click on the image.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"
#include "app/ui/DocTemplateRegistry.h"
#include "app/ui/RecentFileList.h"
#include "core/VRconfiguration.h"
#include "display/ui/CallViewCommandIds.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/ProgramStart.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/QScratchDir.h"
#include "formats/ZCAfile.h"
#include "zca/MapFile.h"
#include "zca/ZcaFrequencyLayout.h"
#include "zca/ui/MapGenerateCommand.h"
#include "zca/ui/MapView.h"

namespace {

const VRT64 kStart(2024, 7, 3, 21, 0, 0, 0);

// A signed 32-bit map; cell (r, c) = value(r, c).
template <class F>
QString WriteMap(const QString& path, int rows, int columns, F value, int rowCount = -1) {
    MapFile m;
    m.SetPath(QFile::encodeName(path).toStdString());
    m.SetAxisTime(MapFile::RowAxis, rows, kStart, kStart + int64_t(rows - 1) * VRT64::Minute);
    m.SetAxisLog(MapFile::ColumnAxis, columns, 120'000'000, 15'000'000);
    m.SetHeaderInts(1, 1);
    m.SetCellType(MapFile::S32);
    EXPECT_EQ(m.OpenWrite(), 1);
    std::vector<int32_t> row(static_cast<size_t>(columns));
    for (int r = 0; r < (rowCount < 0 ? rows : rowCount); ++r) {
        for (int c = 0; c < columns; ++c) row[size_t(c)] = value(r, c);
        EXPECT_EQ(m.WriteRow(MapFile::S32, row.data(), columns), 1);
    }
    EXPECT_EQ(m.CloseWrite(), 1);
    return path;
}

QRgb At(const MapView& v, int row, int column) {
    const QRect a = v.ImageArea();
    return v.Image().pixel(a.left() + row - v.VisiblePart().left(), a.top() + column - v.VisiblePart().top()) &
           0xFFFFFF;
}

class MapWindow : public ::testing::Test {
protected:
    void SetUp() override {
        saved = theConfiguration;
        theConfiguration.MapSliderR = theConfiguration.MapSliderG = theConfiguration.MapSliderB = 0;
        MapView::SetZcaOpener([this](const std::string& path, const VRT64& t) { asked.push_back({path, t}); });
    }
    void TearDown() override {
        MapView::SetZcaOpener({});
        MapView::SetMapChooser({});
        theConfiguration = saved;
    }
    std::unique_ptr<MapView> Show(const QString& path, int w = 700, int h = 420) {
        std::unique_ptr<MapView> v(MapView::Create(path));
        if (!v) return v;
        v->setAttribute(Qt::WA_DeleteOnClose, false);
        v->resize(w, h);
        v->show();
        const int paints = v->Paints();
        v->update();
        EXPECT_TRUE(qwtest::PumpUntil([&] { return v->Paints() > paints; }));
        return v;
    }
    void Repaint(MapView& v) {
        const int paints = v.Paints();
        v.update();
        ASSERT_TRUE(qwtest::PumpUntil([&] { return v.Paints() > paints; }));
    }

    VRconfiguration saved;
    std::vector<std::pair<std::string, VRT64>> asked;
    std::vector<std::string> boxes;
    platform::MessageBoxAnswerGuard answer{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return 1;
    }};
    qwtest::QScratchDir dir{"mapwin"};
};

}  // namespace

// In the running program: File > Open Map File shows the map; "]" and "["
// step through the folder's maps; a click asks for the night's ZCA file at
// the clicked row's time.
TEST_F(MapWindow, OpenFromTheFileMenuStepAndClick) {
    // 60 rows x 100 columns: a diagonal ridge of 100 on a floor of 0, and
    // 50 in column 99.
    const QString a = WriteMap(dir.filePath(QStringLiteral("Pond_FREQNIGHT.vrm")), 60, 100,
                               [](int r, int c) { return c == 99 ? 50 : (c == r ? 100 : 0); });
    WriteMap(dir.filePath(QStringLiteral("Pond_x.vrm")), 3, 3, [](int, int) { return 1; });
    WriteMap(dir.filePath(QStringLiteral("night5_freqnight.vrm")), 2, 2, [](int r, int) { return r; });
    dir.filePath(QStringLiteral("pond.zca"));
    QFile(dir.filePath(QStringLiteral("pond.zca"))).open(QIODevice::WriteOnly);
    {
        CQuenfelApp app;
        qwtest::ProgramRun run(app);
        MapView::RegisterTemplate(app.Templates());  // as the program's start does
        ASSERT_TRUE(run.Start(qwtest::ProgramOptions(dir.path().toStdString() + "/")));
        app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest&) { return a; });
        CMainFrame* frame = app.MainFrame();
        QAction* open = qwtest::MenuItem(frame->menuBar(), {"&File", "Open Map File"});
        ASSERT_NE(open, nullptr);
        frame->UpdateCommandStates();
        ASSERT_TRUE(open->isEnabled());
        open->trigger();
        MapView* view = nullptr;
        ASSERT_TRUE(qwtest::PumpUntil([&] {
            view = frame->findChild<MapView*>();
            return view && view->Paints() > 0 && !view->Image().isNull();
        }));
        auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget());
        ASSERT_NE(sub, nullptr);
        sub->resize(700, 420);
        Repaint(*view);

        // Sliders at 0: the largest value grey, half the range darker grey,
        // the smallest black; the first map column at the top.
        EXPECT_EQ(At(*view, 0, 0), qRgb(180, 180, 180) & 0xFFFFFF);
        EXPECT_EQ(At(*view, 0, 99), qRgb(114, 114, 114) & 0xFFFFFF);
        EXPECT_EQ(At(*view, 1, 0), 0u);
        EXPECT_EQ(At(*view, 59, 59), qRgb(180, 180, 180) & 0xFFFFFF);
        EXPECT_FALSE(view->HorizontalBar()->isVisible());  // fits: drawn at the top left
        EXPECT_EQ(view->ImageArea().width(), 60);
        EXPECT_TRUE(view->Slider(0)->isVisible());
        EXPECT_EQ(view->Slider(0)->geometry().left(), view->ImageArea().right() + 1);
        qwtest::SaveShot(view->grab(), QStringLiteral("map_window.png"));

        // A click on the first row asks for the start, on the last for the
        // end; the upper-cased name finds the folder's "pond.zca".
        const QRect img = view->ImageArea();
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(img.left(), img.top() + 5));
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(img.left() + 59, img.top() + 5));
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(img.left() + 20, img.top() + 5));
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(img.left() - 3, img.top() + 5));  // outside
        const std::string zca = QFile::encodeName(dir.filePath(QStringLiteral("pond.zca"))).toStdString();
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_EQ(asked[0], std::make_pair(zca, kStart));
        EXPECT_EQ(asked[1], std::make_pair(zca, kStart + 59 * VRT64::Minute));
        EXPECT_EQ(asked[2].second, kStart + 20 * VRT64::Minute);

        // Folder order (bytes): Pond_FREQNIGHT, Pond_x, night5_freqnight.
        view->setFocus();
        QTest::keyClick(view, '[');  // first already: nothing
        EXPECT_TRUE(view->Document().PathName().endsWith(QStringLiteral("Pond_FREQNIGHT.vrm")));
        QTest::keyClick(view, ']');
        QTest::keyClick(view, ']');
        QTest::keyClick(view, ']');  // last already: nothing
        EXPECT_TRUE(view->Document().PathName().endsWith(QStringLiteral("night5_freqnight.vrm")));
        EXPECT_EQ(sub->windowTitle(), QStringLiteral("night5_freqnight.vrm"));
        EXPECT_EQ(app.RecentFiles()->Files().front(), dir.filePath(QStringLiteral("night5_freqnight.vrm")));
        Repaint(*view);
        EXPECT_EQ(view->Map().GetRowCount(), 2);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->ImageArea().left(), view->ImageArea().top()));
        ASSERT_EQ(asked.size(), 4u);
        EXPECT_EQ(asked[3].first, QFile::encodeName(dir.filePath(QStringLiteral("NIGHT5.zca"))).toStdString());

        sub->close();
        EXPECT_EQ(theConfiguration.MapPlacement.right - theConfiguration.MapPlacement.left, 700);
        frame->close();
        run.Exit();
    }
    theConfigFolder.clear();
    theDefaultFolder.clear();
}

// A map wider and taller than the image scrolls; the scroll range and line
// step follow the map; a scrolled view draws the rows it shows.
TEST_F(MapWindow, ScrollBarsOfALargeMap) {
    const QString p = WriteMap(dir.filePath(QStringLiteral("big.vrm")), 2000, 600,
                               [](int r, int c) { return r == 1500 && c == 550 ? 9 : 0; });
    auto v = Show(p, 900, 400);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->HorizontalBar()->isVisible());
    ASSERT_TRUE(v->VerticalBar()->isVisible());
    const int width = v->ImageArea().right() - v->ImageArea().left();
    EXPECT_EQ(v->HorizontalBar()->maximum(), 1999 - width);
    EXPECT_EQ(v->HorizontalBar()->singleStep(), std::max(10, (1999 - width) / 100));
    EXPECT_EQ(v->HorizontalBar()->pageStep(), 10 * v->HorizontalBar()->singleStep());
    v->HorizontalBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    v->VerticalBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    Repaint(*v);
    EXPECT_EQ(v->VisiblePart().right(), 1999);
    EXPECT_EQ(v->VisiblePart().bottom(), 599);
    EXPECT_EQ(At(*v, 1500, 550), qRgb(180, 180, 180) & 0xFFFFFF);
    qwtest::SaveShot(v->grab(), QStringLiteral("map_window_scrolled.png"));
}

// A constant map draws flat; the sliders colour the cells and keep their
// positions for the next map window; a damaged map is refused with a message.
TEST_F(MapWindow, ConstantMapSlidersAndDamagedFile) {
    const QString p = WriteMap(dir.filePath(QStringLiteral("flat.vrm")), 10, 10, [](int, int) { return 7; });
    {
        auto v = Show(p);
        ASSERT_TRUE(v);
        for (int r = 0; r < 10; ++r) EXPECT_EQ(At(*v, r, r), 0u);
    }
    const QString q = WriteMap(dir.filePath(QStringLiteral("ramp.vrm")), 4, 4, [](int r, int) { return r; });
    {
        auto v = Show(q);
        ASSERT_TRUE(v);
        v->Slider(0)->setValue(16000);  // red gain 1e-16: saturated
        Repaint(*v);
        EXPECT_EQ(At(*v, 3, 0), qRgb(255, 180, 180) & 0xFFFFFF);
        EXPECT_EQ(At(*v, 0, 0), 0u);
    }
    EXPECT_EQ(theConfiguration.MapSliderR, 16000);
    EXPECT_EQ(theConfiguration.MapMag, 1);
    {
        auto v = Show(q);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->Slider(0)->value(), 16000);
    }

    QFile bad(dir.filePath(QStringLiteral("bad.vrm")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray("Vireta Map File ") + QByteArray(600, '\x7f'));
    bad.close();
    DocTemplateRegistry templates;
    MapView::RegisterTemplate(templates);
    EXPECT_EQ((*templates.FactoryOf(205))(bad.fileName()), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Damaged map file"), std::string::npos);

    // Open here loads another map into the same window.
    auto v = Show(q);
    MapView::SetMapChooser([&](const QString&) { return p; });
    EXPECT_TRUE(v->OnCommand(cmd::kOpenHere));
    EXPECT_EQ(v->Document().PathName(), p);
    EXPECT_EQ(v->Map().GetRowCount(), 10);
}

// Generate Map File around the engine: nothing in transform mode, NO keeps
// an existing map, YES replaces it.
TEST_F(MapWindow, GenerateMapFileCommand) {
    ZCAfile w;
    const std::string zca = QFile::encodeName(dir.filePath(QStringLiteral("site.zca"))).toStdString();
    w.SetFileName(zca);
    for (int i = 0; i < 2; ++i) {
        ChannelData c;
        c.SetDivisionRatio(8);
        w.AddChannel(c);
    }
    ASSERT_EQ(w.Create(), 0);
    w.WriteRecordAtTime(kStart);
    for (int i = 0; i < 200; ++i) {
        const uint8_t rec[] = {0x81, 0x82, 0x74, 0x03};  // 500 us
        ASSERT_EQ(w.AppendRecordBytes(rec, 4, 500), 1);
    }
    ASSERT_EQ(w.CloseWrite(), 0);
    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    const auto layout = ZcaFrequencyLayout::Make(0, 100'000'000, false, 100, f);
    const QString map = dir.filePath(QStringLiteral("site_FREQNIGHT.vrm"));
    std::atomic<bool> stop{true};
    EXPECT_FALSE(MapGenerateCommand::Run(nullptr, f, layout, &stop, true));
    EXPECT_FALSE(QFile::exists(map));
    EXPECT_TRUE(MapGenerateCommand::Run(nullptr, f, layout, &stop, false));
    MapFile m;
    m.SetPath(QFile::encodeName(map).toStdString());
    ASSERT_EQ(m.OpenRead(), 1);
    EXPECT_EQ(m.GetRowCount(), 1);
    EXPECT_EQ(m.GetMaximum(), 2 * 10 * (200 - 4));  // every regular dot from the fifth on, both channels
    m.CloseRead();

    QFile(map).remove();
    QFile old(map);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    int yes = platform::IDNO;
    platform::MessageBoxAnswerGuard guard{[&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return yes;
    }};
    EXPECT_FALSE(MapGenerateCommand::Run(nullptr, f, layout, nullptr, false));
    EXPECT_EQ(boxes.back(), "Mapfile already exists!\n\nOverwrite?");
    EXPECT_EQ(QFileInfo(map).size(), 3);
    yes = platform::IDYES;
    EXPECT_TRUE(MapGenerateCommand::Run(nullptr, f, layout, nullptr, false));
    EXPECT_GT(QFileInfo(map).size(), 512);
}
