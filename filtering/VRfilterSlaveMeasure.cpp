// The filter engine measures one call or pulse once its dots are known
// (with CallMetrics or with its own body fit), tests it against the filter
// in a fixed order, and measures and tests horseshoe-bat calls.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/ProgramLog.h"
#include "filtering/CallMetrics.h"
#include "filtering/VRfilterSlave.h"

namespace {

// 1000000 / log10(2): a common-log ratio per microsecond in octaves per
// second.
constexpr double kOctavesPerSecond = 3321928.095;

// trunc(x + 0.5), held in 32 bits; values that do not fit saturate and a
// value that is no number gives 0.
std::int32_t RoundHalf(double x) {
    if (std::isnan(x)) return 0;
    const double v = std::trunc(x + 0.5);
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<std::int32_t>(v);
}

bool InRange(std::int32_t v, std::int32_t lo, std::int32_t hi) { return lo <= v && v <= hi; }

int LineHeight(const VRfilterResult& r, const std::string& xVar, const std::string& yVar, std::int32_t x1,
               std::int32_t x2, std::int32_t y1, std::int32_t y2) {
    if (x1 == x2) return 0;
    const double k = (static_cast<double>(y2) - y1) / (static_cast<double>(x2) - x1);
    const double x = r.GetValue(xVar);
    const double y = r.GetValue(yVar);
    return RoundHalf(y - (x * k + (y1 - k * x1)));
}

}  // namespace

bool VRfilterSlave::EnsureCallDots(int n) {
    if (CallDots.capacity >= n) return true;
    try {
        const std::size_t size = static_cast<std::size_t>(n);
        CallDots.intervals.assign(size, 0);
        CallDots.times.assign(size, 0);
        CallDots.states.assign(size, 0);
        CallDots.frequencies.assign(size, 0);
        CallDots.capacity = n;
        return true;
    } catch (const std::bad_alloc&) {
        CallDots.intervals = {};
        CallDots.times = {};
        CallDots.states = {};
        CallDots.frequencies = {};
        CallDots.capacity = 0;
        CallDots.count = 0;
        Constructed = 0;
        Notify("Insufficient memory problem");
        return false;
    }
}

void VRfilterSlave::MeasureCall(VRfilterResult& r) { MeasureCallScreened(r, false); }

bool VRfilterSlave::FailsRangeTests(std::int32_t fmin, std::int32_t fmax, std::int32_t dur, std::int32_t fmean) const {
    const VRfilter& f = Filter;
    return (f.useDur && !InRange(dur, f.mindur, f.maxdur)) || (f.useFmax && !InRange(fmax, f.minFmax, f.maxFmax)) ||
           (f.useFmin && !InRange(fmin, f.minFmin, f.maxFmin)) ||
           (f.useFmean && !InRange(fmean, f.minFmean, f.maxFmean)) ||
           (f.usesweep && !InRange(fmax - fmin, f.minsweep, f.maxsweep));
}

// The measured dots of r (m ring positions) into CallDots; their count.
[[gnu::always_inline]] inline int VRfilterSlave::GatherCallDots(const VRfilterResult& r, int m) {
    std::int32_t* I = CallDots.intervals.data();
    std::int32_t* T = CallDots.times.data();
    std::uint8_t* S = CallDots.states.data();
    std::int32_t* F = CallDots.frequencies.data();
    // The ring in locals: the byte stores below could otherwise alias them.
    const std::int32_t* ringIntervals = Intervals.data();
    const std::int32_t* ringFrequencies = Frequencies.data();
    const std::uint8_t* ringFlags = DotFlags.data();
    const int first = r.FirstDot;
    // The measures of CallMetrics need no intervals: there the array keeps
    // each measured dot's ring position instead, for marking the body.
    const bool positions = useCallMetrics != 0;
    // Every dot of the call is written at the next free place and only the
    // dots that are on and have a frequency move the count on (the arrays
    // have room for all m): no branch per dot. The call's first dot adds no
    // time; the call is one or two runs of the ring.
    int n = 0;
    std::int64_t t = -static_cast<std::int64_t>(ringIntervals[first]);
    auto gather = [&](int from, int to) {
        for (int p = from; p < to; ++p) {
            t += ringIntervals[p];
            const std::uint8_t flag = ringFlags[p];
            const std::int32_t frequency = ringFrequencies[p];
            I[n] = positions ? p : ringIntervals[p];
            F[n] = frequency;
            S[n] = flag;
            T[n] = static_cast<std::int32_t>(std::min<std::int64_t>(t, INT_MAX));
            n += static_cast<int>((flag > 1) & (frequency > 0));
        }
    };
    // Most calls have every dot on and with a frequency: then each array is
    // a plain copy of its run (the compiler copies several dots at once)
    // and only the times are added up dot by dot.
    // Every flag above 1 and every frequency above 0: the least of each,
    // in two plain loops the compiler works many dots at once in.
    auto allMeasured = [&](int from, int to) {
        std::uint8_t leastFlag = 255;
        for (int p = from; p < to; ++p) leastFlag = std::min(leastFlag, ringFlags[p]);
        std::int32_t leastFrequency = INT_MAX;
        for (int p = from; p < to; ++p) leastFrequency = std::min(leastFrequency, ringFrequencies[p]);
        return leastFlag > 1 && leastFrequency > 0;
    };
    auto copy = [&](int from, int to) {
        const int at = n - from;
        for (int p = from; p < to; ++p) {
            I[at + p] = positions ? p : ringIntervals[p];
            F[at + p] = ringFrequencies[p];
            S[at + p] = ringFlags[p];
        }
        for (int p = from; p < to; ++p) {
            t += ringIntervals[p];
            T[at + p] = static_cast<std::int32_t>(std::min<std::int64_t>(t, INT_MAX));
        }
        n += to - from;
    };
    const int firstRun = std::min(m, kRingSize - first);
    if (allMeasured(first, first + firstRun) && allMeasured(0, m - firstRun)) {
        copy(first, first + firstRun);
        copy(0, m - firstRun);
    } else {
        gather(first, first + firstRun);
        gather(0, m - firstRun);
    }
    return n;
}

// r's measures by CallMetrics from the n dots of CallDots; false when,
// with screen, a range test refuses the call before its body is searched.
[[gnu::always_inline]] inline bool VRfilterSlave::MeasureByCallMetrics(VRfilterResult& r, int n, bool screen) {
    std::int32_t* I = CallDots.intervals.data();
    std::int32_t* T = CallDots.times.data();
    std::uint8_t* S = CallDots.states.data();
    std::int32_t* F = CallDots.frequencies.data();
    // One measurer per thread, set up anew for each call (Init, SetData
    // and the two steps write every value it gives): a fresh one would
    // be cleared whole for every candidate.
    thread_local CallMetrics cm;
    cm.Init();
    cm.SetData(DivRatio, T, F, S, n, Filter.bodyover);
    // Most candidates are noise that a range test already refuses: the
    // body search and the slopes are not worked out for them.
    cm.ComputeRange();
    if (screen && FailsRangeTests(cm.GetFmin(), cm.GetFmax(), cm.GetDur(), cm.GetFmean())) return false;
    const int searched = cm.ComputeShape();
    cm.GetResults(r.Fmin, r.Fmax, r.Fmean, r.Dur, r.S1, r.Sc, r.Fc, r.Tc, r.Fknee, r.Tknee, r.Qk, r.Qual);
    r.Dc = r.Tc - r.Tknee;
    r.Sweep = r.Fmax - r.Fmin;
    // A body that was searched is marked in its dots' states from its
    // first to its last dot and nowhere else; a body that was found
    // already marked is marked in the ring too.
    if (MeasureCalls && searched == 1) {
        const int p = cm.GetBodyFirst();
        const int q = cm.GetBodyLast();
        // Positions rise dot by dot within one run of the ring: a body
        // whose last position lies as far from its first as its dots
        // count has no other dot between them.
        if (q >= p && I[q] - I[p] == q - p)
            std::memset(&DotFlags[static_cast<std::size_t>(I[p])], 3, static_cast<std::size_t>(q - p + 1));
        else
            for (int i = p; i <= q; ++i) DotFlags[I[i]] = 3;
    }
    return true;
}

// r's measures by the engine's own method from the n dots of CallDots.
[[gnu::always_inline]] inline void VRfilterSlave::MeasureByEngine(VRfilterResult& r, int n) {
    const std::int32_t* T = CallDots.times.data();
    const std::int32_t* F = CallDots.frequencies.data();
    std::int32_t fmax = 0;
    std::int32_t fmin = 1000000000;
    for (int k = 0; k < n; ++k) {
        if (F[k] > fmax) fmax = F[k];
        if (F[k] < fmin) fmin = F[k];
    }
    r.Fmax = fmax;
    r.Fmin = fmin;
    r.Sweep = fmax - fmin;
    FitBody(r);
    const int p = BodyFirst;
    const int q = BodyLast;
    r.Dur = T[n - 1];
    if (r.Dur > 0) {
        r.Fmean = RoundHalf(Integrate(0, n - 1) / r.Dur);
    } else {
        // No time across the call: the mean of its dots.
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += F[k];
        r.Fmean = RoundHalf(sum / n);
    }
    double v = 0;
    for (int j = 1; j <= 4 && j < n; ++j) {
        const double s = SlopeBetween(0, j);
        if (std::fabs(s) > std::abs(StatusHistory[0])) v = s;
    }
    r.S1 = RoundHalf(v * 1000);
    r.Qk = p > 0 && r.Fmean != 0 ? RoundHalf(std::fabs(ChordDeviation(0, q)) * 100 / r.Fmean * 1000) : 0;
    r.Tknee = T[p];
    r.Tc = T[q];
    if (p == q) r.Fc = 0;
    double sum = 0;
    for (int k = 1; k <= n - 2; ++k) {
        const double c = (static_cast<double>(F[k - 1]) + F[k + 1]) * 0.5;
        sum += std::fabs((F[k] - c) / c);
    }
    r.Qual = n >= 3 ? RoundHalf(sum * 100 / (n - 1) * 1000) : 0;
}

bool VRfilterSlave::MeasureCallScreened(VRfilterResult& r, bool screen) {
    if (!Constructed) return true;
    const int m = Wrap(r.LastDot - r.FirstDot + 1);
    if (!EnsureCallDots(m + 32)) return true;
    const int n = GatherCallDots(r, m);
    CallDots.count = n;
    if (n == 0) return true;

    if (useCallMetrics) {
        if (!MeasureByCallMetrics(r, n, screen)) return false;
    } else {
        MeasureByEngine(r, n);
    }

    r.Pmc = r.Fc == 0 ? INT_MIN : RoundHalf((static_cast<double>(r.Fmax) - r.Fc) / r.Fc * 100000);
    r.Line1Height = ComputeLine1Height(r);
    r.Line2Height = ComputeLine2Height(r);

    if (MeasureCalls && !useCallMetrics) {
        int i = 0;
        for (int k = 0; k < m && i < n; ++k) {
            const int p = Wrap(r.FirstDot + k);
            if (DotFlags[p] > 1 && Frequencies[p] > 0) {
                if (CallDots.states[static_cast<std::size_t>(i)] == 3) DotFlags[p] = 3;
                ++i;
            }
        }
    }
    return true;
}

int VRfilterSlave::ComputeLine1Height(const VRfilterResult& r) const {
    if (!Filter.useLine1) return 0;
    return LineHeight(r, Filter.Line1Xvar, Filter.Line1Yvar, Filter.Line1X1, Filter.Line1X2, Filter.Line1Y1,
                      Filter.Line1Y2);
}

int VRfilterSlave::ComputeLine2Height(const VRfilterResult& r) const {
    if (!Filter.useLine2) return 0;
    return LineHeight(r, Filter.Line2Xvar, Filter.Line2Yvar, Filter.Line2X1, Filter.Line2X2, Filter.Line2Y1,
                      Filter.Line2Y2);
}

// ---- the engine's own method ----------------------------------------------------

double VRfilterSlave::Integrate(int i, int j) const {
    if (j <= i) return 0;
    const std::int32_t* F = CallDots.frequencies.data();
    const std::int32_t* I = CallDots.intervals.data();
    double sum = 0;
    for (int k = i + 1; k <= j; ++k) sum += (static_cast<double>(F[k - 1]) + F[k]) * I[k] * 0.5;
    return sum;
}

double VRfilterSlave::ChordDeviation(int i, int j) const {
    if (j - i <= 1) return 0;
    const std::int32_t* F = CallDots.frequencies.data();
    const std::int32_t* T = CallDots.times.data();
    const double span = static_cast<double>(T[j]) - T[i];
    if (span == 0) return 0;
    return (Integrate(i, j) - (static_cast<double>(F[j]) + F[i]) * span * 0.5) / span;
}

double VRfilterSlave::SlopeBetween(int i, int j) const {
    const std::int32_t* F = CallDots.frequencies.data();
    const std::int32_t* T = CallDots.times.data();
    const double span = static_cast<double>(T[j]) - T[i];
    // No frequency or no time between the dots: no slope.
    if (F[j] == 0 || F[i] <= 0 || span == 0) return 0;
    return std::log10(static_cast<double>(F[i]) / F[j]) * kOctavesPerSecond / span;
}

double VRfilterSlave::FitLine(int i, int j, double& a, double& b, double* maxDev, double* quality) const {
    const std::int32_t* F = CallDots.frequencies.data();
    const std::int32_t* T = CallDots.times.data();
    const double N = j - i + 1;
    double sF = 0, sT = 0, sFT = 0, sTT = 0;
    for (int k = i; k <= j; ++k) {
        sF += F[k];
        sT += T[k];
        sFT += static_cast<double>(F[k]) * T[k];
        sTT += static_cast<double>(T[k]) * T[k];
    }
    const double den = sTT - sT * sT / N;
    b = den != 0 ? (sFT - sF * sT / N) / den : 0;  // dots of one time: flat
    a = sF / N - b * sT / N;
    if (maxDev || quality) {
        double largest = 0;
        double q = 0;
        for (int k = i; k <= j; ++k) {
            const double h = a + b * T[k];
            const double d = std::fabs(F[k] - h);
            if (d > largest) largest = d;
            if (h != 0) q += std::fmax(0.0, 1 - d / h);
        }
        if (maxDev) *maxDev = largest;
        if (quality) *quality = q / N;
    }
    const double mean = sF / N;
    if (mean == 0) return 0;
    return std::log10(1 - b / mean) * kOctavesPerSecond;
}

void VRfilterSlave::FitBody(VRfilterResult& r) {
    const int n = CallDots.count;
    std::int32_t* F = CallDots.frequencies.data();
    std::int32_t* T = CallDots.times.data();
    std::uint8_t* S = CallDots.states.data();
    const int B = Filter.bodyover;
    const double k = Filter.smooth < 100 ? Filter.smooth / 1024.0 : 100 / 1024.0;
    BodyFirst = BodyLast = 0;
    if (T[n - 1] <= B) return;

    int e = 1;
    while (e < n && T[e] < B) ++e;
    int c = 0;
    double best = 1000000;
    int bestStart = 0, bestEnd = 0;
    double bestA = 0, bestB = 0;
    while (e < n) {
        double a, b, quality = 0;
        const double slope = FitLine(c, e, a, b, nullptr, &quality);
        if (std::fabs(slope) < best && quality > 1 - k) {
            best = std::fabs(slope);
            bestStart = c;
            bestEnd = e;
            bestA = a;
            bestB = b;
        }
        // The window that ended at the last dot was the last one.
        if (e + 1 >= n) break;
        ++c;
        ++e;
        while (e > c + 1 && T[e] - T[c] > B) --e;
        while (e < n && T[e] - T[c] < B) ++e;
    }
    if (bestEnd <= bestStart) return;

    int start = bestStart, end = bestEnd;
    double a = bestA, b = bestB;
    for (int j = start - 1; j >= 0; --j) {
        const double h = a + b * T[j];
        if (std::fabs(F[j] - h) > h * k) break;
        start = j;
    }
    for (int j = end + 1; j < n; ++j) {
        const double h = a + b * T[j];
        if (std::fabs(F[j] - h) > h * k) break;
        end = j;
    }
    while (end - start > 2) {
        double ta, tb, largest = 0;
        FitLine(start, end, ta, tb, &largest);
        a = ta;
        b = tb;
        bool dropped = false;
        if (std::fabs(F[end] - (a + b * T[end])) == largest) {
            --end;
            dropped = true;
        }
        if (std::fabs(F[start] - (a + b * T[start])) == largest) {
            ++start;
            dropped = true;
        }
        if (!dropped) break;
    }
    for (int j = start; j <= end; ++j) S[j] = 3;
    BodyFirst = start;
    BodyLast = end;
    r.Sc = RoundHalf(SlopeBetween(start, end) * 1000);
    r.Dc = T[end] - T[start];
    r.Fknee = RoundHalf(a + b * T[start]);
    r.Fc = RoundHalf(a + b * T[end]);
}

// ---- tests -------------------------------------------------------------------------

int VRfilterSlave::TestCall(const VRfilterResult& r) {
    const VRfilter& f = Filter;
    // The tests in their order; the first that fails is logged. Each is
    // checked where it stands (no table of all seventeen is built per call).
    auto fails = [&r](std::int32_t on, std::int32_t value, std::int32_t lo, std::int32_t hi, const char* line) {
        if (!on || InRange(value, lo, hi)) return false;
        LogFlowF(0, line, r.st);
        return true;
    };
    if (fails(f.useDur, r.Dur, f.mindur, f.maxdur, "          Dur out of range  @ st = %d") ||
        fails(f.useFc, r.Fc, f.minFc, f.maxFc, "          Fc out of range  @ st = %d") ||
        fails(f.useFk, r.Fknee, f.minFk, f.maxFk, "          Fk out of range  @ st = %d") ||
        fails(f.useFmax, r.Fmax, f.minFmax, f.maxFmax, "          Fmax out of range  @ st = %d") ||
        fails(f.useFmin, r.Fmin, f.minFmin, f.maxFmin, "          Fmin out of range  @ st = %d") ||
        fails(f.useFmean, r.Fmean, f.minFmean, f.maxFmean, "          Fmean out of range  @ st = %d") ||
        fails(f.useS1, r.S1, f.minS1, f.maxS1, "          S1 out of range  @ st = %d") ||
        fails(f.usePmc, r.Pmc, f.minPmc, f.maxPmc, "          Pmc out of range  @ st = %d") ||
        fails(f.useLine1, r.Line1Height, f.Line1Min, f.Line1Max, "          Line1 failed  @ st = %d") ||
        fails(f.useLine2, r.Line2Height, f.Line2Min, f.Line2Max, "          Line2 failed  @ st = %d") ||
        fails(f.useSc, r.Sc, f.minSc, f.maxSc, "          Sc out of range  @ st = %d") ||
        fails(f.usesweep, r.Sweep, f.minsweep, f.maxsweep, "          Sweep out of range  @ st = %d") ||
        fails(f.useTc, r.Tc, f.minTc, f.maxTc, "          Tc out of range  @ st = %d") ||
        fails(f.useDc, r.Dc, f.minDc, f.maxDc, "          Dc out of range  @ st = %d") ||
        fails(f.useTk, r.Tknee, f.minTk, f.maxTk, "          Tk out of range  @ st = %d") ||
        fails(f.H2, r.HasH2, 1, 1, "          H2 failed  @ st = %d") ||
        fails(f.H3, r.HasH3, 1, 1, "          H3 failed  @ st = %d"))
        return 0;
    return 1;
}

// ---- horseshoe bats ---------------------------------------------------------------

void VRfilterSlave::MeasureHorseshoeCall(VRfilterResult& r) {
    if (!Constructed) return;
    const int m = Wrap(r.LastDot - r.FirstDot + 1);
    if (!EnsureCallDots(((m + 32) & ~0xFF) + 256)) return;
    std::int32_t* I = CallDots.intervals.data();
    std::int64_t dur = 0;
    for (int k = 0; k < m; ++k) {
        I[k] = Intervals[Wrap(r.FirstDot + k)];
        dur += I[k];
    }
    r.Dur = dur > INT_MAX ? INT_MAX : static_cast<std::int32_t>(dur);

    // The most frequent pair sum inside the band (the smallest of equals)
    // and the counts of its two neighbours. The in-band pair sums are sorted
    // rather than counted into a histogram over the band: the band can span
    // billions of microseconds, the call has only its m dots.
    PairSums.clear();
    try {
        PairSums.reserve(static_cast<std::size_t>(m));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int k = 1; k < m; ++k) {
        const std::int64_t p = static_cast<std::int64_t>(I[k - 1]) + I[k];
        if (p >= BandLow && p <= BandHigh) PairSums.push_back(static_cast<std::int32_t>(p));
    }
    std::sort(PairSums.begin(), PairSums.end());
    std::int64_t M = 0;
    std::int32_t modeCount = 0;
    for (std::size_t i = 0; i < PairSums.size();) {
        std::size_t j = i;
        while (j < PairSums.size() && PairSums[j] == PairSums[i]) ++j;
        if (static_cast<std::int32_t>(j - i) > modeCount) {
            modeCount = static_cast<std::int32_t>(j - i);
            M = PairSums[i];
        }
        i = j;
    }
    auto countOf = [this](std::int64_t v) {
        const auto range =
            std::equal_range(PairSums.begin(), PairSums.end(), v, [](std::int64_t a, std::int64_t b) { return a < b; });
        return static_cast<double>(range.second - range.first);
    };
    if (modeCount > 0) {
        double C = modeCount;
        double W = static_cast<double>(M) * modeCount;
        if (M > BandLow) {
            const double c = countOf(M - 1);
            C += c;
            W += c * static_cast<double>(M - 1);
        }
        if (M < BandHigh) {
            const double c = countOf(M + 1);
            C += c;
            W += c * static_cast<double>(M + 1);
        }
        r.Fc = RoundHalf(DivRatio * 1000000000.0 / (W / C));
    } else {
        r.Fc = 0;  // no pair sum inside the band
    }

    const int h = m / 2;
    if (m >= 3 && h >= 1 && m - h - 1 >= 1 && r.Dur > 0) {
        double A = 0, B = 0;
        for (int k = 1; k <= h; ++k) A += static_cast<double>(I[k - 1]) + I[k];
        for (int k = h + 1; k <= m - 1; ++k) B += static_cast<double>(I[k - 1]) + I[k];
        const double ratio = (B / (m - h - 1)) / (A / h);
        r.Sc = ratio > 0 ? RoundHalf(std::log10(ratio) * 3321928095.0 / (r.Dur * 0.5)) : 0;
    } else {
        r.Sc = 0;  // too short to have a slope
    }
}

int VRfilterSlave::TestHorseshoeCall(const VRfilterResult& r) const {
    if (Filter.useDur && !InRange(r.Dur, Filter.mindur, Filter.maxdur)) return 0;
    if (Filter.useFc && !InRange(r.Fc, Filter.minFc, Filter.maxFc)) return 0;
    return InRange(r.Sc, -5000, 5000) ? 1 : 0;
}

// ---- short candidates ------------------------------------------------------------

// S1 and Sc of a short call in thousandths (as MeasureShortCall gives them)
// from the near log: each slope from the first dot to dot j = 1..q, v =
// log10(F0 / Fj) x (octaves per second) / span, is worked out with it,
// and the library's slope lies within kNearLogMargin of that (the same
// products and quotients, each monotone in the log). The steepest (the
// first of equal magnitudes) is taken when every other one is surely less
// steep, and a thousandths value when both ends of the margin give it:
// the answers the library's log gives. False when either is too close to
// call, or a dot shares the first one's time (nothing is set then). Every
// frequency is above 0, so every ratio has a log.
//
// Every slope is worked out, two at a time, and the steepest is chosen
// without a branch: in noise which slope is the steepest is a toss of a
// coin, and a branch on it could only be told once the logs are done.
namespace {

// The bound's constant: octaves per second over ln 10.
constexpr double kBoundScale = kOctavesPerSecond / 2.302585092994046;

// NearShortSlopes for q + 1 dots, with the near log of two values at once
// a callable (inline where it is CallMetrics::NearLog10Pair itself).
template <int q, class NearLogPair>
[[gnu::always_inline]] inline bool ShortSlopesFromNearLog(const std::int32_t* F, const std::int32_t* T,
                                                          std::int32_t& s1Thousandths, std::int32_t& scThousandths,
                                                          NearLogPair nearLog10Pair) {
    static_assert(q >= 1 && q <= 3);
    using Pair = CallMetrics::Pair;
    typedef std::uint64_t Bits __attribute__((vector_size(16)));
    typedef std::int64_t Mask __attribute__((vector_size(16)));
    constexpr double kMargin = CallMetrics::kNearLogMargin;
    bool sharedTime = false;
    for (int j = 1; j <= q; ++j) sharedTime |= T[j] == T[0];
    if (sharedTime) return false;
    auto magnitude = [](Pair x) { return reinterpret_cast<Pair>(reinterpret_cast<Bits>(x) & 0x7FFFFFFFFFFFFFFFull); };
    // The slopes to dots j and k side by side.
    const double f0 = F[0];
    const double t0 = T[0];
    // The octaves per second over each span are worked out beside the log
    // and taken once: the slope lies a rounding or two from the library's
    // order of operations, far inside the margin.
    auto slopes = [&](int j, int k) {
        const Pair fj = {static_cast<double>(F[j]), static_cast<double>(F[k])};
        const Pair span = {static_cast<double>(T[j]) - t0, static_cast<double>(T[k]) - t0};
        const Pair perSpan = kOctavesPerSecond / span;
        return nearLog10Pair(f0 / fj) * perSpan;
    };
    // Lanes: dots 1 and 2 (1 twice for two dots), and for four dots 3 twice.
    const Pair v = slopes(1, q >= 2 ? 2 : 1);
    // x: the steepest slope in lane 0, the last one (Sc's) in lane 1.
    Pair x = v;
    if constexpr (q >= 2) {
        // Lane masks and selects: a conditional here would become a branch.
        auto swap = [](Pair p) { return Pair{p[1], p[0]}; };
        auto choose = [](Mask so, Pair ifNot, Pair ifSo) {
            return reinterpret_cast<Pair>((reinterpret_cast<Mask>(ifNot) & ~so) | (reinterpret_cast<Mask>(ifSo) & so));
        };
        const Pair a = magnitude(v);
        const Pair aSwapped = swap(a);
        // Both lanes the steeper of the two (of equals any: those are too
        // close to call) and its magnitude.
        Pair steepest = choose(aSwapped > a, v, swap(v));
        Pair largest = a > aSwapped ? a : aSwapped;
        Pair last = v;
        int near = 0;
        if constexpr (q == 3) {
            last = slopes(3, 3);
            const Pair a3 = magnitude(last);
            const Mask steeper = a3 > largest;
            steepest = choose(steeper, steepest, last);
            largest = choose(steeper, largest, a3);
            const Mask close3 = a3 * (1 + kMargin) >= largest * (1 - kMargin);
            near -= static_cast<int>(close3[0]);
        }
        // Only the steepest itself may come that close to it, unless every
        // slope is 0 (only a dot of the first one's frequency has a slope of
        // 0, the near log of 1 being 0 too): exact either way.
        const Mask close = a * (1 + kMargin) >= largest * (1 - kMargin);
        near -= static_cast<int>(close[0] + close[1]);
        if ((near > 1) & (largest[0] > 0)) return false;
        x = Pair{steepest[0], last[1]};
    }
    // Both ends of each margin in thousandths, inside the int range (and
    // numbers), the same whole number.
    const Pair margin = magnitude(x) * kMargin;
    const Pair low = (x - margin) * 1000.0 + 0.5;
    const Pair high = (x + margin) * 1000.0 + 0.5;
    const Mask inRange = (low > -2147483649.0) & (high < 2147483648.0);
    if ((inRange[0] & inRange[1]) == 0) return false;
    const std::int32_t s1 = static_cast<std::int32_t>(low[0]);
    const std::int32_t sc = static_cast<std::int32_t>(low[1]);
    if ((static_cast<std::int32_t>(high[0]) != s1) | (static_cast<std::int32_t>(high[1]) != sc)) return false;
    s1Thousandths = s1;
    scThousandths = sc;
    return true;
}

// The same from std::log10 itself, for the calls the near log leaves.
template <int q>
void LibraryShortSlopes(const std::int32_t* F, const std::int32_t* T, std::int32_t& s1Thousandths,
                        std::int32_t& scThousandths) {
    constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
    auto slopeFromFirst = [&](int j) {
        const double span = static_cast<double>(T[j]) - T[0];
        if (span == 0 || F[j] == 0) return kNoValue;
        return std::log10(static_cast<double>(F[0]) / F[j]) * kOctavesPerSecond / span;
    };
    double s1 = 0;
    double fromFirst[q + 1];
    bool taken[q + 1] = {};
    fromFirst[q] = slopeFromFirst(q);
    taken[q] = true;
    double steepest = std::isnan(fromFirst[q]) ? 0 : std::fabs(fromFirst[q]);
    const double f0 = F[0];
    for (int j = 1; j < q; ++j) {
        const double span = static_cast<double>(T[j]) - T[0];
        if (span == 0) continue;  // no value: never the steepest
        // |ln(f0 / fj)| <= |f0^2 - fj^2| / (2 f0 fj), both sides times 2 f0 fj |span|.
        const double fj = F[j];
        const double bound = std::fabs(f0 - fj) * (f0 + fj) * kBoundScale;
        if (bound < steepest * (1 - 1e-9) * std::fabs(span) * 2 * f0 * fj) continue;
        fromFirst[j] = slopeFromFirst(j);
        taken[j] = true;
        if (!std::isnan(fromFirst[j])) steepest = std::max(steepest, std::fabs(fromFirst[j]));
    }
    for (int j = 1; j <= q; ++j) {
        if (!taken[j]) continue;
        const double v = fromFirst[j];
        if (!std::isnan(v) && std::fabs(v) > std::fabs(s1)) s1 = v;
    }
    const double sc = std::isnan(fromFirst[q]) ? 0 : fromFirst[q];
    s1Thousandths = CallMetrics::TruncToInt(s1 * 1000.0 + 0.5);
    scThousandths = CallMetrics::TruncToInt(sc * 1000.0 + 0.5);
}

}  // namespace

bool VRfilterSlave::NearShortSlopes(const std::int32_t* F, const std::int32_t* T, int q, std::int32_t& s1Thousandths,
                                    std::int32_t& scThousandths, double (*nearLog10)(double)) {
    auto slopes = [&](auto nearLog10Pair) {
        switch (q) {
        case 1: return ShortSlopesFromNearLog<1>(F, T, s1Thousandths, scThousandths, nearLog10Pair);
        case 2: return ShortSlopesFromNearLog<2>(F, T, s1Thousandths, scThousandths, nearLog10Pair);
        case 3: return ShortSlopesFromNearLog<3>(F, T, s1Thousandths, scThousandths, nearLog10Pair);
        default: return false;
        }
    };
    if (!nearLog10) return slopes([](CallMetrics::Pair x) { return CallMetrics::NearLog10Pair(x); });
    return slopes([nearLog10](CallMetrics::Pair x) { return CallMetrics::Pair{nearLog10(x[0]), nearLog10(x[1])}; });
}

// The measurer's answers for a call of one to four dots, whose body is the
// whole call: Fmin, Fmax, Dur and Fmean as always, S1 the steepest slope
// from the first dot to each other dot (the first of equal magnitudes), Sc
// the slope from the first dot to the last, Tknee 0, Tc the duration, Fknee
// and Fc the first and last dot's frequency, Qk 0 and the roughness. The
// slopes are worked out as the measurer works them out; a slope from the
// first dot whose magnitude is surely below one already known is not
// worked out at all (the bound on its logarithm leaves a margin far beyond
// any rounding).
//
// Most candidates in noise are a few ring positions whose dots are all
// measured and none in a body yet: those are read straight from the ring
// without wrapping, and all of them are marked with one store.
[[gnu::always_inline]] inline bool VRfilterSlave::MeasureShortCall(VRfilterResult& r, bool screen, bool& answer) {
    if (!Constructed || !useCallMetrics) return false;
    const int m = Wrap(r.LastDot - r.FirstDot + 1);
    if (m < 1 || m > kShortCallDots || CallDots.capacity < m + 32) return false;

    // The ring in locals: a byte store could otherwise alias the vectors'
    // pointers and make them load again dot by dot.
    const std::int32_t* ringIntervals = Intervals.data();
    const std::int32_t* ringFrequencies = Frequencies.data();
    std::uint8_t* ringFlags = DotFlags.data();
    const int first = r.FirstDot;

    // The measures of n dots F, T (T[0] the time of the first, from the
    // candidate's first position); false when the range tests refuse them.
    auto measure = [&]<int n>(const std::int32_t* F, const std::int32_t* T) __attribute__((always_inline)) {
        static_assert(n >= 1 && n <= 4);
        std::int32_t fmax = 0;
        std::int32_t fmin = INT_MAX;
        for (int i = 0; i < n; ++i) {
            fmax = std::max(fmax, F[i]);
            fmin = std::min(fmin, F[i]);
        }
        const std::int32_t dur = T[n - 1] - T[0];
        const std::int32_t fmean = CallMetrics::MeanFrequency(T, F, n, DivRatio);
        if (screen && FailsRangeTests(fmin, fmax, dur, fmean)) return false;

        // The shape: the whole call is the body.
        constexpr int q = n - 1;
        auto thousandths = [](double x) { return CallMetrics::TruncToInt(x * 1000.0 + 0.5); };
        std::int32_t s1Thousandths = thousandths(0);
        std::int32_t scThousandths = thousandths(0);
        if constexpr (q >= 1) {
            if (!ShortSlopesFromNearLog<q>(F, T, s1Thousandths, scThousandths,
                                           [](CallMetrics::Pair x) { return CallMetrics::NearLog10Pair(x); }))
                LibraryShortSlopes<q>(F, T, s1Thousandths, scThousandths);
        }
        // Every frequency is above 0: so is each neighbours' mean.
        double qual = 0;
        if (n > 2) {
            double sum = 0;
            for (int i = 1; i <= n - 2; ++i) {
                const double c = (static_cast<double>(F[i - 1]) + F[i + 1]) * 0.5;
                sum += std::fabs((F[i] - c) / c);
            }
            qual = sum * 100.0 / n;
        }
        r.Fmin = fmin;
        r.Fmax = fmax;
        r.Fmean = fmean;
        r.Dur = dur;
        r.S1 = s1Thousandths;
        r.Sc = scThousandths;
        r.Fc = F[q];
        r.Tc = T[q] - T[0];
        r.Fknee = F[0];
        r.Tknee = 0;
        r.Qk = thousandths(0);
        r.Qual = thousandths(qual);
        r.Dc = r.Tc - r.Tknee;
        r.Sweep = r.Fmax - r.Fmin;
        // Fc is above 0 and Fmax at least Fc: RoundHalf of a value from 0 up.
        const double pmc = (static_cast<double>(fmax) - F[q]) / F[q] * 100000 + 0.5;
        r.Pmc = pmc < 2147483647.0 ? static_cast<std::int32_t>(pmc) : INT_MAX;
        r.Line1Height = ComputeLine1Height(r);
        r.Line2Height = ComputeLine2Height(r);
        // All four places at once (the arrays hold m + 32 or more): the ones
        // past n are not read.
        std::memset(CallDots.states.data(), 3, 4);
        return true;
    };

    // m dots in a row, every one of them measured and none in a body: each
    // flag above 1 and not 3, the flags four bytes at once (a byte of 0 in
    // the flags with bit 0 cleared, or in the flags xor 3, is one that is
    // not), and the least frequency above 0.
    auto run = [&]<int n>() __attribute__((always_inline)) {
        const std::int32_t* intervals = ringIntervals + first;
        const std::int32_t* frequencies = ringFrequencies + first;
        std::uint8_t* flags = ringFlags + first;
        std::uint32_t word = n == 4 ? 0 : std::uint32_t{2} << 24;
        for (int k = 0; k < n; ++k) word |= std::uint32_t{flags[k]} << (8 * k);
        auto zeroByte = [](std::uint32_t x) { return (x - 0x01010101u) & ~x & 0x80808080u; };
        std::int32_t F[n];
        std::int32_t T[n];
        std::int32_t least = INT_MAX;
        std::int64_t t = 0;
        for (int k = 0; k < n; ++k) {
            if (k > 0) t += intervals[k];
            F[k] = frequencies[k];
            least = std::min(least, F[k]);
            T[k] = static_cast<std::int32_t>(std::min<std::int64_t>(t, INT_MAX));
        }
        if ((zeroByte(word & 0xFEFEFEFEu) | zeroByte(word ^ 0x03030303u)) != 0 || least <= 0) return false;
        CallDots.count = n;
        answer = measure.template operator()<n>(F, T);
        if (answer && MeasureCalls) std::memset(flags, 3, n);
        return true;
    };
    if (first + 4 <= kRingSize) {
        if (m == 3 && run.template operator()<3>()) return true;
        if (m == 4 && run.template operator()<4>()) return true;
    }

    // Any other: the dots gathered one by one.
    std::int32_t* I = CallDots.intervals.data();
    std::int32_t* T = CallDots.times.data();
    std::int32_t* F = CallDots.frequencies.data();
    int n = 0;
    // A measured dot already in a body sends the call the general way; the
    // dots' states are not kept (all of them are 3 once it is measured).
    bool marked = false;
    std::int64_t t = -static_cast<std::int64_t>(ringIntervals[first]);
    for (int k = 0; k < m; ++k) {
        const int p = Wrap(first + k);
        t += ringIntervals[p];
        const std::uint8_t flag = ringFlags[p];
        const std::int32_t frequency = ringFrequencies[p];
        const bool measured = (flag > 1) & (frequency > 0);
        I[n] = p;
        F[n] = frequency;
        T[n] = static_cast<std::int32_t>(std::min<std::int64_t>(t, INT_MAX));
        marked |= measured & (flag == 3);
        n += static_cast<int>(measured);
    }
    CallDots.count = n;
    if (n == 0) {
        answer = true;
        return true;
    }
    if (n > 4 || marked) return false;
    switch (n) {
    case 1: answer = measure.template operator()<1>(F, T); break;
    case 2: answer = measure.template operator()<2>(F, T); break;
    case 3: answer = measure.template operator()<3>(F, T); break;
    default: answer = measure.template operator()<4>(F, T); break;
    }
    if (answer && MeasureCalls)
        for (int i = 0; i < n; ++i) ringFlags[I[i]] = 3;
    return true;
}

bool VRfilterSlave::MeasureCandidate(VRfilterResult& r, bool screen) {
    bool answer = true;
    if (MeasureShortCall(r, screen, answer)) return answer;
    return MeasureCallScreened(r, screen);
}

// Every switch that TestCall reads, in its order.
bool VRfilterSlave::NoCallTestOn() const {
    const VRfilter& f = Filter;
    return !(f.useDur || f.useFc || f.useFk || f.useFmax || f.useFmin || f.useFmean || f.useS1 || f.usePmc ||
             f.useLine1 || f.useLine2 || f.useSc || f.usesweep || f.useTc || f.useDc || f.useTk || f.H2 || f.H3);
}
