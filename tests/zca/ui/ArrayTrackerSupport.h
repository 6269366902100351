#pragma once
// Bats at known positions heard by a known microphone array: the array saved
// as the tracker's array definition file, the recording's dots, and the
// tracker run over a TDOA file. Shared by the array tests and the season's
// chain test, so both solve through the same geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <numbers>

#include "positions/Tracker.h"
#include "tests/zca/ZcaTestSupport.h"

namespace arraytotracker {

struct Point {
    double x = 0, y = 0, z = 0;
};

inline double Distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// The point r metres from `from` in a direction (degrees), to the millimetre
// (the array definition file keeps millimetres).
inline Point Toward(const Point& from, double r, double azimuth, double elevation) {
    const double a = azimuth * std::numbers::pi / 180, e = elevation * std::numbers::pi / 180;
    auto mm = [](double v) { return std::round(v * 1000) / 1000; };
    return {mm(from.x + r * std::cos(e) * std::cos(a)), mm(from.y + r * std::cos(e) * std::sin(a)),
            mm(from.z + r * std::sin(e))};
}

// Dots of a ZCA file: microseconds after its start -> channels.
using ChannelDots = std::map<int64_t, std::vector<int>>;

// `count` dots `step` microseconds apart from `at` on a channel.
inline void Tone(ChannelDots& dots, int channel, int64_t at, int64_t step, int count) {
    for (int i = 0; i < count; ++i) dots[at + i * step].push_back(channel);
}

inline std::string WriteZca(const std::string& path, const VRT64& start, const ChannelDots& dots) {
    std::vector<zcatest::Rec> records;
    for (const auto& [at, channels] : dots) records.push_back({at, channels});
    return zcatest::WriteZca(path, 8, start, records);
}

inline std::vector<std::string> Lines(const std::string& path, char kind) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] == kind) out.push_back(l.substr(0, l.find('\r')));
    return out;
}

inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');) out.push_back(f);
    return out;
}

// The array of the tests: eight microphones around the first bat position,
// at distances that put the channels of "Output Delays" inside their delay
// windows, oriented, and saved as the tracker's array definition file.
struct Array {
    static constexpr double kSound = 344.0;  // the tracker's speed of sound without a weather file
    Point bat{1.5, 2.0, 3.0};
    std::vector<Point> mic = std::vector<Point>(9);
    std::string path;

    explicit Array(const std::string& file) : path(file) {
        // Channel: distance from the bat (m), azimuth, elevation.
        struct Placement {
            double r, azimuth, elevation;
        };
        const Placement place[9] = {{},
                                    {3.0, 0, -90},
                                    {4.0, 45, -30},
                                    {10.3, 0, -20},
                                    {10.5, 120, -25},
                                    {10.8, 240, -15},
                                    {7.7, 60, -40},
                                    {5.6, 180, -10},
                                    {5.6, 300, 10}};
        Tracker array(8);
        for (int k = 1; k <= 8; ++k) {
            mic[size_t(k)] = Toward(bat, place[k].r, place[k].azimuth, place[k].elevation);
            array.SetMicPosition(k, mic[size_t(k)].x, mic[size_t(k)].y, mic[size_t(k)].z);
            array.SetOrientation(k, 20.0, 45.0 * k - 180);
        }
        EXPECT_EQ(array.SaveArrayDefinition(path), 1);
    }
    // Whole microseconds from a call at p to microphone k.
    int64_t Travel(const Point& p, int k) const { return std::llround(Distance(p, mic[size_t(k)]) / kSound * 1e6); }
};

// The tracker on the array and a TDOA file: the B lines of the bat
// position file. No message box may come up.
inline std::vector<std::string> SolveFixes(const Array& array, const std::string& tdoa, const std::string& batPath) {
    Tracker tracker(8);
    std::vector<std::string> messages;
    tracker.SetNotifier([&](const std::string& text, bool) { messages.push_back(text); });
    EXPECT_EQ(tracker.LoadArrayFile(array.path), 1);
    EXPECT_EQ(tracker.ProcessTdoaFile(tdoa, batPath, ""), 1);
    EXPECT_TRUE(messages.empty()) << messages.front();
    return Lines(batPath, 'B');
}

}  // namespace arraytotracker
