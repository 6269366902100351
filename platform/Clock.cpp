/*
 * Supplies local civil time and a millisecond tick count, each from a replacement function when
 * one is set and from the system otherwise. LocalNow copies the replacement under a lock; without
 * one it hands the gettimeofday result to LocalTimeOf, which does the time zone conversion.
 */
#include "platform/Clock.h"

#include <sys/time.h>
#include <chrono>
#include <ctime>
#include <mutex>
#include <utility>

namespace platform {
namespace {
// A test may set its clock while a window's worker reads the time.
std::mutex& TestClockLock() {
    static std::mutex lock;
    return lock;
}
std::function<LocalTime()>& TestClock() {
    static std::function<LocalTime()> clock;
    return clock;
}
std::function<std::uint32_t()>& TestTicks() {
    static std::function<std::uint32_t()> ticks;
    return ticks;
}
}  // namespace

LocalTime LocalNow() {
    std::function<LocalTime()> c;
    {
        // The lock covers only the copy. The clock runs after its release, so it may itself call
        // SetClockForTesting without deadlock.
        std::lock_guard lock(TestClockLock());
        c = TestClock();
    }
    if (c) return c();
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return LocalTimeOf(tv.tv_sec, static_cast<int>(tv.tv_usec));
}

LocalTime LocalTimeOf(std::int64_t unixSeconds, int microsecond) {
    std::tm tm{};
    const time_t secs = static_cast<time_t>(unixSeconds);
    localtime_r(&secs, &tm);
    LocalTime t;
    // A tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.microsecond = microsecond;
    return t;
}

void SetClockForTesting(std::function<LocalTime()> clock) {
    std::lock_guard lock(TestClockLock());
    TestClock() = std::move(clock);
}

std::uint32_t TickCountMs() {
    if (auto& t = TestTicks(); t) return t();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    // The cast keeps the count modulo 2^32, so unsigned differences hold across a wrap: 5 -
    // 4294967290 gives 11.
    return static_cast<std::uint32_t>(ms.count());
}

void SetTickCountForTesting(std::function<std::uint32_t()> ticks) { TestTicks() = std::move(ticks); }

}  // namespace platform
