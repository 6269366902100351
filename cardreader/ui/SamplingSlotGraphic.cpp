/*
 * Turns a strategy into a picture of its nights. NightsOf steps a copy of the strategy through its
 * tables and takes the date, the used mark and 288 slot codes out of each sector buffer. SetNights
 * stores such rows and asks for a new layout and a repaint, and paintEvent has Paint draw them at
 * the widget's current width. Paint and sizeHint compute the height separately from the same
 * constants and must stay in step.
 */
#include "cardreader/ui/SamplingSlotGraphic.h"

#include <QPainter>
#include <algorithm>

#include "cardreader/SamplingStrategy.h"

namespace {

constexpr int kLabelWidth = 56;
constexpr int kHeader = 16;
constexpr int kRow = 12;

// Only the first limit is inclusive: 300 s gets the darkest shade, while 200 s falls in the class
// over 100.
QColor SlotColour(int seconds) {
    if (seconds >= 300) return QColor(20, 90, 170);
    if (seconds > 200) return QColor(70, 140, 210);
    if (seconds > 100) return QColor(130, 185, 235);
    if (seconds > 0) return QColor(195, 225, 250);
    return QColor(245, 245, 245);
}

// A night without recording, set apart from a used night's empty slots.
const QColor kUnusedNight(200, 200, 200);

// The low byte is the day and the next one the month, so 0x030F gives "15 Mar"; the upper bytes
// are not used. A month outside 1 to 12 gives an empty label.
QString DateLabel(std::int32_t packed) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int month = (packed >> 8) & 0xFF;
    if (month < 1 || month > 12) return QString();
    return QStringLiteral("%1 %2").arg(packed & 0xFF, 2, 10, QLatin1Char('0')).arg(QLatin1String(months[month - 1]));
}

}  // namespace

SamplingSlotGraphic::SamplingSlotGraphic(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("slotGraphic"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SamplingSlotGraphic::SetNights(std::vector<Night> nights) {
    nights_ = std::move(nights);
    updateGeometry();
    update();
}

std::vector<SamplingSlotGraphic::Night> SamplingSlotGraphic::NightsOf(const SamplingStrategy& strategy, int count) {
    SamplingStrategy copy = strategy;
    std::vector<Night> out;
    // A strategy without a table layout gets one here, from its own sector total or, when that is
    // not positive, from 16897.
    if (copy.tableSectors <= 0)
        copy.SetSectorLayout(copy.totalSectors > 0 ? copy.totalSectors : 16897, SamplingStrategy::kTableSectors);
    if (!copy.BeginTables()) return out;
    for (int n = 0; n < count && copy.NextNight() == 1; ++n) {
        Night night;
        const std::uint8_t* b = copy.sectorBuffer.data();
        // The bytes are little-endian. The top one is made unsigned before its shift, because as
        // an int it could run into the sign bit.
        night.packedDate =
            static_cast<std::int32_t>(b[72] | b[73] << 8 | b[74] << 16 | static_cast<std::uint32_t>(b[75]) << 24);
        night.used = (b[76] | b[77] | b[78] | b[79]) != 0;
        std::copy(b + 96, b + 384, night.codes.begin());
        out.push_back(night);
    }
    return out;
}

QImage SamplingSlotGraphic::Paint(const std::vector<Night>& nights, int width) {
    width = std::max(width, kLabelWidth + 288);
    const int height = kHeader + kRow * static_cast<int>(nights.size()) + 1;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const double cell = static_cast<double>(width - kLabelWidth - 1) / 288.0;
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(Qt::black);
    // Hour marks every three hours from noon.
    for (int h = 0; h <= 24; h += 3) {
        const int x = kLabelWidth + static_cast<int>(h * 12 * cell);
        p.drawLine(x, kHeader - 4, x, kHeader - 1);
        // Slot 0 begins at noon, so h = 0 is labelled 12:00 and h = 15 is labelled 03:00. The
        // closing mark at h = 24 has no label.
        if (h < 24)
            p.drawText(QRect(x + 2, 0, 40, kHeader - 3), Qt::AlignLeft | Qt::AlignBottom,
                       QStringLiteral("%1:00").arg((h + 12) % 24, 2, 10, QLatin1Char('0')));
    }
    for (std::size_t n = 0; n < nights.size(); ++n) {
        const int y = kHeader + kRow * static_cast<int>(n);
        p.setPen(Qt::black);
        p.drawText(QRect(2, y, kLabelWidth - 4, kRow), Qt::AlignLeft | Qt::AlignVCenter,
                   DateLabel(nights[n].packedDate));
        if (!nights[n].used) {
            p.fillRect(kLabelWidth, y + 1, width - kLabelWidth - 1, kRow - 2, kUnusedNight);
            continue;
        }
        for (int i = 0; i < 288; ++i) {
            // Both edges come from the same truncated product, so neighbouring cells meet without
            // a gap. At the least width of 344 a cell is 287/288 of a pixel, so slot 0 would run
            // from 56 to 56 and is widened to one pixel.
            const int x0 = kLabelWidth + static_cast<int>(i * cell);
            const int x1 = kLabelWidth + static_cast<int>((i + 1) * cell);
            p.fillRect(x0, y + 1, std::max(1, x1 - x0), kRow - 2,
                       SlotColour(SamplingStrategy::DecodeSlotSeconds(nights[n].codes[static_cast<std::size_t>(i)])));
        }
    }
    // Drawn last, over the cells. The outline reaches one pixel past the size given, and the 1
    // added to the height and taken off the width leaves room for it.
    p.setPen(QColor(160, 160, 160));
    p.drawRect(kLabelWidth, kHeader, width - kLabelWidth - 1, kRow * static_cast<int>(nights.size()));
    return image;
}

QSize SamplingSlotGraphic::sizeHint() const {
    return QSize(kLabelWidth + 2 * 288, kHeader + kRow * static_cast<int>(nights_.size()) + 1);
}

void SamplingSlotGraphic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Paint(nights_, width()));
}
