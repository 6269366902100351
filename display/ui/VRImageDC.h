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

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // Writable pixels for block copies, on the drawing thread. Every pixel
    // counts as drawn on from then on (see DrawnSpans).
    QImage& MutableImage();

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
    // Whoever writes pixels [x0, x1) of row y widens spans[y] to hold them
    // (Widen).
    struct RowSpan {
        int from = kNone;  // pixels [from, to) of the row; none when from >= to
        int to = 0;
        static constexpr int kNone = 1 << 30;
        bool Empty() const { return from >= to; }
        void Widen(int x0, int x1) {
            from = std::min(from, x0);
            to = std::max(to, x1);
        }
    };
    struct Pixels {
        uint32_t* first = nullptr;
        qsizetype stride = 0;
        int width = 0;
        int height = 0;
        RowSpan* spans = nullptr;
    };
    Pixels PixelRows();

    // Per row, the part that may hold pixels other than the background, the
    // pixel of the last fill of the whole image; null while no such fill is
    // known. A later fill of whole rows in that colour sets only those parts
    // again, and a copy of the image needs to carry only those parts to a
    // copy that holds the background elsewhere. Drawing thread.
    const RowSpan* DrawnSpans(uint32_t& background) const;

private:
    void ApplyPen();
    // Sets the pixels of [left, right) x [top, bottom) within the image.
    void FillPixels(int left, int top, int right, int bottom, uint32_t pixel);
    // Pixels [left, right) x [top, bottom) may now differ from the
    // background (clipped to the image).
    void Touch(int left, int top, int right, int bottom);

    // The text a DrawText call drew, kept with the pixels of the area it
    // can reach before and after the call: the same call on the same
    // pixels sets the same pixels, so it is answered from here. Labels of
    // the axes are drawn again unchanged on every pass.
    struct TextMemo {
        std::string text;
        unsigned format = 0;
        VRRect box;
        int fontGeneration = 0;
        uint32_t textColour = 0;
        uint32_t bkColour = 0;
        int bkMode = 0;
        QRect area;
        QRect changed;  // the pixels the call changed, within area
        std::vector<uint32_t> before;
        std::vector<uint32_t> after;
        int result = 0;
    };
    static constexpr int kTextMemos = 64;
    static constexpr int kTextMemoMaxPixels = 1 << 12;   // kept area
    static constexpr int kTextGuardMaxPixels = 1 << 14;  // area checked once
    TextMemo* FindTextMemo(const std::string& text, const VRRect& box, unsigned format);
    bool AreaHolds(const QRect& area, const std::vector<uint32_t>& pixels) const;
    void ReadArea(const QRect& area, std::vector<uint32_t>& out) const;
    void WriteArea(const QRect& area, const std::vector<uint32_t>& pixels);

    std::vector<TextMemo> textMemos;
    int nextTextMemo = 0;
    int fontGeneration = 0;
    bool fontChosen = false;

    std::vector<RowSpan> drawnSpans;
    bool backgroundKnown = false;
    uint32_t backgroundPixel = 0;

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
