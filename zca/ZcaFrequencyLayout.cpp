#include "zca/ZcaFrequencyLayout.h"

#include <cmath>

#include "formats/ZCAfile.h"

ZcaFrequencyLayout ZcaFrequencyLayout::Make(int64_t fmin, int64_t fmax, bool isLog, int plotHeight,
                                            const ZCAfile& file) {
    ZcaFrequencyLayout l;
    l.fmin = fmin;
    l.fmax = fmax;
    l.isLog = isLog;
    l.plotHeight = plotHeight;
    l.channels.resize(size_t(file.GetChannelCount()) + 1);
    const double low = fmin > 0 ? double(fmin) : 3'000'000.0;
    for (int c = 1; c <= file.GetChannelCount(); ++c) {
        Channel& ch = l.channels[size_t(c)];
        ch.divisionRatio = file.GetDivisionRatio(c);
        ch.longest = std::floor(double(ch.divisionRatio) * 1e9 / low);
        ch.shortest = fmax > 0 ? std::ceil(double(ch.divisionRatio) * 1e9 / double(fmax)) : 0;
    }
    return l;
}

bool ZcaFrequencyLayout::IsValid() const {
    return plotHeight >= 1 && fmax > fmin && (!isLog || fmin > 0);
}

int ZcaFrequencyLayout::IntervalToRow(double interval, int divisionRatio) const {
    if (!IsValid() || !(interval > 0)) return -1;
    const double h = plotHeight;
    double row;
    if (isLog) {
        const double scale = h / std::log10(double(fmax) / double(fmin));
        const double offset = std::log10(double(fmin)) * scale + h + 0.5;
        row = offset - (std::log10(double(divisionRatio) / interval) + 9) * scale;
    } else {
        const double scale = h / double(fmax - fmin);
        const double offset = double(fmin) * scale + h + 0.5;
        row = offset - scale * 1e9 * double(divisionRatio) / interval;
    }
    if (!(row > -2 && row < h + 21)) return -1;
    return int(row);  // toward zero, as the view's rows
}
