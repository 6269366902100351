#pragma once
// The first pass of the filter engine's stretch loops: for a stretch of
// dots, every dot's pair sum and frequency and the bits its run opens and
// closes from, worked out before any run is, eight dots at a time with AVX2
// where the processor has it (platform::VectorLevel). The
// built-in filters' loop and the filter-file loop both start from it.
#include <cstdint>

#include "filtering/VRfilterSlave.h"

struct VRfilterSlave::StretchBits {
    // The stretch: dots 0..len-1, intervals in 0..INT_MAX.
    const std::int32_t* intervals;
    const std::int32_t* statuses;
    int previous;  // the interval before dot 0
    // The engine's limits: PairFrequencies (null: none), Numerator,
    // MinPairSum, MaxPairSum and the smoothing tolerance.
    const std::int32_t* table;
    double numerator;
    std::int64_t minSum, maxSum;
    int tolerance;
    std::int64_t start;  // the time before dot 0 (us); no sum of the intervals overflows it
    // Out. Dot j's time (us) at times[j]; its pair sum, saturated, at
    // sums[j + 2] (sums[0] and [1]: the two before the stretch, set by the
    // caller); its frequency as InputData works it out at frequencies[j]
    // (null: the caller has its own); and bit j % 64 of word j / 64 of `on`
    // (status above 1), `within` (pair sum within minSum..maxSum) and
    // `smooth` (the smoothness test of the pair sums of the dot and the two
    // before it). The words are cleared first.
    std::int64_t* times;
    std::int32_t* sums;
    std::int32_t* frequencies;
    std::uint64_t* on;
    std::uint64_t* within;
    std::uint64_t* smooth;
    // Out where times is null (null: not wanted): for every whole group g of
    // eight dots (8g + 7 < len), four running sums of its intervals and the
    // groups' before it, lane l at groupSums[4g + l] summing the dots 8h + l
    // and 8h + 4 + l of the groups h up to g; see TimeAfter.
    std::int64_t* groupSums;

    // Dot j's time (the time before dot 0 plus the intervals of dots 0..j)
    // from the groupSums of Compute over the same intervals.
    static std::int64_t TimeAfter(const std::int32_t* intervals, const std::int64_t* groupSums, std::int64_t start,
                                  int j) {
        const int g = (j + 1) >> 3;  // whole groups up to dot j
        std::int64_t t = start;
        if (g > 0) {
            const std::int64_t* const lanes = groupSums + 4 * (g - 1);
            t += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        }
        // The dots of the group dot j is in, up to it: at most seven, each
        // a plain add (a loop here is made a vector loop, whose set-up
        // costs more than the adds).
        const std::int32_t* const p = intervals + (g << 3);
        switch (j + 1 - (g << 3)) {
        case 7: t += p[6]; [[fallthrough]];
        case 6: t += p[5]; [[fallthrough]];
        case 5: t += p[4]; [[fallthrough]];
        case 4: t += p[3]; [[fallthrough]];
        case 3: t += p[2]; [[fallthrough]];
        case 2: t += p[1]; [[fallthrough]];
        case 1: t += p[0]; [[fallthrough]];
        default: break;
        }
        return t;
    }

    // len at most kRingSize.
    void Compute(int len) const;
    // The first negative interval (an end of input) of from..n-1; n when
    // there is none.
    static int NextEnd(const std::int32_t* intervals, int from, int n);
    // colours[j] = first + j for j in 0..n-1 (the dots' numbers as their
    // colours).
    static void NumberDots(std::int32_t* colours, int first, int n);
    // Whether the stretch loops take their AVX2 forms.
    static bool Vectors();
};
