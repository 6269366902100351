#pragma once
// The frequency side of a ZCA view's layout as the long passes over a ZCA
// file need it: the frequency range and scale, the plot height (pixel rows)
// and, per channel, the division ratio with the shortest and longest
// accepted interval. The view hands over the values of its current layout;
// Make builds them from the range and the file the way the view's layout
// does. Frequencies in millihertz, intervals in microseconds.
#include <cstddef>
#include <cstdint>
#include <vector>

class ZCAfile;

struct ZcaFrequencyLayout {
    struct Channel {
        int divisionRatio = 0;
        double shortest = 0;  // accepted interval range, inclusive
        double longest = 0;
    };

    int64_t fmin = 0;
    int64_t fmax = 0;
    bool isLog = false;
    int plotHeight = 0;
    std::vector<Channel> channels;  // entry c for channel c; entry 0 unused

    // Channel table: longest = floor(d x 1e9 / fmin) (3,000,000 mHz in place
    // of an fmin of 0 or less), shortest = ceil(d x 1e9 / fmax).
    static ZcaFrequencyLayout Make(int64_t fmin, int64_t fmax, bool isLog, int plotHeight, const ZCAfile& file);

    // A plot height of at least 1, fmax above fmin, and fmin above 0 on a
    // logarithmic scale.
    bool IsValid() const;
    // The pixel row (0 top = fmax, plotHeight bottom = fmin) of a dot whose
    // two-interval span is `interval` on a channel of division ratio d;
    // -1 for a span that maps outside -1..plotHeight + 20.
    int IntervalToRow(double interval, int divisionRatio) const;
    // Whether channel c accepts the span (false for channels not in the table).
    bool Accepts(int channel, double interval) const {
        return channel >= 1 && std::size_t(channel) < channels.size() && channels[std::size_t(channel)].shortest <= interval &&
               interval <= channels[std::size_t(channel)].longest;
    }
};
