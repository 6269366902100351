#pragma once
// VRT64: the one time type of the system. A signed 64-bit count of
// microseconds, used both as a point in time (microseconds since
// 1970-01-01 00:00:00 of local civil time: the wall clock of the place of
// recording, no zone and no daylight-saving flag) and as a signed span.
//
// Calendar: Gregorian from 1582-10-15 on, proleptic Julian before that day;
// astronomical years (0 is 1 BC). Dates are built for years -4715..290000 and
// split into fields for every value from -4716-03-01 00:00:00 upward.
//
// Failure is reported in the value, never by exceptions: every failed
// calendar, conversion or range-tested arithmetic operation gives
// VRT64::Invalid (0x8000000000000001). It is an ordinary number for every
// other operation; test for it with == / != against VRT64::Invalid.
// A failed parse of time text gives 0 (the epoch), not the invalid value.
//
// Time text: Format prints after a pattern of field letters (Y M D W h m s d),
// ParseWithPattern reads after such a pattern, ParseText reads the free forms
// "YYYYMMDD hhmm ss.dddddd" / "YYYY/MM/DD hh:mm:ss.dddddd".
//
// Threads: a value is used by one thread at a time; the month and weekday
// name tables are built once with thread-safe static initialisation, so any
// thread may format and parse.
#include <concepts>
#include <cstdint>
#include <ctime>
#include <string>

// Unit codes for SetFromUnits, GetWholeUnits, FloorToUnit(s).
using TimeUnit = int;
enum : TimeUnit {
    TimeUnitNone = 0,
    TimeUnitMicrosecond = 1,
    TimeUnitMillisecond = 2,
    TimeUnitSecond = 3,
    TimeUnitMinute = 4,
    TimeUnitHour = 5,
    TimeUnitDay = 6,
};

// Microseconds of a unit code; 0 for code 0 and for unknown codes.
std::int64_t GetTimeUnitMicroseconds(TimeUnit u);

// True unless x > 2^63 or x < -2^63 (or x is not a number).
bool FitsRange(double x);
// Rounds halves away from zero: ceil(x - 0.5) for negative x, else floor(x + 0.5).
double RoundHalfAway(double x);
// The integer part of x: ceil(x) for negative x, else floor(x).
double TruncateDouble(double x);

class VRT64 {
public:
    // Fixed quantities, microseconds.
    static constexpr std::int64_t Millisecond = 1'000;
    static constexpr std::int64_t Second = 1'000'000;
    static constexpr std::int64_t Minute = 60'000'000;
    static constexpr std::int64_t Hour = 3'600'000'000;
    static constexpr std::int64_t HalfDay = 43'200'000'000;
    static constexpr std::int64_t Day = 86'400'000'000;
    // Julian Date of the epoch (2,440,587.5 days) in microseconds.
    static constexpr std::int64_t JulianDateOfEpoch = 210'866'760'000'000'000;
    // Days from the automation (OLE) date 0, 1899-12-30, to the epoch.
    static constexpr std::int64_t OleDaysBeforeEpoch = 25'569;
    // The value of every failed operation.
    static constexpr std::int64_t Invalid = static_cast<std::int64_t>(0x8000000000000001ULL);
    // The earliest value that splits into date fields: -4716-03-01 00:00:00.
    static constexpr std::int64_t EarliestDate = -210'987'849'600'000'000;

    // --- construction and assignment -------------------------------------
    VRT64() = default;          // 0
    VRT64(int n) : value(n) {}  // sign-extended
    VRT64(std::int64_t n) : value(n) {}
    // A long long literal (1000LL) where that is not the 64-bit type above.
    template <std::same_as<long long> T>
    requires(!std::same_as<long long, std::int64_t>) VRT64(T n) : value(static_cast<std::int64_t>(n)) {}
    VRT64(double x);           // RoundHalfAway(x), or Invalid when out of range
    VRT64(TimeUnit u, int n);  // SetFromUnits (value 0 first)
    VRT64(int year, int month, int day, int hour, int minute, int second, int microsecond);
    VRT64(const VRT64&) = default;
    VRT64& operator=(const VRT64&) = default;
    virtual ~VRT64() = default;

    // The automation-date and seconds-since-1970 forms of the constructors
    // that take a framework date or time object.
    static VRT64 FromOleDate(double oleDate);              // SetOleDate
    static VRT64 FromTimeT(std::time_t secondsSince1970);  // seconds x 1,000,000, no zone adjustment

    VRT64& operator=(int n);
    VRT64& operator=(std::int64_t n);
    VRT64& operator=(double x);

    void SetValue(std::int64_t n) { value = n; }
    std::int64_t GetValue() const { return value; }

    // Code 0 sets 0; 1..5 set n units; 6 sets n days or Invalid when that
    // does not fit; any other code leaves the value unchanged.
    VRT64& SetFromUnits(TimeUnit u, int n);
    // Midnight at the start of the date; Invalid when year is outside
    // -4715..290000, month outside 1..12 or day outside 1..31. A day beyond
    // the month's end rolls into the next month (2021-02-29 is 2021-03-01).
    VRT64& SetDate(int year, int month, int day);
    // Date and time of day. Year, month and day all 0 give a bare time of day
    // (a span); hour 0..23, minute/second 0..59, microsecond 0..999999, else
    // Invalid.
    VRT64& SetDateTime(int year, int month, int day, int hour, int minute, int second, int microsecond);
    // A span from the four fields, without range checks.
    VRT64& SetTimeOfDay(int hour, int minute, int second, int microsecond);
    // Automation date: days since 1899-12-30, the fraction being the time of
    // day (subtracted for negative dates). Invalid when out of range.
    VRT64& SetOleDate(double oleDate);
    // The local wall-clock time (platform::LocalNow), millisecond resolution.
    VRT64& SetToNow();
    // 12:00 of the n-th day after the epoch; Invalid unless
    // -106,751,991 <= n <= 106,751,990.
    VRT64& SetNightNumber(int n);

    // --- arithmetic ---------------------------------------------------------
    // Sums and differences are exact; a result that does not fit 64 bits is
    // Invalid. A double operand that does not fit is Invalid too.
    // Inline: the filter engine works out spans between calls all the time.
    VRT64 operator+(const VRT64& o) const { return *this + o.value; }
    VRT64 operator+(std::int64_t n) const {
        std::int64_t r;
        if (__builtin_add_overflow(value, n, &r)) r = Invalid;
        return VRT64(r);
    }
    VRT64 operator+(int n) const { return *this + static_cast<std::int64_t>(n); }
    VRT64 operator-(const VRT64& o) const { return *this - o.value; }
    VRT64 operator-(std::int64_t n) const {
        std::int64_t r;
        if (__builtin_sub_overflow(value, n, &r)) r = Invalid;
        return VRT64(r);
    }
    VRT64 operator-(int n) const { return *this - static_cast<std::int64_t>(n); }
    // Inline: the readers add a time to a running time for every record.
    VRT64& operator+=(const VRT64& o) { return *this += o.value; }
    VRT64& operator+=(std::int64_t n) {
        if (__builtin_add_overflow(value, n, &value)) value = Invalid;
        return *this;
    }
    VRT64& operator+=(int n) { return *this += static_cast<std::int64_t>(n); }
    VRT64& operator+=(double x);  // x is rounded half away from zero
    VRT64& operator-=(const VRT64& o) { return *this -= o.value; }
    VRT64& operator-=(std::int64_t n) {
        if (__builtin_sub_overflow(value, n, &value)) value = Invalid;
        return *this;
    }
    VRT64& operator-=(int n) { return *this -= static_cast<std::int64_t>(n); }
    VRT64& operator-=(double x);
    // value x f rounded half away from zero; Invalid when it does not fit.
    VRT64 operator*(double f) const;
    // Truncating division; a divisor of 0 gives Invalid.
    VRT64 operator/(int d) const;
    VRT64& operator/=(int d);
    // value / f truncated toward zero; Invalid when it does not fit.
    VRT64 operator/(double f) const;
    // Negates a negative value in place.
    VRT64& MakeAbsolute();
    // +/- 12 hours in place (used to give a night the date of its evening).
    VRT64& AddHalfDay();
    VRT64& SubtractHalfDay();
    // a + RoundHalfAway(f x (b - a)); Invalid when that does not fit.
    VRT64& Interpolate(const VRT64& a, const VRT64& b, double f);
    // (value - a) / (b - a) as double.
    double FractionBetween(const VRT64& a, const VRT64& b) const;

    // --- comparisons (signed 64-bit; the double form compares as double) ---
    bool operator==(const VRT64& o) const { return value == o.value; }
    bool operator==(int n) const { return value == n; }
    bool operator==(std::int64_t n) const { return value == n; }
    bool operator!=(const VRT64& o) const { return value != o.value; }
    bool operator!=(int n) const { return value != n; }
    bool operator!=(std::int64_t n) const { return value != n; }
    bool operator<(const VRT64& o) const { return value < o.value; }
    bool operator<(std::int64_t n) const { return value < n; }
    bool operator<(int n) const { return value < n; }
    bool operator<(double x) const { return static_cast<double>(value) < x; }
    bool operator<=(const VRT64& o) const { return value <= o.value; }
    bool operator<=(int n) const { return value <= n; }
    bool operator<=(std::int64_t n) const { return value <= n; }
    bool operator>(const VRT64& o) const { return value > o.value; }
    bool operator>(std::int64_t n) const { return value > n; }
    bool operator>(int n) const { return value > n; }
    bool operator>=(const VRT64& o) const { return value >= o.value; }
    bool operator>=(std::int64_t n) const { return value >= n; }
    bool operator>=(int n) const { return value >= n; }

    // --- conversions to numbers --------------------------------------------
    double ToDouble() const { return static_cast<double>(value); }
    double ToMilliseconds() const;
    double ToSeconds() const;
    double ToMinutes() const;
    double ToHours() const;
    int GetWholeSeconds() const;           // truncated toward zero
    std::int64_t GetWholeMinutes() const;  // truncated toward zero
    // Whole units truncated toward zero; -2,147,483,648 when outside
    // -2,147,483,647..2,147,483,646; 0 for an unknown code.
    int GetWholeUnits(TimeUnit u) const;
    double ToJulianDate() const;  // days
    double ToOleDate() const;     // automation date

    // --- rounding in place (a span <= 0 changes nothing; a result that does
    // not fit 64 bits is Invalid) -----------------------------------------
    VRT64& TruncateToSpan(std::int64_t span);  // toward zero
    VRT64& FloorToSpan(std::int64_t span);     // toward minus infinity
    VRT64& RoundToSpan(std::int64_t span);     // nearest, halves away from zero
    VRT64& FloorToUnit(TimeUnit u);
    VRT64& FloorToUnits(TimeUnit u, int n);  // n < 0 changes nothing
    VRT64& FloorToDay();                     // midnight at the start of the day
    VRT64& ReduceToTimeOfDay();              // 0 .. 86,399,999,999

    // --- calendar fields ----------------------------------------------------
    // Both date getters return false, with -2,147,483,648 in year, month and
    // day, when the value lies before -4716-03-01.
    bool GetFields(int& year, int& month, int& day, int& hour, int& minute, int& second, int& microsecond) const;
    bool GetDateFields(int& year, int& month, int& day) const;
    void GetTimeFields(int& hour, int& minute, int& second, int& microsecond) const;
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;                // 0..23 (time of day of the instant)
    int GetMinute() const;              // 0..59
    int GetSecond() const;              // 0..59
    int GetMicrosecond() const;         // 0..999,999
    std::int64_t GetDayNumber() const;  // whole days since the epoch, floored
    int GetWeekday() const;             // 1..7, 1 = Sunday
    // Number of the noon-to-noon night holding the time; night 0 runs from
    // 1970-01-01 12:00:00 to 1970-01-02 11:59:59.999999.
    int GetNightNumber() const;

    // --- time text ----------------------------------------------------------
    // The time printed after the pattern (runs of Y M D W h m s d; every
    // other character is copied).
    std::string Format(const std::string& pattern) const;
    // Sets the value from text read after the pattern; 0 when the text does
    // not fit. A leading '+' run accepts '-' and negates the result.
    VRT64& ParseWithPattern(const std::string& pattern, const std::string& text);
    // Sets the value from free text made of the tokens YYYYMMDD, hhmm, ss and
    // dddddd (separated by blanks or points; '/' in the date and ':' in the
    // time are accepted); 0 when the text cannot be read.
    VRT64& ParseText(const std::string& text);
    // True, with out = the number, when the first n characters are digits.
    static bool ParseDigits(int n, const char* chars, int& out);
    // As ParseDigits, and false (out unchanged) unless lowest <= number <= highest.
    static bool ParseDigitsInRange(int n, const char* chars, int& out, int lowest, int highest);

private:
    std::int64_t value = 0;  // microseconds
};
