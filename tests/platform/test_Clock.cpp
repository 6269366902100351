/*
 * Replaces the clock behind LocalNow() with a fixed time, then restores it.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

TEST(Clock, FixedClockReplacesAndRestores) {
    platform::SetClockForTesting([] { return platform::LocalTime{2024, 2, 29, 23, 59, 58, 123456}; });
    auto t = platform::LocalNow();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.microsecond, 123456);
    // An empty function brings the real clock back for later callers.
    platform::SetClockForTesting({});
    auto real = platform::LocalNow();
    EXPECT_GE(real.year, 2024);
    EXPECT_GE(real.microsecond, 0);
    EXPECT_LT(real.microsecond, 1000000);
}
