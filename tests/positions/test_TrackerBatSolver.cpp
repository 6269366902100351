#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <numbers>

#include "TrackerTestSupport.h"
#include "positions/TdoaQuadruple.h"
#include "tests/support/FileBytes.h"

using namespace trackertest;

namespace {

const VRT64 kFixStart(2024, 6, 12, 21, 30, 45, 0);

// A bat at least 0.5 m up and at most 30 m from the array's centre.
Vec RandomBat(std::mt19937& rng, const Vec& centre) {
    std::uniform_real_distribution<double> u(-30.0, 30.0);
    for (;;) {
        Vec b{centre.x + u(rng), centre.y + u(rng), centre.z + u(rng)};
        if (b.z >= 0.5 && Distance(b, centre) <= 30.0) return b;
    }
}

// Puts the microphones into the tracker's reference frame.
void Place(Tracker& t, const std::vector<Vec>& mics, const std::vector<double>& speeds) {
    for (std::size_t i = 0; i < mics.size(); ++i) {
        const int k = static_cast<int>(i) + 1;
        t.SetMicPosition(k, mics[i].x, mics[i].y, mics[i].z);
        TrackerTestAccess::Channel(t, k).speedOfSound = speeds[i];
    }
}

// An open fix whose channels arrive the given microseconds after channel 1,
// channel 1 being the base, as a TDOA file's lines would leave it.
void LoadFix(Tracker& t, const std::vector<long long>& arrivals) {
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        TrackerChannel& c = TrackerTestAccess::Channel(t, static_cast<int>(i) + 1);
        c.validInFix = 1;
        c.isBase = i == 0 ? 1 : 0;
        c.callStart = kFixStart;
        c.xShift = -static_cast<double>(arrivals[i]) / 1000.0;
        c.fMin = 40.0;
        c.fMax = 60.0;
        c.nDots = c.nCorrelated = 20;
        c.avDeviation = 1.0;
    }
}

}  // namespace

// Exact time differences, at one speed and at a speed per microphone: one
// root of every group is the bat, and no kept root has a travel time below 0.
TEST(TrackerBatSolver, QuadrupleFindsBatsAroundRandomArrays) {
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> across(-5.0, 5.0), up(0.0, 3.0), speedOf(335.0, 352.0);
    int discardedTotal = 0;
    for (bool perChannel : {false, true}) {
        for (int trial = 0; trial < 400; ++trial) {
            double mic[4][3], speed[4], tau[4];
            Vec m[4];
            for (int i = 0; i < 4; ++i) {
                m[i] = {across(rng), across(rng), up(rng)};
                mic[i][0] = m[i].x, mic[i][1] = m[i].y, mic[i][2] = m[i].z;
                speed[i] = perChannel ? speedOf(rng) : 344.0;
            }
            const Vec bat = RandomBat(rng, {0.0, 0.0, 1.5});
            for (int i = 0; i < 4; ++i) tau[i] = Distance(bat, m[i]) / speed[i] - Distance(bat, m[0]) / speed[0];
            TdoaRoot roots[4];
            int discarded = 0;
            const int count = SolveTdoaQuadruple(mic, speed, tau, roots, discarded);
            discardedTotal += discarded;
            double best = 1e9;
            for (int k = 0; k < count; ++k) {
                best = std::min(best, Distance({roots[k].x, roots[k].y, roots[k].z}, bat));
                EXPECT_GE(roots[k].travelTime, 0.0);
                for (int i = 1; i < 4; ++i) EXPECT_GE(roots[k].travelTime + tau[i], 0.0);
            }
            ASSERT_LT(best, 1e-3) << "trial " << trial << (perChannel ? " per channel" : " 344 m/s");
        }
    }
    EXPECT_GT(discardedTotal, 0);  // the squared equations do give such roots
}

TEST(TrackerBatSolver, QuadrupleOfCoplanarMicrophonesGivesNothing) {
    const double mic[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const double speed[4] = {344, 344, 344, 344};
    const double tau[4] = {0, 0.001, 0.001, 0.002};
    TdoaRoot roots[4];
    int discarded = 0;
    EXPECT_EQ(SolveTdoaQuadruple(mic, speed, tau, roots, discarded), 0);
}

// Eight random microphones, arrival times in whole microseconds: the chosen
// position is the bat's within what the rounding allows (a fraction of the
// 10 us dilution), and the emission time is the bat's.
TEST(TrackerBatSolver, SolvesFixesOfEightChannels) {
    std::mt19937 rng(815);
    std::uniform_real_distribution<double> across(-5.0, 5.0), up(0.0, 3.0), speedOf(335.0, 352.0);
    for (int trial = 0; trial < 60; ++trial) {
        Probe p(8);
        std::vector<Vec> mics(8);
        std::vector<double> speeds(8);
        for (int i = 0; i < 8; ++i) {
            mics[i] = {across(rng), across(rng), up(rng)};
            speeds[i] = trial % 2 ? speedOf(rng) : 344.0;
        }
        Place(p.tracker, mics, speeds);
        const Vec bat = RandomBat(rng, {0.0, 0.0, 1.5});
        std::vector<long long> arrivals(8);
        const double t0 = Distance(bat, mics[0]) / speeds[0];
        for (int i = 0; i < 8; ++i) arrivals[i] = std::llround((Distance(bat, mics[i]) / speeds[i] - t0) * 1e6);
        LoadFix(p.tracker, arrivals);
        ASSERT_EQ(TrackerTestAccess::SolveFix(p.tracker), 1) << trial;
        Vec got;
        EXPECT_EQ(p.tracker.GetBatPosition(got.x, got.y, got.z), 1);
        double dop[5];
        TrackerTestAccess::Dilution(p.tracker, dop);
        EXPECT_LT(Distance(got, bat), std::max(1e-3, 0.2 * dop[0] / 100.0)) << trial;
        const long long emitted = (kFixStart.GetValue() - std::llround(t0 * 1e6));
        EXPECT_NEAR(static_cast<double>(TrackerTestAccess::Emission(p.tracker).GetValue() - emitted), 0.0,
                    2.0 + dop[0] / 100.0 / 344.0 * 1e6 * 0.2);
        for (int k = 1; k <= 8; ++k) EXPECT_EQ(TrackerTestAccess::Channel(p.tracker, k).inSolution, 1);
    }
}

// The dilution of four channels against a numerical Jacobian of the
// position, computed outside (make_dilution_fixture.py).
TEST(TrackerBatSolver, DilutionAgreesWithNumericalJacobian) {
    std::ifstream in(QW_TEST_DATA "/positions/dilution_fixture.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::vector<Vec> mics(4);
        std::vector<double> speeds(4);
        std::vector<long long> arrivals(4);
        Vec expected;
        double dop[5];
        for (Vec& m : mics) s >> m.x >> m.y >> m.z;
        for (double& v : speeds) s >> v;
        for (long long& a : arrivals) {
            double v;
            s >> v;
            a = std::llround(v);
        }
        s >> expected.x >> expected.y >> expected.z;
        for (double& d : dop) s >> d;
        ASSERT_FALSE(s.fail());
        SCOPED_TRACE("case " + std::to_string(++cases));
        Probe p(4);
        Place(p.tracker, mics, speeds);
        LoadFix(p.tracker, arrivals);
        ASSERT_EQ(TrackerTestAccess::SolveFix(p.tracker), 1);
        Vec got;
        p.tracker.GetBatPosition(got.x, got.y, got.z);
        EXPECT_LT(Distance(got, expected), 1e-6);
        double figures[5];
        TrackerTestAccess::Dilution(p.tracker, figures);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(figures[i], dop[i], 0.01 * dop[i] + 1e-3) << "figure " << i;
    }
    EXPECT_EQ(cases, 8);
}

TEST(TrackerBatSolver, Bearings) {
    Probe p(8);
    p.tracker.SetMicPosition(1, 1.0, 2.0, 0.5);
    p.tracker.SetMicPosition(2, 0.0, 0.0, 0.0);
    p.tracker.SetOrientation(1, 0.0, 90.0);  // pointing +y
    p.tracker.SetOrientation(2, 30.0, 0.0);  // 30 degrees up towards +x
    const double side = std::atan2(1.0, 5.0) * 180.0 / std::numbers::pi;
    struct Case {
        int channel;
        Vec bat;
        double distance, offAxis, aroundAxis;
    } cases[] = {
        {1, {1.0, 7.0, 0.5}, 5.0, 0.0, 90.0},
        {1, {2.0, 7.0, 0.5}, std::sqrt(26.0), side, 90.0},
        {1, {0.0, 7.0, 0.5}, std::sqrt(26.0), -side, -90.0},
        {1, {1.0, 7.0, 1.5}, std::sqrt(26.0), side, 0.0},
        {1, {1.0, -3.0, 0.5}, 5.0, 180.0, 90.0},
        {2, {4.0 * std::cos(std::numbers::pi / 6.0), 0.0, 2.0}, 4.0, 0.0, 90.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        double distance = 0.0, offAxis = 0.0, aroundAxis = 0.0;
        ASSERT_EQ(TrackerTestAccess::ComputeBearing(p.tracker, c.channel, c.bat.x, c.bat.y, c.bat.z, distance, offAxis,
                                                    aroundAxis),
                  1);
        EXPECT_NEAR(distance, c.distance, 1e-9);
        EXPECT_NEAR(std::fabs(offAxis), std::fabs(c.offAxis), 1e-6);
        if (c.offAxis != 180.0) {
            EXPECT_NEAR(offAxis, c.offAxis, 1e-6);
        }
        if (c.offAxis != 0.0 && c.offAxis != 180.0) {
            EXPECT_NEAR(aroundAxis, c.aroundAxis, 1e-6);
        }
        EXPECT_NEAR(TrackerTestAccess::Channel(p.tracker, c.channel).travelTime, distance / 344.0 * 1000.0, 1e-9);
    }
    double d = 0.0, o = 0.0, a = 0.0;
    p.tracker.SetMicPosition(3, 5.0, 0.0, 0.0);
    EXPECT_EQ(TrackerTestAccess::ComputeBearing(p.tracker, 3, 1.0, 1.0, 1.0, d, o, a), 0);  // not oriented
}

// Weights: the base channel by its dots, the others by correlation over
// deviation; a deviation of 0 (some files write it) gives weight 0, not a
// division by zero. Quality: the fourth-largest weight over the dilution.
TEST(TrackerBatSolver, WeightsAndQuality) {
    Probe p(8);
    struct Ch {
        int inSolution, isBase, nDots, nCorrelated;
        double fMin, fMax, avDeviation, weight;
    };
    // Largest Fmax/Fmin over the channels in solution: 60/30 = 2.
    const Ch chans[] = {
        {1, 1, 30, 5, 40.0, 60.0, 0.0, 60.0},   // base: 30 dots x 2
        {1, 0, 9, 10, 30.0, 60.0, 4.0, 500.0},  // 10 x 2 x 100 / 4
        {1, 0, 9, 20, 40.0, 50.0, 8.0, 500.0},
        {1, 0, 9, 10, 40.0, 50.0, 0.0, 0.0},   // deviation 0
        {1, 0, 9, 10, 40.0, 50.0, -2.0, 0.0},  // deviation below 0
        {1, 0, 9, 1, 40.0, 50.0, 2.0, 100.0},
        {0, 0, 9, 90, 10.0, 80.0, 1.0, 0.0},  // not in solution: no weight, no ratio
    };
    for (int k = 1; k <= 7; ++k) {
        TrackerChannel& c = TrackerTestAccess::Channel(p.tracker, k);
        const Ch& w = chans[k - 1];
        c.inSolution = w.inSolution, c.isBase = w.isBase, c.nDots = w.nDots, c.nCorrelated = w.nCorrelated;
        c.fMin = w.fMin, c.fMax = w.fMax, c.avDeviation = w.avDeviation;
    }
    TrackerTestAccess::SetDopTime(p.tracker, 4.0);
    TrackerTestAccess::ComputeFixWeights(p.tracker);
    for (int k = 1; k <= 7; ++k)
        EXPECT_DOUBLE_EQ(TrackerTestAccess::Channel(p.tracker, k).weight, chans[k - 1].weight) << k;
    EXPECT_DOUBLE_EQ(TrackerTestAccess::Quality(p.tracker), 60.0 / 4.0);  // 500, 500, 100, 60

    TrackerTestAccess::Channel(p.tracker, 6).inSolution = 0;  // three positive weights left
    TrackerTestAccess::ComputeFixWeights(p.tracker);
    EXPECT_EQ(TrackerTestAccess::Quality(p.tracker), 0.0);
}

// Through the TDOA file: a fix of five channels gives a B line at the bat
// and C lines for the two oriented microphones; a fix of three channels only
// its P line and an empty line.
TEST(TrackerBatSolver, BatPositionFile) {
    ScratchFolder dir;
    Probe p(8);
    ASSERT_EQ(p.tracker.LoadArrayFile(dir.Write("site_Array.txt",
                                                "T\tArray Definition File\n"
                                                "M\t1\t0\t0\t1\nM\t2\t4\t0\t1\nM\t3\t4\t3\t1\nM\t4\t0\t3\t1\n"
                                                "M\t5\t2\t1.5\t2.25\nO\t1\t10\t45\nO\t3\t-5\t-135\n")),
              1);
    const Vec mics[5] = {{0, 0, 1}, {4, 0, 1}, {4, 3, 1}, {0, 3, 1}, {2, 1.5, 2.25}};
    const Vec bat{3.0, 4.0, 6.0};
    std::string tdoa = "T\tTDOA File\nP\tfix one\n";
    for (int k = 1; k <= 5; ++k) {
        const double ms = (Distance(bat, mics[k - 1]) - Distance(bat, mics[0])) / 344.0 * 1000.0;
        char buf[300];
        std::snprintf(buf, sizeof buf,
                      "C\t%d\t0\t%d\t8\t20240612 2130:45.000000\t5.0\t40.0\t60.0\t20\t20\t%+.3f\t0.0\t1.0\n", k,
                      k == 1 ? 1 : 0, -ms);
        tdoa += buf;
    }
    tdoa += "\nP\tfix two\nC\t1\t0\t1\t8\t20240612 2130:46.000000\t5.0\t40.0\t60.0\t20\t20\t0.0\t0.0\t1.0\n\n";
    const std::string bats = dir.path() + "n1_Bats.txt";
    ASSERT_EQ(p.tracker.ProcessTdoaFile(dir.Write("n1_TDOA.txt", tdoa), bats, ""), 1);
    std::istringstream out(qwtest::ReadFile(bats));
    std::string line;
    std::vector<std::string> b, c;
    std::string all;
    while (std::getline(out, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        all += line + "\n";
        if (line.rfind("B\t", 0) == 0) b.push_back(line);
        if (line.rfind("C\t", 0) == 0) c.push_back(line);
    }
    ASSERT_EQ(b.size(), 1u) << all;
    int fix = 0, micros = 0, others = 0;
    char date[16], time[16];
    Vec got;
    ASSERT_EQ(std::sscanf(b[0].c_str(), "B\t%d\t%15s %15s\t%d\t%d\t%lf\t%lf\t%lf", &fix, date, time, &micros, &others,
                          &got.x, &got.y, &got.z),
              8);
    EXPECT_EQ(fix, 1);
    EXPECT_EQ(others, 1);
    EXPECT_LT(Distance(got, bat), 0.02);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].substr(0, 12), "C\t    1\t  1\t");
    EXPECT_EQ(c[1].substr(0, 12), "C\t    1\t  3\t");
    EXPECT_NE(all.find("P\tfix two\n\n"), std::string::npos);
    const std::string info = qwtest::ReadFile(dir.path() + "n1_Bats_Info.txt");
    EXPECT_NE(info.find("Chosen\t"), std::string::npos);
    EXPECT_NE(info.find("DOPcheckT "), std::string::npos);
}
