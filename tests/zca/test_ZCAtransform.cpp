// The time-difference search: shifted dots, cleaning, the searches on
// channels built with known delays, and the TDOA file it appends to.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/support/ScratchDir.h"
#include "tests/support/FileBytes.h"
#include "zca/ZCAtransform.h"

namespace {

// A falling call, 80 kHz to 30 kHz over 4 ms on a curve (steep first, then
// flatter), one dot every 25 us; in mHz.
int CallFrequency(int t) { return static_cast<int>(80000000.0 * 2400.0 / (2400.0 + t)); }

// Channel c hears the call delays[c] us after channel 1, moving toward it
// at doppler[c] mm/s (its frequencies raised by the same factor the search
// corrects).
void Collect(ZCAtransform& z, const std::vector<int>& delays, const std::vector<int>& doppler = {}) {
    z.Begin(VRT64(2024, 5, 1, 22, 0, 0, 0), "/data/night/a.zca");
    for (size_t c = 1; c < delays.size(); ++c) {
        const double v = doppler.empty() ? 0 : doppler[c] / 1000.0;
        const double k = (345.0 - v) / 345.0;  // undone by the search's factor
        for (int t = 0; t <= 4000; t += 25)
            z.AddDot(10000 + delays[c] + static_cast<int>(std::lround(t / k)),
                     static_cast<int>(std::lround(CallFrequency(t) * k)), static_cast<int>(c));
    }
    z.ZeroAllShifts(false, 0);
}

}  // namespace

TEST(ZCAtransformData, RecomputeShiftsTimeAndDoppler) {
    ZCAtransformData d;
    for (int t : {100, 200, 300}) d.AddDot(t, 40000000);
    EXPECT_EQ(d.excluded, 0);
    d.SetShift(50, 0);  // no Doppler: frequencies unchanged, times moved only
    EXPECT_EQ(d.Dots()[2].shiftedFrequency, 40000000);
    EXPECT_EQ(d.Dots()[2].shiftedTime, 350);
    d.SetShift(0, 34500);  // 34.5 m/s: c = 345 / 310.5
    const double c = 345.0 / 310.5;
    EXPECT_EQ(d.Dots()[0].shiftedTime, 100);  // the reference dot keeps its time
    EXPECT_EQ(d.Dots()[2].shiftedTime, static_cast<int>(std::trunc(200 / c + 0.5)) + 100);
    EXPECT_EQ(d.Dots()[1].shiftedFrequency, static_cast<int>(std::trunc(40000000 * c + 0.5)));
}

TEST(ZCAtransformData, CleanDropsStrayDotsAndUncleanRestoresAll) {
    ZCAtransformData d;
    const int f[] = {50000000, 49000000, 48000000, 20000000, 46000000, 45000000, 44000000};
    for (int i = 0; i < 7; ++i) d.AddDot(i * 10, f[i]);
    d.SetShift(0, 0);
    d.ExcludeInBox(60, 50000000, 60, 0);  // a box exclusion is undone by Unclean too
    d.Clean(10);
    EXPECT_EQ(d.Dots()[3].state, 1);  // the stray dot
    EXPECT_EQ(d.Dots()[0].state, 2);
    d.Clean(0);
    for (const ZCAdata& x : d.Dots()) EXPECT_EQ(x.state, 2);
}

TEST(ZCAtransformData, FrequencyAtInterpolatesOnlyBetweenKeptDots) {
    ZCAtransformData d;
    for (int i = 0; i < 4; ++i) d.AddDot(i * 100, 50000000 - i * 1000000);
    d.SetShift(0, 0);
    EXPECT_DOUBLE_EQ(d.FrequencyAt(50), 49500000);
    EXPECT_DOUBLE_EQ(d.FrequencyAt(-1), 0);
    EXPECT_DOUBLE_EQ(d.FrequencyAt(301), 0);
    d.ExcludeInBox(200, 60000000, 200, 0);
    EXPECT_DOUBLE_EQ(d.FrequencyAt(150), 0);
    EXPECT_DOUBLE_EQ(d.FrequencyAt(200), 0);
}

TEST(ZCAtransform, FindsTheDelaysItWasGiven) {
    ZCAtransform z;
    const std::vector<int> delays = {0, 0, 730, -410, 2150, 95, -1320, 3000, 15};
    Collect(z, delays);
    z.SetBase(1);
    ASSERT_TRUE(z.AutoShiftAll());
    for (int c = 2; c <= 8; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(z.Data(c).timeShift, -delays[c], 10);
        EXPECT_NEAR(z.Data(c).dopplerShift, 0, 1500);
        EXPECT_LT(z.AverageDeviation(c), 200000);  // within 0.2 kHz of the base track
    }
}

TEST(ZCAtransform, TuneDopplerFindsTheSpeedItWasGiven) {
    // A channel approaching at 6 m/s, its delay already set: the Doppler
    // search lands on the speed, where the tracks coincide.
    ZCAtransform z;
    Collect(z, {0, 0, 420}, {0, 0, 6000});
    z.SetBase(1);
    z.SetCurrent(2);
    z.Data(2).SetShift(-420, 0);
    int calls = 0, last = 0;
    ASSERT_TRUE(z.TuneDoppler([&](int done, int total) {
        ++calls;
        last = done;
        EXPECT_EQ(total, 60000);
    }));
    EXPECT_EQ(z.Data(2).dopplerShift, 6000);
    EXPECT_EQ(z.Data(2).timeShift, -420);
    EXPECT_LT(z.AverageDeviation(2), 1000);
    EXPECT_EQ(calls, 1201);
    EXPECT_EQ(last, 60000);
}

TEST(ZCAtransform, RefusalsLeaveTheDataAlone) {
    ZCAtransform z;
    Collect(z, {0, 0, 500});
    z.AddDot(1, 10000000, 3);  // two dots: stays excluded
    z.AddDot(2, 10000000, 3);
    struct Case {
        int base, current;
        const char* message;
    } cases[] = {
        {0, 2, "Cannot procede !\n\nNeed to choose Base channel\nNeed to select channel to modify"},
        {1, 0, "Cannot procede !\n\nNeed to choose Base channel\nNeed to select channel to modify"},
        {1, 3, "Channel to modify has been excluded"},
    };
    for (const Case& k : cases) {
        z.SetBase(k.base);
        z.SetCurrent(k.current);
        EXPECT_FALSE(z.FirstGuess());
        EXPECT_EQ(z.TakeErrorText(), k.message);
        EXPECT_FALSE(z.TuneTime());
        EXPECT_EQ(z.TakeErrorText(), k.message);
    }
    EXPECT_EQ(z.Data(2).timeShift, 0);
    // No common frequency band.
    ZCAtransform far;
    far.Begin(VRT64(2024, 5, 1, 22, 0, 0, 0), "/x/b.zca");
    for (int i = 0; i < 5; ++i) {
        far.AddDot(i * 10, 80000000 - i * 100000, 1);
        far.AddDot(i * 10, 30000000 - i * 100000, 2);
    }
    far.ZeroAllShifts(false, 0);
    far.SetBase(1);
    far.SetCurrent(2);
    EXPECT_FALSE(far.FirstGuess());
    EXPECT_EQ(far.TakeErrorText(), "No overlap in frequency");
    EXPECT_EQ(far.Data(2).timeShift, 0);
    // Next and Previous skip the base and the excluded channel 3.
    z.SetBase(1);
    z.SetCurrent(2);
    EXPECT_EQ(z.NextUsable(1), 2);
    EXPECT_EQ(z.NextUsable(-1), 2);
}

TEST(ZCAtransform, SaveAppendsToTheTdoaFile) {
    qwtest::ScratchDir dir;
    ZCAtransform z;
    Collect(z, {0, 0, 300});
    z.Begin(VRT64(2024, 5, 1, 22, 0, 0, 0), dir.path() + "night.zca");
    EXPECT_EQ(z.TdoaPath(), dir.path() + "night_TDOA.txt");
    EXPECT_FALSE(z.SaveToFile());
    EXPECT_EQ(z.TakeErrorText(), "No Base channel selected");
    Collect(z, {0, 0, 300});
    z.SetTdoaPath(dir.path() + "night_TDOA.txt");
    z.SetBase(1);
    z.SetCurrent(2);
    ASSERT_TRUE(z.FirstGuess());
    ASSERT_TRUE(z.SaveToFile());
    ASSERT_TRUE(z.SaveToFile());
    const std::string text = qwtest::ReadFile(dir.path() + "night_TDOA.txt");
    EXPECT_EQ(text.rfind("T\tTDOA File\r\nF\tChannel\t", 0), 0u);
    EXPECT_EQ(text.find("T\t", 1), std::string::npos);  // the heading only once
    EXPECT_NE(text.find("P\t/data/night/a.zca @ 20240501 2200:00.010000\r\n"), std::string::npos);
    EXPECT_NE(
        text.find(
            "C\t2\t0\t0\t8\t20240501 2200:00.010000\t  4.000\t 30.000000\t 80.000000\t161\t161\t  -0.300\t +0.000\t"),
        std::string::npos);
    EXPECT_NE(text.find("C\t3\t1\t0\t8\t\t  0.000\t"), std::string::npos);
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, 2u + 2 * 10);
}
