#pragma once
// Base of the painters that draw a view's picture away from the UI thread.
//
// Two off-screen images: the surface, which every drawing operation writes
// (on the view's worker), and the screen copy, which the flushes fill from
// the surface and which the view's paint handler copies into the window (on
// the UI thread). The screen copy is guarded by a lock of its own, so a
// flush never races a paint. Results go to the view only by posting through
// the view's worker (the notify target given by the start job).
//
// Virtual slot order is a contract kept by every derived painter:
// Flush, CreateBuffers, PostProgress, PostBlock256, PostBlock32,
// PostMessageBox, PostNotify, PostErrorText, PostWarningBox, TimedFlush,
// FinalFlush. TimedFlush and FinalFlush do nothing here.
//
// Coordinates of the drawing operations are pixels of the surface, whose
// top-left is the top-left of paintRect in the view. Colours are 0x00BBGGRR.
#include "core/VyrThreadItem.h"
#include "display/VRDrawContext.h"
#include "display/VRRect.h"
#include "display/ui/VRImageDC.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QPainter;
class QPaintDevice;

class PaintQuenfel {
public:
    PaintQuenfel() = default;
    virtual ~PaintQuenfel();
    PaintQuenfel(const PaintQuenfel&) = delete;
    PaintQuenfel& operator=(const PaintQuenfel&) = delete;

    // --- virtual slots, in contract order (worker thread) ---
    // With a drawing pass running, defers to TimedFlush; otherwise copies
    // the surface to the screen copy when surfaceDirty is set, and clears it.
    virtual void Flush();
    // Makes both images for rect (replacing any); 1 done, 0 when the window
    // device is missing, rect is empty or an image could not be made (the
    // painter is then without buffers).
    virtual int CreateBuffers(const QPaintDevice* window, const VRRect& rect);
    virtual void PostProgress(int value);                            // code 4
    virtual void PostBlock256(const unsigned char* block);           // code 5, copied
    virtual void PostBlock32(const unsigned char* block);            // code 6, copied
    virtual void PostMessageBox(int code, const std::string& text);  // code 7
    virtual void PostNotify(int value);                              // code 1
    virtual void PostErrorText(const std::string& text);             // code 2
    virtual void PostWarningBox(int code, const std::string& text);  // code 3
    virtual void TimedFlush();
    virtual void FinalFlush();

    // Copies the worker and window of the start job's item.
    void SetNotifyTarget(const VyrThreadItem& item);
    // Deletes both images; buffersReady 0. Returns 1 when a screen copy existed.
    int DeleteBuffers();

    // --- drawing into the surface (worker thread; nothing without buffers) ---
    // A filled square by dot size: 4 -> 2x2 at (x, y); 9 -> 3x3 from
    // (x-1, y-1); 16 -> 4x4 from (x-1, y-1); any other size one pixel.
    void DrawDot(int x, int y, uint32_t colour, int dotSize);
    void FillSolidRect(const VRRect& rect, uint32_t colour);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    VRPen SelectPen(const VRPen& pen);
    VRFont SelectFont(const VRFont& font);
    // count < 0 takes the text up to its NUL.
    int DrawText(const char* text, int count, VRRect& rect, unsigned format);
    int DrawText(const std::string& text, VRRect& rect, unsigned format);
    uint32_t SetBkColour(uint32_t colour);
    uint32_t SetTextColour(uint32_t colour);
    // Moves the part of scroll (whole surface when null) that lies in clip
    // (whole surface when null) by dx, dy; what moves out of clip is lost.
    // updateRect, when given, receives the bounding box of the uncovered
    // part. False without buffers.
    bool ScrollSurface(int dx, int dy, const VRRect* scroll, const VRRect* clip, VRRect* updateRect);
    // The surface as a drawing context for scales and derived painters;
    // null without buffers.
    VRDrawContext* Surface() { return surface.get(); }

    // --- screen copy ---
    // Copies the surface into the screen copy (worker). False without buffers.
    bool CopySurfaceToScreenCopy();
    // The same for the part of rect that lies on the surface (worker).
    bool CopySurfaceRectToScreenCopy(const VRRect& rect);
    // Rubber band of a drag: erases the previous frame and draws the new one
    // (1 pixel, inverting) in the screen copy; nothing while surfaceDirty.
    // Any thread.
    void DrawDragRect(const VRRect& newRect, const VRRect& previousRect);
    // UI thread, inside the view's paint handler: the screen copy at
    // paintRect's top-left. DrawToDC copies regardless of surfaceDirty;
    // CopyToWindow returns 0 and copies nothing without buffers or while
    // surfaceDirty is set, else 1.
    void DrawToDC(QPainter& dc);
    int CopyToWindow(QPainter& dc);
    // A copy of the screen copy (any thread), e.g. for saving a picture.
    QImage ScreenCopyImage() const;
    // Where the screen copy goes in the view (any thread).
    VRRect PaintRect() const;

    // Set by a derived painter or the view while the surface holds drawing
    // the screen copy lacks.
    std::atomic<uint8_t> surfaceDirty{0};
    // 1 while a drawing pass runs, so that Flush defers to TimedFlush.
    int timedFlushActive = 0;
    std::atomic<int> buffersReady{0};
    // Tick (ms) of the last timed flush, for the derived TimedFlush.
    uint32_t lastFlushTick = 0;
    VyrThreadItem notifyTarget;

protected:
    std::unique_ptr<VRImageDC> surface;

private:
    // Marks the screen copy's rows from the surface's: what the copy holds
    // now (guarded by screenMutex).
    void ResetScreenRows(bool known, uint32_t background);

    mutable std::mutex screenMutex;  // guards screenCopy, its rows and paintRect
    QImage screenCopy;
    // Per row, the part of the screen copy that may differ from
    // screenBackground, valid while screenRowsKnown: a copy of the surface
    // then needs to carry only the parts either image drew on.
    std::vector<VRImageDC::RowSpan> screenRows;
    bool screenRowsKnown = false;
    uint32_t screenBackground = 0;
    VRRect paintRect;  // set by CreateBuffers (worker), read by the paint handler (UI)
};
