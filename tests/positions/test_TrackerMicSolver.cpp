#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "TrackerTestSupport.h"

using namespace trackertest;

namespace {

const char* const kTitle = "T\tMicrophone Position File\n";

// Microphones spread over a field, at heights of half a metre to three metres.
std::vector<Vec> RandomArray(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> across(-6.0, 6.0), height(0.5, 3.0);
    std::vector<Vec> mics(static_cast<std::size_t>(count));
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
        out.push_back({dx * std::cos(turn) - dy * std::sin(turn), dx * std::sin(turn) + dy * std::cos(turn), m.z});
    }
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
            const std::vector<Vec> mics = RandomArray(n, seed * 10 + static_cast<unsigned>(n));
            const std::string path = dir.Write("array.MicPos.txt", DistanceFile(mics, "F\t1\t2\t3\n"));
            Probe p(n);
            // Solved but not yet in a reference frame: read to the end, array not ready.
            ASSERT_EQ(p.tracker.LoadArrayFile(path), 0);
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
            const std::string info = Slurp(dir.path() + "array_Info.txt");
            EXPECT_NE(info.find("Mic Positions calculated successfully\r\n"), std::string::npos);
        }
}
