#pragma once
// VyrT64: the logs' twin of VRT64 on standard strings. Same representation
// (microseconds since 1970-01-01 00:00:00 local civil time), calendar,
// invalid value and text patterns as VRT64; the calendar and text code is
// shared with VRT64.
//
// Differences from VRT64: SetToNow uses the zone offset that the C library
// gives for 1970-01-01 and ignores daylight saving (so while daylight saving
// is in force it is one hour behind VRT64::SetToNow), with microsecond
// resolution; ParseWithPattern treats '+' as an ordinary character, so it
// never gives a negative span.
//
// Threads: a value is used by one thread at a time; any thread may format,
// parse and read the clock.
#include <cstdint>
#include <string>

#include "core/VRT64.h"

class VyrT64 {
public:
    static constexpr std::int64_t Invalid = VRT64::Invalid;

    VyrT64() = default;
    VyrT64(int n) : value(n) {}
    VyrT64(std::int64_t n) : value(n) {}
    VyrT64(const VyrT64&) = default;
    VyrT64& operator=(const VyrT64&) = default;
    virtual ~VyrT64() = default;

    VyrT64& operator=(int n);
    void SetValue(std::int64_t n) { value = n; }
    std::int64_t GetValue() const { return value; }
    double ToDouble() const { return static_cast<double>(value); }

    // Difference; Invalid when it does not fit 64 bits.
    VyrT64 operator-(const VyrT64& o) const;
    VyrT64& operator-=(const VyrT64& o);
    bool operator>(std::int64_t n) const { return value > n; }
    bool operator==(const VyrT64& o) const { return value == o.value; }
    bool operator==(std::int64_t n) const { return value == n; }
    bool operator!=(const VyrT64& o) const { return value != o.value; }
    bool operator!=(std::int64_t n) const { return value != n; }

    // As the VRT64 operations of the same names.
    VyrT64& SetDate(int year, int month, int day);
    VyrT64& SetDateTime(int year, int month, int day, int hour, int minute, int second, int microsecond);
    VyrT64& FloorToDay();
    std::int64_t GetDayNumber() const;
    int GetWeekday() const;
    double ToJulianDate() const;
    VyrT64& ReduceToTimeOfDay();
    bool GetFields(int& year, int& month, int& day, int& hour, int& minute, int& second, int& microsecond) const;
    bool GetDateFields(int& year, int& month, int& day) const;
    void GetTimeFields(int& hour, int& minute, int& second, int& microsecond) const;

    std::string Format(const std::string& pattern) const;
    // The VRT64 pattern parser, except that '+' must appear in the text as is.
    VyrT64& ParseWithPattern(const std::string& pattern, const std::string& text);

    // Now: UTC now plus the local zone's offset of 1970-01-01 (no daylight
    // saving), microseconds.
    VyrT64& SetToNow();

private:
    std::int64_t value = 0;  // microseconds
};
