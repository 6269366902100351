/*
 * Checks numerical routines against results worked out by hand: series smoothing, slopes in
 * octaves, roots of polynomials, rotations about the axes, and the spread of recorded time over
 * frequency bins. The tests share one constant calculator, so results travel through the arrays
 * and references passed in. For the bins, a small recording type builds the point arrays that the
 * distribution struct points into. Settings left in that struct carry over from one analysis to
 * the next.
 */
#include "core/VRcalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <vector>

namespace {

const VRcalc calc;

TEST(VRcalc, SmoothSeries) {
    // The ends stay, the points next to them take a mean of three and inner points a mean of five:
    // (0 + 1 + 4) / 3 = 5/3 and 30 / 5 = 6. The means use the original values although the result
    // goes back into the same array.
    std::vector<double> five = {0, 1, 4, 9, 16};
    calc.SmoothSeries(five.data(), 5);
    const double e5[] = {0, 5.0 / 3, 6, 29.0 / 3, 16};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(five[i], e5[i], 1e-12) << i;

    std::vector<double> four = {0, 1, 4, 9};
    calc.SmoothSeries(four.data(), 4);
    const double e4[] = {0, 5.0 / 3, 14.0 / 3, 9};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(four[i], e4[i], 1e-12) << i;

    std::vector<double> three = {3, 0, 0};
    calc.SmoothSeries(three.data(), 3);
    EXPECT_EQ(three, (std::vector<double>{3, 1, 0}));
    std::vector<double> two = {3, 0};
    calc.SmoothSeries(two.data(), 2);
    EXPECT_EQ(two, (std::vector<double>{3, 0}));
}

TEST(VRcalc, SlopesInOctavesPerSecond) {
    // At an interval of 40 a slope of 0.1 runs from 40.05 to 39.95 within one microsecond; the
    // factor 1e6 turns that into octaves per second.
    EXPECT_NEAR(calc.SlopeToOctaves(0.1, 40), 1e6 * std::log2(40.05 / 39.95), 1e-6);
    EXPECT_EQ(calc.SlopeToOctaves(0, 40), 0.0);

    // Two points: the plain difference.
    const int t2[] = {0, 100};
    double iv2[] = {50, 40};
    double s2[2] = {-1, -1};
    calc.ComputeSlopes(t2, iv2, 2, s2);
    EXPECT_EQ(s2[0], -1);  // never written
    EXPECT_NEAR(s2[1], calc.SlopeToOctaves(0.1, 40), 1e-9);

    // Intervals shrinking at a constant rate: smoothing keeps the line and
    // every slope is positive (rising frequency).
    const int t[] = {0, 100, 200, 300, 400};
    double iv[] = {50, 45, 40, 35, 30};
    double s[5] = {-1, 0, 0, 0, 0};
    calc.ComputeSlopes(t, iv, 5, s);
    EXPECT_EQ(s[0], -1);
    for (int a = 1; a < 5; ++a) {
        // ComputeSlopes smooths iv in place; on a straight line the means give the same values,
        // (50 + 45 + 40) / 3 = 45.
        EXPECT_NEAR(iv[a], 50 - 5 * a, 1e-12);
        EXPECT_NEAR(s[a], calc.SlopeToOctaves(0.05, iv[a]), 1e-6) << a;
        EXPECT_GT(s[a], 0);
    }
}

TEST(VRcalc, Quadratic) {
    // Starting at 9 shows that both outputs are written even when there is no real root.
    double x1 = 9, x2 = 9;
    EXPECT_EQ(calc.SolveQuadratic(-3, 2, x1, x2), 2);
    EXPECT_EQ(x1, 2);
    EXPECT_EQ(x2, 1);
    EXPECT_EQ(calc.SolveQuadratic(2, 1, x1, x2), 1);
    EXPECT_EQ(x1, -1);
    EXPECT_EQ(x2, -1);
    EXPECT_EQ(calc.SolveQuadratic(0, 1, x1, x2), 0);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(x2, 0);
}

TEST(VRcalc, Cubic) {
    double x[3];
    EXPECT_EQ(calc.SolveCubic(-6, 11, -6, x[0], x[1], x[2]), 3);
    EXPECT_NEAR(x[0], 3, 1e-9);
    EXPECT_NEAR(x[1], 2, 1e-9);
    EXPECT_NEAR(x[2], 1, 1e-9);
    EXPECT_EQ(calc.SolveCubic(0, 0, 0, x[0], x[1], x[2]), 1);
    EXPECT_EQ(x[0], 0);
    // This is (x + 2)(x - 1)^2: two distinct roots are counted, the single one comes first, and
    // the double one fills the last two outputs.
    EXPECT_EQ(calc.SolveCubic(0, -3, 2, x[0], x[1], x[2]), 2);
    EXPECT_NEAR(x[0], -2, 1e-9);
    EXPECT_NEAR(x[1], 1, 1e-9);
    EXPECT_NEAR(x[2], 1, 1e-9);
    // x^3 - 1: one real root.
    EXPECT_EQ(calc.SolveCubic(0, 0, -1, x[0], x[1], x[2]), 1);
    EXPECT_NEAR(x[0], 1, 1e-12);
    EXPECT_EQ(calc.SolveCubic(NAN, 0, 0, x[0], x[1], x[2]), 0);
}

// The first `count` outputs are all roots, and each distinct true root is
// among them. count -1: a multiple root may be reported from both factors.
void ExpectRoots(double a, double b, double c, double d, std::set<double> roots, int count) {
    // NAN compares false with everything, so an output that was counted but not written fails as
    // an unknown root.
    double x[4] = {NAN, NAN, NAN, NAN};
    const int n = calc.SolveQuartic(a, b, c, d, x[0], x[1], x[2], x[3]);
    if (count >= 0) {
        EXPECT_EQ(n, count) << a << " " << b << " " << c << " " << d;
    }
    for (int i = 0; i < std::min(n, 4); ++i) {
        const double v = x[i];
        const bool known = std::any_of(roots.begin(), roots.end(), [&](double r) { return std::fabs(r - v) < 1e-6; });
        EXPECT_TRUE(known) << "x" << i + 1 << " = " << v << " is not a root";
    }
    for (double r : roots) {
        const bool found = std::any_of(x, x + std::min(n, 4), [&](double v) { return std::fabs(r - v) < 1e-6; });
        EXPECT_TRUE(found) << "root " << r << " missing";
    }
}

TEST(VRcalc, Quartic) {
    double x[4];
    // Example with its order: biquadratic, roots of the larger z first.
    EXPECT_EQ(calc.SolveQuartic(0, -5, 0, 4, x[0], x[1], x[2], x[3]), 4);
    // With z = x^2 this is z^2 - 5z + 4, so z is 4 and then 1.
    EXPECT_NEAR(x[0], 2, 1e-12);
    EXPECT_NEAR(x[1], -2, 1e-12);
    EXPECT_NEAR(x[2], 1, 1e-12);
    EXPECT_NEAR(x[3], -1, 1e-12);
    // (x-1)(x-2)(x-3)(x-4): shifted biquadratic.
    EXPECT_EQ(calc.SolveQuartic(-10, 35, -50, 24, x[0], x[1], x[2], x[3]), 4);
    // Moved by 2.5, the roots lie at 1.5, -1.5, 0.5 and -0.5; the outer pair has the larger z and
    // comes first.
    EXPECT_NEAR(x[0], 4, 1e-9);
    EXPECT_NEAR(x[1], 1, 1e-9);
    EXPECT_NEAR(x[2], 3, 1e-9);
    EXPECT_NEAR(x[3], 2, 1e-9);

    // General case (resolvent cubic).
    ExpectRoots(-1, -19, 49, -30, {1, 2, 3, -5}, 4);          // (x-1)(x-2)(x-3)(x+5)
    ExpectRoots(-1, -10.75, -6.5, 6, {0.5, -1.5, -2, 4}, 4);  // (x-0.5)(x+1.5)(x+2)(x-4)
    ExpectRoots(1, -1, 1, -2, {1, -2}, 2);                    // (x-1)(x+2)(x^2+1)
    ExpectRoots(0, -9, 4, 12, {2, -1, -3}, 3);                // (x-2)^2(x+1)(x+3): double counted once
    ExpectRoots(-8, 18, 0, -27, {3, -1}, -1);                 // (x-3)^3(x+1)
    ExpectRoots(0, 0, 0, 1, {}, 0);                           // x^4 + 1
    ExpectRoots(0, 2, 0, 1, {}, 0);                           // (x^2+1)^2

    // Zero coefficients: d = 0 gives the root 0 and the cubic.
    ExpectRoots(-6, 11, -6, 0, {0, 1, 2, 3}, 4);
    EXPECT_EQ(calc.SolveQuartic(-6, 11, -6, 0, x[0], x[1], x[2], x[3]), 4);
    EXPECT_EQ(x[0], 0);
    // r = 0 with q != 0: y = 0, then the depressed cubic.
    ExpectRoots(2, -11.5, -0.5, 2.8125, {-0.5, 0.5, 2.5, -4.5}, 4);
    EXPECT_EQ(calc.SolveQuartic(2, -11.5, -0.5, 2.8125, x[0], x[1], x[2], x[3]), 4);
    EXPECT_EQ(x[0], -0.5);
    // r = 0 and q = 0: (x+1)^2(x-1)(x+3) gives -1, 1, -3 in that order.
    EXPECT_EQ(calc.SolveQuartic(4, 2, -4, -3, x[0], x[1], x[2], x[3]), 3);
    // With y = x + 1 this is y^2 (y^2 - 4): the double y = 0 counts once, then come 2 and -2.
    EXPECT_NEAR(x[0], -1, 1e-12);
    EXPECT_NEAR(x[1], 1, 1e-12);
    EXPECT_NEAR(x[2], -3, 1e-12);
    // q = 0 with one negative z: x^4 + 3x^2 - 4 = (x^2+4)(x^2-1).
    ExpectRoots(0, 3, 0, -4, {1, -1}, 2);
    // q = 0 with a double z: (x^2-1)^2 and (x^2+1)^2.
    ExpectRoots(0, -2, 0, 1, {1, -1}, 2);
}

TEST(VRcalc, Rotations) {
    // z lies along the axis and has to come back unchanged, hence the exact comparison; a positive
    // angle turns x towards y.
    double x = 1, y = 0, z = 5;
    calc.RotateAboutZ(&x, &y, &z, std::numbers::pi / 2);
    EXPECT_NEAR(x, 0, 1e-12);
    EXPECT_NEAR(y, 1, 1e-12);
    EXPECT_EQ(z, 5);
    x = 7, y = 1, z = 0;
    calc.RotateAboutX(&x, &y, &z, std::numbers::pi / 2);  // y turns into z
    EXPECT_EQ(x, 7);
    EXPECT_NEAR(y, 0, 1e-12);
    EXPECT_NEAR(z, 1, 1e-12);
    x = 0, y = 7, z = 1;
    calc.RotateAboutY(&x, &y, &z, std::numbers::pi / 2);  // z turns into x
    EXPECT_NEAR(x, 1, 1e-12);
    EXPECT_EQ(y, 7);
    EXPECT_NEAR(z, 0, 1e-12);
}

// A recording whose points carry given bins; one bin-0 point separates the
// groups so only same-bin steps count.
struct Recording {
    std::vector<int8_t> status;
    std::vector<int> times;
    std::vector<int> bins;
    void Add(int bin, int step) {
        // Status 2 marks a usable point; the later tests use 1 for one that is not.
        status.push_back(2);
        times.push_back(times.empty() ? 0 : times.back() + step);
        bins.push_back(bin);
    }
    // Only pointers are handed over, so the recording must outlive fd, and a later Add may move
    // the arrays and calls for a new Fill.
    void Fill(FrequencyDistribution& fd) {
        fd.status = status.data();
        fd.times = times.data();
        fd.binOfPoint = bins.data();
        // Leaves three points ahead, since a period looks two points back and a step needs the
        // period before it.
        fd.firstPoint = 3;
        fd.endPoint = static_cast<int>(times.size());
    }
};

TEST(VRcalc, FrequencyDistributionSpreadsStepsAcrossCrossedBins) {
    double edges[] = {0, 20, 23, 25, 30};
    double bins[5];
    FrequencyDistribution fd;
    fd.bins = bins;
    fd.binCount = 5;
    fd.binEdges = edges;
    fd.logarithmic = false;
    fd.binsPerUnit = 1e-5;
    fd.topPosition = 5;
    const int8_t status[] = {2, 2, 2, 2, 2};
    const int up[] = {0, 10, 20, 32, 46};    // period 22 (bin 1) -> 26 (bin 3), step 14
    const int down[] = {0, 10, 20, 36, 42};  // period 26 (bin 3) -> 22 (bin 1), step 6
    const int binOfUp[] = {0, 0, 0, 1, 3};
    const int binOfDown[] = {0, 0, 0, 3, 1};
    fd.status = status;
    fd.firstPoint = 4;
    fd.endPoint = 5;

    fd.times = up;
    fd.binOfPoint = binOfUp;
    calc.AnalyseFrequencyDistribution(fd);
    // The period goes from 22 to 26, of which 1 lies in bin 1, 2 in bin 2 and 1 in bin 3; the step
    // of 14 is shared in that ratio, 3.5, 7 and 3.5.
    EXPECT_NEAR(bins[1], 3.5, 1e-12);
    EXPECT_NEAR(bins[2], 7, 1e-12);
    EXPECT_NEAR(bins[3], 3.5, 1e-12);

    fd.times = down;
    fd.binOfPoint = binOfDown;
    // The bins are cleared first, so the earlier shares do not add up with these.
    calc.AnalyseFrequencyDistribution(fd);
    EXPECT_NEAR(bins[1], 1.5, 1e-12);
    EXPECT_NEAR(bins[2], 3, 1e-12);
    EXPECT_NEAR(bins[3], 1.5, 1e-12);
    EXPECT_EQ(bins[0] + bins[4], 0);
}

TEST(VRcalc, FrequencyDistributionPeakAndWidths) {
    Recording rec;
    for (int i = 0; i < 3; ++i) rec.Add(0, 1);
    // The step of 8 between two bin-3 points puts 8 into bin 3; the pairs below put 4 into bins 2
    // and 4.
    rec.Add(3, 1), rec.Add(3, 8), rec.Add(0, 1);
    rec.Add(2, 1), rec.Add(2, 4), rec.Add(0, 1);
    rec.Add(4, 1), rec.Add(4, 4);
    rec.status[1] = 1;  // unusable points elsewhere change nothing
    std::vector<double> edges(8, 0.0);
    double bins[8];
    FrequencyDistribution fd;
    fd.bins = bins;
    fd.binCount = 8;
    fd.binEdges = edges.data();
    fd.logarithmic = false;
    fd.binsPerUnit = 1e-5;  // one bin per 0.1 kHz
    fd.topPosition = 8;     // bin r at (7.5 - r) * 0.1 kHz
    rec.Fill(fd);

    calc.AnalyseFrequencyDistribution(fd);
    EXPECT_EQ(std::vector<double>(bins, bins + 8), (std::vector<double>{0, 0, 4, 8, 4, 0, 0, 0}));
    EXPECT_EQ(fd.peakValue, 8);
    EXPECT_NEAR(fd.peakFrequency, 0.45, 1e-12);
    // Widths are interpolated between bins. Half the peak, 4, is met at bins 2 and 4, a width of 2
    // bins. A quarter, 2, is met at 1.5 and 4.5, and an eighth, 1, at 1.25 and 4.75: 3 and 3.5
    // bins.
    EXPECT_NEAR(fd.widthHalf, 0.20, 1e-12);
    EXPECT_NEAR(fd.widthQuarter, 0.30, 1e-12);
    EXPECT_NEAR(fd.widthEighth, 0.35, 1e-12);

    fd.scaleByFrequency = true;
    calc.AnalyseFrequencyDistribution(fd);
    EXPECT_NEAR(bins[3], 8 * 450.0, 1e-9);
    EXPECT_NEAR(fd.peakValue, 3600, 1e-9);

    fd.scaleByFrequency = false;
    fd.smoothing = 1;
    calc.AnalyseFrequencyDistribution(fd);
    // Bins 1 to 4 become means of three: bin 3 is (4 + 8 + 4) / 3. Bin 5 keeps its raw 0.
    const double smoothed[] = {0, 4.0 / 3, 4, 16.0 / 3, 4, 0, 0, 0};
    for (int r = 0; r < 8; ++r) EXPECT_NEAR(bins[r], smoothed[r], 1e-12) << r;

    fd.smoothing = 2;
    calc.AnalyseFrequencyDistribution(fd);
    const double five[] = {0, 0, 16.0 / 5, 8, 4, 0, 0, 0};  // only bin 2 (2 .. binCount - 6)
    for (int r = 0; r < 8; ++r) EXPECT_NEAR(bins[r], five[r], 1e-12) << r;

    // Logarithmic scale: bin r at 10^((t - r - 0.5) / u) millihertz.
    fd.smoothing = 0;
    fd.logarithmic = true;
    fd.binsPerUnit = 10;
    fd.topPosition = 80;
    calc.AnalyseFrequencyDistribution(fd);
    EXPECT_NEAR(fd.peakFrequency, std::pow(10.0, 7.65) / 1e6, 1e-9);
}

TEST(VRcalc, FrequencyDistributionWithoutUsablePoints) {
    Recording rec;
    for (int i = 0; i < 6; ++i) rec.Add(2, 5);
    for (auto& s : rec.status) s = 1;
    double edges[4] = {};
    double bins[4] = {9, 9, 9, 9};
    FrequencyDistribution fd;
    fd.bins = bins;
    fd.binCount = 4;
    fd.binEdges = edges;
    // Old results of 7, like the 9 in the bins, must be overwritten with 0 when no point is
    // usable.
    fd.peakValue = fd.peakFrequency = fd.widthHalf = fd.widthQuarter = fd.widthEighth = 7;
    rec.Fill(fd);
    calc.AnalyseFrequencyDistribution(fd);
    EXPECT_EQ(std::vector<double>(bins, bins + 4), std::vector<double>(4, 0.0));
    EXPECT_EQ(fd.peakValue, 0);
    EXPECT_EQ(fd.peakFrequency, 0);
    EXPECT_EQ(fd.widthHalf + fd.widthQuarter + fd.widthEighth, 0);
}

TEST(VRcalc, FrequencyDistributionOfASingleBinStaysInBounds) {
    Recording rec;
    for (int i = 0; i < 5; ++i) rec.Add(0, 5);
    for (auto& b : rec.bins) b = 0;
    rec.Add(0, 5);
    double edges[1] = {0};
    // With a single element, index 0 is the only one the analysis may touch.
    double bins[1];
    FrequencyDistribution fd;
    fd.bins = bins;
    fd.binCount = 1;
    fd.binEdges = edges;
    rec.Fill(fd);
    calc.AnalyseFrequencyDistribution(fd);  // bin 0 never counts: nothing found
    EXPECT_EQ(fd.peakValue, 0);
}

}  // namespace
