#pragma once
// The wall clock of the machine, as local civil time with microseconds.
// Everything that asks for "now" goes through LocalNow() so that tests can
// fix the clock with SetClockForTesting().
#include <cstdint>
#include <functional>

namespace platform {

struct LocalTime {
    int year = 1970;      // four-digit year
    int month = 1;        // 1..12
    int day = 1;          // 1..31
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..60
    int microsecond = 0;  // 0..999999
};

// Current local time from the C library (localtime_r on gettimeofday).
// Safe to call from any thread.
LocalTime LocalNow();

// The local civil time of a moment counted from 1970-01-01 00:00 UTC (a
// file's modification time, say). Any thread.
LocalTime LocalTimeOf(std::int64_t unixSeconds, int microsecond = 0);

// Replaces the clock for the whole process; an empty function restores the
// real clock. Not thread-safe against concurrent LocalNow(); call it from a
// test before starting threads.
void SetClockForTesting(std::function<LocalTime()> clock);

// Milliseconds of a steady clock (wraps after 49 days, like the system tick
// count it stands for); only differences mean anything. Any thread.
std::uint32_t TickCountMs();

// Replaces the tick count for the whole process; an empty function restores
// the real one. Call it from a test before starting threads.
void SetTickCountForTesting(std::function<std::uint32_t()> ticks);

}  // namespace platform
