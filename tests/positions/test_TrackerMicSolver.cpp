/*
 * Feeds small generated array files to the tracker and compares what it works out with geometry
 * computed here independently. Microphone positions are recovered from mutual distances,
 * orientations from azimuth and elevation lines, and the plane fit and the plausibility check are
 * called directly. Most tests follow one path: build the text, write it to a scratch folder, load
 * it into a fresh Probe, then query the tracker and sometimes search the information file it
 * leaves beside the input. Microphone numbers start at 1 in the files and the tracker, while the
 * vectors and arrays here start at 0, hence the many k - 1 indices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <numbers>

#include "TrackerTestSupport.h"

#include "tests/support/FileBytes.h"

using namespace trackertest;

namespace {

const char* const kTitle = "T\tMicrophone Position File\n";

// Microphones spread over a field, at heights of half a metre to three metres.
std::vector<Vec> RandomArray(int count, unsigned seed) {
    // The generator is seeded explicitly, so a failing array can be produced again from the count
    // and seed shown in the trace.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> across(-6.0, 6.0), height(0.5, 3.0);
    std::vector<Vec> mics(static_cast<std::size_t>(count));
    // A braced list is evaluated from left to right, so the three draws go to x, y and z in that
    // order.
    for (Vec& m : mics) m = {across(rng), across(rng), height(rng)};
    return mics;
}

// The positions the alignment must give: origin at x = y = 0, the axis
// microphone on +y, the plane microphone at x >= 0, heights unchanged.
std::vector<Vec> Aligned(const std::vector<Vec>& mics, int origin, int axis, int plane) {
    const Vec o = mics[static_cast<std::size_t>(origin - 1)];
    const Vec a = mics[static_cast<std::size_t>(axis - 1)];
    const double turn = std::atan2(a.x - o.x, a.y - o.y);  // brings the axis microphone onto +y
    std::vector<Vec> out;
    for (const Vec& m : mics) {
        const double dx = m.x - o.x, dy = m.y - o.y;
        // With the axis microphone at dx = 3, dy = 4 the sine of turn is 0.6 and the cosine 0.8.
        // That gives x = 2.4 - 2.4 = 0 and y = 1.8 + 3.2 = 5, its full horizontal distance on +y.
        out.push_back({dx * std::cos(turn) - dy * std::sin(turn), dx * std::sin(turn) + dy * std::cos(turn), m.z});
    }
    // Distances fit a layout and its mirror image equally well. The sign of the plane microphone's
    // x picks one of the two, and the whole array has to flip with it.
    if (out[static_cast<std::size_t>(plane - 1)].x < 0)
        for (Vec& m : out) m.x = -m.x;
    return out;
}

// Every distance both ways round, each height, then the F line.
std::string DistanceFile(const std::vector<Vec>& mics, const std::string& fixing, bool heights = true) {
    std::string text = kTitle;
    const int n = static_cast<int>(mics.size());
    for (int i = 1; i <= n && heights; ++i)
        text += "z\t" + std::to_string(i) + "\t" + Num(mics[static_cast<std::size_t>(i - 1)].z) + "\n";
    // Each pair is written as i to j and as j to i, so five microphones give 20 D lines.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            if (i != j)
                text += "D\t" + std::to_string(i) + "\t" + std::to_string(j) + "\t" +
                        Num(Distance(mics[static_cast<std::size_t>(i - 1)], mics[static_cast<std::size_t>(j - 1)])) +
                        "\n";
    return text + fixing;
}

}  // namespace

TEST(TrackerMicSolver, ExactDistancesGiveThePositionsBackWithinAMillimetre) {
    ScratchFolder dir;
    for (int n = 5; n <= 8; ++n)
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("microphones " + std::to_string(n) + " seed " + std::to_string(seed));
            // Adding the count to ten times the seed gives each of the twelve arrays its own
            // random sequence, from 15 up to 38.
            const std::vector<Vec> mics = RandomArray(n, seed * 10 + static_cast<unsigned>(n));
            const std::string path = dir.Write("array.MicPos.txt", DistanceFile(mics, "F\t1\t2\t3\n"));
            Probe p(n);
            // Solved but not yet in a reference frame: read to the end, array not ready.
            ASSERT_EQ(p.tracker.LoadArrayFile(path), 0);
            // The arguments 1, 2 and 3 must match the F line written above, which names the
            // origin, axis and plane microphones in that order.
            const std::vector<Vec> want = Aligned(mics, 1, 2, 3);
            for (int k = 1; k <= n; ++k) {
                Vec got;
                p.tracker.GetMicPosition(k, got.x, got.y, got.z);
                EXPECT_LT(Distance(got, want[static_cast<std::size_t>(k - 1)]), 0.001) << "mic " << k;
            }
            // The fixing coordinates are exact.
            Vec o, a;
            p.tracker.GetMicPosition(1, o.x, o.y, o.z);
            p.tracker.GetMicPosition(2, a.x, a.y, a.z);
            EXPECT_EQ(o.x, 0.0);
            EXPECT_EQ(o.y, 0.0);
            EXPECT_EQ(a.x, 0.0);
            EXPECT_GT(a.y, 0.0);
            // The information file is named after the array file: array.MicPos.txt gives
            // array_Info.txt, whereas az_MicPos.txt in the next test gives az_MicPos_Info.txt.
            const std::string info = qwtest::ReadFile(dir.path() + "array_Info.txt");
            EXPECT_NE(info.find("Mic Positions calculated successfully\r\n"), std::string::npos);
        }
}

namespace {

// Microphone 1 at 1 m height is the one to orient; the others give the
// aiming spot S = (6, 4, 1.2) by their distances from it.
const Vec kSpot = {6, 4, 1.2};
// Microphones 2, 3 and 4 span the upright plane x + y = 5, which passes between microphone 1 and
// the spot. Their three distances therefore fit two points, the spot and its mirror image.
// Microphone 5 lies off that plane, so its distance can tell the two apart.
const Vec kMics[7] = {{0, 0, 1}, {5, 0, 0}, {5, 0, 3}, {0, 5, 0}, {-4, -3, 2}, {3, -4, 2.5}, {0, 5, 1}};

std::string AzimuthFile(const std::string& lines) {
    std::string text = kTitle;
    // Microphone 8 gets no M line, although the tracker below has room for it; the case that
    // orients it relies on this.
    for (int k = 1; k <= 7; ++k)
        text += "M\t" + std::to_string(k) + "\t" + Num(kMics[k - 1].x) + "\t" + Num(kMics[k - 1].y) + "\t" +
                Num(kMics[k - 1].z) + "\n";
    return text + lines;
}

std::string SpotDistance(int k, double error = 0.0) {
    return "A\t1\t" + std::to_string(k) + "\t" + Num(Distance(kSpot, kMics[k - 1]) + error) + "\n";
}

// Microphone 1 stands at x = y = 0, so the azimuth of a point is simply atan2(y, x), counted from
// +x towards +y.
const double kToSpot = std::atan2(4.0, 6.0) * 180.0 / std::numbers::pi;  // 33.69 degrees
// The spot has x + y = 10 against 5 on the plane, so mirroring takes 5 off both coordinates: (6,
// 4) becomes (1, -1), which lies at -45 degrees.
const double kToMirror = -45.0;  // the spot mirrored through the plane of 2, 3 and 4

}  // namespace

TEST(TrackerMicSolver, AzimuthLines) {
    ScratchFolder dir;
    struct Case {
        std::string lines;
        bool oriented;
        double azimuth;  // degrees
        // Null means that the information file is not searched for this case.
        const char* info;
    };
    // Microphones 2 and 7 (same height as 1) for the two-distance forms.
    const std::string inPlane = "A\t1\t2\t" + Num(Distance({6, 4, 1}, {5, 0, 0})) + "\n";
    // An A line or a group of them sets the azimuth, and the E line for the same microphone
    // completes the orientation. "=" aims straight at microphone 2, which lies on +x, hence 0
    // degrees. L and r aim 1.0 to the left or right of it at a distance of 5, hence plus or minus
    // 11.31 degrees. After three distances ">" selects the spot and "<" its mirror image.
    const Case cases[] = {
        {"A\t1\t33.5\nE\t1\t10\n", true, 33.5, "Mic 1 Elevation  10.0 Azimuth  33.5 degrees\r\n"},
        {"A\t1\t=\t2\nE\t1\t10\n", true, 0.0, nullptr},
        {"A\t1\t2\tL\t1.0\nE\t1\t10\n", true, std::atan2(1.0, 5.0) * 180.0 / std::numbers::pi, nullptr},
        {"A\t1\t2\tr\t1.0\nE\t1\t10\n", true, -std::atan2(1.0, 5.0) * 180.0 / std::numbers::pi, nullptr},
        {SpotDistance(2) + SpotDistance(3) + SpotDistance(4) + "A\t1\t>\nE\t1\t10\n", true, kToSpot,
         "Distances specified for mics 2, 3 and 4\r\n"},
        {SpotDistance(2) + SpotDistance(3) + SpotDistance(4) + "A\t1\t<\nE\t1\t10\n", true, kToMirror, nullptr},
        {SpotDistance(2) + SpotDistance(3) + SpotDistance(4) + SpotDistance(5) + "A\t1\t>\nE\t1\t10\n", true, kToSpot,
         "Solutions "},
        {SpotDistance(2) + SpotDistance(3) + SpotDistance(4) + SpotDistance(5) + SpotDistance(6) +
             "A\t1\t>\nE\t1\t10\n",
         true, kToSpot, "Averror=  0.000   Used    \r\n"},
        // Errors: each clears the azimuth state, so the E line finds nothing ready.
        {SpotDistance(2) + SpotDistance(3) + SpotDistance(4) + SpotDistance(5, 1.0) + "A\t1\t>\nE\t1\t10\n", false, 0.0,
         "No solutions useable\r\nAzimuth of mic 1 NOT FOUND !\r\n*** ERROR! *** No azimuth solution for mic 1\r\n"},
        {SpotDistance(2) + "A\t1\t>\nE\t1\t10\n", false, 0.0, "Found 1 specifying distances\r\n"},
        {"A\t1\t33.5\nE\t2\t10\n", false, 0.0, "*** ERROR! *** Elevation for wrong mic ( 2 instead of 1 )\r\n\r\n"},
        {"E\t1\t10\n", false, 0.0, "*** ERROR! *** Elevation, but azimuth not ready for mic 1\r\n\r\n"},
        {"A\t8\t33.5\nE\t8\t10\n", false, 0.0, "*** ERROR! *** Don't have Reference frame for mic 8\r\n"},
        {SpotDistance(2) + "A\t3\t2\t4.0\n", false, 0.0, "*** ERROR! *** Azimuth for wrong mic ( 3 instead of 1 )\r\n"},
        {"A\t1\t2\t3\t4\t5\n", false, 0.0, "*** ERROR! *** Azimuth error - invalid line\r\n"},
        {"A\t1\t2\tQ\t1.0\n", false, 0.0, "*** ERROR! *** Azimuth error - invalid line\r\n"},
        {"A\t1\t9\t1.0\n", false, 0.0, "*** ERROR! *** Azimuth error - invalid line\r\n"},
        {"O\t1\t10\n", false, 0.0, "*** ERROR! *** Orientation error - invalid line\r\n\r\n"},
        {"E\t1\n", false, 0.0, "*** ERROR! *** Elevation error - invalid line\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // A fresh tracker for each case keeps an azimuth left pending by one set of lines from
        // reaching the next.
        Probe p(8);
        p.tracker.LoadArrayFile(dir.Write("az_MicPos.txt", AzimuthFile(c.lines)));
        double elevation = 0.0, azimuth = 0.0;
        EXPECT_EQ(p.tracker.GetMicOrientation(1, elevation, azimuth), c.oriented ? 1 : 0);
        // Angles come back in radians. A refused orientation must read as 0 for both of them. The
        // azimuth has the wider tolerance because it may be solved from distances that went
        // through text.
        EXPECT_NEAR(azimuth * 180.0 / std::numbers::pi, c.azimuth, 1e-6);
        EXPECT_NEAR(elevation * 180.0 / std::numbers::pi, c.oriented ? 10.0 : 0.0, 1e-12);
        if (c.info) {
            EXPECT_NE(qwtest::ReadFile(dir.path() + "az_MicPos_Info.txt").find(c.info), std::string::npos);
        }
    }
}

TEST(TrackerMicSolver, TwoDistancesInThePlaneOfTheMicrophones) {
    // Microphones 1, 2 (5, 0) and 7 (0, 5), all at 1 m: "+" takes the spot
    // on microphone 1's side of the line from 2 to 7, "-" the other side.
    ScratchFolder dir;
    const Vec spot{6, 4, 1};
    // The distances are the roots of 17 and 37. The mirror point (1, -1) has exactly the same two,
    // so only the sign on the last A line decides between them.
    const std::string lines =
        "A\t1\t2\t" + Num(Distance(spot, {5, 0, 1})) + "\nA\t1\t7\t" + Num(Distance(spot, kMics[6])) + "\n";
    // This test writes its own M lines because microphone 2 stands at height 0 in kMics, and here
    // all three must share one height.
    std::string text = std::string(kTitle) + "M\t1\t0\t0\t1\nM\t2\t5\t0\t1\nM\t7\t0\t5\t1\n";
    for (auto [mode, want] : {std::pair{'-', kToSpot}, {'+', kToMirror}}) {
        Probe p(8);
        p.tracker.LoadArrayFile(dir.Write("two_MicPos.txt", text + lines + "A\t1\t" + mode + "\nE\t1\t0\n"));
        double elevation = 0.0, azimuth = 0.0;
        ASSERT_EQ(p.tracker.GetMicOrientation(1, elevation, azimuth), 1) << mode;
        EXPECT_NEAR(azimuth * 180.0 / std::numbers::pi, want, 1e-6) << mode;
    }
}

TEST(TrackerMicSolver, PlaneFitAgreesWithLeastSquares) {
    // Reference coefficients from numpy's lstsq (tests/data/positions).
    std::ifstream in(QW_TEST_DATA "/positions/matrix_fixture.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int planes = 0;
    while (std::getline(in, line)) {
        // The number reads below stop before their line end, so the next getline returns an empty
        // rest. This test skips it along with any other line that starts no plane.
        if (line.rfind("plane ", 0) != 0) continue;
        const int count = std::stoi(line.substr(6));
        std::vector<double> x(static_cast<std::size_t>(count)), y(x), z(x);
        for (std::size_t i = 0; i < x.size(); ++i) in >> x[i] >> y[i] >> z[i];
        double want[3];
        in >> want[0] >> want[1] >> want[2];
        double a = 0.0, b = 0.0, c = 0.0;
        // The fitted plane is z = a * x + b * y + c.
        ASSERT_EQ(Tracker::FitPlane(count, x.data(), y.data(), z.data(), a, b, c), 1) << count;
        EXPECT_NEAR(a, want[0], 1e-10) << count;
        EXPECT_NEAR(b, want[1], 1e-10) << count;
        EXPECT_NEAR(c, want[2], 1e-9) << count;
        ++planes;
    }
    // Without this count a fixture with no plane lines would pass unnoticed.
    EXPECT_EQ(planes, 4);  // 3, 4, 5 and 8 points

    // Two points: the plane holds their line and is level across it.
    const double x2[2] = {0, 1}, y2[2] = {0, 0}, z2[2] = {0, 1};
    // Starting at 9 shows that the fit writes all three coefficients.
    double a = 9, b = 9, c = 9;
    ASSERT_EQ(Tracker::FitPlane(2, x2, y2, z2, a, b, c), 1);
    EXPECT_NEAR(a, 1.0, 1e-15);
    EXPECT_NEAR(b, 0.0, 1e-15);
    EXPECT_NEAR(c, 0.0, 1e-15);
    // Degenerate sets fail with z = 0.
    const double xs[4] = {0, 1, 2, 3}, ys[4] = {0, 1, 2, 3}, zs[4] = {1, 2, 3, 5};
    for (int count : {3, 4}) {
        EXPECT_EQ(Tracker::FitPlane(count, xs, ys, zs, a, b, c), 0);
        EXPECT_EQ(a + b + c, 0.0);
    }
    // Two equal points do not even define a line.
    const double same[2] = {1, 1};
    EXPECT_EQ(Tracker::FitPlane(2, same, same, same, a, b, c), 0);
    // The single point is x = y = 0 with z = 5, taken from the end of zs, so c must be 5 whatever
    // the slopes are.
    ASSERT_EQ(Tracker::FitPlane(1, xs, ys, zs + 3, a, b, c), 1);
    EXPECT_EQ(c, 5.0);
}

TEST(TrackerMicSolver, PlausibleBatPositions) {
    ScratchFolder dir;
    const std::string five =
        std::string(kTitle) + "M\t1\t0\t0\t1\nM\t2\t4\t0\t1\nM\t3\t4\t3\t1\nM\t4\t0\t3\t1\nM\t5\t2\t1\t1\n";
    {
        Probe p(3);
        p.tracker.LoadArrayFile(
            dir.Write("three_MicPos.txt", std::string(kTitle) + "M\t1\t0\t0\t1\nM\t2\t4\t0\t1\nM\t3\t4\t3\t1\n"));
        EXPECT_FALSE(p.tracker.IsPlausible(2, 2, 5));  // three microphones are too few
    }
    struct Case {
        const char* plane;
        double z;
        bool plausible;
    };
    // The P line sets a limit at z = 2, and the limit itself fails under both signs. Without a P
    // line, heights above and below the array both pass.
    const Case cases[] = {
        {"", 5.0, true},           {"", -5.0, true},         {"P\t2\t>\n", 5.0, true},  {"P\t2\t>\n", 2.0, false},
        {"P\t2\t>\n", 1.0, false}, {"P\t2\t<\n", 1.0, true}, {"P\t2\t<\n", 2.0, false}, {"P\t2\t<\n", 5.0, false},
    };
    for (const Case& c : cases) {
        Probe p(5);
        p.tracker.LoadArrayFile(dir.Write("five_MicPos.txt", five + c.plane));
        EXPECT_EQ(p.tracker.IsPlausible(2, 2, c.z), c.plausible) << c.plane << c.z;
    }
    Probe p(5);
    p.tracker.LoadArrayFile(dir.Write("five_MicPos.txt", five));
    // At x = 299 all five microphones are in range, the farthest at about 299.02 m. At x = 302
    // microphone 5 is 300 m away along x and 1 m along y, which puts it just outside.
    EXPECT_TRUE(p.tracker.IsPlausible(299, 0, 1));
    EXPECT_FALSE(p.tracker.IsPlausible(302, 0, 1));  // only microphones 2 and 3 within 300 m
}
