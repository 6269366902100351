// The zero-crossing painter on a real worker: loading generated recordings,
// the main pass in every display mode, the posted records, the flush
// cadence, aborts and destruction in the middle of a pass.
#include "PaintVRHarness.h"

#include "display/DisplayData.h"
#include "display/ui/PaintVR.h"
#include "formats/ViretaFile.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRed = 0x0000FF;  // 0x00BBGGRR

// A recording of `calls` calls, each sweeping down from 80 to 40 kHz over
// `dotsPerCall` intervals at division ratio 8, `gapUs` apart.
std::string WriteRecording(const std::string& folder, const std::string& name, int calls, int dotsPerCall, int gapUs) {
    const std::string path = folder + name;
    EXPECT_EQ(qwtest::WriteSweepCalls(path, calls, dotsPerCall, gapUs), "");
    return path;
}

// The harness with the colour and scale these tests read the picture by,
// and posts that wait for nothing but the reports they name.
class Harness : public paintvrtest::PaintVRHarness {
public:
    Harness() {
        state.ColourOnDots = static_cast<int>(kRed);
        state.ScaleAbsolute = 0;
    }

    template <class T>
    T* Record(int mode, int width = 800, int height = 400) {
        auto* r = new T;
        r->clientRect = {0, 0, width, height};
        r->displayMode = mode;
        r->state = state;
        r->secondState = state;
        return r;
    }

    // Buffers, then a load with a paint; waits for the pass's report.
    void LoadAndPaint(const std::string& path, int mode, int width = 800, int height = 400) {
        Post(PaintVR::kJobCreateDC, Record<PaintVRdata>(mode, width, height));
        auto* load = Record<PaintVRreallocData>(mode, width, height);
        load->path = path;
        const int before = reports;
        Post(PaintVR::kJobReallocate, load);
        PumpUntil([&] { return reports > before; });
    }
};

class PaintVRTest : public ::testing::Test {
protected:
    qwtest::ScratchDir dir{"paint_vr"};
    std::string Recording(int calls = 20, int dots = 60, int gap = 40000) {
        return WriteRecording(dir.path(), "calls.zc", calls, dots, gap);
    }
    static void Save(const QImage& image, const std::string& name) {
        qwtest::SaveShot(image, QString::fromStdString(name));
    }
};

int CountColour(const QImage& image, const VRRect& r, std::uint32_t colour) {
    const QRgb want = qRgb(VRRed(colour), VRGreen(colour), VRBlue(colour));
    int n = 0;
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, image.height()); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, image.width()); ++x) n += image.pixel(x, y) == want;
    return n;
}

}  // namespace

TEST_F(PaintVRTest, LoadAndPaintDrawsEachDotAtItsTimeAndFrequency) {
    const std::string path = Recording();
    Harness h;
    h.LoadAndPaint(path, 0);
    ASSERT_EQ(h.displayData.size(), 1u);
    ASSERT_TRUE(h.lastReport);
    ASSERT_FALSE(h.boxes.empty());
    EXPECT_EQ(h.boxes.front(), std::make_pair(15, std::string()));  // a good load
    ASSERT_TRUE(h.fileInfo);
    EXPECT_EQ(h.fileInfo->path, path);

    const PaintVR& p = h.painter;
    const QImage image = p.ScreenCopyImage();
    Save(image, "paintvr_mode0.png");
    ViretaFile f;
    ASSERT_EQ(f.Load(path), 1);
    const std::int32_t* t = f.GetTimeArray();
    const int S = h.lastReport->state.StartIndex;
    const int E = h.lastReport->state.EndIndex;
    ASSERT_GT(E, 200);
    int checked = 0, shown = 0;
    for (int i = std::max(S, 2); i <= E; ++i) {
        const double span = t[i] - t[i - 2];
        const int row = p.axis.FrequencyToRow(8e9 / span);
        if (row <= 0) continue;
        ++shown;
        const int column = p.layout.plotLeft + (t[i] - t[S]) / 500;
        // A 2 x 2 dot from (column, row).
        EXPECT_EQ(image.pixel(column, row), qRgb(255, 0, 0)) << i;
        ++checked;
    }
    EXPECT_GT(checked, 100);
    EXPECT_EQ(h.lastReport->dotsShown, shown);

    const DisplayData& d = *h.displayData.front();
    EXPECT_EQ(d.columnTimes.size(), 800u);
    EXPECT_DOUBLE_EQ(d.columnTimes[p.layout.plotLeft + 10], 10 * 500 / 1e6);
    EXPECT_EQ(static_cast<int>(d.rowFrequencies.size()), p.layout.plotHeight + 2);
    EXPECT_NEAR(d.rowFrequencies[p.axis.FrequencyToRow(40000000)], 40.0, 0.5);
    EXPECT_EQ(d.filterText, "none");
    EXPECT_TRUE(d.panel2Rect.IsEmpty());
    EXPECT_EQ(d.state.EndIndex, E);
}

TEST_F(PaintVRTest, EveryDisplayModeDrawsItsPanels) {
    const std::string path = Recording(30, 60, 30000);
    const struct {
        int mode;
        const char* name;
        bool panel2Dots;
    } modes[] = {{1, "slope", true}, {2, "tbc", false},      {4, "cycles", false},
                 {8, "zoom", false}, {16, "comptrue", true}, {3, "other", false}};
    for (const auto& m : modes) {
        Harness h;
        h.state.SlopeAuto = 1;
        h.LoadAndPaint(path, m.mode, 1000, 400);
        ASSERT_EQ(h.displayData.size(), 1u) << m.name;
        const DisplayData& d = *h.displayData.front();
        const QImage image = h.painter.ScreenCopyImage();
        Save(image, std::string("paintvr_") + m.name + ".png");
        EXPECT_EQ(d.panel2Rect.left, 500) << m.name;
        const int panel1Dots = CountColour(image, d.plot1Rect, kRed);
        if (m.mode == 3) {
            EXPECT_EQ(panel1Dots, 0) << m.name;  // unknown modes draw only grid and axis
        } else {
            EXPECT_GT(panel1Dots, 100) << m.name;
        }
        if (m.panel2Dots) {
            EXPECT_GT(CountColour(image, d.plot2Rect, kRed), 50) << m.name;
        }
        const VRRect background{d.panel2Rect.left, 0, d.panel2Rect.right, d.plot2Rect.bottom};
        if (m.mode != 3) {
            EXPECT_LT(CountColour(image, background, 0xFFFFFF), background.Width() * background.Height())
                << m.name << ": panel 2 is empty";
        }
        if (m.mode == 1) {
            ASSERT_EQ(static_cast<int>(d.panel2RowValues.size()), h.painter.layout.plot2Height + 2);
            EXPECT_NEAR(d.panel2RowValues[h.painter.slope.SlopeToRow(0)], 0, 2);
        }
        if (m.mode == 16) {
            EXPECT_NE(d.secondState.IsCompressed, d.state.IsCompressed);
            EXPECT_GT(d.panel2ColumnValues[d.plot2Rect.left - d.panel2Rect.left + 50], 0);
        }
    }
}

TEST_F(PaintVRTest, TimedFlushesCopyAtMostEvery26Milliseconds) {
    Harness h;
    static std::atomic<std::uint32_t> fakeNow{1000};
    h.painter.tickSource = [] { return fakeNow.load(); };
    QImage device(1, 1, QImage::Format_RGB32);
    ASSERT_EQ(h.painter.CreateBuffers(&device, {0, 0, 100, 100}), 1);
    h.painter.lastFlushTick = 1000;
    h.painter.newDrawing = 1;
    h.answerFrames = false;
    fakeNow = 1025;
    h.painter.TimedFlush();
    EXPECT_EQ(h.painter.lastFlushTick, 1000u);
    EXPECT_EQ(h.painter.newDrawing.load(), 1);
    fakeNow = 1026;
    h.painter.TimedFlush();
    EXPECT_EQ(h.painter.lastFlushTick, 1026u);
    EXPECT_EQ(h.painter.newDrawing.load(), 0);  // copied
    fakeNow = 1060;
    h.painter.TimedFlush();  // the view has not drawn the frame: nothing copied
    EXPECT_EQ(h.painter.lastFlushTick, 1060u);
    Harness::PumpUntil([&] { return h.timedFrames >= 1; }, 2000);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.timedFrames, 1);
    h.painter.tickSource = &PaintVR::SteadyTicks;
}

TEST_F(PaintVRTest, AFullPassFlushesOnlyOncePerTick) {
    // A clock that advances 1 ms whenever it is read: a pass that visits
    // thousands of dots may copy only once per 26 readings.
    static std::atomic<std::uint32_t> clockMs{0};
    const std::string path = Recording(60, 100, 20000);
    Harness h;
    h.painter.tickSource = [] { return clockMs.fetch_add(1) + 1; };
    h.LoadAndPaint(path, 0);
    const std::uint32_t readings = clockMs.load();
    EXPECT_GT(h.timedFrames, 0);
    EXPECT_LE(h.timedFrames, static_cast<int>(readings / 26) + 1);
    EXPECT_EQ(h.finalFrames, 1);
}

TEST_F(PaintVRTest, AbortLeavesTheFinalWaitAndPostsNoDisplayData) {
    const std::string path = Recording();
    Harness h;
    h.answerFrames = false;
    h.painter.newDrawing = 0;           // the view has not drawn the last frame: the pass will wait at its end
    h.painter.handOverWaitMs = 600000;  // only the abort can end that wait within the test's patience
    h.Post(PaintVR::kJobCreateDC, h.Record<PaintVRdata>(0));
    auto* load = h.Record<PaintVRreallocData>(0);
    load->path = path;
    h.Post(PaintVR::kJobReallocate, load);
    Harness::PumpUntil([&] { return false; }, 1500);
    EXPECT_EQ(h.reports, 0);  // still in the pass or waiting for the hand-over
    h.painter.Abort();
    Harness::PumpUntil([&] { return h.reports > 0; });
    EXPECT_EQ(h.reports, 1);  // the report still comes
    EXPECT_TRUE(h.displayData.empty());
    EXPECT_EQ(h.finalFrames, 0);
}

TEST_F(PaintVRTest, AnAbortReachesTheJobsQueuedBeforeItButNoLaterOne) {
    const std::string path = Recording();
    Harness h;
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    ASSERT_EQ(h.worker.PostJob([gate] { gate.wait(); }), 1);  // holds the worker
    h.Post(PaintVR::kJobCreateDC, h.Record<PaintVRdata>(0));
    auto* first = h.Record<PaintVRreallocData>(0);
    first->path = path;
    h.Post(PaintVR::kJobReallocate, first);
    h.painter.Abort();  // both queued jobs have yet to start
    auto* second = h.Record<PaintVRreallocData>(0);
    second->path = path;
    h.Post(PaintVR::kJobReallocate, second);
    open.set_value();
    Harness::PumpUntil([&] { return h.reports >= 2; });
    ASSERT_EQ(h.reports, 2);
    EXPECT_EQ(h.displayData.size(), 1u) << "the aborted pass posts no display data, the later one does";
    EXPECT_EQ(h.finalFrames, 1);
}

TEST_F(PaintVRTest, TheViewsHandOverEndsTheFinalWait) {
    const std::string path = Recording();
    Harness h;
    h.answerFrames = false;
    h.painter.newDrawing = 0;           // the view has not drawn the last frame
    h.painter.handOverWaitMs = 600000;  // only the hand-over can end the wait within the test's patience
    h.Post(PaintVR::kJobCreateDC, h.Record<PaintVRdata>(0));
    auto* load = h.Record<PaintVRreallocData>(0);
    load->path = path;
    h.Post(PaintVR::kJobReallocate, load);
    Harness::PumpUntil([&] { return false; }, 300);
    EXPECT_EQ(h.reports, 0);
    h.answerFrames = true;
    h.painter.ViewDrewFrame();
    Harness::PumpUntil([&] { return h.reports > 0; });
    EXPECT_EQ(h.reports, 1);
    EXPECT_EQ(h.displayData.size(), 1u);
    EXPECT_EQ(h.finalFrames, 1);
}

TEST_F(PaintVRTest, ARecordingLongerThan2To31MicrosecondsIsFilteredAndDrawn) {
    // Calls before and after 36 minutes of silence: the later dots' times
    // read negative in their int32 slots, and the filter run must still take
    // the true steps between them.
    ViretaFile f;
    ASSERT_EQ(f.BeginIntervals(true, 8), 1);
    auto call = [&] {
        for (int k = 0; k < 40; ++k) ASSERT_EQ(f.AppendInterval(60 + k, 2), 1);
    };
    call();
    ASSERT_EQ(f.AppendInterval(36LL * 60 * 1000000, 2), 1);
    call();
    const std::string path = dir.path() + "long.zc";
    ASSERT_EQ(f.WriteRing(path), 1) << f.GetErrorText();
    ViretaFile check;
    ASSERT_EQ(check.Load(path), 1);
    ASSERT_LT(check.GetTimeArray()[check.GetPointCount() - 1], 0) << "the fixture must cross 2^31 us";

    Harness h;
    h.state.Measures = 1;
    h.Post(PaintVR::kJobCreateDC, h.Record<PaintVRdata>(0));
    auto* load = h.Record<PaintVRreallocData>(0);
    load->path = path;
    load->refilter = 1;
    h.Post(PaintVR::kJobReallocate, load);
    Harness::PumpUntil([&] { return h.reports > 0; });
    ASSERT_EQ(h.reports, 1);
    EXPECT_TRUE(h.warnings.empty()) << h.warnings.front();
    EXPECT_EQ(h.painter.dotCount, check.GetPointCount());
}

TEST_F(PaintVRTest, DestroyingThePainterMidPassReturns) {
    const std::string path = Recording(400, 60, 10000);
    {
        Harness h;
        h.answerFrames = false;
        h.LoadAndPaint(path, 0);  // first pass ends after the hand-over bound
        auto* again = h.Record<PaintVRreallocData>(1);
        again->path = path;
        h.Post(PaintVR::kJobReallocate, again);
        Harness::PumpUntil([&] { return false; }, 30);
    }  // destroyed while the second pass runs or waits
    SUCCEED();
}

TEST_F(PaintVRTest, LoadingFaultsAndGuards) {
    Harness h;
    // Job 11 without a record (a view got the focus): nothing is loaded and
    // nothing reported; the file's information goes out again.
    h.Post(PaintVR::kJobOpenFile, nullptr);
    Harness::PumpUntil([&] { return h.fileInfo != nullptr; });
    ASSERT_NE(h.fileInfo, nullptr);
    EXPECT_TRUE(h.boxes.empty());

    // A missing file: code 15 with the file's error text, and no dots.
    auto* load = new PaintVRloadKindData;
    load->path = dir.path() + "missing.zc";
    h.Post(PaintVR::kJobLoadWithKind, load);
    Harness::PumpUntil([&] { return !h.boxes.empty(); });
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].first, 15);
    EXPECT_FALSE(h.boxes[0].second.empty());
    EXPECT_EQ(h.painter.dotCount, 0);

    // "Show FS" with fewer than two dots leaves the window alone.
    h.painter.fsStartTime = 77;
    h.painter.SetFullSpectrumWindow(4, 10, 10);
    EXPECT_EQ(h.painter.fsStartTime, 77);

    // A magnification of 0 microseconds per pixel is held at 1.
    PaintVRdata settings;
    settings.state.MicrosecondsPerPixel = 0;
    settings.state.MicrosecondsPerPixelAlt = 0;
    h.painter.TakeSettings(settings);
    EXPECT_EQ(h.painter.state.MicrosecondsPerPixel, 1);
    EXPECT_EQ(h.painter.state.MicrosecondsPerPixelAlt, 1);
}

TEST_F(PaintVRTest, RetainStatusOffShowsEveryDotNormal) {
    ViretaFile f;
    ASSERT_EQ(f.BeginIntervals(true, 8), 1);
    for (int i = 0; i < 50; ++i) f.AppendInterval(100, i % 3 == 0 ? 1 : 3);
    const std::string path = dir.path() + "st.zc";
    ASSERT_EQ(f.WriteRing(path), 1);
    for (int retain : {1, 0}) {
        Harness h;
        h.state.RetainStatus = retain;
        auto* job = h.Record<PaintVRreallocData>(0);
        h.Post(PaintVR::kJobCreateDC, h.Record<PaintVRdata>(0));
        job->path = path;
        // Job 7 only loads (no filter run), so the statuses are the load's.
        h.Post(PaintVR::kJobReallocate, job);
        Harness::PumpUntil([&] { return h.reports > 0; });
        auto* again = new PaintVRloadKindData;
        again->path = path;
        h.Post(PaintVR::kJobLoadWithKind, again);
        Harness::PumpUntil([&] { return h.boxes.size() > 1; });
        const std::uint8_t* st = h.painter.file.GetStatusArray();
        bool allNormal = true;
        for (int i = 1; i < 50; ++i) allNormal = allNormal && st[i] == 2;
        EXPECT_EQ(allNormal, retain == 0) << retain;
    }
}
