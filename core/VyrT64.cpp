#include "core/VyrT64.h"

#include <climits>
#include <ctime>

#include "platform/Clock.h"

// Everything that touches only the 64-bit value runs through VRT64's code.

VyrT64& VyrT64::operator=(int n)
{
    value = n;
    return *this;
}

VyrT64 VyrT64::operator-(const VyrT64& o) const
{
    return VyrT64((VRT64(value) - VRT64(o.value)).GetValue());
}

VyrT64& VyrT64::operator-=(const VyrT64& o)
{
    value = (VRT64(value) - VRT64(o.value)).GetValue();
    return *this;
}

VyrT64& VyrT64::SetDate(int year, int month, int day)
{
    value = VRT64().SetDate(year, month, day).GetValue();
    return *this;
}

VyrT64& VyrT64::SetDateTime(int year, int month, int day, int hour, int minute, int second,
                            int microsecond)
{
    value = VRT64(year, month, day, hour, minute, second, microsecond).GetValue();
    return *this;
}

VyrT64& VyrT64::FloorToDay()
{
    value = VRT64(value).FloorToDay().GetValue();
    return *this;
}

std::int64_t VyrT64::GetDayNumber() const { return VRT64(value).GetDayNumber(); }
int VyrT64::GetWeekday() const { return VRT64(value).GetWeekday(); }
double VyrT64::ToJulianDate() const { return VRT64(value).ToJulianDate(); }

VyrT64& VyrT64::ReduceToTimeOfDay()
{
    value = VRT64(value).ReduceToTimeOfDay().GetValue();
    return *this;
}

bool VyrT64::GetFields(int& year, int& month, int& day, int& hour, int& minute, int& second,
                       int& microsecond) const
{
    return VRT64(value).GetFields(year, month, day, hour, minute, second, microsecond);
}

bool VyrT64::GetDateFields(int& year, int& month, int& day) const
{
    return VRT64(value).GetDateFields(year, month, day);
}

void VyrT64::GetTimeFields(int& hour, int& minute, int& second, int& microsecond) const
{
    VRT64(value).GetTimeFields(hour, minute, second, microsecond);
}

std::string VyrT64::Format(const std::string& pattern) const
{
    return VRT64(value).Format(pattern);
}

VyrT64& VyrT64::ParseWithPattern(const std::string&, const std::string&)
{
    value = 0;
    return *this;
}

VyrT64& VyrT64::SetToNow()
{
    value = 0;
    return *this;
}
