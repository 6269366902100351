#pragma once
// Measures one call from its dots: frequency range, duration, mean
// frequency, initial and characteristic slopes, the body (the flattest
// stretch of the call, grown while the call stays close to straight) with
// its knee and characteristic points, curvature and roughness.
//
// Inputs (SetData): the divide ratio d (1..64), the body span B (us, the
// filter's bodyover) and n dots in stream order, each on and with a
// frequency above 0: t (us from the call's first dot, non-decreasing),
// f (mHz) and s (state: 2 on, 3 on and inside the body). The arrays stay
// the caller's; Compute rewrites s (every body dot becomes 3).
//
// Units of the results: us, mHz, slopes in octaves per second x 1000
// (positive when the frequency falls), Qk and Qual in percent x 1000.
//
// Short and degenerate calls give plain numbers: a call of fewer than five
// dots has the whole call as its body; a call whose dots all share one time
// has Fmean = the mean dot frequency; a slope or curvature across no time
// is 0.
//
// Measures one call at a time on one thread; Init, SetData and Compute (or
// its two steps) give every result anew, so one object may serve call after
// call.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

class CallMetrics {
public:
    // The body finder's ordinary search (the only mode there is).
    void Init() {
        p = q = 0;
        lastDeviation = 0;
    }
    void SetData(int d_, const std::int32_t* t_, const std::int32_t* f_, std::uint8_t* s_, int n_, int B_) {
        d = d_;
        t = t_;
        f = f_;
        s = s_;
        n = n_;
        B = B_;
    }
    // 1 when the body was searched, 0 when it came from dots already marked
    // 3, n itself when n < 1 (nothing else is computed then).
    int Compute();
    // Compute in two steps, for a caller that can reject a call on its
    // range alone: ComputeRange (n >= 1) works out Fmin, Fmax, Dur and
    // Fmean, which need no body; ComputeShape then the rest (Compute's
    // answer). Both together give exactly what Compute gives.
    void ComputeRange();
    int ComputeShape();
    std::int32_t GetFmin() const { return Fmin; }
    std::int32_t GetFmax() const { return Fmax; }
    std::int32_t GetDur() const { return Dur; }
    std::int32_t GetFmean() const { return Fmean; }
    void GetResults(std::int32_t& Fmin, std::int32_t& Fmax, std::int32_t& Fmean, std::int32_t& Dur, std::int32_t& S1,
                    std::int32_t& Sc, std::int32_t& Fc, std::int32_t& Tc, std::int32_t& Fknee, std::int32_t& Tknee,
                    std::int32_t& Qk, std::int32_t& Qual) const;

    // First and last dot of the body (valid after Compute with n >= 1).
    int GetBodyFirst() const { return p; }
    int GetBodyLast() const { return q; }

    // x truncated towards zero into the int range; NaN gives 0. The
    // conversion itself truncates: only the values whose integer part
    // leaves the int range are tested for.
    static std::int32_t TruncToInt(double x) {
        if (std::isnan(x)) return 0;
        if (x <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
        if (x >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(x);
    }
    // Fmean of the n >= 1 dots t, f at divide ratio d: from the dots' count
    // and duration where the duration is above 0, else the mean of their
    // frequencies.
    static std::int32_t MeanFrequency(const std::int32_t* t, const std::int32_t* f, int n, int d) {
        const std::int32_t duration = t[n - 1] - t[0];
        if (duration > 0)
            return TruncToInt((n - 1) * static_cast<double>(d) * 1000000.0 * 0.5 / duration * 1000.0 + 0.5);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += f[i];
        return TruncToInt(sum / n + 0.5);
    }

    // log10(x) within kNearLogError of it relatively, for a positive, finite
    // and normal x (NaN for any other x), worked out from a table of 92 logs
    // and a short series instead of by the library. std::log10 itself is
    // within a few roundings of the true log, so a result that rounds,
    // truncates or compares the same anywhere within kNearLogMargin of a
    // value made from the near log is the result the library's log gives:
    // only the values closer to a step than that take std::log10.
    // Inline, for the short candidates; its table is made before main.
    static double NearLog10(double x) {
        // x = 2^e m with m from sqrt(1/2) to sqrt(2), and m = c (1 + r) with c the
        // nearest 256th of m's binade (|r| <= 1/512, and m - c exact); then
        // log10 x = e log10 2 + log10 c + ln(1 + r) log10 e with ln(1 + r) by its
        // series to the 6th power (what is left is below 1e-18), in pieces that are
        // worked out side by side. Every term is within a few roundings of its
        // value and the terms are at most a few times the result (an x near 1 has
        // c = 1, log10 c = 0 and r = m - 1 exactly), so the result is within some
        // 1e-15 of the log relatively. No branch depends on x but the one for
        // values that have no log.
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
        // The sign bit makes every x below 0 come out at 2048 or more.
        const int biased = static_cast<int>(bits >> 52);
        if (biased < 1 || biased > 2046) return std::numeric_limits<double>::quiet_NaN();
        // m from the fraction bits with the exponent of 1, or of 1/2 where that
        // m would reach sqrt(2) (0x6A09E667F3BCD the fraction bits of sqrt(2)).
        const std::uint64_t fraction = bits & 0x000FFFFFFFFFFFFFull;
        const std::uint64_t high = fraction >= 0x6A09E667F3BCDull ? 1 : 0;
        const int e = biased - 1023 + static_cast<int>(high);
        const std::uint64_t binade = (0x3FFull - high) << 52;
        const double m = std::bit_cast<double>(fraction | binade);
        // The fraction rounded to 256ths: j = 256 carries into the exponent,
        // which makes c = 1 for an m just below 1.
        const std::uint64_t j = (fraction + (std::uint64_t{1} << 43)) >> 44;
        const double c = std::bit_cast<double>(binade + (j << 44));
        const NearLogTable& table = kNearLogs;
        const std::size_t at = static_cast<std::size_t>(high * 257 + j);
        const double r = (m - c) * table.invc[at];
        const double r2 = r * r;
        const double ln1p = r + r2 * (r * (1.0 / 3) - 0.5) + (r2 * r2) * ((r * 0.2 - 0.25) - r2 * (1.0 / 6));
        return (e * table.log10Of2 + table.log10c[at]) + ln1p * table.log10OfE;
    }
    // NearLog10 of both lanes at once, each lane the very bits NearLog10
    // gives, for lanes that are positive, finite and normal (a lane of any
    // other value gives some number, not NaN). The short candidates take
    // their slopes' logs side by side with it, with no branch at all.
    typedef double Pair __attribute__((vector_size(16)));
    static Pair NearLog10Pair(Pair x) {
        typedef std::uint64_t Bits __attribute__((vector_size(16)));
        typedef std::int64_t Mask __attribute__((vector_size(16)));
        const Bits bits = reinterpret_cast<Bits>(x);
        const Bits fraction = bits & 0x000FFFFFFFFFFFFFull;
        // high where the fraction reaches sqrt(2)'s: compared as the doubles
        // of the binade of 1, where the order of the bits is the order of
        // the values (there is no compare of 64-bit lanes before SSE4.2).
        const Pair mOfOne = reinterpret_cast<Pair>(fraction | 0x3FF0000000000000ull);
        const Mask reaches = mOfOne >= std::bit_cast<double>(0x3FF6A09E667F3BCDull);
        const Bits high = reinterpret_cast<Bits>(reaches) & 1;
        // e = biased - 1023 + high, as a double: a whole number below 2^52
        // placed in the fraction of 2^52 and 2^52 + 1023 taken off, exactly.
        const Pair e =
            reinterpret_cast<Pair>(((bits >> 52) + high) | 0x4330000000000000ull) - (4503599627370496.0 + 1023.0);
        const Bits binade = (0x3FFull - high) << 52;
        const Pair m = reinterpret_cast<Pair>(fraction | binade);
        const Bits j = (fraction + (std::uint64_t{1} << 43)) >> 44;
        const Pair c = reinterpret_cast<Pair>(binade + (j << 44));
        const NearLogTable& table = kNearLogs;
        const Bits at = high * 257 + j;
        const Pair invc = {table.invc[at[0]], table.invc[at[1]]};
        const Pair log10c = {table.log10c[at[0]], table.log10c[at[1]]};
        const Pair r = (m - c) * invc;
        const Pair r2 = r * r;
        const Pair ln1p = r + r2 * (r * (1.0 / 3) - 0.5) + (r2 * r2) * ((r * 0.2 - 0.25) - r2 * (1.0 / 6));
        return (e * table.log10Of2 + log10c) + ln1p * table.log10OfE;
    }
    static constexpr double kNearLogError = 1e-14;
    // The relative margin of such decisions, for a value v made from the
    // log by products and quotients (each rounded) and the decision's own
    // roundings: far wider than kNearLogError and the library's error.
    static constexpr double kNearLogMargin = 4e-12;

    // The helper formulas, in double precision; NaN stands for "no value".
    double Slope(int i, int j) const;
    double SlopeToDot(int h, double r, int j) const;
    double SlopeFromDot(int k, int h, double r) const;
    // Inline: the body search works it out for many dots of a long call.
    double LineDeviation(int i, int j) const {
        if (j - i == 1) return 0;
        if (i == j) return std::numeric_limits<double>::quiet_NaN();
        const double m = j - i;
        const double T = static_cast<double>(t[j]) - t[i];
        if (T == 0) return std::numeric_limits<double>::quiet_NaN();
        const double fi = f[i];
        const double fj = f[j];
        return (d * m * 500000000.0 + (fi - fj) * T * 0.5 / m - (fi + fj) * T * 0.5) / T;
    }
    // fabs(LineDeviation(i, j)) < limit, the same answer without the two
    // divisions wherever the division-free form leaves no doubt about it:
    // the deviation times |m| (m = j - i) and the span is worked out by products
    // alone, and only a value within a few million roundings of the limit
    // is worked out the plain way.
    bool DeviatesLess(int i, int j, double limit) const {
        if (j - i == 1) return 0 < limit;
        const double T = static_cast<double>(t[j]) - t[i];
        if (i == j || T == 0 || !(limit > 0)) return std::fabs(LineDeviation(i, j)) < limit;
        const ScaledDeviation s = ScaleDeviation(i, j, limit);
        if (s.scaled + s.slack < s.bound * (1 - 1e-11)) return true;
        if (s.scaled - s.slack > s.bound * (1 + 1e-11)) return false;
        return std::fabs(LineDeviation(i, j)) < limit;
    }
    // The deviation of i..j times |m| x |T| (m = j - i), nearly, with the
    // slack its roundings can take, and the limit times the same: the plain
    // form's terms A + P / m - C are each rounded as there.
    struct ScaledDeviation {
        double scaled, slack, bound;
    };
    ScaledDeviation ScaleDeviation(int i, int j, double limit) const {
        const double m = j - i;
        const double T = static_cast<double>(t[j]) - t[i];
        const double fi = f[i];
        const double fj = f[j];
        const double A = d * m * 500000000.0;
        const double P = (fi - fj) * T * 0.5;
        const double C = (fi + fj) * T * 0.5;
        const double mA = m * A;
        const double mC = m * C;
        return {std::fabs(mA + P - mC), (std::fabs(mA) + std::fabs(P) + std::fabs(mC)) * 1e-12,
                limit * std::fabs(T) * std::fabs(m)};
    }
    // The first dot x of from, from + step, ... to (step 1 or -1) whose
    // pair with the anchor (anchor first when anchorFirst) fails
    // DeviatesLess(.., limit), or the dot past `to` when none does.
    // Where the processor has AVX2 the stretches are worked out four dots
    // at a time, with AVX-512 eight (the same operations, so the same
    // answers; platform::LimitVectorLevel holds tests to a form).
    template <bool anchorFirst>
    int FirstFar(int anchor, int from, int to, int step, double limit) const;
    // Qual's sum: |(f[i] - c) / c| over the dots i = 1..n - 2, c the mean of
    // the two neighbours (a dot with c = 0 adds nothing), added in dot order.
    // Four dots at a time where the processor has AVX2 (the same operations,
    // so the same sum).
    static double RoughnessSum(const std::int32_t* f, int n);
    std::int32_t RangeOf5(int i) const { return RangeOf(i, i + 4); }
    std::int32_t RangeOf(int i, int j) const;

    // The flattest window of the body search: for every start i the
    // shortest stretch i..j of at least five dots spanning B us or more
    // (B = 0: exactly five dots), the one with the smallest frequency range
    // (a later one wins a tie); {0, 0} when no stretch spans B. The plain
    // form looks at every window afresh (call length x window); the other
    // finds the same window in one pass over the call.
    struct Window {
        int first = 0;
        int last = 0;
    };
    static Window FlattestWindow(const std::int32_t* t, const std::int32_t* f, int n, int B);
    static Window FlattestWindowByScan(const std::int32_t* t, const std::int32_t* f, int n, int B);

    // The refinement of a body's end against the reference r: of
    // SlopeToDot(h, r, j) for the dots after h (from runs down to to) or of
    // SlopeFromDot(j, h, r) for the dots before it (from runs up to to), the
    // dot of the least (least) or the greatest, the first of equals in that
    // order; none when no slope has a value.
    int ChooseRefinedSlope(int h, int from, int to, double r, bool least, int none) const;

private:
    // The near log's table: for each c = (1 + j / 256) / 2^h (j = 0..256,
    // h = 0 or 1), at h x 257 + j, log10 c and 1 / c; and the two constants
    // it takes.
    struct NearLogTable {
        static constexpr int kSize = 2 * 257;
        double log10c[kSize] = {};
        double invc[kSize] = {};
        double log10Of2 = 0;
        double log10OfE = 0;
    };
    static const NearLogTable kNearLogs;

    // FirstFar's work, compiled once plainly and once for AVX2.
    template <bool anchorFirst>
    [[gnu::always_inline]] inline int FirstFarStretches(int anchor, int from, int to, int step, double limit) const;
    template <bool anchorFirst>
    int FirstFarPlain(int anchor, int from, int to, int step, double limit) const;
#if defined(__x86_64__) && defined(__GNUC__)
    template <bool anchorFirst>
    __attribute__((target("avx2"))) int FirstFarAvx2(int anchor, int from, int to, int step, double limit) const;
#endif
    void FindBody();
    void MarkSteepContenders(int last, double* fromFirst, bool* known, bool* contender) const;

    int d = 16;
    int B = 0;
    int n = 0;
    const std::int32_t* t = nullptr;
    const std::int32_t* f = nullptr;
    std::uint8_t* s = nullptr;

    int p = 0;
    int q = 0;
    double lastDeviation = 0;

    std::int32_t Fmin = 0;
    std::int32_t Fmax = 0;
    std::int32_t Dur = 0;
    std::int32_t Fmean = 0;
    double S1 = 0;
    double Sc = 0;
    std::int32_t Fc = 0;
    std::int32_t Tc = 0;
    std::int32_t Fknee = 0;
    std::int32_t Tknee = 0;
    double Qk = 0;
    double Qual = 0;
};
