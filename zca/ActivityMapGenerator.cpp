#include "zca/ActivityMapGenerator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "formats/ZCAfile.h"
#include "platform/CpuFeatures.h"
#include "zca/ActivityMapScore.h"
#include "zca/MapFile.h"
#include "core/PathString.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Every channel byte has a lane: the times and bins of its last two dots,
// and where its bins are read: bins[base + span - from] for the spans from
// `from` to from + size - 1, with a 0 on either side of them.
struct alignas(64) Lane {
    double t1 = -HUGE_VAL, t2 = -HUGE_VAL;  // times of the last dot and the one before
    double from = 0, size = 0;
    int32_t last = 0, prior = 0;  // bins of those dots (0: none)
    int32_t base = 1;
    // The spans from + lo to from + hi are those of the table with a bin
    // (a scale's rows rise or fall with the span: no 0 between them).
    int32_t lo = 0, hi = -1;
    bool computed = false;  // no table: each bin worked out
};

// Where each bin b is found in the tables: at kBinAt + b (0 for none).
constexpr int32_t kBinAt = 2;
inline int32_t PlaceOfBin(int32_t bin) { return bin != 0 ? kBinAt + bin : 0; }

// Records whose times and channels are gathered, over blocks, before their
// dots go channel by channel: long runs spend little on each run's start
// and end.
constexpr int kBatchRecords = 2048;

// The dots that score, column by column: the middle dot's bin, its
// distance e from half way and the span, as doubles or (from channel runs)
// as twice e and the span in whole microseconds; room for whole vector
// stores.
struct Scores {
    static constexpr int kRoom = std::max(ZCAfile::kBlockSize, kBatchRecords) + 16;
    alignas(64) int32_t bin[kRoom];
    alignas(64) int32_t value[kRoom];  // the score, once worked out
    alignas(64) double e[kRoom];
    alignas(64) double span[kRoom];
    alignas(64) int32_t twiceE[kRoom];
    alignas(64) int32_t wholeSpan[kRoom];
    int count = 0;
};

// A minute's scores add up in four rows by turns, so that scores into one
// bin follow each other without waiting. Scores given by the places of
// their bins in the tables (from channel runs) add up by place where the
// tables are small, in one row: places of whole-microsecond spans spread
// far wider than bins, so that one seldom waits on the one before, and no
// bin is read per score; the places go into their bins as a minute ends.
struct MinuteSums {
    // Places beyond this many are added up by their bins: a minute's end
    // would take too long over them.
    static constexpr size_t kMostPlaces = 1 << 14;
    MinuteSums(int height, const uint16_t* places, size_t placeCount)
        : row(size_t(height) + 10),
          cells(4 * row, 0),
          binOfPlace(places),
          byPlace(placeCount <= kMostPlaces ? placeCount : 0, 0) {}
    void Add(Scores& s) { AddScores<false>(s, nullptr); }
    // s.bin holds places in the tables of the bins.
    void AddAtPlaces(Scores& s) {
        if (byPlace.empty()) return AddScores<true>(s, binOfPlace);
        // The count kept apart: the stores below could alias it.
        int32_t* const a = byPlace.data();
        const int count = s.count;
#pragma GCC unroll 4
        for (int i = 0; i < count; ++i) a[s.bin[i]] += s.value[i];
        placed = placed || count > 0;
        s.count = 0;
    }
    template <bool lookUp>
    void AddScores(Scores& s, const uint16_t* places) {
        // The count kept apart: the stores below could alias it.
        int32_t* const a = cells.data();
        int32_t* const b = a + row;
        int32_t* const c = b + row;
        int32_t* const d = c + row;
        const int count = s.count;
        // Four at a time: past the count, nothing into bin 0.
        for (int i = count; i < count + 3; ++i) s.bin[i] = s.value[i] = 0;
        auto bin = [&](int i) { return lookUp ? int32_t(places[s.bin[i]]) : s.bin[i]; };
        for (int i = 0; i < count; i += 4) {
            a[bin(i)] += s.value[i];
            b[bin(i + 1)] += s.value[i + 1];
            c[bin(i + 2)] += s.value[i + 2];
            d[bin(i + 3)] += s.value[i + 3];
        }
        s.count = 0;
    }
    // Adds the minute's sums into the first `height` cells of `out` and
    // starts the next minute.
    void TakeInto(int32_t* out, int height) {
        int32_t* const a = cells.data();
        if (placed) {
            for (size_t p = 0; p < byPlace.size(); ++p) a[binOfPlace[p]] += byPlace[p];
            std::fill(byPlace.begin(), byPlace.end(), 0);
            placed = false;
        }
        for (size_t x = 0; x < size_t(height); ++x) out[x] += a[x] + a[row + x] + a[2 * row + x] + a[3 * row + x];
        std::fill(cells.begin(), cells.end(), 0);
    }
    size_t row;
    std::vector<int32_t> cells;
    const uint16_t* binOfPlace;    // the tables: the bin at each place
    std::vector<int32_t> byPlace;  // empty where the places are too many
    bool placed = false;           // a score added by place this minute
};

#if defined(__x86_64__) && defined(__GNUC__)
#define MAP_BY_CHANNEL 1
#define MAP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi2,popcnt")))
#define MAP_AVX2 __attribute__((target("avx2,bmi,popcnt")))
// GCC takes the undefined upper halves inside the intrinsics for
// uninitialised values.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// ScoreOf for every dot of s, eight at a time; the lanes past the count
// are worked out too and never read.
MAP_AVX512 void ScoreValuesAvx512(Scores& s) {
    const __m512d four = _mm512_set1_pd(4), one = _mm512_set1_pd(1), ten = _mm512_set1_pd(10),
                  half = _mm512_set1_pd(0.5);
    // The count kept apart: the stores below could alias it.
    const int count = s.count;
    for (int i = 0; i < count; i += 8) {
        const __m512d e = _mm512_load_pd(s.e + i);
        const __m512d span = _mm512_load_pd(s.span + i);
        const __m512d q = _mm512_div_pd(_mm512_mul_pd(four, e), span);
        __m512d tenths = _mm512_mul_pd(_mm512_sub_pd(one, q), ten);
        MAP_ROUNDED(tenths);
        _mm256_store_si256(reinterpret_cast<__m256i*>(s.value + i), _mm512_cvttpd_epi32(_mm512_add_pd(tenths, half)));
    }
}

// The same four at a time.
MAP_AVX2 void ScoreValuesAvx2(Scores& s) {
    const __m256d four = _mm256_set1_pd(4), one = _mm256_set1_pd(1), ten = _mm256_set1_pd(10),
                  half = _mm256_set1_pd(0.5);
    const int count = s.count;
    for (int i = 0; i < count; i += 4) {
        const __m256d e = _mm256_load_pd(s.e + i);
        const __m256d span = _mm256_load_pd(s.span + i);
        const __m256d q = _mm256_div_pd(_mm256_mul_pd(four, e), span);
        __m256d tenths = _mm256_mul_pd(_mm256_sub_pd(one, q), ten);
        MAP_ROUNDED(tenths);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.value + i), _mm256_cvttpd_epi32(_mm256_add_pd(tenths, half)));
    }
}

// Room for the time and channels (as a mask) of each record gathered, with
// whole vectors of room past them. Times are whole microseconds since the
// time before the first record gathered (`base`), below kFarthest.
struct ChannelRuns {
    static constexpr int kRoom = kBatchRecords + 80;
    static constexpr int32_t kFarthest = 1 << 29;
    int count = 0;  // records gathered
    double base = 0;
    int64_t last = 0;  // the time of the last record gathered
    alignas(64) int32_t time[kRoom];
    alignas(64) uint8_t mask[kRoom];

    // Gathering goes on after the records gathered, or starts at time T;
    // false where times that far on could not all be held exactly.
    bool Resume(double T) {
        if (count > 0) return true;
        base = T;
        last = 0;
        return T < 0x1p51;
    }
    // Records up to `records` gathered; moves T to the last one's time and
    // gives the count added.
    int Gathered(int records, double& T) {
        if (records > count) last = time[records - 1];
        T = base + double(last);
        return records - std::exchange(count, records);
    }
};

// Room for one channel's dots of the records gathered at a time, in their
// times since the records' base, and the places of their bins in the
// tables (0 for none). Times of dots before the base farther back than
// kFarthest count as kFarthest back: their spans are longer than any
// table, so that such a dot never scores.
struct RunRoom {
    static constexpr int32_t kFarthest = ChannelRuns::kFarthest;
    alignas(64) int32_t dots[ChannelRuns::kRoom];
    alignas(64) int32_t bins[ChannelRuns::kRoom];

    // A channel's run of dots starts with the lane's last two and leaves
    // its own last two in the lane; Start gives the run's length so far.
    // The run's own dots start at kFirst, on a whole vector.
    static constexpr int kFirst = 16;
    // A time past the run: the spans that end there or later go into no
    // table (no overflow).
    static constexpr int32_t kPastRun = -kFarthest - kFarthest / 2;
    int Start(const Lane& lane, double base) {
        dots[kFirst - 2] = int32_t(std::max(lane.t2 - base, -double(kFarthest)));
        dots[kFirst - 1] = int32_t(std::max(lane.t1 - base, -double(kFarthest)));
        bins[kFirst - 2] = PlaceOfBin(lane.prior);
        bins[kFirst - 1] = PlaceOfBin(lane.last);
        return kFirst;
    }
    void End(Lane& lane, int length, double base, const uint16_t* tables) const {
        if (length > kFirst) {
            lane.t2 = length > kFirst + 1 ? base + dots[length - 2] : lane.t1;
            lane.t1 = base + dots[length - 1];
        }
        lane.prior = tables[bins[length - 2]];
        lane.last = tables[bins[length - 1]];
    }
};

// The times and channel masks (bit c - 1 for channel c) of records from on
// after those gathered in w, eight records at a time, the time from T on
// (T moves to the last one's); bytes that are no channel of the file have
// no bit. Stops before a record with a channel twice or more than eight
// channel bytes (only a damaged file has them), or with a step or a time
// since w's base of kFarthest or more, and returns the count of records
// before it.
MAP_AVX512 int RecordTimesAndMasks(const ZCAfile::RecordColumns& r, int from, int to, int n, double& T,
                                   ChannelRuns& w) {
    if (!w.Resume(T)) return 0;
    // Each quadword's low byte into all eight of its bytes; 0..7 in each.
    const __m512i byteOfLane =
        _mm512_set_epi8(8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                        8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i inLane = _mm512_set1_epi64(0x0706050403020100ll);
    const __m512i bitOf =
        _mm512_broadcast_i32x4(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 0, 0, 0, 0, 0, 0, 0, 0));
    const __m512i one = _mm512_set1_epi8(1), channels = _mm512_set1_epi8(char(n)), zero = _mm512_setzero_si512();
    const __m512i lowByte = _mm512_set1_epi64(0xFF), eight = _mm512_set1_epi64(8), lastList = _mm512_set1_epi64(120);
    const __m512i farthest = _mm512_set1_epi64(ChannelRuns::kFarthest - 1);
    __m512i time = _mm512_set1_epi64(w.last);
    int records = w.count;
    for (int k = from; k < to; k += 8) {
        const __mmask8 live = __mmask8(_bzhi_u32(0xFF, unsigned(std::min(to - k, 8))));
        // Each record's channel list from the 128 bytes from the first
        // one's: lists that start farther on are declined below.
        const int first = r.listAt[k];
        const int room = int(sizeof r.channels) - first - 64;
        const __m512i low = _mm512_loadu_si512(r.channels + first);
        const __m512i high =
            _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t(0), unsigned(room < 64 ? room : 64)), r.channels + first + 64);
        const __m512i rel =
            _mm512_sub_epi64(_mm512_cvtepu16_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.listAt + k))),
                             _mm512_set1_epi64(first));
        const __m512i count =
            _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.channelCount + k)));
        const __m512i list =
            _mm512_permutex2var_epi8(low, _mm512_add_epi8(_mm512_shuffle_epi8(rel, byteOfLane), inLane), high);
        // A channel's bit by its number less one; the bits of distinct
        // channels add up to what they make together.
        const __m512i c = _mm512_sub_epi8(list, one);
        const __mmask64 real = _mm512_mask_cmplt_epu8_mask(
            _mm512_cmpgt_epu8_mask(_mm512_shuffle_epi8(count, byteOfLane), inLane), c, channels);
        const __m512i bits = _mm512_maskz_shuffle_epi8(real, bitOf, c);
        const __m512i sum = _mm512_sad_epu8(bits, zero);
        __m512i all = _mm512_or_si512(bits, _mm512_srli_epi64(bits, 32));
        all = _mm512_or_si512(all, _mm512_srli_epi64(all, 16));
        all = _mm512_and_si512(_mm512_or_si512(all, _mm512_srli_epi64(all, 8)), lowByte);
        // The times: a running sum of the steps added to the time before
        // them (steps below kFarthest: no overflow).
        const __m512i delta = _mm512_loadu_si512(r.delta + k);
        __m512i steps = _mm512_add_epi64(delta, _mm512_alignr_epi64(delta, zero, 7));
        steps = _mm512_add_epi64(steps, _mm512_alignr_epi64(steps, zero, 6));
        steps = _mm512_add_epi64(steps, _mm512_alignr_epi64(steps, zero, 4));
        const __m512i times = _mm512_add_epi64(time, steps);
        const __mmask8 stop =
            __mmask8(live & (_mm512_cmpneq_epi64_mask(sum, all) | _mm512_cmpgt_epu64_mask(count, eight) |
                             _mm512_cmpgt_epu64_mask(rel, lastList) | _mm512_cmpgt_epu64_mask(delta, farthest) |
                             _mm512_cmpgt_epi64_mask(times, farthest)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w.time + records), _mm512_cvtepi64_epi32(times));
        // Masks past the records kept are never read.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(w.mask + records), _mm512_cvtepi64_epi8(sum));
        // The next stores' place does not wait on the checks.
        if (stop) {
            records += int(__builtin_ctz(stop));
            break;
        }
        records += __builtin_popcount(live);
        // Past a whole eight (the next time goes on by the eight's steps)
        // or at the end; the steps' sum is known before the times are.
        time = _mm512_add_epi64(time, _mm512_permutexvar_epi64(_mm512_set1_epi64(7), steps));
    }
    return w.Gathered(records, T);
}

// The dots of channels first..last of the records gathered in w, of a file
// of at most eight channels, none worked out dot by dot, into the minute's
// sums: channel by channel, sixteen dots at a time, in whole microseconds:
// a dot that scores lies e = |2 t1 - t0 - t2| / 2 from half way, within a
// quarter of its span t2 - t0 when 4 e <= t2 - t0, all exact, as in
// doubles. Touches only those channels' lanes, the room, out and sums.
MAP_AVX512 void AddRunsByChannel(Lane* lanes, int first, int last, const uint16_t* bins, const ChannelRuns& w,
                                 RunRoom& room, Scores& out, MinuteSums& sums) {
    const int records = w.count;
    // Channel by channel: its dots' times after the two before the run,
    // then the places of the bins of all its dots' spans, then the scores
    // of the middle dots of all its threes.
    for (int c = first; c <= last; ++c) {
        Lane& lane = lanes[c];
        int32_t* t = room.dots;
        int32_t* b = room.bins;
        int length = room.Start(lane, w.base);
        int scored = 0;
        // The channel's bit of 64 records at a time, their times sixteen
        // at a time.
        const __m512i bit = _mm512_set1_epi8(char(1 << (c - 1)));
        for (int k = 0; k < records; k += 64) {
            uint64_t has = _bzhi_u64(_mm512_test_epi8_mask(_mm512_loadu_si512(w.mask + k), bit),
                                     unsigned(std::min(records - k, 64)));
            for (int g = k; g < k + 64; g += 16, has >>= 16) {
                _mm512_storeu_si512(t + length,
                                    _mm512_maskz_compress_epi32(__mmask16(has), _mm512_loadu_si512(w.time + g)));
                length += __builtin_popcount(unsigned(has & 0xFFFF));
            }
        }
        const __m512i from = _mm512_set1_epi32(int32_t(lane.from)), lo = _mm512_set1_epi32(lane.lo),
                      hi = _mm512_set1_epi32(lane.hi), base = _mm512_set1_epi32(lane.base);
        // Past the run no bin: those lanes never score.
        _mm512_storeu_si512(t + length, _mm512_set1_epi32(RunRoom::kPastRun));
        // Whole vectors from kFirst on; the dots one and two before them
        // from the vector before. Each vector's places of its bins are
        // worked out here and kept for the lane's last two; only the bins
        // of the dots that score are read, as their scores are added up.
        __m512i tBefore = _mm512_load_si512(t + RunRoom::kFirst - 16),
                bBefore = _mm512_load_si512(b + RunRoom::kFirst - 16);
        for (int j = RunRoom::kFirst; j < length; j += 16) {
            const __m512i t2 = _mm512_load_si512(t + j);
            const __m512i t0 = _mm512_alignr_epi32(t2, tBefore, 14), t1 = _mm512_alignr_epi32(t2, tBefore, 15);
            const __m512i D = _mm512_sub_epi32(t2, t0);
            const __m512i at = _mm512_sub_epi32(D, from);
            const __m512i b2 =
                _mm512_maskz_add_epi32(_mm512_mask_cmple_epi32_mask(_mm512_cmpge_epi32_mask(at, lo), at, hi), at, base);
            _mm512_store_si512(b + j, b2);
            const __m512i b0 = _mm512_alignr_epi32(b2, bBefore, 14), b1 = _mm512_alignr_epi32(b2, bBefore, 15);
            tBefore = t2;
            bBefore = b2;
            const __m512i twiceE =
                _mm512_abs_epi32(_mm512_sub_epi32(_mm512_sub_epi32(t1, t0), _mm512_sub_epi32(t2, t1)));
            const __mmask16 binned = _mm512_mask_test_epi32_mask(
                _mm512_mask_test_epi32_mask(_mm512_test_epi32_mask(b2, b2), b1, b1), b0, b0);
            const __mmask16 scores = _mm512_mask_cmple_epi32_mask(binned, _mm512_add_epi32(twiceE, twiceE), D);
            _mm512_storeu_si512(out.twiceE + scored, _mm512_maskz_compress_epi32(scores, twiceE));
            _mm512_storeu_si512(out.wholeSpan + scored, _mm512_maskz_compress_epi32(scores, D));
            _mm512_storeu_si512(out.bin + scored, _mm512_maskz_compress_epi32(scores, b1));
            scored += __builtin_popcount(scores);
        }
        room.End(lane, length, w.base, bins);
        out.count = scored;
        activity_map::WholeScores(out.twiceE, out.wholeSpan, out.value, scored, platform::kVectorAvx512);
        sums.AddAtPlaces(out);
    }
}

// Lane indices that pack eight 32-bit values by an eight-bit mask, the
// chosen ones first.
struct PackTable {
    alignas(8) uint8_t lanes[256][8];
};
constexpr PackTable MakePackTable() {
    PackTable p{};
    for (int m = 0; m < 256; ++m)
        for (int i = 0, j = 0; i < 8; ++i)
            if ((m >> i) & 1) p.lanes[m][j++] = uint8_t(i);
    return p;
}
constexpr PackTable kPack = MakePackTable();

MAP_AVX2 inline __m256i PackLanes(unsigned m) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.lanes[m])));
}

// RecordTimesAndMasks four records at a time, each record's channel list
// read on its own.
MAP_AVX2 int RecordTimesAndMasksAvx2(const ZCAfile::RecordColumns& r, int from, int to, int n, double& T,
                                     ChannelRuns& w) {
    if (!w.Resume(T)) return 0;
    // Each quadword's low byte into all eight of its bytes; 0..7 in each.
    const __m256i byteOfLane = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                                                8, 8, 8, 8, 8, 8, 8, 8);
    const __m256i inLane = _mm256_set1_epi64x(0x0706050403020100ll);
    const __m256i bitOf =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i one = _mm256_set1_epi8(1), lastChannel = _mm256_set1_epi8(char(n - 1)), zero = _mm256_setzero_si256();
    const __m256i lowByte = _mm256_set1_epi64x(0xFF), eight = _mm256_set1_epi64x(8);
    const __m256i farthest = _mm256_set1_epi64x(ChannelRuns::kFarthest - 1);
    // The low halves of the quadwords into the low half, and there the
    // low bytes of the four into the low four.
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i lowBytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    __m256i time = _mm256_set1_epi64x(w.last);
    int records = w.count;
    for (int k = from; k < to; k += 4) {
        const int live = to - k >= 4 ? 0xF : (1 << (to - k)) - 1;
        int64_t list[4];
        for (int i = 0; i < 4; ++i) std::memcpy(&list[i], r.channels + r.listAt[k + i], 8);
        int32_t counts;
        std::memcpy(&counts, r.channelCount + k, 4);
        const __m256i count = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(counts));
        // A channel's bit by its number less one; the bits of distinct
        // channels add up to what they make together.
        const __m256i c = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(list)), one);
        const __m256i real = _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_shuffle_epi8(count, byteOfLane), inLane),
                                              _mm256_cmpeq_epi8(_mm256_max_epu8(c, lastChannel), lastChannel));
        const __m256i bits = _mm256_and_si256(real, _mm256_shuffle_epi8(bitOf, c));
        const __m256i sum = _mm256_sad_epu8(bits, zero);
        __m256i all = _mm256_or_si256(bits, _mm256_srli_epi64(bits, 32));
        all = _mm256_or_si256(all, _mm256_srli_epi64(all, 16));
        all = _mm256_and_si256(_mm256_or_si256(all, _mm256_srli_epi64(all, 8)), lowByte);
        // The times: a running sum of the steps added to the time before
        // them (steps below kFarthest: no overflow).
        const __m256i delta = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.delta + k));
        __m256i steps = _mm256_add_epi64(
            delta, _mm256_blend_epi32(_mm256_permute4x64_epi64(delta, _MM_SHUFFLE(2, 1, 0, 0)), zero, 0x03));
        steps = _mm256_add_epi64(steps, _mm256_permute2x128_si256(steps, steps, 0x08));
        const __m256i times = _mm256_add_epi64(time, steps);
        const __m256i fine = _mm256_andnot_si256(
            _mm256_or_si256(_mm256_cmpgt_epi64(count, eight), _mm256_cmpgt_epi64(times, farthest)),
            _mm256_and_si256(_mm256_cmpeq_epi64(sum, all), _mm256_cmpeq_epi64(_mm256_srli_epi64(delta, 29), zero)));
        const int stop = live & ~_mm256_movemask_pd(_mm256_castsi256_pd(fine));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w.time + records),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(times, lowHalves)));
        // Masks past the records kept are never read.
        const int32_t masks = _mm_cvtsi128_si32(
            _mm_shuffle_epi8(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(sum, lowHalves)), lowBytes));
        std::memcpy(w.mask + records, &masks, 4);
        if (stop) {
            records += int(__builtin_ctz(unsigned(stop)));
            break;
        }
        records += __builtin_popcount(unsigned(live));
        time = _mm256_add_epi64(time, _mm256_permute4x64_epi64(steps, 0xFF));
    }
    return w.Gathered(records, T);
}

// The lanes `shift` (8: two lanes, 12: one lane) before each of v's, those
// before v's first from the vector before.
template <int shift>
MAP_AVX2 inline __m256i LanesBefore(__m256i v, __m256i before) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), shift);
}

// AddRunsByChannel eight dots at a time, packing by a lane table.
MAP_AVX2 void AddRunsByChannelAvx2(Lane* lanes, int first, int last, const uint16_t* bins, const ChannelRuns& w,
                                   RunRoom& room, Scores& out, MinuteSums& sums) {
    const int records = w.count;
    const __m256i zero = _mm256_setzero_si256();
    for (int c = first; c <= last; ++c) {
        Lane& lane = lanes[c];
        int32_t* t = room.dots;
        int32_t* b = room.bins;
        int length = room.Start(lane, w.base);
        int scored = 0;
        // The channel's bit of 32 records at a time moved to the top of
        // each byte.
        const __m128i up = _mm_cvtsi32_si128(8 - c);
        for (int k = 0; k < records; k += 32) {
            const __m256i masks = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.mask + k));
            uint32_t has = uint32_t(_mm256_movemask_epi8(_mm256_sll_epi16(masks, up)));
            if (records - k < 32) has &= (1u << (records - k)) - 1;
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                const unsigned m = (has >> (8 * i)) & 0xFF;
                const __m256i times = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.time + k + 8 * i));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + length),
                                    _mm256_permutevar8x32_epi32(times, PackLanes(m)));
                length += __builtin_popcount(m);
            }
        }
        // A span's place in the tables, and the places of the spans the
        // table has a bin for, less one and plus one.
        const __m256i fromBase = _mm256_set1_epi32(int32_t(lane.from) - lane.base),
                      belowLo = _mm256_set1_epi32(lane.base + lane.lo - 1),
                      pastHi = _mm256_set1_epi32(lane.base + lane.hi + 1);
        // Past the run no bin: those lanes never score.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + length), _mm256_set1_epi32(RunRoom::kPastRun));
        // Each vector's places of its bins worked out where its threes are
        // scored; those of the last two vectors are kept for the lane's
        // last two. The dots one and two before are loaded where they lie
        // (written long before: shuffles would cost more).
        __m256i bBefore = _mm256_load_si256(reinterpret_cast<const __m256i*>(b + RunRoom::kFirst - 8)),
                bEarlier = bBefore;
        int j = RunRoom::kFirst;
        for (; j < length; j += 8) {
            const __m256i t2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t + j));
            const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + j - 2)),
                          t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + j - 1));
            const __m256i D = _mm256_sub_epi32(t2, t0);
            const __m256i at = _mm256_sub_epi32(D, fromBase);
            const __m256i b2 =
                _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(at, belowLo), _mm256_cmpgt_epi32(pastHi, at)), at);
            const __m256i b0 = LanesBefore<8>(b2, bBefore), b1 = LanesBefore<12>(b2, bBefore);
            bEarlier = bBefore;
            bBefore = b2;
            const __m256i twiceE =
                _mm256_abs_epi32(_mm256_sub_epi32(_mm256_sub_epi32(t1, t0), _mm256_sub_epi32(t2, t1)));
            // Places are not negative: the least of the three is 0 where one is.
            const __m256i ok =
                _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_add_epi32(twiceE, twiceE), D),
                                    _mm256_cmpgt_epi32(_mm256_min_epu32(_mm256_min_epu32(b0, b1), b2), zero));
            const unsigned scores = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(ok)));
            const __m256i pack = PackLanes(scores);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.twiceE + scored),
                                _mm256_permutevar8x32_epi32(twiceE, pack));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.wholeSpan + scored),
                                _mm256_permutevar8x32_epi32(D, pack));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.bin + scored), _mm256_permutevar8x32_epi32(b1, pack));
            scored += __builtin_popcount(scores);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(b + j - 16), bEarlier);
        _mm256_store_si256(reinterpret_cast<__m256i*>(b + j - 8), bBefore);
        room.End(lane, length, w.base, bins);
        out.count = scored;
        activity_map::WholeScores(out.twiceE, out.wholeSpan, out.value, scored, platform::kVectorAvx2);
        sums.AddAtPlaces(out);
    }
}
#pragma GCC diagnostic pop

// Copies `bytes` from `from` to `to` (both on 64-byte lines) in whole
// lines, by stores that do not keep the lines in this core's caches.
inline void StreamCopy(void* to, const void* from, size_t bytes) {
    auto* out = static_cast<__m128i*>(to);
    const auto* in = static_cast<const __m128i*>(from);
    for (size_t i = 0; i < (bytes + 63) / 64 * 4; i += 4) {
        _mm_stream_si128(out + i, _mm_load_si128(in + i));
        _mm_stream_si128(out + i + 1, _mm_load_si128(in + i + 1));
        _mm_stream_si128(out + i + 2, _mm_load_si128(in + i + 2));
        _mm_stream_si128(out + i + 3, _mm_load_si128(in + i + 3));
    }
}

using AddRuns = void (*)(Lane*, int, int, const uint16_t*, const ChannelRuns&, RunRoom&, Scores&, MinuteSums&);

// A second thread for the channels of the gathered records from a split on:
// the caller gathers records, posts a copy of them into one of kSlots
// slots, goes on with the channels before the split and gathers the next;
// the worker takes the posted batches in turn, channels split..n, into its
// own room, scores and the sums of the batch's row. Each side that runs out
// of work sleeps until kHalf slots are ready for it again (or the caller
// waits for a batch), so that a wake-up, dear on some systems, comes once
// in many batches. The caller takes the worker's part of a row once the
// next row has closed: by then it is done, and the threads need not meet
// at every minute.
//
// Race-free by design: a slot is written only by the caller and only
// before its batch is posted (posted_, with a fence for the streamed
// stores), read only by the worker after it (acquire); the caller writes
// into a slot again only once the worker has marked the batch there done
// (done_). Between a post and the done mark of the last batch posted the
// worker alone touches the lanes from the split on, its room and scores;
// the caller touches them (and moves the split) only after waiting for
// that mark (Settle). The worker adds a row's batches into sums_[row % 2]
// and the caller takes them once every batch of that row is marked done;
// the worker touches that half again only for the batches of two rows on,
// posted after that. The lanes lie on cache lines of their own. The thread
// is joined in the destructor, before any of the objects it touches go.
class ChannelWorker {
public:
    ChannelWorker(Lane* lanes, int n, const uint16_t* bins, size_t binCount, AddRuns addRuns, int height)
        : lanes_(lanes),
          n_(n),
          bins_(bins),
          addRuns_(addRuns),
          split_(1 + n / 4),
          sums_{MinuteSums(height, bins, binCount), MinuteSums(height, bins, binCount)},
          slots_(new ChannelRuns[kSlots]),
          slotRow_(new int[kSlots]),
          room_(new RunRoom),
          scores_(new Scores),
          thread_([this] { Run(); }) {}
    ~ChannelWorker() {
        posted_.store(kQuit);
        Wake();
        thread_.join();
    }
    ChannelWorker(const ChannelWorker&) = delete;
    ChannelWorker& operator=(const ChannelWorker&) = delete;

    // The caller's channels end before this one.
    int Split() const { return split_; }

    // Hands the records gathered to the worker. They go into a free slot by
    // stores that pass the caches: the worker read that slot's lines last,
    // and taking each back for an ordinary store would cost the caller more
    // than the gathering itself.
    void Post(const ChannelRuns& gathered) {
        const int posted = posted_.load(std::memory_order_relaxed) + 1;
        if (posted - done_.load(std::memory_order_acquire) > kSlots) waited_ += WaitUntilDone(posted - kHalf);
        ChannelRuns& slot = slots_[posted % kSlots];
        slotRow_[posted % kSlots] = row_;
        slot.count = gathered.count;
        slot.base = gathered.base;
        StreamCopy(slot.time, gathered.time, size_t(gathered.count) * sizeof *gathered.time);
        StreamCopy(slot.mask, gathered.mask, size_t(gathered.count));
        _mm_sfence();
        // Sequentially consistent with the worker's sleeping_ and its own
        // look at posted_: either it sees the batch or this sees it sleep.
        posted_.store(posted);
        if (sleeping_.load() && posted - done_.load() >= kHalf) Wake();
    }

    // The batches posted so far.
    int Posted() const { return posted_.load(std::memory_order_relaxed); }
    // Adds the worker's part of row `row`, whose last batch was the
    // `posted`th, into the first `height` cells of `out`; the worker's
    // part of the row after it must not be asked for before.
    void TakeRow(int32_t* out, int height, int row, int posted) {
        waited_ += WaitUntilDone(posted);
        sums_[row % 2].TakeInto(out, height);
    }
    // The batches posted from now on go into the next row. A channel moves
    // to the thread that has waited for the other kMove longer in all since
    // the last move, so that both stay busy alike also where channels
    // differ in their dots, or the decoding in cost.
    void NextRow() {
        ++row_;
        const double sleptSince = slept_.load(std::memory_order_relaxed);
        const double slept = sleptSince - sleptBefore_, waited = std::exchange(waited_, 0);
        sleptBefore_ = sleptSince;
        balance_ += waited - slept;
        int split = split_;
        if (balance_ > kMove && split < n_)
            ++split;
        else if (balance_ < -kMove && split > 1)
            --split;
        if (split == split_) return;
        balance_ = 0;
        Settle();
        split_ = split;
    }
    // Waits until every batch posted is done: then the caller may touch
    // every lane.
    void Settle() { WaitUntilDone(posted_.load(std::memory_order_relaxed)); }

private:
    static constexpr int kSlots = 64, kHalf = 8;
    static constexpr int kQuit = -1;
    static constexpr double kMove = 1e-3;  // seconds

    using Clock = std::chrono::steady_clock;
    static double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

    void Wake() {
        wake_.fetch_add(1);
        wake_.notify_one();
    }
    // The seconds waited.
    double WaitUntilDone(int target) {
        // The worker wakes the caller only where the batch it marks reaches
        // the target stored here, and starts on fewer than kHalf slots
        // where the caller waits: every store and load of need_, done_ and
        // sleeping_ is sequentially consistent, so that each side sees the
        // other's news or the other sees it wait.
        need_.store(target);
        if (sleeping_.load()) Wake();
        if (done_.load() >= target) return 0;
        const Clock::time_point start = Clock::now();
        for (int done; (done = done_.load()) < target;) done_.wait(done);
        return Since(start);
    }
    // Work enough for the worker to start on.
    bool Ready(int posted, int done) const {
        return posted == kQuit || posted - done >= kHalf || (posted > done && need_.load() > done);
    }

    void Run() {
        for (int done = 0;;) {
            int posted = posted_.load(std::memory_order_acquire);
            if (!Ready(posted, done)) {
                const Clock::time_point start = Clock::now();
                for (;;) {
                    const int wake = wake_.load();
                    sleeping_.store(true);
                    if (Ready(posted = posted_.load(), done)) break;
                    wake_.wait(wake);
                }
                sleeping_.store(false);
                slept_.store(slept_.load(std::memory_order_relaxed) + Since(start), std::memory_order_relaxed);
            }
            if (posted == kQuit) return;
            for (; done < posted; ++done) {
                const int at = (done + 1) % kSlots;
                addRuns_(lanes_, split_, n_, bins_, slots_[at], *room_, *scores_, sums_[slotRow_[at] % 2]);
                done_.store(done + 1);
                if (done + 1 >= need_.load()) done_.notify_one();
            }
        }
    }

    Lane* const lanes_;
    const int n_;
    const uint16_t* const bins_;
    const AddRuns addRuns_;
    int split_;                     // moved by the caller only while settled
    int row_ = 0;                   // the caller's row
    double waited_ = 0;             // the caller's waits for the worker over the row
    double sleptBefore_ = 0;        // slept_ when the row began
    double balance_ = 0;            // the caller's waits less the worker's sleeps since the split moved
    std::atomic<double> slept_{0};  // the worker's sleeps, written by it alone
    MinuteSums sums_[2];
    std::unique_ptr<ChannelRuns[]> slots_;
    std::unique_ptr<int[]> slotRow_;
    std::unique_ptr<RunRoom> room_;
    std::unique_ptr<Scores> scores_;
    std::atomic<int> posted_{0}, done_{0}, need_{0}, wake_{0};
    std::atomic<bool> sleeping_{false};
    std::thread thread_;  // last: starts once the rest is made
};
#else
#define MAP_BY_CHANNEL 0
#endif

// One row per minute: a damaged time must not ask for millions.
constexpr double kMostMinutes = 10.0 * 366 * 24 * 60;

// Where a span falls on the plot: the view's row of a span, with the scale
// worked out once, and the bin a channel gives it.
struct BinScale {
    const ZcaFrequencyLayout& layout;
    const int height;
    const double h;
    const double scale;
    const double offset;

    explicit BinScale(const ZcaFrequencyLayout& l)
        : layout(l),
          height(l.plotHeight),
          h(height),
          scale(l.isLog ? h / std::log10(double(l.fmax) / double(l.fmin)) : h / double(l.fmax - l.fmin)),
          offset((l.isLog ? std::log10(double(l.fmin)) : double(l.fmin)) * scale + h + 0.5) {}

    int ToRow(double span, int ratio) const {
        const double row = layout.isLog ? offset - (std::log10(double(ratio) / span) + 9) * scale
                                        : offset - scale * 1e9 * double(ratio) / span;
        return row > -2 && row < h + 21 ? int(row) : -1;
    }
    // The bin of a span the channel accepts; 0 for no bin.
    int BinOf(int c, double span) const {
        if (!layout.Accepts(c, span)) return 0;
        const int b = ToRow(span, layout.channels[size_t(c)].divisionRatio);
        return b < 0 || b >= height + 10 ? 0 : b;
    }
};

// The lanes of a file's channels and the bin tables they read.
struct BinTables {
    std::vector<Lane> lanes = std::vector<Lane>(256);
    // Two zeros, then each bin at kBinAt + bin, where channel passes find
    // the bins they carry over from one batch to the next.
    std::vector<uint16_t> bins = std::vector<uint16_t>(size_t(kBinAt), 0);
    bool anyComputed = false;
    double tableEnd = 0;  // the longest span any table holds, plus one
};

// Times are sums of whole steps, so spans are whole microseconds, and a
// channel accepts only those from its shortest to its longest: where
// that range begins at a whole span and is not too long for a table,
// the bins of all its spans are worked out once, in 16 bits (a plot
// too tall for them has every bin worked out). Channels of the same
// ratio and range share a table, so that the tables stay in the
// nearest cache. Bytes that are no channel of the file or the layout
// read the zeros at the start.
BinTables MakeBinTables(const BinScale& scale, int n) {
    constexpr double kMostTabled = 1 << 16;
    const ZcaFrequencyLayout& layout = scale.layout;
    const int height = scale.height;
    BinTables t;
    std::vector<Lane>& lanes = t.lanes;
    std::vector<uint16_t>& bins = t.bins;
    const bool tabled = height + 10 <= 0xFFFF;
    for (int b = 0; tabled && b < height + 10; ++b) bins.push_back(uint16_t(b));
    for (int c = 1; c <= n && size_t(c) < layout.channels.size(); ++c) {
        const ZcaFrequencyLayout::Channel& ch = layout.channels[size_t(c)];
        Lane& lane = lanes[size_t(c)];
        if (!(ch.shortest >= 1 && ch.shortest < 0x1p52 && ch.shortest == std::floor(ch.shortest) &&
              ch.longest >= ch.shortest && ch.longest - ch.shortest < kMostTabled && tabled)) {
            lane.computed = t.anyComputed = true;
            continue;
        }
        lane.from = ch.shortest;
        lane.size = std::floor(ch.longest - ch.shortest) + 1;
        t.tableEnd = std::max(t.tableEnd, lane.from + lane.size);
        const auto same = std::find_if(lanes.begin() + 1, lanes.begin() + c, [&](const Lane& o) {
            const ZcaFrequencyLayout::Channel& och = layout.channels[size_t(&o - lanes.data())];
            return !o.computed && och.divisionRatio == ch.divisionRatio && och.shortest == ch.shortest &&
                   och.longest == ch.longest;
        });
        if (same != lanes.begin() + c) {
            lane.base = same->base;
            lane.lo = same->lo;
            lane.hi = same->hi;
            continue;
        }
        lane.base = int32_t(bins.size() + 1);
        bins.push_back(0);
        bool hole = false;
        for (int i = 0; i < int(lane.size); ++i) {
            bins.push_back(uint16_t(scale.BinOf(c, ch.shortest + double(i))));
            if (bins.back() == 0) continue;
            hole = hole || (lane.hi >= 0 && lane.hi < i - 1);
            if (lane.hi < 0) lane.lo = i;
            lane.hi = i;
        }
        bins.push_back(0);
        // A table with a 0 between two bins (not seen on a usual scale) has
        // each bin worked out.
        if (hole) lane.computed = t.anyComputed = true;
    }
    return t;
}

// One pass over a file's records into the map's rows: the dots' scores on
// their way to the minute sums, and the rows on their way to the file.
class MapPass {
public:
    MapPass(const BinScale& scale, BinTables& tables, int n, MapFile& map, int minutes, VRT64 start,
            std::atomic<bool>* stop, const ActivityMapGenerator::Progress& progress)
        : scale_(scale),
          lanes_(tables.lanes),
          bins_(tables.bins),
          anyComputed_(tables.anyComputed),
          n_(n),
          height_(scale.height),
          map_(map),
          minutes_(minutes),
          stop_(stop),
          progress_(progress),
          row_(size_t(height_), 0),
          scores_(std::make_unique<Scores>()),
          sums_(height_, bins_.data(), bins_.size()),
          level_(platform::VectorLevel()),
          boundary_(start + VRT64::Minute) {}

#if MAP_BY_CHANNEL
    // Files of at most eight channels, none worked out dot by dot, whose
    // tables end short of the gathered times' reach, go channel by channel:
    // records are gathered until a minute ends or the room is full, and a
    // record the gathering declines goes on its own. A second thread
    // (twoThreads) takes a share of the channels.
    void ByChannel(double tableEnd, bool twoThreads) {
        const bool vector =
            n_ <= 8 && !anyComputed_ && tableEnd <= ChannelRuns::kFarthest && level_ >= platform::kVectorAvx2;
        gather_ = level_ >= platform::kVectorAvx512 ? RecordTimesAndMasks : RecordTimesAndMasksAvx2;
        addRuns_ = level_ >= platform::kVectorAvx512 ? AddRunsByChannel : AddRunsByChannelAvx2;
        if (vector && twoThreads) {
            try {
                worker_ =
                    std::make_unique<ChannelWorker>(lanes_.data(), n_, bins_.data(), bins_.size(), addRuns_, height_);
            } catch (const std::system_error&) {
                // No thread to be had: all on this one.
            }
        }
        runs_.reset(vector ? new ChannelRuns() : nullptr);
        room_.reset(vector ? new RunRoom() : nullptr);
    }
#endif

    // Reads the file's blocks into the rows; false when the stop flag ended
    // the reading.
    bool Read(ZCAfile& file) {
        auto columns = std::make_unique<ZCAfile::RecordColumns>();
        for (int got; (got = file.ReadColumns(*columns)) > 0 && AddBlock(*columns, got);) {
        }
        return !stopped_;
    }

    // The minute still being filled, and any minute of the axis that no
    // record reached; false when a row could not be written.
    bool Finish() {
        if (!failed_) WriteRow();
        while (!failed_ && rows_ < minutes_) WriteRow();
        WritePending();
        return !failed_;
    }
    // Rows closed: past the axis's minutes where the data went past its end.
    int Rows() const { return rows_; }

private:
    void AddScores() {
        Scores& s = *scores_;
#if MAP_BY_CHANNEL
        if (level_ >= platform::kVectorAvx512)
            ScoreValuesAvx512(s);
        else if (level_ >= platform::kVectorAvx2)
            ScoreValuesAvx2(s);
        else
#endif
            for (int i = 0; i < s.count; ++i) s.value[i] = activity_map::ScoreOf(s.e[i], s.span[i]);
        sums_.Add(s);
    }

    // The middle dot of three binned ones scores into its bin when it lies
    // within a quarter span of half way. The dots go by without a branch
    // that depends on the data, and their scores are added up after a run
    // of records.
    template <bool computedLanes>
    void AddDots(const ZCAfile::RecordColumns& r, int from, int to) {
        Scores& out = *scores_;
        std::vector<Lane>& lanes = lanes_;
        const std::vector<uint16_t>& bins = bins_;
        // Kept in registers: the stores below could alias them.
        double time = T_;
        int scored = out.count;
        for (int k = from; k < to; ++k) {
            time += double(r.delta[k]);
            const uint8_t* channels = r.Channels(k);
            for (int i = 0, count = r.channelCount[k]; i < count; ++i) {
                Lane& lane = lanes[channels[i]];
                const double D = time - lane.t2;
                // Spans outside the table read one of its two zeros.
                const double at = std::min(std::max(D - lane.from, -1.0), lane.size);
                int32_t b = bins[size_t(lane.base + int(at))];
                if constexpr (computedLanes) {
                    if (lane.computed) b = lane.t2 > 0 ? scale_.BinOf(channels[i], D) : 0;
                }
                const double e = std::fabs(lane.t1 - (lane.t2 + D / 2));
                out.bin[scored] = lane.last;
                out.e[scored] = e;
                out.span[scored] = D;
                scored += (lane.prior != 0) & (lane.last != 0) & (b != 0) & (e <= D / 4);
                lane.prior = lane.last;
                lane.last = b;
                lane.t2 = lane.t1;
                lane.t1 = time;
            }
        }
        T_ = time;
        out.count = scored;
    }

    void AddGathered() {
#if MAP_BY_CHANNEL
        if (!runs_ || runs_->count == 0) return;
        int split = n_ + 1;
        if (worker_) {
            worker_->Post(*runs_);
            split = worker_->Split();
        }
        addRuns_(lanes_.data(), 1, split - 1, bins_.data(), *runs_, *room_, *scores_, sums_);
        runs_->count = 0;
#endif
    }
    // Every lane is the caller's again.
    void Settle() {
#if MAP_BY_CHANNEL
        AddGathered();
        if (worker_) worker_->Settle();
#endif
    }

    void AddRecords(const ZCAfile::RecordColumns& r, int from, int to) {
#if MAP_BY_CHANNEL
        while (runs_ && from < to) {
            if (runs_->count + (to - from) > kBatchRecords) AddGathered();
            const int got = gather_(r, from, to, n_, T_, *runs_);
            from += got;
            if (from == to) return;
            // The gathered times' reach ends, or the record goes on its own.
            const bool declined = runs_->count == got;
            if (declined) {
                Settle();
                AddDots<false>(r, from, from + 1);
                AddScores();
                ++from;
            } else {
                AddGathered();
            }
        }
#endif
        if (anyComputed_)
            AddDots<true>(r, from, to);
        else
            AddDots<false>(r, from, to);
        AddScores();
    }

    // A row closed on two threads is written once the next row closes (or
    // at the end), with the second thread's part of it: integer sums of the
    // same scores in any order, so the same row.
    void WritePending() {
        if (!pending_) return;
        pending_ = false;
#if MAP_BY_CHANNEL
        if (worker_) worker_->TakeRow(row_.data(), height_, written_, pendingPosted_);
#endif
        if (map_.WriteRow(MapFile::S32, row_.data(), height_) != 1) failed_ = true;
        ++written_;
        if (progress_) progress_(written_, std::max(written_, minutes_));
    }
    void WriteRow() {
        AddGathered();
        WritePending();
        std::fill(row_.begin(), row_.end(), 0);
        sums_.TakeInto(row_.data(), height_);
        pending_ = true;
        ++rows_;
#if MAP_BY_CHANNEL
        if (worker_) {
            pendingPosted_ = worker_->Posted();
            worker_->NextRow();
            return;
        }
#endif
        WritePending();
    }

    // Rows for every minute boundary before time t; false when the reading
    // is to end (a failed write, the row bound reached, or the stop flag).
    bool CloseMinutesBefore(VRT64 t) {
        // Every minute boundary the data pass gets its row, also past
        // the axis's end: the end time of a last data block that spans
        // a day or more is short by whole days. Only a damaged time
        // step (the times only grow) goes past the bound: the rest is
        // not read.
        bool pastEnd = false;
        while (!failed_ && t > boundary_) {
            pastEnd = rows_ + 1 >= kMostMinutes;
            if (pastEnd) break;
            boundary_ += VRT64::Minute;
            WriteRow();
            // A long gap of empty minutes stops as promptly as records do.
            if (stop_ && stop_->load()) break;
        }
        if (failed_ || pastEnd) return false;
        return !(stopped_ = stop_ && stop_->load());
    }

    // A block's records, up to one past a minute boundary at a time; false
    // when the reading ends (a step of 0 ends the data).
    bool AddBlock(const ZCAfile::RecordColumns& r, int got) {
        // Only a batch's last record can have a step of 0: the times of
        // those before it rise, and the first past a boundary is found by
        // halving, where the last of them lies past it (most blocks lie
        // inside a minute).
        const int rising = r.delta[got - 1] > 0 ? got : got - 1;
        for (int k = 0, to; k < got; k = to) {
            to = rising == 0 || r.time[rising - 1] <= boundary_.GetValue()
                     ? rising
                     : int(std::upper_bound(r.time + k, r.time + rising, boundary_.GetValue()) - r.time);
            const bool ends = to < got && r.delta[to] <= 0;
            const bool crosses = to < got && !ends;
            AddRecords(r, k, to + crosses);
            if (!crosses) return !ends;
            if (!CloseMinutesBefore(VRT64(r.time[to]))) return false;
            to += 1;
        }
        return !(stopped_ = stop_ && stop_->load());
    }

    const BinScale& scale_;
    std::vector<Lane>& lanes_;
    const std::vector<uint16_t>& bins_;
    const bool anyComputed_;
    const int n_;
    const int height_;
    MapFile& map_;
    const int minutes_;
    std::atomic<bool>* const stop_;
    const ActivityMapGenerator::Progress& progress_;
    std::vector<int32_t> row_;
    std::unique_ptr<Scores> scores_;
    MinuteSums sums_;
    const int level_;
    double T_ = 0;     // the time of the last record added
    VRT64 boundary_;   // the end of the minute being filled
    int rows_ = 0;     // rows closed
    int written_ = 0;  // rows written
    bool failed_ = false;
    bool stopped_ = false;
    bool pending_ = false;
    int pendingPosted_ = 0;
#if MAP_BY_CHANNEL
    decltype(&RecordTimesAndMasks) gather_ = nullptr;
    AddRuns addRuns_ = nullptr;
    std::unique_ptr<ChannelRuns> runs_;
    std::unique_ptr<RunRoom> room_;
    std::unique_ptr<ChannelWorker> worker_;  // last: joined before the rest goes
#endif
};

}  // namespace

std::string ActivityMapGenerator::MapPathFor(const std::string& zcaPath) {
    const size_t nameStart = PathString::LocalFolderPart(zcaPath).size();
    const size_t dot = zcaPath.find_last_of('.');
    const size_t end = dot == std::string::npos || dot < nameStart ? zcaPath.size() : dot;
    return zcaPath.substr(0, end) + "_FREQNIGHT.vrm";
}

std::string ActivityMapGenerator::MessageFor(Result r) {
    switch (r) {
    case Done: return {};
    case Stopped: return "Stopped by user";
    case StartDiscrepancy: return "File problem - Start time discrepancy";
    case BadTimeRange:
        return "File problem - the start or end time cannot be read, or the end lies before the start or years after "
               "it";
    case BadLayout: return "No frequency scale to map: the view has no valid layout";
    case NotOpen: return "The ZCA file is not open";
    case WriteFailed: return "Cannot write the map file";
    }
    return {};
}

ActivityMapGenerator::Result ActivityMapGenerator::Generate(ZCAfile& file, const ZcaFrequencyLayout& layout,
                                                            const std::string& mapPath, std::atomic<bool>* stop,
                                                            const Progress& progress) {
    error_.clear();
    if (stop) stop->store(false);
    if (!file.IsOpenForRead()) return NotOpen;
    if (!layout.IsValid()) return BadLayout;
    const int height = layout.plotHeight;
    const int n = file.GetChannelCount();

    VRT64 start = file.GetStartTime();
    VRT64 end = file.GetEndTime();
    // A block whose date cannot be read gives no time to map.
    if (start == VRT64(VRT64::Invalid) || end == VRT64(VRT64::Invalid)) return BadTimeRange;
    start.FloorToUnit(TimeUnitMinute);
    end.FloorToUnit(TimeUnitMinute);
    const double span = (end - start).ToMinutes();
    if (!(span >= 0 && span < kMostMinutes)) return BadTimeRange;
    const int minutes = int(std::trunc(span)) + 1;

    MapFile map;
    map.SetPath(mapPath);
    map.SetAxisTime(MapFile::RowAxis, minutes, start, end);
    if (layout.isLog)
        map.SetAxisLog(MapFile::ColumnAxis, height, int(layout.fmax), int(layout.fmin));
    else
        map.SetAxisLinear(MapFile::ColumnAxis, height, int(layout.fmax), int(layout.fmin));
    map.SetFlags(0, 0, 0);
    map.SetHeaderInts(1, 1);
    map.SetCellType(MapFile::S32);

    VRT64 first = file.SeekToOffset(0);
    first.FloorToUnit(TimeUnitMinute);
    if (first != start) return StartDiscrepancy;

    if (map.OpenWrite() != 1) {
        error_ = map.GetErrorText();
        return WriteFailed;
    }
    const BinScale scale(layout);
    BinTables tables = MakeBinTables(scale, n);
    MapPass pass(scale, tables, n, map, minutes, start, stop, progress);
#if MAP_BY_CHANNEL
    // A second thread takes a share of the channels of large files: it
    // costs more than it saves on a few batches.
    constexpr double kFewestBytesForTwo = 1 << 20;
    pass.ByChannel(tables.tableEnd, threads_ == Threads::Two ||
                                        (threads_ == Threads::Auto && file.GetFileLength() >= kFewestBytesForTwo));
#endif
    if (!pass.Read(file)) {
        map.AbandonWrite();
        return Stopped;
    }
    // Rows past the axis move its end to their last minute.
    const bool written = pass.Finish();
    const int rows = pass.Rows();
    if (rows > minutes) map.SetAxisTime(MapFile::RowAxis, rows, start, start + VRT64::Minute * (rows - 1));
    if (!written || map.CloseWrite() != 1) {
        error_ = map.GetErrorText();
        return WriteFailed;
    }
    return Done;
}
