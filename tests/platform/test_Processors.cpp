#include "platform/Processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

// A thread held to some processors (as taskset or a container's cpuset
// holds a process) counts those, not every processor online.
TEST(Processors, CountsTheProcessorsTheAffinityAllows) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    const int allowed = CPU_COUNT(&mine);
    EXPECT_EQ(platform::UsableProcessorCount(), allowed);

    int first = 0;
    while (!CPU_ISSET(first, &mine)) ++first;
    int held = 0;
    std::thread t([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (::sched_setaffinity(0, sizeof one, &one) == 0) held = platform::UsableProcessorCount();
    });
    t.join();
    EXPECT_EQ(held, 1);
}
