#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cardreader/SamplingStrategy.h"
#include "core/VRTkorvo.h"
#include "core/astro.h"
#include "platform/Clock.h"

namespace {

using S = SamplingStrategy;

// The clock of every pass: Monday 2026-06-15 14:30:00.
struct FixedNow {
    explicit FixedNow(platform::LocalTime t = {2026, 6, 15, 14, 30, 0, 0}) {
        platform::SetClockForTesting([t] { return t; });
    }
    ~FixedNow() { platform::SetClockForTesting({}); }
};

constexpr int kNight = 9662;  // 2026-06-15 12:00, nights counted from 2000-01-01 12:00
constexpr int kCardSectors = 16'897;
constexpr int kDataSectors = kCardSectors - 513;

VRT64 At(int y, int mo, int d, int h = 0, int mi = 0) { return VRT64(y, mo, d, h, mi, 0, 0); }

std::int32_t I32(const std::uint8_t* b, int offset) {
    return static_cast<std::int32_t>(b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 |
                                     static_cast<std::uint32_t>(b[offset + 3]) << 24);
}

// A strategy on a card of the smallest size, sessions as given.
S Strategy(int total, int session, int capacity) {
    S s;
    s.SetTotalPreset(total);
    s.SetSessionPreset(session);
    s.SetCapacity(capacity);
    s.SetDetectorType(0);
    s.SetSectorLayout(kCardSectors, 512);
    return s;
}

// Every table sector of one pass.
std::vector<std::vector<std::uint8_t>> Tables(S& s) {
    std::vector<std::vector<std::uint8_t>> out;
    EXPECT_EQ(s.BeginTables(), 1);
    for (int r; (r = s.NextNight()) == 1;) out.emplace_back(s.sectorBuffer.begin(), s.sectorBuffer.end());
    return out;
}

TEST(SamplingStrategy, SlotCodesRoundTripAtTheirBoundaries) {
    const struct {
        int seconds, code, back;
    } cases[] = {
        {0, 0, 0},       {1, 1, 1},       {240, 240, 240}, {241, 240, 240}, {243, 240, 240},
        {244, 241, 244}, {299, 254, 296}, {300, 255, 300}, {301, 255, 300}, {-5, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S::EncodeSlotSeconds(c.seconds), c.code) << c.seconds;
        EXPECT_EQ(S::DecodeSlotSeconds(c.code), c.back) << c.code;
    }
}

TEST(SamplingStrategy, MonthsKeepTheTimeOfDayAndEndShortMonthsOnTheirLastDay) {
    const struct {
        VRT64 from;
        int n;
        VRT64 to;
    } cases[] = {
        {At(2025, 1, 31, 13, 45), 1, At(2025, 2, 28, 13, 45)},
        {At(2024, 1, 31, 13, 45), 1, At(2024, 2, 29, 13, 45)},
        {At(2026, 3, 31), 1, At(2026, 4, 30)},
        {At(2026, 1, 15), -12, At(2025, 1, 15)},
        {At(2026, 1, 15), -13, At(2024, 12, 15)},
        {At(2025, 12, 31, 12), 2, At(2026, 2, 28, 12)},
        {At(2026, 6, 15, 12), 12, At(2027, 6, 15, 12)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::AddMonths(c.from, c.n).GetValue(), c.to.GetValue()) << c.from.Format("YYYY-MM-DD") << " " << c.n;
    // A target beyond the calendar leaves the value as it was.
    EXPECT_EQ(S::AddMonths(At(2026, 1, 15), 2'000'000'000).GetValue(), At(2026, 1, 15).GetValue());
    EXPECT_EQ(S::AddDays(VRT64(VRT64::Invalid + 10), -200'000'000).GetValue(), VRT64::Invalid);
}

TEST(SamplingStrategy, BinMasksPackAndUnpack) {
    S s;
    s.SetTimeBinMasks(0xFFFFFFFFu, 0, 0x80000000u);
    for (int i = 0; i < S::kBins; ++i) EXPECT_EQ(s.GetTimeBin(i), (i < 32 || i == 95) ? 1 : 0) << i;
    std::uint32_t a, b, c;
    s.GetTimeBinMasks(a, b, c);
    EXPECT_EQ(a, 0xFFFFFFFFu);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(c, 0x80000000u);
    s.SetSunBin(40, 1);
    s.GetSunBinMasks(a, b, c);
    EXPECT_EQ(b, 1u << 8);
}

TEST(SamplingStrategy, PositionConversionsRoundHalfAwayFromZero) {
    S s;
    s.SetPositionDegrees(-33.0000005, 151.25, -3.5);
    int lat, lon, zone;
    s.GetPosition(lat, lon, zone);
    EXPECT_EQ(lat, -33000001);
    EXPECT_EQ(lon, 151250000);
    EXPECT_EQ(zone, -210);
}

TEST(SamplingStrategy, PeriodOfEachTotalPreset) {
    FixedNow fixed;
    const VRT64 now = At(2026, 6, 15, 14, 30);
    const VRT64 noon = At(2026, 6, 15, 12);
    const struct {
        int preset;
        VRT64 first, last;
    } cases[] = {
        {0, now, At(2027, 6, 15, 12)},
        {1, At(2026, 6, 15), At(2026, 6, 16, 12)},
        {2, now, At(2026, 6, 17, 12)},
        {3, now, At(2026, 6, 19, 12)},
        {4, now, At(2026, 6, 22, 12)},
        {5, now, At(2026, 6, 29, 12)},
        {6, now, At(2026, 7, 15, 12)},
        {7, now, At(2026, 8, 15, 12)},
        {8, now, At(2026, 10, 15, 12)},
        {9, now, At(2026, 12, 15, 12)},
        {42, now, noon},
    };
    for (const auto& c : cases) {
        S s;
        s.SetTotalPreset(c.preset);
        VRT64 first, start, last;
        s.ComputePeriod(now, first, start, last);
        EXPECT_EQ(first.GetValue(), c.first.GetValue()) << c.preset;
        EXPECT_EQ(start.GetValue(), now.GetValue()) << c.preset;
        EXPECT_EQ(last.GetValue(), c.last.GetValue()) << c.preset;
    }
    // Manual: delayed to 20 June, then 3 weeks; or 2 months from today.
    S s;
    s.SetTotalPreset(S::kManual);
    s.SetTotalSettings(1, At(2026, 6, 20), S::kWeeks, 9, 3, 9);
    VRT64 first, start, last;
    s.ComputePeriod(now, first, start, last);
    EXPECT_EQ(start.GetValue(), At(2026, 6, 20, 12).GetValue());
    EXPECT_EQ(last.GetValue(), At(2026, 7, 11, 12).GetValue());
    s.SetTotalSettings(0, At(2026, 6, 20), S::kMonths, 9, 3, 2);
    s.ComputePeriod(now, first, start, last);
    EXPECT_EQ(start.GetValue(), now.GetValue());
    EXPECT_EQ(last.GetValue(), At(2026, 8, 15, 12).GetValue());
}

TEST(SamplingStrategy, UntilTheBatteryDiesGrantsEverySlotWhateverTheBattery) {
    FixedNow fixed;
    S s = Strategy(0, 2, 0);  // session and battery play no part
    double ratio = 0;
    ASSERT_EQ(s.ComputeSamplingRatio(ratio), 1);
    EXPECT_EQ(ratio, 1.0);
    EXPECT_EQ(s.grantedSeconds, 31'557'600);
    const auto tables = Tables(s);
    ASSERT_EQ(tables.size(), 512u);
    for (const auto& t : tables) {
        for (int i = 96; i < 384; ++i) ASSERT_EQ(t[i], 255);
        EXPECT_EQ(I32(t.data(), 92), kDataSectors);
        EXPECT_EQ(I32(t.data(), 80), kDataSectors);
        EXPECT_EQ(I32(t.data(), 88), 86400);
    }
}

// Today only, all day and night, a 1000 mAh battery: the battery affords
// more than is wanted, so every slot keeps its 300 s (ratio 1).
//   wanted = period = 86 400 s; spare = 3600 C - 86 400 s x 0.007 A = 2995.2 C
//   charge per sector = (0.012 - 0.007) / 20 = 0.00025 C -> 11 980 800 sectors,
//   capped at the 16 384 data sectors; lost per sector 0.00025 / 0.00675 s.
TEST(SamplingStrategy, TodayOnlyTablesMatchTheHandComputedBytes) {
    FixedNow fixed;
    S s = Strategy(S::kTodayOnly, 1, 1000);
    double ratio = 0;
    ASSERT_EQ(s.ComputeSamplingRatio(ratio), 1);
    EXPECT_EQ(ratio, 1.0);
    EXPECT_EQ(s.wantedSeconds, 86400);
    EXPECT_EQ(s.periodSeconds, 86400);
    EXPECT_EQ(s.freeSectors, kDataSectors);

    const auto t = Tables(s);
    ASSERT_EQ(t.size(), 512u);
    const std::uint8_t head[] = {0xF0, 1, 0, 0, 0, 0xFF, 0xF6, 0, 0, 0, 30, 2, 190, 37, 0xFF, 0xFA, 0x0A, 0xFF};
    EXPECT_EQ(std::memcmp(t[0].data(), head, sizeof head), 0);
    for (int i = 18; i < 64; ++i) ASSERT_EQ(t[0][i], 0xFF) << i;
    EXPECT_EQ(I32(t[0].data(), 64), kNight);
    EXPECT_EQ(I32(t[0].data(), 68), 2);  // Monday
    EXPECT_EQ(I32(t[0].data(), 72), (2026 << 16) + 6 * 256 + 15);
    EXPECT_EQ(I32(t[0].data(), 76), 1);
    EXPECT_EQ(I32(t[0].data(), 80), kDataSectors);
    EXPECT_EQ(I32(t[0].data(), 84), 37037);
    EXPECT_EQ(I32(t[0].data(), 88), 86400);
    EXPECT_EQ(I32(t[0].data(), 92), kDataSectors);
    for (int i = 96; i < 384; ++i) ASSERT_EQ(t[0][i], 255);
    for (int i = 384; i < 512; ++i) ASSERT_EQ(t[0][i], 0xFF);
    // The next night is after the period: no slot, not used, and the last
    // file sector stays where the period left it.
    EXPECT_EQ(I32(t[1].data(), 1), 2);
    EXPECT_EQ(I32(t[1].data(), 64), kNight + 1);
    EXPECT_EQ(I32(t[1].data(), 68), 3);
    EXPECT_EQ(I32(t[1].data(), 76), 0);
    EXPECT_EQ(I32(t[1].data(), 80), 0);
    EXPECT_EQ(I32(t[1].data(), 88), 0);
    EXPECT_EQ(t[511][96], 0);
    EXPECT_EQ(I32(t[511].data(), 64), kNight + 511);

    ASSERT_EQ(s.GenerateDefaultTable(), 1);
    const std::uint8_t* d = s.sectorBuffer.data();
    EXPECT_EQ(I32(d, 0), kNight - 1);  // the night that holds 15 June 00:00
    EXPECT_EQ(I32(d, 4), 513);
    EXPECT_EQ(I32(d, 8), (2026 << 16) + 6 * 256 + 15);
    EXPECT_EQ(I32(d, 12), 0);
    EXPECT_EQ(I32(d, 16), kDataSectors);
    EXPECT_EQ(I32(d, 20), 37037);
    EXPECT_EQ(I32(d, 24), 86400);
    EXPECT_EQ(I32(d, 28), kDataSectors);  // one day
    for (int i = 32; i < 320; ++i) ASSERT_EQ(d[i], 255);
}

// A 100 mAh battery over the same day: it affords
//   (360 C - 86 400 s x 0.00025 A) / (0.007 - 0.00025) A = 50 133 s of 86 400,
// a ratio of 0.58024..., so each granted slot becomes (int)(0.58024 x 300) = 174 s.
TEST(SamplingStrategy, ASmallBatteryScalesEveryGrantedSlot) {
    FixedNow fixed;
    S s = Strategy(S::kTodayOnly, 1, 100);
    double ratio = 0;
    ASSERT_EQ(s.ComputeSamplingRatio(ratio), 1);
    EXPECT_EQ(s.grantedSeconds, 50133);
    EXPECT_EQ(s.freeSectors, 0);
    EXPECT_NEAR(ratio, 50133.0 / 86400.0, 1e-12);
    const auto t = Tables(s);
    EXPECT_EQ(t[0][96], 174);
    EXPECT_EQ(t[0][383], 174);
    EXPECT_EQ(I32(t[0].data(), 88), 288 * 174);
    EXPECT_EQ(I32(t[0].data(), 80), 0);
    // 513 + (int)(16 384 / 50 133 x 50 112) = 513 + 16 377, capped at the data sectors.
    EXPECT_EQ(I32(t[0].data(), 92), kDataSectors);
}

// A battery of 0 mAh grants nothing: the sector rate and the free sectors
// per night are 0 instead of a division by zero.
TEST(SamplingStrategy, ACapacityOfZeroGrantsNoTimeAndDividesByNothing) {
    FixedNow fixed;
    S s = Strategy(S::kTwoDays, 1, 0);
    double ratio = -1;
    ASSERT_EQ(s.ComputeSamplingRatio(ratio), 1);
    EXPECT_EQ(s.grantedSeconds, 0);
    EXPECT_EQ(ratio, 0.0);
    EXPECT_EQ(s.sectorsPerSecond, 0.0);
    const auto t = Tables(s);
    for (int i = 96; i < 384; ++i) ASSERT_EQ(t[0][i], 0);
    EXPECT_EQ(I32(t[0].data(), 80), 0);
    EXPECT_EQ(I32(t[0].data(), 88), 0);
    EXPECT_EQ(I32(t[0].data(), 92), 513);
    ASSERT_EQ(s.GenerateDefaultTable(), 1);
    EXPECT_EQ(I32(s.sectorBuffer.data(), 16), 0);
    EXPECT_EQ(I32(s.sectorBuffer.data(), 24), 0);
}

// Extreme stored values (a delay centuries away, a battery of 2e9 mAh)
// stay in range: no integer overflow (the sanitizer traps one).
TEST(SamplingStrategy, ExtremeSettingsStayInRange) {
    FixedNow fixed;
    S s = Strategy(S::kManual, 1, 2'000'000'000);
    s.SetTotalSettings(1, At(2400, 1, 1), S::kMonths, 1, 1, 2'000'000'000);
    double ratio = -1;
    ASSERT_EQ(s.ComputeSamplingRatio(ratio), 1);
    EXPECT_EQ(ratio, 1.0);  // nothing is wanted within the 512 nights
    s.SetTotalSettings(0, VRT64(), S::kDays, 500, 1, 1);
    ASSERT_EQ(s.ComputeSamplingRatio(ratio), 1);
    EXPECT_EQ(ratio, 1.0);
    EXPECT_EQ(s.freeSectors, kDataSectors);
    EXPECT_GT(s.grantedSeconds, 500 * 86400 - 86400);
}

TEST(SamplingStrategy, NightsBeforeADelayedStartAreUnused) {
    FixedNow fixed;
    S s = Strategy(S::kManual, 1, 100000);
    s.SetTotalSettings(1, At(2026, 6, 18), S::kDays, 2, 1, 1);
    const auto t = Tables(s);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(I32(t[n].data(), 76), 0) << n;
        EXPECT_EQ(I32(t[n].data(), 88), 0) << n;
    }
    // The start is 18 June 12:00, the first slot of night 3.
    EXPECT_EQ(I32(t[3].data(), 76), 1);
    EXPECT_EQ(I32(t[3].data(), 88), 86400);
    EXPECT_EQ(I32(t[4].data(), 88), 86400);
}

TEST(SamplingStrategy, ClockBinsSetTheirThreeSlots) {
    FixedNow fixed;
    S s = Strategy(S::kOneWeek, 0, 100000);
    s.SetFlexibleModes(0, 1);
    s.SetTimeBin(48, 1);  // 00:00-00:15
    s.SetTimeBin(0, 1);   // 12:00-12:15 of the first night is before the start
    const auto t = Tables(s);
    for (int i = 0; i < 288; ++i) {
        const bool midnight = i >= 144 && i <= 146;
        EXPECT_EQ(t[0][96 + i], midnight ? 255 : 0) << i;
        EXPECT_EQ(t[1][96 + i], (midnight || i <= 2) ? 255 : 0) << i;
    }
}

// Sun events come from the night's own date (nights on the card count from
// 2000, not from 1970): the first slot of "one hour from sunset" is the
// slot that holds that evening's sunset.
TEST(SamplingStrategy, SunsetSessionsFollowTheSunOfEachNight) {
    FixedNow fixed({2026, 9, 20, 14, 0, 0, 0});
    S s = Strategy(S::kTwoWeeks, 3, 100000);
    s.SetPositionDegrees(64.0, 10.0, 1.0);
    const auto t = Tables(s);
    for (int n = 0; n < 14; ++n) {
        astro a;
        ASSERT_EQ(a.SetLocation(64.0, -10.0, 1.0), 0);
        a.SetDate(S::AddDays(At(2026, 9, 20), n));
        double set = 0, rise = 0;
        ASSERT_EQ(a.RiseSet(-0.83333, set, rise), 0);
        const int first = static_cast<int>((set * 86400.0 - 43200.0) / 300.0);
        int lo = -1, count = 0;
        for (int i = 0; i < 288; ++i)
            if (t[n][96 + i]) {
                lo = lo < 0 ? i : lo;
                ++count;
            }
        EXPECT_EQ(lo, first) << "night " << n;
        EXPECT_EQ(count, 12) << "night " << n;
    }
}

TEST(SamplingStrategy, APolarDayFailsOnlyTheSunDependentChoices) {
    FixedNow fixed;
    S s = Strategy(S::kOneWeek, 2, 100000);
    s.SetPositionDegrees(78.2, 15.6, 1.0);
    double ratio = 0;
    EXPECT_EQ(s.ComputeSamplingRatio(ratio), 0);
    EXPECT_EQ(s.BeginTables(), 0);
    s.SetSessionPreset(1);
    s.SetFlexibleModes(1, 0);
    EXPECT_EQ(s.ComputeSamplingRatio(ratio), 0);
    s.SetFlexibleModes(0, 1);
    s.SetTimeBin(50, 1);
    EXPECT_EQ(s.ComputeSamplingRatio(ratio), 1);
    EXPECT_EQ(s.BeginTables(), 1);
}

TEST(SamplingStrategy, SunBinsOutsideTheNightSetNothing) {
    // December in London: sunset about 15:55 (slot ~47), sunrise about
    // 08:05 (slot ~241). Bin 0 would start 72 slots before sunset's slot,
    // bin 95 69 slots after sunrise's: both outside the night. Bin 24 is the
    // quarter hour that begins with sunset's slot.
    FixedNow fixed({2026, 12, 15, 14, 0, 0, 0});
    S s = Strategy(S::kOneWeek, 0, 100000);
    s.SetPositionDegrees(51.5, 0.0, 0.0);
    s.SetFlexibleModes(1, 0);
    s.SetSunBin(0, 1);
    s.SetSunBin(95, 1);
    s.SetSunBin(24, 1);
    int slots[288];
    s.PrepareFirstNight(0, 1.0);
    ASSERT_EQ(s.FillNightSlots(slots, s.nightNumber), 1);
    int count = 0, first = -1;
    for (int i = 0; i < 288; ++i)
        if (slots[i]) {
            first = first < 0 ? i : first;
            ++count;
        }
    EXPECT_EQ(count, 3);
    EXPECT_GE(first, 40);
    EXPECT_LE(first, 56);
}

}  // namespace
