/*
 * Converts calendar dates, OLE dates, unit counts and doubles to one signed microsecond count and
 * back, and does the range-tested arithmetic on it. Integer results that may overflow are worked
 * out in 128 bits and narrowed by Checked, while doubles go through FromIntegralDouble. Dates pass
 * through a Julian day number: SetDateTime calls SetDate and adds the time of day, and GetFields
 * splits the two parts separately. Day and night numbers are floored, not truncated, so that times
 * before 1970 fall into the right day. Invalid does not carry through later arithmetic, so a
 * result has to be tested before it is used further.
 */
#include "core/VRT64.h"

#include <climits>
#include <cmath>

#include "platform/Clock.h"

namespace {

using i64 = std::int64_t;
using i128 = __int128;

// A double holds 2^63 exactly but not INT64_MAX, which would round up to it.
constexpr double TwoTo63 = 9223372036854775808.0;

// An exact result that must fit 64 bits, else the invalid value.
i64 Checked(i128 r) {
    // INT64_MIN passes as an ordinary result; Invalid is the number one above it.
    if (r > INT64_MAX || r < INT64_MIN) return VRT64::Invalid;
    return static_cast<i64>(r);
}

// A double already rounded or truncated to an integer, converted when it is
// representable (2^63 itself is not), else the invalid value.
i64 FromIntegralDouble(double x) {
    // Written as a negated test so that NaN, which fails both comparisons, also gives Invalid.
    if (!(x < TwoTo63 && x >= -TwoTo63)) return VRT64::Invalid;
    return static_cast<i64>(x);
}

// Floor division by a positive divisor.
i64 FloorDiv(i64 a, i64 d) {
    // Division truncates toward zero, so a negative remainder means one step further down: -1
    // microsecond over a day gives 0, then day -1.
    i64 q = a / d;
    if (a % d < 0) --q;
    return q;
}

i64 AddChecked(i64 a, i64 b) { return Checked(static_cast<i128>(a) + b); }

i64 AddDouble(i64 a, double x) {
    // The double sum turns away NaN, infinities and operands far out of range, which keeps the
    // cast below defined. It is inexact near the limits, so the 128-bit sum decides there.
    if (!FitsRange(static_cast<double>(a) + x)) return VRT64::Invalid;
    double r = RoundHalfAway(x);
    // |r| <= 2^64 here, which __int128 holds exactly.
    return Checked(static_cast<i128>(r) + a);
}

}  // namespace

std::int64_t GetTimeUnitMicroseconds(TimeUnit u) {
    switch (u) {
    case TimeUnitMicrosecond: return 1;
    case TimeUnitMillisecond: return VRT64::Millisecond;
    case TimeUnitSecond: return VRT64::Second;
    case TimeUnitMinute: return VRT64::Minute;
    case TimeUnitHour: return VRT64::Hour;
    case TimeUnitDay: return VRT64::Day;
    // FloorToSpan ignores a span of 0, so FloorToUnit with such a code leaves the time as it is.
    default: return 0;
    }
}

bool FitsRange(double x) {
    return x <= TwoTo63 && x >= -TwoTo63;  // false for NaN
}

// -2.5 becomes ceil(-3.0) = -3, the mirror of 2.5 becoming 3.
double RoundHalfAway(double x) { return x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5); }

double TruncateDouble(double x) { return x < 0 ? std::ceil(x) : std::floor(x); }

// --- construction ----------------------------------------------------------

VRT64::VRT64(double x) { *this = x; }

VRT64::VRT64(TimeUnit u, int n) { SetFromUnits(u, n); }

VRT64::VRT64(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    SetDateTime(year, month, day, hour, minute, second, microsecond);
}

VRT64 VRT64::FromOleDate(double oleDate) {
    VRT64 t;
    t.SetOleDate(oleDate);
    return t;
}

VRT64 VRT64::FromTimeT(std::time_t secondsSince1970) {
    // Multiplied in 128 bits, as a large count of seconds would overflow 64.
    return VRT64(Checked(static_cast<i128>(secondsSince1970) * Second));
}

VRT64& VRT64::operator=(int n) {
    value = n;
    return *this;
}

VRT64& VRT64::operator=(std::int64_t n) {
    value = n;
    return *this;
}

VRT64& VRT64::operator=(double x) {
    value = FitsRange(x) ? FromIntegralDouble(RoundHalfAway(x)) : Invalid;
    return *this;
}

VRT64& VRT64::SetFromUnits(TimeUnit u, int n) {
    if (u == TimeUnitNone)
        value = 0;
    else if (u >= TimeUnitMicrosecond && u <= TimeUnitHour)
        value = static_cast<i64>(n) * GetTimeUnitMicroseconds(u);
    else if (u == TimeUnitDay)
        value = Checked(static_cast<i128>(n) * Day);
    return *this;
}

VRT64& VRT64::SetDate(int year, int month, int day) {
    if (year < -4715 || year > 290000 || month < 1 || month > 12 || day < 1 || day > 31) {
        value = Invalid;
        return *this;
    }
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    double y = month <= 2 ? year - 1 : year;
    double m = month <= 2 ? month + 12 : month;
    // Dates before 1582-10-15 are Julian; the ten skipped days are accepted
    // and computed by the Julian rule.
    double b = 0;
    // The date packed as year.MMDD: 1582-10-04 gives 1582.1004, below the limit, so b stays 0.
    if (month / 100.0 + year + day / 10000.0 >= 1582.1015) {
        double a = TruncateDouble(y / 100.0);
        b = 2 - a + TruncateDouble(a * 0.25);
    }
    // For negative years ceil(x - 0.75) equals the floor, since x is a multiple of a quarter: year
    // -1 gives -366.
    double yd = y < 0 ? std::ceil(365.25 * y - 0.75) : std::floor(365.25 * y);
    // 30.6001 spreads the uneven month lengths; the extra 0.0001 keeps products meant to be whole,
    // such as 30.6 x 5 = 153, from falling just short.
    double jdn = yd + TruncateDouble(30.6001 * (m + 1)) + day + 1720994.5 + b - 0.5;
    // For 1970-01-01, y = 1969, m = 13 and b = -13, so jdn = 719177 + 428 + 1 + 1720994 - 13 =
    // 2440587 and the value is 0. Year 290000 lies some 105.2 million days on, within the 106.75
    // million that 64 bits hold.
    value = (static_cast<i64>(jdn) - 2440587) * Day;
    return *this;
}

VRT64& VRT64::SetDateTime(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    value = 0;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || microsecond < 0 ||
        microsecond > 999999) {
        value = Invalid;
        return *this;
    }
    i64 date = 0;
    // Month 0 is no calendar month, so this cannot be mistaken for a date in year 0.
    if (year == 0 && month == 0) {
        if (day != 0) {
            value = Invalid;
            return *this;
        }
    } else {
        SetDate(year, month, day);
        // Adding the time of day to Invalid would turn it into an ordinary number.
        if (value == Invalid) return *this;
        date = value;
    }
    value = date + hour * Hour + minute * Minute + second * Second + microsecond;
    return *this;
}

VRT64& VRT64::SetTimeOfDay(int hour, int minute, int second, int microsecond) {
    // Four int products of at most 3.6e9 each cannot overflow 64 bits.
    value = hour * Hour + minute * Minute + second * Second + microsecond;
    return *this;
}

VRT64& VRT64::SetOleDate(double d) {
    // The fraction of a negative OLE date still runs forward in the day. -1.25 is 06:00 on day -1,
    // so it becomes 0.25 + -1 = -0.75 on a continuous scale.
    if (d < 0) d = std::fmod(-d, 1.0) + std::ceil(d);
    double x = (d - static_cast<double>(OleDaysBeforeEpoch)) * 86400000000.0;
    value = FitsRange(x) ? FromIntegralDouble(TruncateDouble(x)) : Invalid;
    return *this;
}

VRT64& VRT64::SetToNow() {
    platform::LocalTime t = platform::LocalNow();
    // A leap second (60) counts as the last second of its minute rather than
    // making "now" invalid.
    return SetDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second > 59 ? 59 : t.second,
                       t.microsecond / 1000 * 1000);
}

VRT64& VRT64::SetNightNumber(int n) {
    // 64 bits reach about 106,751,991.17 days each way, so noon of day 106,751,991 no longer fits.
    if (n < -106751991 || n > 106751990)
        value = Invalid;
    else
        value = n * Day + HalfDay;
    return *this;
}

// --- arithmetic ----------------------------------------------------------------

VRT64& VRT64::operator+=(double x) {
    value = AddDouble(value, x);
    return *this;
}
VRT64& VRT64::operator-=(double x) {
    value = AddDouble(value, -x);
    return *this;
}

VRT64 VRT64::operator*(double f) const {
    // The conversion to double is exact up to 2^53 microseconds, about 285 years; larger values
    // lose their lowest bits.
    double x = static_cast<double>(value) * f;
    return VRT64(FitsRange(x) ? FromIntegralDouble(RoundHalfAway(x)) : Invalid);
}

VRT64 VRT64::operator/(int d) const {
    // INT64_MIN / -1 is the one quotient too large for 64 bits.
    if (d == 0 || (d == -1 && value == INT64_MIN)) return VRT64(Invalid);
    return VRT64(value / d);
}

VRT64& VRT64::operator/=(int d) {
    *this = *this / d;
    return *this;
}

VRT64 VRT64::operator/(double f) const {
    // Division by 0.0 yields an infinity or NaN, which FromIntegralDouble turns into Invalid.
    return VRT64(FromIntegralDouble(TruncateDouble(static_cast<double>(value) / f)));
}

VRT64& VRT64::MakeAbsolute() {
    // INT64_MIN has no positive counterpart and becomes Invalid. Invalid itself would come out as
    // INT64_MAX, so test for it beforehand.
    if (value < 0) value = Checked(-static_cast<i128>(value));
    return *this;
}

VRT64& VRT64::AddHalfDay() {
    value = AddChecked(value, HalfDay);
    return *this;
}

VRT64& VRT64::SubtractHalfDay() {
    value = AddChecked(value, -HalfDay);
    return *this;
}

VRT64& VRT64::Interpolate(const VRT64& a, const VRT64& b, double f) {
    // Subtracted in 128 bits because two far-apart times can differ by more than 64 bits hold. f
    // may lie outside 0..1, which extrapolates. With a = 10, b = 20 and f = 0.25 the step 2.5
    // rounds to 3, giving 13.
    double span = static_cast<double>(static_cast<i128>(b.value) - a.value);
    double r = RoundHalfAway(f * span);
    if (!FitsRange(static_cast<double>(a.value) + r) || !FitsRange(r)) {
        value = Invalid;
        return *this;
    }
    // value is written only after a and b have been read, so either may be this object.
    value = Checked(static_cast<i128>(r) + a.value);
    return *this;
}

double VRT64::FractionBetween(const VRT64& a, const VRT64& b) const {
    // A time outside a..b gives a result below 0 or above 1; equal a and b divide by zero and give
    // an infinity or NaN.
    return static_cast<double>(static_cast<i128>(value) - a.value) /
           static_cast<double>(static_cast<i128>(b.value) - a.value);
}

// --- conversions -----------------------------------------------------------------

double VRT64::ToMilliseconds() const { return static_cast<double>(value) / 1000.0; }
double VRT64::ToSeconds() const { return static_cast<double>(value) / 1000000.0; }
double VRT64::ToMinutes() const { return static_cast<double>(value) / 60000000.0; }
double VRT64::ToHours() const { return static_cast<double>(value) / 3600000000.0; }
int VRT64::GetWholeSeconds() const { return static_cast<int>(value / Second); }
std::int64_t VRT64::GetWholeMinutes() const { return value / Minute; }

int VRT64::GetWholeUnits(TimeUnit u) const {
    if (u < TimeUnitMicrosecond || u > TimeUnitDay) return 0;
    double x = static_cast<double>(value);
    if (u != TimeUnitMicrosecond) x = TruncateDouble(x / static_cast<double>(GetTimeUnitMicroseconds(u)));
    // Tested before the cast, as converting an out-of-range double to int is undefined. INT_MAX
    // itself already counts as out of range.
    if (x > 2147483646.0 || x < -2147483647.0) return INT_MIN;
    return static_cast<int>(x);
}

double VRT64::ToJulianDate() const {
    // Summed in 64 bits where that cannot overflow; beyond, in double (the
    // two agree for whole days, which is what the calendar code uses).
    if (value <= INT64_MAX - JulianDateOfEpoch) return static_cast<double>(value + JulianDateOfEpoch) / 86400000000.0;
    return (static_cast<double>(value) + static_cast<double>(JulianDateOfEpoch)) / 86400000000.0;
}

double VRT64::ToOleDate() const {
    VRT64 t(*this);
    t.ReduceToTimeOfDay();
    // Adding whole days does not change the floor: the day number of
    // (value + 25,569 days) is the day number of value plus 25,569.
    double n = static_cast<double>(GetDayNumber() + OleDaysBeforeEpoch);
    // The inverse of SetOleDate: 06:00 on day -1 has n = -1 and f = 0.25, and gives -1.25.
    double f = static_cast<double>(t.value) / 86400000000.0;
    return n >= 0 ? n + f : n - f;
}

// --- rounding --------------------------------------------------------------------

VRT64& VRT64::TruncateToSpan(std::int64_t s) {
    // The remainder has the sign of value, so taking it away moves toward zero: -7 with span 5
    // becomes -5.
    if (s > 0) value -= value % s;
    return *this;
}

VRT64& VRT64::FloorToSpan(std::int64_t s) {
    if (s > 0) {
        // With -7 and span 5, r is -2 and the result -7 + 2 - 5 = -10. Only this downward step can
        // leave 64 bits.
        i64 r = value % s;
        if (r < 0)
            value = Checked(static_cast<i128>(value) - r - s);
        else
            value -= r;
    }
    return *this;
}

VRT64& VRT64::RoundToSpan(std::int64_t s) {
    if (s > 0) {
        // Half a span is added away from zero and the rest cut off: with span 10, 5 becomes 10 and
        // -5 becomes -10.
        i64 h = s / 2;
        i64 v = value < 0 ? Checked(static_cast<i128>(value) - h) : Checked(static_cast<i128>(value) + h);
        // Stops here because the cut below would change Invalid into another number.
        if (v == Invalid) {
            value = Invalid;
            return *this;
        }
        value = v - v % s;
    }
    return *this;
}

VRT64& VRT64::FloorToUnit(TimeUnit u) { return FloorToSpan(GetTimeUnitMicroseconds(u)); }

VRT64& VRT64::FloorToUnits(TimeUnit u, int n) {
    // Spans are counted from the epoch: 15 minutes takes 10:37 to 10:30, and 7 days starts each
    // week on a Thursday. A product that overflows is Invalid, hence negative, and changes
    // nothing.
    if (n >= 0) FloorToSpan(Checked(static_cast<i128>(n) * GetTimeUnitMicroseconds(u)));
    return *this;
}

VRT64& VRT64::FloorToDay() { return FloorToSpan(Day); }

VRT64& VRT64::ReduceToTimeOfDay() {
    value %= Day;
    // One microsecond before the epoch becomes 23:59:59.999999, not a negative time.
    if (value < 0) value += Day;
    return *this;
}

// --- calendar fields --------------------------------------------------------------

bool VRT64::GetFields(int& year, int& month, int& day, int& hour, int& minute, int& second, int& microsecond) const {
    // The time fields are set even when the date fields fail and false is returned.
    GetTimeFields(hour, minute, second, microsecond);
    return GetDateFields(year, month, day);
}

bool VRT64::GetDateFields(int& year, int& month, int& day) const {
    if (value < EarliestDate) {
        year = month = day = INT_MIN;
        return false;
    }
    // At midnight the Julian Date ends in .5, so adding 0.5 below gives the whole day number.
    VRT64 midnight(*this);
    midnight.FloorToDay();
    double d = midnight.ToJulianDate() + 0.5;
    double z = std::floor(d);
    double f = d - z;
    double a = z;
    // 2299161 is the day number of 1582-10-15; from there on the century leap days that the
    // Gregorian calendar skips are put back.
    if (z >= 2299161) {
        double alpha = TruncateDouble((z - 1867216.25) / 36524.25);
        a = z + 1 + alpha - TruncateDouble(alpha * 0.25);
    }
    double bj = a + 1524;
    double c = TruncateDouble((bj - 122.1) / 365.25);
    double dd = TruncateDouble(c * 365.25);
    double e = TruncateDouble((bj - dd) / 30.6001);
    // For the epoch z = 2440588, a = 2440601, bj = 2442125, c = 6685, dd = 2441696 and e = 14, so
    // day = 429 - 428 = 1, month = 14 - 13 = 1 and year = 6685 - 4715 = 1970.
    day = static_cast<int>(TruncateDouble(bj - dd - TruncateDouble(e * 30.6001) + f));
    month = static_cast<int>(e < 13.5 ? e - 1 : e - 13);
    year = static_cast<int>(month > 2.5 ? c - 4716 : c - 4715);
    return true;
}

void VRT64::GetTimeFields(int& hour, int& minute, int& second, int& microsecond) const {
    VRT64 t(*this);
    t.ReduceToTimeOfDay();
    i64 v = t.value;
    hour = static_cast<int>(v / Hour);
    v -= hour * Hour;
    minute = static_cast<int>(v / Minute);
    v -= minute * Minute;
    second = static_cast<int>(v / Second);
    microsecond = static_cast<int>(v - second * Second);
}

// Each single-field getter repeats the whole split, so GetFields is cheaper for several. Before
// EarliestDate the year, month and day getters return INT_MIN.
int VRT64::GetYear() const {
    int y, m, d;
    GetDateFields(y, m, d);
    return y;
}

int VRT64::GetMonth() const {
    int y, m, d;
    GetDateFields(y, m, d);
    return m;
}

int VRT64::GetDay() const {
    int y, m, d;
    GetDateFields(y, m, d);
    return d;
}

int VRT64::GetHour() const {
    int h, m, s, us;
    GetTimeFields(h, m, s, us);
    return h;
}

int VRT64::GetMinute() const {
    int h, m, s, us;
    GetTimeFields(h, m, s, us);
    return m;
}

int VRT64::GetSecond() const {
    int h, m, s, us;
    GetTimeFields(h, m, s, us);
    return s;
}

int VRT64::GetMicrosecond() const {
    int h, m, s, us;
    GetTimeFields(h, m, s, us);
    return us;
}

std::int64_t VRT64::GetDayNumber() const { return FloorDiv(value, Day); }

int VRT64::GetWeekday() const {
    // Day 0 was a Thursday: 4, then 5 with Sunday as 1. Day -5 leaves -1, lifted to 6, which gives
    // Saturday, 7.
    i64 w = (GetDayNumber() + 4) % 7;
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;
}

int VRT64::GetNightNumber() const {
    // In 128 bits so that values near the 64-bit limits cannot overflow.
    i128 v = static_cast<i128>(value) - HalfDay;
    // Midnight at the epoch is v = -HalfDay: the quotient is 0, the remainder negative, so it
    // belongs to night -1. The noon SetNightNumber stores is the first moment of its night.
    i128 q = v / Day;
    if (v % Day < 0) --q;
    return static_cast<int>(q);
}
