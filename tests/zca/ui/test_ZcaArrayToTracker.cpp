// The array recording's road to bat positions: a ZCA recording of bats at
// known positions, heard by a known microphone array, written by the ZCA
// writer; "Output Delays" turns it into a TDOA file; the array goes through
// the tracker's array definition file; the tracker solves every fix and its
// bat position file gives the positions back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/ZCAfile.h"
#include "tests/zca/ui/ArrayTrackerSupport.h"
#include "tests/support/ScratchDir.h"
#include "zca/ZcaArrayExports.h"
#include "zca/ZCAtransform.h"
#include "zca/ZcaFrequencyLayout.h"

using namespace arraytotracker;

// Channel 1 hears the 40 kHz sync tone at each emission; channels 3 to 8
// hear the bat's 50 kHz call after its travel time.
TEST(ZcaArrayToTracker, OutputDelaysGivesTheBatPositionsBack) {
    qwtest::ScratchDir dir("zcatrack");
    const Array array(dir.File("pond_Array.txt"));

    // Three calls half a second apart from three nearby positions.
    const std::vector<Point> bats = {array.bat, {1.7, 1.9, 3.1}, {1.35, 2.2, 2.9}};
    const VRT64 start(2024, 7, 3, 22, 0, 0, 0);
    ChannelDots dots;
    std::vector<int64_t> emitted;
    for (size_t n = 0; n < bats.size(); ++n) {
        const int64_t te = 1'000'000 + int64_t(n) * 500'000;
        emitted.push_back(te);
        Tone(dots, 1, te, 100, 10);  // 40 kHz at ratio 8: 200 us over two intervals
        for (int k = 3; k <= 8; ++k) Tone(dots, k, te + array.Travel(bats[n], k), 80, 20);  // 50 kHz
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

    // One B line per call: the position (written to the centimetre) and the
    // emission time. Arrival times are whole microseconds, so each channel's
    // time is off by up to half a microsecond; the B line's time dilution
    // says how far 10 us on one channel moves the position.
    const auto fixes = SolveFixes(array, tdoa, dir.File("pond_Bats.txt"));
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
}

// Find TDAs on one call, a sweep from 80 to 40 kHz heard by all eight
// microphones: the searches shift every channel onto the base, the saved
// TDOA file goes through the tracker, and the position comes back within
// what the searches' 10 us steps allow.
TEST(ZcaArrayToTracker, FindTdasGivesTheBatPositionBack) {
    qwtest::ScratchDir dir("zcatdas");
    const Array array(dir.File("pond_Array.txt"));
    const Point bat{1.6, 2.1, 2.95};
    // The sweep's dots: each interval half a divided period (ratio 8) of
    // the frequency reached, falling linearly over 5 ms.
    std::vector<int64_t> sweep{0};
    for (double t = 0; t < 5000;) {
        const double hz = 80000 - 40000 * t / 5000;
        t += 4e6 / hz;
        sweep.push_back(std::llround(t));
    }
    ZCAtransform find;
    const VRT64 start(2024, 7, 3, 22, 0, 0, 0);
    find.Begin(start, dir.File("pond.zca"));
    for (int k = 1; k <= 8; ++k) {
        const int64_t at = 20'000 + array.Travel(bat, k);
        // As the painter collects them: dots with a frequency, from the
        // third of the call on (ratio x 1e9 / two intervals, mHz).
        for (size_t i = 2; i < sweep.size(); ++i)
            find.AddDot(int32_t(at + sweep[i]), int32_t(std::llround(8e9 / double(sweep[i] - sweep[i - 2]))), k);
    }
    find.ZeroAllShifts(false, 0);
    find.SetBase(1);
    ASSERT_TRUE(find.AutoShiftAll()) << find.TakeErrorText();
    ASSERT_TRUE(find.SaveToFile()) << find.TakeErrorText();

    const auto fixes = SolveFixes(array, find.TdoaPath(), dir.File("pond_Bats.txt"));
    ASSERT_EQ(fixes.size(), 1u);
    const auto b = Fields(fixes[0]);
    ASSERT_EQ(b.size(), 15u) << fixes[0];
    const double dilution = std::stod(b[9]) / 100;  // m per 10 us on one channel
    const double tolerance = 0.005 + 4 * dilution;
    EXPECT_NEAR(std::stod(b[5]), bat.x, tolerance);
    EXPECT_NEAR(std::stod(b[6]), bat.y, tolerance);
    EXPECT_NEAR(std::stod(b[7]), bat.z, tolerance);
}
