/*
 * Checks the split of a microsecond time into seven byte counters and the way back. Hand-set and
 * random times are split, and the counters are compared as whole sets through a local struct.
 * Times before the epoch, noon on 1 January 2000, count as zero, and times past the last tick stay
 * at it.
 */
#include "core/VRTkorvo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

using i64 = std::int64_t;

struct Fields {
    int ticks, tenths, second, minute, hour, day, block;
    bool operator==(const Fields&) const = default;
};

Fields Of(const VRTkorvo& k) { return {k.ticks, k.tenths, k.second, k.minute, k.hour, k.day, k.block}; }

std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << "{" << f.ticks << " " << f.tenths << " " << f.second << " " << f.minute << " " << f.hour << " "
              << f.day << " " << f.block << "}";
}

// The counters cover 256 blocks of 256 days, 65536 days in all; one tick less is the time at which
// they are full.
constexpr i64 LastTick = VRTkorvo::Epoch + 65536 * VRT64::Day - VRTkorvo::TickMicroseconds;

}  // namespace

TEST(VRTkorvo, SplitsTimesIntoCounters) {
    // A tick is 1250 microseconds, 80 to the tenth: 345600 gives 3 tenths, and the remaining 45600
    // hold 36 full ticks.
    const struct {
        VRT64 time;
        Fields fields;
    } cases[] = {
        {VRT64(2000, 1, 1, 12, 0, 0, 0), {0, 0, 0, 0, 0, 0, 0}},
        {VRT64(2000, 1, 1, 11, 59, 59, 0), {0, 0, 0, 0, 0, 0, 0}},
        {VRT64(1969, 12, 31, 0, 0, 0, 0), {0, 0, 0, 0, 0, 0, 0}},
        {VRT64(VRT64::Invalid), {0, 0, 0, 0, 0, 0, 0}},
        {VRT64(2000, 1, 2, 13, 1, 2, 345600), {36, 3, 2, 1, 1, 1, 0}},
        {VRT64(2000, 9, 13, 12, 0, 0, 0), {0, 0, 0, 0, 0, 0, 1}},
        {VRT64(2000, 1, 1, 12, 0, 0, 1249), {0, 0, 0, 0, 0, 0, 0}},
        {VRT64(2000, 1, 1, 12, 0, 0, 1250), {1, 0, 0, 0, 0, 0, 0}},
        {VRT64(LastTick), {79, 9, 59, 59, 23, 255, 255}},
        // Past the last tick the block cannot count on: the counters stay at
        // the last tick rather than wrapping back to 2000.
        {VRT64(LastTick + VRTkorvo::TickMicroseconds), {79, 9, 59, 59, 23, 255, 255}},
        {VRT64(INT64_MAX), {79, 9, 59, 59, 23, 255, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Of(VRTkorvo(c.time.GetValue())), c.fields) << c.time.Format("YYYY-MM-DD hh:mm:ss.dddddd");
}

TEST(VRTkorvo, ConvertsExactlyToTimeAndTruncatesBack) {
    VRTkorvo k;
    EXPECT_EQ(k.ToVRT64().GetValue(), VRTkorvo::Epoch);
    k.SetFields(79, 9, 59, 59, 23, 255, 255);
    EXPECT_EQ(k.ToVRT64().GetValue(), LastTick);
    EXPECT_EQ(k.ToVRT64().Format("YYYY-MM-DD hh:mm:ss.ddddd"), "2179-06-07 11:59:59.99875");
    // Fields are stored as bytes and weighed as they stand.
    k.SetFields(0, 0, 0, 75, 0, 0, 0);
    EXPECT_EQ(k.ToVRT64().GetValue(), VRTkorvo::Epoch + 75 * VRT64::Minute);
    k.SetFields(256 + 3, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(k.ticks, 3);

    std::mt19937_64 rng(2024);
    // The extra 1249 takes in the last microsecond that still belongs to the last tick.
    std::uniform_int_distribution<i64> anyTime(VRTkorvo::Epoch, LastTick + 1249);
    for (int n = 0; n < 20000; ++n) {
        const i64 v = anyTime(rng);
        VRTkorvo split(v);
        const i64 back = split.ToVRT64().GetValue();
        // Splitting drops the part of a tick, so the way back loses up to 1249 microseconds;
        // splitting again loses nothing more.
        ASSERT_EQ(back, v - (v - VRTkorvo::Epoch) % VRTkorvo::TickMicroseconds) << v;
        VRTkorvo again;
        again.SetFromMicroseconds(back);
        ASSERT_EQ(Of(again), Of(split));
    }
}
