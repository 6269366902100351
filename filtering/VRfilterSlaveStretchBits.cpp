// The first pass of the stretch loops: pair sums, frequencies and the bits
// of every dot of a stretch (see VRfilterSlaveStretchBits.h).
#include "filtering/VRfilterSlaveStretchBits.h"

#include <algorithm>
#include <bit>
#include <climits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "filtering/SmoothTest.h"
#include "platform/CpuFeatures.h"

namespace {

// The bits of a stretch for dots from..to-1: bit j % 64 of word j / 64 of
// `on` (status above 1), `within` (pair sum inside low..high) and `smooth`
// (the smoothness test of the pair sums of the dot and the two before it). sums holds dot j's pair sum at j + 2, the
// two before the stretch first; every sum lies in 0..INT_MAX. The words are or-ed into.
void StretchBitsPlain(const std::int32_t* sums, const std::int32_t* statuses, int from, int to, int tolerance,
                      std::int64_t low, std::int64_t high, std::uint64_t* on, std::uint64_t* within,
                      std::uint64_t* smooth) {
    for (int j = from; j < to; ++j) {
        const std::int64_t s3 = sums[j + 2];
        const std::uint64_t bit = std::uint64_t{1} << (j & 63);
        const int w = j >> 6;
        if (statuses[j] > 1) on[w] |= bit;
        if (low <= s3 && s3 <= high) within[w] |= bit;
        if (smoothing::IsSmoothEnough(sums[j], sums[j + 1], s3, tolerance)) smooth[w] |= bit;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, eight dots at a time, for from..to (from a multiple of 8 and at
// least 8, to - from a multiple of 8; the bytes of their bits are written
// whole, not or-ed into), with the pair sums worked out from the
// intervals and stored too. With kFrequencies, also the dots' frequencies
// at freq from the table where every dot of the eight has a previous
// interval and a pair sum in fastLow .. fastLow + fastSpan; the other groups
// of eight are marked in slowGroups (bit g of word g / 64, g = j / 8) for
// the caller. Without kShifts the test's products need 64 bits: the even
// and the odd dots of eight each take one 32 x 32 bit multiply. With
// kShifts the tolerance is 2^k for k in 0..10 (every built-in filter's)
// and the test takes 32 bits: the limit (mid x 2^k) >> 4 is above dev x 64
// exactly when dev is at most (mid - 1) >> (10 - k) (k >= 4), or
// ((mid >> (4 - k)) - 1) >> 6 (k < 4), shifted with the sign (mid is
// 0..INT_MAX, so that mid 0 passes no dot).
template <bool kShifts, bool kFrequencies>
__attribute__((target("avx2"))) void StretchDotsAvx2(const std::int32_t* iv, const std::int32_t* statuses,
                                                     std::int32_t* sums, std::int32_t* freq, const std::int32_t* table,
                                                     std::uint32_t fastLow, std::uint32_t fastSpan, int from, int to,
                                                     int tolerance, std::int64_t low, std::int64_t high,
                                                     std::uint64_t* on, std::uint64_t* within, std::uint64_t* smooth,
                                                     std::uint64_t* slowGroups) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i cap = _mm256_set1_epi32(INT_MAX);
    const __m256i t = _mm256_set1_epi64x(tolerance);
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
    const __m256i allOnes = _mm256_set1_epi32(-1);
    const __m256i fastBase = _mm256_set1_epi32(static_cast<int>(fastLow));
    const __m256i fastWidth = _mm256_set1_epi32(static_cast<int>(fastSpan));
    // Inside low..high: s - low <= high - low, unsigned (sums and the clamped
    // limits lie in 0..INT_MAX).
    const bool any = low <= high && low <= INT_MAX && high >= 0;
    const std::int64_t lo = std::max<std::int64_t>(low, 0);
    const std::int64_t hi = std::min<std::int64_t>(high, INT_MAX);
    const __m256i base = _mm256_set1_epi32(static_cast<int>(lo));
    const __m256i span = _mm256_set1_epi32(static_cast<int>(any ? hi - lo : 0));
    const int k = std::countr_zero(static_cast<unsigned>(tolerance));
    const __m128i firstShift = _mm_cvtsi32_si128(k >= 4 ? 0 : 4 - k);
    const __m128i secondShift = _mm_cvtsi32_si128(k >= 4 ? 10 - k : 6);
    // Eight dots' bits are one byte of their word (bit j % 64 of word j / 64
    // is bit j % 8 of byte j / 8, least significant byte first), which no
    // other group touches: stored whole, in place of an or into the word.
    const auto withinMask = static_cast<std::uint8_t>(any ? 0xFF : 0);
    auto* const smoothBytes = reinterpret_cast<std::uint8_t*>(smooth);
    auto* const withinBytes = reinterpret_cast<std::uint8_t*>(within);
    auto* const onBytes = reinterpret_cast<std::uint8_t*>(on);
    static_assert(std::endian::native == std::endian::little);
    for (int j = from; j < to; j += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(iv + j - 3));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(iv + j - 2));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(iv + j - 1));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(iv + j));
        // Intervals lie in 0..INT_MAX: a pair's sum fits 32 bits unsigned.
        const __m256i s1 = _mm256_min_epu32(_mm256_add_epi32(a, b), cap);
        const __m256i s2 = _mm256_min_epu32(_mm256_add_epi32(b, c), cap);
        const __m256i sum = _mm256_add_epi32(c, d);
        const __m256i s3 = _mm256_min_epu32(sum, cap);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + j + 2), s3);
        if constexpr (kFrequencies) {
            const __m256i off = _mm256_sub_epi32(sum, fastBase);
            const __m256i fast = _mm256_andnot_si256(_mm256_cmpeq_epi32(c, zero),
                                                     _mm256_cmpeq_epi32(_mm256_max_epu32(off, fastWidth), fastWidth));
            if (_mm256_movemask_ps(_mm256_castsi256_ps(fast)) == 0xFF)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(freq + j), _mm256_i32gather_epi32(table, sum, 4));
            else
                slowGroups[j >> 9] |= std::uint64_t{1} << ((j >> 3) & 63);
        }
        const __m256i st = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(statuses + j));
        // (s1 + s3) >> 1: the sum fits 32 bits unsigned.
        const __m256i mid = _mm256_srli_epi32(_mm256_add_epi32(s1, s3), 1);
        const __m256i dev = _mm256_abs_epi32(_mm256_sub_epi32(s2, mid));
        __m256i passes;
        if constexpr (kShifts) {
            const __m256i most =
                _mm256_sra_epi32(_mm256_sub_epi32(_mm256_srl_epi32(mid, firstShift), one), secondShift);
            passes = _mm256_xor_si256(_mm256_cmpgt_epi32(dev, most), allOnes);
        } else {
            const __m256i evenLimit = _mm256_srli_epi64(_mm256_mul_epu32(mid, t), 4);
            const __m256i oddLimit = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(mid, 32), t), 4);
            const __m256i evenDev = _mm256_slli_epi64(_mm256_and_si256(dev, low32), 6);
            const __m256i oddDev = _mm256_slli_epi64(_mm256_srli_epi64(dev, 32), 6);
            passes =
                _mm256_blend_epi32(_mm256_cmpgt_epi64(evenLimit, evenDev), _mm256_cmpgt_epi64(oddLimit, oddDev), 0xAA);
        }
        const __m256i inside = _mm256_cmpeq_epi32(_mm256_max_epu32(_mm256_sub_epi32(s3, base), span), span);
        const __m256i isOn = _mm256_cmpgt_epi32(st, one);
        smoothBytes[j >> 3] = static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(passes)));
        withinBytes[j >> 3] = static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(inside))) & withinMask;
        onBytes[j >> 3] = static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(isOn)));
    }
}

// Dot j's time for j in 0..count-1 (count a multiple of 8), from the time
// t before dot 0; the time after the last. Eight dots take two sums of four
// in two steps each, and their total is added to the running time, so that
// it waits on one add per eight.
__attribute__((target("avx2"))) std::int64_t StretchTimesAvx2(const std::int32_t* iv, std::int64_t* times, int count,
                                                              std::int64_t t) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i before = _mm256_set1_epi64x(t);
    for (int j = 0; j < count; j += 8) {
        __m256i a = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv + j)));
        __m256i b = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv + j + 4)));
        // Within each half: x0, x0 + x1; then the low half's total onto the high.
        a = _mm256_add_epi64(a, _mm256_slli_si256(a, 8));
        b = _mm256_add_epi64(b, _mm256_slli_si256(b, 8));
        a = _mm256_add_epi64(a, _mm256_blend_epi32(zero, _mm256_permute4x64_epi64(a, 0x50), 0xF0));
        b = _mm256_add_epi64(b, _mm256_blend_epi32(zero, _mm256_permute4x64_epi64(b, 0x50), 0xF0));
        b = _mm256_add_epi64(b, _mm256_permute4x64_epi64(a, 0xFF));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(times + j), _mm256_add_epi64(a, before));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(times + j + 4), _mm256_add_epi64(b, before));
        before = _mm256_add_epi64(before, _mm256_permute4x64_epi64(b, 0xFF));
    }
    return count > 0 ? times[count - 1] : t;
}

// StretchBits::groupSums of the groups of eight 0..groups-1.
__attribute__((target("avx2"))) void GroupSumsAvx2(const std::int32_t* iv, std::int64_t* sums, int groups) {
    __m256i acc = _mm256_setzero_si256();
    for (int g = 0; g < groups; ++g) {
        // Intervals lie in 0..INT_MAX: widened without their sign.
        const __m256i a = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv + 8 * g)));
        const __m256i b = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv + 8 * g + 4)));
        acc = _mm256_add_epi64(acc, _mm256_add_epi64(a, b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * g), acc);
    }
}

// True when one of the n intervals (n a multiple of 32) is negative.
__attribute__((target("avx2"))) bool AnyNegativeAvx2(const std::int32_t* iv, int n) {
    __m256i any = _mm256_setzero_si256();
    for (int k = 0; k < n; k += 32) {
        const auto* p = reinterpret_cast<const __m256i*>(iv + k);
        any = _mm256_or_si256(any,
                              _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1)),
                                              _mm256_or_si256(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3))));
    }
    return _mm256_movemask_ps(_mm256_castsi256_ps(any)) != 0;
}

#endif

[[gnu::always_inline]] inline void NumberDotsLoop(std::int32_t* colours, int first, int n) {
    for (int j = 0; j < n; ++j) colours[j] = first + j;
}

void NumberDotsPlain(std::int32_t* colours, int first, int n) { NumberDotsLoop(colours, first, n); }

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen numbers a step, from two registers that each move on by sixteen:
// the compiler's loop makes eight a step and pays its count for each.
__attribute__((target("avx2"))) void NumberDotsAvx2(std::int32_t* colours, int first, int n) {
    const __m256i sixteen = _mm256_set1_epi32(16);
    __m256i low = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256i high = _mm256_add_epi32(low, _mm256_set1_epi32(8));
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours + j), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours + j + 8), high);
        low = _mm256_add_epi32(low, sixteen);
        high = _mm256_add_epi32(high, sixteen);
    }
    NumberDotsLoop(colours + j, first + j, n - j);
}
#endif

}  // namespace

void VRfilterSlave::StretchBits::NumberDots(std::int32_t* colours, int first, int n) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (Vectors()) return NumberDotsAvx2(colours, first, n);
#endif
    NumberDotsPlain(colours, first, n);
}

bool VRfilterSlave::StretchBits::Vectors() {
#if defined(__x86_64__) && defined(__GNUC__)
    return platform::VectorLevel() >= platform::kVectorAvx2;
#else
    return false;
#endif
}

int VRfilterSlave::StretchBits::NextEnd(const std::int32_t* intervals, int from, int n) {
    // Looked for in blocks that vectorise.
#if defined(__x86_64__) && defined(__GNUC__)
    const bool vectors = Vectors();
#endif
    for (int m = from; m < n; m += 256) {
        const int e = std::min(n, m + 256);
        std::int32_t any = 0;
        int x = m;
#if defined(__x86_64__) && defined(__GNUC__)
        if (vectors) {
            x = m + ((e - m) & ~31);
            any = AnyNegativeAvx2(intervals + m, x - m) ? -1 : 0;
        }
#endif
        for (; x < e; ++x) any |= intervals[x];
        if (any < 0)
            return static_cast<int>(std::find_if(intervals + m, intervals + e, [](std::int32_t x) { return x < 0; }) -
                                    intervals);
    }
    return n;
}

void VRfilterSlave::StretchBits::Compute(int len) const {
    const std::int32_t* const iv = intervals;
    if (times) {
        std::int64_t t = start;
        int timed = 0;
#if defined(__x86_64__) && defined(__GNUC__)
        if (len >= 8 && Vectors()) {
            timed = len & ~7;
            t = StretchTimesAvx2(iv, times, timed, t);
        }
#endif
        for (int j = timed; j < len; ++j) {
            t += iv[j];
            times[j] = t;
        }
    } else if (groupSums) {
        // A dot's time from the sums of the groups before it: a store per
        // eight dots in place of one per dot, for the callers that read the
        // times of a few dots.
        const int groups = len >> 3;
        int g = 0;
#if defined(__x86_64__) && defined(__GNUC__)
        if (Vectors()) {
            GroupSumsAvx2(iv, groupSums, groups);
            g = groups;
        }
#endif
        std::int64_t lanes[4] = {0, 0, 0, 0};
        for (; g < groups; ++g)
            for (int l = 0; l < 4; ++l) {
                lanes[l] += static_cast<std::int64_t>(iv[8 * g + l]) + iv[8 * g + 4 + l];
                groupSums[4 * g + l] = lanes[l];
            }
    }
    const int words = (len + 63) >> 6;
    std::fill(on, on + words, 0);
    std::fill(within, within + words, 0);
    std::fill(smooth, smooth + words, 0);
    // The usual pair sums: within the limits and with a frequency in the
    // table. The others have theirs worked out as InputData does. An empty
    // span takes only the impossible sum -1.
    const std::int64_t fastLow = std::max<std::int64_t>(minSum, 1);
    const std::int64_t fastHigh = table ? std::min<std::int64_t>(maxSum, kPairTableSize - 1) : -1;
    const bool anyFast = fastHigh >= fastLow;
    const std::uint64_t fastBase = anyFast ? static_cast<std::uint64_t>(fastLow) : ~std::uint64_t{0};
    const std::uint64_t fastSpan = anyFast ? static_cast<std::uint64_t>(fastHigh - fastLow) : 0;
    auto slowFrequency = [&](int prev, std::int64_t sum) {
        if (prev != 0 && minSum <= sum && sum <= maxSum && sum > 0)
            return sum < kPairTableSize && table ? table[sum] : PairFrequency(numerator, sum);
        return 0;
    };
    // Dots from..to-1 one at a time: pair sum, frequency, bits.
    auto plainDots = [&](int from, int to) {
        for (int j = from; j < to; ++j) {
            const int prev = j > 0 ? iv[j - 1] : previous;
            const std::int64_t sum = static_cast<std::int64_t>(prev) + iv[j];
            sums[j + 2] = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
            if (!frequencies) continue;
            frequencies[j] = prev != 0 && static_cast<std::uint64_t>(sum) - fastBase <= fastSpan
                                 ? table[sum]
                                 : slowFrequency(prev, sum);
        }
        StretchBitsPlain(sums, statuses, from, to, tolerance, minSum, maxSum, on, within, smooth);
    };
    int plainFrom = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    // The fast span of pair sums fits 32 bits where there is a table.
    if (tolerance > 0 && sums[0] >= 0 && sums[1] >= 0 && len >= 16 && Vectors()) {
        plainFrom = len & ~7;
        plainDots(0, 8);
        std::uint64_t slowGroups[kRingSize / 512] = {};
        const bool tableSpan = frequencies && anyFast;
        // A power of two up to 1024 as the tolerance (every built-in
        // filter's) tests in 32 bits.
        const bool shifts = std::has_single_bit(static_cast<unsigned>(tolerance)) && tolerance <= 1024;
        // Without a table span no group's frequencies come from the table:
        // the loop works out none and marks none.
        (shifts ? (tableSpan ? StretchDotsAvx2<true, true> : StretchDotsAvx2<true, false>)
                : (tableSpan ? StretchDotsAvx2<false, true> : StretchDotsAvx2<false, false>))(
            iv, statuses, sums, frequencies, table, tableSpan ? static_cast<std::uint32_t>(fastBase) : 1u,
            tableSpan ? static_cast<std::uint32_t>(fastSpan) : 0u, 8, plainFrom, tolerance, minSum, maxSum, on, within,
            smooth, slowGroups);
        if (frequencies) {
            if (!tableSpan)
                for (int g = 1; g < plainFrom / 8; ++g) slowGroups[g >> 6] |= std::uint64_t{1} << (g & 63);
            // The groups whose frequencies the table alone does not give.
            for (int x = 0; x < kRingSize / 512; ++x)
                for (std::uint64_t bits = slowGroups[x]; bits != 0; bits &= bits - 1) {
                    const int g = (x << 6) + std::countr_zero(bits);
                    for (int j = g * 8; j < g * 8 + 8; ++j)
                        frequencies[j] = slowFrequency(iv[j - 1], static_cast<std::int64_t>(iv[j - 1]) + iv[j]);
                }
        }
    }
#endif
    plainDots(plainFrom, len);
}
