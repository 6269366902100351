/*
 * Draws lines, filled rectangles and text into a 32-bit image in memory, with the pen, font and
 * colours selected beforehand. For each row it records the span drawn on since the last background
 * fill, so that filling whole rows with the background again only repaints those spans. Whatever
 * sets pixels must therefore go through FillPixels or report to Touch. Text is remembered as the
 * pixels before and after the call, and is copied instead of drawn when the same call meets the
 * same pixels.
 */
#include "display/ui/VRImageDC.h"

#include <QFontMetrics>
#include <QString>

#include <algorithm>
#include <cstring>

namespace {

// Single-byte text as the window system shows it.
QString FromBytes(const std::string& text) {
    // One character per byte. The loop variable must be unsigned: byte 0xE9 becomes U+00E9, where
    // a signed char could turn negative.
    QString s;
    s.reserve(static_cast<qsizetype>(text.size()));
    for (unsigned char c : text) s.append(QChar(c));  // Latin-1 range; good enough for scale and status texts
    return s;
}

int QtFlags(unsigned format) {
    // Centre wins over right when both bits are set. Vertical alignment counts only for
    // single-line text: DT_CENTER with DT_VCENTER but no DT_SINGLELINE gives centred text at the
    // top.
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
    return flags;
}

}  // namespace

QColor VRImageDC::ToQColor(uint32_t colour) { return QColor(VRRed(colour), VRGreen(colour), VRBlue(colour)); }

VRImageDC::VRImageDC(int width, int height) {
    // Without a usable image there is no painter; the drawing methods test for that and set no
    // pixels.
    if (width <= 0 || height <= 0) return;
    image = QImage(width, height, QImage::Format_RGB32);
    if (image.isNull()) return;
    image.fill(Qt::white);
    drawnSpans.assign(static_cast<size_t>(height), RowSpan{});
    backgroundKnown = true;
    // The background is kept as the stored pixel, not as a colour, because FillPixels compares it
    // with the result of PixelOf.
    backgroundPixel = reinterpret_cast<const uint32_t*>(image.constScanLine(0))[0];
    painter = std::make_unique<QPainter>(&image);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    qfont = painter->font();
    ApplyPen();
}

VRImageDC::~VRImageDC() {
    // A painter has to end before its image is destroyed.
    if (painter) painter->end();
}

void VRImageDC::ApplyPen() {
    if (!painter) return;
    QPen p(ToQColor(pen.colour));
    // Width 0 is Qt's cosmetic pen, one pixel wide under any transformation.
    p.setWidth(pen.width <= 1 ? 0 : pen.width);
    p.setCapStyle(Qt::FlatCap);
    painter->setPen(p);
}

VRPen VRImageDC::SelectPen(const VRPen& newPen) {
    const VRPen old = pen;
    pen = newPen;
    ApplyPen();
    return old;
}

VRFont VRImageDC::SelectFont(const VRFont& newFont) {
    const VRFont old = font;
    if (fontChosen && newFont == font) return old;  // the face is made from these values alone: it is the one in use
    font = newFont;
    // Without a painter the values are kept but no face is made, and fontChosen stays as it was.
    if (!painter) return old;
    fontChosen = true;
    // Text memos hold this number in place of the font. Going back to an earlier font gives a new
    // number, so the memos made with it before no longer match.
    ++fontGeneration;
    QFont f;
    if (!font.face.empty()) {
        f.setFamily(FromBytes(font.face));
        f.setStyleHint(font.face.find("Courier") != std::string::npos ? QFont::TypeWriter : QFont::AnyStyle);
    }
    if (font.height > 0) f.setPixelSize(font.height);
    f.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
    if (font.width > 0) {
        // Stretch the face to the asked average character width.
        const int natural = QFontMetrics(f, &image).averageCharWidth();
        // Stretch is a percentage: asked width 6 with a natural average of 8 gives 6 * 100 / 8 =
        // 75. The clamp keeps it in the range QFont accepts.
        if (natural > 0) f.setStretch(std::clamp(font.width * 100 / natural, 1, 4000));
    }
    qfont = f;
    painter->setFont(qfont);
    return old;
}

uint32_t VRImageDC::SetTextColour(uint32_t colour) {
    const uint32_t old = textColour;
    textColour = colour;
    return old;
}

uint32_t VRImageDC::SetBkColour(uint32_t colour) {
    const uint32_t old = bkColour;
    bkColour = colour;
    return old;
}

int VRImageDC::SetBkMode(int mode) {
    const int old = bkMode;
    // Any value other than BKMODE_TRANSPARENT counts as opaque.
    bkMode = mode == BKMODE_TRANSPARENT ? BKMODE_TRANSPARENT : BKMODE_OPAQUE;
    return old;
}

void VRImageDC::MoveTo(int x, int y) {
    curX = x;
    curY = y;
}

void VRImageDC::LineTo(int x, int y) {
    // The current position moves even when nothing is drawn, so that a chain of LineTo calls stays
    // connected.
    const int x0 = curX, y0 = curY;
    curX = x;
    curY = y;
    if (!painter || (x0 == x && y0 == y)) return;
    // From (10, 5) to (4, 5) this sets columns 4 to 9 and leaves column 10 alone.
    if (pen.width <= 1 && (x0 == x || y0 == y)) {
        // A one-pixel line straight across or down (the grid, axes and
        // ticks), set straight in the image: as the raster engine draws
        // it, from the lower coordinate up to, not including, the higher
        // one, whichever way the line runs.
        if (y0 == y)
            FillPixels(std::min(x0, x), y, std::max(x0, x), y + 1, PixelOf(pen.colour));
        else
            FillPixels(x, std::min(y0, y), x + 1, std::max(y0, y), PixelOf(pen.colour));
        return;
    }
    // With flat caps the raster engine leaves out a line's last pixel, as
    // the window system does.
    const int reach = std::max(pen.width, 1) + 2;
    // The box is generous on purpose: too wide only costs some refilling, too narrow would leave
    // ink behind at the next background fill. Pen width 3 from (10, 10) to (20, 15) gives a reach
    // of 5, so columns 5 to 25 and rows 5 to 20 are marked.
    Touch(std::min(x0, x) - reach, std::min(y0, y) - reach, std::max(x0, x) + reach + 1, std::max(y0, y) + reach + 1);
    painter->drawLine(x0, y0, x, y);
}

QImage& VRImageDC::MutableImage() {
    // The whole image is marked once, at the time of the call. A caller that keeps the reference
    // past a later background fill would write pixels the spans know nothing of.
    Touch(0, 0, image.width(), image.height());
    return image;
}

// Right and bottom are exclusive, and parts outside the image are cut off. A row has a single
// span, so dots at columns 3 and 90 also count what lies between them as drawn on.
void VRImageDC::Touch(int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    right = std::min(right, image.width());
    top = std::max(top, 0);
    bottom = std::min(bottom, static_cast<int>(drawnSpans.size()));
    if (left >= right) return;
    for (int y = top; y < bottom; ++y) drawnSpans[static_cast<size_t>(y)].Widen(left, right);
}

// Pixels outside the spans hold the background value. Null means that nothing is known and every
// pixel has to be looked at.
const VRImageDC::RowSpan* VRImageDC::DrawnSpans(uint32_t& background) const {
    if (!painter || !backgroundKnown) return nullptr;
    background = backgroundPixel;
    return drawnSpans.data();
}

// qRgb sets the alpha byte to 0xff, so pure red gives 0xffff0000.
uint32_t VRImageDC::PixelOf(uint32_t colour) { return qRgb(VRRed(colour), VRGreen(colour), VRBlue(colour)); }

VRImageDC::Pixels VRImageDC::PixelRows() {
    if (!painter) return {};
    // The stride is counted in pixels, not bytes. The spans go along with the pixels so that a
    // caller that writes can widen them.
    return {reinterpret_cast<uint32_t*>(image.bits()), image.bytesPerLine() / 4, image.width(), image.height(),
            drawnSpans.data()};
}

void VRImageDC::FillPixels(int left, int top, int right, int bottom, uint32_t pixel) {
    // The painter draws opaque colours with no clip outside DrawText, so
    // its fill would set exactly these pixels; setting them here spares a
    // trip through the paint engine for every dot.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width());
    bottom = std::min(bottom, image.height());
    if (left >= right || top >= bottom) return;
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* row = reinterpret_cast<uint32_t*>(image.bits()) + top * stride + left;
    // Only whole rows can have their span emptied, since an empty span claims that the entire row
    // is background.
    if (left == 0 && right == image.width()) {
        if (backgroundKnown && pixel == backgroundPixel) {
            // Whole rows in the background: outside what was drawn on since
            // the last fill they hold it already.
            for (int y = top; y < bottom; ++y, row += stride) {
                RowSpan& span = drawnSpans[static_cast<size_t>(y)];
                if (!span.Empty()) std::fill(row + span.from, row + span.to, pixel);
                span = RowSpan{};
            }
            return;
        }
        // A fill of the whole image in another colour makes that colour the new background. A
        // full-width band that leaves some rows out does not; it counts as drawn on below.
        if (top == 0 && bottom == image.height()) {
            for (int y = top; y < bottom; ++y, row += stride) std::fill_n(row, right - left, pixel);
            std::fill(drawnSpans.begin(), drawnSpans.end(), RowSpan{});
            backgroundKnown = true;
            backgroundPixel = pixel;
            return;
        }
    }
    for (int y = top; y < bottom; ++y, row += stride) std::fill_n(row, right - left, pixel);
    Touch(left, top, right, bottom);
}

void VRImageDC::FillSolidRect(const VRRect& rect, uint32_t colour) {
    if (!painter || rect.IsEmpty()) return;
    FillPixels(rect.left, rect.top, rect.right, rect.bottom, PixelOf(colour));
}

int VRImageDC::DrawText(const std::string& text, VRRect& rect, unsigned format) {
    if (!painter) return 0;
    // A memo is used only if the area still holds the pixels found before the remembered drawing,
    // because smoothed glyph edges blend with what lies beneath. Measuring calls skip the memos,
    // as they set no pixels.
    if (!(format & DT_CALCRECT))
        if (TextMemo* memo = FindTextMemo(text, rect, format); memo && AreaHolds(memo->area, memo->before)) {
            WriteArea(memo->area, memo->after);
            // QRect's right and bottom are the last column and row inside, while Touch excludes
            // its bounds, hence the + 1. An empty rectangle becomes Touch(0, 0, 0, 0) and marks
            // nothing.
            Touch(memo->changed.left(), memo->changed.top(), memo->changed.right() + 1, memo->changed.bottom() + 1);
            return memo->result;
        }
    const QString s = FromBytes(text);
    const int flags = QtFlags(format);
    const QRect box(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
    // Measures without drawing. The great height keeps long text from being limited by the box,
    // and only right and bottom are changed: text 42 wide at left 10 gives right 52.
    if (format & DT_CALCRECT) {
        const QRect bounds =
            painter->boundingRect(QRect(rect.left, rect.top, std::max(1, rect.Width()), 100000),
                                  flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), s);
        rect.right = rect.left + bounds.width();
        rect.bottom = rect.top + bounds.height();
        return bounds.height();
    }
    const QRect bounds = painter->boundingRect(box, flags, s);
    // Where the call may set pixels: its box when clipped to it; else the
    // text's extent and a few pixels around it, checked against a line's
    // height around it before the pixels are kept.
    const QRect whole = image.rect();
    QRect area = box & whole, guard = area;
    if (format & DT_NOCLIP) {
        // With text 12 pixels high in a box of 10 the margin is 16: the area reaches 3 pixels
        // beyond the extent, the guard 16.
        const int margin = std::max(bounds.height(), box.height()) + 4;
        const QRect extent = bounds.isEmpty() ? box : box.isEmpty() ? bounds : (bounds | box);
        area = extent.adjusted(-3, -3, 3, 3) & whole;
        guard = extent.adjusted(-margin, -margin, margin, margin) & whole;
    }
    // The guard is read twice and the area stored twice, so both sizes are limited. The products
    // are taken in 64 bits so that large rectangles cannot overflow an int.
    const bool keep = !guard.isEmpty() && static_cast<qint64>(guard.width()) * guard.height() <= kTextGuardMaxPixels &&
                      static_cast<qint64>(area.width()) * area.height() <= kTextMemoMaxPixels;
    std::vector<uint32_t> before;
    if (keep) ReadArea(guard, before);

    // Clip and pen must be put back: FillPixels sets pixels as if there were no clip, and LineTo
    // draws with the pen ApplyPen has set.
    painter->save();
    if (!(format & DT_NOCLIP)) painter->setClipRect(box);
    // The background goes behind the measured text only, not across the whole box.
    if (bkMode == BKMODE_OPAQUE) painter->fillRect(bounds, ToQColor(bkColour));
    painter->setPen(ToQColor(textColour));
    painter->drawText(box, flags, s);
    painter->restore();
    const int result = bounds.height();
    if (!keep) {
        // Unmeasured: the clip holds the drawing to its box, else count
        // every pixel as drawn on.
        if (format & DT_NOCLIP)
            Touch(0, 0, image.width(), image.height());
        else
            Touch(area.left(), area.top(), area.right() + 1, area.bottom() + 1);
        return result;
    }
    std::vector<uint32_t> after;
    ReadArea(guard, after);
    // Nothing may have changed between the area and the guard's edge.
    QRect changed;
    for (int y = 0; y < guard.height(); ++y)
        for (int x = 0; x < guard.width(); ++x) {
            const size_t k = static_cast<size_t>(y) * static_cast<size_t>(guard.width()) + static_cast<size_t>(x);
            if (before[k] != after[k]) changed |= QRect(guard.left() + x, guard.top() + y, 1, 1);
        }
    // A change beyond the area shows that the estimated extent was too small. Pixels past the
    // guard may have changed too, so the whole image is marked and no memo is kept.
    if (!area.contains(changed) && !changed.isEmpty()) {
        Touch(0, 0, image.width(), image.height());
        return result;
    }
    // A pixel the call left as it was is as near the background as before.
    Touch(changed.left(), changed.top(), changed.right() + 1, changed.bottom() + 1);
    // Memos are appended until there are kTextMemos of them; then the index wraps and the oldest
    // is overwritten. Appending can move the vector's elements, so a pointer from FindTextMemo
    // must not be held across this.
    if (textMemos.size() < static_cast<size_t>(kTextMemos)) textMemos.emplace_back();
    TextMemo& memo = textMemos[static_cast<size_t>(nextTextMemo)];
    nextTextMemo = (nextTextMemo + 1) % kTextMemos;
    memo.text = text;
    memo.format = format;
    memo.box = rect;
    memo.fontGeneration = fontGeneration;
    memo.textColour = textColour;
    memo.bkColour = bkColour;
    memo.bkMode = bkMode;
    memo.area = area;
    memo.changed = changed;
    memo.result = result;
    // Copies the area's part out of a guard-sized buffer, row by row. With the area 13 pixels in
    // from the guard's left and top and a guard 100 wide, the first pixel is at 13 * 100 + 13 =
    // 1313.
    auto cut = [&](const std::vector<uint32_t>& from, std::vector<uint32_t>& to) {
        to.resize(static_cast<size_t>(area.width()) * static_cast<size_t>(area.height()));
        for (int y = 0; y < area.height(); ++y) {
            const uint32_t* source =
                from.data() + static_cast<size_t>(area.top() - guard.top() + y) * static_cast<size_t>(guard.width()) +
                (area.left() - guard.left());
            std::copy_n(source, area.width(), to.data() + static_cast<size_t>(y) * static_cast<size_t>(area.width()));
        }
    };
    cut(before, memo.before);
    cut(after, memo.after);
    return result;
}

VRImageDC::TextMemo* VRImageDC::FindTextMemo(const std::string& text, const VRRect& box, unsigned format) {
    // Everything that affects the drawn pixels, apart from those already in the image, is part of
    // the match. The text comes last, after the cheap comparisons.
    for (TextMemo& m : textMemos)
        if (m.box == box && m.format == format && m.fontGeneration == fontGeneration && m.textColour == textColour &&
            m.bkColour == bkColour && m.bkMode == bkMode && m.text == text)
            return &m;
    return nullptr;
}

// The area must lie inside the image. Memo areas do, as they were cut to it when made.
bool VRImageDC::AreaHolds(const QRect& area, const std::vector<uint32_t>& pixels) const {
    const size_t width = static_cast<size_t>(area.width());
    for (int y = 0; y < area.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(area.top() + y)) + area.left();
        if (std::memcmp(row, pixels.data() + static_cast<size_t>(y) * width, width * 4) != 0) return false;
    }
    return true;
}

void VRImageDC::ReadArea(const QRect& area, std::vector<uint32_t>& out) const {
    const size_t width = static_cast<size_t>(area.width());
    out.resize(width * static_cast<size_t>(area.height()));
    for (int y = 0; y < area.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(area.top() + y)) + area.left();
        std::copy_n(row, width, out.data() + static_cast<size_t>(y) * width);
    }
}

// Goes past the painter and records nothing; the caller has to call Touch.
void VRImageDC::WriteArea(const QRect& area, const std::vector<uint32_t>& pixels) {
    const size_t width = static_cast<size_t>(area.width());
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* first = reinterpret_cast<uint32_t*>(image.bits());
    for (int y = 0; y < area.height(); ++y)
        std::copy_n(pixels.data() + static_cast<size_t>(y) * width, width,
                    first + (area.top() + y) * stride + area.left());
}

int VRImageDC::TextWidth(const std::string& text) {
    // Gives the advance to where the next character would start. An ampersand counts as a
    // character here, whereas DrawText without DT_NOPREFIX takes it as a mnemonic mark.
    return QFontMetrics(qfont, &image).horizontalAdvance(FromBytes(text));
}
