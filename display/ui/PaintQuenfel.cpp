/*
 * Moves a picture from the surface, where the drawing calls put it, to the screen copy, from which
 * it is painted into the window. Drawing has no effect until CreateBuffers has succeeded; after
 * that a flush carries the surface over, and CopyToWindow or DrawToDC paints the result. The
 * screen copy, its row spans and paintRect are shared between threads and used only under
 * screenMutex. The row spans record where each row may differ from the background, so a copy can
 * skip untouched pixels. The Post methods forward to the notify target's worker and drop the
 * message when there is none.
 */
#include "display/ui/PaintQuenfel.h"

#include "core/VyrThread.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cstring>

PaintQuenfel::~PaintQuenfel() { DeleteBuffers(); }

void PaintQuenfel::Flush() {
    // TimedFlush is empty in this class, so without an override a flush during a drawing pass
    // copies nothing and surfaceDirty stays set.
    if (timedFlushActive) {
        TimedFlush();
        return;
    }
    if (surfaceDirty) {
        CopySurfaceToScreenCopy();
        // Cleared only after the copy, because CopyToWindow refuses to paint while it is set.
        surfaceDirty = 0;
    }
}

int PaintQuenfel::CreateBuffers(const QPaintDevice* window, const VRRect& rect) {
    // The old images go first, so each failure return below leaves the painter without buffers and
    // not with a mismatched pair.
    if (buffersReady || surface) DeleteBuffers();
    if (window == nullptr || rect.IsEmpty()) return 0;
    // Both images are built in locals and moved into the members only once both exist.
    auto newSurface = std::make_unique<VRImageDC>(rect.Width(), rect.Height());
    if (!newSurface->IsValid()) return 0;
    QImage copy(rect.Width(), rect.Height(), QImage::Format_RGB32);
    if (copy.isNull()) return 0;
    // White is what a paint shows before the first flush.
    copy.fill(Qt::white);
    {
        std::lock_guard<std::mutex> lock(screenMutex);
        screenCopy = std::move(copy);
        paintRect = rect;  // read with the screen copy by the UI thread
        // The copy is one colour throughout, so every row starts with an empty span. The
        // background is read back from the image to get the pixel exactly as it is stored.
        ResetScreenRows(true, reinterpret_cast<const uint32_t*>(screenCopy.constScanLine(0))[0]);
    }
    surface = std::move(newSurface);
    // Set last, since the other methods take it to mean that both images are in place.
    buffersReady = 1;
    return 1;
}

int PaintQuenfel::DeleteBuffers() {
    // Cleared before the images go, so new paints turn back early. A paint already past that test
    // finds a null screen copy once it gets the lock.
    buffersReady = 0;
    surface.reset();
    std::lock_guard<std::mutex> lock(screenMutex);
    const bool had = !screenCopy.isNull();
    screenCopy = QImage();
    ResetScreenRows(false, 0);
    return had ? 1 : 0;
}

// The caller holds screenMutex and has already set screenCopy, whose height gives the number of
// rows. A null image yields no rows and is never marked as known.
void PaintQuenfel::ResetScreenRows(bool known, uint32_t background) {
    screenRows.assign(static_cast<size_t>(std::max(screenCopy.height(), 0)), VRImageDC::RowSpan{});
    screenRowsKnown = known && !screenCopy.isNull();
    screenBackground = background;
}

// Keeps the worker and window for all later posts; an item with a null thread silences them.
void PaintQuenfel::SetNotifyTarget(const VyrThreadItem& item) {
    notifyTarget.thread = item.thread;
    notifyTarget.window = item.window;
    notifyTarget.code = item.code;
    notifyTarget.text = item.text;
}

void PaintQuenfel::PostProgress(int value) {
    if (notifyTarget.thread) notifyTarget.thread->PostProgress(notifyTarget.window, value);
}

// A null block is dropped, as is one posted without a worker.
void PaintQuenfel::PostBlock256(const unsigned char* block) {
    if (notifyTarget.thread && block) notifyTarget.thread->PostBlock256(notifyTarget.window, block);
}

void PaintQuenfel::PostBlock32(const unsigned char* block) {
    if (notifyTarget.thread && block) notifyTarget.thread->PostBlock32(notifyTarget.window, block);
}

void PaintQuenfel::PostMessageBox(int code, const std::string& text) {
    if (notifyTarget.thread) notifyTarget.thread->PostMessageBox(notifyTarget.window, code, text);
}

void PaintQuenfel::PostNotify(int value) {
    if (notifyTarget.thread) notifyTarget.thread->PostNotify(notifyTarget.window, value);
}

void PaintQuenfel::PostErrorText(const std::string& text) {
    if (notifyTarget.thread) notifyTarget.thread->PostErrorText(notifyTarget.window, text);
}

void PaintQuenfel::PostWarningBox(int code, const std::string& text) {
    if (notifyTarget.thread) notifyTarget.thread->PostWarningBox(notifyTarget.window, code, text);
}

void PaintQuenfel::TimedFlush() {}
void PaintQuenfel::FinalFlush() {}

// dotSize is the dot's area in pixels. Right and bottom edges are exclusive: size 9 at (10, 10)
// fills columns and rows 9 to 11.
void PaintQuenfel::DrawDot(int x, int y, uint32_t colour, int dotSize) {
    if (!buffersReady || !surface) return;
    VRRect r;
    switch (dotSize) {
    case 4: r = {x, y, x + 2, y + 2}; break;
    case 9: r = {x - 1, y - 1, x + 2, y + 2}; break;
    case 16: r = {x - 1, y - 1, x + 3, y + 3}; break;
    default: r = {x, y, x + 1, y + 1}; break;
    }
    surface->FillSolidRect(r, colour);
}

void PaintQuenfel::FillSolidRect(const VRRect& rect, uint32_t colour) {
    if (surface) surface->FillSolidRect(rect, colour);
}

void PaintQuenfel::MoveTo(int x, int y) {
    if (surface) surface->MoveTo(x, y);
}

void PaintQuenfel::LineTo(int x, int y) {
    if (surface) surface->LineTo(x, y);
}

// Without a surface nothing is selected and a default-constructed pen or font comes back.
VRPen PaintQuenfel::SelectPen(const VRPen& pen) { return surface ? surface->SelectPen(pen) : VRPen{}; }
VRFont PaintQuenfel::SelectFont(const VRFont& font) { return surface ? surface->SelectFont(font) : VRFont{}; }

// A count of 0 or more is taken as it is, so text must hold at least that many bytes.
int PaintQuenfel::DrawText(const char* text, int count, VRRect& rect, unsigned format) {
    if (text == nullptr) return 0;
    const size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    return DrawText(std::string(text, length), rect, format);
}

int PaintQuenfel::DrawText(const std::string& text, VRRect& rect, unsigned format) {
    return surface ? surface->DrawText(text, rect, format) : 0;
}

uint32_t PaintQuenfel::SetBkColour(uint32_t colour) { return surface ? surface->SetBkColour(colour) : 0; }
uint32_t PaintQuenfel::SetTextColour(uint32_t colour) { return surface ? surface->SetTextColour(colour) : 0; }

bool PaintQuenfel::ScrollSurface(int dx, int dy, const VRRect* scroll, const VRRect* clip, VRRect* updateRect) {
    if (!buffersReady || !surface) return false;
    QImage& image = surface->MutableImage();
    const QRect whole = image.rect();
    const QRect clipRect = clip ? QRect(clip->left, clip->top, clip->Width(), clip->Height()) & whole : whole;
    // Only pixels inside both scroll and clip are read, and the target is cut to clip again. On a
    // surface 100 wide with dx 10, the source is columns 0 to 99 and the target 10 to 99. A shift
    // larger than the area leaves the target empty, and nothing is copied.
    const QRect source =
        (scroll ? QRect(scroll->left, scroll->top, scroll->Width(), scroll->Height()) & whole : whole) & clipRect;
    const QRect target = source.translated(dx, dy) & clipRect;
    if (!target.isEmpty()) {
        // Rows in an order that never reads a row already overwritten.
        const int width = target.width() * 4;
        // Maps the cut target back to its source. With dx -10 on that surface the target is
        // columns 0 to 89, so reading starts at column 10.
        const int firstSourceX = target.left() - dx;
        auto copyRow = [&](int y) {
            const uchar* from = image.constScanLine(y - dy) + firstSourceX * 4;
            uchar* to = image.scanLine(y) + target.left() * 4;
            // memmove, because with dy 0 the two stretches lie in the same row and may overlap.
            std::memmove(to, from, static_cast<size_t>(width));
        };
        // Downward moves start at the bottom: with dy 2, row 99 is filled from row 97 before row
        // 97 is itself overwritten. Other moves read from the same row or a lower one, so they
        // start at the top.
        if (dy > 0)
            for (int y = target.bottom(); y >= target.top(); --y) copyRow(y);
        else
            for (int y = target.top(); y <= target.bottom(); ++y) copyRow(y);
    }
    if (updateRect) {
        // The part of the source area that nothing moved into.
        QRect uncovered;
        // The uncovered strip lies on the side the pixels left. For source columns 0 to 99, dx 10
        // gives 0 to 9 and dx -10 gives 90 to 99; the + 1 is there because QRect's right() and
        // bottom() are inclusive. A zero shift leaves the strip empty.
        if (target.isEmpty())
            uncovered = source;
        else if (dx != 0 && dy == 0)
            uncovered = dx > 0 ? QRect(source.left(), source.top(), std::min(dx, source.width()), source.height())
                               : QRect(source.right() + 1 + dx, source.top(), -dx, source.height()) & source;
        else if (dy != 0 && dx == 0)
            uncovered = dy > 0 ? QRect(source.left(), source.top(), source.width(), std::min(dy, source.height()))
                               : QRect(source.left(), source.bottom() + 1 + dy, source.width(), -dy) & source;
        else if (dx != 0 || dy != 0)
            uncovered = source;  // both directions: the bounding box is the whole area
        *updateRect = uncovered.isEmpty()
                          ? VRRect{}
                          : VRRect{uncovered.left(), uncovered.top(), uncovered.right() + 1, uncovered.bottom() + 1};
    }
    return true;
}

bool PaintQuenfel::CopySurfaceToScreenCopy() {
    if (!buffersReady || !surface) return false;
    const QImage& from = surface->Image();
    std::lock_guard<std::mutex> lock(screenMutex);
    // The row copies below rely on equal sizes and on 4 bytes per pixel in both images, so a
    // mismatch is refused.
    if (screenCopy.size() != from.size() || screenCopy.format() != from.format()) return false;
    const size_t rowBytes = static_cast<size_t>(from.width()) * 4;
    uint32_t background = 0;
    const VRImageDC::RowSpan* drawn = surface->DrawnSpans(background);
    // Without spans from the surface every row is copied whole, and the copy's own spans no longer
    // describe it. The next copy therefore cannot take the short way either.
    if (drawn == nullptr) {
        for (int y = 0; y < from.height(); ++y) std::memcpy(screenCopy.scanLine(y), from.constScanLine(y), rowBytes);
        screenRowsKnown = false;
        return true;
    }
    // Outside the parts of a row that either image drew on since its
    // background fill, both hold the same background.
    const bool same = screenRowsKnown && screenBackground == background;
    // Each row carries the union of both spans. If the surface drew on 10 to 20 and the copy holds
    // old drawing on 15 to 40, then 10 to 40 is copied, which also puts the background back over
    // the old part. With unknown spans or a different background the whole row goes.
    for (int y = 0; y < from.height(); ++y) {
        VRImageDC::RowSpan span = drawn[y];
        if (!same)
            span = {0, from.width()};
        else if (!screenRows[static_cast<size_t>(y)].Empty())
            span.Widen(screenRows[static_cast<size_t>(y)].from, screenRows[static_cast<size_t>(y)].to);
        if (!span.Empty())
            std::memcpy(screenCopy.scanLine(y) + span.from * 4, from.constScanLine(y) + span.from * 4,
                        static_cast<size_t>(span.to - span.from) * 4);
    }
    // The two images are now equal, so the surface's spans replace the copy's and do not widen
    // them.
    std::copy_n(drawn, screenRows.size(), screenRows.begin());
    screenRowsKnown = true;
    screenBackground = background;
    return true;
}

bool PaintQuenfel::CopySurfaceRectToScreenCopy(const VRRect& rect) {
    if (!buffersReady || !surface) return false;
    const QImage& from = surface->Image();
    std::lock_guard<std::mutex> lock(screenMutex);
    if (screenCopy.size() != from.size() || screenCopy.format() != from.format()) return false;
    // The rectangle is cut to the surface, with right and bottom exclusive.
    const int left = std::clamp(rect.left, 0, from.width());
    const int right = std::clamp(rect.right, 0, from.width());
    const int top = std::clamp(rect.top, 0, from.height());
    const int bottom = std::clamp(rect.bottom, 0, from.height());
    // Nothing to copy counts as success. Leaving here also keeps a negative width out of the
    // unsigned byte count.
    if (right <= left) return true;
    const size_t bytes = static_cast<size_t>(right - left) * 4;
    for (int y = top; y < bottom; ++y)
        std::memcpy(screenCopy.scanLine(y) + left * 4, from.constScanLine(y) + left * 4, bytes);
    // The copied part of a row differs from the background only where the
    // surface's row may; the rest of the row is as it was.
    uint32_t background = 0;
    const VRImageDC::RowSpan* drawn = surface->DrawnSpans(background);
    // Rows mixing two backgrounds cannot be described by one span each, so the spans are given up
    // and the next full copy carries whole rows.
    if (drawn == nullptr || background != screenBackground)
        screenRowsKnown = false;
    else
        for (int y = top; y < bottom; ++y) {
            // A surface span of 10 to 50 and a rectangle from 30 to 80 add 30 to 50. The row's
            // span is only widened, since drawing outside the rectangle is still there.
            const int a = std::max(drawn[y].from, left), b = std::min(drawn[y].to, right);
            if (a < b) screenRows[static_cast<size_t>(y)].Widen(a, b);
        }
    return true;
}

// previousRect must be the frame still visible in the copy, or empty when there is none; otherwise
// the first inversion draws a frame instead of erasing one.
void PaintQuenfel::DrawDragRect(const VRRect& newRect, const VRRect& previousRect) {
    if (surfaceDirty || !buffersReady) return;
    std::lock_guard<std::mutex> lock(screenMutex);
    if (screenCopy.isNull()) return;
    QPainter p(&screenCopy);
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::white, 0));
    p.setBrush(Qt::NoBrush);
    // Inverting twice restores the pixels, so drawing the previous frame again erases it.
    for (const VRRect& r : {previousRect, newRect})
        if (!r.IsEmpty()) {
            // A one-pixel outline reaches one pixel beyond the size given, hence the - 1: a
            // rectangle from 10 to 20 is drawn on columns 10 to 19.
            p.drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
            // The frame exists only in the screen copy, so its rows are marked, with a pixel of
            // margin; the next surface copy then overwrites it and does not skip it as background.
            const int top = std::max(r.top - 1, 0),
                      bottom = std::min(r.bottom + 1, static_cast<int>(screenRows.size()));
            const int left = std::max(r.left - 1, 0), right = std::min(r.right + 1, screenCopy.width());
            for (int y = top; y < bottom && left < right; ++y) screenRows[static_cast<size_t>(y)].Widen(left, right);
        }
}

// buffersReady is tested without the lock, so the image is tested again under it in case
// DeleteBuffers ran in between.
void PaintQuenfel::DrawToDC(QPainter& dc) {
    if (!buffersReady) return;
    std::lock_guard<std::mutex> lock(screenMutex);
    if (!screenCopy.isNull()) dc.drawImage(QPoint(paintRect.left, paintRect.top), screenCopy);
}

int PaintQuenfel::CopyToWindow(QPainter& dc) {
    // A return of 0 tells the caller that the window was not painted, either for lack of an image
    // or because the surface holds newer drawing.
    if (!buffersReady || surfaceDirty) return 0;
    std::lock_guard<std::mutex> lock(screenMutex);
    if (screenCopy.isNull()) return 0;
    dc.drawImage(QPoint(paintRect.left, paintRect.top), screenCopy);
    return 1;
}

VRRect PaintQuenfel::PaintRect() const {
    // CreateBuffers replaces the rectangle on the worker, so it is copied out under the lock.
    std::lock_guard<std::mutex> lock(screenMutex);
    return paintRect;
}

QImage PaintQuenfel::ScreenCopyImage() const {
    std::lock_guard<std::mutex> lock(screenMutex);
    // copy() duplicates the pixels while the lock is held, so the caller's image does not change
    // with later flushes.
    return screenCopy.copy();
}
