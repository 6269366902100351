#include "platform/Clock.h"

#include <sys/time.h>
#include <ctime>
#include <utility>

namespace platform {
namespace {
std::function<LocalTime()>& TestClock()
{
    static std::function<LocalTime()> clock;
    return clock;
}
}  // namespace

LocalTime LocalNow()
{
    if (auto& c = TestClock(); c)
        return c();
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.microsecond = static_cast<int>(tv.tv_usec);
    return t;
}

void SetClockForTesting(std::function<LocalTime()> clock)
{
    TestClock() = std::move(clock);
}

}  // namespace platform
