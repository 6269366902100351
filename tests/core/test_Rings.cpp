/*
 * Checks two integer rings that hold 16384 values and drop the oldest when another is added. The
 * stack returns the newest value first, the queue the oldest. Adding returns 1 when the ring is
 * full afterwards, whether or not a value was lost; taking returns 0 when it is empty.
 */
#include <gtest/gtest.h>

#include "core/RingQueue.h"
#include "core/RingStack.h"

namespace {

TEST(RingStack, LastInFirstOut) {
    RingStack s;
    int v = -1;
    EXPECT_EQ(s.Pop(v), 0);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(s.Push(i), 0);
    for (int i = 3; i >= 1; --i) {
        ASSERT_EQ(s.Pop(v), 1);
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(s.Pop(v), 0);
}

TEST(RingStack, KeepsTheNewest16384) {
    RingStack s;
    // Stops at 16383 values, so the next push is the one that fills the ring.
    for (int i = 1; i < 16384; ++i) ASSERT_EQ(s.Push(i), 0) << i;
    EXPECT_EQ(s.Push(16384), 1);
    EXPECT_TRUE(s.IsFull());
    EXPECT_EQ(s.Push(16385), 1);  // 1 is dropped
    int v = 0;
    for (int expected = 16385; expected >= 2; --expected) {
        ASSERT_EQ(s.Pop(v), 1) << expected;
        ASSERT_EQ(v, expected);
    }
    EXPECT_EQ(s.Pop(v), 0);
    EXPECT_TRUE(s.IsEmpty());

    // Pushing again after a pop on a full stack drops nothing.
    for (int i = 1; i <= 16384; ++i) s.Push(i);
    // Leaves 16383 values, so pushing 99 reports full again with 16383 still beneath it.
    s.Pop(v);
    EXPECT_EQ(s.Push(99), 1);
    s.Pop(v);
    EXPECT_EQ(v, 99);
    s.Pop(v);
    EXPECT_EQ(v, 16383);
    s.Reset();
    EXPECT_EQ(s.Pop(v), 0);
}

TEST(RingQueue, FirstInFirstOutDroppingTheOldest) {
    RingQueue q;
    int v = 0;
    EXPECT_EQ(q.Get(v), 0);
    for (int i = 1; i < 16384; ++i) ASSERT_EQ(q.Put(i), 0) << i;
    EXPECT_EQ(q.Put(16384), 1);
    EXPECT_EQ(q.Put(16385), 1);
    // 16385 replaced 1, leaving exactly 16384 values, 2 to 16385.
    for (int expected = 2; expected <= 16385; ++expected) {
        ASSERT_EQ(q.Get(v), 1) << expected;
        ASSERT_EQ(v, expected);
    }
    EXPECT_EQ(q.Get(v), 0);

    // A put after a get on a full queue refills the freed slot.
    for (int i = 1; i <= 16384; ++i) q.Put(i);
    q.Get(v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(q.Put(16385), 1);
    q.Get(v);
    EXPECT_EQ(v, 2);
    q.Reset();
    EXPECT_EQ(q.Get(v), 0);
}

}  // namespace
