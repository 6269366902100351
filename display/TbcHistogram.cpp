/*
 * Sorts times between calls into bars: Reset sizes and clears the counts, and Add files each time
 * under the bin BinOf finds, tracking the largest count. Set the scale fields before adding, since
 * existing counts are not binned again.
 */
#include "display/TbcHistogram.h"

#include <cmath>

int TbcHistogram::BarCount(int plotHeight, int pixelsPerBar, bool log) {
    if (pixelsPerBar < 1) pixelsPerBar = 1;
    int n = plotHeight / pixelsPerBar;
    if (log) n -= n % 4;
    return n < 0 ? 0 : n;
}

void TbcHistogram::Reset(int barCount) {
    bars = barCount;
    counts.assign(bars > 0 ? bars : 0, 0);
    largest = 0;
}

int TbcHistogram::BinOf(std::int64_t T) const {
    if (T <= 0 || bars <= 0 || maxValue <= 0) return -1;
    const double f = 1.0e9 / static_cast<double>(T);
    const double n = bars;
    double x;
    if (isFreq) {
        if (f > maxValue) return -1;
        x = isLog ? (std::log10(f) - 2) * (n - 1) * 0.25 : f * n / maxValue;
    } else {
        if (T > maxValue) return -1;
        // The logarithmic scale spreads four decades from 1000 microseconds over n - 1 steps: with
        // 40 bars, 100000 gives 2 * 39 / 4 = 19.5, so bin 19.
        x = isLog ? (std::log10(static_cast<double>(T)) - 3) * (n - 1) * 0.25 : static_cast<double>(T) * n / maxValue;
    }
    if (!(x > -1.0 && x < n)) return -1;
    const int bin = static_cast<int>(x);  // towards zero
    return bin >= 0 && bin < bars ? bin : -1;
}

void TbcHistogram::Add(std::int64_t T) {
    const int bin = BinOf(T);
    if (bin < 0) return;
    if (++counts[bin] > largest) largest = counts[bin];
}
