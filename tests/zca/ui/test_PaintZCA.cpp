// The ZCA painter drawn headless into its images: dots of each channel in
// their columns and rows, the column table, compressed time, the refusals of
// OpenFile, the report, and how far a pass reads into a long file.
#include <gtest/gtest.h>

#include <QImage>

#include "core/VRconfiguration.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/zca/ZcaTestSupport.h"
#include "zca/ui/PaintZCA.h"

using namespace zcatest;

namespace {

const VRT64 kStart(2024, 6, 1, 22, 0, 0, 0);
constexpr int kLeft = 40, kRight = 360, kAxis = 180;

// Dots of one channel every `interval` us from `from` to `to` us.
void Train(std::vector<Rec>& out, int channel, int64_t from, int64_t to, int64_t interval) {
    for (int64_t t = from; t <= to; t += interval) out.push_back({t, {channel}});
}

std::vector<Rec> Sorted(std::vector<Rec> r) {
    std::stable_sort(r.begin(), r.end(), [](const Rec& a, const Rec& b) { return a.at < b.at; });
    std::vector<Rec> merged;
    for (const Rec& x : r) {
        if (!merged.empty() && merged.back().at == x.at)
            merged.back().channels.push_back(x.channels.front());
        else
            merged.push_back(x);
    }
    return merged;
}

// Three channels: 40 kHz at 10..20 ms, 25 kHz at 30..40 ms, ~60 kHz at
// 50..60 ms (division ratio 8).
std::string ThreeChannels(const qwtest::ScratchDir& dir) {
    std::vector<Rec> r;
    Train(r, 1, 10000, 20000, 100);
    Train(r, 2, 30000, 40000, 160);
    Train(r, 3, 50000, 60000, 67);
    return WriteZca(dir.path() + "three.zca", 3, kStart, Sorted(r));
}

struct Painter {
    QImage window{400, 200, QImage::Format_RGB32};
    PaintZCA p;
    Painter() {
        EXPECT_EQ(p.CreateBuffers(&window, {0, 0, 400, 200}), 1);
        p.layout.plotRect = {0, 0, 400, 200};
        p.layout.gridRect = {kLeft, 0, kRight, kAxis};
        p.layout.gridLabelRect = {0, 0, kLeft, kAxis};
        p.layout.timeBandRect = {kLeft, kAxis, kRight, 200};
        p.layout.axisY = kAxis;
        p.layout.leftColumn = kLeft;
        p.layout.rightColumn = kRight;
        p.layout.ticks = {{180 - 68, "40k"}, {180 - 34, "20k"}, {0, ""}};
        p.layout.frequencyScale = 1.7e-6;  // 100 kHz at 10 pixels
        p.layout.frequencyOffset = kAxis;
        p.state.FreqIsLog = 0;
        p.state.Fmin = 10000000;
        p.state.Fmax = 100000000;
        p.state.MicrosecondsPerPixel = 250;
        p.state.DotSize = 1;
        p.state.FilterString.clear();
        p.state.ColourBack = 0xFFFFFF;
    }
    bool Open(const std::string& path) {
        if (p.OpenFile(path, 0) != 1) return false;
        for (size_t c = 1; c < p.channels.size(); ++c)
            p.channels[c].colour =
                0x0000FF * uint32_t(c == 1) + 0x00FF00 * uint32_t(c == 2) + 0xFF0000 * uint32_t(c == 3);
        return true;
    }
    QRgb At(int x, int y) const { return p.ScreenCopyImage().pixel(x, y) & 0xFFFFFF; }
    // Columns of row y holding colour (RGB of the 0x00BBGGRR value).
    std::pair<int, int> Span(int y, uint32_t bgr) const {
        const QImage img = p.ScreenCopyImage();
        const QRgb want = qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)) & 0xFFFFFF;
        int lo = -1, hi = -1;
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == want) {
                if (lo < 0) lo = x;
                hi = x;
            }
        return {lo, hi};
    }
};

}  // namespace

TEST(PaintZCA, TrueTimeDrawsEachChannelInItsColumnsAndRow) {
    qwtest::ScratchDir dir;
    Painter w;
    ASSERT_TRUE(w.Open(ThreeChannels(dir)));
    EXPECT_EQ(theConfiguration.ZCAname2, "ch2");
    EXPECT_EQ(theConfiguration.ZCAname4, "");
    w.p.state.StartIndex = -1;
    w.p.state.StartTime = kStart;
    w.p.PaintNow();
    qwtest::SaveShot(w.p.ScreenCopyImage(), "PaintZCA-true-time.png");
    // 40 kHz at 10..20 ms -> row 112, columns 80..120; the first two dots of
    // a channel are never drawn.
    const auto one = w.Span(180 - 68, 0x0000FF);
    EXPECT_NEAR(one.first, kLeft + 10000 / 250, 2);
    EXPECT_NEAR(one.second, kLeft + 20000 / 250, 1);
    const auto two = w.Span(180 - 43, 0x00FF00);  // 25 kHz
    EXPECT_NEAR(two.first, kLeft + 30000 / 250, 2);
    EXPECT_NEAR(two.second, kLeft + 40000 / 250, 1);
    const auto three = w.Span(180 - 102, 0xFF0000);  // 59.7 kHz
    EXPECT_NEAR(three.first, kLeft + 50000 / 250, 2);
    EXPECT_NEAR(three.second, kLeft + 60000 / 250, 1);
    EXPECT_GT(w.p.DotsDrawn(), 300);
    // The column table: rising offsets where dots were, the end marker after.
    const auto& cols = w.p.ColumnTable();
    ASSERT_EQ(cols.size(), size_t(kRight - kLeft + 1));
    EXPECT_LT(cols[45], cols[70]);  // channel 1's dots, in file order
    EXPECT_EQ(cols[0], w.p.state.StartIndex);
    EXPECT_EQ(cols.back(), *std::max_element(cols.begin(), cols.end()));
    EXPECT_EQ(w.p.DisplayEnd() - w.p.DisplayStart(), VRT64(int64_t(kRight - kLeft) * 250));
    ZCApaintReport r;
    ASSERT_TRUE(w.p.TakeReport(r));
    EXPECT_EQ(r.scrollFlag, 1);
    EXPECT_EQ(r.scrollPosition, 0);
    EXPECT_FALSE(w.p.TakeReport(r));  // taken once
}

TEST(PaintZCA, HiddenChannelsAndCompressedTime) {
    qwtest::ScratchDir dir;
    Painter w;
    ASSERT_TRUE(w.Open(ThreeChannels(dir)));
    w.p.state.ShowChannel[0] = 0;  // channel 1 hidden, still counted
    w.p.PaintNow();
    EXPECT_EQ(w.Span(180 - 68, 0x0000FF).first, -1);
    EXPECT_NE(w.Span(180 - 43, 0x00FF00).first, -1);
    w.p.state.ShowChannel[0] = 1;
    w.p.state.IsCompressed = 1;
    w.p.state.StartIndex = -1;
    w.p.state.StartTime = kStart;
    w.p.PaintNow();
    qwtest::SaveShot(w.p.ScreenCopyImage(), "PaintZCA-compressed.png");
    // Each channel's silence before its run shrinks: every run starts at the
    // left column.
    EXPECT_NEAR(w.Span(180 - 68, 0x0000FF).first, kLeft, 1);
    EXPECT_NEAR(w.Span(180 - 43, 0x00FF00).first, kLeft, 1);
}

TEST(PaintZCA, OpenFileRefusals) {
    qwtest::ScratchDir dir;
    PaintZCA p;
    std::vector<Rec> r = {{100, {1}}, {200, {9}}};
    EXPECT_EQ(p.OpenFile(WriteZca(dir.path() + "nine.zca", 9, kStart, r), 0), 0);
    EXPECT_EQ(p.TakeErrorText(), "Can't open file - too many channels!");
    p.state.Measures = 1;
    ASSERT_EQ(p.OpenFile(WriteZca(dir.path() + "eight.zca", 8, kStart, r), 0), 1);
    EXPECT_EQ(p.state.Measures, 0);
    ZCApaintReport rep;
    ASSERT_TRUE(p.TakeReport(rep));
    EXPECT_EQ(rep.measuresFlag, 1);
    EXPECT_EQ(rep.measures, 0);
    EXPECT_EQ(theConfiguration.PathLatestZCA, dir.path() + "eight.zca");
    p.mode = 1;
    EXPECT_EQ(p.OpenFile(dir.path() + "eight.zca", 0), 0);
}

TEST(PaintZCA, PassReadsFromNearTheDisplayStartNotTheTop) {
    // Without a look-back the engines need nothing before the display start,
    // so a pass late in a long file reads about as many blocks as one at
    // its top.
    qwtest::ScratchDir dir;
    std::vector<Rec> r;
    // A 40 kHz burst of ten dots every 20 ms on each channel for two minutes.
    for (int64_t b = 1000; b < 120000000; b += 20000)
        for (int k = 0; k < 10; ++k) r.push_back({b + k * 100, {1, 2}});
    const std::string path = WriteZca(dir.path() + "long.zca", 2, kStart, r);
    auto blocksFor = [&](int64_t at) {
        Painter w;
        EXPECT_TRUE(w.Open(path));
        w.p.state.StartIndex = -1;
        w.p.state.StartTime = kStart + at;
        const uint64_t before = w.p.File().GetBlockReadCount();
        w.p.PaintNow();
        EXPECT_EQ(w.p.DisplayStart(), kStart + at);
        return w.p.File().GetBlockReadCount() - before;
    };
    const uint64_t top = blocksFor(1000), late = blocksFor(110000000);
    EXPECT_LT(late, top + 40) << "top " << top << " late " << late;
}

TEST(PaintZCA, TransformCollectsTheDisplayedDots) {
    qwtest::ScratchDir dir;
    Painter w;
    ASSERT_TRUE(w.Open(ThreeChannels(dir)));
    w.p.state.StartIndex = -1;
    w.p.state.StartTime = kStart;
    w.p.PaintNow();
    w.p.StartTransform();
    EXPECT_EQ(w.p.mode, 1);
    EXPECT_EQ(w.p.OpenFile(dir.path() + "three.zca", 0), 0);
    ZCAtransform& z = w.p.Transform();
    EXPECT_GT(z.Data(1).Count(), 90);
    EXPECT_EQ(z.Data(1).excluded, 0);
    EXPECT_NEAR(z.Data(1).Dots().front().frequency, 40000000, 100000);
    EXPECT_EQ(z.Data(4).Count(), 0);
    w.p.PaintNow();  // transform display: the collected dots
    EXPECT_GT(w.p.DotsDrawn(), 200);
    EXPECT_NE(w.Span(180 - 68, 0x0000FF).first, -1);
}

namespace {
std::uint32_t fakeTick = 0;
std::uint32_t FakeTicks() { return fakeTick; }
}  // namespace

TEST(PaintZCA, TimedFlushCopiesAtMostOncePer26MsFinalAlways) {
    Painter w;
    w.p.tickSource = &FakeTicks;
    w.p.lastFlushTick = fakeTick = 1000;
    auto dotAt = [&](int x) {
        w.p.DrawDot(x, 10, 0x0000FF, 1);
        w.p.surfaceDirty = 1;
    };
    const QRgb red = qRgb(255, 0, 0) & 0xFFFFFF;
    dotAt(5);
    fakeTick = 1025;  // not more than 25 ms
    w.p.TimedFlush();
    EXPECT_NE(w.At(5, 10), red);
    fakeTick = 1026;
    w.p.TimedFlush();
    EXPECT_EQ(w.At(5, 10), red);
    dotAt(6);
    fakeTick = 1030;
    w.p.TimedFlush();
    EXPECT_NE(w.At(6, 10), red);
    w.p.FinalFlush();
    EXPECT_EQ(w.At(6, 10), red);
    dotAt(7);
    w.p.Suspend();  // a suspended painter copies nothing
    w.p.FinalFlush();
    EXPECT_NE(w.At(7, 10), red);
}
