#include <QMdiSubWindow>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSettings>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"
#include "app/ui/DocTemplateRegistry.h"
#include "app/ui/HeaderBar.h"
#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/PropOptions.h"
#include "app/ui/PropOptionsGraphcolors.h"
#include "app/ui/RecentFileList.h"
#include "devices/KORVOconverter.h"
#include "devices/TRHpainter.h"
#include "devices/ui/TRHLogger.h"
#include "devices/ui/TRHgraphView.h"
#include "core/VRconfiguration.h"
#include "display/ui/VRImageDC.h"
#include "formats/ViretaFile.h"
#include "formats/ViretaMoistrixFile.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "tests/support/FakeSensorInterface.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/ProgramStart.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/QScratchDir.h"
#include "tests/support/ui/WhenShown.h"

namespace {

std::vector<std::string> Lines(const QString& path) {
    std::ifstream in(path.toStdString());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

// Pixels of the colour inside the rectangle.
int CountColour(const QImage& image, const VRRect& r, QRgb colour) {
    int n = 0;
    for (int y = std::max(0, r.top); y <= std::min(image.height() - 1, r.bottom); ++y)
        for (int x = std::max(0, r.left); x <= std::min(image.width() - 1, r.right); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
    return n;
}

// A logger file of two sensors, one line a minute for ten hours from
// 2024-06-01 20:00, temperature falling from 20 °C and humidity rising.
QString WriteLoggerFile(const qwtest::QScratchDir& dir, const QString& name, int lines = 600) {
    const QString path = dir.filePath(name);
    ViretaMoistrixFile file;
    file.Create(path.toStdString(), 2, true, true);
    EXPECT_EQ(file.OpenForWrite(), 0);
    const VRT64 start(2024, 6, 1, 20, 0, 0, 0);
    for (int i = 0; i < lines; ++i) {
        file.SetTime(start + VRT64(static_cast<std::int64_t>(i) * VRT64::Minute));
        file.SetTemperature(1, 20.0 - i * 0.01);
        file.SetHumidity(1, 50.0 + i * 0.05);
        file.SetTemperature(2, 15.0);
        file.SetHumidity(2, 80.0);
        EXPECT_EQ(file.WriteRecord(), 0);
    }
    EXPECT_EQ(file.CloseWrite(), 0);
    return path;
}

// The real logger on the simulated interface, driven as the window drives
// it: started at `start`, then one cycle at each following instant of the
// sampling grid. The graph is wide enough in time to take every line.
void LogThroughTheEngine(const std::string& out, const VRT64& start, int periodSeconds, int cycles) {
    qwtest::FakeSensorInterface sensors;
    VRserial::SetDevicePattern(sensors.DevicePath());
    std::mutex mutex;
    int written = 0;
    {
        TRHpainter painter([](int w, int h) { return std::make_unique<VRImageDC>(w, h); }, [](VRDrawContext&) {},
                           [&](TRHpainterEvent e) {
                               std::lock_guard lock(mutex);
                               written += e.kind == TRHpainterEvent::kLoggerStatus && e.text == "Waiting";
                           });
        painter.SetClock([start] { return start; });
        TRHgraphSettings settings;
        settings.secondsPerPixel = static_cast<double>(periodSeconds) * cycles / 200;
        painter.DrawSetSurface(400, 200);
        painter.DrawInit(settings, false);
        painter.DrawStartLogging(1, out);
        VRT64 cycle = start;
        for (int i = 1; i < cycles; ++i) {
            cycle = TRHpainter::NextCycleTime(cycle, periodSeconds);
            painter.DrawGetLogData(cycle);
        }
        EXPECT_TRUE(qwtest::PumpUntil(
            [&] {
                std::lock_guard lock(mutex);
                return written == cycles;
            },
            60000));
    }
    VRserial::SetDevicePattern({});
}

class TRHgraphWindow : public ::testing::Test {
protected:
    void SetUp() override {
        saved = theConfiguration;
        theConfiguration.GraphDraw = 255;
        theConfiguration.GraphScroll = 0;
        theConfiguration.GraphDotSize = 1;
        theConfiguration.Graphcol1 = 0x0000FF;  // red
        theConfiguration.Graphcol2 = 0xFF0000;  // blue
        theConfiguration.GraphTmin = -20;
        theConfiguration.GraphTmax = 40;
        theConfiguration.GraphRHmin = 0;
        theConfiguration.GraphRHmax = 100;
        theConfiguration.DragAction = 1;
    }
    void TearDown() override {
        theConfiguration = saved;
        TRHLogger::Chooser() = saved_chooser;
    }
    // Starts the program in the scratch folder, on the files named, with
    // the graph window's kind registered as the program's start does.
    bool Start(CQuenfelApp& app, qwtest::ProgramRun& run, const std::vector<std::string>& files = {}) {
        TRHgraphView::RegisterTemplate(app.Templates());
        return run.Start(qwtest::ProgramOptions(dir.path().toStdString() + "/", files));
    }
    std::unique_ptr<TRHgraphView> Open(const QString& path) {
        auto view = std::make_unique<TRHgraphView>(path);
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        view->resize(700, 420);
        view->show();
        return view;
    }

    VRconfiguration saved;
    TRHLogger::SaveChooser saved_chooser = TRHLogger::Chooser();
    platform::MessageBoxAnswerGuard boxes{[this](const platform::MessageBoxRequest& r) {
        warnings.push_back(r.text.toStdString());
        return 1;
    }};
    std::vector<std::string> warnings;
    qwtest::QScratchDir dir{"trhgraph"};
};

TEST_F(TRHgraphWindow, LogsTheSimulatedInterfaceToFileDialogAndGraph) {
    qwtest::FakeSensorInterface sensors;
    VRserial::SetDevicePattern(sensors.DevicePath());
    // Channel 5 fails twice in a row (a spoilt CRC, then again): no value.
    const std::string bad = "Se" + qwtest::FakeSensorInterface::Digits(6400, 1536, true) + "s";
    sensors.QueueReadReply(4, bad);
    sensors.QueueReadReply(4, bad);
    sensors.SetRaw(1, 7400, 2500);  // channel 2 apart from the others: 34 °C
    theConfiguration.TRHPortNum = 0;
    theConfiguration.TRHSampleRateNum = 8;  // 15 minutes: the test sees the first cycle only
    const QString out = dir.filePath(QStringLiteral("log.txt"));
    TRHLogger::Chooser() = [&](QWidget*, const QString&) { return out; };

    auto view = Open(QString());
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > 0; }));
    view->OnCommand(cmd::kGraphLogger);  // the logger dialog
    TRHLogger* logger = view->Logger();
    EXPECT_TRUE(logger->isVisible());
    QTest::mouseClick(static_cast<QAbstractButton*>(logger->Control(1000)), Qt::LeftButton);
    EXPECT_EQ(theConfiguration.TRHOutputPath, out.toStdString());
    ASSERT_TRUE(qwtest::PumpUntil([&] { return Lines(out).size() >= 2; }, 20000)) << warnings.size();
    ASSERT_TRUE(qwtest::PumpUntil(
        [&] { return static_cast<QLabel*>(logger->Control(1023))->text() == QStringLiteral("Waiting"); }));

    const auto fields = Fields(Lines(out)[1]);
    ASSERT_GE(fields.size(), 17u);
    EXPECT_EQ(std::stod(fields[1]), 24.0);
    EXPECT_NEAR(std::stod(fields[2]), 51.5, 0.05);
    EXPECT_EQ(fields[9], "-1000.0");   // channel 5 temperature
    EXPECT_EQ(fields[10], "-1000.0");  // and humidity
    EXPECT_EQ(static_cast<QLabel*>(logger->Control(TRHLogger::FieldId(1, 0)))->text(), QStringLiteral(" 24.0"));
    EXPECT_EQ(static_cast<QLabel*>(logger->Control(TRHLogger::FieldId(1, 2)))->text(), QStringLiteral(" 13.4"));

    // Channel 2's dots are drawn in both bands.
    ASSERT_TRUE(qwtest::PumpUntil(
        [&] { return CountColour(view->Image(), view->Layout().temperatureBand, qRgb(0, 0, 255)) > 0; }));
    EXPECT_GT(CountColour(view->Image(), view->Layout().humidityBand, qRgb(0, 0, 255)), 0);
    qwtest::SaveShot(view->Image(), QStringLiteral("trh_logging.png"));

    QTest::mouseClick(static_cast<QAbstractButton*>(logger->Control(1001)), Qt::LeftButton);
    ASSERT_TRUE(qwtest::PumpUntil([&] {
        return static_cast<QLabel*>(logger->Control(1023))->text() == QStringLiteral("Logging stopped by user");
    }));
    EXPECT_EQ(static_cast<QLabel*>(logger->Control(TRHLogger::FieldId(1, 0)))->text(), QStringLiteral("-"));
    EXPECT_TRUE(warnings.empty());
    VRserial::SetDevicePattern({});
}

TEST_F(TRHgraphWindow, ExistingFileOpensScrollsAndZooms) {
    const QString first = WriteLoggerFile(dir, QStringLiteral("a.txt"));
    const QString second = WriteLoggerFile(dir, QStringLiteral("b.txt"), 10);
    auto view = Open(first);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > 0 && view->ShownStart() != VRT64(); }));
    const VRT64 fileStart(2024, 6, 1, 20, 0, 0, 0);
    EXPECT_EQ(view->ShownStart(), fileStart);
    // One second a pixel: the first minutes, both channels drawn.
    ASSERT_TRUE(qwtest::PumpUntil(
        [&] { return CountColour(view->Image(), view->Layout().temperatureBand, qRgb(0, 0, 255)) > 0; }));

    // An hour a pixel through the time-scale tool, then a page to the right.
    int draws = view->DrawsDone();
    view->OnCommand(cmd::kGraph1hPerPixel);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > draws; }));
    EXPECT_EQ(view->Settings().secondsPerPixel, 3600.0);
    {
        QAction probe;
        probe.setCheckable(true);
        view->OnUpdateCommand(cmd::kGraph1hPerPixel, &probe);
        EXPECT_TRUE(probe.isChecked());
    }
    view->OnCommand(cmd::kGraph1sPerPixel);  // back to a second a pixel, where a page is short
    draws = view->DrawsDone();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > draws; }));
    const VRT64 end = view->ShownEnd();
    draws = view->DrawsDone();
    view->ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > draws; }));
    EXPECT_EQ(view->ShownStart(), end);
    EXPECT_GT(view->ScrollBar()->value(), 0);

    // Zoom: at 60 s a pixel, a drag over a quarter of the plot in the
    // temperature band gives about 15 s a pixel (the scale times the part
    // dragged), starts at the drag's left edge and narrows only the
    // temperature range.
    view->OnCommand(cmd::kGraph1minPerPixel);
    draws = view->DrawsDone();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > draws; }));
    const VRT64 before = view->ShownStart();
    const TRHgraphLayout layout = view->Layout();
    const int width = layout.plot.right - layout.plot.left;
    const QPoint from(layout.plot.left + 20, layout.temperatureBand.top + 10);
    const QPoint to(from.x() + width / 4, layout.temperatureBand.bottom - 10);
    QWidget* canvas = view->Canvas();
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(canvas, to);
    draws = view->DrawsDone();
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > draws; }));
    const double expected = 60.0 * (width / 4 + 1) / (width + 1);
    EXPECT_NEAR(view->Settings().secondsPerPixel, expected, 0.5);
    EXPECT_EQ(view->ShownStart(), before + VRT64(20 * 60 * VRT64::Second));
    EXPECT_GT(view->Settings().temperatureMin, -20.0);
    EXPECT_LT(view->Settings().temperatureMax, 40.0);
    EXPECT_EQ(view->Settings().humidityMin, 0.0);
    EXPECT_EQ(view->Settings().humidityMax, 100.0);
    qwtest::SaveShot(view->Image(), QStringLiteral("trh_file_zoomed.png"));

    // Revert restores the scale, the start and the range.
    draws = view->DrawsDone();
    view->OnCommand(cmd::kGraphRevert);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > draws; }));
    EXPECT_EQ(view->Settings().secondsPerPixel, 60.0);
    EXPECT_EQ(view->ShownStart(), before);
    EXPECT_EQ(view->Settings().temperatureMin, -20.0);

    // ']' opens the next file of the folder; at the last one it does nothing.
    QTest::keyClick(view.get(), Qt::Key_BracketRight);
    EXPECT_EQ(view->Path(), second);
    QTest::keyClick(view.get(), Qt::Key_BracketRight);
    EXPECT_EQ(view->Path(), second);
    QTest::keyClick(view.get(), Qt::Key_BracketLeft);
    EXPECT_EQ(view->Path(), first);
    EXPECT_TRUE(warnings.empty());
}

// In the running program: File > Open Graph file opens the chosen logger
// file in a graph window, which draws it.
TEST_F(TRHgraphWindow, OpenGraphFileFromTheFileMenuDrawsTheFile) {
    const QString file = WriteLoggerFile(dir, QStringLiteral("night.txt"));
    {
        CQuenfelApp app;
        qwtest::ProgramRun run(app);
        ASSERT_TRUE(Start(app, run));
        app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest&) { return file; });
        CMainFrame* frame = app.MainFrame();
        QAction* open = qwtest::MenuItem(frame->menuBar(), {"&File", "Open &Graph file"});
        ASSERT_NE(open, nullptr);
        frame->UpdateCommandStates();
        ASSERT_TRUE(open->isEnabled());
        theConfiguration.GraphPlacement = {30, 40, 630, 540};
        theConfiguration.TRHrect = {10, 20, 510, 420};
        open->trigger();
        TRHgraphView* view = nullptr;
        ASSERT_TRUE(qwtest::PumpUntil([&] {
            view = frame->findChild<TRHgraphView*>();
            return view && view->DrawsDone() > 0 && view->ShownStart() == VRT64(2024, 6, 1, 20, 0, 0, 0);
        }));
        EXPECT_EQ(view->Path(), file);

        // View > Options with the graph in front opens the graph's own
        // sheet; a dot size chosen on its Graph Parameters page redraws the
        // graph, and the page shown at OK is remembered.
        QAction* options = frame->CommandAction(cmd::kOptions);
        ASSERT_NE(options, nullptr);
        ASSERT_TRUE(frame->Menu(QStringLiteral("&View"))->actions().contains(options));
        frame->UpdateCommandStates();
        ASSERT_TRUE(options->isEnabled());
        theConfiguration.PO_Graphpage = 1;
        QStringList pages;
        const int drawsBefore = view->DrawsDone();
        auto answer = qwtest::WhenShown<PropOptions>([&](PropOptions* s) {
            for (int i = 0; i < s->Tabs()->count(); ++i) pages << s->Tabs()->tabText(i);
            EXPECT_EQ(s->Tabs()->currentWidget(), s->GraphColours()) << "opens on the page of PO_Graphpage";
            s->GraphColours()->DotRadio(3)->click();
            EXPECT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > drawsBefore; }, 10000))
                << "the graph redraws while the sheet is open";
            EXPECT_EQ(view->Settings().dotSize, 3);
            qwtest::SaveShot(s->grab(), QStringLiteral("aw2-graph-options.png"));
            s->Tabs()->setCurrentIndex(0);
            s->Buttons()->button(QDialogButtonBox::Ok)->click();
        });
        options->trigger();
        EXPECT_EQ(pages, (QStringList{"General", "Graph Parameters"}));
        EXPECT_EQ(theConfiguration.GraphDotSize, 3);
        EXPECT_EQ(theConfiguration.PO_Graphpage, 0) << "the page shown at OK";

        // The frame and the logger dialog take their stored rectangles, and
        // keep where the user puts them.
        auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget());
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->geometry(), QRect(30, 40, 600, 500));
        view->OnCommand(cmd::kGraphLogger);
        const QPoint origin = frame->pos();
        EXPECT_EQ(view->Logger()->pos(), origin + QPoint(10, 20));
        EXPECT_EQ(view->Logger()->size(), QSize(500, 400));
        view->Logger()->move(origin + QPoint(50, 60));
        QCoreApplication::processEvents();
        view->Logger()->hide();
        EXPECT_EQ(theConfiguration.TRHrect.left, 50);
        EXPECT_EQ(theConfiguration.TRHrect.top, 60);
        sub->setGeometry(20, 10, 640, 480);
        sub->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(theConfiguration.GraphPlacement.left, 20);
        EXPECT_EQ(theConfiguration.GraphPlacement.top, 10);
        EXPECT_EQ(theConfiguration.GraphPlacement.right, 660);
        EXPECT_EQ(theConfiguration.GraphPlacement.bottom, 490);
        frame->close();
        run.Exit();
    }
    theConfigFolder.clear();
    theDefaultFolder.clear();
}

// The graph in front of a call window: the header bar shows nothing of the
// call file, and what the graph wrote into the status bar goes with it.
TEST_F(TRHgraphWindow, TheBarsShowTheWindowInFront) {
    const QString graph = WriteLoggerFile(dir, QStringLiteral("night.txt"));
    const std::string call = dir.filePath(QStringLiteral("a.zc")).toStdString();
    ASSERT_EQ(qwtest::WriteSweepCalls(call, 3, 30, 40000), "");
    {
        ViretaFile f;
        ASSERT_TRUE(f.LoadFile(call));
        f.SetSpeciesField("Myo");
        f.SetLatitude(52.25);
        f.SetLongitude(-1.5);
        ASSERT_EQ(f.Save(), 1);
    }
    {
        CQuenfelApp app;
        qwtest::ProgramRun run(app);
        ASSERT_TRUE(Start(app, run, {call}));
        CMainFrame* frame = app.MainFrame();
        frame->show();
        auto* header = frame->findChild<HeaderBar*>();
        ASSERT_NE(header, nullptr);
        QMdiSubWindow* callWindow = frame->MdiArea()->currentSubWindow();
        ASSERT_NE(callWindow, nullptr);
        ASSERT_TRUE(qwtest::PumpUntil([&] { return header->Field(3)->text() == QStringLiteral("Myo"); }));

        app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest&) { return graph; });
        frame->CommandAction(cmd::kOpenGraphFile)->trigger();  // File > Open Graph file
        TRHgraphView* view = nullptr;
        ASSERT_TRUE(qwtest::PumpUntil([&] {
            view = frame->findChild<TRHgraphView*>();
            return view && view->DrawsDone() > 0;
        }));
        EXPECT_EQ(header->Field(3)->text(), QString());
        EXPECT_EQ(header->PositionText(33608), QString());
        EXPECT_TRUE(frame->PaneText(0).startsWith(QStringLiteral("St = "))) << frame->PaneText(0).toStdString();

        qobject_cast<QMdiSubWindow*>(view->parentWidget())->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(frame->MdiArea()->currentSubWindow(), callWindow);
        frame->UpdatePanes();
        EXPECT_EQ(frame->PaneText(0), QString());
        EXPECT_TRUE(qwtest::PumpUntil([&] { return header->Field(3)->text() == QStringLiteral("Myo"); }));
        EXPECT_EQ(header->PositionText(33608), QStringLiteral("52.25000"));
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        run.Exit();
    }
    theConfigFolder.clear();
    theDefaultFolder.clear();
}

TEST_F(TRHgraphWindow, SettingsAreClampedAndAnUnreadableFileWarns) {
    theConfiguration.GraphTmin = -150;
    theConfiguration.GraphRHmax = 120;
    // Opened as the program opens graph files: through their document kind.
    DocTemplateRegistry templates;
    TRHgraphView::RegisterTemplate(templates);
    const DocTemplateRegistry::ViewFactory* factory = templates.FactoryOf(106);
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<TRHgraphView> view(
        dynamic_cast<TRHgraphView*>((*factory)(dir.filePath(QStringLiteral("missing.txt")))));
    ASSERT_NE(view, nullptr);
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    view->resize(400, 300);
    view->show();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !warnings.empty(); }));
    EXPECT_EQ(warnings.front(), "File error");
    EXPECT_EQ(view->Settings().temperatureMin, -100.0);
    EXPECT_EQ(view->Settings().humidityMax, 100.0);
    // A new dot size from the options reaches the graph.
    theConfiguration.GraphDotSize = 3;
    platform::Send(view.get(), msgVireta, ViretaCode::kGraphDotSize);
    EXPECT_EQ(view->Settings().dotSize, 3);
    EXPECT_EQ(TRHgraphView::SamplingSeconds(6), 300);
    EXPECT_EQ(TRHgraphView::SamplingSeconds(12), 5);
}

// Ten hours of the real logger's lines, opened with the settings of a fresh
// installation and shown at a minute a pixel: every channel's curve is
// drawn along the whole plot.
TEST_F(TRHgraphWindow, TheLoggersFileDrawsItsCurvesWithFreshSettings) {
    const QString log = dir.filePath(QStringLiteral("night.txt"));
    LogThroughTheEngine(log.toStdString(), VRT64(2024, 6, 1, 20, 0, 27, 0), 60, 600);
    theConfiguration = VRconfiguration();
    auto view = Open(log);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > 0 && view->ShownStart() != VRT64(); }));
    const int draws = view->DrawsDone();
    view->OnCommand(cmd::kGraph1minPerPixel);  // a minute a pixel
    ASSERT_TRUE(qwtest::PumpUntil([&] { return view->DrawsDone() > draws; }));
    const TRHgraphLayout layout = view->Layout();
    // Columns of the temperature band holding a dot of some channel.
    const auto columns = [&](const VRRect& band) {
        int n = 0;
        for (int x = band.left; x < band.right; ++x) {
            bool dot = false;
            for (std::uint32_t bgr : view->Settings().colours)
                dot = dot || CountColour(view->Image(), {x, band.top, x, band.bottom},
                                         qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF)) > 0;
            n += dot;
        }
        return n;
    };
    ASSERT_TRUE(qwtest::PumpUntil([&] { return columns(layout.temperatureBand) > 0; }, 5000));
    const int plotted = std::min(600, layout.plot.right - layout.plot.left);
    EXPECT_GE(columns(layout.temperatureBand), plotted - 2);
    EXPECT_GE(columns(layout.humidityBand), plotted - 2);
    qwtest::SaveShot(view->Image(), QStringLiteral("trh_logger_file.png"));
}

// Started from the dialog, the window's timer keeps to the sampling grid:
// the first timed line falls on a multiple of five seconds.
TEST_F(TRHgraphWindow, LoggingFromTheDialogKeepsToTheSamplingGrid) {
    qwtest::FakeSensorInterface sensors;
    VRserial::SetDevicePattern(sensors.DevicePath());
    theConfiguration.TRHPortNum = 0;
    theConfiguration.TRHSampleRateNum = 0;  // 5 seconds
    const QString out = dir.filePath(QStringLiteral("grid.txt"));
    TRHLogger::Chooser() = [&](QWidget*, const QString&) { return out; };
    auto view = Open(QString());
    view->OnCommand(cmd::kGraphLogger);
    QTest::mouseClick(static_cast<QAbstractButton*>(view->Logger()->Control(1000)), Qt::LeftButton);
    EXPECT_EQ(view->NextCycle().GetValue() % (5 * VRT64::Second), 0);
    EXPECT_LE(view->NextCycle() - VRT64().SetToNow(), VRT64(5 * VRT64::Second));
    ASSERT_TRUE(qwtest::PumpUntil([&] { return Lines(out).size() >= 3; }, 15000));
    VRT64 timed;
    timed.ParseText(Fields(Lines(out)[2])[0]);
    EXPECT_EQ(timed.GetValue() % (5 * VRT64::Second), 0) << Lines(out)[2];
    QTest::mouseClick(static_cast<QAbstractButton*>(view->Logger()->Control(1001)), Qt::LeftButton);
    EXPECT_TRUE(warnings.empty());
    VRserial::SetDevicePattern({});
}

// The engine alone, on a clock of our own: with scrolling off, the cycle
// past the right edge stops, draws nothing and writes no line.
TEST(TRHpainterEngine, FullGraphStopsWithoutWritingUnlessScrolling) {
    qwtest::FakeSensorInterface sensors;
    VRserial::SetDevicePattern(sensors.DevicePath());
    qwtest::QScratchDir dir("trhengine");
    std::mutex mutex;
    std::vector<TRHpainterEvent> events;
    std::atomic<std::int64_t> now{VRT64(2024, 6, 1, 20, 0, 0, 0).GetValue()};
    auto painter = std::make_unique<TRHpainter>([](int w, int h) { return std::make_unique<VRImageDC>(w, h); },
                                                [](VRDrawContext&) {},
                                                [&](TRHpainterEvent e) {
                                                    std::lock_guard lock(mutex);
                                                    events.push_back(std::move(e));
                                                });
    painter->SetClock([&] { return VRT64(now.load()); });
    const auto statuses = [&] {
        std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (const auto& e : events)
            if (e.kind == TRHpainterEvent::kLoggerStatus) texts.push_back(e.text);
        return texts;
    };
    TRHgraphSettings settings;
    painter->DrawSetSurface(400, 200);
    painter->DrawInit(settings, false);
    const QString out = dir.filePath(QStringLiteral("engine.txt"));
    painter->DrawStartLogging(1, out.toStdString());
    ASSERT_TRUE(qwtest::PumpUntil([&] {
        auto s = statuses();
        return !s.empty() && s.back() == "Waiting";
    }));
    EXPECT_EQ(Lines(out).size(), 2u);

    now = now + 3600 * VRT64::Second;  // far past the right edge at 1 s a pixel
    painter->DrawGetLogData(VRT64(now.load()));
    ASSERT_TRUE(qwtest::PumpUntil([&] {
        auto s = statuses();
        return s.back() == "Logging stopped";
    }));
    EXPECT_EQ(Lines(out).size(), 2u);

    // Stopping without a file: the next run logs to the dialog only.
    painter->DrawStopLogging();
    painter->DrawStartLogging(1, "");
    ASSERT_TRUE(qwtest::PumpUntil([&] {
        auto s = statuses();
        return s.back() == "Waiting";
    }));
    EXPECT_EQ(Lines(out).size(), 2u);

    // With scrolling on, a cycle past the edge moves the display on so that
    // it ends at the new reading, and the run goes on.
    settings.scroll = true;
    painter->DrawInit(settings, true);
    painter->DrawStopLogging();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return statuses().back() == "Logging stopped by user"; }));
    {
        std::lock_guard lock(mutex);
        events.clear();
    }
    painter->DrawStartLogging(1, out.toStdString());
    ASSERT_TRUE(qwtest::PumpUntil([&] {
        auto s = statuses();
        return !s.empty() && s.back() == "Waiting";
    }));
    const VRT64 late = VRT64(now.load()) + VRT64(3600 * VRT64::Second);
    now = late.GetValue();
    {
        std::lock_guard lock(mutex);
        events.clear();
    }
    painter->DrawGetLogData(VRT64(now.load()));
    ASSERT_TRUE(qwtest::PumpUntil([&] {
        auto s = statuses();
        return !s.empty() && s.back() == "Waiting";
    }));
    painter.reset();
    EXPECT_EQ(Lines(out).size(), 3u);
    std::lock_guard lock(mutex);
    const auto range = std::find_if(events.rbegin(), events.rend(),
                                    [](const TRHpainterEvent& e) { return e.kind == TRHpainterEvent::kRange; });
    ASSERT_NE(range, events.rend());
    EXPECT_GT(range->first, late - VRT64(400 * VRT64::Second));
    EXPECT_LE(range->first, late);
    EXPECT_GE(range->last, late);
    VRserial::SetDevicePattern({});
}

// A log started at second 27 keeps its cycles on the sampling grid, so the
// weather conversion, which keeps the lines on whole minutes, takes a line
// for every minute the log covers, with the interface's readings.
TEST(TRHpainterEngine, ALogStartedOffTheGridConvertsWhole) {
    struct Case {
        int period, cycles;
        std::vector<std::string> firstConverted;
        std::size_t converted;
    };
    const Case cases[] = {
        {5, 60, {"2024/06/01 20:01:00", "2024/06/01 20:02:00"}, 5},    // to 20:05:20
        {60, 30, {"2024/06/01 20:01:00", "2024/06/01 20:02:00"}, 29},  // every cycle but the first
        {900, 6, {"2024/06/01 20:15:00", "2024/06/01 20:30:00"}, 5},
    };
    qwtest::QScratchDir dir("trhweather");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        const std::string log = dir.filePath(QStringLiteral("log%1.txt").arg(c.period)).toStdString();
        LogThroughTheEngine(log, VRT64(2024, 6, 1, 20, 0, 27, 0), c.period, c.cycles);
        ASSERT_EQ(Lines(QString::fromStdString(log)).size(), static_cast<std::size_t>(c.cycles) + 1);
        EXPECT_EQ(Fields(Lines(QString::fromStdString(log))[1])[0], "2024/06/01 20:00:27");

        KORVOconverter converter;
        ASSERT_TRUE(converter.Convert(KORVOconverter::MoistrixLogger, KORVOconverter::QuenfelWeather, log));
        const auto lines = Lines(QString::fromStdString(KORVOconverter::OutputPath(log, "_WEATHER.txt")));
        ASSERT_EQ(lines.size(), c.converted + 1);
        for (std::size_t i = 0; i < c.firstConverted.size(); ++i) {
            const auto fields = Fields(lines[i + 1]);
            ASSERT_EQ(fields.size(), 17u);
            EXPECT_EQ(fields[0], c.firstConverted[i]);
            // Channel 1 and channel 8 of the simulated interface.
            EXPECT_EQ(fields[1], "24.0");
            EXPECT_EQ(fields[2], "51.5");
            EXPECT_EQ(fields[15], "24.7");
        }
    }
}

// The grid itself: multiples of the period from midnight, always after t.
TEST(TRHpainterEngine, NextCycleTimeIsTheNextInstantOfTheGrid) {
    const struct {
        VRT64 t;
        int period;
        VRT64 next;
    } cases[] = {
        {VRT64(2024, 6, 1, 20, 0, 27, 0), 5, VRT64(2024, 6, 1, 20, 0, 30, 0)},
        {VRT64(2024, 6, 1, 20, 0, 30, 0), 5, VRT64(2024, 6, 1, 20, 0, 35, 0)},
        {VRT64(2024, 6, 1, 20, 0, 27, 0), 60, VRT64(2024, 6, 1, 20, 1, 0, 0)},
        {VRT64(2024, 6, 1, 23, 50, 0, 0), 900, VRT64(2024, 6, 2, 0, 0, 0, 0)},
        {VRT64(1969, 12, 31, 23, 59, 58, 0), 120, VRT64(1970, 1, 1, 0, 0, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRHpainter::NextCycleTime(c.t, c.period), c.next) << c.t.Format("YYYY/MM/DD hh:mm:ss");
}

}  // namespace
