#include "platform/CpuFeatures.h"

#include <gtest/gtest.h>

// A guard gives back the limit that was in force when it was made, not the
// default: nested guards and a limit set by hand outside them survive.
TEST(ScopedVectorLevel, PutsTheEarlierLimitBack) {
    platform::ScopedVectorLevel vectors;
    const int before = platform::VectorLevelLimit();
    vectors.Set(platform::kVectorAvx2);
    {
        platform::ScopedVectorLevel outer(platform::kVectorNone);
        EXPECT_EQ(platform::VectorLevelLimit(), platform::kVectorNone);
        EXPECT_EQ(platform::VectorLevel(), platform::kVectorNone);
        {
            platform::ScopedVectorLevel inner(platform::kVectorAvx512);
            inner.Set(platform::kVectorAvx2);
            EXPECT_EQ(platform::VectorLevelLimit(), platform::kVectorAvx2);
        }
        EXPECT_EQ(platform::VectorLevelLimit(), platform::kVectorNone);
        outer.Set(platform::kVectorAvx512);
    }
    EXPECT_EQ(platform::VectorLevelLimit(), platform::kVectorAvx2);
    vectors.Set(before);
}
