#include "display/ui/VRImageDC.h"

#include <QFontMetrics>
#include <QString>

#include <algorithm>

namespace {

// Single-byte text as the window system shows it.
QString FromBytes(const std::string& text)
{
    QString s;
    s.reserve(static_cast<qsizetype>(text.size()));
    for (unsigned char c : text)
        s.append(QChar(c));  // Latin-1 range; good enough for scale and status texts
    return s;
}

int QtFlags(unsigned format)
{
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
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    return flags;
}

}  // namespace

QColor VRImageDC::ToQColor(uint32_t colour) { return QColor(VRRed(colour), VRGreen(colour), VRBlue(colour)); }

VRImageDC::VRImageDC(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    image = QImage(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return;
    image.fill(Qt::white);
    painter = std::make_unique<QPainter>(&image);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    qfont = painter->font();
    ApplyPen();
}

VRImageDC::~VRImageDC()
{
    if (painter)
        painter->end();
}

void VRImageDC::ApplyPen()
{
    if (!painter)
        return;
    QPen p(ToQColor(pen.colour));
    p.setWidth(pen.width <= 1 ? 0 : pen.width);
    p.setCapStyle(Qt::FlatCap);
    painter->setPen(p);
}

VRPen VRImageDC::SelectPen(const VRPen& newPen)
{
    const VRPen old = pen;
    pen = newPen;
    ApplyPen();
    return old;
}

VRFont VRImageDC::SelectFont(const VRFont& newFont)
{
    const VRFont old = font;
    font = newFont;
    if (!painter)
        return old;
    QFont f;
    if (!font.face.empty()) {
        f.setFamily(FromBytes(font.face));
        f.setStyleHint(font.face.find("Courier") != std::string::npos ? QFont::TypeWriter : QFont::AnyStyle);
    }
    if (font.height > 0)
        f.setPixelSize(font.height);
    f.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
    if (font.width > 0) {
        // Stretch the face to the asked average character width.
        const int natural = QFontMetrics(f, &image).averageCharWidth();
        if (natural > 0)
            f.setStretch(std::clamp(font.width * 100 / natural, 1, 4000));
    }
    qfont = f;
    painter->setFont(qfont);
    return old;
}

uint32_t VRImageDC::SetTextColour(uint32_t colour)
{
    const uint32_t old = textColour;
    textColour = colour;
    return old;
}

uint32_t VRImageDC::SetBkColour(uint32_t colour)
{
    const uint32_t old = bkColour;
    bkColour = colour;
    return old;
}

int VRImageDC::SetBkMode(int mode)
{
    const int old = bkMode;
    bkMode = mode == BKMODE_TRANSPARENT ? BKMODE_TRANSPARENT : BKMODE_OPAQUE;
    return old;
}

void VRImageDC::MoveTo(int x, int y)
{
    curX = x;
    curY = y;
}

void VRImageDC::LineTo(int x, int y)
{
    const int x0 = curX, y0 = curY;
    curX = x;
    curY = y;
    if (!painter || (x0 == x && y0 == y))
        return;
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
    painter->drawLine(x0, y0, x, y);
}

uint32_t VRImageDC::PixelOf(uint32_t colour) { return qRgb(VRRed(colour), VRGreen(colour), VRBlue(colour)); }

VRImageDC::Pixels VRImageDC::PixelRows()
{
    if (!painter)
        return {};
    return {reinterpret_cast<uint32_t*>(image.bits()), image.bytesPerLine() / 4, image.width(), image.height()};
}

void VRImageDC::FillPixels(int left, int top, int right, int bottom, uint32_t pixel)
{
    // The painter draws opaque colours with no clip outside DrawText, so
    // its fill would set exactly these pixels; setting them here spares a
    // trip through the paint engine for every dot.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width());
    bottom = std::min(bottom, image.height());
    if (left >= right || top >= bottom)
        return;
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* row = reinterpret_cast<uint32_t*>(image.bits()) + top * stride + left;
    for (int y = top; y < bottom; ++y, row += stride)
        std::fill_n(row, right - left, pixel);
}

void VRImageDC::FillSolidRect(const VRRect& rect, uint32_t colour)
{
    if (!painter || rect.IsEmpty())
        return;
    FillPixels(rect.left, rect.top, rect.right, rect.bottom, PixelOf(colour));
}

int VRImageDC::DrawText(const std::string& text, VRRect& rect, unsigned format)
{
    if (!painter)
        return 0;
    const QString s = FromBytes(text);
    const int flags = QtFlags(format);
    const QRect box(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
    if (format & DT_CALCRECT) {
        const QRect bounds = painter->boundingRect(QRect(rect.left, rect.top, std::max(1, rect.Width()), 100000),
                                                   flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), s);
        rect.right = rect.left + bounds.width();
        rect.bottom = rect.top + bounds.height();
        return bounds.height();
    }
    const QRect bounds = painter->boundingRect(box, flags, s);
    painter->save();
    if (!(format & DT_NOCLIP))
        painter->setClipRect(box);
    if (bkMode == BKMODE_OPAQUE)
        painter->fillRect(bounds, ToQColor(bkColour));
    painter->setPen(ToQColor(textColour));
    painter->drawText(box, flags, s);
    painter->restore();
    return bounds.height();
}

int VRImageDC::TextWidth(const std::string& text)
{
    return QFontMetrics(qfont, &image).horizontalAdvance(FromBytes(text));
}
