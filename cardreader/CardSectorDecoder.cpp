#include "cardreader/CardSectorDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "cardreader/FixedRecords.h"
#include "cardreader/SignatureSector.h"
#include "core/BitPositionRows.h"
#include "core/VRTkorvo.h"
#include "formats/LeBytes.h"
#include "platform/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace E = SectorEvent;

namespace {

void CopyText(char* to, const std::uint8_t* from, int n, bool printableOnly) {
    for (int i = 0; i < n; ++i) {
        const std::uint8_t c = from[i];
        to[i] = printableOnly && (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
    }
    to[n] = '\0';
}

using Totals = CardSectorDecoder::RunTotals;

// Runs of one-byte changes shorter than this are decoded one byte at a
// time: below it the vector steps' constants and lane folds cost more than
// the bytes.
constexpr int kShortRun = 16;

// The interval before a stretch taken whole lies within this of 0, where
// none of its sums can wrap (a real interval is below 2^32).
constexpr std::int64_t kNear = std::int64_t{1} << 40;

// Where a run's changes stand after `k` of them: q the sum of the changes,
// least and most the extremes of q, sum the sum of the q's. Prefix sums
// are kept small: a run inside one sector moves at most 511 x 64 from its
// start.
struct Partial {
    int k = 0;
    std::int32_t q = 0, least = INT32_MAX, most = INT32_MIN;
    std::int64_t sum = 0;
};

// The changes from p.k on, one after the other, up to the first byte that
// is not a one-byte code (or `most` of them), and the run's totals.
Totals FinishChanges(const std::uint8_t* codes, int most, std::int64_t previous, std::int64_t* out, Partial p) {
    int k = p.k;
    for (; k < most && codes[k] < 0x80; ++k) {
        p.q += DatIntervalCode::Change(codes[k]);
        p.least = std::min(p.least, p.q);
        p.most = std::max(p.most, p.q);
        p.sum += p.q;
        if (out) out[k] = previous + p.q;
    }
    if (k == 0) return {0, 0, previous, previous, previous};
    const auto total =
        static_cast<std::uint64_t>(previous) * static_cast<std::uint64_t>(k) + static_cast<std::uint64_t>(p.sum);
    return {k, static_cast<std::int64_t>(total), previous + p.least, previous + p.most, previous + p.q};
}

#if defined(__x86_64__)
// The sum of the four 64-bit lanes of x, and of the eight 32-bit ones.
__attribute__((target("avx2"))) inline std::int64_t Avx2Total(__m256i x) {
    const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    return _mm_cvtsi128_si64(_mm_add_epi64(h, _mm_unpackhi_epi64(h, h)));
}
__attribute__((target("avx2"))) inline std::int64_t Avx2Total32(__m256i x) {
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
    return _mm_cvtsi128_si32(_mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1)));
}

// The lanes of the vector steps (least and most in 16-bit words, sums in
// 32-bit ones) folded into a Partial after k changes.
__attribute__((target("avx2"))) Partial Fold(int k, std::int16_t q, __m256i least, __m256i most, __m256i sums) {
    // The least of eight words as unsigned, with the order of the signed
    // ones kept (0x8000 flipped), and the most as the least of their
    // complements.
    const __m128i lo = _mm_min_epi16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
    const __m128i hi = _mm_max_epi16(_mm256_castsi256_si128(most), _mm256_extracti128_si256(most, 1));
    const auto l =
        static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(lo, _mm_set1_epi16(INT16_MIN)))));
    const auto m =
        static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(hi, _mm_set1_epi16(INT16_MAX)))));
    return {k, q, static_cast<std::int16_t>(l ^ 0x8000), static_cast<std::int16_t>(m ^ 0x7FFF),
            static_cast<std::int32_t>(Avx2Total32(sums))};
}

// Four intervals, `base` plus the low four words.
__attribute__((target("avx2"))) inline void StoreFour(std::int64_t* to, __m256i base, __m128i words) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_add_epi64(base, _mm256_cvtepi16_epi64(words)));
}

// Thirty-two changes a step, taken in pairs: one multiply-add gives each
// pair's sum as a word (no widening shuffle), another the first of each
// pair. The prefix sums of the 16 pairs (in the two halves of the
// register, the low half's total added to the high half and the run's
// total so far to both) are the intervals at the odd offsets; those at the
// even ones are one change less. Within a sector no sum leaves 16 bits. A
// step that meets the run's end counts only the changes before it (the
// later bytes are made zero: they change nothing); the last bytes of
// `count`, fewer than 32, are copied out with a top bit after them, so
// that nothing past `count` is read or stored.
__attribute__((target("avx2"))) Totals Avx2Changes(const std::uint8_t* codes, int count, std::int64_t previous,
                                                   std::int64_t* out) {
    const __m256i flip = _mm256_set1_epi8(0x40);  // a code's change plus 64, as an unsigned byte
    const __m256i pairWeights = _mm256_set1_epi8(1);
    const __m256i firstWeights = _mm256_set1_epi16(1);  // bytes 1, 0: the first of each pair
    const __m256i pairBias = _mm256_set1_epi16(128), firstBias = _mm256_set1_epi16(64);
    const __m256i lastOfHalf = _mm256_set1_epi16(0x0F0E);  // word 7 of each half, everywhere in it
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i byteLanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                               21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i wordLanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i base = _mm256_set1_epi64x(previous);
    __m256i carry = _mm256_setzero_si256(), least = _mm256_set1_epi16(INT16_MAX), most = _mm256_set1_epi16(INT16_MIN),
            sums = _mm256_setzero_si256();
    std::uint8_t tail[32];
    std::int64_t tailOut[32];
    int k = 0;
    // The next step's bytes do not wait for this step's: the steps move on
    // by whole steps (a branch, not a value computed from the bytes) until
    // the step that holds the end.
    for (int at = 0; at < count; at += 32) {
        const bool whole = count - at >= 32;
        const std::uint8_t* from = codes + at;
        if (!whole) {
            std::memcpy(tail, from, static_cast<std::size_t>(count - at));
            std::memset(tail + (count - at), 0x80, static_cast<std::size_t>(32 - (count - at)));
            from = tail;
        }
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const auto tops = static_cast<unsigned>(_mm256_movemask_epi8(bytes));
        const int taken = tops ? std::countr_zero(tops) : 32;
        __m256i evenCounted = ones, oddCounted = ones;
        if (taken != 32) {
            // Outside the run a zero byte: a change of 0.
            bytes = _mm256_and_si256(bytes, _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(taken)), byteLanes));
            evenCounted = _mm256_and_si256(
                ones, _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>((taken + 1) / 2)), wordLanes));
            oddCounted =
                _mm256_and_si256(ones, _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(taken / 2)), wordLanes));
        }
        const __m256i u = _mm256_xor_si256(bytes, flip);
        const __m256i pairs = _mm256_sub_epi16(_mm256_maddubs_epi16(u, pairWeights), pairBias);
        const __m256i firsts = _mm256_sub_epi16(_mm256_maddubs_epi16(u, firstWeights), firstBias);
        __m256i c = pairs;
        c = _mm256_add_epi16(c, _mm256_slli_si256(c, 2));
        c = _mm256_add_epi16(c, _mm256_slli_si256(c, 4));
        c = _mm256_add_epi16(c, _mm256_slli_si256(c, 8));
        const __m256i halves = _mm256_shuffle_epi8(c, lastOfHalf);
        c = _mm256_add_epi16(c, _mm256_permute2x128_si256(halves, halves, 0x08));
        // The step's own total goes into the carry apart from the sums, so
        // that one addition a step is all the steps wait for.
        const __m256i total = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(c, lastOfHalf), 0xFF);
        const __m256i odd = _mm256_add_epi16(c, carry);
        const __m256i even = _mm256_add_epi16(_mm256_sub_epi16(odd, pairs), firsts);
        carry = _mm256_add_epi16(carry, total);
        least = _mm256_min_epi16(least, _mm256_min_epi16(odd, even));
        most = _mm256_max_epi16(most, _mm256_max_epi16(odd, even));
        sums = _mm256_add_epi32(sums, _mm256_madd_epi16(odd, oddCounted));
        sums = _mm256_add_epi32(sums, _mm256_madd_epi16(even, evenCounted));
        if (out) {
            // Each half's sixteen offsets in order, four to a store; a step
            // past `count` goes through a copy.
            const __m256i lo = _mm256_unpacklo_epi16(even, odd), hi = _mm256_unpackhi_epi16(even, odd);
            std::int64_t* const to = whole ? out + at : tailOut;
            const __m128i l0 = _mm256_castsi256_si128(lo), h0 = _mm256_castsi256_si128(hi);
            const __m128i l1 = _mm256_extracti128_si256(lo, 1), h1 = _mm256_extracti128_si256(hi, 1);
            StoreFour(to, base, l0);
            StoreFour(to + 4, base, _mm_srli_si128(l0, 8));
            StoreFour(to + 8, base, h0);
            StoreFour(to + 12, base, _mm_srli_si128(h0, 8));
            StoreFour(to + 16, base, l1);
            StoreFour(to + 20, base, _mm_srli_si128(l1, 8));
            StoreFour(to + 24, base, h1);
            StoreFour(to + 28, base, _mm_srli_si128(h1, 8));
            if (!whole) std::memcpy(out + at, tailOut, static_cast<std::size_t>(taken) * sizeof(std::int64_t));
        }
        k = at + taken;
        if (taken != 32) break;
    }
    const auto q = static_cast<std::int16_t>(_mm256_extract_epi16(carry, 0));
    return FinishChanges(codes, k, previous, out, Fold(k, q, least, most, sums));
}

// The totals of a run from what the bounds' steps of `width` bytes
// gathered: the run ends `taken` bytes into the step at `at`; q is the sum
// of its changes, full the sum of the q's after each whole step, weighted
// the sum of each byte's change plus 64 times its place in its step, and
// lowest the least bound of the intervals less `previous`.
Totals BoundsTotals(std::int64_t previous, int width, int at, int taken, std::int64_t q, std::int64_t full,
                    std::int64_t weighted, std::int64_t lowest) {
    const int k = at + taken;
    const std::int64_t offsetSum = weighted - std::int64_t{64} * (width - 1) * width / 2 * (at / width + 1);
    const std::int64_t sum = width * full + taken * q - offsetSum;
    const auto total =
        static_cast<std::uint64_t>(previous) * static_cast<std::uint64_t>(k) + static_cast<std::uint64_t>(sum);
    // A run moves an interval at most 63 a change either way.
    return {k, static_cast<std::int64_t>(total), previous + lowest, previous + 63 * k, previous + q};
}

// GCC 12 warns about the undefined upper halves inside its own AVX-512
// intrinsics.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// Eight intervals, `base` plus the words, where `keep` has a bit.
__attribute__((target("avx512f"))) inline void StoreIntervals(std::int64_t* to, __mmask8 keep, __m512i base,
                                                              __m128i words) {
    _mm512_mask_storeu_epi64(to, keep, _mm512_add_epi64(base, _mm512_cvtepi16_epi64(words)));
}

// The same with 64 changes a step, taken in pairs: one multiply-add gives
// each pair's sum as a word (no widening shuffle), another the first of
// each pair. The prefix sums of the 32 pairs (in the four quarters of the
// register, then the quarters' totals summed across them) are the
// intervals at the odd offsets; those at the even ones are one change
// less. The bytes past the run's end (or past `count`, never loaded)
// change nothing and are neither counted nor stored.
__attribute__((target("avx512f,avx512bw,avx512vl"))) Totals Avx512Changes(const std::uint8_t* codes, int count,
                                                                          std::int64_t previous, std::int64_t* out) {
    const __m512i flip = _mm512_set1_epi8(0x40);  // a code's change plus 64, as an unsigned byte
    const __m512i pairWeights = _mm512_set1_epi8(1);
    const __m512i firstWeights = _mm512_set1_epi16(1);  // bytes 1, 0: the first of each pair
    const __m512i pairBias = _mm512_set1_epi16(128), firstBias = _mm512_set1_epi16(64);
    const __m512i lastOfQuarter = _mm512_set1_epi16(0x0F0E);
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i base = _mm512_set1_epi64(previous);
    __m512i carry = zero, least = _mm512_set1_epi16(INT16_MAX), most = _mm512_set1_epi16(INT16_MIN), sums = zero;
    int k = 0;
    // The next step's bytes do not wait for this step's: the steps move on
    // by whole steps (a branch, not a value computed from the bytes) until
    // the step that holds the end.
    for (int at = 0;; at += 64) {
        const __mmask64 loaded = count - at >= 64 ? ~__mmask64{0} : (__mmask64{1} << (count - at)) - 1;
        const __m512i bytes = _mm512_maskz_loadu_epi8(loaded, codes + at);
        const __mmask64 tops = _mm512_movepi8_mask(bytes);
        // The bytes before the first top bit among those loaded.
        const __mmask64 inside = loaded & ((tops & (0 - tops)) - 1);
        const int taken = std::popcount(inside);
        // Outside the run a zero byte: a change of 0.
        const __m512i u = _mm512_xor_si512(_mm512_maskz_mov_epi8(inside, bytes), flip);
        __m512i pairs = _mm512_sub_epi16(_mm512_maddubs_epi16(u, pairWeights), pairBias);
        const __m512i firsts = _mm512_sub_epi16(_mm512_maddubs_epi16(u, firstWeights), firstBias);
        __m512i c = pairs;
        c = _mm512_add_epi16(c, _mm512_bslli_epi128(c, 2));
        c = _mm512_add_epi16(c, _mm512_bslli_epi128(c, 4));
        c = _mm512_add_epi16(c, _mm512_bslli_epi128(c, 8));
        // Each quarter's total throughout it, summed over the quarters
        // before (a shift of the register by whole quarters).
        const __m512i t = _mm512_shuffle_epi8(c, lastOfQuarter);
        const __m512i t2 = _mm512_add_epi16(t, _mm512_alignr_epi64(t, zero, 6));
        const __m512i t4 = _mm512_add_epi16(t2, _mm512_alignr_epi64(t2, zero, 4));
        c = _mm512_add_epi16(c, _mm512_alignr_epi64(t4, zero, 6));
        const __m512i total = _mm512_shuffle_i64x2(t4, t4, 0xFF);
        const __m512i odd = _mm512_add_epi16(c, carry);
        const __m512i even = _mm512_add_epi16(_mm512_sub_epi16(odd, pairs), firsts);
        carry = _mm512_add_epi16(carry, total);
        least = _mm512_min_epi16(least, _mm512_min_epi16(odd, even));
        most = _mm512_max_epi16(most, _mm512_max_epi16(odd, even));
        // Pair m holds the offsets 2m and 2m + 1 of the step.
        const __mmask32 evenCounted = static_cast<__mmask32>((std::uint64_t{1} << ((taken + 1) / 2)) - 1);
        const __mmask32 oddCounted = static_cast<__mmask32>((std::uint64_t{1} << (taken / 2)) - 1);
        sums = _mm512_add_epi32(sums, _mm512_madd_epi16(odd, _mm512_maskz_mov_epi16(oddCounted, ones)));
        sums = _mm512_add_epi32(sums, _mm512_madd_epi16(even, _mm512_maskz_mov_epi16(evenCounted, ones)));
        if (out) {
            // Each quarter's sixteen offsets in order, eight to a store.
            const __m512i lo = _mm512_unpacklo_epi16(even, odd), hi = _mm512_unpackhi_epi16(even, odd);
            std::int64_t* const to = out + at;
            const auto keep = [inside](int from) { return static_cast<__mmask8>(inside >> from); };
            StoreIntervals(to, keep(0), base, _mm512_extracti32x4_epi32(lo, 0));
            StoreIntervals(to + 8, keep(8), base, _mm512_extracti32x4_epi32(hi, 0));
            StoreIntervals(to + 16, keep(16), base, _mm512_extracti32x4_epi32(lo, 1));
            StoreIntervals(to + 24, keep(24), base, _mm512_extracti32x4_epi32(hi, 1));
            StoreIntervals(to + 32, keep(32), base, _mm512_extracti32x4_epi32(lo, 2));
            StoreIntervals(to + 40, keep(40), base, _mm512_extracti32x4_epi32(hi, 2));
            StoreIntervals(to + 48, keep(48), base, _mm512_extracti32x4_epi32(lo, 3));
            StoreIntervals(to + 56, keep(56), base, _mm512_extracti32x4_epi32(hi, 3));
        }
        if (taken != 64) {
            k = at + taken;
            break;
        }
    }
    const auto q = static_cast<std::int16_t>(_mm_extract_epi16(_mm512_castsi512_si128(carry), 0));
    return FinishChanges(
        codes, k, previous, out,
        Fold(k, q, _mm256_min_epi16(_mm512_castsi512_si256(least), _mm512_extracti64x4_epi64(least, 1)),
             _mm256_max_epi16(_mm512_castsi512_si256(most), _mm512_extracti64x4_epi64(most, 1)),
             _mm256_add_epi32(_mm512_castsi512_si256(sums), _mm512_extracti64x4_epi64(sums, 1))));
}

// A step's groups of eight changes, from u (each change plus 64, a byte
// of no change outside the run): each group's sum, the sums of the groups
// up to and with each, and the least an interval of each group can be
// beyond `carry` (the changes before the group and the group's falls).
struct Avx512Groups {
    __m512i group, upTo, lowest;
};
__attribute__((target("avx512f,avx512bw"))) inline Avx512Groups GroupsOf(__m512i u, __m512i carry) {
    const __m512i zero = _mm512_setzero_si512(), bias = _mm512_set1_epi64(8 * 64);
    const __m512i group = _mm512_sub_epi64(_mm512_sad_epu8(u, zero), bias);
    const __m512i falls = _mm512_sub_epi64(_mm512_sad_epu8(_mm512_min_epu8(u, _mm512_set1_epi8(64)), zero), bias);
    __m512i upTo = _mm512_add_epi64(group, _mm512_alignr_epi64(group, zero, 7));
    upTo = _mm512_add_epi64(upTo, _mm512_alignr_epi64(upTo, zero, 6));
    upTo = _mm512_add_epi64(upTo, _mm512_alignr_epi64(upTo, zero, 4));
    return {group, upTo, _mm512_add_epi64(carry, _mm512_add_epi64(_mm512_sub_epi64(upTo, group), falls))};
}

// The totals of the changes as Avx512Changes gives them, the least and most
// only bounded, 64 changes a step in eight groups of eight. Each group's sum
// and the sum of its falls come from byte sums; the least any interval of a
// group can be is the changes before the group plus its falls (at most 512
// below the true least). The sum of the intervals needs no prefix sums of
// single changes: a step's m changes c_0.. add m times the running sum after
// the step, less the sum of j c_j. The bytes past the run's end (or past
// `count`, never loaded) change nothing.
__attribute__((target("avx512f,avx512bw,avx512vl"))) Totals Avx512Bounds(const std::uint8_t* codes, int count,
                                                                         std::int64_t previous) {
    const __m512i flip = _mm512_set1_epi8(0x40);  // a code's change plus 64, as an unsigned byte
    const __m512i zero = _mm512_setzero_si512();
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i lastLane = _mm512_set1_epi64(7);
    const __m512i offsets =
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i carry = zero, least = _mm512_set1_epi64(INT64_MAX), carries = zero, weighted = zero;
    int at = 0, taken = 0;
    for (;; at += 64) {
        // Mostly the whole step lies inside the run: no masks.
        __m512i u;
        const __m512i whole = count - at >= 64 ? _mm512_loadu_si512(codes + at) : zero;
        if (count - at >= 64 && _mm512_movepi8_mask(whole) == 0) {
            u = _mm512_xor_si512(whole, flip);
            taken = 64;
        } else {
            const __mmask64 loaded = count - at >= 64 ? ~__mmask64{0} : (__mmask64{1} << (count - at)) - 1;
            const __m512i bytes = _mm512_maskz_loadu_epi8(loaded, codes + at);
            const __mmask64 tops = _mm512_movepi8_mask(bytes);
            const __mmask64 inside = loaded & ((tops & (0 - tops)) - 1);
            taken = std::popcount(inside);
            u = _mm512_xor_si512(_mm512_maskz_mov_epi8(inside, bytes), flip);
        }
        const Avx512Groups g = GroupsOf(u, carry);
        least = _mm512_min_epi64(least, g.lowest);
        weighted = _mm512_add_epi32(weighted, _mm512_madd_epi16(_mm512_maddubs_epi16(u, offsets), ones));
        carry = _mm512_add_epi64(carry, _mm512_permutexvar_epi64(lastLane, g.upTo));
        if (taken != 64) break;
        carries = _mm512_add_epi64(carries, carry);
    }
    if (at + taken == 0) return {0, 0, previous, previous, previous};
    return BoundsTotals(previous, 64, at, taken, _mm_cvtsi128_si64(_mm512_castsi512_si128(carry)),
                        _mm_cvtsi128_si64(_mm512_castsi512_si128(carries)), _mm512_reduce_add_epi32(weighted),
                        _mm512_reduce_min_epi64(least));
}
#pragma GCC diagnostic pop

// GroupsOf in steps of 32.
struct Avx2Groups {
    __m256i group, upTo, lowest;
};
__attribute__((target("avx2"))) inline Avx2Groups GroupsOf(__m256i u, __m256i carry) {
    const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi64x(8 * 64);
    const __m256i group = _mm256_sub_epi64(_mm256_sad_epu8(u, zero), bias);
    const __m256i falls = _mm256_sub_epi64(_mm256_sad_epu8(_mm256_min_epu8(u, _mm256_set1_epi8(64)), zero), bias);
    // Each lane plus those below it.
    __m256i upTo = _mm256_add_epi64(group, _mm256_blend_epi32(_mm256_permute4x64_epi64(group, 0x90), zero, 0x03));
    upTo = _mm256_add_epi64(upTo, _mm256_blend_epi32(_mm256_permute4x64_epi64(upTo, 0x40), zero, 0x0F));
    return {group, upTo, _mm256_add_epi64(carry, _mm256_add_epi64(_mm256_sub_epi64(upTo, group), falls))};
}

// Avx512Bounds in steps of 32 (see there), the last bytes of `count`,
// fewer than 32, copied out with a top bit after them.
__attribute__((target("avx2"))) Totals Avx2Bounds(const std::uint8_t* codes, int count, std::int64_t previous) {
    const __m256i flip = _mm256_set1_epi8(0x40);  // a code's change plus 64, as an unsigned byte
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i byteLanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                               21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    __m256i carry = zero, least = _mm256_set1_epi64x(INT64_MAX), carries = zero, weighted = zero;
    std::uint8_t tail[32];
    int at = 0, taken = 0;
    for (;; at += 32) {
        const std::uint8_t* from = codes + at;
        if (count - at < 32) {
            std::memcpy(tail, from, static_cast<std::size_t>(count - at));
            std::memset(tail + (count - at), 0x80, static_cast<std::size_t>(32 - (count - at)));
            from = tail;
        }
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const auto tops = static_cast<unsigned>(_mm256_movemask_epi8(bytes));
        taken = tops ? std::countr_zero(tops) : 32;
        if (taken != 32)  // outside the run a zero byte: a change of 0
            bytes = _mm256_and_si256(bytes, _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(taken)), byteLanes));
        const __m256i u = _mm256_xor_si256(bytes, flip);
        const Avx2Groups g = GroupsOf(u, carry);
        least = _mm256_blendv_epi8(least, g.lowest, _mm256_cmpgt_epi64(least, g.lowest));
        weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(u, byteLanes), ones));
        carry = _mm256_add_epi64(carry, _mm256_permute4x64_epi64(g.upTo, 0xFF));
        if (taken != 32) break;
        carries = _mm256_add_epi64(carries, carry);
    }
    if (at + taken == 0) return {0, 0, previous, previous, previous};
    std::int64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), least);
    return BoundsTotals(previous, 32, at, taken, _mm256_extract_epi64(carry, 0), _mm256_extract_epi64(carries, 0),
                        static_cast<std::int32_t>(Avx2Total32(weighted)),
                        std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3])));
}

// What the runs of a stretch add to its sum, gathered in the lanes of the
// vector steps and added up once at the stretch's end: a run of k changes
// c_j adds k times the interval before it plus the sum of c_j (k - j), the
// latter as (k - at) times each step's change sums less the sum of t c_t of
// its offsets t.
// The lanes are not cleared beforehand (that costs more than a short
// stretch): the first run stores them without reading them.
struct RunSums {
    alignas(64) std::int64_t scaled[8];  // (k - at) x the changes of each group of eight
    std::int32_t weighted[16];           // t (c_t + 64) of four offsets
    std::uint64_t plain = 0;             // k x the interval before, and what the weights' 64s take back
    bool any = false;                    // a run is in the lanes
};

#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
// Adds the run of `count` one-byte changes at codes after the interval
// `previous` to `sums`, unless a bound of its least interval lies below
// `low` (the run may hold one: then nothing is added, and false). `change`
// gets the sum of its changes. previous - low must not overflow.
__attribute__((target("avx512f,avx512bw,avx512vl"))) bool Avx512AddRun(const std::uint8_t* codes, int count,
                                                                       std::int64_t previous, std::int64_t low,
                                                                       RunSums& sums, std::int64_t& change) {
    const __m512i flip = _mm512_set1_epi8(0x40), zero = _mm512_setzero_si512();
    const __m512i ones = _mm512_set1_epi16(1), lastLane = _mm512_set1_epi64(7);
    const __m512i offsets =
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i floor = _mm512_set1_epi64(low - previous);
    __m512i carry = zero, scaled = sums.any ? _mm512_load_si512(sums.scaled) : zero;
    __m512i weighted = sums.any ? _mm512_loadu_si512(sums.weighted) : zero;
    __mmask8 below = 0;
    int steps = 0;
    for (int at = 0; at < count; at += 64, ++steps) {
        // Past the run a byte of no change.
        const __mmask64 inside = count - at >= 64 ? ~__mmask64{0} : (__mmask64{1} << (count - at)) - 1;
        const __m512i u = _mm512_xor_si512(_mm512_maskz_loadu_epi8(inside, codes + at), flip);
        const Avx512Groups g = GroupsOf(u, carry);
        below |= _mm512_cmplt_epi64_mask(g.lowest, floor);
        scaled = _mm512_add_epi64(scaled, _mm512_mul_epi32(g.group, _mm512_set1_epi64(count - at)));
        weighted = _mm512_add_epi32(weighted, _mm512_madd_epi16(_mm512_maddubs_epi16(u, offsets), ones));
        carry = _mm512_add_epi64(carry, _mm512_permutexvar_epi64(lastLane, g.upTo));
    }
    if (below) return false;
    _mm512_store_si512(sums.scaled, scaled);
    _mm512_storeu_si512(sums.weighted, weighted);
    sums.any = true;
    sums.plain += static_cast<std::uint64_t>(previous) * static_cast<std::uint64_t>(count) +
                  static_cast<std::uint64_t>(steps) * (64 * 2016);  // 64 x (0 + 1 + ... + 63) a step
    change = _mm_cvtsi128_si64(_mm512_castsi512_si128(carry));
    return true;
}
#pragma GCC diagnostic pop

// The same in steps of 32. The last bytes of `count`, fewer than 32, are
// loaded as the 32 that end with them (the `before` bytes before codes may
// be read), those before them made changes of nothing and the offsets
// moved down to match; where there are not 32 bytes to read they are
// copied out with bytes of no change after them.
__attribute__((target("avx2"))) bool Avx2AddRun(const std::uint8_t* codes, int count, int before, std::int64_t previous,
                                                std::int64_t low, RunSums& sums, std::int64_t& change) {
    const __m256i flip = _mm256_set1_epi8(0x40), zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i offsets = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                             21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i floor = _mm256_set1_epi64x(low - previous);
    __m256i carry = zero, below = zero;
    __m256i scaled = sums.any ? _mm256_load_si256(reinterpret_cast<const __m256i*>(sums.scaled)) : zero;
    __m256i weighted = sums.any ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums.weighted)) : zero;
    std::uint8_t tail[32];
    std::uint64_t taken = 0;  // what the 64s of the weights add
    for (int at = 0; at < count; at += 32) {
        const int left = count - at;
        __m256i bytes, weights = offsets;
        if (left >= 32) {
            bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + at));
        } else if (before + count >= 32) {
            const int skip = 32 - left;
            const __m256i skipped = _mm256_set1_epi8(static_cast<char>(skip));
            bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + count - 32));
            bytes = _mm256_andnot_si256(_mm256_cmpgt_epi8(skipped, offsets), bytes);
            weights = _mm256_sub_epi8(offsets, skipped);
            taken -= static_cast<std::uint64_t>(64 * 32 * skip);
        } else {
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, codes + at, static_cast<std::size_t>(left));
            bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail));
        }
        taken += 64 * 496;  // 64 x (0 + 1 + ... + 31)
        const __m256i u = _mm256_xor_si256(bytes, flip);
        const Avx2Groups g = GroupsOf(u, carry);
        below = _mm256_or_si256(below, _mm256_cmpgt_epi64(floor, g.lowest));
        scaled = _mm256_add_epi64(scaled, _mm256_mul_epi32(g.group, _mm256_set1_epi64x(count - at)));
        weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(u, weights), ones));
        carry = _mm256_add_epi64(carry, _mm256_permute4x64_epi64(g.upTo, 0xFF));
    }
    if (!_mm256_testz_si256(below, below)) return false;
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums.scaled), scaled);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums.weighted), weighted);
    sums.any = true;
    sums.plain += static_cast<std::uint64_t>(previous) * static_cast<std::uint64_t>(count) + taken;
    change = _mm256_extract_epi64(carry, 0);
    return true;
}

// What Avx2RunSum keeps in its lanes, each a group of eight changes of a
// step of 32: the changes of the lane's groups before the step (V), the
// sum of the V's over the steps, the weights i (c_i + 64) of the offsets i
// in a step, and the least over the steps of V plus the step's falls (512
// above; only the low half of each lane is kept: the values are small).
struct Avx2RunLanes {
    __m256i before, befores, weighted, least;
};
__attribute__((target("avx2"))) inline void Avx2RunStep(Avx2RunLanes& r, __m256i u) {
    const __m256i zero = _mm256_setzero_si256();
    r.least = _mm256_min_epi32(
        r.least, _mm256_add_epi64(r.before, _mm256_sad_epu8(_mm256_min_epu8(u, _mm256_set1_epi8(64)), zero)));
    r.befores = _mm256_add_epi64(r.befores, r.before);
    r.before = _mm256_add_epi64(r.before, _mm256_sub_epi64(_mm256_sad_epu8(u, zero), _mm256_set1_epi64x(8 * 64)));
}
// Adds the weights of the steps whose words are maddubs(u, offsets) (of
// two steps at most, added up: each step's words are below 2^13).
__attribute__((target("avx2"))) inline void Avx2RunWeights(Avx2RunLanes& r, __m256i words) {
    r.weighted = _mm256_add_epi32(r.weighted, _mm256_madd_epi16(words, _mm256_set1_epi16(1)));
}

// The run of one-byte changes at codes after the interval `previous`, up
// to the first byte with its top bit or `most` (at least 32, and codes[0]
// a change): adds the sum of its intervals (wrapping) to `sum`, gives the
// sum of its changes in `change` and returns its length, unless a bound of
// its least interval lies below `low`: then nothing is added, and the
// length is returned negative. Cheaper than Avx2AddRun for a long run: it
// keeps no running sums inside a step, and finds the run's end as it goes.
// In steps k of 32 changes, each of four lanes l (a group of eight) keeps
// V(k, l): no interval of step k lies below the one before the run plus
// the sum over the lanes of V(k, l) and the lane's falls in the step, and
// so not below the sum of each lane's least of those. The intervals add up
// to count times the one before plus the sum of c_j (count - j) over the
// changes c_j: count Q (Q the changes' sum), less 32 times the sum of k T_k
// over the steps' sums T_k (which is (K - 1) Q less the sum of the V's over
// the K steps), less each step's sum of i c_i over its offsets i. The last
// bytes before `most`, fewer than 32, are loaded as the 32 that end there,
// those before made changes of none; bytes past the run's end likewise.
__attribute__((target("avx2"))) int Avx2RunSum(const std::uint8_t* codes, int most, std::int64_t previous,
                                               std::int64_t low, std::uint64_t& sum, std::int64_t& change) {
    const __m256i flip = _mm256_set1_epi8(0x40), zero = _mm256_setzero_si256();
    const __m256i offsets = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                             21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    Avx2RunLanes r{zero, zero, zero, _mm256_set1_epi32(INT32_MAX)};
    int at = 0, count = -1;
    // Two steps at a time while neither holds the run's end.
    for (; most - at >= 64; at += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + at + 32));
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0) break;
        const __m256i ua = _mm256_xor_si256(a, flip), ub = _mm256_xor_si256(b, flip);
        Avx2RunStep(r, ua);
        Avx2RunStep(r, ub);
        Avx2RunWeights(r, _mm256_add_epi16(_mm256_maddubs_epi16(ua, offsets), _mm256_maddubs_epi16(ub, offsets)));
    }
    for (; most - at >= 32; at += 32) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + at));
        const auto tops = static_cast<unsigned>(_mm256_movemask_epi8(bytes));
        if (tops) {
            const int end = std::countr_zero(tops);
            count = at + end;
            bytes = _mm256_and_si256(bytes, _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(end)), offsets));
        }
        const __m256i u = _mm256_xor_si256(bytes, flip);
        Avx2RunStep(r, u);
        Avx2RunWeights(r, _mm256_maddubs_epi16(u, offsets));
        if (tops) {
            at += 32;
            break;
        }
    }
    const std::int64_t steps = at / 32, q = Avx2Total(r.before);
    std::int64_t tail = 0, tailChange = 0;
    if (count < 0 && at == most) {
        count = at;
    } else if (count < 0) {
        // The bytes from `at` up to `most`: those of the 32 that end there.
        const int left = most - at, old = 32 - left;
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + most - 32));
        const unsigned tops = static_cast<unsigned>(_mm256_movemask_epi8(bytes)) >> old;
        const int end = tops ? std::countr_zero(tops) : left;  // the new bytes in the run
        count = at + end;
        if (end > 0) {
            const __m256i inside =
                _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(old)), offsets),
                                    _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(old + end)), offsets));
            const __m256i u = _mm256_xor_si256(_mm256_and_si256(bytes, inside), flip);
            Avx2RunLanes t{r.before, zero, zero, r.least};
            Avx2RunStep(t, u);
            Avx2RunWeights(t, _mm256_maddubs_epi16(u, offsets));
            r.least = t.least;
            // Its offsets count from most - 32: it adds the sum of
            // (count - most + 32 - i) c_i.
            tailChange = Avx2Total(t.before) - q;
            tail = (count - most + 32) * tailChange - (Avx2Total32(t.weighted) - 64 * 496);
        }
    }
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), r.least);
    if (previous + (std::int64_t{lanes[0]} + lanes[2] + lanes[4] + lanes[6] - 4 * 512) < low) return -count;
    sum += static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(previous + q) -
           static_cast<std::uint64_t>(32 * ((steps - 1) * q - Avx2Total(r.befores))) -
           static_cast<std::uint64_t>(Avx2Total32(r.weighted) - steps * 64 * 496) + static_cast<std::uint64_t>(tail);
    change = q + tailChange;
    return count;
}

// Runs shorter than this cost less one byte at a time than in ShortRun.
constexpr int kTinyRun = 4;

// Windows onto which a short run's count is laid: from kInside + 16 - k,
// sixteen bytes of which the first k are all ones; from kWeights + 16 - k,
// sixteen words k, k - 1, ..., 1, then zeros.
alignas(16) constexpr std::uint8_t kInside[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
alignas(16) constexpr std::int16_t kWeights[32] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// A run of 1 to 16 one-byte changes whose 16 bytes from `codes` may all be
// read: the sum of its changes, the sum of its falls (its changes below 0:
// no interval of the run lies below the one before it plus that), and, in
// the four lanes of `weighted`, the sum of c_t (count - t) over its changes
// c_t, which is the sum of its intervals less count times the one before.
// SSE2 (taken at the vector levels only), with no branch on the bytes or
// the count: a run costs about as much as five or six bytes of a loop, and
// its end is no jump to predict.
struct ShortRunSums {
    __m128i weighted;
    std::int64_t change, falls;
};
inline ShortRunSums ShortRun(const std::uint8_t* codes, int count) {
    const __m128i zero = _mm_setzero_si128(), flip = _mm_set1_epi8(0x40);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes));
    const __m128i inside = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kInside + 16 - count));
    // Each change plus 64 as an unsigned byte, 0 past the run; the falls'
    // bytes at most 64.
    const __m128i u = _mm_and_si128(_mm_xor_si128(bytes, flip), inside);
    const __m128i su = _mm_sad_epu8(u, zero), sf = _mm_sad_epu8(_mm_min_epu8(u, flip), zero);
    const __m128i s = _mm_add_epi64(_mm_unpacklo_epi64(su, sf), _mm_unpackhi_epi64(su, sf));
    const std::int64_t bias = std::int64_t{64} * count;
    // The changes as words, the seven-bit codes' sign extended; the weights
    // are 0 past the run.
    const __m128i doubled = _mm_add_epi8(bytes, bytes);
    const __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(zero, doubled), 9);
    const __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(zero, doubled), 9);
    const __m128i weighted =
        _mm_add_epi32(_mm_madd_epi16(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kWeights + 16 - count))),
                      _mm_madd_epi16(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kWeights + 24 - count))));
    return {weighted, _mm_cvtsi128_si64(s) - bias, _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)) - bias};
}

// Sixteen words of 1 from kUnits, then zeros: from kUnits + 16 - k, the
// first k of eight words are 1.
alignas(16) constexpr std::int16_t kUnits[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// The running sums of the eight words of x, each word plus those before it.
__attribute__((target("avx2"))) inline __m128i Running8(__m128i x) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    return _mm_add_epi16(x, _mm_slli_si128(x, 8));
}

// FinishChanges's totals of the run of one-byte changes from codes (no
// intervals stored) within its first sixteen bytes, or `most` when fewer,
// exactly and with no branch on the bytes: the changes as words, their
// running sums in two registers. The sixteen bytes from codes may be read
// when `readable` (at least `most`) says so; else the bytes go through a
// copy. Most runs between longer codes end within sixteen bytes, where
// the steps of 32 cost more than they take.
__attribute__((target("avx2,bmi"))) Totals HeadChanges(const std::uint8_t* codes, int most, int readable,
                                                       std::int64_t previous) {
    const __m128i flip = _mm_set1_epi8(0x40), lastWord = _mm_set1_epi16(0x0F0E);
    std::uint8_t tail[16];
    const std::uint8_t* from = codes;
    if (readable < 16) {
        const int left = std::min(readable, most);
        std::memcpy(tail, codes, static_cast<std::size_t>(left));
        std::memset(tail + left, 0x80, static_cast<std::size_t>(16 - left));
        from = tail;
    }
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // The run ends at the first top bit, or at `most`.
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(bytes)) | (1u << std::min(most, 16));
    const int k = std::countr_zero(ends);
    if (k == 0) return {0, 0, previous, previous, previous};
    // The changes as signed bytes, 0 past the run: the running sums there
    // stay at the run's last, which changes neither extreme.
    const __m128i inside = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kInside + 16 - k));
    const __m128i c = _mm_and_si128(_mm_sub_epi8(_mm_xor_si128(bytes, flip), flip), inside);
    const __m128i lo = Running8(_mm_cvtepi8_epi16(c));
    const __m128i hi =
        _mm_add_epi16(Running8(_mm_cvtepi8_epi16(_mm_unpackhi_epi64(c, c))), _mm_shuffle_epi8(lo, lastWord));
    __m128i sums =
        _mm_add_epi32(_mm_madd_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kUnits + 16 - k))),
                      _mm_madd_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kUnits + 24 - k))));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
    // The least and most words as in Fold.
    const auto l = static_cast<std::uint16_t>(
        _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(_mm_min_epi16(lo, hi), _mm_set1_epi16(INT16_MIN)))));
    const auto m = static_cast<std::uint16_t>(
        _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(_mm_max_epi16(lo, hi), _mm_set1_epi16(INT16_MAX)))));
    const auto q = static_cast<std::int16_t>(_mm_extract_epi16(hi, 7));
    const auto total = static_cast<std::uint64_t>(previous) * static_cast<std::uint64_t>(k) +
                       static_cast<std::uint64_t>(std::int64_t{_mm_cvtsi128_si32(sums)});
    return {k, static_cast<std::int64_t>(total), previous + static_cast<std::int16_t>(l ^ 0x8000),
            previous + static_cast<std::int16_t>(m ^ 0x7FFF), previous + q};
}

// Of 64 bytes of a sector, a bit a byte: those at least 0xA0, 0xC0 and
// 0xE0 among the bytes with their top bit set (the leads of two, three and
// four data bytes), and the records (0xF0 on).
struct LeadMasks {
    std::uint64_t two, three, four, records;
};

// Where a walk over a sector's interval codes from lead to lead must stop
// among 64 of its bytes (a bit a byte): a record, and a lead one of whose
// data bytes has its top bit set. From the masks of the bytes with their
// top bit set (`tops`, and `next` of the 64 bytes after) and the leads'
// masks. Every byte with a top bit counts as a lead here; the walk meets
// those that are, and stops before any other.
std::uint64_t StopsOf(std::uint64_t tops, std::uint64_t next, const LeadMasks& m) {
    // The top bits k bytes on.
    const auto on = [tops, next](int k) { return tops >> k | next << (64 - k); };
    return m.records | (tops & on(1)) | (m.two & on(2)) | (m.three & on(3)) | (m.four & on(4));
}

// Bit 7 - shift of each of the 64 bytes lo and hi, one bit a byte.
__attribute__((target("avx2"))) inline std::uint64_t Avx2Bits(__m256i lo, __m256i hi, int shift) {
    // A shift of the words moves each byte's bit 7 - shift to its top.
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(hi, shift)));
    return std::uint64_t{high} << 32 | static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(lo, shift)));
}

// The leads' masks of the 64 bytes lo and hi, 32 bytes a step.
__attribute__((target("avx2"))) inline LeadMasks Avx2LeadMasks(__m256i lo, __m256i hi, std::uint64_t tops) {
    // Of a byte with its top bit set: bit 6 set, at least 0xC0; bit 6 or 5,
    // 0xA0; bits 6 and 5, 0xE0; and bit 4 besides, 0xF0.
    const std::uint64_t six = Avx2Bits(lo, hi, 1), five = Avx2Bits(lo, hi, 2);
    const std::uint64_t three = tops & six, four = three & five;
    return {tops & (six | five), three, four, four & Avx2Bits(lo, hi, 3)};
}

// The same, 64 bytes a step.
__attribute__((target("avx512f,avx512bw"))) inline LeadMasks Avx512LeadMasks(__m512i bytes) {
    return {_mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xA0))),
            _mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xC0))),
            _mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xE0))),
            _mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xF0)))};
}

// The same, 64 bytes a step.
__attribute__((target("avx512f,avx512bw"))) std::uint64_t Avx512Stops(const std::uint8_t* b, std::uint64_t tops,
                                                                      std::uint64_t next) {
    return StopsOf(tops, next, Avx512LeadMasks(_mm512_loadu_si512(b)));
}

// StopsOf the 32 bytes at b straight from the bytes, the four after them
// read too (as bytes without a top bit past a sector's end): a byte stops
// the walk when its top bit is set and so is that of the byte after it, or
// of the second, third or fourth after it for a lead of that many data
// bytes, or when it is a record. One mask a step, where the masks of each
// lead length cost one each.
__attribute__((target("avx2"))) inline std::uint32_t Avx2StopsAt(const std::uint8_t* b) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i one = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 1));
    const __m256i two = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2));
    const __m256i three = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 3));
    const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4));
    // Only top bits count. A byte with its top bit set (signed: below 0) is
    // at least 0xA0, 0xC0, 0xE0 or 0xF0 where it stays below 0 no longer
    // once 96, 64, 32 or 16 are added (saturating: one step each).
    __m256i next = _mm256_or_si256(one, _mm256_andnot_si256(_mm256_adds_epi8(x, _mm256_set1_epi8(96)), two));
    next = _mm256_or_si256(next, _mm256_andnot_si256(_mm256_adds_epi8(x, _mm256_set1_epi8(64)), three));
    next = _mm256_or_si256(next, _mm256_andnot_si256(_mm256_adds_epi8(x, _mm256_set1_epi8(32)), four));
    const __m256i stops =
        _mm256_or_si256(_mm256_and_si256(x, next), _mm256_andnot_si256(_mm256_adds_epi8(x, _mm256_set1_epi8(16)), x));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(stops));
}

// StopsOf the sector at b, word w: the last 32 bytes go through a copy
// followed by bytes without a top bit.
__attribute__((target("avx2"))) inline std::uint64_t Avx2WordStops(const std::uint8_t* b, int w) {
    const std::uint8_t* p = b + w * 64;
    if (w < 7) return std::uint64_t{Avx2StopsAt(p + 32)} << 32 | Avx2StopsAt(p);
    alignas(32) std::uint8_t tail[64] = {};
    std::memcpy(tail, p + 32, 32);
    return std::uint64_t{Avx2StopsAt(tail)} << 32 | Avx2StopsAt(p);
}

// The first stop (StopsOf) of the sector at b from `first` up to `end`,
// else end: only a word with a top bit in that span can hold one, and on a
// card of long calls most words hold none.
__attribute__((target("avx2,bmi"))) int Avx2FirstStop(const std::uint8_t* b, int first, int end) {
    std::uint64_t from = ~std::uint64_t{0} << first % 64;
    for (int w = first / 64; w * 64 < end; ++w, from = ~std::uint64_t{0}) {
        if (end - w * 64 < 64) from &= (std::uint64_t{1} << (end - w * 64)) - 1;
        const std::uint8_t* p = b + w * 64;
        const auto lo =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
        const auto hi = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))));
        if (((std::uint64_t{hi} << 32 | lo) & from) == 0) continue;
        if (const std::uint64_t bits = from & Avx2WordStops(b, w); bits != 0)
            return std::min(w * 64 + std::countr_zero(bits), end);
    }
    return end;
}

// The stops of the whole sector at b, a word for each 64 bytes.
__attribute__((target("avx2"))) void Avx2SectorStops(const std::uint8_t* b, std::uint64_t* stops) {
    for (int w = 0; w < 8; ++w) stops[w] = Avx2WordStops(b, w);
}

// What a walk over a stretch of interval codes takes from one 64-byte
// word of the sector (a bit a byte): its leads and its one-byte changes
// up to the stretch's end, and the data bytes its last leads have in the
// next word (bits 0 to 3 there).
struct WordCodes {
    std::uint64_t leads = 0, changes = 0, spill = 0;
    int stop = 64;  // the first byte where the walk stops, 64 when none
};

// The bits of the positions above x in word w.
constexpr std::uint64_t Above(int w, int x) {
    const int s = x + 1 - 64 * w;
    return s <= 0 ? ~std::uint64_t{0} : s >= 64 ? 0 : ~std::uint64_t{0} << s;
}

// WordCodes of word w from its masks: `range` the bytes the stretch may
// hold (from its start, up to the limit), `spill` the data bytes of the
// word before's leads. A lead whose data bytes pass the limit is cut and
// stops the walk, as a damaged code does.
inline WordCodes CodesOf(int w, int limit, std::uint64_t tops, std::uint64_t next, const LeadMasks& m,
                         std::uint64_t range, std::uint64_t spill) {
    WordCodes c;
    // Mostly nothing in the word stops the walk: no record, and no data byte
    // of a lead (every byte with its top bit set taken as one) with its top
    // bit set, which the leads' data bytes tell at once. Only where they do
    // not, and near the limit, are the stops looked for.
    std::uint64_t leads = tops & range;
    std::uint64_t two = m.two & leads, three = m.three & leads, four = m.four & leads;
    std::uint64_t data = leads << 1 | two << 2 | three << 3 | four << 4;
    std::uint64_t over = leads >> 63 | two >> 62 | three >> 61 | four >> 60;
    const bool nearLimit = 64 * w + 63 > limit - DatIntervalCode::kLongest + 1;
    if (nearLimit || ((data & tops) | (over & next) | (m.records & range)) != 0) {
        std::uint64_t stops = StopsOf(tops, next, m);
        if (nearLimit)
            stops |= (tops & Above(w, limit - 1)) | (m.two & Above(w, limit - 2)) | (m.three & Above(w, limit - 3)) |
                     (m.four & Above(w, limit - 4));
        stops &= range;
        if (stops != 0) {
            c.stop = std::countr_zero(stops);
            range &= (stops & (0 - stops)) - 1;
            leads = tops & range;
            two = m.two & leads;
            three = m.three & leads;
            four = m.four & leads;
            data = leads << 1 | two << 2 | three << 3 | four << 4;
            over = leads >> 63 | two >> 62 | three >> 61 | four >> 60;
        }
    }
    c.leads = leads;
    c.spill = over;
    c.changes = range & ~tops & ~(data | spill);
    return c;
}

// The sums of a stretch's one-byte changes in one word: q[m] the running
// sum of the changes before byte 2m, by pairs of bytes (q[0] what the words
// before gave; at the AVX2 level q[32] only, at the stretch's end, the
// others in the LeadWalk's pairs); in the lanes of `placed`, the sum over the words so far of
// each change times its place in its word (at AVX2 in the sector); and the word's falls (the sum of
// its changes below 0). The sums stay within 16 bits: a stretch of one
// sector moves at most 511 x 64.
struct WordSums {
    std::int16_t q[33];
    alignas(32) std::int32_t placed[8];
    int falls;
};

// The walk from lead to lead over a stretch, carried from word to word:
// the open segment's interval v, Q at its lead (ql), v less the range's low
// end plus a bound of the falls of its codes so far (floor), where its
// codes start to count (its lead's last data byte, `from`) and its lead
// (-1: none); the most interval a code gave, the falls of the words so far
// and the sum so far. A segment that could fall below the range (by the
// falls of every change of the words it spans) is noted for an exact check,
// with its end.
struct LeadWalk {
    std::int64_t v, most, ql, floor, lo;
    std::ptrdiff_t from, lead;
    std::uint64_t taken;
    int falls = 0;
    int checks = 0;
    struct Check {
        std::ptrdiff_t from, lead, end;
        std::int64_t v;
    } check[40];
    // At the AVX-512 level: its sums and most interval so far, lane by lane
    // (cleared there; the AVX2 level keeps them in registers).
    alignas(64) std::uint64_t wide[8];
    alignas(64) std::int32_t narrow[16];
    alignas(64) std::uint32_t mosts[16];
    // At the AVX2 level the stretch's leads are placed word by word and
    // taken in lanes once, at the stretch's end (their intervals read from
    // the sector there): a lead every two bytes at the most, and room for a
    // register's lanes past the last (a word's places are stored eight at a
    // time). pairs[m]: Q after the pair of bytes 2m and 2m + 1 (one more for
    // the lanes' reads of 32 bits); fallsBefore[w]: the falls of the
    // stretch's words before word w.
    static constexpr int kRoom = CardSectorDecoder::kSectorBytes / 2 + 16;
    int count = 0;
    std::uint64_t fours = 0;  // the leads of four data bytes (any: not 0)
    alignas(32) std::int32_t fallsBefore[9] = {};
    alignas(32) std::int32_t places[kRoom];
    alignas(32) std::int16_t pairs[CardSectorDecoder::kSectorBytes / 2 + 2];
};

// The lanes test a segment's falls (v plus the falls of the words it spans,
// below the range's low end?) in 32 bits: exactly for intervals below 2^31 and a
// low end up to kLanesLow; a larger interval, its sign lost, cannot fall
// below such a low end and at most asks for a needless exact check. Above
// kLanesLow every segment is checked exactly.
constexpr std::int64_t kLanesLow = std::int64_t{1} << 30;
constexpr std::int32_t LanesLow(std::int64_t lo) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(lo, INT32_MIN, kLanesLow));
}

// For each lead's three top bits (4 to 7): the bits of the lead and its
// data bytes, the lead on top, in the eight bytes from the lead taken
// high byte first.
constexpr std::uint64_t kLeadBits[8] = {
    0, 0, 0, 0, 0x1F7F000000000000, 0x1F7F7F0000000000, 0x1F7F7F7F00000000, 0x0F7F7F7F7F000000};

// The interval of the longer code whose lead stands at b[p] (its data
// bytes inside the sector, none with a top bit) and its data bytes' count,
// with no branch on its length: the lead's bits and its data bytes' seven
// bits each, gathered in one step.
// `Last`: the lead may stand in the sector's last word, where eight bytes
// from it may pass the sector's end.
template <bool Last>
__attribute__((target("bmi,bmi2"))) inline std::uint32_t LeadBits(const std::uint8_t* b, std::ptrdiff_t p, int& n) {
    std::uint64_t x;
    if (Last && p + 8 > CardSectorDecoder::kSectorBytes) [[unlikely]] {
        std::uint8_t tail[8] = {};
        std::memcpy(tail, b + p, static_cast<std::size_t>(CardSectorDecoder::kSectorBytes - p));
        std::memcpy(&x, tail, 8);
    } else {
        std::memcpy(&x, b + p, 8);
    }
    x = __builtin_bswap64(x);
    const auto top = static_cast<unsigned>(x >> 61);
    n = static_cast<int>(top) - 3;
    return static_cast<std::uint32_t>(_pext_u64(x, kLeadBits[top]));
}

// The places of the leads of one word (at `at` in the sector, leads as
// bits) for the lanes: see LeadWalk. Eight bits a step, each step's places
// stored whole (those past its leads are overwritten by the next step's),
// with no branch on the leads: how many a word holds varies from word to
// word, and a loop over them would pay a mispredicted exit each word.
// `to`: where the word's first place goes, moved past its last.
__attribute__((target("avx2,popcnt"))) inline void PlaceLeads(std::int32_t at, std::uint64_t leads, std::int32_t*& to) {
    const __m256i base = _mm256_set1_epi32(at);
    for (int k = 0; k < 8; ++k) {
        const auto bits = static_cast<unsigned>(leads >> 8 * k & 0xFF);
        const __m256i places =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBitPositionRows.row[k][bits])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_add_epi32(places, base));
        to += std::popcount(bits);
    }
}

// Eight lanes of 32 bits from x.
__attribute__((target("avx2"))) inline __m256i Avx2Load(const void* x) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(x));
}

// Eight 32-bit lanes, each from base + index x Scale bytes, by eight loads:
// on some processors (Intel's Xeons of 2017 to 2019 among them) the gather
// instruction takes longer than the loads, and the walk over a stretch's
// leads waited on it for half its time.
template <int Scale>
__attribute__((target("avx2"))) inline __m256i Avx2Gather(const void* base, __m256i index) {
    // The indices are never negative: taken as unsigned, each lane's
    // address needs no widening of its own.
    alignas(32) std::uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    const auto* const b = static_cast<const std::uint8_t*>(base);
    const auto lane = [b, &at](int k) {
        std::int32_t x;
        std::memcpy(&x, b + std::size_t{at[k]} * Scale, sizeof x);
        return x;
    };
    return _mm256_setr_epi32(lane(0), lane(1), lane(2), lane(3), lane(4), lane(5), lane(6), lane(7));
}

// The same with the lanes' indices read from memory, each `at[k] >> Shift`:
// taking them out of a register one by one would load the same unit as
// the lanes' shuffles.
template <int Scale, int Shift>
__attribute__((target("avx2"))) inline __m256i Avx2GatherAt(const void* base, const std::int32_t* at) {
    const auto* const b = static_cast<const std::uint8_t*>(base);
    const auto lane = [b, at](int k) {
        std::int32_t x;
        std::memcpy(&x, b + std::size_t{static_cast<std::uint32_t>(at[k]) >> Shift} * Scale, sizeof x);
        return x;
    };
    return _mm256_setr_epi32(lane(0), lane(1), lane(2), lane(3), lane(4), lane(5), lane(6), lane(7));
}

// The 32 bits from byte `at` of the sector at b, at of the eight lanes, as
// the lanes' bytes from there (zeros past the sector's end).
__attribute__((target("avx2"))) inline __m256i Avx2SectorWords(const std::uint8_t* b, __m256i at) {
    const __m256i from = _mm256_min_epi32(at, _mm256_set1_epi32(CardSectorDecoder::kSectorBytes - 4));
    const __m256i words = Avx2Gather<1>(b, from);
    return _mm256_srlv_epi32(words, _mm256_slli_epi32(_mm256_sub_epi32(at, from), 3));
}

// The walk over the leads PlaceLeads placed in the sector at b, eight to
// a register: each lead's interval and data bytes from its bytes (as
// Avx512Leads), and Q before it; each segment between two leads adds (its
// length) x v less Q at its lead x (its lead's distance to the next) in
// the lanes; the segment open where the stretch starts and the one its
// last lead leaves open go through scalar registers. A segment between two
// leads that could fall below the range sets its bit in `fails` (bit j:
// from lead j to j + 1). `Fours`: a lead of four data bytes may be among
// them (then one more gather a register, for their fifth bytes). True
// when it set a bit in `fails`. `Inside`: every lead's bytes read (four, or eight with `Fours`) lie inside
// the sector, and the places past the last lead hold places inside it too:
// the lanes then read the places and the bytes as they stand.
template <bool Fours, bool Inside>
__attribute__((target("avx2,bmi,bmi2"))) bool Avx2LeadSums(const std::uint8_t* b, LeadWalk& walk,
                                                           std::uint64_t* fails) {
    const int m = walk.count;
    if (m == 0) {
        walk.floor += walk.falls;
        return false;
    }
    const std::int64_t p0 = walk.places[0];
    if (walk.floor + walk.fallsBefore[p0 / 64 + 1] < 0) [[unlikely]]
        walk.check[walk.checks++] = {walk.from, walk.lead, p0, walk.v};
    walk.taken += static_cast<std::uint64_t>(p0 - walk.from) * static_cast<std::uint64_t>(walk.v) -
                  static_cast<std::uint64_t>(p0 - walk.lead) * static_cast<std::uint64_t>(walk.ql);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), count = _mm256_set1_epi32(m);
    const __m256i inner = _mm256_set1_epi32(m - 1);
    const __m256i lo = _mm256_set1_epi32(LanesLow(walk.lo));
    const __m256i every = _mm256_set1_epi32(walk.lo > kLanesLow ? -1 : 0);
    const __m256i before = Avx2Load(walk.fallsBefore), upTo = Avx2Load(walk.fallsBefore + 1);
    // Of a lead's top three bits (4 to 7): the shift down that leaves its
    // interval of the word its four bytes make (see below; a lead of four
    // data bytes takes its fifth byte apart), and its data bytes' count.
    const __m256i shifts = _mm256_setr_epi32(0, 0x0000070E, 0, 0, 0, 0x0000070E, 0, 0);
    const __m256i counts = _mm256_setr_epi32(0, 0x04030201, 0, 0, 0, 0x04030201, 0, 0);
    const __m256i places = _mm256_set1_epi32(CardSectorDecoder::kSectorBytes - 1);
    __m256i wide = _mm256_setzero_si256(), narrow = wide, most = wide, v = wide, q = wide, n = wide;
    __m256i at = lanes;
    unsigned any = 0;
    for (int j = 0; j < m; j += 8, at = _mm256_add_epi32(at, _mm256_set1_epi32(8))) {
        const __m256i valid = _mm256_cmpgt_epi32(count, at), in = _mm256_cmpgt_epi32(inner, at);
        // Lanes past the last lead read inside the sector all the same.
        const __m256i p = Inside ? Avx2Load(walk.places + j) : _mm256_and_si256(Avx2Load(walk.places + j), places);
        const __m256i pn = Avx2Load(walk.places + j + 1);
        // Q before the lead in the low 16 bits (the next pair's above).
        q = Inside ? Avx2GatherAt<2, 1>(walk.pairs, walk.places + j)
                   : Avx2Gather<2>(walk.pairs, _mm256_srli_epi32(p, 1));
        // The lead and the three bytes after it in one read: the lead's
        // five bits and their seven bits each as one word, the lead on top,
        // of which a lead of up to three data bytes keeps its own.
        const __m256i code = Inside ? Avx2GatherAt<1, 0>(b, walk.places + j) : Avx2SectorWords(b, p);
        const __m256i x = _mm256_madd_epi16(
            _mm256_maddubs_epi16(_mm256_set1_epi16(0x0180), _mm256_and_si256(code, _mm256_set1_epi32(0x7F7F7F1F))),
            _mm256_set1_epi32(0x00014000));
        const __m256i top = _mm256_and_si256(_mm256_srli_epi32(code, 5), _mm256_set1_epi32(7));
        n = _mm256_shuffle_epi8(counts, top);
        v = _mm256_srlv_epi32(x, _mm256_shuffle_epi8(shifts, top));
        if constexpr (Fours) {
            // Its four bits (bit 4 of such a lead is 0) and its four data
            // bytes fill 32 bits.
            const __m256i fifth =
                _mm256_and_si256(Inside ? Avx2GatherAt<1, 0>(b + 4, walk.places + j)
                                        : Avx2SectorWords(b, _mm256_add_epi32(p, _mm256_set1_epi32(4))),
                                 _mm256_set1_epi32(0x7F));
            v = _mm256_blendv_epi8(v, _mm256_or_si256(_mm256_slli_epi32(x, 7), fifth),
                                   _mm256_cmpeq_epi32(top, _mm256_set1_epi32(7)));
        }
        const __m256i length = _mm256_and_si256(in, _mm256_sub_epi32(pn, _mm256_add_epi32(p, n)));
        wide = _mm256_add_epi64(
            wide, _mm256_add_epi64(_mm256_mul_epu32(length, v),
                                   _mm256_mul_epu32(_mm256_srli_epi64(length, 32), _mm256_srli_epi64(v, 32))));
        // The distance below 2^15 and 0 above: one multiply-add of words.
        narrow = _mm256_sub_epi32(narrow, _mm256_madd_epi16(_mm256_and_si256(in, _mm256_sub_epi32(pn, p)), q));
        most = _mm256_max_epu32(most, _mm256_and_si256(valid, v));
        // The falls of the words from the lead's to the next lead's.
        const __m256i falls = _mm256_sub_epi32(_mm256_permutevar8x32_epi32(upTo, _mm256_srli_epi32(pn, 6)),
                                               _mm256_permutevar8x32_epi32(before, _mm256_srli_epi32(p, 6)));
        const __m256i below = _mm256_or_si256(every, _mm256_cmpgt_epi32(lo, _mm256_add_epi32(v, falls)));
        const auto bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(in, below))));
        fails[j / 64] |= std::uint64_t{bits} << (j % 64);
        any |= bits;
    }
    alignas(32) std::uint64_t w[4];
    alignas(32) std::int32_t x[8], qs[8], ns[8];
    alignas(32) std::uint32_t y[8], vs[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(w), wide);
    _mm256_store_si256(reinterpret_cast<__m256i*>(x), narrow);
    _mm256_store_si256(reinterpret_cast<__m256i*>(y), most);
    _mm256_store_si256(reinterpret_cast<__m256i*>(vs), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(qs), q);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ns), n);
    std::uint64_t taken = walk.taken + w[0] + w[1] + w[2] + w[3];
    for (const std::int32_t a : x) taken += static_cast<std::uint64_t>(std::int64_t{a});
    walk.taken = taken;
    for (const std::uint32_t a : y) walk.most = std::max<std::int64_t>(walk.most, a);
    // The segment the last lead opens stays open.
    const int l = m - 1, lane = l % 8;
    walk.v = vs[lane];
    walk.ql = static_cast<std::int16_t>(qs[lane]);
    walk.floor = walk.v - walk.lo + walk.falls - walk.fallsBefore[walk.places[l] / 64];
    walk.lead = walk.places[l];
    walk.from = walk.places[l] + ns[lane];
    return any != 0;
}

// The 64 bytes of `bits`, each all ones where its bit is set: bits 0 to 31
// in `low`, 32 to 63 in `high` (one broadcast for both).
__attribute__((target("avx2"))) inline void Avx2ByteMasks(std::uint64_t bits, __m256i& low, __m256i& high) {
    const __m256i lowSelect = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                               3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i highSelect = _mm256_add_epi8(lowSelect, _mm256_set1_epi8(4));
    const __m256i bit = _mm256_set1_epi64x(0x8040201008040201LL);
    const __m256i spread = _mm256_set1_epi64x(static_cast<long long>(bits));
    low = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(spread, lowSelect), bit), bit);
    high = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(spread, highSelect), bit), bit);
}

// The running sums of the sixteen words of x from `carry` (in every word),
// stored at `to`.
__attribute__((target("avx2"))) inline __m256i Avx2Running(__m256i x, __m256i carry, std::int16_t* to) {
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
    const __m256i low = _mm256_shuffle_epi8(x, _mm256_set1_epi16(0x0F0E));
    x = _mm256_add_epi16(_mm256_add_epi16(x, carry), _mm256_permute2x128_si256(low, low, 0x08));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), x);
    return x;
}

// The last of the sixteen words in every word.
__attribute__((target("avx2"))) inline __m256i Avx2Last(__m256i x) {
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, _mm256_set1_epi16(0x0F0E)), 0xFF);
}

// The falls of the 64 changes of lo and hi (signed bytes), in the four
// quadwords: each byte's two changes' falls, together at most 128, in one
// byte (as 128 less them: the least of each change and 0, added, plus 128),
// and one sum of differences from 128.
__attribute__((target("avx2"))) inline __m256i Avx2Falls(__m256i lo, __m256i hi) {
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i both = _mm256_add_epi8(_mm256_min_epi8(lo, zero), _mm256_min_epi8(hi, zero));
    return _mm256_sad_epu8(_mm256_xor_si256(both, half), half);
}

// What Avx2Words carries from word to word of LeadWalk's.
struct WordsCarry {
    int falls;
    std::uint64_t fours;
    std::int32_t* to;
};

// The codes and sums of word w of a sector (at b), 32 bytes a step. Q so
// far in every word of `carry`, and the lanes of WordSums' `placed` (each
// change times its place in the sector), stay in registers from word to
// word; `base` holds the word's place 64 w in each of its words. The
// falls of the words so far, the leads of four data bytes and where the
// next lead's place goes are carried in `words` (LeadWalk's, kept out of
// memory while the words are walked).
__attribute__((target("avx2,bmi,bmi2,popcnt"))) inline WordCodes Avx2Word(
    const std::uint8_t* b, int w, int limit, const std::uint64_t* tops, std::uint64_t range, std::uint64_t spill,
    LeadWalk& k, WordsCarry& words, __m256i& carry, __m256i& placedLanes, __m256i base) {
    const std::uint8_t* const at = b + 64 * w;
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    const LeadMasks masks = Avx2LeadMasks(lo, hi, tops[w]);
    const WordCodes c = CodesOf(w, limit, tops[w], tops[w + 1], masks, range, spill);
    const __m256i flip = _mm256_set1_epi8(0x40), ones = _mm256_set1_epi8(1);
    const __m256i offsets = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                             21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    // The changes as signed bytes, 0 where no change stands.
    __m256i lowMask, highMask;
    Avx2ByteMasks(c.changes, lowMask, highMask);
    const __m256i low = _mm256_and_si256(_mm256_sub_epi8(_mm256_xor_si256(lo, flip), flip), lowMask);
    const __m256i high = _mm256_and_si256(_mm256_sub_epi8(_mm256_xor_si256(hi, flip), flip), highMask);
    const __m256i pairsLow = _mm256_maddubs_epi16(ones, low), pairsHigh = _mm256_maddubs_epi16(ones, high);
    const __m256i q = Avx2Last(Avx2Running(pairsLow, carry, k.pairs + 32 * w));
    carry = Avx2Last(Avx2Running(pairsHigh, q, k.pairs + 32 * w + 16));
    // Each change times its place: the high half's places 32 more, and
    // every change's 64 w (from the pairs' sums).
    const __m256i placed = _mm256_add_epi16(_mm256_maddubs_epi16(offsets, low),
                                            _mm256_maddubs_epi16(_mm256_add_epi8(offsets, _mm256_set1_epi8(32)), high));
    placedLanes =
        _mm256_add_epi32(placedLanes, _mm256_add_epi32(_mm256_madd_epi16(placed, _mm256_set1_epi16(1)),
                                                       _mm256_madd_epi16(_mm256_add_epi16(pairsLow, pairsHigh), base)));
    const __m256i falls = Avx2Falls(low, high);
    const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(falls), _mm256_extracti128_si256(falls, 1));
    words.falls -= static_cast<int>(_mm_cvtsi128_si64(_mm_add_epi64(two, _mm_unpackhi_epi64(two, two))));
    k.fallsBefore[w + 1] = words.falls;
    words.fours |= masks.four & c.leads;
    PlaceLeads(64 * w, c.leads, words.to);
    return c;
}

// The words of a stretch from `first` (before `end`, the limit plus one)
// up to its stop, which it returns: each word's codes and sums, its leads
// placed on the walk, and in s.placed the t c_t of its changes. One
// loop, its steps inlined: a word costs little more than the call of a step.
// Nothing is noted for an exact check here (the leads' lanes do that).
__attribute__((target("avx2,bmi,bmi2,popcnt"))) int Avx2Words(const std::uint8_t* b, int first, int end, int limit,
                                                              const std::uint64_t* tops, WordSums& s, LeadWalk& k) {
    std::uint64_t spill = 0;
    int stop = end;
    __m256i carry = _mm256_set1_epi16(s.q[32]);
    __m256i* const lanes = reinterpret_cast<__m256i*>(s.placed);
    __m256i placedLanes = _mm256_load_si256(lanes);
    // The word's place 64 w in every word.
    __m256i base = _mm256_set1_epi16(static_cast<short>(64 * (first / 64)));
    const __m256i step = _mm256_set1_epi16(64);
    k.fallsBefore[first / 64] = k.falls;
    WordsCarry words{k.falls, k.fours, k.places + k.count};
    // The bytes of each word from `first` up to `end`.
    std::uint64_t range = ~std::uint64_t{0} << first % 64;
    for (int w = first / 64; w * 64 < stop; ++w, base = _mm256_add_epi16(base, step), range = ~std::uint64_t{0}) {
        if (end - 64 * w < 64) range &= (std::uint64_t{1} << (end - 64 * w)) - 1;
        const WordCodes c = Avx2Word(b, w, limit, tops, range, spill, k, words, carry, placedLanes, base);
        spill = c.spill;
        if (c.stop < 64) stop = 64 * w + c.stop;
    }
    k.falls = words.falls;
    k.fours = words.fours;
    k.count = static_cast<int>(words.to - k.places);
    s.q[32] = static_cast<std::int16_t>(_mm256_cvtsi256_si32(carry));
    _mm256_store_si256(lanes, placedLanes);
    return stop;
}

// GCC 12 warns about the undefined upper halves inside its own AVX-512
// intrinsics.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
// The running sums of the 32 words of x from `carry` (in every word),
// stored at `to`.
__attribute__((target("avx512f,avx512bw"))) inline __m512i Avx512Running(__m512i x, __m512i carry, std::int16_t* to) {
    const __m512i zero = _mm512_setzero_si512();
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 2));
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 4));
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 8));
    // Each quarter's total throughout it, summed over the quarters before.
    const __m512i t = _mm512_shuffle_epi8(x, _mm512_set1_epi16(0x0F0E));
    const __m512i t2 = _mm512_add_epi16(t, _mm512_alignr_epi64(t, zero, 6));
    const __m512i t4 = _mm512_add_epi16(t2, _mm512_alignr_epi64(t2, zero, 4));
    x = _mm512_add_epi16(_mm512_add_epi16(x, carry), _mm512_alignr_epi64(t4, zero, 6));
    _mm512_storeu_si512(to, x);
    return x;
}

// The leads of word w (bits of `leads`, its bytes in `bytes`) on the walk,
// sixteen to a register: each lead's position, data bytes (over into the
// next word), interval, and Q before it (from the word's sums q, a pair of
// bytes to a word) in its lane; each segment between two of the word's
// leads adds (its length) x v less Q at its lead x (its lead's distance to
// the next) in the lanes. Only the segment open from the word before, and
// the one this word leaves open, go through scalar registers. No branch on
// the leads' count up to sixteen.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2"))) inline void Avx512Leads(
    const std::uint8_t* b, int w, std::uint64_t leads, __m512i bytes, __m512i q, const WordSums& s, LeadWalk& walk) {
    if (leads == 0) {
        walk.floor += s.falls;
        return;
    }
    const std::ptrdiff_t at = 64 * w;
    // The segment open from the word before ends at the word's first lead.
    const std::ptrdiff_t p0 = at + std::countr_zero(leads);
    if (walk.floor + s.falls < 0) [[unlikely]]
        walk.check[walk.checks++] = {walk.from, walk.lead, p0, walk.v};
    walk.taken += static_cast<std::uint64_t>(p0 - walk.from) * static_cast<std::uint64_t>(walk.v) -
                  static_cast<std::uint64_t>(p0 - walk.lead) * static_cast<std::uint64_t>(walk.ql);
    const __m512i iota =
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // Each lane's byte 0 four times, then the lead's data bytes, the first
    // on top (indices past 63 are the next word's).
    const __m512i spread = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0);
    const __m512i data = _mm512_set1_epi32(0x01020304);
    // Of a lead's top three bits (4 to 7): 7 x its data bytes, and their count.
    const __m512i sevens = _mm512_set4_epi32(0, 0, 0x1C150E07, 0), counts = _mm512_set4_epi32(0, 0, 0x04030201, 0);
    const __m512i next = _mm512_maskz_loadu_epi8(w < 7 ? ~std::uint64_t{0} : 0, b + at + 64);
    const __m512i lo = _mm512_set1_epi32(LanesLow(walk.lo) - s.falls);
    const __mmask16 every = walk.lo > kLanesLow ? 0xFFFF : 0;
    __m512i wide = _mm512_load_si512(walk.wide), narrow = _mm512_load_si512(walk.narrow);
    __m512i most = _mm512_load_si512(walk.mosts);
    __m512i positions = _mm512_maskz_compress_epi8(leads, iota);
    int left = std::popcount(leads);
    __m512i v, n, p;
    int count;
    for (;;) {
        count = std::min(left, 16);
        const auto valid = static_cast<__mmask16>(_bzhi_u32(0xFFFF, static_cast<unsigned>(count)));
        const auto inner = static_cast<__mmask16>(valid >> 1);
        p = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(positions));
        // The data bytes as one word of 28 bits, seven bits a byte.
        __m512i x = _mm512_permutex2var_epi8(bytes, _mm512_add_epi8(_mm512_shuffle_epi8(p, spread), data), next);
        x = _mm512_and_si512(x, _mm512_set1_epi8(0x7F));
        x = _mm512_madd_epi16(_mm512_maddubs_epi16(_mm512_set1_epi16(static_cast<short>(0x8001)), x),
                              _mm512_set1_epi32(0x40000001));
        const __m512i lead = _mm512_maskz_permutexvar_epi8(0x1111111111111111, p, bytes);
        const __m512i top = _mm512_srli_epi32(lead, 5), shift = _mm512_shuffle_epi8(sevens, top);
        n = _mm512_shuffle_epi8(counts, top);
        v = _mm512_or_si512(_mm512_srlv_epi32(x, _mm512_sub_epi32(_mm512_set1_epi32(28), shift)),
                            _mm512_sllv_epi32(_mm512_and_si512(lead, _mm512_set1_epi32(0x1F)), shift));
        // Q before each lead, from the pair of bytes that holds it.
        const __m512i pair = _mm512_slli_epi32(_mm512_srli_epi32(p, 1), 16);
        const __m512i ql = _mm512_srai_epi32(_mm512_permutexvar_epi16(pair, q), 16);
        // The segments from each lead to the next.
        const __m512i pn = _mm512_alignr_epi32(p, p, 1);
        const __m512i length = _mm512_maskz_sub_epi32(inner, pn, _mm512_add_epi32(p, n));
        wide = _mm512_add_epi64(
            wide, _mm512_add_epi64(_mm512_mul_epu32(length, v),
                                   _mm512_mul_epu32(_mm512_srli_epi64(length, 32), _mm512_srli_epi64(v, 32))));
        narrow = _mm512_sub_epi32(narrow, _mm512_mullo_epi32(_mm512_maskz_sub_epi32(inner, pn, p), ql));
        most = _mm512_mask_max_epu32(most, valid, most, v);
        // A segment that could fall below the range by the word's falls.
        const __mmask16 falls = _mm512_mask_cmplt_epi32_mask(inner, v, lo) | (inner & every);
        if (falls != 0) [[unlikely]] {
            alignas(64) std::int32_t ps[16], ns[16];
            alignas(64) std::uint32_t vs[16];
            _mm512_store_si512(ps, p);
            _mm512_store_si512(ns, n);
            _mm512_store_si512(vs, v);
            for (unsigned bits = falls; bits != 0; bits &= bits - 1) {
                const int j = std::countr_zero(bits);
                walk.check[walk.checks++] = {at + ps[j] + ns[j], at + ps[j], at + ps[j + 1], vs[j]};
            }
        }
        left -= 15;  // the next sixteen start at these' last lead
        if (left <= 1) break;
        positions = _mm512_permutexvar_epi8(_mm512_add_epi8(iota, _mm512_set1_epi8(15)), positions);
    }
    _mm512_store_si512(walk.wide, wide);
    _mm512_store_si512(walk.narrow, narrow);
    _mm512_store_si512(walk.mosts, most);
    // The segment the last lead opens stays open.
    const auto o = static_cast<unsigned>(63 - std::countl_zero(leads));
    const __m512i last = _mm512_set1_epi32(count - 1);
    const std::int64_t vl =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutexvar_epi32(last, v))));
    walk.v = vl;
    walk.ql = s.q[1 + o / 2];
    walk.floor = vl - walk.lo + s.falls;
    walk.lead = at + o;
    walk.from = at + o + ((b[at + o] >> 5) - 3);
}

// Adds the lanes' sums and most interval (Avx512Leads) to the walk's.
__attribute__((target("avx512f"))) void Avx512LeadTotals(LeadWalk& walk) {
    const __m512i narrow = _mm512_load_si512(walk.narrow);
    walk.taken += static_cast<std::uint64_t>(_mm512_reduce_add_epi64(_mm512_load_si512(walk.wide))) +
                  static_cast<std::uint64_t>(
                      _mm512_reduce_add_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(narrow))) +
                      _mm512_reduce_add_epi64(_mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(narrow, 1))));
    walk.most = std::max<std::int64_t>(walk.most, _mm512_reduce_max_epu32(_mm512_load_si512(walk.mosts)));
}

// The codes and sums of word w, 64 bytes a step, and its leads on the walk.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2"))) WordCodes Avx512Word(
    const std::uint8_t* b, int w, int limit, const std::uint64_t* tops, std::uint64_t range, std::uint64_t spill,
    WordSums& s, LeadWalk& k) {
    const __m512i bytes = _mm512_loadu_si512(b + 64 * w);
    const WordCodes c = CodesOf(w, limit, tops[w], tops[w + 1], Avx512LeadMasks(bytes), range, spill);
    const __m512i flip = _mm512_set1_epi8(0x40), ones = _mm512_set1_epi8(1), zero = _mm512_setzero_si512();
    const __m512i offsets =
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // The changes as signed bytes, 0 where no change stands.
    const __m512i change = _mm512_maskz_sub_epi8(c.changes, _mm512_xor_si512(bytes, flip), flip);
    s.q[0] = s.q[32];
    const __m512i q = Avx512Running(_mm512_maddubs_epi16(ones, change), _mm512_set1_epi16(s.q[0]), s.q + 1);
    const __m512i placed = _mm512_madd_epi16(_mm512_maddubs_epi16(offsets, change), _mm512_set1_epi16(1));
    __m256i* const lanes = reinterpret_cast<__m256i*>(s.placed);
    _mm256_store_si256(
        lanes, _mm256_add_epi32(_mm256_load_si256(lanes), _mm256_add_epi32(_mm512_castsi512_si256(placed),
                                                                           _mm512_extracti64x4_epi64(placed, 1))));
    // The falls: the changes below 0, each as the fall's size.
    const __m512i sizes = _mm512_sad_epu8(_mm512_max_epi8(_mm512_sub_epi8(zero, change), zero), zero);
    s.falls = -static_cast<int>(_mm512_reduce_add_epi64(sizes));
    k.falls += s.falls;
    Avx512Leads(b, w, c.leads, bytes, q, s, k);
    return c;
}
#pragma GCC diagnostic pop

// The top bits of a sector's 512 bytes, 64 to a word, 32 bytes a step.
__attribute__((target("avx2"))) void Avx2Tops(const std::uint8_t* b, std::uint64_t* tops) {
    for (int w = 0; w < 8; ++w) {
        const std::uint8_t* p = b + w * 64;
        const auto lo =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
        const auto hi = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))));
        tops[w] = std::uint64_t{hi} << 32 | lo;
    }
}

// The same, 64 bytes a step.
__attribute__((target("avx512f,avx512bw"))) void Avx512Tops(const std::uint8_t* b, std::uint64_t* tops) {
    for (int w = 0; w < 8; ++w) tops[w] = _mm512_movepi8_mask(_mm512_loadu_si512(b + w * 64));
}
#endif

// The top bit of each zero byte of a little-endian word, and perhaps of
// bytes above one: the lowest bit set is the first zero byte's.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kTops = 0x8080808080808080ULL;
    return (word - kOnes) & ~word & kTops;
}

#if defined(__x86_64__)
// Of the 32 bytes at p, those that are 0x00 or 0xFF.
__attribute__((target("avx2"))) inline std::uint32_t Avx2WaveEnds(const std::uint8_t* p) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_setzero_si256()), _mm256_cmpeq_epi8(x, _mm256_set1_epi8(-1)))));
}

// The first byte from i up to end (at least 32) that is 0x00 or 0xFF, else
// end, 32 bytes a step; the last step is the 32 bytes that end at end.
__attribute__((target("avx2,bmi"))) int Avx2WaveSamplesEnd(const std::uint8_t* b, int i, int end) {
    for (; i + 32 <= end; i += 32)
        if (const std::uint32_t m = Avx2WaveEnds(b + i); m != 0) return i + std::countr_zero(m);
    if (i < end)
        if (const std::uint32_t m = Avx2WaveEnds(b + end - 32) >> (i - (end - 32)); m != 0)
            return i + std::countr_zero(m);
    return end;
}
#endif

// Microseconds from 2000-01-01 12:00:00 of a packed seven-byte module time.
std::int64_t PackedMicroseconds(const std::uint8_t* p) {
    VRTkorvo k;
    k.SetFields(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    return k.ToVRT64().GetValue() - VRTkorvo::Epoch;
}

}  // namespace

CardSectorDecoder::CardSectorDecoder()
    : epoch(VRTkorvo::Epoch), payload_(new std::uint8_t[kSectorBytes]()), vectorLevel_(platform::VectorLevel()) {
    Reset();
}

void CardSectorDecoder::Reset() {
    readIndex = 0;
    buffer = nullptr;
    payloadLength = 0;
    previousInterval = 0;
    intervalSum = 0;
    crcMode = -1;
    crcPassed = crcKnownGood = false;
    knownStops = nullptr;
    knownStretches = nullptr;
    nextSectors = nullptr;
    topsOf_ = stretchless_ = nullptr;
    limit = 511;
    waveMode = false;
    pairAt = 0;
}

void CardSectorDecoder::AttachSector(const std::uint8_t* sector) {
    Reset();
    buffer = sector;
}

void CardSectorDecoder::FollowFrom(const CardSectorDecoder& other) {
    AttachSector(other.buffer);
    readIndex = other.readIndex;
    limit = other.limit;
    crcMode = other.crcMode;
    waveMode = other.waveMode;
    previousInterval = other.previousInterval;
    nextSectors = other.nextSectors;
    pairAt = other.pairAt;
}

bool CardSectorDecoder::CheckCrc(int mode) const {
    if (mode != 1) return false;
    const std::uint16_t stored = static_cast<std::uint16_t>(buffer[510] | buffer[511] << 8);
    return calc_.Crc16Ccitt(buffer, 510) == stored;
}

bool CardSectorDecoder::ReadSignatureSector() {
    if (!card::HasFullSignature(buffer)) return false;
    const card::SignatureSector s = card::SignatureSector::Read(buffer);
    value3 = s.sectorCount;
    timeA = s.StartTime();
    timeB = VRT64(s.BeginMicroseconds());
    timeC = VRT64(s.EndMicroseconds());
    return true;
}

bool CardSectorDecoder::FindCrcOnRecord() {
    // The search decodes records; what it decodes must not count as read:
    // intervals would otherwise enter the sum twice and a wave or restart
    // record would change the mode of the real pass. Wave mode is off for
    // the search because the setting is a record wherever it stands.
    const int savedLimit = limit;
    const bool savedWave = waveMode;
    const std::int64_t savedPrevious = previousInterval, savedSum = intervalSum, savedInterval = interval;
    const std::int32_t v1 = value1, v2 = value2;
    const std::uint32_t v3 = value3;
    const int savedOffset = recordOffset;
    const VRT64 a = timeA, b = timeB, c = timeC;
    const std::int8_t savedCode = lastCode;
    char savedText[16];
    std::uint8_t savedStamp[8];
    std::memcpy(savedText, text, sizeof text);
    std::memcpy(savedStamp, timeBytes, sizeof timeBytes);

    searching_ = true;
    waveMode = false;
    bool found = false;
    readIndex = 0;
    while (readIndex < 510) {
        const int event = DecodeRecord();
        if (event == E::CrcMode && value1 == 1) {
            found = true;
            break;
        }
        ++readIndex;
    }
    searching_ = false;

    limit = savedLimit;
    waveMode = savedWave;
    previousInterval = savedPrevious;
    intervalSum = savedSum;
    interval = savedInterval;
    value1 = v1;
    value2 = v2;
    value3 = v3;
    recordOffset = savedOffset;
    timeA = a;
    timeB = b;
    timeC = c;
    lastCode = savedCode;
    std::memcpy(text, savedText, sizeof text);
    std::memcpy(timeBytes, savedStamp, sizeof timeBytes);
    readIndex = 0;
    return found;
}

int CardSectorDecoder::NextEventGeneral() {
    if (readIndex >= kSectorBytes) return E::BeyondLimit;
    if (readIndex > limit) {
        ++readIndex;
        return E::Filler;
    }
    if (readIndex == 0) return StartSector();
    return DecodeRecord();
}

int CardSectorDecoder::StartSector() {
    topsOf_ = stretchless_ = nullptr;  // the bytes may be another sector's now
    pairAt = 0;
    const std::uint8_t type = buffer[5];
    crcPassed = false;
    if (type == SectorType::WithCrc) {
        if (!crcKnownGood && !CheckCrc(1)) return E::CrcMismatch;
        crcPassed = true;
        limit = 509;
        if (crcMode != 1) {
            if (!FindCrcOnRecord()) return E::CrcModeMissing;
            crcMode = 1;
        }
    } else if (type == SectorType::WithoutCrc) {
        crcMode = 0;
        limit = 511;
    } else {
        if (crcMode != -1 || !ReadSignatureSector()) return E::BadSectorType;
        limit = 511;
        return E::Signature;
    }
    if (buffer[510] != 0xFF || buffer[511] != 0xFF) limit = 509;
    // A data sector opens with its header: its record without the checks
    // of a record elsewhere in the sector.
    if (buffer[0] != RecordCode::SectorHeader || IsTableSector()) return DecodeRecord();
    lastCode = static_cast<std::int8_t>(RecordCode::SectorHeader);
    recordOffset = 1;
    return SectorHeaderRecord();
}

int CardSectorDecoder::SectorHeaderRecord() {
    const std::uint8_t* const r = buffer + readIndex;
    value3 = le::U32(r + 1);
    const std::uint8_t type = r[5];
    readIndex += 6;
    return type == SectorType::WithCrc || type == SectorType::WithoutCrc ? E::SectorHeader : E::BadHeaderType;
}

std::int64_t CardSectorDecoder::TakeStamp(const std::uint8_t* p) {
    std::memcpy(timeBytes, p, 8);
    return PackedMicroseconds(p);
}

void CardSectorDecoder::CopyPayload(int from, int length) {
    if (searching_) return;
    std::memcpy(payload_.get(), buffer + from, static_cast<std::size_t>(length));
    payloadLength = length;
}

int CardSectorDecoder::DecodeRecord() {
    if (readIndex > 511) {
        readIndex = kSectorBytes;
        return E::BeyondLimit;
    }
    const std::uint8_t code = buffer[readIndex];
    lastCode = static_cast<std::int8_t>(code);
    if (IsTableSector()) {
        readIndex = kSectorBytes;
        return E::TableSector;
    }
    if (waveMode && readIndex >= 15) {
        ++readIndex;
        if (code == 0x00) {
            waveMode = false;
            return E::Filler;
        }
        if (code == 0xFF) return E::Filler;
        lastCode = static_cast<std::int8_t>(code - 128);
        value1 = (code - 128) * 256;
        return E::WaveSample;
    }
    if (code < RecordCode::SectorHeader) return DecodeInterval(code);
    if (code == RecordCode::Filler) {
        recordOffset = readIndex;
        ++readIndex;
        return E::Filler;
    }
    return RecordEvent(code);
}

int CardSectorDecoder::RecordEvent(std::uint8_t code) {
    lastCode = static_cast<std::int8_t>(code);
    recordOffset = readIndex + 1;
    const std::uint8_t* r = buffer + readIndex;
    switch (code) {
    case RecordCode::SectorHeader:
        if (BeyondLimit(5)) break;
        return SectorHeaderRecord();
    case RecordCode::Restart:
    case RecordCode::DataEnd:
    case RecordCode::Overflow:
    case RecordCode::CardError:
    case RecordCode::Powerdown:
    case RecordCode::ClockCheck:
    case RecordCode::WaveStart:
    case RecordCode::WaveEnd: {
        constexpr int n = FixedRecords::kStampedLength;
        if (BeyondLimit(n - 1)) break;
        readIndex += n;
        if (r[n - 1] != 0xFF) return E::MissingFF;
        const std::int64_t stamp = TakeStamp(r + 1);
        timeA = epoch + stamp;
        switch (code) {
        case RecordCode::Restart:
            previousInterval = 0;
            intervalSum = 0;
            waveMode = false;
            timeB = VRT64(stamp);
            return E::Restart;
        case RecordCode::DataEnd: timeB = VRT64(stamp); return E::DataEnd;
        case RecordCode::Overflow: timeB = VRT64(stamp); return E::Overflow;
        case RecordCode::CardError: timeB = VRT64(stamp); return E::CardError;
        case RecordCode::Powerdown: timeB = VRT64(stamp); return E::Powerdown;
        case RecordCode::ClockCheck: timeB = VRT64(stamp); return E::ClockCheck;
        case RecordCode::WaveStart: waveMode = true; return E::WaveStart;
        default: waveMode = false; return E::WaveEnd;
        }
    }
    case RecordCode::TimePair: return DecodeTimePair();
    case RecordCode::Gps: return DecodeGps();
    case RecordCode::ElkBlock: {
        // The block's fixed offsets hold only for a record at offset 6.
        if (readIndex != 6) {
            readIndex = kSectorBytes;
            return E::BlockNoHeader;
        }
        readIndex += 9;
        if (r[8] != 0xFF) return E::MissingFF;
        const std::int64_t stamp = TakeStamp(r + 1);
        readIndex = kSectorBytes;
        if (buffer[15] != 0xFA || buffer[16] != 0x02 || buffer[31] != 0xFF) return E::BlockNoHeader;
        timeA = epoch + stamp;
        timeB = VRT64(stamp);
        CopyText(text, buffer + 17, 14, false);
        CopyPayload(32, 480);
        return E::ElkBlock;
    }
    case RecordCode::Setting:
        // The CRC-mode setting of every sector with a CRC, whole, without
        // the checks of the other settings.
        if (AtCrcModeSetting()) {
            value1 = static_cast<std::int8_t>(r[2]);
            readIndex += FixedRecords::Length(RecordCode::Setting, SettingCode::CrcMode);
            return E::CrcMode;
        }
        return DecodeSetting();
    case RecordCode::MoistrixBlock: {
        if (BeyondLimit(8)) break;
        const bool closed = r[8] == 0xFF;
        readIndex = kSectorBytes;
        if (!closed) return E::MissingFF;
        if (buffer[16] != 0xFA || buffer[19] != 0xFF) return E::BlockNoHeader;
        timeA = epoch + TakeStamp(r + 1);
        value1 = static_cast<std::int8_t>(buffer[17]);
        value2 = static_cast<std::int8_t>(buffer[18]);
        CopyPayload(32, 480);
        return E::MoistrixBlock;
    }
    case RecordCode::Id: {
        constexpr int n = FixedRecords::Length(RecordCode::Id);
        if (BeyondLimit(n - 1)) break;
        if (r[n - 1] != 0xFF) {
            readIndex += 1;
            return E::MissingFF;
        }
        interval = static_cast<std::int64_t>(std::uint64_t{le::U32(r + 1)} | std::uint64_t{le::U32(r + 5)} << 32);
        CopyText(text, r + 9, 8, true);
        readIndex += n;
        return E::Id;
    }
    default: break;
    }
    readIndex = kSectorBytes;
    return E::BeyondLimit;
}

int CardSectorDecoder::FixedRecordLength(int at) const {
    if (at <= 0 || at > limit) return 0;
    const FixedRecords::Kind* k = FixedRecords::Of(buffer + at, limit - at + 1);
    return k ? k->length : 0;
}

bool CardSectorDecoder::HeaderBegins(int from, int to, bool strict) const {
    const std::uint8_t own = buffer[5];
    const std::uint32_t number = le::U32(buffer + 1);
    to = std::min(to, limit - 4);  // its type byte within the limit
    for (int i = std::max(from, 1); i < to; ++i) {
        if (buffer[i] != RecordCode::SectorHeader) continue;
        const std::uint8_t type = buffer[i + 5];
        if (!strict) {
            if (type == SectorType::WithCrc || type == SectorType::WithoutCrc) return true;
        } else if (type == own && le::U32(buffer + i + 1) - number + kNearHeader <= 2u * kNearHeader) {
            return true;
        }
    }
    return false;
}

bool CardSectorDecoder::HeaderByteIn(int from, int end) const {
    int i = from;
    for (; i + 8 <= end; i += 8)
        if (HeaderBytes(le::U64(buffer + i)) != 0) return true;
    for (; i < end; ++i)
        if (buffer[i] == RecordCode::SectorHeader) return true;
    return false;
}

void CardSectorDecoder::StepRecord() {
    const int at = readIndex;
    const std::uint8_t code = buffer[at];
    // A record of a time stamp and its closing byte: every sector holds
    // its clock record.
    constexpr std::uint32_t kStamped = FixedRecords::kStampedCodes;
    constexpr int n = FixedRecords::kStampedLength;
    if (code == RecordCode::Setting && AtCrcModeSetting()) {
        // The CRC-mode setting of every sector with a CRC.
        readIndex = at + FixedRecords::Length(RecordCode::Setting, SettingCode::CrcMode);
        return;
    }
    if (!(kStamped >> (code - 0xF0) & 1) || BeyondLimit(n - 1)) {
        RecordEvent(code);
        return;
    }
    readIndex = at + n;
    if (buffer[at + n - 1] != 0xFF) return;
    if (code == RecordCode::Restart) {
        previousInterval = 0;
        intervalSum = 0;
        waveMode = false;
    } else if (code == RecordCode::WaveStart) {
        waveMode = true;
    } else if (code == RecordCode::WaveEnd) {
        waveMode = false;
    }
}

void CardSectorDecoder::MarkTops() {
    topsOf_ = buffer;
#if defined(__x86_64__)
    if (vectorLevel_ >= platform::kVectorAvx512) return Avx512Tops(buffer, tops_);
    if (vectorLevel_ >= platform::kVectorAvx2) return Avx2Tops(buffer, tops_);
#endif
    // Each byte's top bit gathered into one byte of the product's top.
    constexpr std::uint64_t kTops = 0x8080808080808080ULL, kGather = 0x0002040810204081ULL;
    for (int w = 0; w < kSectorBytes / 64; ++w) {
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= ((le::U64(buffer + w * 64 + k * 8) & kTops) * kGather >> 56) << (8 * k);
        tops_[w] = bits;
    }
}

int CardSectorDecoder::NextTop(int i, int end) {
    const std::uint64_t* tops = Tops();
    int w = i / 64;
    std::uint64_t bits = tops[w] >> (i % 64);
    if (bits == 0) {
        for (++w; w * 64 < end && tops[w] == 0; ++w) {
        }
        if (w * 64 >= end) return end;
        i = w * 64;
        bits = tops[w];
    }
    return std::min(i + std::countr_zero(bits), end);
}

int CardSectorDecoder::RunEnd() {
    const int end = RunBound();
    return end <= readIndex ? readIndex : NextTop(readIndex, end);
}

bool CardSectorDecoder::MakesStops() const {
#if defined(__x86_64__)
    return vectorLevel_ >= platform::kVectorAvx2;
#else
    return false;
#endif
}

void CardSectorDecoder::SectorStops(const std::uint8_t* sector, std::uint64_t (&stops)[kStopWords]) const {
#if defined(__x86_64__)
    if (vectorLevel_ >= platform::kVectorAvx512) {
        std::uint64_t tops[kStopWords + 1];
        tops[kStopWords] = 0;
        Avx512Tops(sector, tops);
        for (int w = 0; w < kStopWords; ++w) stops[w] = Avx512Stops(sector + w * 64, tops[w], tops[w + 1]);
    } else if (vectorLevel_ >= platform::kVectorAvx2) {
        Avx2SectorStops(sector, stops);
    }
#else
    (void)sector;
    (void)stops;
#endif
}

int CardSectorDecoder::SkipIntervalCodes() {
    const int first = readIndex;
#if defined(__x86_64__)
    if ((knownStops || vectorLevel_ >= platform::kVectorAvx2) && !waveMode) {
        // The walk's stop from the sector's masks: the first record or
        // damaged code from `first` on, before the limit.
        const int end = limit + 1;
        int stop = end;
        if (const std::uint64_t* const known = knownStops) {
            // Most walks meet no stop up to the limit.
            const int words = (end + 63) / 64;
            int w = first / 64;
            std::uint64_t bits = known[w] & ~std::uint64_t{0} << first % 64;
            while (bits == 0 && ++w < words) bits = known[w];
            if (bits != 0) stop = std::min(w * 64 + std::countr_zero(bits), end);
        } else if (vectorLevel_ < platform::kVectorAvx512) {
            stop = Avx2FirstStop(buffer, first, end);
        } else {
            const std::uint64_t* const tops = Tops();
            for (int w = first / 64; w * 64 < end; ++w) {
                // Only a byte with its top bit set can stop the walk, from
                // `first` up to the limit.
                std::uint64_t from = ~std::uint64_t{0} << (w == first / 64 ? first % 64 : 0);
                if (end - w * 64 < 64) from &= (std::uint64_t{1} << (end - w * 64)) - 1;
                if ((tops[w] & from) == 0) continue;
                const std::uint64_t bits = from & Avx512Stops(buffer + w * 64, tops[w], tops[w + 1]);
                if (bits != 0) {
                    stop = std::min(w * 64 + std::countr_zero(bits), end);
                    break;
                }
            }
        }
        // A code cut by the limit stops it too; only a lead in the last
        // four bytes can be.
        for (int at = std::max(first, limit - (DatIntervalCode::kLongest - 2)); at < stop; ++at)
            if (buffer[at] >= 0x80 && at + DatIntervalCode::DataBytes(buffer[at]) > limit) stop = at;
        readIndex = stop;
        return stop - first;
    }
#endif
    // As NextEvent's one-byte path: the lead bytes stand before the wave
    // samples; a longer code's data may reach up to the limit. The data
    // bytes of a valid code have no top bit, so the bytes with one are the
    // leads, one after the other, up to the first record, cut code or
    // damaged one.
    const int end = CodesEnd();
    const std::uint64_t* tops = Tops();
    int reach = first;  // where the codes walked so far end
    for (int w = first / 64; w * 64 < end; ++w) {
        std::uint64_t bits = tops[w] & (~std::uint64_t{0} << (w == first / 64 ? first % 64 : 0));
        for (; bits != 0; bits &= bits - 1) {
            const int at = w * 64 + std::countr_zero(bits);
            if (at >= end) break;
            const std::uint8_t lead = buffer[at];
            const int more = DatIntervalCode::DataBytes(lead);
            unsigned data = 0;
            for (int k = 1; k <= more && at + k < kSectorBytes; ++k) data |= buffer[at + k];
            if (lead >= 0xF0 || at + more > limit || data >= 0x80) {
                readIndex = at;
                return at - first;
            }
            reach = at + 1 + more;
        }
    }
    readIndex = std::max(reach, end);
    return readIndex - first;
}

int CardSectorDecoder::TakeKnownStretch(const KnownStretches& known, std::int64_t low, std::int64_t high,
                                        std::int64_t& sum) {
    const int first = readIndex;
    if (known.low != low || known.high != high || waveMode || !(known.at[first / 64] >> (first % 64) & 1)) return -1;
    // A sector holds a few stretches.
    const KnownStretch* at = known.stretch;
    while (at->from != first) ++at;
    const KnownStretch& s = *at;
    const std::int64_t previous = previousInterval;
    // Far from the ends of the range no sum below wraps.
    if (s.limit != limit || previous <= -kNear || previous >= kNear) return -1;
    std::uint64_t taken = 0;
    std::int64_t last = previous;
    int lastOffset = -1;
    if (s.changes > 0) {
        // The first run's intervals are previous plus its running sums.
        if (previous + s.least < low || previous + s.most >= high) return -1;
        taken = static_cast<std::uint64_t>(previous) * static_cast<std::uint64_t>(s.changes) +
                static_cast<std::uint64_t>(s.runningSums);
        last = previous + s.q;
        lastOffset = first + s.changes - 1;
    }
    if (s.rest > 0) {
        taken += s.restSum;
        last = s.restLast;
        lastOffset = s.lastOffset;
    }
    if (lastOffset >= 0) Took(lastOffset, last, taken, sum);
    readIndex = first + s.changes + s.rest;
    return s.changes + s.rest;
}

void CardSectorDecoder::FindStretches(std::int64_t low, std::int64_t high, KnownStretches& into,
                                      std::vector<KnownStretch>& list) {
    into.low = low;
    into.high = high;
    std::fill(std::begin(into.at), std::end(into.at), 0);
    into.stretch = nullptr;
    readIndex = 0;
    crcKnownGood = true;
    knownStops = nullptr;
    knownStretches = nullptr;
    StartSector();
    // A sector the pass leaves at its start (a failed check) has none.
    while (readIndex > 0 && readIndex < kSectorBytes) {
        if (AtRecord()) {
            StepRecord();
            continue;
        }
        if (SkipFillers() > 0) continue;
        if (waveMode) {
            if (const int samples = WaveSampleRun(); samples > 0) {
                TakeWaveSamples(samples);
                continue;
            }
        } else if (IntervalsAt()) {
            KnownStretch s;
            const int first = readIndex;
            s.from = static_cast<std::int16_t>(first);
            s.limit = static_cast<std::int16_t>(limit);
            // From an interval of 0 the intervals are the running sums.
            RunTotals run;  // none where the stretch starts with a longer code
            if (buffer[first] < 0x80) {
#if defined(__x86_64__)
                if (vectorLevel_ >= platform::kVectorAvx2) {
                    const int most = CodesEnd() - first;
                    run = HeadChanges(buffer + first, most, kSectorBytes - first, 0);
                    if (run.count == 16 && most > 16) {
                        // A longer run: the rest from where the head ends.
                        const RunTotals more = DecodeChanges(buffer + first + 16, most - 16, run.last, nullptr);
                        run = {16 + more.count,
                               static_cast<std::int64_t>(static_cast<std::uint64_t>(run.sum) +
                                                         static_cast<std::uint64_t>(more.sum)),
                               std::min(run.least, more.least), std::max(run.most, more.most), more.last};
                    }
                } else
#endif
                    run = DecodeChanges(buffer + first, RunEnd() - first, 0, nullptr);
            }
            const int changes = run.count;
            if (changes > 0) {
                s.changes = static_cast<std::int16_t>(changes);
                s.q = static_cast<std::int32_t>(run.last);
                s.least = static_cast<std::int32_t>(run.least);
                s.most = static_cast<std::int32_t>(run.most);
                s.runningSums = run.sum;
            }
            // From a longer code on no earlier interval counts.
            readIndex = first + changes;
            std::int64_t sum = 0;
            const int rest = TakeIntervalsWithin(low, high, sum);
            if (rest > 0) {
                s.rest = static_cast<std::int16_t>(rest);
                s.restSum = static_cast<std::uint64_t>(sum);
                s.restLast = previousInterval;
                s.lastOffset = static_cast<std::int16_t>(recordOffset);
            }
            if (changes + rest > 0) {
                into.at[first / 64] |= std::uint64_t{1} << (first % 64);
                list.push_back(s);
                continue;
            }
            readIndex = first;
        }
        NextEvent();
    }
}

#if defined(__x86_64__)
namespace {

// Whether the 64 bytes from p hold a byte with its top bit set.
__attribute__((target("avx2"))) bool Avx2TopIn64(const std::uint8_t* p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return _mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0;
}

}  // namespace
#endif

int CardSectorDecoder::TakeLongRun(std::int64_t low, std::int64_t high, std::int64_t& sum) {
#if defined(__x86_64__)
    if (vectorLevel_ != platform::kVectorAvx2 || waveMode) return 0;
    const int first = readIndex, end = limit + 1;
    const std::uint8_t* const b = buffer;
    // Where the run would begin: after a longer code standing first.
    const int more = b[first] >= 0x80 ? DatIntervalCode::DataBytes(b[first]) : -1;
    int i = first + 1 + more;
    if (end - i < 64 || Avx2TopIn64(b + i)) return 0;
    std::int64_t previous = previousInterval;
    std::uint64_t taken = 0;
    if (more >= 0) {
        // A whole longer code: none of its data bytes with a top bit, its
        // interval in the range.
        unsigned data = 0;
        for (int k = 1; k <= more; ++k) data |= b[first + k];
        if (data >= 0x80) return 0;
        previous = DatIntervalCode::Value(b[first], b + first + 1);
        if (previous < low || previous >= high) return 0;
        taken = static_cast<std::uint64_t>(previous);
    }
    constexpr std::int64_t kFar = std::int64_t{1} << 62;
    if (previous <= -kFar || previous >= kFar || previous >= high - std::int64_t{63} * (end - i)) return 0;
    std::int64_t change = 0;
    const int n = Avx2RunSum(b + i, end - i, previous, low == INT64_MIN ? -kFar : low, taken, change);
    if (n <= 0) return 0;
    i += n;
    Took(i - 1, previous + change, taken, sum);
    readIndex = i;
    // The codes after it, as the walk would have gone on.
    if (i < end && b[i] >= 0x80 && b[i] < 0xF0) i += TakeIntervalCodes(low, high, sum);
    return i - first;
#else
    (void)low;
    (void)high;
    (void)sum;
    return 0;
#endif
}

int CardSectorDecoder::TakeIntervalCodes(std::int64_t low, std::int64_t high, std::int64_t& sum) {
    const int first = readIndex;
#if defined(__x86_64__)
    if (vectorLevel_ >= platform::kVectorAvx2 && !waveMode && buffer != stretchless_ && previousInterval > -kNear &&
        previousInterval < kNear) {
        // A stretch whose first 64 bytes hold four longer codes or more is
        // taken whole (its runs are short: the walk from run to run would
        // pay each one's set-up); one of long runs goes run by run, below.
        std::uint64_t leads = TopsFrom(Tops(), first);
        leads &= leads - 1;
        leads &= leads - 1;
        leads &= leads - 1;
        if (leads != 0) {
            if (const int n = TakeStretch(low, high, sum); n >= 0) return n;
            stretchless_ = buffer;  // the rest of the sector goes code by code, not taken whole again
        }
    }
#endif
    const int end = CodesEnd();
    const std::uint8_t* const b = buffer;
    // The walk keeps its interval, place and sum in registers and leaves
    // them in the members once, at its end. The long runs' sums go into
    // the vector lanes and are added up at the end too; a run whose bounds
    // leave the range (or that lies near the ends of the intervals' range,
    // where the bounds could wrap) is decoded whole.
    RunSums runs;
#if defined(__x86_64__)
    __m128i shortSums = _mm_setzero_si128();  // the short runs' weighted sums
    bool anyShort = false;
#endif
    std::uint64_t taken = 0;  // the stretch's sum, wrapping
    std::int64_t previous = previousInterval;
    int i = first, last = -1;  // last: the last byte of the last code taken
    constexpr std::int64_t kFar = std::int64_t{1} << 62;
    const bool checked = low != INT64_MIN;
    const std::uint64_t* const sectorTops = Tops();
    while (i < end) {
        const std::uint8_t lead = b[i];
        if (lead < 0x80) {
            const std::uint64_t tops = TopsFrom(sectorTops, i);
#if defined(__x86_64__)
            if (vectorLevel_ == platform::kVectorAvx2 && end - i >= 32 && (tops == 0 || std::countr_zero(tops) >= 32) &&
                previous > -kFar && previous < kFar && previous < high - std::int64_t{63} * (end - i)) {
                // A run of 32 changes or more: its end is found as it is
                // summed. One it cannot bound goes on below.
                std::int64_t change = 0;
                const int n = Avx2RunSum(b + i, end - i, previous, checked ? low : -kFar, taken, change);
                if (n > 0) {
                    previous += change;
                    i += n;
                    last = i - 1;
                    continue;
                }
            }
#endif
            // The run ends at the next byte with its top bit set.
            const int count = tops != 0 && std::countr_zero(tops) < end - i ? std::countr_zero(tops)
                              : tops != 0 || i + 64 >= end                  ? end - i
                                                                            : NextTop(i, end) - i;
#if defined(__x86_64__)
            if (count >= kTinyRun && count <= 16 && i + 16 <= kSectorBytes && vectorLevel_ >= platform::kVectorAvx2 &&
                previous > -kFar && previous < kFar) {
                // Most runs between longer codes are this short: taken
                // whole in the lanes of a register, their intervals checked
                // by their falls (exactly only where the falls could cross
                // `low`).
                const ShortRunSums run = ShortRun(b + i, count);
                if ((previous + run.falls < low && FinishChanges(b + i, count, previous, nullptr, {}).least < low) ||
                    (previous + std::int64_t{63} * count >= high &&
                     FinishChanges(b + i, count, previous, nullptr, {}).most >= high))
                    break;
                shortSums = _mm_add_epi32(shortSums, run.weighted);
                anyShort = true;
                taken += static_cast<std::uint64_t>(previous) * static_cast<std::uint64_t>(count);
                previous += run.change;
                i += count;
                last = i - 1;
                continue;
            }
#endif
            if (count < kShortRun && previous > -kFar && previous < kFar) {
                // A short run costs less one byte at a time than the vector
                // steps' set-up: the changes' sum q, the sum of the q's, and
                // the least q (no interval of the run lies above previous +
                // 63 x count).
                std::int32_t q = 0, least = INT32_MAX, qs = 0;  // |q| < 16 x 64
                for (int k = 0; k < count; ++k) {
                    q += DatIntervalCode::Change(b[i + k]);
                    qs += q;
                    least = std::min(least, q);
                }
                if (previous + least < low || (previous + std::int64_t{63} * count >= high &&
                                               FinishChanges(b + i, count, previous, nullptr, {}).most >= high))
                    break;
                taken += static_cast<std::uint64_t>(previous) * static_cast<std::uint64_t>(count) +
                         static_cast<std::uint64_t>(qs);
                previous += q;
                i += count;
                last = i - 1;
                continue;
            }
            std::int64_t change = 0;
            bool added = false;
#if defined(__x86_64__)
            if (vectorLevel_ >= platform::kVectorAvx2 && previous > -kFar && previous < kFar &&
                previous < high - std::int64_t{63} * count) {
                const std::int64_t floor = checked ? low : -kFar;
                added = vectorLevel_ >= platform::kVectorAvx512
                            ? Avx512AddRun(b + i, count, previous, floor, runs, change)
                            : Avx2AddRun(b + i, count, i, previous, floor, runs, change);
            }
#endif
            if (added) {
                previous += change;
                i += count;
                last = i - 1;
                continue;
            }
            const RunTotals run = DecodeChanges(b + i, count, previous, nullptr);
            if (run.least < low || run.most >= high) break;
            taken += static_cast<std::uint64_t>(run.sum);
            previous = run.last;
            i += count;
            last = i - 1;
            continue;
        }
        if (lead >= 0xF0) break;
        // A whole code: its data bytes inside the limit, none of them with
        // a top bit.
        const int more = DatIntervalCode::DataBytes(lead);
        if (i + more > limit) break;
        unsigned data = 0;
        for (int k = 1; k <= more; ++k) data |= b[i + k];
        if (data >= 0x80) break;
        const std::int64_t v = DatIntervalCode::Value(lead, b + i + 1);
        if (v < low || v >= high) break;
        previous = v;
        taken += static_cast<std::uint64_t>(v);
        last = i;
        i += 1 + more;
    }
#if defined(__x86_64__)
    if (anyShort) {
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), shortSums);
        taken += static_cast<std::uint64_t>(std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3]);
    }
#endif
    if (runs.any) {
        // The AVX2 steps fill half the lanes.
        const int used = vectorLevel_ >= platform::kVectorAvx512 ? 1 : 2;
        std::uint64_t lanes = runs.plain;
        for (int k = 0; k < 8 / used; ++k) lanes += static_cast<std::uint64_t>(runs.scaled[k]);
        for (int k = 0; k < 16 / used; ++k) lanes -= static_cast<std::uint64_t>(std::int64_t{runs.weighted[k]});
        taken += lanes;
    }
    if (last >= 0) Took(last, previous, taken, sum);  // a run's last byte, or a longer code's lead
    readIndex = i;
    return i - first;
}

#if defined(__x86_64__)
int CardSectorDecoder::TakeStretch(std::int64_t low, std::int64_t high, std::int64_t& sum) {
    // Word by word, the vector steps mark the stretch's leads and changes
    // and give the running sums Q of its changes, the sum of each change
    // times its place, and each word's falls; the walk over the leads reads
    // Q at each lead, in vector lanes (each word's leads in its step at the
    // AVX-512 level, the stretch's leads gathered and then taken at once at
    // AVX2: LeadWalk). Between two leads (or from the stretch's start to
    // the first) a segment: the lead's interval v, then changes c_t up to
    // its end e (the next lead, or the stretch's end). The interval at a
    // change u is v plus Q_u less Q at the lead, so the segment's intervals
    // add up to (their count) v plus the sum of c_t (e - t), which is
    // e (Q_e - Q_lead) less the sum of t c_t. Over the stretch the e Q_e
    // terms come to the end's Q times its place less, at each lead, Q there
    // times its distance to the next; the t c_t the vector steps add up.
    // No interval of a segment lies below v plus the falls of the words it
    // spans, nor above the most v plus the stretch's rises; a segment whose
    // falls could leave the range is checked exactly, and an interval
    // outside it leaves the stretch to the walk code by code.
    const int first = readIndex, end = limit + 1;
    const std::uint8_t* const b = buffer;
    const std::uint64_t* const tops = Tops();
    // Far wider than any interval here, and no sum below overflows.
    constexpr std::int64_t kWide = std::int64_t{1} << 50;
    const std::int64_t lo = std::max(low, -kWide), hi = std::min(high, kWide);
    WordSums s;
    s.q[32] = 0;
    std::fill(std::begin(s.placed), std::end(s.placed), 0);
    // The open segment (LeadWalk): its interval is one in the range where
    // the stretch starts with a lead (no code takes it). Q at each lead
    // goes into the sum as the lead opens its segment.
    LeadWalk k;
    k.v = b[first] < 0x80 ? previousInterval : lo;
    k.most = k.v;
    k.ql = 0;
    k.floor = k.v - lo;
    k.lo = lo;
    k.from = first;
    k.lead = -1;
    k.taken = 0;
    bool outside = false;
    // The segments noted for an exact check.
    const auto checkSegments = [&] {
        for (int i = 0; i < k.checks; ++i) {
            const LeadWalk::Check& x = k.check[i];
            const bool led = x.lead >= 0;
            if (!RunWithin(b + x.from + led, static_cast<int>(x.end - x.from - led), x.v, led, lo, hi)) outside = true;
        }
        k.checks = 0;
    };
    int stop = end;
    std::uint64_t placed = 0;  // the words' places of the t c_t (AVX2 adds them in the lanes)
    if (vectorLevel_ >= platform::kVectorAvx512) {
        std::fill(std::begin(k.wide), std::end(k.wide), 0);
        std::fill(std::begin(k.narrow), std::end(k.narrow), 0);
        std::fill(std::begin(k.mosts), std::end(k.mosts), 0);
        std::uint64_t spill = 0;
        for (int w = first / 64; w * 64 < stop; ++w) {
            const WordCodes c = Avx512Word(b, w, limit, tops, Above(w, first - 1) & ~Above(w, end - 1), spill, s, k);
            placed += static_cast<std::uint64_t>(64 * w * (s.q[32] - s.q[0]));
            spill = c.spill;
            if (k.checks != 0) [[unlikely]]
                checkSegments();
            if (c.stop < 64) stop = 64 * w + c.stop;
        }
        Avx512LeadTotals(k);
    } else {
        stop = Avx2Words(b, first, end, limit, tops, s, k);
        std::uint64_t fails[LeadWalk::kRoom / 64 + 1] = {};
        // Mostly the last lead's bytes end well before the sector's: the
        // lanes past it read from the sector's start.
        const bool inside = k.count == 0 || k.places[k.count - 1] <= kSectorBytes - (k.fours != 0 ? 8 : 4);
        if (inside) std::fill_n(k.places + k.count, 8, 0);
        bool failed;
        if (k.fours != 0)
            failed = inside ? Avx2LeadSums<true, true>(b, k, fails) : Avx2LeadSums<true, false>(b, k, fails);
        else
            failed = inside ? Avx2LeadSums<false, true>(b, k, fails) : Avx2LeadSums<false, false>(b, k, fails);
        for (int j = 0; failed && j < LeadWalk::kRoom; j += 64)
            for (std::uint64_t bits = fails[j / 64]; bits != 0; bits &= bits - 1) {
                const int i = j + std::countr_zero(bits);
                int n;
                const std::uint32_t v = LeadBits<true>(b, k.places[i], n);
                k.check[k.checks++] = {k.places[i] + n, k.places[i], k.places[i + 1], v};
                if (k.checks == std::ssize(k.check)) checkSegments();
            }
        checkSegments();
    }
    const std::int64_t v = k.v, ql = k.ql;
    const std::ptrdiff_t from = k.from, lead = k.lead;
    const std::int64_t most = k.most;
    std::uint64_t taken = k.taken;
    if (stop == first) return 0;
    const int q = s.q[32];
    if (k.floor < 0) {
        k.check[k.checks++] = {from, lead, stop, v};
        checkSegments();
    }
    // Every rise of the stretch on the most interval a code gave.
    if (outside || most + (q - k.falls) >= hi) return -1;
    taken += static_cast<std::uint64_t>(stop - from) * static_cast<std::uint64_t>(v) -
             static_cast<std::uint64_t>(stop - lead) * static_cast<std::uint64_t>(ql) +
             static_cast<std::uint64_t>(std::int64_t{stop} * q) - placed;
    for (const std::int32_t r : s.placed) taken -= static_cast<std::uint64_t>(std::int64_t{r});
    const int last = stop > from + (lead >= 0) ? stop - 1 : static_cast<int>(lead);
    Took(last, v - ql + q, taken, sum);
    readIndex = stop;
    return stop - first;
}
#endif

bool CardSectorDecoder::RunWithin(const std::uint8_t* codes, int count, std::int64_t v, bool lead, std::int64_t low,
                                  std::int64_t high) const {
    if (lead && (v < low || v >= high)) return false;
    if (count <= 0) return true;
    const RunTotals run = DecodeChanges(codes, count, v, nullptr);
    return run.least >= low && run.most < high;
}

CardSectorDecoder::RunTotals CardSectorDecoder::DecodeChanges(const std::uint8_t* codes, int most,
                                                              std::int64_t previous, std::int64_t* out) const {
    if (most <= 0) return {0, 0, previous, previous, previous};
#if defined(__x86_64__)
    if (most < kShortRun) return FinishChanges(codes, most, previous, out, {});
    if (vectorLevel_ >= platform::kVectorAvx512) return Avx512Changes(codes, most, previous, out);
    if (vectorLevel_ >= platform::kVectorAvx2) return Avx2Changes(codes, most, previous, out);
#endif
    return FinishChanges(codes, most, previous, out, {});
}

CardSectorDecoder::RunTotals CardSectorDecoder::BoundChanges(const std::uint8_t* codes, int most,
                                                             std::int64_t previous) const {
#if defined(__x86_64__)
    // Far from the ends of the interval's range no bound wraps.
    constexpr std::int64_t kFar = std::int64_t{1} << 62;
    if (most >= kShortRun && previous > -kFar && previous < kFar) {
        if (vectorLevel_ >= platform::kVectorAvx512) return Avx512Bounds(codes, most, previous);
        if (vectorLevel_ >= platform::kVectorAvx2) return Avx2Bounds(codes, most, previous);
    }
#endif
    return DecodeChanges(codes, most, previous, nullptr);
}

void CardSectorDecoder::TakeIntervalRun(const RunTotals& run) {
    if (run.count <= 0) return;
    const int end = readIndex + run.count;
    lastCode = static_cast<std::int8_t>(buffer[end - 1]);
    recordOffset = end - 1;
    interval = previousInterval = run.last;
    AddToSum(run.sum);
    readIndex = end;
}

int CardSectorDecoder::IntervalRun(std::int64_t* out, int room) {
    const int first = readIndex;
    const int count = std::min(RunBound() - first, std::max(room, 0));
    const RunTotals run = DecodeChanges(buffer + first, count, previousInterval, out);
    TakeIntervalRun(run);
    return run.count;
}

int CardSectorDecoder::WaveSamplesEnd(int first) const {
    const int end = limit + 1;
#if defined(__x86_64__)
    // A wave burst fills its sectors.
    if (vectorLevel_ >= platform::kVectorAvx2) return Avx2WaveSamplesEnd(buffer, first, end);
#endif
    // Eight bytes a step.
    int i = first;
    for (; i + 8 <= end; i += 8)
        if (const std::uint64_t ends = ZeroBytes(le::U64(buffer + i)) | ZeroBytes(~le::U64(buffer + i)); ends != 0)
            return i + std::countr_zero(ends) / 8;
    while (i < end && buffer[i] != 0x00 && buffer[i] != 0xFF) ++i;
    return i;
}

int CardSectorDecoder::SkipFillerBytes() {
    const int first = readIndex;
    if (IsTableSector()) return 0;
    // Wave data from 15 on read 0xFF as a filler of their own.
    const int records = std::min(limit, waveMode ? 14 : limit) + 1;
    int i = first;
    while (i < records && buffer[i] == 0xFF) ++i;
    if (i > first) {
        lastCode = -1;
        recordOffset = i - 1;
    }
    if (i > limit) i = kSectorBytes;
    readIndex = i;
    return i - first;
}

int CardSectorDecoder::DecodeInterval(std::uint8_t first) {
    recordOffset = readIndex;
    if (first < 0x80) {
        interval = previousInterval + DatIntervalCode::Change(first);
        ++readIndex;
    } else {
        const int more = DatIntervalCode::DataBytes(first);
        if (BeyondLimit(more)) {
            readIndex = kSectorBytes;
            return E::BeyondLimit;
        }
        const std::uint8_t* data = buffer + readIndex + 1;
        bool valid = true;
        for (int i = 0; i < more; ++i) valid = valid && data[i] < 0x80;
        readIndex += 1 + more;
        if (!valid) return E::BadInterval;
        interval = DatIntervalCode::Value(first, data);
    }
    previousInterval = interval;
    AddToSum(interval);
    return E::Interval;
}

int CardSectorDecoder::DecodeTimePair() {
    const std::uint8_t* r = buffer + readIndex;
    constexpr int n = FixedRecords::Length(RecordCode::TimePair);
    static_assert(FixedRecords::Length(RecordCode::TimePair, 0x81) == n + 1);
    if (BeyondLimit(n - 1)) {
        readIndex = kSectorBytes;
        return E::BeyondLimit;
    }
    int shift = 0;
    if (r[n - 1] != 0xFF) {
        if (BeyondLimit(n)) {
            readIndex = kSectorBytes;
            return E::BeyondLimit;
        }
        if (r[n] != 0xFF) {
            readIndex += 1;
            return E::MissingFF;
        }
        if (r[1] != 0x81) {
            readIndex += 1;
            return E::BadTimePair;
        }
        shift = 1;
    }
    std::memcpy(timeBytes, r + 1 + shift, 7);
    timeBytes[7] = 0xFF;
    timeA = epoch + PackedMicroseconds(r + 1 + shift);
    timeB = epoch + PackedMicroseconds(r + 8 + shift);
    if (!searching_) pairAt = readIndex;
    readIndex += n + shift;
    return E::TimePair;
}

int CardSectorDecoder::DecodeGps() {
    const std::uint8_t* r = buffer + readIndex;
    if (BeyondLimit(8)) {
        readIndex = kSectorBytes;
        return E::BeyondLimit;
    }
    if (r[8] != 0xFF) {
        readIndex += 9;
        return E::MissingFF;
    }
    const std::int64_t stamp = TakeStamp(r + 1);
    timeA = epoch + stamp;
    timeB = VRT64(stamp);
    const std::uint8_t version = buffer[15];
    if (version & 0x80) {
        readIndex = kSectorBytes;
        if ((version & 0x7F) != 2) return E::GpsBadVersion;
        value1 = 2;
        CopyPayload(16, 496);
        return E::GpsBlock;
    }
    // A version-1 block fills offsets 15-206 and hands on to the clock
    // record at 207. A block that does not stand at the sector's start
    // cannot hand back to 207 without reading bytes again (and looping).
    if (readIndex >= 207) {
        readIndex = kSectorBytes;
        return E::GpsNoClock;
    }
    readIndex = 207;
    if (buffer[207] != 0xF6) return E::GpsNoClock;
    value1 = 1;
    CopyPayload(15, 192);
    return E::GpsBlock;
}

int CardSectorDecoder::DecodeSetting() {
    const std::uint8_t* r = buffer + readIndex;
    auto beyond = [this] {
        readIndex = kSectorBytes;
        return E::BeyondLimit;
    };
    if (BeyondLimit(1)) return beyond();
    const std::uint8_t sub = r[1];
    const int length = FixedRecords::SettingLength(sub);
    if (length == 0) {
        int i = readIndex + 2;
        while (i <= limit && buffer[i] != 0xFF) ++i;
        readIndex = i <= limit ? i + 1 : limit + 1;
        return E::UnknownSetting;
    }
    if (BeyondLimit(length - 1)) return beyond();
    if (r[length - 1] != 0xFF) {
        readIndex += (sub == SettingCode::SixTimeBytes || sub == SettingCode::ReadingTime) ? length : 1;
        return E::MissingFF;
    }
    readIndex += length;
    switch (sub) {
    case SettingCode::TwoValues:
        value1 = static_cast<std::int8_t>(r[2]);
        value2 = static_cast<std::int8_t>(r[3]);
        return E::TwoValues;
    case SettingCode::DivisionRatio: value1 = static_cast<std::int8_t>(r[2]); return E::DivisionRatio;
    case SettingCode::OneValue: value1 = static_cast<std::int8_t>(r[2]); return E::OneValue;
    case SettingCode::CrcMode: value1 = static_cast<std::int8_t>(r[2]); return E::CrcMode;
    case SettingCode::Text: CopyText(text, r + 2, 14, false); return E::Text;
    case SettingCode::Version:
        if (r[2] == 'V')
            CopyText(text, r + 2, 6, false);
        else
            std::memcpy(text, "V-----", 7);
        return E::Version;
    case SettingCode::SixTimeBytes: return E::SixTimeBytes;
    case SettingCode::ReadingTime: {
        const std::int64_t stamp = TakeStamp(r + 2);
        timeA = epoch + stamp;
        timeB = VRT64(stamp);
        return E::ReadingTime;
    }
    case SettingCode::TempHumidity:
        value1 = static_cast<std::int8_t>(r[2]);
        value2 = static_cast<std::int16_t>(r[3] | r[4] << 8);
        value3 = static_cast<std::uint16_t>(r[5] | r[6] << 8);
        return E::TempHumidity;
    default:
        value1 = static_cast<std::int8_t>(r[2]);
        value2 = static_cast<std::int32_t>(le::U32(r + 3));
        return E::Voltage;
    }
}
