/*
 * Implements a microsecond time value by lending it to a temporary VRT64, calling the operation
 * there and storing the result back. Calendar rules and formatting therefore stay the same as in
 * VRT64. Parsing goes to the timetext code instead, and SetToNow does its own arithmetic from the
 * platform clock and the C library's zone data.
 */
#include "core/VyrT64.h"

#include <ctime>

#include "core/TimeText.h"
#include "platform/Clock.h"

// Everything that touches only the 64-bit value runs through VRT64's code.

VyrT64& VyrT64::operator=(int n) {
    value = n;
    return *this;
}

// Goes through VRT64 rather than subtracting the raw integers, so that its handling of overflow
// applies.
VyrT64 VyrT64::operator-(const VyrT64& o) const { return VyrT64((VRT64(value) - VRT64(o.value)).GetValue()); }

VyrT64& VyrT64::operator-=(const VyrT64& o) {
    value = (VRT64(value) - VRT64(o.value)).GetValue();
    return *this;
}

VyrT64& VyrT64::SetDate(int year, int month, int day) {
    // Starts from a fresh VRT64, so the previous value, time of day included, plays no part.
    value = VRT64().SetDate(year, month, day).GetValue();
    return *this;
}

VyrT64& VyrT64::SetDateTime(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    value = VRT64(year, month, day, hour, minute, second, microsecond).GetValue();
    return *this;
}

VyrT64& VyrT64::FloorToDay() {
    // The temporary is what gets floored; without the assignment this object would keep its old
    // value.
    value = VRT64(value).FloorToDay().GetValue();
    return *this;
}

std::int64_t VyrT64::GetDayNumber() const { return VRT64(value).GetDayNumber(); }
int VyrT64::GetWeekday() const { return VRT64(value).GetWeekday(); }
double VyrT64::ToJulianDate() const { return VRT64(value).ToJulianDate(); }

VyrT64& VyrT64::ReduceToTimeOfDay() {
    value = VRT64(value).ReduceToTimeOfDay().GetValue();
    return *this;
}

bool VyrT64::GetFields(int& year, int& month, int& day, int& hour, int& minute, int& second, int& microsecond) const {
    return VRT64(value).GetFields(year, month, day, hour, minute, second, microsecond);
}

bool VyrT64::GetDateFields(int& year, int& month, int& day) const {
    return VRT64(value).GetDateFields(year, month, day);
}

void VyrT64::GetTimeFields(int& hour, int& minute, int& second, int& microsecond) const {
    VRT64(value).GetTimeFields(hour, minute, second, microsecond);
}

std::string VyrT64::Format(const std::string& pattern) const { return VRT64(value).Format(pattern); }

VyrT64& VyrT64::ParseWithPattern(const std::string& pattern, const std::string& text) {
    // The parser's result replaces the old value whatever it is; no separate success flag comes
    // back.
    value = timetext::ParseWithPattern(pattern, text, false);
    return *this;
}

VyrT64& VyrT64::SetToNow() {
    // The platform clock gives local wall-clock fields; the C library turns
    // them back into seconds since 1970 UTC (daylight saving as in force).
    platform::LocalTime now = platform::LocalNow();
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    tm.tm_min = now.minute;
    tm.tm_sec = now.second;
    // -1 lets the C library work out whether daylight saving applies at that moment.
    tm.tm_isdst = -1;
    const std::time_t utc = std::mktime(&tm);

    // mktime of 1970-01-01 00:00:00 with daylight saving cleared: minus the
    // zone's offset in 1970, in seconds.
    std::tm epoch{};
    // The month stays 0 from the initialisation, which is January.
    epoch.tm_year = 70;
    epoch.tm_mday = 1;
    epoch.tm_isdst = 0;
    const std::time_t offset1970 = std::mktime(&epoch);

    // At UTC+1 offset1970 is -3600, so subtracting it adds one hour to UTC. In summer 12:00 on the
    // wall is 10:00 UTC and gives 11:00 here.
    value = (static_cast<std::int64_t>(utc) - offset1970) * VRT64::Second + now.microsecond;
    return *this;
}
