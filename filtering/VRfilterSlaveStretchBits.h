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
