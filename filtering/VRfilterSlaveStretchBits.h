#pragma once
// The first pass of the filter engine's stretch loops: for a stretch of
// dots, every dot's pair sum and frequency and the bits its run opens and
// closes from, worked out before any run is, eight dots at a time with AVX2
// where the processor has it (platform::VectorLevel). The
// built-in filters' loop and the filter-file loop both start from it.
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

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
        const int g = (j + 1) >> 3;      // whole groups up to dot j
        const int r = j + 1 - (g << 3);  // the dots of the group dot j is in, up to it: 0..7
        if (g > 0) {
            const std::int64_t* const lanes = groupSums + 4 * (g - 1);
            const std::int64_t t = start + ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
            // The last r of the eight dots j - 7..j (all of them in the
            // stretch), each masked in or out: the count r follows the
            // dots' places and, as a jump into a run of adds, missed its
            // prediction on most calls.
            const std::int32_t* const p = intervals + j - 7;
#if defined(__x86_64__)
            // Lane k of the eight kept where kLastDots[r + k] is all ones;
            // two dots' sum fits 32 bits unsigned (intervals lie in
            // 0..INT_MAX), four such sums are widened and added.
            const __m128i lo = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastDots + r)));
            const __m128i hi = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastDots + r + 4)));
            const __m128i pairs = _mm_add_epi32(lo, hi);
            const __m128i zero = _mm_setzero_si128();
            __m128i wide = _mm_add_epi64(_mm_unpacklo_epi32(pairs, zero), _mm_unpackhi_epi32(pairs, zero));
            wide = _mm_add_epi64(wide, _mm_unpackhi_epi64(wide, wide));
            return t + _mm_cvtsi128_si64(wide);
#else
            std::int64_t rest = 0;
            for (int k = 0; k < 8; ++k) rest += p[k] & -static_cast<std::int64_t>(k >= 8 - r);
            return t + rest;
#endif
        }
        // The first seven dots: those up to dot j.
        std::int64_t t = start;
        for (int k = 0; k < r; ++k) t += intervals[k];
        return t;
    }

    // Eight zeros, then eight all ones: from r on, the masks of the last r
    // lanes of eight.
    static constexpr std::int32_t kLastDots[16] = {0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};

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
