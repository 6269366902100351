#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "filtering/CallMetrics.h"
#include "filtering/KeptResultList.h"
#include "filtering/VRfilterAverageResult.h"

namespace {

struct Dots {
    std::vector<std::int32_t> t, f;
    std::vector<std::uint8_t> s;
};

struct Measures {
    std::int32_t Fmin, Fmax, Fmean, Dur, S1, Sc, Fc, Tc, Fknee, Tknee, Qk, Qual;
    int computed;
};

Measures Measure(Dots& dots, int d, int B) {
    CallMetrics cm;
    cm.Init();
    cm.SetData(d, dots.t.data(), dots.f.data(), dots.s.data(), static_cast<int>(dots.t.size()), B);
    Measures m{};
    m.computed = cm.Compute();
    cm.GetResults(m.Fmin, m.Fmax, m.Fmean, m.Dur, m.S1, m.Sc, m.Fc, m.Tc, m.Fknee, m.Tknee, m.Qk, m.Qual);
    return m;
}

// Evenly spaced dots of one frequency.
Dots Tone(int n, int spacing, std::int32_t f) {
    Dots d;
    for (int i = 0; i < n; ++i) {
        d.t.push_back(i * spacing);
        d.f.push_back(f);
        d.s.push_back(2);
    }
    return d;
}

// Dots whose frequency falls by `ops` octaves per second from f0.
Dots ExpSweep(int n, int spacing, double f0, double ops) {
    Dots d;
    for (int i = 0; i < n; ++i) {
        const double t = i * spacing;
        d.t.push_back(static_cast<std::int32_t>(t));
        d.f.push_back(static_cast<std::int32_t>(std::lround(f0 * std::pow(2.0, -ops * t / 1e6))));
        d.s.push_back(2);
    }
    return d;
}

// Zero-crossing dots of a divided signal whose frequency follows fOfT (mHz
// at time us): each interval is half a period of the divided signal, each
// dot's frequency comes from its pair sum, as the engine derives them.
template <class F>
Dots Train(int n, int d, F fOfT) {
    std::vector<std::int32_t> iv;
    double now = 0;
    for (int k = 0; k <= n; ++k) {
        const int interval = static_cast<int>(std::lround(d * 1e9 / (2.0 * fOfT(now))));
        iv.push_back(interval);
        now += interval;
    }
    Dots dots;
    std::int32_t t = 0;
    for (int k = 1; k <= n; ++k) {
        if (k > 1) t += iv[k];
        dots.t.push_back(t);
        dots.f.push_back(static_cast<std::int32_t>(d * 1e9 / (iv[k] + iv[k - 1]) + 0.5));
        dots.s.push_back(2);
    }
    return dots;
}

}  // namespace

TEST(CallMetrics, ConstantToneIsFlatWholeBody) {
    Dots tone = Tone(20, 50, 80000000);  // d 8, 50 us: 80 kHz
    for (int B : {0, 200}) {
        SCOPED_TRACE(B);
        Dots d = tone;
        const Measures m = Measure(d, 8, B);
        EXPECT_EQ(m.computed, 1);
        EXPECT_EQ(m.Fmax, 80000000);
        EXPECT_EQ(m.Fmin, 80000000);
        EXPECT_EQ(m.Fmean, 80000000);
        EXPECT_EQ(m.Dur, 950);
        EXPECT_EQ(m.S1, 0);
        EXPECT_EQ(m.Sc, 0);
        EXPECT_EQ(m.Qual, 0);
        EXPECT_EQ(m.Qk, 0);
        EXPECT_EQ(m.Fc, 80000000);
        EXPECT_EQ(m.Tknee, 0);
        EXPECT_EQ(m.Tc, 950);
        for (std::uint8_t s : d.s) EXPECT_EQ(s, 3);
    }
}

TEST(CallMetrics, MarkedBodyIsKeptAndASingleMarkIsSearchedAgain) {
    Dots d = ExpSweep(20, 100, 80e6, 100);
    for (int i = 5; i <= 12; ++i) d.s[i] = 3;
    const Measures m = Measure(d, 16, 1000);
    EXPECT_EQ(m.computed, 0);
    EXPECT_EQ(m.Tknee, 500);
    EXPECT_EQ(m.Tc, 1200);
    EXPECT_EQ(m.Fknee, d.f[5]);
    EXPECT_EQ(m.Fc, d.f[12]);
    EXPECT_EQ(d.s[4], 2);
    EXPECT_EQ(d.s[13], 2);

    Dots one = Tone(20, 50, 80000000);
    one.s[7] = 3;
    EXPECT_EQ(Measure(one, 8, 0).computed, 1);
    EXPECT_EQ(one.s[0], 3);  // the search made the whole tone the body
}

// A sweep falling at a constant 100 octaves per second: every slope over any
// stretch is 100 OPS, so S1 and Sc are 100000 wherever the body lies.
TEST(CallMetrics, ExponentialSweepByHand) {
    Dots d = ExpSweep(20, 100, 80e6, 100);
    const Measures m = Measure(d, 16, 1000);
    EXPECT_EQ(m.Fmax, 80000000);
    EXPECT_EQ(m.Fmin, d.f[19]);
    EXPECT_EQ(m.Dur, 1900);
    // 19 intervals = 9.5 periods of 16 cycles in 1.9 ms: 80 kHz.
    EXPECT_EQ(m.Fmean, 80000000);
    EXPECT_EQ(m.S1, 100000);
    EXPECT_EQ(m.Sc, 100000);
    // Each inner dot lies below its neighbours' mean by 1 - 1/cosh(0.01 ln 2):
    // 18 terms x 2.4022e-5 x 100 / 20 = 0.002162 % -> 2.
    EXPECT_EQ(m.Qual, 2);
}

// A linear fall from 60 kHz by 1 kHz per dot: the log slope steepens as the
// frequency drops, so S1 is the slope to the fourth dot.
TEST(CallMetrics, LinearSweepInitialSlopeIsTheSteepestOfFour) {
    Dots d;
    for (int i = 0; i < 12; ++i) {
        d.t.push_back(i * 100);
        d.f.push_back(60000000 - i * 1000000);
        d.s.push_back(2);
    }
    const Measures m = Measure(d, 16, 0);
    const double s1 = std::log10(60.0 / 56.0) * 3321928.095 / 400.0;  // OPS
    EXPECT_EQ(m.S1, static_cast<std::int32_t>(s1 * 1000 + 0.5));
    EXPECT_EQ(m.Fmax, 60000000);
    EXPECT_EQ(m.Fmin, 49000000);
    EXPECT_EQ(m.Dur, 1100);
    // Qual: |(f - c) / c| is 0 for a straight line.
    EXPECT_EQ(m.Qual, 0);
    EXPECT_GT(m.Sc, 0);  // falling: positive
}

// A steep sweep ending in a constant tail: the body is found in the tail,
// which gives Fc and a slope near 0, and the knee lies at its start.
TEST(CallMetrics, SweepIntoFlatTailFindsTheTailAsBody) {
    const int d = 16;
    auto shape = [](double t) { return t < 2000 ? 90e6 - t * 22500.0 : 45e6; };
    Dots dots = Train(160, d, shape);
    const Measures m = Measure(dots, d, 1000);
    EXPECT_EQ(m.computed, 1);
    EXPECT_NEAR(m.Fc, 45000000, 450000);
    EXPECT_LT(std::abs(m.Sc), 5000);  // below 5 OPS
    EXPECT_GT(m.Tknee, 1500);
    EXPECT_LT(m.Tknee, 2600);
    EXPECT_GT(m.Qk, 0);  // the knee lies after the first dot
    EXPECT_GT(m.S1, 100000);
}

// Calls too short for the five-dot window still give plain numbers; the whole
// call is the body.
TEST(CallMetrics, ShortAndDegenerateCalls) {
    struct Case {
        int n;
        std::int32_t dur, fmean, fc, fknee, tc;
    };
    // Dots 0, 60, 120, ... us at 70, 69, 68, ... kHz, divide ratio 8.
    const Case cases[] = {
        {1, 0, 70000000, 70000000, 70000000, 0},
        {2, 60, 66666667, 69000000, 70000000, 60},
        {3, 120, 66666667, 68000000, 70000000, 120},
        {4, 180, 66666667, 67000000, 70000000, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Dots dots;
        for (int i = 0; i < c.n; ++i) {
            dots.t.push_back(i * 60);
            dots.f.push_back(70000000 - i * 1000000);
            dots.s.push_back(2);
        }
        const Measures m = Measure(dots, 8, 1000);
        EXPECT_EQ(m.computed, 1);
        EXPECT_EQ(m.Dur, c.dur);
        EXPECT_EQ(m.Fmean, c.fmean);
        EXPECT_EQ(m.Fc, c.fc);
        EXPECT_EQ(m.Fknee, c.fknee);
        EXPECT_EQ(m.Tc, c.tc);
        EXPECT_EQ(m.Tknee, 0);
        EXPECT_EQ(m.Qk, 0);
        for (std::uint8_t s : dots.s) EXPECT_EQ(s, 3);
    }
    // All dots at one time: no division by the zero duration.
    Dots same = Tone(6, 0, 50000000);
    const Measures m = Measure(same, 8, 0);
    EXPECT_EQ(m.Dur, 0);
    EXPECT_EQ(m.Fmean, 50000000);
    EXPECT_EQ(m.Sc, 0);
    EXPECT_EQ(m.S1, 0);
    // No dots: nothing computed.
    Dots none;
    CallMetrics cm;
    cm.Init();
    cm.SetData(8, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(cm.Compute(), 0);
}

TEST(CallMetrics, HelperFormulas) {
    Dots d;
    d.t = {0, 2000, 4000};
    d.f = {80000000, 40000000, 40000000};
    d.s = {2, 2, 2};
    CallMetrics cm;
    cm.Init();
    cm.SetData(8, d.t.data(), d.f.data(), d.s.data(), 3, 0);
    EXPECT_NEAR(cm.Slope(0, 1), 500.0, 1e-6);  // 80 -> 40 kHz in 2 ms
    EXPECT_EQ(cm.LineDeviation(0, 1), 0.0);
    EXPECT_TRUE(std::isnan(cm.LineDeviation(1, 1)));
    EXPECT_EQ(cm.RangeOf(0, 2), 40000000);
    // Three dots 2 ms apart, d 8: 2 intervals = 1 period of 8 cycles in 4 ms
    // = 2 kHz counted, minus the mean end frequency 60 kHz, with the
    // half-interval correction (80 - 40) kHz / 4.
    EXPECT_NEAR(cm.LineDeviation(0, 2), 2e6 - 60e6 + 10e6, 1e-3);
}

TEST(CallMetrics, FlattestWindowInOnePassMatchesTheScanOfEveryWindow) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = static_cast<int>(rng() % 400);
        std::vector<std::int32_t> t(static_cast<std::size_t>(n)), f(static_cast<std::size_t>(n));
        std::int32_t time = 0;
        const int step = 1 + static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            // Steps of 0 and long gaps; now and then a time that falls.
            time += rng() % 10 == 0 ? 0 : static_cast<std::int32_t>(rng() % static_cast<unsigned>(2 * step));
            if (trial % 50 == 7 && rng() % 40 == 0) time -= 500;
            t[static_cast<std::size_t>(i)] = time;
            // Few distinct values, so that ranges tie.
            f[static_cast<std::size_t>(i)] = 40000000 + 500000 * static_cast<std::int32_t>(rng() % 12);
        }
        const int B = trial % 5 == 0 ? 0 : static_cast<int>(rng() % (static_cast<unsigned>(step) * 40)) - 50;
        const CallMetrics::Window fast = CallMetrics::FlattestWindow(t.data(), f.data(), n, B);
        const CallMetrics::Window plain = CallMetrics::FlattestWindowByScan(t.data(), f.data(), n, B);
        ASSERT_EQ(fast.first, plain.first) << "trial " << trial << " n " << n << " B " << B;
        ASSERT_EQ(fast.last, plain.last) << "trial " << trial << " n " << n << " B " << B;
    }
}

// The truncation into the int range gives what truncating the double and
// then clamping gives, at the range's edges and for random values.
TEST(CallMetrics, TruncationIntoTheIntRangeMatchesTruncThenClamp) {
    auto plain = [](double x) -> std::int32_t {
        if (std::isnan(x)) return 0;
        x = std::trunc(x);
        if (x < -2147483648.0) return INT32_MIN;
        if (x > 2147483647.0) return INT32_MAX;
        return static_cast<std::int32_t>(x);
    };
    std::vector<double> xs = {0.0,
                              -0.0,
                              0.5,
                              -0.5,
                              0.999,
                              -0.999,
                              2147483647.0,
                              2147483647.999,
                              2147483648.0,
                              -2147483648.0,
                              -2147483648.999,
                              -2147483649.0,
                              1e300,
                              -1e300,
                              INFINITY,
                              -INFINITY,
                              NAN};
    std::mt19937_64 rng(3);
    for (int k = 0; k < 200000; ++k) {
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 40));
        xs.push_back((static_cast<double>(rng()) / 18446744073709551616.0 - 0.5) * scale);
        // Around the edges, a step of a few units in the last place.
        const double edge = k % 2 ? 2147483648.0 : -2147483649.0;
        xs.push_back(std::nextafter(edge, (rng() & 1) ? INFINITY : -INFINITY) +
                     static_cast<double>(static_cast<int>(rng() % 7) - 3) * 1e-7);
    }
    for (double x : xs) ASSERT_EQ(CallMetrics::TruncToInt(x), plain(x)) << x;
}

TEST(VRfilterAverageResult, MeansRoundHalfUpTowardsZeroAndSkipFcZero) {
    VRfilterAverageResult avg;
    VRfilterResult target;
    target.Dur = 77;
    avg.GetAverage(target);  // nothing added: untouched
    EXPECT_EQ(target.Dur, 77);

    VRfilterResult a, b, c, zero;
    a.Fc = 40000000;
    a.Sc = -1500;
    a.Dur = 3000;
    a.TBC = 999999;
    b.Fc = 41000000;
    b.Sc = -1501;
    b.Dur = 3001;
    b.TBC = 100000;
    c.Fc = 42000000;
    c.Sc = -1501;
    c.Dur = 3001;
    c.TBC = 100001;
    zero.Fc = 0;
    zero.Dur = 1000000;
    avg.Add(a);
    avg.Add(zero);
    avg.Add(b);
    avg.Add(c);
    target.st = 5;
    target.EndTime = VRT64(std::int64_t{123});
    avg.GetAverage(target);
    EXPECT_EQ(target.N, 3);
    EXPECT_EQ(target.Ntbc, 2);
    EXPECT_EQ(target.Fc, 41000000);
    EXPECT_EQ(target.Sc, -1500);    // -1500.67 + 0.5 truncated towards zero
    EXPECT_EQ(target.Dur, 3001);    // 3000.67 + 0.5 -> 3001
    EXPECT_EQ(target.TBC, 100001);  // (100000 + 100001) / 2 + 0.5; the first TBC not counted
    EXPECT_EQ(target.st, 5);
    EXPECT_EQ(target.EndTime, VRT64(std::int64_t{123}));
}

TEST(KeptResultList, NeighbourGapsAndCursor) {
    KeptResultList list;
    VRfilterResult r;
    r.Dur = 5;
    EXPECT_EQ(list.GetFirst(r), 0);
    EXPECT_EQ(r.Dur, 0);

    auto at = [](std::int64_t us) {
        VRfilterResult x;
        x.StartTime = VRT64(us);
        x.TBC = 1;  // recomputed
        return x;
    };
    list.Add(at(1'000'000));
    EXPECT_EQ(list.GetFirst(r), 1);
    EXPECT_EQ(r.TBC, 0);

    list.RemoveAll();
    // Gaps: 0.2 s, 12 s (none), 0.1 s, 0.3 s.
    for (std::int64_t s : {1'000'000, 1'200'000, 13'200'000, 13'300'000, 13'600'000}) list.Add(at(s));
    struct Want {
        std::int32_t prev, next, tbc;
    };
    const Want want[] = {
        {0, 200000, 200000}, {200000, 0, 200000}, {0, 100000, 100000}, {100000, 300000, 100000}, {300000, 0, 300000}};
    ASSERT_EQ(list.GetFirst(r), 1);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.Prev, want[i].prev);
        EXPECT_EQ(r.Next, want[i].next);
        EXPECT_EQ(r.TBC, want[i].tbc);
        EXPECT_EQ(list.GetNext(r), i < 4 ? 1 : 0);
    }
    EXPECT_EQ(r.StartTime, VRT64(0));  // cleared at the end
    EXPECT_EQ(list.GetNext(r), 0);
}
