#include "formats/ZcaVectorRecords.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/BitPositionRows.h"
#include "formats/LeBytes.h"
#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZCA_VECTOR_RECORDS 1
#endif

namespace zca_vector {

#if ZCA_VECTOR_RECORDS

namespace {

using Record = ZCAfile::Record;

// Eight records are written as six 64-byte stores: 48 quadwords, record r
// field f at quadword 6 r + f (delta; VRT64's virtual table pointer, which
// the stores leave as it is; the time; channel list; count and position;
// dot states). LayoutFits checks that Record is laid out so.
constexpr int kRecordWords = 6;

struct TileTables {
    alignas(64) long long deltaTime[kRecordWords][8];  // lane r of delta (r) or time (8 + r)
    alignas(64) long long listCount[kRecordWords][8];  // lane r of list (r) or count and position (8 + r)
    alignas(64) long long dots[kRecordWords][8];       // every dot there, the padding 0
    unsigned char deltaTimeSlots[kRecordWords], listCountSlots[kRecordWords], stored[kRecordWords];
    // The record that quadword j of store z belongs to.
    unsigned char record[kRecordWords][8];
};

constexpr TileTables MakeTileTables() {
    TileTables t{};
    for (int z = 0; z < kRecordWords; ++z)
        for (int j = 0; j < 8; ++j) {
            const int q = 8 * z + j, r = q / kRecordWords, f = q % kRecordWords;
            t.deltaTime[z][j] = f == 2 ? 8 + r : r;
            t.listCount[z][j] = f == 4 ? 8 + r : r;
            t.dots[z][j] = f == 5 ? 0xFFFFFFFFll : 0;
            t.record[z][j] = static_cast<unsigned char>(r);
            if (f == 0 || f == 2) t.deltaTimeSlots[z] |= static_cast<unsigned char>(1u << j);
            if (f == 3 || f == 4) t.listCountSlots[z] |= static_cast<unsigned char>(1u << j);
            if (f != 1) t.stored[z] |= static_cast<unsigned char>(1u << j);
        }
    return t;
}

constexpr TileTables kTile = MakeTileTables();

bool LayoutFits() {
    if (sizeof(Record) != kRecordWords * 8) return false;
    Record r{};
    r.time = VRT64(0x0123456789ABCDEFll);
    const auto* b = reinterpret_cast<const char*>(&r);
    std::int64_t time = 0;
    std::memcpy(&time, b + 16, 8);
    return time == 0x0123456789ABCDEFll && reinterpret_cast<const char*>(&r.delta) == b &&
           reinterpret_cast<const char*>(&r.channels) == b + 24 &&
           reinterpret_cast<const char*>(&r.channelCount) == b + 32 &&
           reinterpret_cast<const char*>(&r.position) == b + 36 && reinterpret_cast<const char*>(&r.dots) == b + 40;
}

#define ZCA_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))
// The processors without AVX-512 (most laptops; Intel before Ice Lake, AMD
// before Zen 4).
#define ZCA_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

// GCC 12 warns about the undefined upper halves inside its own AVX-512
// intrinsics.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// The positions of the set bits of bits[0..8) in rising order into out;
// their count. out needs room for 32 more than the count.
ZCA_TARGET inline int BitPositions(const std::uint64_t* bits, std::uint16_t* out) {
    const __m512i step = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                          12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    int count = 0;
    for (int h = 0; h < 16; ++h) {
        const auto half = static_cast<std::uint32_t>(bits[h / 2] >> (32 * (h % 2)));
        if (half == 0) continue;
        const __m512i at = _mm512_add_epi16(step, _mm512_set1_epi16(static_cast<short>(32 * h)));
        _mm512_storeu_si512(out + count, _mm512_maskz_compress_epi16(half, at));
        count += __builtin_popcount(half);
    }
    return count;
}

// Eight time steps, each of 1..7 delta bytes (7-bit groups, low first) at
// the start of its lane of w, bytes giving how many.
ZCA_TARGET inline __m512i PackSteps(__m512i w, __m512i bytes) {
    const __m512i keep = _mm512_srlv_epi64(_mm512_set1_epi64(0x007F7F7F7F7F7F7Fll),
                                           _mm512_slli_epi64(_mm512_sub_epi64(_mm512_set1_epi64(7), bytes), 3));
    w = _mm512_and_si512(w, keep);
    w = _mm512_or_si512(_mm512_and_si512(w, _mm512_set1_epi64(0x007F007F007F007Fll)),
                        _mm512_srli_epi64(_mm512_and_si512(w, _mm512_set1_epi64(0x7F007F007F007F00ll)), 1));
    w = _mm512_or_si512(_mm512_and_si512(w, _mm512_set1_epi64(0x00003FFF00003FFFll)),
                        _mm512_srli_epi64(_mm512_and_si512(w, _mm512_set1_epi64(0x3FFF00003FFF0000ll)), 2));
    return _mm512_or_si512(_mm512_and_si512(w, _mm512_set1_epi64(0x000000000FFFFFFFll)),
                           _mm512_srli_epi64(_mm512_and_si512(w, _mm512_set1_epi64(0x0FFFFFFF00000000ll)), 4));
}

// Where DecodeAvx512 puts eight records at a time: record g + i from lane
// i (of the lanes in live) of the steps, times, starts, channel counts and
// positions; Time(k) gives back record k's time.
// The low and the high eight dwords of v as quadwords.
ZCA_TARGET inline __m512i LowWide(__m512i v) { return _mm512_cvtepu32_epi64(_mm512_castsi512_si256(v)); }
ZCA_TARGET inline __m512i HighWide(__m512i v) { return _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(v, 1)); }

struct RecordSink {
    Record* out;
    const std::uint8_t* masked;  // what the channel lists point into
    ZCA_TARGET void Store(int g, int lanes, __m512i delta, __m512i times, __m512i channels, __m512i lead,
                          __m512i position) const {
        const __m512i countAt = _mm512_or_si512(lead, _mm512_slli_epi64(position, 32));
        auto* to = reinterpret_cast<char*>(out + g);
        for (int z = 0; z < kRecordWords; ++z) {
            __mmask8 store = kTile.stored[z];
            if (lanes < 8)
                for (int j = 0; j < 8; ++j)
                    if (kTile.record[z][j] >= lanes) store = static_cast<__mmask8>(store & ~(1u << j));
            if (store == 0) break;
            const __m512i a = _mm512_maskz_permutex2var_epi64(kTile.deltaTimeSlots[z], delta,
                                                              _mm512_load_si512(kTile.deltaTime[z]), times);
            const __m512i b = _mm512_maskz_permutex2var_epi64(kTile.listCountSlots[z], channels,
                                                              _mm512_load_si512(kTile.listCount[z]), countAt);
            _mm512_mask_storeu_epi64(to + 64 * z, store,
                                     _mm512_ternarylogic_epi64(a, b, _mm512_load_si512(kTile.dots[z]), 0xFE));
        }
    }
    std::int64_t Time(int k) const { return out[k].time.GetValue(); }
    std::int64_t Delta(int k) const { return out[k].delta; }
    // Eight records at a time (DecodeShortStepsAvx2): the steps, starts,
    // channel counts and positions as dwords, the times as two vectors;
    // only the live ones stored. A whole group goes out from registers:
    // each record's step, its time and channel list, and its count,
    // position and dot states (with the padding after them) as one 8-byte
    // and two 16-byte stores around the time's table pointer.
    ZCA_AVX2 void Store8(int g, int lanes, __m256i delta, __m256i timeLow, __m256i timeHigh, __m256i start,
                         __m256i lead, __m256i position) const {
        if (lanes < 8) {
            alignas(32) std::int64_t time[8];
            alignas(32) std::uint32_t step[8], from[8], count[8], at[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(time), timeLow);
            _mm256_store_si256(reinterpret_cast<__m256i*>(time + 4), timeHigh);
            _mm256_store_si256(reinterpret_cast<__m256i*>(step), delta);
            _mm256_store_si256(reinterpret_cast<__m256i*>(from), start);
            _mm256_store_si256(reinterpret_cast<__m256i*>(count), lead);
            _mm256_store_si256(reinterpret_cast<__m256i*>(at), position);
            for (int i = 0; i < lanes; ++i) {
                Record& r = out[g + i];
                r.delta = step[i];
                r.time = VRT64(time[i]);
                r.channels = masked + from[i];
                r.channelCount = int(count[i]);
                r.position = at[i];
                r.dots = ~std::uint32_t(0);
            }
            return;
        }
        const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi32(-1);
        const __m256i list = _mm256_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(masked)));
        const __m256i listLow = _mm256_add_epi64(list, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(start)));
        const __m256i listHigh = _mm256_add_epi64(list, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(start, 1)));
        // Records (in the low | high half): 0 | 2, 1 | 3, 4 | 6, 5 | 7.
        const __m256i timeList[4] = {_mm256_unpacklo_epi64(timeLow, listLow), _mm256_unpackhi_epi64(timeLow, listLow),
                                     _mm256_unpacklo_epi64(timeHigh, listHigh),
                                     _mm256_unpackhi_epi64(timeHigh, listHigh)};
        // 0 1 | 4 5, 2 3 | 6 7, then 0 | 4, 1 | 5, 2 | 6, 3 | 7.
        const __m256i countAt[2] = {_mm256_unpacklo_epi32(lead, position), _mm256_unpackhi_epi32(lead, position)};
        const __m256i countDots[4] = {_mm256_unpacklo_epi64(countAt[0], ones), _mm256_unpackhi_epi64(countAt[0], ones),
                                      _mm256_unpacklo_epi64(countAt[1], ones), _mm256_unpackhi_epi64(countAt[1], ones)};
        // 0 1 | 4 5, 2 3 | 6 7.
        const __m256i steps[2] = {_mm256_unpacklo_epi32(delta, zero), _mm256_unpackhi_epi32(delta, zero)};
        auto* to = reinterpret_cast<char*>(out + g);
        const auto put = [to](int r, __m128i step, bool second, __m128i time, __m128i count) ZCA_AVX2 {
            char* p = to + r * sizeof(Record);
            if (second)
                _mm_storeh_pd(reinterpret_cast<double*>(p), _mm_castsi128_pd(step));
            else
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), step);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), time);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), count);
        };
        const auto low = [](__m256i v) ZCA_AVX2 { return _mm256_castsi256_si128(v); };
        const auto high = [](__m256i v) ZCA_AVX2 { return _mm256_extracti128_si256(v, 1); };
        put(0, low(steps[0]), false, low(timeList[0]), low(countDots[0]));
        put(1, low(steps[0]), true, low(timeList[1]), low(countDots[1]));
        put(2, low(steps[1]), false, high(timeList[0]), low(countDots[2]));
        put(3, low(steps[1]), true, high(timeList[1]), low(countDots[3]));
        put(4, high(steps[0]), false, low(timeList[2]), high(countDots[0]));
        put(5, high(steps[0]), true, low(timeList[3]), high(countDots[1]));
        put(6, high(steps[1]), false, high(timeList[2]), high(countDots[2]));
        put(7, high(steps[1]), true, high(timeList[3]), high(countDots[3]));
    }
    // Sixteen records at a time (DecodeShortSteps): the steps, starts,
    // channel counts and positions as dwords, the times as two vectors.
    ZCA_TARGET void Store16(int g, int lanes, __m512i delta, __m512i timeLow, __m512i timeHigh, __m512i start,
                            __m512i lead, __m512i position) const {
        const __m512i list = _mm512_set1_epi64(static_cast<long long>(reinterpret_cast<std::uintptr_t>(masked)));
        Store(g, lanes < 8 ? lanes : 8, LowWide(delta), timeLow, _mm512_add_epi64(list, LowWide(start)), LowWide(lead),
              LowWide(position));
        if (lanes > 8)
            Store(g + 8, lanes - 8, HighWide(delta), timeHigh, _mm512_add_epi64(list, HighWide(start)), HighWide(lead),
                  HighWide(position));
    }
};

// The same into columns: whole vectors stored, the columns have room past
// the last record.
struct ColumnSink {
    ZCAfile::RecordColumns* out;
    ZCA_TARGET void Store(int g, int, __m512i delta, __m512i times, __m512i start, __m512i lead,
                          __m512i position) const {
        _mm512_storeu_si512(out->delta + g, delta);
        _mm512_storeu_si512(out->time + g, times);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->position + g), _mm512_cvtepi64_epi32(position));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out->listAt + g), _mm512_cvtepi64_epi16(start));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out->channelCount + g), _mm512_cvtepi64_epi8(lead));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->dots + g), _mm256_set1_epi32(-1));
    }
    std::int64_t Time(int k) const { return out->time[k]; }
    std::int64_t Delta(int k) const { return out->delta[k]; }
    ZCA_AVX2 void Store8(int g, int, __m256i delta, __m256i timeLow, __m256i timeHigh, __m256i start, __m256i lead,
                         __m256i position) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->time + g), timeLow);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->time + g + 4), timeHigh);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->delta + g),
                            _mm256_cvtepu32_epi64(_mm256_castsi256_si128(delta)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->delta + g + 4),
                            _mm256_cvtepu32_epi64(_mm256_extracti128_si256(delta, 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->position + g), position);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->dots + g), _mm256_set1_epi32(-1));
        // The starts and counts as words, packed within halves: the
        // quadwords put back in order (starts, then counts); the counts as
        // bytes, eight more after them (the next group's place, or room).
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(start, lead), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out->listAt + g), _mm256_castsi256_si128(words));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out->channelCount + g),
                         _mm256_extracti128_si256(_mm256_packus_epi16(words, words), 1));
    }
    ZCA_TARGET void Store16(int g, int, __m512i delta, __m512i timeLow, __m512i timeHigh, __m512i start, __m512i lead,
                            __m512i position) const {
        _mm512_storeu_si512(out->time + g, timeLow);
        _mm512_storeu_si512(out->time + g + 8, timeHigh);
        _mm512_storeu_si512(out->delta + g, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(delta)));
        _mm512_storeu_si512(out->delta + g + 8, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(delta, 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->listAt + g), _mm512_cvtepi32_epi16(start));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out->channelCount + g), _mm512_cvtepi32_epi8(lead));
        _mm512_storeu_si512(out->position + g, position);
        _mm512_storeu_si512(out->dots + g, _mm512_set1_epi32(-1));
    }
};

// The 128 bytes of a block from `from` on, as two vectors; bytes past the
// block's end read as 0 and are never loaded (bzhi keeps all 64 for a count
// of 64).
ZCA_TARGET inline __attribute__((always_inline)) void LoadWindow(const std::uint8_t* block, int from, __m512i& low,
                                                                 __m512i& high) {
    const int room = ZCAfile::kBlockSize - from;
    low = _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t(0), unsigned(room < 64 ? room : 64)), block + from);
    const int rest = room - 64;
    high = _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t(0), unsigned(rest < 0    ? 0
                                                                         : rest < 64 ? rest
                                                                                     : 64)),
                                   block + from + 64);
}

// Bits from <= p < to of the block, word w in quadword w.
ZCA_TARGET inline __m512i RangeWords(int from, int to) {
    const __m512i at = _mm512_set_epi64(448, 384, 320, 256, 192, 128, 64, 0);
    const __m512i ones = _mm512_set1_epi64(-1);
    const __m512i a = _mm512_max_epi64(_mm512_sub_epi64(_mm512_set1_epi64(from), at), _mm512_setzero_si512());
    const __m512i b = _mm512_max_epi64(_mm512_sub_epi64(_mm512_set1_epi64(to), at), _mm512_setzero_si512());
    // A shift by 64 or more clears the word.
    return _mm512_andnot_si512(_mm512_sllv_epi64(ones, b), _mm512_sllv_epi64(ones, a));
}

// The checks and the record map of a block from offset to end, shared by
// the Record and column decoders. The bytes without their flag bits go to
// masked; marks gets one bit for each record's first byte and for the first
// byte of each record's time step, which alternate from offset on: record
// g's start is the mark 2g, its first delta byte the mark 2g + 1, the next
// record's start the mark 2g + 2. Returns the count of marks, found by
// BitPositions into at; 0 when the block holds what a usual record cannot:
// channel 0, a channel above n, or two channel bytes not rising.
ZCA_TARGET inline __attribute__((always_inline)) int MapBlock(const std::uint8_t* block, int offset, int end, int n,
                                                              std::uint8_t* masked, std::uint16_t* at) {
    const __m512i low7 = _mm512_set1_epi8(0x7F);
    const __m512i count = _mm512_set1_epi8(static_cast<char>(n));
    // Word w's masks go to quadword w of fl, wrong and notRising (in
    // registers: loading them from eight stores would wait for the stores).
    alignas(64) std::uint64_t flagged[8], marks[8];
    __m512i fl = _mm512_setzero_si512(), wrong = fl, notRising = fl;
    for (int w = 0; w < 8; ++w) {
        const __m512i v = _mm512_loadu_si512(block + 64 * w);
        const __m512i next = _mm512_loadu_si512(block + 64 * w + 1);
        const __mmask64 f = _mm512_movepi8_mask(v);
        const auto lane = static_cast<__mmask8>(1u << w);
        _mm512_storeu_si512(masked + 64 * w, _mm512_and_si512(v, low7));
        // A flagged byte of channel c is wrong unless c - 1 < n (the byte
        // plus 0x7F, as bytes wrap).
        wrong = _mm512_mask_set1_epi64(
            wrong, lane, static_cast<long long>(_mm512_mask_cmpge_epu8_mask(f, _mm512_add_epi8(v, low7), count)));
        // A flagged byte not below the next; it counts when that one is
        // flagged too.
        notRising =
            _mm512_mask_set1_epi64(notRising, lane, static_cast<long long>(_mm512_mask_cmple_epu8_mask(f, next, v)));
        fl = _mm512_mask_set1_epi64(fl, lane, static_cast<long long>(f));
        flagged[w] = f;
    }
    // All eight words at once: the flags of the bytes after and before,
    // the bytes from offset to end and the pairs wholly before end.
    const __m512i zero = _mm512_setzero_si512();
    const __m512i flaggedNext =
        _mm512_or_si512(_mm512_srli_epi64(fl, 1), _mm512_slli_epi64(_mm512_alignr_epi64(zero, fl, 1), 63));
    const __m512i before =
        _mm512_or_si512(_mm512_slli_epi64(fl, 1), _mm512_srli_epi64(_mm512_alignr_epi64(fl, zero, 7), 63));
    const __m512i range = RangeWords(offset, end);
    const __m512i bad =
        _mm512_or_si512(_mm512_and_si512(wrong, range),
                        _mm512_and_si512(_mm512_and_si512(notRising, flaggedNext), RangeWords(offset, end - 1)));
    if (_mm512_test_epi64_mask(bad, bad)) return 0;
    // Records start at a flagged byte after one without the flag, their
    // delta bytes at a byte without the flag after a flagged one. The first
    // record starts at offset whatever byte is before it; one starting at
    // end, or at 511, closes the last. (The marks reach BitPositions
    // through registers: loads from a vector store wait for it.)
    const auto bit = [](int p) { return static_cast<long long>(std::uint64_t(1) << (p & 63)); };
    __m512i edges = _mm512_and_si512(_mm512_xor_si512(fl, before), range);
    edges = _mm512_or_si512(edges, _mm512_maskz_set1_epi64(static_cast<__mmask8>(1u << (offset >> 6)), bit(offset)));
    if (end < ZCAfile::kBlockSize && (flagged[end >> 6] & bit(end)) && !(flagged[(end - 1) >> 6] & bit(end - 1)))
        edges = _mm512_or_si512(edges, _mm512_maskz_set1_epi64(static_cast<__mmask8>(1u << (end >> 6)), bit(end)));
    if (end == ZCAfile::kRecordLimit) edges = _mm512_or_si512(edges, _mm512_maskz_set1_epi64(0x80, bit(63)));
    const __m128i quarters[4] = {_mm512_castsi512_si128(edges), _mm512_extracti32x4_epi32(edges, 1),
                                 _mm512_extracti32x4_epi32(edges, 2), _mm512_extracti32x4_epi32(edges, 3)};
    for (int q = 0; q < 4; ++q) {
        marks[2 * q] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(quarters[q]));
        marks[2 * q + 1] = static_cast<std::uint64_t>(_mm_extract_epi64(quarters[q], 1));
    }
    return BitPositions(marks, at);
}

template <class Sink>
ZCA_TARGET int DecodeAvx512(const std::uint8_t* block, int offset, int end, int n, int want, std::uint32_t blockBase,
                            std::int64_t time, std::uint8_t* masked, const Sink sink, int* after) {
    // Record g runs from at[2g], its delta bytes from at[2g + 1] to
    // at[2g + 2]: want records need 2 want + 1 marks.
    alignas(64) std::uint16_t at[ZCAfile::kBlockSize + 160];
    if (2 * want + 1 > MapBlock(block, offset, end, n, masked, at)) return 0;

    const __m512i base = _mm512_set1_epi64(static_cast<long long>(blockBase));
    // Record sinks take the channel lists as pointers into masked, column
    // sinks as offsets.
    constexpr bool kPointers = std::is_same_v<Sink, RecordSink>;
    const __m512i list =
        _mm512_set1_epi64(kPointers ? static_cast<long long>(reinterpret_cast<std::uintptr_t>(masked)) : 0ll);
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i mostLead = _mm512_set1_epi64(n - 1);  // at most n channels
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low16 = _mm512_set1_epi64(0xFFFF);
    // Each quadword's low byte into all eight of its bytes, plus 0..7.
    const __m512i byteOfLane =
        _mm512_set_epi8(8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                        8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i inLane = _mm512_set1_epi64(0x0706050403020100ll);
    __m512i carry = _mm512_set1_epi64(time);
    int k = want;
    for (int g = 0; g < k; g += 8) {
        const int lanes = k - g < 8 ? k - g : 8;
        const __mmask8 live = static_cast<__mmask8>((1u << lanes) - 1);
        // Lane i: record g + i's start and the first of its delta bytes;
        // the next record's start.
        const __m512i pair = _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2 * g)));
        const __m512i next =
            _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2 * g + 2)));
        const __m512i start = _mm512_and_si512(pair, low16);
        const __m512i first = _mm512_srli_epi64(pair, 16);
        const __m512i stop = _mm512_and_si512(next, low16);
        const __m512i lead = _mm512_sub_epi64(first, start);
        const __m512i bytes = _mm512_sub_epi64(stop, first);
        // Channel bytes first, then 1..7 delta bytes, within the record.
        if ((_mm512_cmpgt_epu64_mask(_mm512_sub_epi64(lead, one), mostLead) |
             _mm512_cmpgt_epu64_mask(_mm512_sub_epi64(bytes, one), _mm512_set1_epi64(6))) &
            live)
            return 0;
        // Each lane's eight bytes from its first delta byte: picked out of
        // the 128 bytes from the group's first when they lie within them.
        const int from = at[2 * g + 1];
        const int span = at[2 * (g + lanes - 1) + 1] + 8 - from;
        __m512i raw;
        if (span <= 128) {
            __m512i low, high;
            LoadWindow(block, from, low, high);
            const __m512i rel = _mm512_sub_epi64(first, _mm512_set1_epi64(from));
            const __m512i index = _mm512_add_epi8(_mm512_shuffle_epi8(rel, byteOfLane), inLane);
            raw = _mm512_permutex2var_epi8(low, index, high);
        } else {
            raw = _mm512_mask_i64gather_epi64(zero, live, first, block, 1);
        }
        const __m512i delta = PackSteps(raw, bytes);
        // A record of delta 0 ends the batch.
        if (const unsigned stopAt = _mm512_mask_cmpeq_epi64_mask(live, delta, zero)) {
            k = g + __builtin_ctz(stopAt) + 1;
        }
        __m512i sum = _mm512_add_epi64(delta, _mm512_alignr_epi64(delta, zero, 7));
        sum = _mm512_add_epi64(sum, _mm512_alignr_epi64(sum, zero, 6));
        sum = _mm512_add_epi64(sum, _mm512_alignr_epi64(sum, zero, 4));
        const __m512i times = _mm512_add_epi64(sum, carry);
        carry = _mm512_permutexvar_epi64(_mm512_set1_epi64(7), times);
        const __m512i channels = _mm512_add_epi64(list, start);
        sink.Store(g, lanes, delta, times, channels, lead, _mm512_add_epi64(base, start));
    }
    // Partial sums only grow: the last time is below the first only when
    // some sum ran past the largest time.
    *after = at[2 * k];
    return sink.Time(k - 1) < time ? 0 : k;
}

// The decoder for the most usual blocks: the same records as DecodeAvx512,
// but sixteen at a time, for the Record and column sinks alike. The checks
// of each record's channel count and step size are gathered as maxima and
// tested once at the end: a batch that breaks them is declined whole, and
// what was stored meanwhile does not count. It takes only time steps of up
// to four bytes (they and the sum of sixteen fit 32 bits) and times that
// cannot overflow, and returns 0 for anything else, which DecodeAvx512 then
// decides.
template <class Sink>
ZCA_TARGET int DecodeShortSteps(const std::uint8_t* block, int offset, int end, int n, int want,
                                std::uint32_t blockBase, std::int64_t time, std::uint8_t* masked, const Sink sink,
                                int* after) {
    // 480 steps below 2^28 add up to less than 2^37.
    if (time > std::numeric_limits<std::int64_t>::max() - (std::int64_t(1) << 37)) return 0;
    alignas(64) std::uint16_t at[ZCAfile::kBlockSize + 160];
    const int marked = MapBlock(block, offset, end, n, masked, at);
    if (2 * want + 1 > marked) return 0;
    for (int z = 0; z < 3; ++z) _mm512_storeu_si512(at + marked + 32 * z, _mm512_setzero_si512());

    // Each dword's low byte into all four of its bytes; 0..3 in each dword.
    const __m512i byteOfLane = _mm512_set_epi8(12, 12, 12, 12, 8, 8, 8, 8, 4, 4, 4, 4, 0, 0, 0, 0, 12, 12, 12, 12, 8, 8,
                                               8, 8, 4, 4, 4, 4, 0, 0, 0, 0, 12, 12, 12, 12, 8, 8, 8, 8, 4, 4, 4, 4, 0,
                                               0, 0, 0, 12, 12, 12, 12, 8, 8, 8, 8, 4, 4, 4, 4, 0, 0, 0, 0);
    const __m512i inLane = _mm512_set1_epi32(0x03020100);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512i base = _mm512_set1_epi32(static_cast<int>(blockBase));
    const __m512i allSet = _mm512_set1_epi32(-1);
    // 7-bit groups two and two: b0 + 128 b1 in each word, then w0 + 16384 w1.
    const __m512i groups = _mm512_set1_epi16(static_cast<short>(0x8001));
    const __m512i words = _mm512_set1_epi32(0x40000001);
    // Marks rise, so every live lane has a channel byte and a delta byte.
    __m512i mostLead = zero, mostBytes = zero;
    __m512i carry = _mm512_set1_epi64(time);
    int k = want;
    for (int g = 0; g < k; g += 16) {
        const __mmask16 live = static_cast<__mmask16>(_bzhi_u32(~0u, unsigned(k - g < 16 ? k - g : 16)));
        // Lane i: record g + i's start and first delta byte; the next
        // record's start.
        const __m512i pair = _mm512_loadu_si512(at + 2 * g);
        const __m512i start = _mm512_and_si512(pair, low16);
        const __m512i first = _mm512_srli_epi32(pair, 16);
        const __m512i stop = _mm512_and_si512(_mm512_loadu_si512(at + 2 * g + 2), low16);
        const __m512i lead = _mm512_sub_epi32(first, start);
        const __m512i bytes = _mm512_sub_epi32(stop, first);
        mostLead = _mm512_mask_max_epu32(mostLead, live, mostLead, lead);
        mostBytes = _mm512_mask_max_epu32(mostBytes, live, mostBytes, bytes);
        // Each lane's four bytes from its first delta byte, those past its
        // step cleared: picked out of the 128 bytes from the group's first
        // when they lie within them.
        const int from = _mm_cvtsi128_si32(_mm512_castsi512_si128(first));
        const __m512i rel = _mm512_sub_epi32(first, _mm512_set1_epi32(from));
        __m512i w;
        if (!_mm512_mask_cmpgt_epu32_mask(live, rel, _mm512_set1_epi32(124))) {
            const __m512i index = _mm512_add_epi8(_mm512_shuffle_epi8(rel, byteOfLane), inLane);
            const __mmask64 keep = _mm512_cmpgt_epu8_mask(_mm512_shuffle_epi8(bytes, byteOfLane), inLane);
            w = _mm512_maskz_permutex2var_epi8(keep, _mm512_loadu_si512(block + from), index,
                                               _mm512_loadu_si512(block + from + 64));
        } else {
            w = _mm512_mask_i32gather_epi32(zero, live, first, block, 1);
            w = _mm512_and_si512(
                w, _mm512_srlv_epi32(allSet, _mm512_sub_epi32(_mm512_set1_epi32(32), _mm512_slli_epi32(bytes, 3))));
        }
        const __m512i delta = _mm512_madd_epi16(_mm512_maddubs_epi16(groups, w), words);
        // A record of delta 0 ends the batch.
        if (const unsigned stopAt = _mm512_mask_cmpeq_epi32_mask(live, delta, zero)) k = g + __builtin_ctz(stopAt) + 1;
        __m512i sum = _mm512_add_epi32(delta, _mm512_alignr_epi32(delta, zero, 15));
        sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 14));
        sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 12));
        sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 8));
        const __m512i low = _mm512_add_epi64(_mm512_cvtepu32_epi64(_mm512_castsi512_si256(sum)), carry);
        const __m512i high = _mm512_add_epi64(_mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(sum, 1)), carry);
        carry = _mm512_permutexvar_epi64(_mm512_set1_epi64(7), high);
        sink.Store16(g, _mm_popcnt_u32(live), delta, low, high, start, lead, _mm512_add_epi32(base, start));
    }
    // Channel bytes first (1..n), then one to four delta bytes, in each
    // record.
    if (_mm512_cmpgt_epu32_mask(mostLead, _mm512_set1_epi32(n)) |
        _mm512_cmpgt_epu32_mask(mostBytes, _mm512_set1_epi32(4)))
        return 0;
    *after = at[2 * k];
    return k;
}

// The positions of the set bits of bits[from..to] in rising order into
// out (bit p of the block is bit p % 64 of word p / 64); their count. out
// needs room for 8 more than the count. With bytes for out, each
// position's low byte (a word's position mod 256 plus a row's never
// carries).
template <class Position>
ZCA_AVX2 inline __attribute__((always_inline)) int BitPositionsAvx2(const std::uint64_t* bits, int from, int to,
                                                                    Position* out) {
    constexpr bool kWords = sizeof(Position) == 2;
    __m128i base = kWords ? _mm_set1_epi16(static_cast<short>(64 * from)) : _mm_set1_epi8(static_cast<char>(64 * from));
    std::size_t count = 0;
    for (int w = from; w <= to; ++w) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(bits + w);
#pragma GCC unroll 8
        for (int b = 0; b < 8; ++b) {
            const std::size_t v = bytes[b];  // as wide as an address: its row's offset then adds in
            const auto* row = reinterpret_cast<const __m128i*>(kBitPositionRows.row[b][v]);
            if constexpr (kWords)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count),
                                 _mm_add_epi16(base, _mm_cvtepu8_epi16(_mm_loadl_epi64(row))));
            else
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + count), _mm_add_epi8(base, _mm_loadu_si128(row)));
            count += static_cast<std::size_t>(std::popcount(v));
        }
        base = kWords ? _mm_add_epi16(base, _mm_set1_epi16(64)) : _mm_add_epi8(base, _mm_set1_epi8(64));
    }
    return static_cast<int>(count);
}

// MapBlock with AVX2 up to the marks' bits: the same checks and masked
// bytes (unless kMasked is false), over the 64-byte words from offset's to
// end's only, the marks of word w into edges[w]. False when the block
// holds what a usual record cannot.
template <bool kMasked>
ZCA_AVX2 inline __attribute__((always_inline)) bool MarkBlockAvx2(const std::uint8_t* block, int offset, int end, int n,
                                                                  std::uint8_t* masked, std::uint64_t* edges) {
    const __m256i low7 = _mm256_set1_epi8(0x7F);
    // A byte plus 0x7F (bytes wrap) is c - 1 for channel c; plus 128 - n
    // more (saturating) it stays below 128 only for channels 1..n.
    const __m256i room = _mm256_set1_epi8(static_cast<char>(128 - n));
    const int first = offset >> 6, last = (end - 1) >> 6, stop = end >> 6;
    alignas(8) std::uint64_t faults[8];
    std::uint64_t flagBefore = 0;
    for (int w = first; w <= stop; ++w) {
        std::uint64_t f = 0, fault = 0;
        for (int h = 0; h < 2; ++h) {
            const std::uint8_t* p = block + 64 * w + 32 * h;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
            if constexpr (kMasked)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(masked + 64 * w + 32 * h), _mm256_and_si256(v, low7));
            // A fault: a flagged byte not of channels 1..n, or a flagged
            // byte and a flagged next one not above it (flagged bytes
            // compare alike as signed bytes).
            const __m256i notChannel = _mm256_and_si256(_mm256_adds_epu8(_mm256_add_epi8(v, low7), room), v);
            const __m256i falling = _mm256_andnot_si256(_mm256_cmpgt_epi8(next, v), _mm256_and_si256(v, next));
            const int shift = 32 * h;
            f |= std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(v))) << shift;
            fault |=
                std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(notChannel, falling))))
                << shift;
        }
        edges[w] = f ^ ((f << 1) | flagBefore);
        flagBefore = f >> 63;
        faults[w] = fault;
    }
    // Only the bytes from offset to end count, and a pair only when wholly
    // before end: the byte before end brings only a fault of its own.
    const auto bit = [](int p) { return std::uint64_t(1) << (p & 63); };
    const std::uint64_t upToLast = ~std::uint64_t(0) >> (63 - ((end - 1) & 63));
    edges[first] &= ~std::uint64_t(0) << (offset & 63);
    faults[first] &= ~std::uint64_t(0) << (offset & 63);
    edges[last] &= upToLast;
    faults[last] &= upToLast >> 1;
    std::uint64_t bad = 0;
    for (int w = first; w <= last; ++w) bad |= faults[w];
    const unsigned lastByte = block[end - 1];
    if (bad || (lastByte >= 0x80 && unsigned((lastByte & 0x7F) - 1) >= unsigned(n))) return false;
    // Records start at a flagged byte after one without the flag, their
    // delta bytes at a byte without the flag after a flagged one. The first
    // record starts at offset whatever byte is before it (the words before
    // offset's are not looked at); one starting at end, or at 511, closes
    // the last.
    if (stop > last) edges[stop] = 0;
    edges[first] |= bit(offset);
    if (end < ZCAfile::kBlockSize && block[end] >= 0x80 && lastByte < 0x80) edges[stop] |= bit(end);
    if (end == ZCAfile::kRecordLimit) edges[7] |= bit(63);
    return true;
}

// MapBlock with AVX2: the same checks, masked bytes and marks.
ZCA_AVX2 inline __attribute__((always_inline)) int MapBlockAvx2(const std::uint8_t* block, int offset, int end, int n,
                                                                std::uint8_t* masked, std::uint16_t* at) {
    alignas(8) std::uint64_t edges[8];
    return MarkBlockAvx2<true>(block, offset, end, n, masked, edges)
               ? BitPositionsAvx2(edges, offset >> 6, end >> 6, at)
               : 0;
}

// The masked bytes MapBlockAvx2 stores, alone (for a block mapped before).
ZCA_AVX2 inline void MaskBlockAvx2(const std::uint8_t* block, int offset, int end, std::uint8_t* masked) {
    const __m256i low7 = _mm256_set1_epi8(0x7F);
    for (int p = 64 * (offset >> 6); p < 64 * ((end >> 6) + 1); p += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(masked + p),
                            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + p)), low7));
}

// DecodeShortSteps with AVX2, eight records at a time: the same records
// from the same blocks, and 0 for the same others (which the plain path
// then reads).
template <class Sink>
ZCA_AVX2 int DecodeShortStepsAvx2(const std::uint8_t* block, int offset, int end, int n, int want,
                                  std::uint32_t blockBase, std::int64_t time, std::uint8_t* masked, const Sink sink,
                                  int* after, const BlockMap* made) {
    // 480 steps below 2^28 add up to less than 2^37.
    if (time > std::numeric_limits<std::int64_t>::max() - (std::int64_t(1) << 37)) return 0;
    alignas(32) std::uint16_t at[ZCAfile::kBlockSize + 64];
    int marked;
    if (made) {
        if (!made->usual) return 0;
        MaskBlockAvx2(block, offset, end, masked);
        if (made->marks == 0) {
            marked = BitPositionsAvx2(made->edges, offset >> 6, end >> 6, at);
        } else {
            marked = made->marks;
            // The positions from their low bytes: 256 more from the
            // high'th on.
            const __m256i high = _mm256_set1_epi16(static_cast<short>(made->high));
            const __m256i page = _mm256_set1_epi16(256);
            __m256i index = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            for (int z = 0; z < marked; z += 16) {
                const __m256i low =
                    _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(made->low + z)));
                _mm256_store_si256(reinterpret_cast<__m256i*>(at + z),
                                   _mm256_add_epi16(low, _mm256_andnot_si256(_mm256_cmpgt_epi16(high, index), page)));
                index = _mm256_add_epi16(index, _mm256_set1_epi16(16));
            }
        }
    } else {
        marked = MapBlockAvx2(block, offset, end, n, masked, at);
    }
    if (2 * want + 1 > marked) return 0;
    for (int z = 0; z < 2; ++z)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + marked + 16 * z), _mm256_setzero_si256());

    const __m256i zero = _mm256_setzero_si256();
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i base = _mm256_set1_epi32(static_cast<int>(blockBase));
    const __m256i laneIndex = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    // The multipliers of a step's 0..4 bytes by that count (longer steps
    // are declined): b0 + 128 b1 in each word, 0 for the bytes past the
    // step (the next record's, which may have their flag bits), so that the
    // bytes need no mask.
    const __m256i weights =
        _mm256_set_epi32(0, 0, 0, static_cast<int>(0x80018001u), 0x00018001, 0x00008001, 0x00000001, 0);
    // The third byte of each dword (its high word's low byte) into all
    // four of its bytes; 0..3 in each dword.
    const __m256i byteOfLane = _mm256_set_epi8(14, 14, 14, 14, 10, 10, 10, 10, 6, 6, 6, 6, 2, 2, 2, 2, 14, 14, 14, 14,
                                               10, 10, 10, 10, 6, 6, 6, 6, 2, 2, 2, 2);
    const __m256i inLane = _mm256_set1_epi32(0x03020100);
    // Then w0 + 16384 w1.
    const __m256i words = _mm256_set1_epi32(0x40000001);
    // A record's first delta byte 29 or more bytes after its half's first
    // record's: the high word 29 or more, the low word (the starts'
    // difference) any.
    const __m256i farFrom = _mm256_set1_epi32((29 << 16) - 1);
    // A record's channel bytes need no count check: MapBlockAvx2 let
    // through only rising runs of channels 1..n. The step sizes and the
    // least step are gathered over the groups and looked at once at the
    // end.
    const __m256i ones = _mm256_set1_epi32(-1);
    __m256i mostBytes = zero, leastStep = ones;
    __m256i carry = _mm256_set1_epi64x(time);
    // Lane i: record g + i's start and first delta byte (pair); its
    // channel count and the step's byte count, the differences to the
    // next marks (sizes); pair less lane 0's of its half, whose high word
    // is how far the record's first delta byte lies after the half's
    // first record's (within).
    struct Lanes {
        __m256i pair, sizes, within;
    };
    const auto lanesAt = [&](int g) ZCA_AVX2 __attribute__((always_inline)) {
        const __m256i pair = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2 * g));
        return Lanes{pair, _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2 * g + 1)), pair),
                     _mm256_sub_epi32(pair, _mm256_shuffle_epi32(pair, 0))};
    };
    const auto far = [&](const Lanes& l) ZCA_AVX2 __attribute__((always_inline)) {
        return _mm256_cmpgt_epi32(l.within, farFrom);
    };
    // Eight records from g; live has the lanes of records before want set
    // (all of them but in the last group); near when no lane is far from
    // its half's first.
    const auto group = [&](int g, const Lanes& l, __m256i live, bool whole, bool near) ZCA_AVX2
        __attribute__((always_inline)) {
        const __m256i start = _mm256_and_si256(l.pair, low16);
        const __m256i lead = _mm256_and_si256(l.sizes, low16);
        // The byte counts in the high words: the largest above 4 when any is.
        mostBytes = _mm256_max_epu32(mostBytes, whole ? l.sizes : _mm256_and_si256(live, l.sizes));
        // Each lane's four bytes from its first delta byte (a longer step
        // is declined below). Four records to a half: picked out of the 32
        // bytes from the half's first record's when they lie within them,
        // else gathered. The lanes past the last record take places in the
        // block too (marks or the zeros past them).
        __m256i w;
        if (near) {
            const int from = at[2 * g + 1], fromHigh = at[2 * g + 9];
            const __m256i index = _mm256_add_epi8(_mm256_shuffle_epi8(l.within, byteOfLane), inLane);
            const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(block + fromHigh),
                                                  reinterpret_cast<const __m128i*>(block + from));
            const __m256i b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(block + fromHigh + 16),
                                                  reinterpret_cast<const __m128i*>(block + from + 16));
            // Index bit 4 picks the second sixteen bytes.
            w = _mm256_blendv_epi8(_mm256_shuffle_epi8(a, index), _mm256_shuffle_epi8(b, index),
                                   _mm256_slli_epi16(index, 3));
        } else {
            w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(block), _mm256_srli_epi32(l.pair, 16), 1);
        }
        const __m256i bytes = _mm256_srli_epi32(l.sizes, 16);
        const __m256i delta =
            _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_permutevar8x32_epi32(weights, bytes), w), words);
        leastStep = _mm256_min_epu32(leastStep, whole ? delta : _mm256_or_si256(delta, _mm256_xor_si256(live, ones)));
        // The running sum within each half, the high half's run on from
        // the low half's last as quadwords, and the group's total: only
        // the additions of carry wait for the group before.
        __m256i sum = _mm256_add_epi32(delta, _mm256_slli_si256(delta, 4));
        sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
        const __m256i lowRun = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(sum));
        const __m256i highRun = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(sum, 1)),
                                                 _mm256_permute4x64_epi64(lowRun, 0xFF));
        const __m256i low = _mm256_add_epi64(lowRun, carry), high = _mm256_add_epi64(highRun, carry);
        carry = _mm256_add_epi64(carry, _mm256_permute4x64_epi64(highRun, 0xFF));
        sink.Store8(g, want - g < 8 ? want - g : 8, delta, low, high, start, lead, _mm256_add_epi32(base, start));
    };
    // Sixteen records a step, their window check taken together.
    int g = 0;
    for (; g + 16 <= want; g += 16) {
        const Lanes a = lanesAt(g), b = lanesAt(g + 8);
        const __m256i either = _mm256_or_si256(far(a), far(b));
        if (_mm256_testz_si256(either, either)) {
            group(g, a, zero, true, true);
            group(g + 8, b, zero, true, true);
        } else {
            group(g, a, zero, true, false);
            group(g + 8, b, zero, true, false);
        }
    }
    for (; g < want; g += 8) {
        const Lanes a = lanesAt(g);
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(want - g), laneIndex);
        const __m256i apart = far(a);
        const bool near = _mm256_testz_si256(apart, apart);
        if (g + 8 <= want) {
            if (near)
                group(g, a, live, true, true);
            else
                group(g, a, live, true, false);
        } else if (near) {
            group(g, a, live, false, true);
        } else {
            group(g, a, live, false, false);
        }
    }
    // One to four delta bytes in each record.
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(mostBytes, _mm256_set1_epi32(0x4FFFF)))) return 0;
    // A record of time step 0 ends the batch, which then holds it.
    int k = want;
    if (const __m256i none = _mm256_cmpeq_epi32(leastStep, zero); !_mm256_testz_si256(none, none)) {
        k = 1;
        while (sink.Delta(k - 1) != 0) ++k;
    }
    *after = at[2 * k];
    return k;
}

// MapPiece at AVX2.
ZCA_AVX2 void MapPieceAvx2(const std::uint8_t* piece, int n, bool positions, PieceMaps& maps) {
    std::uint32_t from = 0;
    for (int i = 0; i < PieceMaps::kBlocks; ++i) {
        const std::uint8_t* block = piece + i * ZCAfile::kBlockSize;
        const int end = std::min<int>(std::max<int>(le::U16(block + 30), ZCAfile::kRecordStart), ZCAfile::kRecordLimit);
        maps.end[i] = static_cast<std::uint16_t>(end);
        maps.from[i] = from;
        maps.marks[i] = 0;
        if (end <= ZCAfile::kRecordStart) {
            maps.usual[i] = -1;
            continue;
        }
        alignas(32) std::uint64_t edges[8] = {};
        const bool usual = MarkBlockAvx2<false>(block, ZCAfile::kRecordStart, end, n, nullptr, edges);
        maps.usual[i] = usual;
        if (!usual) continue;
        if (positions) {
            alignas(32) std::uint8_t low[PieceMaps::kRoom + 8];
            const int marks = BitPositionsAvx2(edges, ZCAfile::kRecordStart >> 6, end >> 6, low);
            maps.marks[i] = static_cast<std::uint16_t>(marks);
            maps.high[i] = static_cast<std::uint16_t>(std::popcount(edges[0]) + std::popcount(edges[1]) +
                                                      std::popcount(edges[2]) + std::popcount(edges[3]));
            // Stored past the caches, as the bits below.
            for (int z = 0; z < marks; z += 32, from += 32)
                _mm256_stream_si256(reinterpret_cast<__m256i*>(maps.low + from),
                                    _mm256_load_si256(reinterpret_cast<const __m256i*>(low + z)));
            continue;
        }
        // Stored past the caches: the reader's core last held these lines,
        // and ordinary stores would first take them back from it.
        for (int z = 0; z < 8; z += 4)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(maps.edges[i] + z),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(edges + z)));
    }
    _mm_sfence();
    maps.channels = n;
}

#pragma GCC diagnostic pop

int MachineLevel() { return LayoutFits() ? platform::MachineVectorLevel() : platform::kVectorNone; }

// Whether the arguments are a block the decoders may take, at level (no
// more than the processor's).
bool Decodable(const std::uint8_t* block, int offset, int end, int n, int want, int level) {
    return n >= 2 && n <= ZCAfile::kMaxChannels && offset >= 0 && offset < end && end <= ZCAfile::kRecordLimit &&
           want >= 1 && want <= ZCAfile::kMaxRecordsPerBlock && block[offset] >= 0x80 && level >= platform::kVectorAvx2;
}

// The level once found, -1 before: read on every block by the reader and
// its helper thread, and stored by the first to ask (any other stores the
// same value).
std::atomic<int> foundLevel{-1};
[[gnu::noinline, gnu::cold]] int FindLevel() {
    const int level = MachineLevel();
    foundLevel.store(level, std::memory_order_relaxed);
    return level;
}

}  // namespace

int Level() {
    const int level = foundLevel.load(std::memory_order_relaxed);
    return level >= 0 ? level : FindLevel();
}

void MapPiece(const std::uint8_t* piece, int n, PieceMaps& maps, bool positions) {
    maps.channels = 0;
    if (Level() >= platform::kVectorAvx2 && n >= 2 && n <= ZCAfile::kMaxChannels)
        MapPieceAvx2(piece, n, positions, maps);
}

int DecodeUsualRecords(const std::uint8_t* block, int offset, int end, int n, int want, std::uint32_t blockBase,
                       std::int64_t time, std::uint8_t* masked, ZCAfile::Record* out, int* after, int level,
                       const BlockMap* made) {
    level = std::min(level, Level());
    if (!Decodable(block, offset, end, n, want, level)) return 0;
    const RecordSink sink{out, masked};
    if (level < platform::kVectorAvx512)
        return DecodeShortStepsAvx2(block, offset, end, n, want, blockBase, time, masked, sink, after, made);
    if (const int k = DecodeShortSteps(block, offset, end, n, want, blockBase, time, masked, sink, after)) return k;
    return DecodeAvx512(block, offset, end, n, want, blockBase, time, masked, sink, after);
}

int DecodeUsualColumns(const std::uint8_t* block, int offset, int end, int n, int want, std::uint32_t blockBase,
                       std::int64_t time, ZCAfile::RecordColumns& out, int* after, int level, const BlockMap* made) {
    level = std::min(level, Level());
    if (!Decodable(block, offset, end, n, want, level)) return 0;
    const ColumnSink sink{&out};
    if (level < platform::kVectorAvx512)
        return DecodeShortStepsAvx2(block, offset, end, n, want, blockBase, time, out.channels, sink, after, made);
    if (const int k = DecodeShortSteps(block, offset, end, n, want, blockBase, time, out.channels, sink, after))
        return k;
    return DecodeAvx512(block, offset, end, n, want, blockBase, time, out.channels, sink, after);
}

#else

int Level() { return platform::kVectorNone; }

void MapPiece(const std::uint8_t*, int, PieceMaps& maps, bool) { maps.channels = 0; }

int DecodeUsualRecords(const std::uint8_t*, int, int, int, int, std::uint32_t, std::int64_t, std::uint8_t*,
                       ZCAfile::Record*, int*, int, const BlockMap*) {
    return 0;
}

int DecodeUsualColumns(const std::uint8_t*, int, int, int, int, std::uint32_t, std::int64_t, ZCAfile::RecordColumns&,
                       int*, int, const BlockMap*) {
    return 0;
}

#endif

}  // namespace zca_vector
