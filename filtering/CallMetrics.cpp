#include "filtering/CallMetrics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// 1000000 / log10(2): a common-log ratio per microsecond in octaves per second.
constexpr double kOctavesPerSecond = 3321928.095;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The near log10 of f / r (or of r / f) for the dots of one refinement of
// a body's end: the dots of a long call share a few frequencies, so each
// log is worked out once and taken again for the next dot of that
// frequency. The slots are kept per thread and tagged with the refinement
// they belong to, so a new memo clears nothing.
class Log10Memo {
public:
    Log10Memo(double r, bool frequencyOverR) : r(r), frequencyOverR(frequencyOverR) {
        Slots& slots = Mine();
        if (++slots.generation == 0) {
            // The tags came round: none of the old ones may match again.
            for (std::uint64_t& k : slots.keys) k = 0;
            slots.generation = 1;
        }
        tag = static_cast<std::uint64_t>(slots.generation) << 32;
        keys = slots.keys;
        values = slots.values;
    }
    double Of(std::int32_t f) {
        // Fibonacci hashing: the frequencies of a call are 8e9 / (a run of
        // whole pair sums), whose low bits alone collide often.
        const unsigned slot = (static_cast<std::uint32_t>(f) * 0x9E3779B1u) >> (32 - kBits);
        const std::uint64_t key = tag | static_cast<std::uint32_t>(f);
        if (keys[slot] != key) {
            keys[slot] = key;
            values[slot] = CallMetrics::NearLog10(frequencyOverR ? f / r : r / f);
        }
        return values[slot];
    }

private:
    // Half a long call's body spans several dozen frequencies: room for
    // all of them with few collisions.
    static constexpr unsigned kBits = 8;
    static constexpr unsigned kSlots = 1u << kBits;
    struct Slots {
        std::uint32_t generation = 0;
        std::uint64_t keys[kSlots] = {};  // generation << 32 | frequency; 0: none
        double values[kSlots] = {};
    };
    static Slots& Mine() {
        thread_local Slots slots;
        return slots;
    }
    double r;
    bool frequencyOverR;
    std::uint64_t tag = 0;
    std::uint64_t* keys = nullptr;
    double* values = nullptr;
};

// Refinements of fewer dots than this log every dot afresh.
constexpr int kMemoFrom = 12;

// What the near logs decide of a refinement (ChooseRefinedSlope): the dot
// itself (kind 0, `found`), nothing, so that every dot takes the plain way
// (kind 1), or the plain way for the dots that contend with `bound`
// (kind 2). The slopes from the near log are left in v, the end of each
// one's margin that must reach the bound in reach.
struct NearRefinement {
    int kind;
    int found;
    double bound;
};

// Compiled once for each direction and choice, so that neither is looked
// at dot by dot. The dot that sets the bound always contends (its margin
// reaches across its own slope), so when only one dot contends, it is that
// one, and the contenders need only be counted.
template <bool after, bool least>
NearRefinement NearRefinedSlopes(const std::int32_t* t, const std::int32_t* f, int h, int from, int count,
                                 Log10Memo& logs, double* v, double* reach, int none) {
    constexpr int step = after ? -1 : 1;
    // The best bound: the least upper end (least) or the greatest lower end.
    double bound = least ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    int boundAt = 0;
    for (int i = 0, j = from; i < count; ++i, j += step) {
        const double s = after ? static_cast<double>(t[j]) - t[h] : static_cast<double>(t[h]) - t[j];
        if (s == 0 || (!after && f[j] == 0)) {
            v[i] = kNoValue;  // no value, as in the plain slope
            reach[i] = kNoValue;
            continue;
        }
        const double near = logs.Of(f[j]);
        // A frequency without a near log (none in a measured call): the plain way.
        if (std::isnan(near)) return {1, none, bound};
        v[i] = near * -kOctavesPerSecond / s;
        const double margin = std::fabs(v[i]) * CallMetrics::kNearLogMargin;
        // The end that must reach the bound for the dot to contend.
        reach[i] = least ? v[i] - margin : v[i] + margin;
        // As std::min(bound, end) or std::max(bound, end).
        const double end = least ? v[i] + margin : v[i] - margin;
        const bool sets = least ? end < bound : bound < end;
        bound = sets ? end : bound;
        boundAt = sets ? i : boundAt;
    }
    int contenders = 0;
    for (int i = 0; i < count; ++i) contenders += (least ? reach[i] <= bound : reach[i] >= bound) ? 1 : 0;  // NaN: no
    if (contenders == 0) return {0, none, bound};
    if (contenders == 1) return {0, from + boundAt * step, bound};
    return {2, none, bound};
}

// Calls of fewer dots than this find their flattest window without tables.
constexpr int kTablesFrom = 16;

// value x 1000 + 0.5, truncated towards zero (-2.3454 gives -2344).
std::int32_t Thousandths(double x) { return CallMetrics::TruncToInt(x * 1000.0 + 0.5); }

}  // namespace

const CallMetrics::NearLogTable CallMetrics::kNearLogs = [] {
    NearLogTable t;
    for (int h = 0; h <= 1; ++h) {
        for (int j = 0; j <= 256; ++j) {
            const double c = (1 + j / 256.0) / (1 << h);
            t.log10c[h * 257 + j] = std::log10(c);  // 0 exactly for c = 1
            t.invc[h * 257 + j] = 1 / c;
        }
    }
    t.log10Of2 = std::log10(2.0);
    t.log10OfE = 1 / std::log(10.0);
    return t;
}();

double CallMetrics::Slope(int i, int j) const {
    const double span = static_cast<double>(t[j]) - t[i];
    if (span == 0 || f[j] == 0) return kNoValue;
    return std::log10(static_cast<double>(f[i]) / f[j]) * kOctavesPerSecond / span;
}

double CallMetrics::SlopeToDot(int h, double r, int j) const {
    const double span = static_cast<double>(t[j]) - t[h];
    if (span == 0 || r <= 0) return kNoValue;
    return std::log10(f[j] / r) * -kOctavesPerSecond / span;
}

double CallMetrics::SlopeFromDot(int k, int h, double r) const {
    const double span = static_cast<double>(t[h]) - t[k];
    if (span == 0 || r <= 0 || f[k] == 0) return kNoValue;
    return std::log10(r / f[k]) * -kOctavesPerSecond / span;
}

std::int32_t CallMetrics::RangeOf(int i, int j) const {
    std::int32_t hi = f[i];
    std::int32_t lo = f[i];
    for (int k = i + 1; k <= j; ++k) {
        if (f[k] > hi) hi = f[k];
        if (f[k] < lo) lo = f[k];
    }
    return hi - lo;
}

// Which of Slope(0, 1..last) can be the steepest. The magnitude of each is
// worked out without a logarithm where the two frequencies are close
// (|f0 - fj| / (f0 + fj) <= 0.2: ln(f0 / fj) = 2 atanh of that, whose series
// to its sixth term is within 4e-10 of it); farther apart, or when in doubt,
// the slope itself is worked out (and kept in fromFirst, known). The
// logarithm of the slope as worked out differs from the true one by at most
// 1.2e-16 (the rounding of f0 / fj), a relative 3e-7 for the closest two
// frequencies in range; a slope whose magnitude is short of the largest by
// more than a relative 1e-5 cannot be the steepest, and is not a contender.
// Slopes of no value are not contenders either. A slope already known
// (fromFirst, known) is taken as it is.
void CallMetrics::MarkSteepContenders(int last, double* fromFirst, bool* known, bool* contender) const {
    double magnitude[5] = {};
    double largest = 0;
    const double f0 = f[0];
    for (int j = 1; j <= last; ++j) {
        const double span = static_cast<double>(t[j]) - t[0];
        if (span == 0 || f[j] == 0) continue;  // no value
        const double fj = f[j];
        const double z = (f0 - fj) / (f0 + fj);
        double m;
        if (!known[j] && f[0] > 0 && f[j] > 0 && std::fabs(z) <= 0.2) {
            const double z2 = z * z;
            const double tail = 1.0 / 7 + z2 * (1.0 / 9 + z2 / 11);
            const double series = z * (1 + z2 * (1.0 / 3 + z2 * (1.0 / 5 + z2 * tail)));
            m = std::fabs(2 * series) / std::fabs(span);
        } else {
            if (!known[j]) fromFirst[j] = Slope(0, j);
            known[j] = true;
            if (std::isnan(fromFirst[j])) continue;
            // In the slope's own units: scale the others alike.
            m = std::fabs(fromFirst[j]) * (2.302585092994046 / kOctavesPerSecond);
            if (std::isinf(m)) m = std::numeric_limits<double>::max();
        }
        magnitude[j] = m;
        contender[j] = true;
        largest = std::max(largest, m);
    }
    for (int j = 1; j <= last; ++j)
        if (contender[j] && magnitude[j] * (1 + 1e-5) < largest) contender[j] = false;
}

int CallMetrics::Compute() {
    if (n < 1) return n;
    ComputeRange();
    return ComputeShape();
}

void CallMetrics::ComputeRange() {
    std::int32_t hi = 0;
    std::int32_t lo = std::numeric_limits<std::int32_t>::max();
    for (int i = 0; i < n; ++i) {
        hi = std::max(hi, f[i]);
        lo = std::min(lo, f[i]);
    }
    Fmax = hi;
    Fmin = lo;

    Dur = t[n - 1] - t[0];
    Fmean = MeanFrequency(t, f, n, d);
}

int CallMetrics::ComputeShape() {
    // The first and the last dot already marked 3 (most calls have none).
    int a3 = -1;
    int b3 = -1;
    if (const void* firstMark = std::memchr(s, 3, static_cast<std::size_t>(n))) {
        a3 = static_cast<int>(static_cast<const std::uint8_t*>(firstMark) - s);
        b3 = a3;
        for (int i = n - 1; i > a3; --i) {
            if (s[i] == 3) {
                b3 = i;
                break;
            }
        }
    }
    int searched = 1;
    if (a3 >= 0 && a3 < b3) {
        p = a3;
        q = b3;
        searched = 0;
    } else {
        if (a3 >= 0) s[a3] = 2;
        FindBody();
    }

    // The steepest of the first four slopes from the first dot (the first of
    // equal magnitudes wins).
    // Slope(0, j) is worked out only for the slopes that can be the
    // steepest (and for a short call's body slope, one of them).
    const int last = std::min(4, n - 1);
    const int bodyFromFirst = p == 0 && q >= 1 && q <= 4 ? q : 0;
    double fromFirst[5];
    bool known[5] = {};
    bool contender[5] = {};
    if (bodyFromFirst != 0) {
        fromFirst[bodyFromFirst] = Slope(0, bodyFromFirst);
        known[bodyFromFirst] = true;
    }
    if (last <= 1)
        contender[1] = last == 1;
    else
        MarkSteepContenders(last, fromFirst, known, contender);
    S1 = 0;
    for (int j = 1; j <= last; ++j) {
        if (!contender[j]) continue;
        if (!known[j]) {
            fromFirst[j] = Slope(0, j);
            known[j] = true;
        }
        const double v = fromFirst[j];
        if (!std::isnan(v) && std::fabs(v) > std::fabs(S1)) S1 = v;
    }

    Sc = bodyFromFirst == 0 ? Slope(p, q) : known[bodyFromFirst] ? fromFirst[bodyFromFirst] : Slope(0, bodyFromFirst);
    if (std::isnan(Sc)) Sc = 0;

    Qk = 0;
    if (p > 0 && Fmean != 0) {
        const double dev = LineDeviation(0, q);
        if (!std::isnan(dev)) Qk = std::fabs(dev) * 100.0 / Fmean;
    }

    Tknee = t[p] - t[0];
    Tc = t[q] - t[0];
    Fc = f[q];
    Fknee = f[p];

    Qual = 0;
    if (n > 2) Qual = RoughnessSum(f, n) * 100.0 / n;
    return searched;
}

// DeviatesLess for a run of dots, a stretch at a time: its division-free test is
// worked out for every dot of the stretch first (free of each other, so the
// compiler works several out at once), and DeviatesLess itself only where
// that test leaves the answer open. Pairs of neighbours, of one time or a
// limit not above 0 always take DeviatesLess.
template <bool anchorFirst>
inline int CallMetrics::FirstFarStretches(int anchor, int from, int to, int step, double limit) const {
    constexpr int kStretch = 16;
    const bool positive = limit > 0;
    int x = from;
    while ((to - x) * step >= 0) {
        const int count = std::min(kStretch, (to - x) * step + 1);
        std::int64_t sure[kStretch];
        for (int b = 0; b < count; ++b) {
            const int y = x + b * step;
            const int i = anchorFirst ? anchor : y;
            const int j = anchorFirst ? y : anchor;
            // As in DeviatesLess.
            const double T = static_cast<double>(t[j]) - t[i];
            const ScaledDeviation s = ScaleDeviation(i, j, limit);
            const bool near = s.scaled + s.slack < s.bound * (1 - 1e-11);
            sure[b] = (near & (T != 0) & (j - i != 1) & positive) ? 1 : 0;
        }
        // Mostly every dot of the stretch is sure: seen at once.
        std::int64_t allSure = 1;
        for (int b = 0; b < count; ++b) allSure &= sure[b];
        for (int b = 0; allSure == 0 && b < count; ++b) {
            if (sure[b]) continue;
            const int y = x + b * step;
            if (!(anchorFirst ? DeviatesLess(anchor, y, limit) : DeviatesLess(y, anchor, limit))) return y;
        }
        x += count * step;
    }
    return x;
}

template <bool anchorFirst>
int CallMetrics::FirstFarPlain(int anchor, int from, int to, int step, double limit) const {
    return FirstFarStretches<anchorFirst>(anchor, from, to, step, limit);
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
bool HasAvx2() { return platform::VectorLevel() >= platform::kVectorAvx2; }
// Asked only where HasAvx2() holds.
bool HasAvx512() { return platform::VectorLevel() >= platform::kVectorAvx512; }
#endif

}  // namespace

namespace {

// The terms a stretch at a time, free of each other (the compiler works
// several out at once), then added up in order as one sum. A dot with
// c = 0 adds nothing; adding +0 to the sum, which is never -0, leaves it
// as it is.
[[gnu::always_inline]] inline double RoughnessSumOf(const std::int32_t* f, int n) {
    constexpr int kStretch = 64;
    double terms[kStretch];
    double sum = 0;
    for (int from = 1; from <= n - 2; from += kStretch) {
        const int count = std::min(kStretch, n - 1 - from);
        const std::int32_t* at = f + from;
        for (int x = 0; x < count; ++x) {
            const double c = (static_cast<double>(at[x - 1]) + at[x + 1]) * 0.5;
            const double term = std::fabs((at[x] - c) / c);
            // The term where c != 0, else +0, as a mask of its bits: with no
            // branch in the loop the compiler works several dots at once.
            const std::uint64_t keep = c != 0 ? ~std::uint64_t{0} : 0;
            terms[x] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(term) & keep);
        }
        for (int x = 0; x < count; ++x) sum += terms[x];
    }
    return sum;
}

double RoughnessSumPlain(const std::int32_t* f, int n) { return RoughnessSumOf(f, n); }

#if defined(__x86_64__) && defined(__GNUC__)
// AVX2 without FMA: every sum, product and quotient is rounded as in the plain form.
__attribute__((target("avx2"))) double RoughnessSumAvx2(const std::int32_t* f, int n) { return RoughnessSumOf(f, n); }
#endif

}  // namespace

double CallMetrics::RoughnessSum(const std::int32_t* f, int n) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2()) return RoughnessSumAvx2(f, n);
#endif
    return RoughnessSumPlain(f, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// FirstFar's division-free test for four dots at a time, the dots taken in
// the run's order (step 1 or -1): the first of `count` dots from `from`
// whose pair with the anchor fails near, or the dot past them; near(i, j)
// (DeviatesLess) only for the dots the test leaves open. The same
// operations as ScaleDeviation's, so the same answers. The limit is above 0.
template <bool anchorFirst, int step, class Near>
__attribute__((target("avx2"))) inline int FirstFarFours(const std::int32_t* t, const std::int32_t* f, int d,
                                                         int anchor, int from, int count, double limit, Near&& near) {
    const __m256d anchorTime = _mm256_set1_pd(static_cast<double>(t[anchor]));
    const __m256d anchorFrequency = _mm256_set1_pd(static_cast<double>(f[anchor]));
    const __m256d ratio = _mm256_set1_pd(static_cast<double>(d));
    const __m256d limits = _mm256_set1_pd(limit);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    // m = j - i for the four dots: (y - anchor) or (anchor - y).
    const __m128i lanes = step > 0 ? _mm_setr_epi32(0, 1, 2, 3) : _mm_setr_epi32(0, -1, -2, -3);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const int y = from + k * step;
        __m128i t4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + (step > 0 ? y : y - 3)));
        __m128i f4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + (step > 0 ? y : y - 3)));
        if constexpr (step < 0) {
            t4 = _mm_shuffle_epi32(t4, 0x1B);
            f4 = _mm_shuffle_epi32(f4, 0x1B);
        }
        const __m128i ys = _mm_add_epi32(_mm_set1_epi32(y), lanes);
        const __m128i anchors = _mm_set1_epi32(anchor);
        const __m256d m = _mm256_cvtepi32_pd(anchorFirst ? _mm_sub_epi32(ys, anchors) : _mm_sub_epi32(anchors, ys));
        const __m256d ty = _mm256_cvtepi32_pd(t4);
        const __m256d fy = _mm256_cvtepi32_pd(f4);
        const __m256d ti = anchorFirst ? anchorTime : ty;
        const __m256d tj = anchorFirst ? ty : anchorTime;
        const __m256d fi = anchorFirst ? anchorFrequency : fy;
        const __m256d fj = anchorFirst ? fy : anchorFrequency;
        const __m256d T = _mm256_sub_pd(tj, ti);
        const __m256d A = _mm256_mul_pd(_mm256_mul_pd(ratio, m), _mm256_set1_pd(500000000.0));
        const __m256d P = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(fi, fj), T), _mm256_set1_pd(0.5));
        const __m256d C = _mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(fi, fj), T), _mm256_set1_pd(0.5));
        const __m256d mA = _mm256_mul_pd(m, A);
        const __m256d mC = _mm256_mul_pd(m, C);
        const __m256d scaled = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_add_pd(mA, P), mC));
        const __m256d slack =
            _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_andnot_pd(sign, mA), _mm256_andnot_pd(sign, P)),
                                        _mm256_andnot_pd(sign, mC)),
                          _mm256_set1_pd(1e-12));
        const __m256d bound =
            _mm256_mul_pd(_mm256_mul_pd(limits, _mm256_andnot_pd(sign, T)), _mm256_andnot_pd(sign, m));
        const __m256d sure = _mm256_and_pd(
            _mm256_cmp_pd(_mm256_add_pd(scaled, slack), _mm256_mul_pd(bound, _mm256_set1_pd(1 - 1e-11)), _CMP_LT_OQ),
            _mm256_and_pd(_mm256_cmp_pd(T, zero, _CMP_NEQ_UQ), _mm256_cmp_pd(m, one, _CMP_NEQ_UQ)));
        const int mask = _mm256_movemask_pd(sure);
        if (mask == 0xF) continue;
        for (int b = 0; b < 4; ++b)
            if (!(mask >> b & 1) && !near(y + b * step)) return y + b * step;
    }
    for (; k < count; ++k)
        if (!near(from + k * step)) return from + k * step;
    return from + count * step;
}

// GCC 12 warns about the undefined upper halves inside its own AVX-512
// intrinsics.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
// The same eight dots at a time with AVX-512.
template <bool anchorFirst, int step, class Near>
__attribute__((target("avx512f"))) inline int FirstFarEights(const std::int32_t* t, const std::int32_t* f, int d,
                                                             int anchor, int from, int count, double limit,
                                                             Near&& near) {
    const __m512d anchorTime = _mm512_set1_pd(static_cast<double>(t[anchor]));
    const __m512d anchorFrequency = _mm512_set1_pd(static_cast<double>(f[anchor]));
    const __m512d ratio = _mm512_set1_pd(static_cast<double>(d));
    const __m512d limits = _mm512_set1_pd(limit);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d zero = _mm512_setzero_pd();
    const __m256i lanes =
        step > 0 ? _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7) : _mm256_setr_epi32(0, -1, -2, -3, -4, -5, -6, -7);
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const int y = from + k * step;
        __m256i t8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + (step > 0 ? y : y - 7)));
        __m256i f8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + (step > 0 ? y : y - 7)));
        if constexpr (step < 0) {
            t8 = _mm256_permutevar8x32_epi32(t8, reverse);
            f8 = _mm256_permutevar8x32_epi32(f8, reverse);
        }
        const __m256i ys = _mm256_add_epi32(_mm256_set1_epi32(y), lanes);
        const __m256i anchors = _mm256_set1_epi32(anchor);
        const __m512d m =
            _mm512_cvtepi32_pd(anchorFirst ? _mm256_sub_epi32(ys, anchors) : _mm256_sub_epi32(anchors, ys));
        const __m512d ty = _mm512_cvtepi32_pd(t8);
        const __m512d fy = _mm512_cvtepi32_pd(f8);
        const __m512d ti = anchorFirst ? anchorTime : ty;
        const __m512d tj = anchorFirst ? ty : anchorTime;
        const __m512d fi = anchorFirst ? anchorFrequency : fy;
        const __m512d fj = anchorFirst ? fy : anchorFrequency;
        const __m512d T = _mm512_sub_pd(tj, ti);
        const __m512d A = _mm512_mul_pd(_mm512_mul_pd(ratio, m), _mm512_set1_pd(500000000.0));
        const __m512d P = _mm512_mul_pd(_mm512_mul_pd(_mm512_sub_pd(fi, fj), T), _mm512_set1_pd(0.5));
        const __m512d C = _mm512_mul_pd(_mm512_mul_pd(_mm512_add_pd(fi, fj), T), _mm512_set1_pd(0.5));
        const __m512d mA = _mm512_mul_pd(m, A);
        const __m512d mC = _mm512_mul_pd(m, C);
        const __m512d scaled = _mm512_abs_pd(_mm512_sub_pd(_mm512_add_pd(mA, P), mC));
        const __m512d slack =
            _mm512_mul_pd(_mm512_add_pd(_mm512_add_pd(_mm512_abs_pd(mA), _mm512_abs_pd(P)), _mm512_abs_pd(mC)),
                          _mm512_set1_pd(1e-12));
        const __m512d bound = _mm512_mul_pd(_mm512_mul_pd(limits, _mm512_abs_pd(T)), _mm512_abs_pd(m));
        const __mmask8 sure = _mm512_cmp_pd_mask(_mm512_add_pd(scaled, slack),
                                                 _mm512_mul_pd(bound, _mm512_set1_pd(1 - 1e-11)), _CMP_LT_OQ) &
                              _mm512_cmp_pd_mask(T, zero, _CMP_NEQ_UQ) & _mm512_cmp_pd_mask(m, one, _CMP_NEQ_UQ);
        if (sure == 0xFF) continue;
        for (int b = 0; b < 8; ++b)
            if (!(sure >> b & 1) && !near(y + b * step)) return y + b * step;
    }
    for (; k < count; ++k)
        if (!near(from + k * step)) return from + k * step;
    return from + count * step;
}
#pragma GCC diagnostic pop

}  // namespace

// AVX2 without FMA: every product and sum is rounded as in the plain form.
template <bool anchorFirst>
__attribute__((target("avx2"))) int CallMetrics::FirstFarAvx2(int anchor, int from, int to, int step,
                                                              double limit) const {
    if (!(limit > 0)) return FirstFarStretches<anchorFirst>(anchor, from, to, step, limit);
    const int count = (to - from) * step + 1;
    if (count <= 0) return from;
    auto near = [&](int y) { return anchorFirst ? DeviatesLess(anchor, y, limit) : DeviatesLess(y, anchor, limit); };
    if (HasAvx512())
        return step > 0 ? FirstFarEights<anchorFirst, 1>(t, f, d, anchor, from, count, limit, near)
                        : FirstFarEights<anchorFirst, -1>(t, f, d, anchor, from, count, limit, near);
    return step > 0 ? FirstFarFours<anchorFirst, 1>(t, f, d, anchor, from, count, limit, near)
                    : FirstFarFours<anchorFirst, -1>(t, f, d, anchor, from, count, limit, near);
}
#endif

template <bool anchorFirst>
int CallMetrics::FirstFar(int anchor, int from, int to, int step, double limit) const {
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2()) return FirstFarAvx2<anchorFirst>(anchor, from, to, step, limit);
#endif
    return FirstFarPlain<anchorFirst>(anchor, from, to, step, limit);
}

template int CallMetrics::FirstFar<true>(int, int, int, int, double) const;
template int CallMetrics::FirstFar<false>(int, int, int, int, double) const;

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// The vector forms' last dots one at a time from dot i on, then the
// contenders counted against the bound (best so far) and the one found.
template <bool after, bool least>
[[gnu::always_inline]] inline NearRefinement NearRefinedTail(const std::int32_t* t, const std::int32_t* f, int h,
                                                             int from, int count, int i, double r, double best,
                                                             double* reach, double* ends, int none) {
    constexpr int step = after ? -1 : 1;
    for (int j = from + i * step; i < count; ++i, j += step) {
        const double s = after ? static_cast<double>(t[j]) - t[h] : static_cast<double>(t[h]) - t[j];
        if (s == 0 || (!after && f[j] == 0)) {
            reach[i] = kNoValue;
            ends[i] = kNoValue;
            continue;
        }
        const double near = CallMetrics::NearLog10(after ? f[j] / r : r / f[j]);
        if (std::isnan(near)) return {1, none, 0};
        const double v = near * -kOctavesPerSecond / s;
        const double margin = std::fabs(v) * CallMetrics::kNearLogMargin;
        reach[i] = least ? v - margin : v + margin;
        ends[i] = least ? v + margin : v - margin;
        if (least ? ends[i] < best : best < ends[i]) best = ends[i];
    }
    int contenders = 0;
    for (int k = 0; k < count; ++k) contenders += (least ? reach[k] <= best : reach[k] >= best) ? 1 : 0;  // NaN: no
    if (contenders == 0) return {0, none, best};
    if (contenders > 1) return {2, none, best};
    // The one contender is the dot that sets the bound: any other dot of
    // that end would contend too.
    int at = 0;
    while (!(ends[at] == best)) ++at;
    return {0, from + at * step, best};
}

// What NearRefinedSlopes gives, four dots at a time: the near log worked
// out for each dot (the same operations as NearLog10, so the same bits; a
// conversion to double by the exponent's bits where AVX2 has none), the
// slopes and their margins alike. The ends of the margins that must reach
// the bound go to reach, the others to ends.
template <bool after, bool least>
__attribute__((target("avx2"))) NearRefinement NearRefinedSlopesAvx2(const std::int32_t* t, const std::int32_t* f,
                                                                     int h, int from, int count, double r,
                                                                     const double* log10c, const double* invc,
                                                                     double log10Of2, double log10OfE, double* reach,
                                                                     double* ends, int none) {
    constexpr int step = after ? -1 : 1;
    const __m256d th = _mm256_set1_pd(static_cast<double>(t[h]));
    const __m256d rs = _mm256_set1_pd(r);
    const __m256d noValue = _mm256_set1_pd(kNoValue);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256i fractionBits = _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll);
    const __m256i belowRoot2 = _mm256_set1_epi64x(0x6A09E667F3BCCll);
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000ll);  // 2^52: its low bits are the integer
    __m256d bound =
        _mm256_set1_pd(least ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity());
    __m256i noLog = _mm256_setzero_si256();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const int j = from + i * step;
        // Dots j, j + step, j + 2 step, j + 3 step in lanes 0 to 3.
        __m128i t4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + (after ? j - 3 : j)));
        __m128i f4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + (after ? j - 3 : j)));
        if constexpr (after) {
            t4 = _mm_shuffle_epi32(t4, 0x1B);
            f4 = _mm_shuffle_epi32(f4, 0x1B);
        }
        const __m256d tj = _mm256_cvtepi32_pd(t4);
        const __m256d fj = _mm256_cvtepi32_pd(f4);
        const __m256d s = after ? _mm256_sub_pd(tj, th) : _mm256_sub_pd(th, tj);
        __m256d none4 = _mm256_cmp_pd(s, zero, _CMP_EQ_OQ);
        if constexpr (!after) none4 = _mm256_or_pd(none4, _mm256_cmp_pd(fj, zero, _CMP_EQ_OQ));
        const __m256d x = after ? _mm256_div_pd(fj, rs) : _mm256_div_pd(rs, fj);
        // NearLog10(x).
        const __m256i bits = _mm256_castpd_si256(x);
        const __m256i biased = _mm256_srli_epi64(bits, 52);
        const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(1), biased),
                                                _mm256_cmpgt_epi64(biased, _mm256_set1_epi64x(2046)));
        noLog = _mm256_or_si256(noLog, _mm256_andnot_si256(_mm256_castpd_si256(none4), outside));
        const __m256i fraction = _mm256_and_si256(bits, fractionBits);
        const __m256i highMask = _mm256_cmpgt_epi64(fraction, belowRoot2);
        const __m256i high = _mm256_srli_epi64(highMask, 63);
        const __m256d e =
            _mm256_sub_pd(_mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_add_epi64(biased, high), magic)),
                                        _mm256_castsi256_pd(magic)),
                          _mm256_set1_pd(1023.0));
        const __m256i binade = _mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(0x3FF), high), 52);
        const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(fraction, binade));
        const __m256i nearest = _mm256_srli_epi64(_mm256_add_epi64(fraction, _mm256_set1_epi64x(1ll << 43)), 44);
        const __m256d c = _mm256_castsi256_pd(_mm256_add_epi64(binade, _mm256_slli_epi64(nearest, 44)));
        const __m256i at = _mm256_add_epi64(_mm256_and_si256(highMask, _mm256_set1_epi64x(257)), nearest);
        // The table's entries loaded one by one, which runs faster here than a gather.
        alignas(32) std::int64_t slots[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(slots), at);
        const __m256d inverse = _mm256_setr_pd(invc[slots[0]], invc[slots[1]], invc[slots[2]], invc[slots[3]]);
        const __m256d logc = _mm256_setr_pd(log10c[slots[0]], log10c[slots[1]], log10c[slots[2]], log10c[slots[3]]);
        const __m256d rr = _mm256_mul_pd(_mm256_sub_pd(m, c), inverse);
        const __m256d r2 = _mm256_mul_pd(rr, rr);
        const __m256d ln1p = _mm256_add_pd(
            _mm256_add_pd(
                rr, _mm256_mul_pd(r2, _mm256_sub_pd(_mm256_mul_pd(rr, _mm256_set1_pd(1.0 / 3)), _mm256_set1_pd(0.5)))),
            _mm256_mul_pd(_mm256_mul_pd(r2, r2),
                          _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(rr, _mm256_set1_pd(0.2)), _mm256_set1_pd(0.25)),
                                        _mm256_mul_pd(r2, _mm256_set1_pd(1.0 / 6)))));
        const __m256d near = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(e, _mm256_set1_pd(log10Of2)), logc),
                                           _mm256_mul_pd(ln1p, _mm256_set1_pd(log10OfE)));
        // The slope, its margin and the margin's two ends, as in NearRefinedSlopes.
        const __m256d v =
            _mm256_blendv_pd(_mm256_div_pd(_mm256_mul_pd(near, _mm256_set1_pd(-kOctavesPerSecond)), s), noValue, none4);
        const __m256d margin = _mm256_mul_pd(_mm256_andnot_pd(sign, v), _mm256_set1_pd(CallMetrics::kNearLogMargin));
        const __m256d reaching = least ? _mm256_sub_pd(v, margin) : _mm256_add_pd(v, margin);
        const __m256d end = least ? _mm256_add_pd(v, margin) : _mm256_sub_pd(v, margin);
        _mm256_storeu_pd(reach + i, reaching);
        _mm256_storeu_pd(ends + i, end);
        // A NaN end leaves the bound as it is.
        bound = least ? _mm256_min_pd(end, bound) : _mm256_max_pd(end, bound);
    }
    if (_mm256_movemask_pd(_mm256_castsi256_pd(noLog)) != 0) return {1, none, 0};
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, bound);
    double best = lanes[0];
    for (int k = 1; k < 4; ++k) best = least ? std::min(best, lanes[k]) : std::max(best, lanes[k]);
    return NearRefinedTail<after, least>(t, f, h, from, count, i, r, best, reach, ends, none);
}

// GCC 12 warns about the undefined upper halves inside its own AVX-512
// intrinsics.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
// The same eight dots at a time with AVX-512.
template <bool after, bool least>
__attribute__((target("avx512f"))) NearRefinement NearRefinedSlopesAvx512(const std::int32_t* t, const std::int32_t* f,
                                                                          int h, int from, int count, double r,
                                                                          const double* log10c, const double* invc,
                                                                          double log10Of2, double log10OfE,
                                                                          double* reach, double* ends, int none) {
    constexpr int step = after ? -1 : 1;
    const __m512d th = _mm512_set1_pd(static_cast<double>(t[h]));
    const __m512d rs = _mm512_set1_pd(r);
    const __m512d noValue = _mm512_set1_pd(kNoValue);
    const __m512d zero = _mm512_setzero_pd();
    const __m512i fractionBits = _mm512_set1_epi64(0x000FFFFFFFFFFFFFll);
    const __m512i belowRoot2 = _mm512_set1_epi64(0x6A09E667F3BCCll);
    const __m512i magic = _mm512_set1_epi64(0x4330000000000000ll);
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    __m512d bound =
        _mm512_set1_pd(least ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity());
    __mmask8 noLog = 0;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const int j = from + i * step;
        __m256i t8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + (after ? j - 7 : j)));
        __m256i f8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + (after ? j - 7 : j)));
        if constexpr (after) {
            t8 = _mm256_permutevar8x32_epi32(t8, reverse);
            f8 = _mm256_permutevar8x32_epi32(f8, reverse);
        }
        const __m512d tj = _mm512_cvtepi32_pd(t8);
        const __m512d fj = _mm512_cvtepi32_pd(f8);
        const __m512d s = after ? _mm512_sub_pd(tj, th) : _mm512_sub_pd(th, tj);
        __mmask8 none8 = _mm512_cmp_pd_mask(s, zero, _CMP_EQ_OQ);
        if constexpr (!after) none8 |= _mm512_cmp_pd_mask(fj, zero, _CMP_EQ_OQ);
        const __m512d x = after ? _mm512_div_pd(fj, rs) : _mm512_div_pd(rs, fj);
        // NearLog10(x).
        const __m512i bits = _mm512_castpd_si512(x);
        const __m512i biased = _mm512_srli_epi64(bits, 52);
        const __mmask8 outside = _mm512_cmpgt_epi64_mask(_mm512_set1_epi64(1), biased) |
                                 _mm512_cmpgt_epi64_mask(biased, _mm512_set1_epi64(2046));
        noLog |= outside & static_cast<__mmask8>(~none8);
        const __m512i fraction = _mm512_and_si512(bits, fractionBits);
        const __mmask8 highMask = _mm512_cmpgt_epi64_mask(fraction, belowRoot2);
        const __m512i high = _mm512_maskz_mov_epi64(highMask, _mm512_set1_epi64(1));
        const __m512d e =
            _mm512_sub_pd(_mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(_mm512_add_epi64(biased, high), magic)),
                                        _mm512_castsi512_pd(magic)),
                          _mm512_set1_pd(1023.0));
        const __m512i binade = _mm512_slli_epi64(_mm512_sub_epi64(_mm512_set1_epi64(0x3FF), high), 52);
        const __m512d m = _mm512_castsi512_pd(_mm512_or_si512(fraction, binade));
        const __m512i nearest = _mm512_srli_epi64(_mm512_add_epi64(fraction, _mm512_set1_epi64(1ll << 43)), 44);
        const __m512d c = _mm512_castsi512_pd(_mm512_add_epi64(binade, _mm512_slli_epi64(nearest, 44)));
        const __m512i at = _mm512_add_epi64(_mm512_maskz_mov_epi64(highMask, _mm512_set1_epi64(257)), nearest);
        // As in the AVX2 form, the entries loaded one by one beat a gather.
        alignas(64) std::int64_t slots[8];
        _mm512_store_si512(slots, at);
        const __m512d inverse = _mm512_setr_pd(invc[slots[0]], invc[slots[1]], invc[slots[2]], invc[slots[3]],
                                               invc[slots[4]], invc[slots[5]], invc[slots[6]], invc[slots[7]]);
        const __m512d logc = _mm512_setr_pd(log10c[slots[0]], log10c[slots[1]], log10c[slots[2]], log10c[slots[3]],
                                            log10c[slots[4]], log10c[slots[5]], log10c[slots[6]], log10c[slots[7]]);
        const __m512d rr = _mm512_mul_pd(_mm512_sub_pd(m, c), inverse);
        const __m512d r2 = _mm512_mul_pd(rr, rr);
        const __m512d ln1p = _mm512_add_pd(
            _mm512_add_pd(
                rr, _mm512_mul_pd(r2, _mm512_sub_pd(_mm512_mul_pd(rr, _mm512_set1_pd(1.0 / 3)), _mm512_set1_pd(0.5)))),
            _mm512_mul_pd(_mm512_mul_pd(r2, r2),
                          _mm512_sub_pd(_mm512_sub_pd(_mm512_mul_pd(rr, _mm512_set1_pd(0.2)), _mm512_set1_pd(0.25)),
                                        _mm512_mul_pd(r2, _mm512_set1_pd(1.0 / 6)))));
        const __m512d near = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(e, _mm512_set1_pd(log10Of2)), logc),
                                           _mm512_mul_pd(ln1p, _mm512_set1_pd(log10OfE)));
        const __m512d v = _mm512_mask_blend_pd(
            none8, _mm512_div_pd(_mm512_mul_pd(near, _mm512_set1_pd(-kOctavesPerSecond)), s), noValue);
        const __m512d margin = _mm512_mul_pd(_mm512_abs_pd(v), _mm512_set1_pd(CallMetrics::kNearLogMargin));
        const __m512d reaching = least ? _mm512_sub_pd(v, margin) : _mm512_add_pd(v, margin);
        const __m512d end = least ? _mm512_add_pd(v, margin) : _mm512_sub_pd(v, margin);
        _mm512_storeu_pd(reach + i, reaching);
        _mm512_storeu_pd(ends + i, end);
        bound = least ? _mm512_min_pd(end, bound) : _mm512_max_pd(end, bound);
    }
    if (noLog != 0) return {1, none, 0};
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, bound);
    double best = lanes[0];
    for (int k = 1; k < 8; ++k) best = least ? std::min(best, lanes[k]) : std::max(best, lanes[k]);
    return NearRefinedTail<after, least>(t, f, h, from, count, i, r, best, reach, ends, none);
}
#pragma GCC diagnostic pop
#endif

}  // namespace

// SlopeToDot(h, r, j) for the dots j after h, from `from` down to `to`, or
// SlopeFromDot(j, h, r) for the dots before it, from `from` up to `to`: the
// dot of the least slope (least) or the greatest, the first of equals in
// that order; `none` when no slope has a value.
//
// A long refinement works each slope out from the near log first (kept in
// a memo per frequency), with a margin that surely holds the slope as the
// library's log gives it. Only the dots whose margin reaches the best one's
// (the chosen dot is among them) are worked out with std::log10, in order,
// as the plain search does; mostly that is one dot, which then is the
// answer without a library log at all.
int CallMetrics::ChooseRefinedSlope(int h, int from, int to, double r, bool least, int none) const {
    const bool after = from > h;
    const int step = after ? -1 : 1;
    const int count = (to - from) * step + 1;
    auto plainSlope = [&](int j) { return after ? SlopeToDot(h, r, j) : SlopeFromDot(j, h, r); };
    // The plain search over the dots that `take`.
    auto plainChoice = [&](auto&& take) {
        double chosen = kNoValue;
        int found = none;
        for (int i = 0, j = from; i < count; ++i, j += step) {
            if (!take(i)) continue;
            const double sl = plainSlope(j);
            if (std::isnan(sl)) continue;
            if (std::isnan(chosen) || (least ? sl < chosen : sl > chosen)) {
                chosen = sl;
                found = j;
            }
        }
        return found;
    };
    if (count < kMemoFrom || !(r > 0)) return plainChoice([](int) { return true; });

    thread_local std::vector<double> nearSlopes;
    if (nearSlopes.size() < 2 * static_cast<std::size_t>(count)) nearSlopes.resize(2 * static_cast<std::size_t>(count));
    double* v = nearSlopes.data();
    double* reach = v + count;
    const NearRefinement near = [&] {
#if defined(__x86_64__) && defined(__GNUC__)
        if (HasAvx2()) {
            const NearLogTable& k = kNearLogs;
            const double* c = k.log10c;
            const double* ic = k.invc;
            if (HasAvx512())
                return after ? (least ? NearRefinedSlopesAvx512<true, true>(t, f, h, from, count, r, c, ic, k.log10Of2,
                                                                            k.log10OfE, reach, v, none)
                                      : NearRefinedSlopesAvx512<true, false>(t, f, h, from, count, r, c, ic, k.log10Of2,
                                                                             k.log10OfE, reach, v, none))
                             : (least ? NearRefinedSlopesAvx512<false, true>(t, f, h, from, count, r, c, ic, k.log10Of2,
                                                                             k.log10OfE, reach, v, none)
                                      : NearRefinedSlopesAvx512<false, false>(t, f, h, from, count, r, c, ic,
                                                                              k.log10Of2, k.log10OfE, reach, v, none));
            return after ? (least ? NearRefinedSlopesAvx2<true, true>(t, f, h, from, count, r, c, ic, k.log10Of2,
                                                                      k.log10OfE, reach, v, none)
                                  : NearRefinedSlopesAvx2<true, false>(t, f, h, from, count, r, c, ic, k.log10Of2,
                                                                       k.log10OfE, reach, v, none))
                         : (least ? NearRefinedSlopesAvx2<false, true>(t, f, h, from, count, r, c, ic, k.log10Of2,
                                                                       k.log10OfE, reach, v, none)
                                  : NearRefinedSlopesAvx2<false, false>(t, f, h, from, count, r, c, ic, k.log10Of2,
                                                                        k.log10OfE, reach, v, none));
        }
#endif
        Log10Memo logs(r, after);
        return after ? (least ? NearRefinedSlopes<true, true>(t, f, h, from, count, logs, v, reach, none)
                              : NearRefinedSlopes<true, false>(t, f, h, from, count, logs, v, reach, none))
                     : (least ? NearRefinedSlopes<false, true>(t, f, h, from, count, logs, v, reach, none)
                              : NearRefinedSlopes<false, false>(t, f, h, from, count, logs, v, reach, none));
    }();
    if (near.kind == 0) return near.found;
    if (near.kind == 1) return plainChoice([](int) { return true; });
    const double bound = near.bound;
    auto contends = [&](int i) { return least ? reach[i] <= bound : reach[i] >= bound; };  // NaN: no
    return plainChoice(contends);
}

void CallMetrics::FindBody() {
    lastDeviation = 0;
    if (n < 5) {
        // Too short for the five-dot window: the whole call is its body.
        p = 0;
        q = n - 1;
        for (int i = p; i <= q; ++i) s[i] = 3;
        return;
    }

    // 1. The flattest window (of equal ranges the later one wins).
    const Window window = FlattestWindow(t, f, n, B);
    const int w = window.first;
    int e = window.last;

    // 2./3. Grow while the call stays near the straight line.
    // Each run stops at the first dot whose deviation reaches the limit.
    // The last deviation worked out (at the dot that stopped a run, or at
    // its last dot when none did) is worked out again where it is needed.
    double last = 0;
    const double u = f[w + 2] / 100.0;
    int i = FirstFar<true>(w + 4, e + 1, n - 1, 1, u);
    if (i <= n - 1)
        last = LineDeviation(w + 4, i);
    else if (n - 1 >= e + 1)
        last = LineDeviation(w + 4, n - 1);
    e = i - 1;
    i = FirstFar<false>(w, w - 1, 0, -1, u);
    if (i >= 0)
        last = LineDeviation(i, w);
    else if (w >= 1)
        last = LineDeviation(0, w);
    const int start = i + 1;

    // 4.-6. Runs either side of the middle dot.
    const int m = (w - start + 2) < (e - w - 2) ? (w + 2 + e) / 2 : (w + 2 + start) / 2;
    const double v = f[m] / 100.0;
    int j = FirstFar<true>(m, m + 1, e, 1, v);
    if (j <= e)
        last = LineDeviation(m, j);
    else if (e >= m + 1)
        last = LineDeviation(m, e);
    const int je = std::max(m + 1, j - 1);
    const double cF = last;
    int k = FirstFar<false>(m, m - 1, start, -1, v);
    if (k >= start)
        last = LineDeviation(k, m);
    else if (start <= m - 1)
        last = LineDeviation(start, m);
    const int kb = std::min(m - 1, k + 1);
    const double cB = last;
    lastDeviation = last;

    // 7.-9. Refine the ends against a reference 2 % off the middle frequency.
    const int h = (kb + je) / 2;
    const double fh = f[h];
    int end = je;
    int first = kb;
    if (je > h) {
        const bool above = cF > 0;  // NaN: not above
        const double r = above ? fh * 1.02 : fh / 1.02;
        end = ChooseRefinedSlope(h, je, h + 1, r, above, end);
    }
    if (kb < h) {
        const bool above = cB > 0;
        const double r = above ? fh * 1.02 : fh / 1.02;
        first = ChooseRefinedSlope(h, kb, h - 1, r, !above, first);
    }

    // 10.
    if (end >= first) std::memset(s + first, 3, static_cast<std::size_t>(end - first + 1));
    p = first;
    q = end;
}

CallMetrics::Window CallMetrics::FlattestWindowByScan(const std::int32_t* t, const std::int32_t* f, int n, int B) {
    CallMetrics m;
    m.SetData(16, t, f, nullptr, n, B);
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    Window found;
    if (B == 0) {
        for (int i = 0; i <= n - 5; ++i) {
            const std::int32_t range = m.RangeOf5(i);
            if (range <= best) {
                best = range;
                found = {i, i + 4};
            }
        }
        return found;
    }
    for (int i = 0; i < n - 4; ++i) {
        int j = i + 4;
        while (t[j] - t[i] < B && j < n - 1) ++j;
        if (t[j] - t[i] < B) break;
        const std::int32_t range = m.RangeOf(i, j);
        if (range <= best) {
            best = range;
            found = {i, j};
        }
    }
    return found;
}

namespace {

// The flattest window where every window's end is found among the 16 dots
// from its start and all windows take one level of tables (below). The
// dots of a start's window before its end are counted sixteen at a time,
// free of the other starts, instead of the end moving on dot by dot.
constexpr int kNearDots = 16;

// How many of the 16 dots from i lie less than B after it (with times that
// never fall, those before the first that does not).
[[gnu::always_inline]] inline int NearDotsPlain(const std::int32_t* t, int i, int B) {
    const std::int32_t ti = t[i];
    int count = 0;
    for (int k = 0; k < kNearDots; ++k) count += t[i + k] - ti < B ? 1 : 0;
    return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline int NearDotsAvx2(const std::int32_t* t, int i, int B) {
    const __m256i ti = _mm256_set1_epi32(t[i]);
    const __m256i b = _mm256_set1_epi32(B);
    const __m256i low = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i)), ti);
    const __m256i high = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 8)), ti);
    const unsigned near = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(b, low)))) |
                          static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(b, high))))
                              << 8;
    // Times never fall: the near dots come first.
    return std::countr_one(near);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The ends of the windows from the first on, eight starts at a time while
// eight are left whose 16 dots lie in the call; the count of those done.
// A window ends four dots on, or at the first dot at least B after its
// start where that lies further: one dot further for each of the dots 4
// to 15 from the start that lie nearer (the near dots come first).
// shortest and longest take the windows' lengths in, far whether a
// window reaches past 16 dots.
__attribute__((target("avx2"))) inline int WindowEndsAvx2(const std::int32_t* t, int B, int starts, std::int32_t* ends,
                                                          int& shortest, int& longest, int& far) {
    const __m256i b = _mm256_set1_epi32(B);
    __m256i least = _mm256_set1_epi32(shortest);
    __m256i most = _mm256_set1_epi32(longest);
    __m256i past = _mm256_setzero_si256();
    const __m256i lanes = _mm256_setr_epi32(4, 5, 6, 7, 8, 9, 10, 11);
    int x = 0;
    for (; x + 8 <= starts; x += 8) {
        const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x));
        __m256i further = _mm256_setzero_si256();  // minus the near dots 4..15
        __m256i near = _mm256_setzero_si256();
        for (int k = 4; k < 8; ++k) {
            const __m256i span =
                _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x + k)), from);
            near = _mm256_cmpgt_epi32(b, span);
            further = _mm256_add_epi32(further, near);
        }
        // Where dot 7 is far for all eight starts, so are the dots after it.
        if (_mm256_movemask_ps(_mm256_castsi256_ps(near)) != 0) {
            for (int k = 8; k < kNearDots; ++k) {
                const __m256i span =
                    _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x + k)), from);
                near = _mm256_cmpgt_epi32(b, span);
                further = _mm256_add_epi32(further, near);
            }
            past = _mm256_or_si256(past, near);  // dot 15 near
        }
        const __m256i length = _mm256_sub_epi32(_mm256_set1_epi32(5), further);
        least = _mm256_min_epi32(least, length);
        most = _mm256_max_epi32(most, length);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ends + x),
                            _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(x), lanes), further));
    }
    alignas(32) std::int32_t lane[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lane), least);
    for (const std::int32_t v : lane) shortest = std::min(shortest, v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lane), most);
    for (const std::int32_t v : lane) longest = std::max(longest, v);
    far |= _mm256_movemask_ps(_mm256_castsi256_ps(past)) != 0 ? 1 : 0;
    return x;
}

// The ranges of the windows from the first on, eight at a time while eight
// are left; the count of those done.
__attribute__((target("avx2"))) inline int WindowRangesAvx2(const std::int32_t* ends, const std::int32_t* high,
                                                            const std::int32_t* low, int count, int back,
                                                            std::int32_t* ranges) {
    const __m256i backs = _mm256_set1_epi32(back);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i other = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ends + x)), backs);
        const __m256i highs = _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + x)),
                                               _mm256_i32gather_epi32(high, other, 4));
        const __m256i lows = _mm256_min_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + x)),
                                              _mm256_i32gather_epi32(low, other, 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ranges + x), _mm256_sub_epi32(highs, lows));
    }
    return x;
}
#endif

// The windows' ends, the level of table 2^k <= every window's length <=
// 2^(k+1), the ranges from that table and the last of the least; false
// when a window reaches past 16 dots or their lengths need two levels.
// Every start's window as FlattestWindow's walk finds it: the end is the
// first dot at least B after the start, but not before the fifth dot and
// not past the last (where a start without such a dot ends the walk).
template <bool avx2>
[[gnu::always_inline]] inline bool FlattestWindowOneLevel(const std::int32_t* t, const std::int32_t* f, int n, int B,
                                                          CallMetrics::Window& found) {
    // The first window already reaches past 16 dots (n >= 16 here).
    static_assert(kTablesFrom >= kNearDots);
    if (t[kNearDots - 1] - t[0] < B) return false;
    // The starts whose window spans B: the last dot lies B or more after them.
    int count = 0;
    for (int step = 1 << 30; step > 0; step >>= 1)
        if (count + step <= n - 4 && t[n - 1] - t[count + step - 1] >= B) count += step;
    found = {};
    if (count == 0) return true;
    thread_local std::vector<std::int32_t> work;
    const std::size_t size = static_cast<std::size_t>(n);
    if (work.size() < 6 * size) work.resize(6 * size);
    std::int32_t* const ends = work.data();
    std::int32_t* const ranges = ends + size;
    int shortest = n;
    int longest = 0;
    int far = 0;
    const int vectorStarts = std::min(count, n - kNearDots + 1);
    int i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (avx2) i = WindowEndsAvx2(t, B, vectorStarts, ends, shortest, longest, far);
#endif
    for (; i < vectorStarts; ++i) {
        int near;
#if defined(__x86_64__) && defined(__GNUC__)
        if constexpr (avx2)
            near = NearDotsAvx2(t, i, B);
        else
#endif
            near = NearDotsPlain(t, i, B);
        far |= near == kNearDots ? 1 : 0;
        const int end = std::min(n - 1, std::max(i + 4, i + near));
        ends[i] = end;
        shortest = std::min(shortest, end - i + 1);
        longest = std::max(longest, end - i + 1);
    }
    for (; i < count; ++i) {
        // Fewer than 16 dots left: none of them far enough ends at the last.
        int near = 0;
        for (int k = i; k < n; ++k) near += t[k] - t[i] < B ? 1 : 0;
        const int end = std::min(n - 1, std::max(i + 4, i + near));
        ends[i] = end;
        shortest = std::min(shortest, end - i + 1);
        longest = std::max(longest, end - i + 1);
    }
    const int level = std::bit_width(static_cast<unsigned>(shortest)) - 1;
    if (far != 0 || longest > 2 << level) return false;
    // The highest and lowest of the 2^level dots from each dot on, doubled
    // level by level from the frequencies.
    std::int32_t* high = ranges + size;
    std::int32_t* low = high + size;
    std::int32_t* nextHigh = low + size;
    std::int32_t* nextLow = nextHigh + size;
    const std::int32_t* fromHigh = f;
    const std::int32_t* fromLow = f;
    for (int half = 1; half < 1 << level; half *= 2) {
        for (int x = 0; x + 2 * half <= n; ++x) {
            nextHigh[x] = std::max(fromHigh[x], fromHigh[x + half]);
            nextLow[x] = std::min(fromLow[x], fromLow[x + half]);
        }
        fromHigh = nextHigh;
        fromLow = nextLow;
        std::swap(high, nextHigh);
        std::swap(low, nextLow);
    }
    // Each window is the two stretches of 2^level dots from its start and
    // up to its end, which overlap or meet.
    const int back = (1 << level) - 1;
    int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (avx2) x = WindowRangesAvx2(ends, fromHigh, fromLow, count, back, ranges);
#endif
    for (; x < count; ++x) {
        const int other = ends[x] - back;
        ranges[x] = std::max(fromHigh[x], fromHigh[other]) - std::min(fromLow[x], fromLow[other]);
    }
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (x = 0; x < count; ++x) best = std::min(best, ranges[x]);
    int at = count - 1;
    while (ranges[at] != best) --at;
    found = {at, ends[at]};
    return true;
}

bool FlattestWindowOneLevelPlain(const std::int32_t* t, const std::int32_t* f, int n, int B,
                                 CallMetrics::Window& found) {
    return FlattestWindowOneLevel<false>(t, f, n, B, found);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) bool FlattestWindowOneLevelAvx2(const std::int32_t* t, const std::int32_t* f, int n,
                                                                int B, CallMetrics::Window& found) {
    return FlattestWindowOneLevel<true>(t, f, n, B, found);
}
#endif

}  // namespace

CallMetrics::Window CallMetrics::FlattestWindow(const std::int32_t* t, const std::int32_t* f, int n, int B) {
    if (B == 0 || n < 5) return FlattestWindowByScan(t, f, n, B);
    // Every pair is compared, with no way out early, so that the compiler
    // compares several at once: times fall in hardly any call.
    int falls = 0;
    for (int i = 1; i < n; ++i) falls |= t[i] < t[i - 1] ? 1 : 0;
    if (falls != 0) return FlattestWindowByScan(t, f, n, B);
    if (n < kTablesFrom) {
        // A short call's windows are few and short: each one's range is
        // worked out from its dots, with no tables to make. As below, the
        // end of each start's window never moves back.
        std::int32_t best = std::numeric_limits<std::int32_t>::max();
        Window found;
        int j = 4;
        for (int i = 0; i < n - 4; ++i) {
            if (j < i + 4) j = i + 4;
            while (t[j] - t[i] < B && j < n - 1) ++j;
            if (t[j] - t[i] < B) break;
            std::int32_t hi = f[i];
            std::int32_t lo = f[i];
            for (int k = i + 1; k <= j; ++k) {
                hi = std::max(hi, f[k]);
                lo = std::min(lo, f[k]);
            }
            if (hi - lo <= best) {
                best = hi - lo;
                found = {i, j};
            }
        }
        return found;
    }
    // Times that never fall and span no more than the int range: no
    // difference of two times wraps, and the near dots of a start come first.
    if (static_cast<std::int64_t>(t[n - 1]) - t[0] <= std::numeric_limits<std::int32_t>::max()) {
        Window found;
#if defined(__x86_64__) && defined(__GNUC__)
        const bool one =
            HasAvx2() ? FlattestWindowOneLevelAvx2(t, f, n, B, found) : FlattestWindowOneLevelPlain(t, f, n, B, found);
        if (one) return found;
#else
        if (FlattestWindowOneLevelPlain(t, f, n, B, found)) return found;
#endif
    }
    // Otherwise (a window past 16 dots, lengths of two levels): with times
    // that never fall, the end of each start's window never
    // moves back as the start moves on. The highest and lowest frequency of
    // a window come from two tables per power of two 2^k: the highest and
    // lowest of the 2^k dots from each dot on. A window of L dots is two
    // such stretches that overlap (2^k <= L < 2^(k+1)); each table is made
    // when the first window that long turns up. No branch depends on the
    // frequencies.
    constexpr int kLevels = 31;
    thread_local std::vector<std::int32_t> tables;
    const std::int32_t* highs[kLevels] = {f};
    const std::int32_t* lows[kLevels] = {f};
    int built = 0;  // tables 1..built exist
    const std::size_t level = static_cast<std::size_t>(n);
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    Window found;
    int j = 4;
    for (int i = 0; i < n - 4; ++i) {
        if (j < i + 4) j = i + 4;
        while (t[j] - t[i] < B && j < n - 1) ++j;
        if (t[j] - t[i] < B) break;
        const int k = std::bit_width(static_cast<unsigned>(j - i + 1)) - 1;
        while (built < k) {
            // Table built + 1 from table built, over the dots it can start at.
            ++built;
            if (tables.size() < 2 * level * static_cast<std::size_t>(built)) {
                // Growing moves the tables made so far: point at them anew.
                tables.resize(2 * level * static_cast<std::size_t>(std::max(built, 4)));
                for (int q = 1; q < built; ++q) {
                    highs[q] = tables.data() + 2 * level * static_cast<std::size_t>(q - 1);
                    lows[q] = highs[q] + level;
                }
            }
            std::int32_t* high = tables.data() + 2 * level * static_cast<std::size_t>(built - 1);
            std::int32_t* low = high + level;
            const std::int32_t* fromHigh = highs[built - 1];
            const std::int32_t* fromLow = lows[built - 1];
            const int half = 1 << (built - 1);
            for (int x = 0; x + 2 * half <= n; ++x) {
                high[x] = std::max(fromHigh[x], fromHigh[x + half]);
                low[x] = std::min(fromLow[x], fromLow[x + half]);
            }
            highs[built] = high;
            lows[built] = low;
        }
        const int other = j + 1 - (1 << k);
        const std::int32_t range = std::max(highs[k][i], highs[k][other]) - std::min(lows[k][i], lows[k][other]);
        if (range <= best) {
            best = range;
            found = {i, j};
        }
    }
    return found;
}

void CallMetrics::GetResults(std::int32_t& Fmin_, std::int32_t& Fmax_, std::int32_t& Fmean_, std::int32_t& Dur_,
                             std::int32_t& S1_, std::int32_t& Sc_, std::int32_t& Fc_, std::int32_t& Tc_,
                             std::int32_t& Fknee_, std::int32_t& Tknee_, std::int32_t& Qk_, std::int32_t& Qual_) const {
    Fmin_ = Fmin;
    Fmax_ = Fmax;
    Fmean_ = Fmean;
    Dur_ = Dur;
    S1_ = Thousandths(S1);
    Sc_ = Thousandths(Sc);
    Fc_ = Fc;
    Tc_ = Tc;
    Fknee_ = Fknee;
    Tknee_ = Tknee;
    Qk_ = Thousandths(Qk);
    Qual_ = Thousandths(Qual);
}
