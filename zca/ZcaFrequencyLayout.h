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

    // Channel table: ChannelOf each of the file's channels.
    static ZcaFrequencyLayout Make(int64_t fmin, int64_t fmax, bool isLog, int plotHeight, const ZCAfile& file);
    // The accepted intervals of a channel of division ratio d: longest =
    // floor(d x 1e9 / fmin) (3,000,000 mHz in place of an fmin of 0 or
    // less), shortest = ceil(d x 1e9 / fmax) (1 mHz in place of an fmax of
    // 0 or less).
    static Channel ChannelOf(int divisionRatio, int64_t fmin, int64_t fmax);

    // A plot height of at least 1, fmax above fmin, and fmin above 0 on a
    // logarithmic scale.
    bool IsValid() const;
    // The frequency axis: the row of f mHz is Offset() - Scale() x f
    // (x log10 f on a logarithmic scale), toward zero; fmin + 1 stands in
    // for an fmax not above fmin and, on a logarithmic scale, 1 for an fmin
    // below 1, so that a layout that is not valid still has finite ones.
    double Scale() const;
    double Offset() const;
    // The pixel row (0 top = fmax, plotHeight bottom = fmin) of a dot whose
    // two-interval span is `interval` on a channel of division ratio d;
    // -1 for a span of 0 or less (no frequency), a span that maps outside
    // -1..plotHeight + 20 and a layout that is not valid.
    int IntervalToRow(double interval, int divisionRatio) const;
    // Whether channel c accepts the span (false for channels not in the table).
    bool Accepts(int channel, double interval) const {
        return channel >= 1 && std::size_t(channel) < channels.size() &&
               channels[std::size_t(channel)].shortest <= interval &&
               interval <= channels[std::size_t(channel)].longest;
    }
};
