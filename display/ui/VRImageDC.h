#pragma once
// An off-screen drawing context: a QImage with one QPainter kept open on it,
// behind the GDI-shaped VRDrawContext interface (current pen and point, text
// and background colours, text in a box with DT_ flags).
//
// Lines exclude their end point and rectangles their right and bottom edges,
// as the painters expect. Colours are 0x00BBGGRR values.
// One thread draws into one context (the view's worker for a surface).
#include "display/VRDrawContext.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <memory>

class VRImageDC : public VRDrawContext {
public:
    // An image of width x height (both > 0), filled white; IsValid() is false
    // when the image could not be made.
    VRImageDC(int width, int height);
    ~VRImageDC() override;
    VRImageDC(const VRImageDC&) = delete;
    VRImageDC& operator=(const VRImageDC&) = delete;

    bool IsValid() const { return !image.isNull() && painter != nullptr; }
    // The image; read it (copy, save) only from the drawing thread.
    const QImage& Image() const { return image; }
    // Writable pixels for block copies, on the drawing thread.
    QImage& MutableImage() { return image; }

    VRPen SelectPen(const VRPen& pen) override;
    VRFont SelectFont(const VRFont& font) override;
    uint32_t SetTextColour(uint32_t colour) override;
    uint32_t SetBkColour(uint32_t colour) override;
    int SetBkMode(int mode) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void FillSolidRect(const VRRect& rect, uint32_t colour) override;
    int DrawText(const std::string& text, VRRect& rect, unsigned format) override;
    int TextWidth(const std::string& text) override;

    static QColor ToQColor(uint32_t colour);
    // The image's pixel for a 0x00BBGGRR colour.
    static uint32_t PixelOf(uint32_t colour);

    // The pixels for painters that set a great many of them one by one
    // (dots): the first row, the distance between rows in pixels and the
    // size. Writing a pixel there is what FillSolidRect does; valid until
    // the next drawing operation of another kind, on the drawing thread.
    struct Pixels {
        uint32_t* first = nullptr;
        qsizetype stride = 0;
        int width = 0;
        int height = 0;
    };
    Pixels PixelRows();

private:
    void ApplyPen();
    // Sets the pixels of [left, right) x [top, bottom) within the image.
    void FillPixels(int left, int top, int right, int bottom, uint32_t pixel);

    QImage image;
    std::unique_ptr<QPainter> painter;
    VRPen pen;
    VRFont font;
    QFont qfont;
    uint32_t textColour = 0;
    uint32_t bkColour = 0xFFFFFF;
    int bkMode = BKMODE_OPAQUE;
    int curX = 0;
    int curY = 0;
};
