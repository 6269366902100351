#pragma once
// The histogram of times between calls (TBC view): finds call starts in a
// run of dots, measures the time from one call start to the next (a gap of
// `ignoreMs` or less joins a call to the one before), and bins each time
// (or its rate) on a linear or logarithmic scale.
//
// Times in microseconds; rates in millihertz; maxValue in the unit binned
// (us for times, mHz for rates). Plain value; any thread.
#include <cstdint>
#include <vector>

struct TbcHistogram {
    int bars = 0;
    bool isFreq = false;
    bool isLog = false;
    int maxValue = 0;
    int ignoreMs = 5;
    std::vector<int> counts;
    int largest = 0;

    // bars of the panel: plotHeight / pixelsPerBar, rounded down to a
    // multiple of 4 on a logarithmic scale.
    static int BarCount(int plotHeight, int pixelsPerBar, bool isLog);
    void Reset(int barCount);
    // The bin of a time between call starts, or -1 when outside the scale.
    int BinOf(std::int64_t T) const;
    void Add(std::int64_t T);
    // Walks dots first..end-1; a dot belongs to a call when its state is 2
    // or more and its row is above 0.
    // rows: anything indexed by dot (an array, DotRows).
    template <class Rows>
    void Collect(const std::int32_t* t, const std::int8_t* states, const Rows& rows, int first, int end);
    void Collect(const std::int32_t* t, const std::int8_t* states, const int* rows, int first, int end) {
        Collect<const int*>(t, states, rows, first, end);
    }
    // 5 below a largest count of 5, else the next multiple of 10 above it.
    int ScaleTop() const { return largest < 5 ? 5 : (largest / 10 + 1) * 10; }
};

template <class Rows>
void TbcHistogram::Collect(const std::int32_t* t, const std::int8_t* states, const Rows& rows, int first, int end) {
    bool inCall = false;
    int prevLast = 0;
    int prevStart = 0;
    for (int i = first; i < end; ++i) {
        const bool callDot = states[i] >= 2 && rows[i] > 0;
        if (callDot && !inCall) {
            inCall = true;
            if (prevLast == 0) {
                prevStart = i;
            } else if (static_cast<std::int64_t>(t[i]) - t[prevLast] > static_cast<std::int64_t>(ignoreMs) * 1000) {
                const std::int64_t T = static_cast<std::int64_t>(t[i]) - t[prevStart];
                prevStart = i;
                Add(T);
            }
        } else if (!callDot && inCall) {
            prevLast = i - 1;
            inCall = false;
        }
    }
}
