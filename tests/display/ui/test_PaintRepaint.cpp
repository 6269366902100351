// Repainting over earlier drawing: the surface refills and the screen copy
// takes only the parts of rows drawn on since the background fill, and
// text drawn again unchanged is set from what it drew before. Each is
// compared with plain painting (every pixel filled, copied and drawn
// through QPainter) over random sequences of drawing.
#include "display/ui/PaintQuenfel.h"
#include "display/ui/PaintVR.h"
#include "display/ui/VRImageDC.h"

#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The plain form of the drawing operations: QPainter on an image.
class PlainCanvas {
public:
    // The painter stays open on the image across calls. Shapes are drawn without antialiasing and
    // text with it.
    PlainCanvas(int w, int h) : image(w, h, QImage::Format_RGB32) {
        image.fill(Qt::white);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
    }
    void Fill(const VRRect& r, std::uint32_t colour) {
        if (!r.IsEmpty()) painter.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), VRImageDC::ToQColor(colour));
    }
    // Widths 0 and 1 both become Qt's pen of width 0, one pixel wide. The flat cap leaves the end
    // point undrawn, and a line of no length is skipped.
    void Line(int x0, int y0, int x1, int y1, std::uint32_t colour, int width) {
        QPen pen(VRImageDC::ToQColor(colour));
        pen.setWidth(width <= 1 ? 0 : width);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        if (x0 != x1 || y0 != y1) painter.drawLine(x0, y0, x1, y1);
    }
    // DrawText of the formats the tests use, with the default font.
    void Text(const std::string& text, const VRRect& r, unsigned format, std::uint32_t colour, std::uint32_t bk,
              bool opaque) {
        int flags = Qt::TextSingleLine | Qt::TextShowMnemonic;
        flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
        const QRect box(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
        const QString s = QString::fromLatin1(text.c_str());
        // An opaque background covers the bounds of the text, not the whole box. The fill comes
        // after the clip is set, so without DT_NOCLIP the background is cut at the box as well.
        const QRect bounds = painter.boundingRect(box, flags, s);
        painter.save();
        if (!(format & DT_NOCLIP)) painter.setClipRect(box);
        if (opaque) painter.fillRect(bounds, VRImageDC::ToQColor(bk));
        painter.setPen(VRImageDC::ToQColor(colour));
        painter.drawText(box, flags, s);
        painter.restore();
    }

    // Declared before the painter so that it is destroyed after it; a QPainter must not outlive
    // the image it draws on.
    QImage image;
    QPainter painter;
};

// Few values of each kind, so that the same text comes back on the same
// pixels and on changed ones, and the background often returns.
struct Draws {
    // The sole source of chance, seeded by the test: the same seed repeats the same drawing
    // sequence.
    std::mt19937 rng;
    int w, h;
    const std::uint32_t colours[4] = {0xFFFFFF, 0x000000, 0x0000FF, 0x808080};
    const char* texts[4] = {"0.5", " 40k", "secs", "cycs"};
    const unsigned formats[3] = {DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP,
                                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP, DT_SINGLELINE};
    Draws(unsigned seed, int width, int height) : rng(seed), w(width), h(height) {}
    int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    // From -10 to size + 9, so shapes reach over all four edges.
    int Coordinate(int size) { return Pick(size + 20) - 10; }
    std::uint32_t Colour() { return colours[Pick(4)]; }
    // One of 16 corners: left is -5, 15, 35 or 55 and top -4, 11, 26 or 41, so some boxes start
    // outside the image. The caller sets right and bottom.
    VRRect Box() { return VRRect{Pick(4) * 20 - 5, Pick(4) * 15 - 4, 0, 0}; }
};

// A failed ASSERT leaves this helper and not the test, so callers that go on drawing look at
// HasFatalFailure afterwards.
void ExpectSamePixels(const QImage& got, const QImage& want, const std::string& where) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            ASSERT_EQ(got.pixel(x, y), want.pixel(x, y)) << where << " at " << x << "," << y;
}

TEST(VRImageDC, RedrawingOverEarlierDrawingGivesThePlainPainterPicture) {
    constexpr int W = 90, H = 70;
    for (unsigned trial = 0; trial < 30; ++trial) {
        Draws d(trial, W, H);
        VRImageDC dc(W, H);
        ASSERT_TRUE(dc.IsValid());
        PlainCanvas plain(W, H);
        for (int k = 0; k < 120; ++k) {
            const std::uint32_t colour = d.Colour();
            switch (d.Pick(7)) {
            case 0: {  // the whole image: the background, or a new one
                const VRRect all{0, 0, W, H};
                dc.FillSolidRect(all, colour);
                plain.Fill(all, colour);
                break;
            }
            case 1: {  // whole rows, or any rectangle
                VRRect r{d.Coordinate(W), d.Coordinate(H), d.Coordinate(W), d.Coordinate(H)};
                // Half of the rectangles are stretched to span full rows, starting at 0 or -3 and
                // ending at 90 to 92. The rest may have left beyond right and then must draw
                // nothing.
                if (d.Pick(2)) {
                    r.left = d.Pick(2) ? 0 : -3;
                    r.right = W + d.Pick(3);
                }
                dc.FillSolidRect(r, colour);
                plain.Fill(r, colour);
                break;
            }
            case 2: {
                const int width = d.Pick(4) == 0 ? 3 : d.Pick(2);
                const int x0 = d.Coordinate(W), y0 = d.Coordinate(H);
                int x1 = d.Coordinate(W), y1 = d.Coordinate(H);
                if (d.Pick(3) != 0) {  // mostly straight across or down
                    if (d.Pick(2))
                        y1 = y0;
                    else
                        x1 = x0;
                }
                dc.SelectPen({colour, width});
                dc.MoveTo(x0, y0);
                dc.LineTo(x1, y1);
                plain.Line(x0, y0, x1, y1, colour, width);
                break;
            }
            case 3:
            case 4: {  // text, often the same text on the same box again
                const std::string text = d.texts[d.Pick(4)];
                VRRect r = d.Box();
                r.right = r.left + 30;
                r.bottom = r.top + 12;
                if (d.Pick(5) == 0) r = {0, 0, W, H};  // too large to keep
                const unsigned format = d.formats[d.Pick(3)];
                // Opaque text replaces its background while transparent text leaves it, so in the
                // second case the result also depends on the pixels below.
                const bool opaque = d.Pick(3) != 0;
                const std::uint32_t bk = d.Pick(2) ? 0xFFFFFF : 0x808080;
                dc.SetTextColour(colour);
                dc.SetBkColour(bk);
                dc.SetBkMode(opaque ? BKMODE_OPAQUE : BKMODE_TRANSPARENT);
                VRRect box = r;
                dc.DrawText(text, box, format);
                plain.Text(text, r, format, colour, bk, opaque);
                break;
            }
            case 5: {  // single pixels set by a dot painter, its rows marked
                // Writing through the pointer bypasses the drawing calls, so the row's span has to
                // be widened by hand to [x, x + 1). Without it a later refill or copy could pass
                // over the pixel. The index counts in pixels: row y starts at y * stride.
                VRImageDC::Pixels p = dc.PixelRows();
                const int x = d.Pick(W), y = d.Pick(H);
                const std::uint32_t pixel = VRImageDC::PixelOf(colour);
                p.first[y * p.stride + x] = pixel;
                p.spans[y].Widen(x, x + 1);
                plain.Fill({x, y, x + 1, y + 1}, colour);
                break;
            }
            default: {  // a block move through the writable image
                // Here no span is widened: asking for the writable image must be enough for dc to
                // count its rows as drawn on. The fill sets columns 0 to 44 of one row.
                QImage& image = dc.MutableImage();
                const int y = d.Pick(H);
                auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
                std::fill(row, row + W / 2, VRImageDC::PixelOf(colour));
                plain.Fill({0, y, W / 2, y + 1}, colour);
                break;
            }
            }
            // Compared after every tenth step. Beginning again on the image resets the painter, so
            // both hints are set anew.
            if (k % 10 == 9) {
                plain.painter.end();
                ExpectSamePixels(dc.Image(), plain.image,
                                 "trial " + std::to_string(trial) + " step " + std::to_string(k));
                if (HasFatalFailure()) return;
                plain.painter.begin(&plain.image);
                plain.painter.setRenderHint(QPainter::Antialiasing, false);
                plain.painter.setRenderHint(QPainter::TextAntialiasing, true);
            }
        }
    }
}

// Choosing a font again, after another, draws as choosing it first did.
TEST(VRImageDC, AFontChosenAgainDrawsAsWhenFirstChosen) {
    const VRFont courier{"Courier", 9, 7, 100}, other{"Sans", 14, 0, 700};
    VRImageDC once(60, 20), again(60, 20);
    once.SelectFont(courier);
    again.SelectFont(courier);
    again.SelectFont(other);
    // SelectFont returns the font it replaces. The selection after it repeats the current font and
    // must change nothing in the drawing.
    EXPECT_EQ(again.SelectFont(courier), other);
    again.SelectFont(courier);
    for (VRImageDC* dc : {&once, &again}) {
        VRRect box{0, 0, 60, 20};
        dc->DrawText("120k", box, DT_LEFT | DT_SINGLELINE);
    }
    ExpectSamePixels(again.Image(), once.Image(), "font chosen again");
}

// The screen copy after every kind of copy and rubber band equals the
// plain copies of the whole surface or of the rectangle.
TEST(PaintQuenfel, TheScreenCopyIsThePlainCopyOfTheSurface) {
    constexpr int W = 80, H = 60;
    QImage window(1, 1, QImage::Format_RGB32);
    for (unsigned trial = 0; trial < 30; ++trial) {
        Draws d(100 + trial, W, H);
        PaintQuenfel painter;
        ASSERT_EQ(painter.CreateBuffers(&window, {0, 0, W, H}), 1);
        // The expected screen copy, white like fresh buffers.
        QImage screen(W, H, QImage::Format_RGB32);
        screen.fill(Qt::white);
        auto surface = [&] { return static_cast<const VRImageDC*>(painter.Surface())->Image(); };
        for (int k = 0; k < 150; ++k) {
            const std::uint32_t colour = d.Colour();
            switch (d.Pick(8)) {
            // Cases 0 to 5 change the surface alone. The comparison after the switch then checks
            // that the screen copy did not follow.
            case 0: painter.FillSolidRect({0, 0, W, H}, colour); break;
            case 1:
                painter.FillSolidRect({d.Coordinate(W), d.Coordinate(H), d.Coordinate(W), d.Coordinate(H)}, colour);
                break;
            case 2: painter.DrawDot(d.Coordinate(W), d.Coordinate(H), colour, d.Pick(2) ? 4 : 16); break;
            case 3: {
                painter.SelectPen({colour, d.Pick(3) == 0 ? 2 : 0});
                painter.MoveTo(d.Coordinate(W), d.Coordinate(H));
                painter.LineTo(d.Coordinate(W), d.Coordinate(H));
                break;
            }
            case 4: {
                VRRect box = d.Box();
                box.right = box.left + 30;
                box.bottom = box.top + 12;
                painter.SetTextColour(colour);
                painter.DrawText(d.texts[d.Pick(4)], box, d.formats[d.Pick(3)]);
                break;
            }
            case 5: {
                VRRect update;
                // Moves by -4 to 4 columns and, half of the time, by -2 to 2 rows as well.
                painter.ScrollSurface(d.Pick(9) - 4, d.Pick(2) ? 0 : d.Pick(5) - 2, nullptr, nullptr, &update);
                break;
            }
            case 6: {
                ASSERT_TRUE(painter.CopySurfaceToScreenCopy());
                // copy() gives the expected image pixels of its own, apart from the surface that
                // later steps draw on.
                screen = surface().copy();
                break;
            }
            default: {
                if (d.Pick(2)) {
                    const VRRect r{d.Coordinate(W), d.Coordinate(H), d.Coordinate(W), d.Coordinate(H)};
                    ASSERT_TRUE(painter.CopySurfaceRectToScreenCopy(r));
                    QPainter p(&screen);
                    p.setCompositionMode(QPainter::CompositionMode_Source);
                    // The right and bottom of r are exclusive, while a QRect from two points
                    // includes both, hence the - 1. The part outside the image is cut off, and an
                    // empty or reversed rectangle copies nothing although the call still succeeds.
                    const QRect q = QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)) & screen.rect();
                    if (r.right > r.left && r.bottom > r.top && !q.isEmpty()) p.drawImage(q.topLeft(), surface(), q);
                } else {
                    const VRRect a{d.Pick(W), d.Pick(H), d.Pick(W) + 2, d.Pick(H) + 2};
                    const VRRect b{d.Pick(W), d.Pick(H), d.Pick(W) + 2, d.Pick(H) + 2};
                    // b is passed as the earlier frame although it need not have been drawn. Since
                    // both frames are inverted into the image, erasing b then simply draws it, and
                    // pixels on both borders return to what they were.
                    painter.DrawDragRect(a, b);
                    QPainter p(&screen);
                    // White combined by exclusive or inverts a pixel, and doing it twice restores
                    // it.
                    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                    p.setPen(QPen(Qt::white, 0));
                    p.setBrush(Qt::NoBrush);
                    // drawRect with a one-pixel pen covers one pixel more than the given size, so
                    // width and height are lowered by 1: {2, 2, 10, 10} is drawn from 2 to 9.
                    for (const VRRect& r : {b, a})
                        if (!r.IsEmpty()) p.drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
                }
                break;
            }
            }
            ExpectSamePixels(painter.ScreenCopyImage(), screen,
                             "trial " + std::to_string(trial) + " step " + std::to_string(k));
            if (HasFatalFailure()) return;
        }
    }
}

// A clock that stands still, so that no pass behaves differently because of the time it takes.
std::uint32_t FrozenTicks() { return 0; }

// A pass drawn over the passes before it, in other modes, colours, dot
// sizes and places, gives the picture of the same pass on fresh buffers.
TEST(PaintVRPass, APassOverEarlierPassesDrawsWhatAFreshPassDraws) {
    qwtest::ScratchDir dir;
    const std::string path = dir.path() + "/sweeps.zc";
    ASSERT_EQ(qwtest::WriteSweepCalls(path, 40, 60, 12000), "");
    QImage window(1, 1, QImage::Format_RGB32);
    const VRRect client{0, 0, 700, 300};
    PaintVR painter;
    painter.tickSource = &FrozenTicks;
    painter.handOverWaitMs = 0;
    // The job depends on the seed alone, so calling this twice with one seed gives the same pass;
    // the final comparison of a run relies on that.
    auto record = [&](unsigned seed) {
        std::mt19937 rng(seed);
        PaintVRreallocData job;
        job.clientRect = client;
        const int modes[] = {0, 0, 1, 4, 8, 16};
        job.displayMode = modes[rng() % 6];
        job.state.ScaleAbsolute = static_cast<int>(rng() % 2);
        job.state.MicrosecondsPerPixel = 200 + static_cast<int>(rng() % 4) * 300;
        job.state.MicrosecondsPerPixelAlt = 100;
        const int sizes[] = {1, 4, 9, 16};
        job.state.DotSize = sizes[rng() % 4];
        job.state.ShowOffDots = static_cast<int>(rng() % 2);
        job.state.StartIndex = static_cast<int>(rng() % 3) * 500;
        job.state.ColourBack = rng() % 3 == 0 ? 0xE0E0E0 : 0xFFFFFF;
        job.state.ColourOnDots = rng() % 2 ? 0x0000FF : 0x00FF00;
        // Copied last, so that the second state has all the settings made above.
        job.secondState = job.state;
        return job;
    };
    // A fresh pass remakes the buffers first; the others draw on top of what is there. A failed
    // ASSERT leaves the lambda and not the test, and the HasFatalFailure check at the end of a run
    // picks it up.
    auto pass = [&](const PaintVRreallocData& job, bool fresh) {
        if (fresh) {
            ASSERT_EQ(painter.CreateBuffers(&window, client), 1);
            painter.OnCreateDC(job, 28, 9);
        }
        PaintVRreallocData withFile = job;
        withFile.path = path;
        ASSERT_EQ(painter.OnReallocate(withFile), 1);
        painter.newDrawing = 1;
        painter.PaintPass();
    };
    // Run 2, for example, draws seed 20 on fresh buffers and 21 to 24 over it, then 24 once more
    // on fresh buffers. Both pictures of 24 must be equal.
    for (unsigned run = 0; run < 6; ++run) {
        pass(record(run * 10), true);
        for (unsigned k = 1; k < 5; ++k) pass(record(run * 10 + k), false);
        const QImage over = painter.ScreenCopyImage();
        // After a finished pass the screen copy must hold the whole surface, so a part that was
        // drawn but not copied is found here.
        ExpectSamePixels(static_cast<const VRImageDC*>(painter.Surface())->Image(), over, "surface and screen copy");
        pass(record(run * 10 + 4), true);
        ExpectSamePixels(over, painter.ScreenCopyImage(), "run " + std::to_string(run));
        if (HasFatalFailure()) return;
    }
}

}  // namespace
