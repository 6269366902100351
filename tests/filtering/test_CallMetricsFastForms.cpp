// The call measures' fast forms against plain forms kept here: the
// deviation test without division, the flattest window from tables, the
// body search built on both, and the engine gathering a call's dots and
// marking its body. Random calls, ties and values right at the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "FilterTestSupport.h"
#include "PlainBodySearch.h"
#include "filtering/CallMetrics.h"
#include "filtering/VRfilterSlave.h"
#include "platform/CpuFeatures.h"

namespace {

using filtertest::CallMeasures;
using filtertest::RandomIn;

struct CallSample {
    std::vector<std::int32_t> t, f;
    std::vector<std::uint8_t> s;
    int size() const { return static_cast<int>(t.size()); }
};

// A random call: noise, a slow sweep with jitter or a tone of a few
// frequencies (ties), some dots sharing a time.
CallSample RandomCall(std::mt19937& rng, int n) {
    CallSample c;
    const int kind = RandomIn(rng, 0, 2);
    double interval = RandomIn(rng, 20, 300);
    const double growth = 1 + RandomIn(rng, -30, 30) / 10000.0;
    std::int32_t now = 0;
    std::int32_t previous = static_cast<std::int32_t>(interval);
    for (int k = 0; k < n; ++k, interval *= growth) {
        const std::int32_t iv = kind == 0 ? RandomIn(rng, 20, 400)
                                          : static_cast<std::int32_t>(std::max(interval, 20.0)) + RandomIn(rng, -1, 1);
        if (k > 0) now += RandomIn(rng, 0, 25) == 0 ? 0 : iv;
        c.t.push_back(now);
        std::int32_t f = static_cast<std::int32_t>(8e9 / (iv + previous) + 0.5);
        if (kind == 2) f = 40'000'000 + 250'000 * RandomIn(rng, 0, 3);
        c.f.push_back(f);
        c.s.push_back(2);
        previous = iv;
    }
    return c;
}

}  // namespace

// The division-free deviation test answers as the plain one for random
// pairs of dots (either order, dots of one time, neighbours) and for
// limits at the deviation itself and one rounding either side of it.
TEST(CallMetricsFastForms, DeviationTestMatchesThePlainComparison) {
    std::mt19937 rng(17);
    for (int trial = 0; trial < 4000; ++trial) {
        SCOPED_TRACE(trial);
        CallSample c = RandomCall(rng, RandomIn(rng, 2, 60));
        const int n = c.size();
        CallMetrics cm;
        cm.Init();
        cm.SetData(RandomIn(rng, 1, 64), c.t.data(), c.f.data(), c.s.data(), n, 0);
        for (int probe = 0; probe < 20; ++probe) {
            const int i = RandomIn(rng, 0, n - 1);
            const int j = RandomIn(rng, 0, n - 1);
            const double dev = std::fabs(cm.LineDeviation(i, j));
            std::vector<double> limits = {c.f[static_cast<std::size_t>(i)] / 100.0, 0.0, -1.0,
                                          std::numeric_limits<double>::infinity()};
            if (std::isfinite(dev))
                limits.insert(limits.end(), {dev, std::nextafter(dev, 0.0), std::nextafter(dev, 1e300),
                                             dev * (1 + 1e-12), dev * (1 - 1e-12)});
            for (double limit : limits)
                ASSERT_EQ(cm.DeviatesLess(i, j, limit), dev < limit)
                    << i << ' ' << j << " limit " << limit << " deviation " << dev;
        }
    }
}

// The run search (a stretch of dots at a time) stops where the plain
// comparison dot by dot stops: runs either way from an anchor, empty runs,
// and limits set to the deviation of a dot inside the run, one rounding
// either side of it, and limits no dot reaches or every dot does. Every
// form of the search: eight or four dots at a time (where the processor
// can) and the plain one.
TEST(CallMetricsFastForms, RunSearchStopsWhereThePlainComparisonStops) {
    platform::ScopedVectorLevel vectors;
    std::mt19937 rng(53);
    for (int trial = 0; trial < 6000; ++trial) {
        vectors.Set(trial % 3);  // plain, AVX2, widest
        SCOPED_TRACE(trial);
        CallSample c = RandomCall(rng, RandomIn(rng, 2, 120));
        const int n = c.size();
        CallMetrics cm;
        cm.Init();
        cm.SetData(RandomIn(rng, 1, 64), c.t.data(), c.f.data(), c.s.data(), n, 0);
        const int anchor = RandomIn(rng, 0, n - 1);
        const bool forward = RandomIn(rng, 0, 1) == 1;
        const int step = forward ? 1 : -1;
        // from the dot next to the anchor or a few on, to any dot on that
        // side, or one short of from (an empty run).
        const int from = anchor + step * RandomIn(rng, 1, 3);
        const int to = forward ? RandomIn(rng, from - 1, std::max(from - 1, n - 1))
                               : RandomIn(rng, std::min(from + 1, 0), from + 1);
        if (from < 0 || from >= n || to < 0 || to >= n) continue;
        auto deviation = [&](int x) {
            return std::fabs(forward ? cm.LineDeviation(anchor, x) : cm.LineDeviation(x, anchor));
        };
        std::vector<double> limits = {c.f[static_cast<std::size_t>(anchor)] / 100.0, 0.0, -1.0,
                                      std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()};
        if ((to - from) * step >= 0) {
            const double dev = deviation(from + step * RandomIn(rng, 0, (to - from) * step));
            if (std::isfinite(dev))
                limits.insert(limits.end(), {dev, std::nextafter(dev, 0.0), std::nextafter(dev, 1e300),
                                             dev * (1 + 1e-12), dev * (1 - 1e-12)});
        }
        for (double limit : limits) {
            int plain = from;
            while ((to - plain) * step >= 0 && deviation(plain) < limit) plain += step;
            const int fast = forward ? cm.FirstFar<true>(anchor, from, to, step, limit)
                                     : cm.FirstFar<false>(anchor, from, to, step, limit);
            ASSERT_EQ(fast, plain) << "anchor " << anchor << " from " << from << " to " << to << " limit " << limit;
        }
    }
}

// Qual's sum, vectors on and off, against the plain sum dot by dot: calls
// of every length around the stretches, frequencies of all sizes, dots
// whose two neighbours cancel (c = 0) and neighbours of one frequency.
TEST(CallMetricsFastForms, RoughnessSumIsThePlainSumBitForBit) {
    platform::ScopedVectorLevel vectors;
    std::mt19937 rng(61);
    for (int trial = 0; trial < 3000; ++trial) {
        vectors.Set(trial % 2 == 0 ? platform::kVectorAvx512 : platform::kVectorNone);
        SCOPED_TRACE(trial);
        const int n = trial % 5 == 0 ? RandomIn(rng, 100, 700) : RandomIn(rng, 0, 140);
        std::vector<std::int32_t> f(static_cast<std::size_t>(n));
        for (std::int32_t& x : f) {
            const int kind = RandomIn(rng, 0, 9);
            x = kind == 0   ? 0
                : kind == 1 ? RandomIn(rng, -3, 3)
                : kind == 2 ? RandomIn(rng, INT_MIN, INT_MAX)
                            : RandomIn(rng, 10'000'000, 120'000'000);
        }
        for (int i = 2; i < n; i += RandomIn(rng, 3, 30)) {
            f[static_cast<std::size_t>(i)] = -f[static_cast<std::size_t>(i - 2)];  // c = 0 at i - 1
            if (i + 1 < n) f[static_cast<std::size_t>(i + 1)] = f[static_cast<std::size_t>(i - 1)];
        }
        double plain = 0;
        for (int i = 1; i <= n - 2; ++i) {
            const double c =
                (static_cast<double>(f[static_cast<std::size_t>(i - 1)]) + f[static_cast<std::size_t>(i + 1)]) * 0.5;
            if (c != 0) plain += std::fabs((f[static_cast<std::size_t>(i)] - c) / c);
        }
        const double fast = CallMetrics::RoughnessSum(f.data(), n);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(plain))
            << "n " << n << " fast " << fast << " plain " << plain;
    }
}

// Windows of every length up to hundreds of dots (spans long against the
// dots' spacing), gaps and dots of one time; one table per thread is reused
// from call to call, so long and short calls take turns. Half the spans
// are a few times the dots' mean spacing: windows of some 5 to 20 dots,
// of one length or of lengths either side of a power of two, which take
// the ends counted sixteen dots at a time. Vectors on and off.
TEST(CallMetricsFastForms, FlattestWindowMatchesTheScanOfEveryWindow) {
    platform::ScopedVectorLevel vectors;
    std::mt19937 rng(29);
    for (int trial = 0; trial < 4000; ++trial) {
        SCOPED_TRACE(trial);
        vectors.Set(trial % 2 == 0 ? platform::kVectorAvx512 : platform::kVectorNone);
        const int n = trial % 3 == 0 ? RandomIn(rng, 300, 1500) : RandomIn(rng, 0, 40);
        CallSample c = RandomCall(rng, n);
        if (trial % 4 == 1)  // equal frequencies in long runs
            for (int k = 0; k < n; ++k) c.f[static_cast<std::size_t>(k)] = 50'000'000 + 1000 * (k / 37 % 3);
        const double spacing = n > 1 ? static_cast<double>(c.t.back()) / (n - 1) : 100;
        const int kind = RandomIn(rng, 0, 5);
        const int B = kind == 0   ? RandomIn(rng, -10, 400)
                      : kind == 1 ? RandomIn(rng, 1, 60'000)
                                  : static_cast<int>(spacing * RandomIn(rng, 20, 200) / 10.0);
        const CallMetrics::Window fast = CallMetrics::FlattestWindow(c.t.data(), c.f.data(), n, B);
        const CallMetrics::Window plain = CallMetrics::FlattestWindowByScan(c.t.data(), c.f.data(), n, B);
        ASSERT_EQ(fast.first, plain.first) << "n " << n << " B " << B;
        ASSERT_EQ(fast.last, plain.last) << "n " << n << " B " << B;
    }
}

// The whole body search on noise, sweeps and tones, including calls that
// no window spans (the window {0, 0}) and bodies spanning the whole call.
TEST(CallMetricsFastForms, BodySearchMatchesThePlainSearch) {
    std::mt19937 rng(41);
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(trial);
        const int n = RandomIn(rng, 0, 3) == 0 ? RandomIn(rng, 5, 700) : RandomIn(rng, 5, 30);
        CallSample c = RandomCall(rng, n);
        const int B = RandomIn(rng, 0, 4) == 0 ? RandomIn(rng, 5000, 200'000) : RandomIn(rng, 0, 3000);
        CallMetrics cm;
        cm.Init();
        cm.SetData(8, c.t.data(), c.f.data(), c.s.data(), c.size(), B);
        ASSERT_EQ(cm.Compute(), 1);
        const auto [first, last] = PlainBodySearch(cm, c.t, c.f, B, CallMetrics::FlattestWindowByScan);
        ASSERT_EQ(cm.GetBodyFirst(), first);
        ASSERT_EQ(cm.GetBodyLast(), last);
        for (int k = 0; k < c.size(); ++k)
            ASSERT_EQ(c.s[static_cast<std::size_t>(k)], k >= first && k <= last ? 3 : 2) << k;
    }
}

// The initial slope (the steepest of the first four from the first dot, the
// first of equal magnitudes) and the body slope against their plain
// formulas, on calls whose first dots lie close in frequency, repeat one
// (ties of equal slopes), share a time, or lie far apart.
TEST(CallMetricsFastForms, InitialSlopeMatchesThePlainFormula) {
    std::mt19937 rng(61);
    auto thousandths = [](double x) { return CallMetrics::TruncToInt(x * 1000.0 + 0.5); };
    for (int trial = 0; trial < 20000; ++trial) {
        SCOPED_TRACE(trial);
        const int n = RandomIn(rng, 1, 12);
        std::vector<std::int32_t> t(static_cast<std::size_t>(n)), f(static_cast<std::size_t>(n));
        std::vector<std::uint8_t> s(static_cast<std::size_t>(n), 2);
        const std::int32_t f0 = RandomIn(rng, 10'000'000, 200'000'000);
        const int spreads[] = {0, 1, 3, 1000, 5'000'000, 100'000'000};
        const int spread = spreads[RandomIn(rng, 0, 5)];
        std::int32_t now = 0;
        for (int i = 0; i < n; ++i) {
            if (i > 0) now += RandomIn(rng, 0, 3) == 0 ? 0 : RandomIn(rng, 20, 400);
            t[static_cast<std::size_t>(i)] = now;
            std::int32_t fi = std::max(1, f0 + RandomIn(rng, -spread, spread));
            if (i >= 2 && RandomIn(rng, 0, 2) == 0) fi = f[static_cast<std::size_t>(RandomIn(rng, 1, i - 1))];
            if (i >= 2 && RandomIn(rng, 0, 4) == 0) {  // the same slope as an earlier dot
                const int k = RandomIn(rng, 1, i - 1);
                fi = f[static_cast<std::size_t>(k)];
                t[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(k)];
            }
            f[static_cast<std::size_t>(i)] = i == 0 ? f0 : fi;
        }
        CallMetrics cm;
        cm.Init();
        cm.SetData(RandomIn(rng, 1, 16), t.data(), f.data(), s.data(), n, RandomIn(rng, 0, 500));
        cm.Compute();
        std::int32_t Fmin, Fmax, Fmean, Dur, S1, Sc, Fc, Tc, Fknee, Tknee, Qk, Qual;
        cm.GetResults(Fmin, Fmax, Fmean, Dur, S1, Sc, Fc, Tc, Fknee, Tknee, Qk, Qual);
        double s1 = 0;
        for (int j = 1; j <= 4 && j < n; ++j) {
            const double v = cm.Slope(0, j);
            if (!std::isnan(v) && std::fabs(v) > std::fabs(s1)) s1 = v;
        }
        ASSERT_EQ(S1, thousandths(s1));
        const double sc = cm.Slope(cm.GetBodyFirst(), cm.GetBodyLast());
        ASSERT_EQ(Sc, thousandths(std::isnan(sc) ? 0 : sc));
    }
}

namespace {

struct MeasureProbe : VRfilterSlave {
    using VRfilterSlave::DotFlags;
    using VRfilterSlave::Filter;
    using VRfilterSlave::Frequencies;
    using VRfilterSlave::Intervals;
    using VRfilterSlave::MeasureCall;
};

}  // namespace

// The engine measures the dots of a call that are on and have a frequency,
// timed from the call's first dot, and marks the body in the ring: the same
// record and flags as gathering them one by one, measuring them and copying
// every body mark back. Calls wrap round the ring's end; some dots are off,
// some have no frequency, some are marked already.
TEST(CallMetricsFastForms, EngineGathersCallsAndMarksBodiesAsThePlainLoop) {
    std::mt19937 rng(53);
    MeasureProbe e;
    for (int trial = 0; trial < 1500; ++trial) {
        SCOPED_TRACE(trial);
        const int d = RandomIn(rng, 1, 16);
        e.init(d, VRT64(0), 0, 0);
        e.ResetRun(0, 1);
        e.Filter.bodyover = RandomIn(rng, 0, 2000);
        VRfilterResult r;
        const int length = RandomIn(rng, 0, 2) == 0 ? RandomIn(rng, 20, 900) : RandomIn(rng, 1, 12);
        r.FirstDot = RandomIn(rng, 0, 3) == 0 ? VRfilterSlave::kRingSize - RandomIn(rng, 1, length)
                                              : RandomIn(rng, 0, VRfilterSlave::kRingSize - 1);
        r.LastDot = (r.FirstDot + length - 1) & VRfilterSlave::kRingMask;
        const int markRoll = RandomIn(rng, 0, 3);
        for (int k = 0; k < length; ++k) {
            const int p = (r.FirstDot + k) & VRfilterSlave::kRingMask;
            e.Intervals[p] = RandomIn(rng, 0, 50) == 0 ? INT_MAX / 2 : RandomIn(rng, 20, 400);
            e.Frequencies[p] = RandomIn(rng, 0, 15) == 0 ? 0 : RandomIn(rng, 10'000'000, 200'000'000);
            const int roll = RandomIn(rng, 0, 19);
            e.DotFlags[p] = roll < 2 ? static_cast<std::uint8_t>(roll) : (markRoll == 0 && roll < 5 ? 3 : 2);
        }

        // Plain: gather one by one, measure, mark every dot measured as body.
        std::vector<std::int32_t> T, F;
        std::vector<std::uint8_t> S;
        std::vector<int> where;
        std::int64_t now = 0;
        for (int k = 0; k < length; ++k) {
            const int p = (r.FirstDot + k) & VRfilterSlave::kRingMask;
            if (k > 0) now += e.Intervals[p];
            if (e.DotFlags[p] > 1 && e.Frequencies[p] > 0) {
                T.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(now, INT_MAX)));
                F.push_back(e.Frequencies[p]);
                S.push_back(e.DotFlags[p]);
                where.push_back(p);
            }
        }
        std::vector<std::uint8_t> plainFlags = e.DotFlags;
        VRfilterResult plain = r;
        if (!T.empty()) {
            CallMetrics cm;
            cm.Init();
            cm.SetData(d, T.data(), F.data(), S.data(), static_cast<int>(T.size()), e.Filter.bodyover);
            cm.Compute();
            cm.GetResults(plain.Fmin, plain.Fmax, plain.Fmean, plain.Dur, plain.S1, plain.Sc, plain.Fc, plain.Tc,
                          plain.Fknee, plain.Tknee, plain.Qk, plain.Qual);
            for (std::size_t i = 0; i < S.size(); ++i)
                if (S[i] == 3) plainFlags[static_cast<std::size_t>(where[i])] = 3;
        }

        VRfilterResult fast = r;
        e.MeasureCall(fast);
        ASSERT_EQ(CallMeasures(fast), CallMeasures(plain));
        ASSERT_TRUE(e.DotFlags == plainFlags);
    }
}

// A call whose dots are all on and have a frequency is copied from the
// ring run by run: the same measures and body marks as the same call with
// one dot more at its end that is off (gathered dot by dot, the extra dot
// left out). Long calls, calls round the ring's end, dots already marked.
TEST(CallMetricsFastForms, CallsOfMeasuredDotsOnlyMatchTheDotByDotGathering) {
    std::mt19937 rng(61);
    MeasureProbe e;
    for (int trial = 0; trial < 800; ++trial) {
        SCOPED_TRACE(trial);
        const int d = RandomIn(rng, 1, 16);
        e.init(d, VRT64(0), 0, 0);
        e.ResetRun(0, 1);
        e.Filter.bodyover = RandomIn(rng, 0, 2000);
        const int length = RandomIn(rng, 0, 1) == 0 ? RandomIn(rng, 20, 900) : RandomIn(rng, 1, 12);
        VRfilterResult r;
        r.FirstDot = RandomIn(rng, 0, 2) == 0 ? VRfilterSlave::kRingSize - RandomIn(rng, 1, length)
                                              : RandomIn(rng, 0, VRfilterSlave::kRingSize - 1);
        r.LastDot = (r.FirstDot + length - 1) & VRfilterSlave::kRingMask;
        const bool marks = RandomIn(rng, 0, 3) == 0;
        for (int k = 0; k <= length; ++k) {
            const int p = (r.FirstDot + k) & VRfilterSlave::kRingMask;
            e.Intervals[p] = RandomIn(rng, 0, 50) == 0 ? INT_MAX / 2 : RandomIn(rng, 20, 400);
            e.Frequencies[p] = RandomIn(rng, 10'000'000, 200'000'000);
            e.DotFlags[p] = k == length ? 0 : marks && RandomIn(rng, 0, 5) == 0 ? 3 : 2;
        }
        const std::vector<std::uint8_t> before = e.DotFlags;

        VRfilterResult copied = r;
        e.MeasureCall(copied);
        const std::vector<std::uint8_t> copiedFlags = e.DotFlags;

        e.DotFlags = before;
        VRfilterResult gathered = r;
        gathered.LastDot = (r.LastDot + 1) & VRfilterSlave::kRingMask;
        e.MeasureCall(gathered);

        ASSERT_EQ(CallMeasures(copied), CallMeasures(gathered));
        ASSERT_TRUE(e.DotFlags == copiedFlags);
    }
}

// The near log lies within its error of the library's log: ratios of whole
// frequencies, values next to 1 and to the table's steps and to sqrt(2),
// and random values of every exponent; values without a log give NaN. The
// form that takes two at once gives in each lane the very bits of the one
// at a time, each value beside another at random.
TEST(CallMetricsFastForms, NearLogLiesWithinItsErrorOfTheLibrarysLog) {
    std::mt19937_64 rng(67);
    std::vector<double> xs = {1.0,
                              2.0,
                              10.0,
                              0.5,
                              1e300,
                              1e-300,
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::max(),
                              std::sqrt(2.0),
                              std::sqrt(0.5)};
    for (int k = 1; k <= 64; ++k) {
        xs.push_back(std::nextafter(1.0, 0.0) - k * 0x1p-53);
        xs.push_back(1.0 + k * 0x1p-52);
        xs.push_back(std::nextafter(std::sqrt(2.0), k % 2 ? 0.0 : 2.0));
    }
    for (int j = 0; j <= 512; ++j) {
        // Either side of each step where m rounds to the next 256th or 512th.
        const double c = 0.5 + (j + 0.5) / 1024.0;
        xs.push_back(std::nextafter(c, 0.0));
        xs.push_back(std::nextafter(c, 2.0));
        xs.push_back(2 * c);
    }
    for (int i = 0; i < 300000; ++i) {
        const auto a = static_cast<double>(rng() % 2'000'000'000 + 1);
        const auto b = static_cast<double>(rng() % 2'000'000'000 + 1);
        xs.push_back(a / b);
        xs.push_back(a / (b * 1.02));
        xs.push_back(1 + (a - b) * 1e-18);
        // Any exponent: random fraction bits and a biased exponent of 1..2046.
        const std::uint64_t bits = (rng() & 0x000FFFFFFFFFFFFFull) | ((rng() % 2046 + 1) << 52);
        xs.push_back(std::bit_cast<double>(bits));
    }
    double worst = 0;
    for (const double x : xs) {
        const double plain = std::log10(x);
        const double near = CallMetrics::NearLog10(x);
        const double y = xs[rng() % xs.size()];
        const CallMetrics::Pair both = CallMetrics::NearLog10Pair(CallMetrics::Pair{x, y});
        ASSERT_EQ(std::bit_cast<std::uint64_t>(both[0]), std::bit_cast<std::uint64_t>(near)) << std::hexfloat << x;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(both[1]), std::bit_cast<std::uint64_t>(CallMetrics::NearLog10(y)))
            << std::hexfloat << y;
        if (plain == 0) {
            ASSERT_EQ(near, 0) << x;
            continue;
        }
        const double error = std::fabs(near - plain) / std::fabs(plain);
        worst = std::max(worst, error);
        ASSERT_LE(error, CallMetrics::kNearLogError) << std::hexfloat << x;
    }
    EXPECT_GT(CallMetrics::kNearLogMargin, 100 * std::max(worst, CallMetrics::kNearLogError));
    for (const double x :
         {0.0, -0.0, -1.0, 1e-310, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(std::isnan(CallMetrics::NearLog10(x))) << x;
}

namespace {

struct ShortSlopeProbe : VRfilterSlave {
    using VRfilterSlave::NearShortSlopes;
};

// std::log10 moved by nearly as much as the near log may differ from it,
// up or down by a bit of x (kSign turns that round): two logs of values
// close together move apart.
template <int kSign>
double ShiftedLog10(double x) {
    const int up = (std::bit_cast<std::uint64_t>(x) >> 7 & 1) ? kSign : -kSign;
    return std::log10(x) * (1 + up * 0.9 * CallMetrics::kNearLogError);
}

}  // namespace

// A short call's S1 and Sc from the near log are the plain formula's
// (std::log10, the steepest slope from the first dot, the first of equal
// magnitudes) wherever the near log calls them. Random calls, and calls
// made to be hard: frequencies in whole ratios over spans in the same
// ratio (slopes equal in exact arithmetic, the computed ones a rounding or
// so apart) and slopes whose thousandths lie a rounding from a whole
// number. Some of those are left to the library's log. Besides the near log
// itself, the library's log moved by the near log's whole error either way
// stands in for it: the answers must hold for any log within that error.
TEST(CallMetricsFastForms, NearShortSlopesAreThePlainFormulasWhereverTheyAnswer) {
    std::mt19937 rng(71);
    constexpr double kOctavesPerSecond = 3321928.095;
    auto thousandths = [](double x) { return CallMetrics::TruncToInt(x * 1000.0 + 0.5); };
    int answered = 0, left = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        SCOPED_TRACE(trial);
        const int n = RandomIn(rng, 2, 4);
        std::int32_t F[4], T[4];
        const int kind = RandomIn(rng, 0, 2);
        if (kind == 0) {
            T[0] = 0;
            for (int i = 0; i < n; ++i) {
                F[i] = RandomIn(rng, 1, 250'000'000);
                if (i > 0) T[i] = T[i - 1] + (RandomIn(rng, 0, 5) == 0 ? 0 : RandomIn(rng, 1, 800));
            }
        } else if (kind == 1) {
            // f0 = g a^k, fj = g a^(k - j), Tj = j s: every slope log10(a) / s.
            const int a = RandomIn(rng, 2, 9);
            std::int64_t g = RandomIn(rng, 1, 100);
            std::int64_t f0 = g;
            for (int i = 1; i < n; ++i) f0 *= a;
            const int s = RandomIn(rng, 1, 400);
            std::int64_t fi = f0;
            for (int i = 0; i < n; ++i, fi /= a) {
                F[i] = static_cast<std::int32_t>(fi);
                T[i] = i * s;
            }
        } else {
            // A ratio of 10^k or 2^k over a span near a divisor of the
            // slope's thousandths, which then lie next to x.5.
            const int k = RandomIn(rng, 1, 3);
            const int ratio = RandomIn(rng, 0, 1) ? (k == 1 ? 10 : k == 2 ? 100 : 1000) : 1 << (k + 1);
            const std::int32_t low = RandomIn(rng, 1, 100'000);
            const int span = RandomIn(rng, 1, 64);
            for (int i = 0; i < n; ++i) {
                F[i] = i == 0 ? low * ratio : (RandomIn(rng, 0, 1) ? low : low * RandomIn(rng, 1, ratio));
                T[i] = i == 0 ? 0 : span * (i == n - 1 ? 1 : RandomIn(rng, 1, 2));
            }
        }
        const int q = n - 1;
        std::int32_t s1 = 7, sc = 7;
        // The near log itself, or the library's moved by up to its error
        // either way (a few times at random, and the most it may).
        auto* log10Near = trial % 3 == 0   ? &CallMetrics::NearLog10
                          : trial % 3 == 1 ? &ShiftedLog10<1>
                                           : &ShiftedLog10<-1>;
        if (!ShortSlopeProbe::NearShortSlopes(F, T, q, s1, sc, log10Near)) {
            ++left;
            ASSERT_EQ(s1, 7);
            ASSERT_EQ(sc, 7);
            continue;
        }
        ++answered;
        double plain[4] = {};
        bool has[4] = {};
        double steepest = 0;
        for (int j = 1; j <= q; ++j) {
            const double span = static_cast<double>(T[j]) - T[0];
            if (span == 0) continue;
            plain[j] = std::log10(static_cast<double>(F[0]) / F[j]) * kOctavesPerSecond / span;
            has[j] = true;
            if (std::fabs(plain[j]) > std::fabs(steepest)) steepest = plain[j];
        }
        ASSERT_EQ(s1, thousandths(steepest));
        ASSERT_EQ(sc, thousandths(has[q] ? plain[q] : 0));
    }
    EXPECT_GT(answered, 100000);
    EXPECT_GT(left, 1000);
}

// The refinement of a body's end chooses the dot the plain search over
// SlopeToDot / SlopeFromDot chooses: dots after and before the middle one,
// least and greatest, on noise, sweeps and tones of a few frequencies (equal
// slopes, where the first in order wins), dots sharing a time (no value),
// and refinements of every length round the memo's threshold; now and then
// a dot of frequency 0 or below, which has no near log. Plain, AVX2 and
// the widest vectors the processor has.
TEST(CallMetricsFastForms, RefinedSlopeIsThePlainSearchsChoice) {
    platform::ScopedVectorLevel vectors;
    std::mt19937 rng(73);
    for (int trial = 0; trial < 4000; ++trial) {
        SCOPED_TRACE(trial);
        vectors.Set(trial % 3);  // plain, AVX2, widest
        CallSample c = RandomCall(rng, RandomIn(rng, 3, 300));
        if (RandomIn(rng, 0, 3) == 0) {
            // Pairs of dots of one frequency and one time after a dot: equal slopes.
            for (int i = 2; i < c.size(); i += RandomIn(rng, 2, 9)) {
                c.t[static_cast<std::size_t>(i)] = c.t[static_cast<std::size_t>(i - 1)];
                c.f[static_cast<std::size_t>(i)] = c.f[static_cast<std::size_t>(i - 1)];
            }
        }
        if (RandomIn(rng, 0, 7) == 0) {
            std::int32_t& odd = c.f[static_cast<std::size_t>(RandomIn(rng, 0, c.size() - 1))];
            odd = RandomIn(rng, 0, 1) == 0 ? 0 : -odd;
        }
        const int n = c.size();
        CallMetrics cm;
        cm.Init();
        cm.SetData(8, c.t.data(), c.f.data(), c.s.data(), n, 0);
        const int h = RandomIn(rng, 1, n - 2);
        const bool up = RandomIn(rng, 0, 1) == 1;
        const double r = up ? c.f[static_cast<std::size_t>(h)] * 1.02 : c.f[static_cast<std::size_t>(h)] / 1.02;
        for (const bool after : {true, false}) {
            for (const bool least : {true, false}) {
                const int from = after ? RandomIn(rng, h + 1, n - 1) : RandomIn(rng, 0, h - 1);
                const int to = after ? h + 1 : h - 1;
                const int step = after ? -1 : 1;
                double chosen = std::numeric_limits<double>::quiet_NaN();
                int plain = -7;
                for (int j = from; j != to + step; j += step) {
                    const double sl = after ? cm.SlopeToDot(h, r, j) : cm.SlopeFromDot(j, h, r);
                    if (std::isnan(sl)) continue;
                    if (std::isnan(chosen) || (least ? sl < chosen : sl > chosen)) {
                        chosen = sl;
                        plain = j;
                    }
                }
                ASSERT_EQ(cm.ChooseRefinedSlope(h, from, to, r, least, -7), plain)
                    << "after " << after << " least " << least << " from " << from;
            }
        }
    }
}
