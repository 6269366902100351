// The array recording's road to bat positions: a ZCA recording of bats at
// known positions, heard by a known microphone array, written by the ZCA
// writer; "Output Delays" turns it into a TDOA file; the array goes through
// the tracker's array definition file; the tracker solves every fix and its
// bat position file gives the positions back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/ZCAfile.h"
#include "positions/Tracker.h"
#include "tests/zca/ZcaTestSupport.h"
#include "tests/support/ScratchDir.h"
#include "zca/ZcaArrayExports.h"
#include "zca/ZcaFrequencyLayout.h"

namespace arraytotracker {

struct Point {
    double x = 0, y = 0, z = 0;
};

double Distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// The point r metres from `from` in a direction (degrees), to the millimetre
// (the array definition file keeps millimetres).
Point Toward(const Point& from, double r, double azimuth, double elevation) {
    const double a = azimuth * M_PI / 180, e = elevation * M_PI / 180;
    auto mm = [](double v) { return std::round(v * 1000) / 1000; };
    return {mm(from.x + r * std::cos(e) * std::cos(a)), mm(from.y + r * std::cos(e) * std::sin(a)),
            mm(from.z + r * std::sin(e))};
}

// Dots of a ZCA file: microseconds after its start -> channels.
using ChannelDots = std::map<int64_t, std::vector<int>>;

// `count` dots `step` microseconds apart from `at` on a channel.
void Tone(ChannelDots& dots, int channel, int64_t at, int64_t step, int count) {
    for (int i = 0; i < count; ++i) dots[at + i * step].push_back(channel);
}

std::string WriteZca(const std::string& path, const VRT64& start, const ChannelDots& dots) {
    std::vector<zcatest::Rec> records;
    for (const auto& [at, channels] : dots) records.push_back({at, channels});
    return zcatest::WriteZca(path, 8, start, records);
}

std::vector<std::string> Lines(const std::string& path, char kind) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] == kind) out.push_back(l.substr(0, l.find('\r')));
    return out;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');) out.push_back(f);
    return out;
}

}  // namespace arraytotracker

using namespace arraytotracker;

// Channel 1 hears the 40 kHz sync tone at each emission; channels 3 to 8
// hear the bat's 50 kHz call after its travel time. The microphones lie at
// distances that put the delays inside the export's windows.
TEST(ZcaArrayToTracker, OutputDelaysGivesTheBatPositionsBack) {
    qwtest::ScratchDir dir("zcatrack");
    constexpr double kSound = 344.0;  // the tracker's speed of sound without a weather file
    const Point bat{1.5, 2.0, 3.0};
    // Channel: distance from the first bat position (m), azimuth, elevation.
    struct Placement {
        double r, azimuth, elevation;
    };
    const Placement place[9] = {{},          {3.0, 0, -90},   {4.0, 45, -30},   {10.3, 0, -20}, {10.5, 120, -25},
                                {10.8, 240, -15}, {7.7, 60, -40}, {5.6, 180, -10}, {5.6, 300, 10}};
    std::vector<Point> mic(9);
    Tracker array(8);
    for (int k = 1; k <= 8; ++k) {
        mic[size_t(k)] = Toward(bat, place[k].r, place[k].azimuth, place[k].elevation);
        ASSERT_EQ(array.SetMicPosition(k, mic[size_t(k)].x, mic[size_t(k)].y, mic[size_t(k)].z), 1);
        ASSERT_EQ(array.SetOrientation(k, 20.0, 45.0 * k - 180), 1);
    }
    const std::string arrayPath = dir.File("pond_Array.txt");
    ASSERT_EQ(array.SaveArrayDefinition(arrayPath), 1);

    // Three calls half a second apart from three nearby positions.
    const std::vector<Point> bats = {bat, {1.7, 1.9, 3.1}, {1.35, 2.2, 2.9}};
    const VRT64 start(2024, 7, 3, 22, 0, 0, 0);
    ChannelDots dots;
    std::vector<int64_t> emitted;
    for (size_t n = 0; n < bats.size(); ++n) {
        const int64_t te = 1'000'000 + int64_t(n) * 500'000;
        emitted.push_back(te);
        Tone(dots, 1, te, 100, 10);  // 40 kHz at ratio 8: 200 us over two intervals
        for (int k = 3; k <= 8; ++k) {
            const double travel = Distance(bats[n], mic[size_t(k)]) / kSound * 1e6;
            Tone(dots, k, te + std::llround(travel), 80, 20);  // 50 kHz
        }
    }
    const std::string zca = WriteZca(dir.File("pond.zca"), start, dots);
    ASSERT_FALSE(zca.empty());

    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    const auto table = ZcaFrequencyLayout::Make(10'000'000, 200'000'000, true, 200, f);
    ZcaPassContext pass{&f, 0, nullptr, {}};
    ASSERT_EQ(ZcaArrayExports::ExportTdoa(pass, table), ZcaArrayExports::Success);
    const std::string tdoa = ZcaArrayExports::TdoaPath(zca);
    // Every channel of every call was captured inside its window.
    const auto channelLines = Lines(tdoa, 'C');
    ASSERT_EQ(channelLines.size(), 8 * bats.size());
    for (const std::string& line : channelLines) {
        const auto c = Fields(line);
        if (std::stoi(c[1]) >= 3) {
            EXPECT_EQ(c[2], "0") << line;
        }
    }

    Tracker tracker(8);
    std::vector<std::string> messages;
    tracker.SetNotifier([&](const std::string& text, bool) { messages.push_back(text); });
    ASSERT_EQ(tracker.LoadArrayFile(arrayPath), 1);
    const std::string batPath = dir.File("pond_Bats.txt");
    ASSERT_EQ(tracker.ProcessTdoaFile(tdoa, batPath, ""), 1);
    EXPECT_TRUE(messages.empty()) << messages.front();

    // One B line per call: the position (written to the centimetre) and the
    // emission time. Arrival times are whole microseconds, so each channel's
    // time is off by up to half a microsecond; the B line's time dilution
    // says how far 10 us on one channel moves the position.
    const auto fixes = Lines(batPath, 'B');
    ASSERT_EQ(fixes.size(), bats.size());
    for (size_t n = 0; n < bats.size(); ++n) {
        SCOPED_TRACE(n);
        const auto b = Fields(fixes[n]);
        ASSERT_EQ(b.size(), 15u) << fixes[n];
        const double dilution = std::stod(b[9]) / 100;  // m per 10 us on one channel
        const double tolerance = 0.005 + 4 * 0.5 * dilution / 10;
        EXPECT_LT(tolerance, 0.02);
        EXPECT_NEAR(std::stod(b[5]), bats[n].x, tolerance);
        EXPECT_NEAR(std::stod(b[6]), bats[n].y, tolerance);
        EXPECT_NEAR(std::stod(b[7]), bats[n].z, tolerance);
        // The channels' times are those of their third dot (two 80 us
        // intervals into the call), so the emission comes out 160 us late.
        const VRT64 expected = start + VRT64(emitted[n] + 160);
        EXPECT_EQ(b[2], " " + expected.Format("YYYY/MM/DD hh:mm:ss"));
        EXPECT_NEAR(std::stod(b[3]), expected.GetMicrosecond(), 2.0);
    }
    double x, y, z;
    tracker.GetBatPosition(x, y, z);
    EXPECT_NEAR(Distance({x, y, z}, bats.back()), 0, 0.005);
}
