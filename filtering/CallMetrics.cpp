#include "filtering/CallMetrics.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// 1000000 / log10(2): a common-log ratio per microsecond in octaves per second.
constexpr double kOctavesPerSecond = 3321928.095;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

std::int32_t ToInt(double x) { return CallMetrics::TruncToInt(x); }

// log10 of f / r (or of r / f) for the dots of one refinement of a body's
// end: the dots of a long call share a few frequencies, so each log is
// worked out once and taken again for the next dot of that frequency (the
// same function of the same value: the same bits).
class Log10Memo {
public:
    Log10Memo(double r, bool frequencyOverR) : r(r), frequencyOverR(frequencyOverR) {
        for (std::int64_t& k : keys) k = kEmpty;
    }
    double Of(std::int32_t f) {
        const unsigned slot = static_cast<unsigned>(f) % kSlots;
        if (keys[slot] != f) {
            keys[slot] = f;
            values[slot] = frequencyOverR ? std::log10(f / r) : std::log10(r / f);
        }
        return values[slot];
    }

private:
    static constexpr unsigned kSlots = 16;
    static constexpr std::int64_t kEmpty = std::numeric_limits<std::int64_t>::min();
    double r;
    bool frequencyOverR;
    std::int64_t keys[kSlots];
    double values[kSlots] = {};
};

// Refinements of fewer dots than this log every dot afresh.
constexpr int kMemoFrom = 12;

// value x 1000 + 0.5, truncated towards zero (-2.3454 gives -2344).
std::int32_t Thousandths(double x) { return ToInt(x * 1000.0 + 0.5); }

}  // namespace

// The conversion itself truncates: only the values whose integer part
// leaves the int range are tested for.
std::int32_t CallMetrics::TruncToInt(double x) {
    if (std::isnan(x)) return 0;
    if (x <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    if (x >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(x);
}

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

int CallMetrics::Compute() {
    if (n < 1) return n;
    ComputeRange();
    return ComputeShape();
}

void CallMetrics::ComputeRange() {
    Fmax = 0;
    Fmin = std::numeric_limits<std::int32_t>::max();
    for (int i = 0; i < n; ++i) {
        if (f[i] > Fmax) Fmax = f[i];
        if (f[i] < Fmin) Fmin = f[i];
    }

    Dur = t[n - 1] - t[0];
    if (Dur > 0) {
        Fmean = ToInt((n - 1) * static_cast<double>(d) * 1000000.0 * 0.5 / Dur * 1000.0 + 0.5);
    } else {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += f[i];
        Fmean = ToInt(sum / n + 0.5);
    }
}

int CallMetrics::ComputeShape() {
    int a3 = -1;
    int b3 = -1;
    for (int i = 0; i < n; ++i) {
        if (s[i] == 3) {
            if (a3 < 0) a3 = i;
            b3 = i;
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
    S1 = 0;
    double fromFirst[5];  // Slope(0, j), kept: a short call's body slope is one of them
    for (int j = 1; j <= 4 && j < n; ++j) {
        const double v = Slope(0, j);
        fromFirst[j] = v;
        if (!std::isnan(v) && std::fabs(v) > std::fabs(S1)) S1 = v;
    }

    Sc = p == 0 && q >= 1 && q <= 4 ? fromFirst[q] : Slope(p, q);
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
    if (n > 2) {
        double sum = 0;
        for (int i = 1; i <= n - 2; ++i) {
            const double c = (static_cast<double>(f[i - 1]) + f[i + 1]) * 0.5;
            if (c != 0) sum += std::fabs((f[i] - c) / c);
        }
        Qual = sum * 100.0 / n;
    }
    return searched;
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
    const double u = f[w + 2] / 100.0;
    for (int i = e + 1; i <= n - 1; ++i) {
        if (std::fabs(Deviation(w + 4, i)) < u)
            e = i;
        else
            break;
    }
    int start = w;
    for (int i = w - 1; i >= 0; --i) {
        if (std::fabs(Deviation(i, w)) < u)
            start = i;
        else
            break;
    }

    // 4.-6. Runs either side of the middle dot.
    const int m = (w - start + 2) < (e - w - 2) ? (w + 2 + e) / 2 : (w + 2 + start) / 2;
    const double v = f[m] / 100.0;
    int je = m + 1;
    for (int j = m + 1; j <= e; ++j) {
        if (std::fabs(Deviation(m, j)) < v)
            je = j;
        else
            break;
    }
    const double cF = lastDeviation;
    int kb = m - 1;
    for (int k = m - 1; k >= start; --k) {
        if (std::fabs(Deviation(k, m)) < v)
            kb = k;
        else
            break;
    }
    const double cB = lastDeviation;

    // 7.-9. Refine the ends against a reference 2 % off the middle frequency.
    const int h = (kb + je) / 2;
    const double fh = f[h];
    int end = je;
    int first = kb;
    if (je > h) {
        const bool above = cF > 0;  // NaN: not above
        const double r = above ? fh * 1.02 : fh / 1.02;
        double chosen = kNoValue;
        // SlopeToDot(h, r, j), the log of f[j] / r taken from the memo.
        const bool memo = je - h >= kMemoFrom && r > 0;
        Log10Memo logs(r, true);
        for (int j = je; j >= h + 1; --j) {
            const double span = static_cast<double>(t[j]) - t[h];
            const double sl = !memo ? SlopeToDot(h, r, j)
                              : span == 0 ? kNoValue
                                          : logs.Of(f[j]) * -kOctavesPerSecond / span;
            if (std::isnan(sl)) continue;
            if (std::isnan(chosen) || (above ? sl < chosen : sl > chosen)) {
                chosen = sl;
                end = j;
            }
        }
    }
    if (kb < h) {
        const bool above = cB > 0;
        const double r = above ? fh * 1.02 : fh / 1.02;
        double chosen = kNoValue;
        // SlopeFromDot(k, h, r), the log of r / f[k] taken from the memo.
        const bool memo = h - kb >= kMemoFrom && r > 0;
        Log10Memo logs(r, false);
        for (int k = kb; k <= h - 1; ++k) {
            const double span = static_cast<double>(t[h]) - t[k];
            const double sl = !memo ? SlopeFromDot(k, h, r)
                              : span == 0 || f[k] == 0 ? kNoValue
                                                       : logs.Of(f[k]) * -kOctavesPerSecond / span;
            if (std::isnan(sl)) continue;
            if (std::isnan(chosen) || (above ? sl > chosen : sl < chosen)) {
                chosen = sl;
                first = k;
            }
        }
    }

    // 10.
    for (int i = first; i <= end; ++i) s[i] = 3;
    p = first;
    q = end;
}

CallMetrics::Window CallMetrics::FlattestWindowByScan(const std::int32_t* t, const std::int32_t* f,
                                                     int n, int B) {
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

CallMetrics::Window CallMetrics::FlattestWindow(const std::int32_t* t, const std::int32_t* f, int n,
                                               int B) {
    if (B == 0 || n < 5) return FlattestWindowByScan(t, f, n, B);
    for (int i = 1; i < n; ++i)
        if (t[i] < t[i - 1]) return FlattestWindowByScan(t, f, n, B);
    // With times that never fall, the end of each start's window never
    // moves back as the start moves on: both ends go through the call once,
    // and the highest and lowest frequency of the window come from two
    // queues of candidates (indices whose frequency no later dot in the
    // window beats).
    constexpr int kOnStack = 512;
    int highOnStack[kOnStack], lowOnStack[kOnStack];
    std::vector<int> highOnHeap, lowOnHeap;
    int* high = highOnStack;
    int* low = lowOnStack;
    if (n > kOnStack) {
        highOnHeap.resize(static_cast<std::size_t>(n));
        lowOnHeap.resize(static_cast<std::size_t>(n));
        high = highOnHeap.data();
        low = lowOnHeap.data();
    }
    int highFront = 0, highBack = 0, lowFront = 0, lowBack = 0;
    int added = 0;  // dots 0..added-1 have entered the queues
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    Window found;
    int j = 4;
    for (int i = 0; i < n - 4; ++i) {
        if (j < i + 4) j = i + 4;
        while (t[j] - t[i] < B && j < n - 1) ++j;
        if (t[j] - t[i] < B) break;
        for (; added <= j; ++added) {
            while (highBack > highFront && f[high[highBack - 1]] <= f[added]) --highBack;
            high[highBack++] = added;
            while (lowBack > lowFront && f[low[lowBack - 1]] >= f[added]) --lowBack;
            low[lowBack++] = added;
        }
        while (high[highFront] < i) ++highFront;
        while (low[lowFront] < i) ++lowFront;
        const std::int32_t range = f[high[highFront]] - f[low[lowFront]];
        if (range <= best) {
            best = range;
            found = {i, j};
        }
    }
    return found;
}

void CallMetrics::GetResults(std::int32_t& Fmin_, std::int32_t& Fmax_, std::int32_t& Fmean_,
                             std::int32_t& Dur_, std::int32_t& S1_, std::int32_t& Sc_,
                             std::int32_t& Fc_, std::int32_t& Tc_, std::int32_t& Fknee_,
                             std::int32_t& Tknee_, std::int32_t& Qk_, std::int32_t& Qual_) const {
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
