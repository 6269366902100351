/*
 * Turns a frequency range and a plot height into accepted intervals per channel and into pixel
 * rows. Make fills the channel table once from the file's division ratios, while Scale and Offset
 * are worked out anew from the fields on each call, so a later change of the range moves the rows
 * but leaves the table as it was.
 */
#include "zca/ZcaFrequencyLayout.h"

#include <algorithm>
#include <cmath>

#include "formats/ZCAfile.h"

ZcaFrequencyLayout ZcaFrequencyLayout::Make(int64_t fmin, int64_t fmax, bool isLog, int plotHeight,
                                            const ZCAfile& file) {
    ZcaFrequencyLayout l;
    l.fmin = fmin;
    l.fmax = fmax;
    l.isLog = isLog;
    l.plotHeight = plotHeight;
    // One entry more than there are channels, so that the channel number is the index.
    l.channels.resize(size_t(file.GetChannelCount()) + 1);
    for (int c = 1; c <= file.GetChannelCount(); ++c)
        l.channels[size_t(c)] = ChannelOf(file.GetDivisionRatio(c), fmin, fmax);
    return l;
}

ZcaFrequencyLayout::Channel ZcaFrequencyLayout::ChannelOf(int divisionRatio, int64_t fmin, int64_t fmax) {
    Channel ch;
    ch.divisionRatio = divisionRatio;
    ch.longest = std::floor(double(divisionRatio) * 1e9 / (fmin > 0 ? double(fmin) : 3'000'000.0));
    ch.shortest = std::ceil(double(divisionRatio) * 1e9 / double(std::max<int64_t>(fmax, 1)));
    return ch;
}

bool ZcaFrequencyLayout::IsValid() const { return plotHeight >= 1 && fmax > fmin && (!isLog || fmin > 0); }

double ZcaFrequencyLayout::Scale() const {
    const double high = double(std::max(fmax, fmin + 1));
    if (isLog) return plotHeight / std::log10(high / double(std::max<int64_t>(fmin, 1)));
    return plotHeight / (high - double(fmin));
}

double ZcaFrequencyLayout::Offset() const {
    const double h = plotHeight;
    if (isLog) return std::log10(double(std::max<int64_t>(fmin, 1))) * Scale() + h + 0.5;
    return double(fmin) * Scale() + h + 0.5;
}

int ZcaFrequencyLayout::IntervalToRow(double interval, int divisionRatio) const {
    // The negated test turns away NaN as well.
    if (!IsValid() || !(interval > 0)) return -1;
    const double scale = Scale(), offset = Offset();
    // On a linear range of 0 to 100,000,000 mHz over 500 rows, a span of 200 at ratio 10 is
    // 50,000,000 mHz: 500.5 - 250 = 250.5, row 250.
    const double row = isLog ? offset - (std::log10(double(divisionRatio) / interval) + 9) * scale
                             : offset - scale * 1e9 * double(divisionRatio) / interval;
    if (!(row > -2 && row < double(plotHeight) + 21)) return -1;
    return int(row);  // toward zero, as the view's rows
}
