/*
 * Tests the painter that draws on an off-screen surface and passes the result to a view. Drawing
 * calls change the surface, Flush carries it into a second image, the screen copy, and the view
 * takes its pixels from there with CopyToWindow or DrawToDC. surfaceDirty links the steps: the
 * tests set it after drawing, Flush clears it once it has copied, and CopyToWindow refuses while
 * it is set. Messages are posted through a VyrThread to the view's window. The last two tests run
 * the painter on a worker thread while the test thread copies.
 */
#include "display/ui/PaintQuenfel.h"
#include "display/ui/VRImageDC.h"

#include "core/VyrThread.h"
#include "display/VRHorScale.h"
#include "display/VRVertScale.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/WindowMessage.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/PumpUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0x0000FF;  // 0x00BBGGRR

// The view's side: records the worker messages it receives.
class Receiver : public QObject {
public:
    struct Received {
        int code;
        long long value;
        std::string text;
        std::vector<unsigned char> block;
    };
    std::vector<Received> received;

protected:
    // Word() carries the message code and Param() its number. The payload is asked for one type
    // after another, and a field whose type is not there keeps its default. A VyrThreadItem
    // payload replaces the number as well as the text.
    void customEvent(QEvent* e) override {
        auto* m = platform::MessageEvent::Match(e, msgVyrThread);
        if (!m) return;
        Received r{static_cast<int>(m->Word()), m->Param(), {}, {}};
        if (auto text = m->Payload().Take<std::string>()) r.text = *text;
        if (auto item = m->Payload().Take<VyrThreadItem>()) {
            r.value = item->code;
            r.text = item->text;
        }
        if (auto b = m->Payload().Take<VyrThread::Block256>()) r.block.assign(b->begin(), b->end());
        if (auto b = m->Payload().Take<VyrThread::Block32>()) r.block.assign(b->begin(), b->end());
        received.push_back(std::move(r));
    }
};

// Counts the deferred flushes.
class CountingPainter : public PaintQuenfel {
public:
    // The override counts and does not copy, so a test can tell a deferred flush from one that was
    // carried out.
    int timedFlushes = 0;
    void TimedFlush() override { ++timedFlushes; }
};

bool IsWhite(const QImage& image, int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 255); }

using qwtest::PumpUntil;

QImage window(1, 1, QImage::Format_RGB32);  // stands for the view's window device

}  // namespace

TEST(PaintQuenfel, BuffersComeAndGo) {
    PaintQuenfel painter;
    EXPECT_EQ(painter.CreateBuffers(&window, {0, 0, 0, 10}), 0);
    EXPECT_EQ(painter.CreateBuffers(nullptr, {0, 0, 10, 10}), 0);
    ASSERT_EQ(painter.CreateBuffers(&window, {0, 0, 40, 30}), 1);
    EXPECT_EQ(painter.buffersReady, 1);
    EXPECT_EQ(painter.ScreenCopyImage().size(), QSize(40, 30));
    // A failing call leaves the painter without buffers, also when it had some.
    EXPECT_EQ(painter.CreateBuffers(&window, {5, 5, 5, 9}), 0);
    EXPECT_EQ(painter.buffersReady, 0);
    EXPECT_TRUE(painter.ScreenCopyImage().isNull());
    painter.DrawDot(1, 1, kBlack, 4);  // nothing to draw into
    EXPECT_EQ(painter.DeleteBuffers(), 0);
}

TEST(PaintQuenfel, DotShapes) {
    struct Case {
        int size;
        QRect square;  // filled pixels around (10, 10)
    };
    // The size is the dot's area: 4, 9 and 16 give squares with sides 2, 3 and 4, while 2 and 25
    // fall back to one pixel. The side of 2 starts at the point itself; sides 3 and 4 start one
    // pixel to the left and above, so size 16 at 10 covers 9 to 12.
    const Case cases[] = {
        {1, {10, 10, 1, 1}}, {2, {10, 10, 1, 1}}, {25, {10, 10, 1, 1}},
        {4, {10, 10, 2, 2}}, {9, {9, 9, 3, 3}},   {16, {9, 9, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        PaintQuenfel painter;
        ASSERT_EQ(painter.CreateBuffers(&window, {0, 0, 20, 20}), 1);
        painter.DrawDot(10, 10, kRed, c.size);
        painter.surfaceDirty = 1;
        painter.Flush();
        EXPECT_EQ(painter.surfaceDirty, 0);
        const QImage image = painter.ScreenCopyImage();
        // Columns and rows 7 to 14 leave a margin of two pixels around the largest square, so a
        // dot that is too large or shifted shows up too.
        for (int y = 7; y < 15; ++y)
            for (int x = 7; x < 15; ++x)
                EXPECT_EQ(image.pixel(x, y), c.square.contains(x, y) ? qRgb(255, 0, 0) : qRgb(255, 255, 255))
                    << x << "," << y;
    }
}

TEST(PaintQuenfel, FlushDefersDuringAPassAndDirtyKeepsTheWindowOff) {
    CountingPainter painter;
    ASSERT_EQ(painter.CreateBuffers(&window, {0, 0, 20, 20}), 1);
    painter.FillSolidRect({0, 0, 20, 20}, kBlack);
    painter.surfaceDirty = 1;
    // With this set, Flush hands over to TimedFlush and leaves surfaceDirty at 1, which the checks
    // below depend on.
    painter.timedFlushActive = 1;
    painter.Flush();
    EXPECT_EQ(painter.timedFlushes, 1);
    EXPECT_TRUE(IsWhite(painter.ScreenCopyImage(), 5, 5));  // never copies by itself

    // While dirty: no window copy, no drag frame; DrawToDC copies anyway.
    QImage view(30, 30, QImage::Format_RGB32);
    // Blue is in neither buffer, so a pixel that is still blue proves that nothing was copied.
    view.fill(Qt::blue);
    {
        QPainter p(&view);
        EXPECT_EQ(painter.CopyToWindow(p), 0);
    }
    EXPECT_EQ(view.pixel(5, 5), qRgb(0, 0, 255));
    painter.DrawDragRect({2, 2, 10, 10}, {});
    EXPECT_TRUE(IsWhite(painter.ScreenCopyImage(), 2, 2));
    {
        QPainter p(&view);
        painter.DrawToDC(p);
    }
    // White, not black: DrawToDC shows the screen copy, which has not yet received the black
    // surface.
    EXPECT_EQ(view.pixel(5, 5), qRgb(255, 255, 255));

    painter.timedFlushActive = 0;
    painter.Flush();
    EXPECT_EQ(painter.surfaceDirty, 0);
    {
        QPainter p(&view);
        EXPECT_EQ(painter.CopyToWindow(p), 1);
    }
    EXPECT_EQ(view.pixel(5, 5), qRgb(0, 0, 0));

    // The drag frame inverts the screen copy's border pixels and erases itself.
    painter.DrawDragRect({2, 2, 10, 10}, {});
    EXPECT_TRUE(IsWhite(painter.ScreenCopyImage(), 2, 2));
    EXPECT_TRUE(IsWhite(painter.ScreenCopyImage(), 9, 9));
    EXPECT_FALSE(IsWhite(painter.ScreenCopyImage(), 5, 5));
    // The second rectangle is the frame drawn before. Inverting its border again restores it, so
    // (2, 2) is black once more while the new border at (4, 4) turns white. Right and bottom are
    // exclusive, so the earlier frame had its last corner at (9, 9).
    painter.DrawDragRect({4, 4, 8, 8}, {2, 2, 10, 10});
    EXPECT_FALSE(IsWhite(painter.ScreenCopyImage(), 2, 2));
    EXPECT_TRUE(IsWhite(painter.ScreenCopyImage(), 4, 4));
}

TEST(PaintQuenfel, LinesExcludeTheirEndAndTextStaysInItsBox) {
    PaintQuenfel painter;
    ASSERT_EQ(painter.CreateBuffers(&window, {0, 0, 60, 40}), 1);
    painter.SelectPen({kBlack, 0});
    painter.MoveTo(10, 5);
    // Covers columns 10 to 19 of row 5; the next line then starts at column 20, which this one
    // left out, and ends at row 14.
    painter.LineTo(20, 5);
    painter.LineTo(20, 15);
    painter.SetTextColour(kRed);
    painter.SetBkColour(0xFFFFFF);
    // The box is 20 pixels wide, too narrow for eight capital Ws, so the text has to be clipped.
    VRRect box{30, 20, 50, 35};
    EXPECT_GT(painter.DrawText("WWWWWWWW", -1, box, DT_LEFT | DT_SINGLELINE | DT_VCENTER), 0);
    painter.surfaceDirty = 1;
    painter.Flush();
    const QImage image = painter.ScreenCopyImage();
    EXPECT_FALSE(IsWhite(image, 10, 5));
    EXPECT_FALSE(IsWhite(image, 19, 5));
    EXPECT_FALSE(IsWhite(image, 20, 5));  // drawn by the second line
    EXPECT_FALSE(IsWhite(image, 20, 14));
    EXPECT_TRUE(IsWhite(image, 20, 15));
    bool inked = false, outside = false;
    // The scan starts at column 25, clear of the black lines. The thresholds skip the pale edge
    // pixels of antialiased text and count strongly red ones.
    for (int y = 0; y < 40; ++y)
        for (int x = 25; x < 60; ++x)
            if (qRed(image.pixel(x, y)) > 128 && qGreen(image.pixel(x, y)) < 128) {
                if (x >= 30 && x < 50 && y >= 20 && y < 35)
                    inked = true;
                else
                    outside = true;
            }
    EXPECT_TRUE(inked);
    EXPECT_FALSE(outside);  // clipped to the box
}

// The drawing context sets the pixels of straight one-pixel lines and of
// filled rectangles itself; the picture must be the one the painter makes.
TEST(VRImageDC, StraightLinesAndFillsSetThePixelsThePainterWould) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 40; ++trial) {
        VRImageDC dc(37, 29);
        ASSERT_TRUE(dc.IsValid());
        QImage reference(37, 29, QImage::Format_RGB32);
        reference.fill(Qt::white);
        QPainter p(&reference);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Gives -10 to size + 9, for a width of 37 that is -10 to 46, so shapes also start or end
        // outside the image and have to be clipped.
        auto coordinate = [&](int size) { return static_cast<int>(rng() % static_cast<unsigned>(size + 20)) - 10; };
        for (int k = 0; k < 60; ++k) {
            const uint32_t colour = rng() & 0xFFFFFF;
            if (rng() % 3 == 0) {
                // The edges are independent, so left may lie beyond right. Such a rectangle is
                // empty and must leave the image alone.
                VRRect r{coordinate(37), coordinate(29), coordinate(37), coordinate(29)};
                dc.FillSolidRect(r, colour);
                if (!r.IsEmpty()) p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), VRImageDC::ToQColor(colour));
                continue;
            }
            // Width 2 comes up once in four; the others are 0 and 1, which both mean a one-pixel
            // line.
            const int width = rng() % 4 == 0 ? 2 : static_cast<int>(rng() % 2);
            const int x0 = coordinate(37), y0 = coordinate(29);
            int x1 = coordinate(37), y1 = coordinate(29);
            if (rng() % 5 != 0) {  // mostly straight across or down
                if (rng() % 2)
                    y1 = y0;
                else
                    x1 = x0;
            }
            dc.SelectPen({colour, width});
            dc.MoveTo(x0, y0);
            dc.LineTo(x1, y1);
            QPen pen(VRImageDC::ToQColor(colour));
            // Qt draws a pen of width 0 one pixel wide. The flat cap leaves out the end pixel, as
            // LineTo does.
            pen.setWidth(width <= 1 ? 0 : width);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            // A line back to its own start must draw nothing, so the reference leaves it out.
            if (x0 != x1 || y0 != y1) p.drawLine(x0, y0, x1, y1);
        }
        p.end();
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(dc.Image().pixel(x, y), reference.pixel(x, y))
                    << "trial " << trial << " at " << x << "," << y;
    }
}

TEST(PaintQuenfel, ScrollSurfaceMovesPixelsAndReportsTheUncoveredPart) {
    PaintQuenfel painter;
    ASSERT_EQ(painter.CreateBuffers(&window, {0, 0, 40, 20}), 1);
    // A single black column at 10. Scrolled by -5 it lands on column 5 and uncovers columns 35 to
    // 39; the scroll down by 3 then uncovers rows 0 to 2. Row 10 is far enough down to keep the
    // column's pixels.
    painter.FillSolidRect({10, 0, 11, 20}, kBlack);
    VRRect update;
    ASSERT_TRUE(painter.ScrollSurface(-5, 0, nullptr, nullptr, &update));
    EXPECT_EQ(update, (VRRect{35, 0, 40, 20}));
    ASSERT_TRUE(painter.ScrollSurface(0, 3, nullptr, nullptr, &update));
    EXPECT_EQ(update, (VRRect{0, 0, 40, 3}));
    painter.surfaceDirty = 1;
    painter.Flush();
    const QImage image = painter.ScreenCopyImage();
    EXPECT_FALSE(IsWhite(image, 5, 10));
    EXPECT_TRUE(IsWhite(image, 10, 10));
    PaintQuenfel empty;
    EXPECT_FALSE(empty.ScrollSurface(1, 1, nullptr, nullptr, &update));
}

TEST(PaintQuenfel, PostsReachTheViewThroughItsWorker) {
    Receiver view;
    PaintQuenfel painter;
    painter.PostProgress(1);  // no notify target yet: nothing posted
    painter.PostErrorText("lost");

    VyrThread worker;
    VyrThreadItem link;
    link.thread = &worker;
    link.window = platform::WindowHandleOf(&view);
    painter.SetNotifyTarget(link);
    unsigned char block[256];
    // Byte i holds i, so the position of a block can be read from its contents: the 32-byte block
    // starting at offset 100 must begin with 100.
    for (int i = 0; i < 256; ++i) block[i] = static_cast<unsigned char>(i);
    painter.PostNotify(11);
    painter.PostErrorText("error text");
    painter.PostWarningBox(3, "warning text");
    painter.PostProgress(44);
    painter.PostBlock256(block);
    painter.PostBlock32(block + 100);
    painter.PostMessageBox(7, "message text");
    // Posted messages arrive as events on this thread, so the event loop has to run until all
    // seven are there.
    PumpUntil([&] { return view.received.size() >= 7; });
    ASSERT_EQ(view.received.size(), 7u);
    // Code and number in the order of posting. Codes 2, 5 and 6 carry text or a block, so their
    // number is not compared.
    const std::vector<std::pair<int, long long>> expected = {{1, 11}, {2, 0}, {3, 3}, {4, 44}, {5, 0}, {6, 0}, {7, 7}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(view.received[i].code, expected[i].first);
        if (expected[i].first != 2 && expected[i].first != 5 && expected[i].first != 6) {
            EXPECT_EQ(view.received[i].value, expected[i].second);
        }
    }
    EXPECT_EQ(view.received[1].text, "error text");
    EXPECT_EQ(view.received[2].text, "warning text");
    EXPECT_EQ(view.received[6].text, "message text");
    ASSERT_EQ(view.received[4].block.size(), 256u);
    EXPECT_EQ(view.received[4].block[255], 255);
    ASSERT_EQ(view.received[5].block.size(), 32u);
    EXPECT_EQ(view.received[5].block[0], 100);
    worker.Stop();
}

// The whole road: the worker draws dots, lines, scales and text into the
// surface and flushes again and again while the UI thread copies the screen
// copy into its window; the final picture is saved for inspection.
TEST(PaintQuenfel, WorkerDrawsWhileTheViewCopies) {
    Receiver view;
    PaintQuenfel painter;
    std::atomic<int> flushes{0};
    VyrThread worker;
    VyrThreadItem link;
    link.thread = &worker;
    link.window = platform::WindowHandleOf(&view);
    painter.SetNotifyTarget(link);

    // Runs on the worker and refers to locals of the test, so it must be done before they go out
    // of scope. When the buffers fail, an error message is posted in place of the progress one;
    // the wait below still ends and the code check reports it.
    auto draw = [&painter, &flushes] {
        PaintQuenfel& p = painter;
        if (!p.CreateBuffers(&window, {0, 0, 400, 260})) {
            p.PostErrorText("DC initialisation failed");
            return;
        }
        p.FillSolidRect({0, 0, 400, 260}, 0xFFFFFF);
        const VRFont scaleFont{"Courier", 9, 7, 100};

        VRVertScale frequency;
        frequency.SetColours(0xFFFFFF, 0x8080FF, 0, 0, scaleFont);
        frequency.SetVerticalLayout({0, 10, 40, 230}, {40, 10, 41, 230}, 2, -6, 36, 6, 7, 41, 390);
        frequency.SetNumberFormat(4, 0, 0, 1);
        frequency.SetLabelSpacing(8, 8, 0);
        frequency.LayoutLog(229, 3500, 10, 210000);
        frequency.Draw(*p.Surface());

        VRHorScale time;
        time.SetColours(0xFFFFFF, 0x8080FF, 0, 0, scaleFont);
        time.SetHorizontalLayout({41, 230, 390, 260}, {41, 230, 390, 231}, -30, 236, 2, 250, 7, 10, 230);
        time.SetNumberFormat(5, 0, 0, 0);
        time.SetLabelSpacing(20, 20, 0);
        time.SetTickLengths(5, 2, 1, 0);
        time.LayoutLinear(41, 0, 389, 1000);
        time.Draw(*p.Surface());

        // A falling call of dots in every size, flushed as it goes.
        for (int i = 0; i < 300; ++i) {
            // The size changes after 75 dots: 1, 4, 9, then 16. The row is 30 + i * i / 500, so
            // the last dot, i = 299, lies at column 349 and row 30 + 178 = 208, in red.
            const int sizes[] = {1, 4, 9, 16};
            p.DrawDot(50 + i, 30 + (i * i) / 500, i < 150 ? 0x000000 : 0x0000FF, sizes[(i / 75) % 4]);
            p.surfaceDirty = 1;
            p.Flush();
            ++flushes;
        }
        p.SelectPen({0x008000, 0});
        p.MoveTo(50, 200);
        p.LineTo(350, 120);
        p.SetTextColour(0x800000);
        VRRect title{50, 10, 390, 24};
        p.DrawText(std::string("Dots, lines & scales"), title, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        p.surfaceDirty = 1;
        p.Flush();
        // Posted after the last flush, so its arrival tells the test thread that the picture is
        // complete.
        p.PostProgress(1);
    };
    ASSERT_EQ(worker.PostJob(draw), 1);

    QImage screen(400, 260, QImage::Format_RGB32);
    int copies = 0;
    // The copy sits in the condition, so it is tried on each turn while the worker draws; a
    // refused copy is not counted.
    PumpUntil([&] {
        QPainter dc(&screen);
        if (painter.CopyToWindow(dc)) ++copies;
        return !view.received.empty();
    });
    ASSERT_EQ(view.received.size(), 1u);
    EXPECT_EQ(view.received[0].code, VyrThread::kProgress);
    EXPECT_EQ(flushes.load(), 300);
    {
        QPainter dc(&screen);
        ASSERT_EQ(painter.CopyToWindow(dc), 1);
    }
    EXPECT_GT(copies, 0);
    EXPECT_EQ(screen.pixel(50, 30), qRgb(0, 0, 0));
    EXPECT_EQ(screen.pixel(349, 30 + (299 * 299) / 500), qRgb(255, 0, 0));
    EXPECT_EQ(screen.pixel(40, 100), qRgb(0, 0, 0));  // frequency axis line

    EXPECT_TRUE(qwtest::SaveShot(screen, "PaintQuenfel_worker.png"));
    worker.Stop();
}

// A resize remakes the buffers on the worker while the view keeps painting:
// the paint rectangle changes with the screen copy, never between the two.
TEST(PaintQuenfel, BuffersRemadeWhileTheViewPaints) {
    PaintQuenfel painter;
    VyrThread worker;
    std::atomic<bool> done{false};
    // The two differ in origin and size, so a rectangle paired with the other one's image would
    // not fit.
    const VRRect sizes[] = {{0, 0, 120, 80}, {10, 20, 210, 120}};
    ASSERT_EQ(worker.PostJob([&] {
        // The last round is i = 199, which takes sizes[1]; its 200 by 100 pixels are what the
        // checks after the loop expect.
        for (int i = 0; i < 200; ++i) painter.CreateBuffers(&window, sizes[i % 2]);
        done = true;
    }),
              1);
    QImage screen(300, 200, QImage::Format_RGB32);
    while (!done) {
        QPainter dc(&screen);
        painter.DrawToDC(dc);
        painter.CopyToWindow(dc);
    }
    EXPECT_EQ(painter.PaintRect(), sizes[1]);
    EXPECT_EQ(painter.ScreenCopyImage().size(), QSize(200, 100));
    worker.Stop();
}
