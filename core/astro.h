#pragma once
// Times at which the sun passes a given altitude on the local day of a date
// at a place: sunset and sunrise (altitude -0.833 degrees) or twilight limits
// (lower altitudes). Low-precision solar series with a quadratic search for
// crossings over the local day, midnight to midnight, in two-hour steps.
//
// NOTE the longitude convention: WEST-POSITIVE degrees here, unlike the rest
// of the system (east-positive). Callers turn the sign; the parameter is
// named longitudeWestPositive so nobody forgets.
//
// Usage: SetLocation first (SetDate converts with the zone held then), then
// SetDate, then RiseSet. One object per thread; no shared state.
#include <string>

#include "core/VRT64.h"

// Sine and cosine of an angle in degrees.
double SinDegrees(double degrees);
double CosDegrees(double degrees);
// x - floor(x).
double Frac(double x);

class astro {
public:
    // Result of RiseSet for an event that does not happen that day.
    static constexpr double kNoEvent = -999.0;

    astro() = default;
    virtual ~astro() = default;

    // latitude: degrees north-positive, -90..90; longitudeWestPositive:
    // degrees WEST-positive, -180..180; zoneHoursEast: hours east of UT,
    // -12..12. 0 on success; 1 on a bad value ("Bad latitude !",
    // "Bad longitude !", "Bad time zone !" in GetErrorText()): the stored
    // location is kept, and both the location and the date must be set again.
    int SetLocation(double latitude, double longitudeWestPositive, double zoneHoursEast);
    // The local date and time whose local day is searched. Returns 0.
    int SetDate(const VRT64& localDateTime);
    // set, rise: the evening and morning crossings of altitudeDegrees on the
    // local day, as fractions of the day after local midnight (x 24 h), or
    // kNoEvent (-999.0) when the sun does not cross that day. Returns 0, or
    // 1 (outputs untouched) when neither a location nor a date was ever set.
    int RiseSet(double altitudeDegrees, double& set, double& rise) const;

    const std::string& GetErrorText() const { return errorText; }
    bool HadError() const { return errorFlag != 0; }

    // Modified Julian Date of a local date and time, taken as UT.
    static double ModifiedJulianDate(const VRT64& t);

private:
    double SinAltitude(double mjd0, double hour, double cosLat, double sinLat) const;

    double mjdMidnight = 0;  // MJD (UT) of the local midnight that begins the date
    double mjd = 0;          // MJD (UT) of the date and time set
    double jd = 0;           // Julian Date of the same instant
    double centuries = 0;    // Julian centuries since J2000.0
    VRT64 date;              // the local date and time last set
    int flags = 0;           // bit 0: location set; bit 1: date set
    double zone = 0;         // days east of UT
    double longitude = 0;    // degrees, WEST positive
    double latitude = 0;     // degrees, north positive
    std::string errorText;
    int errorFlag = 0;  // 1 once an error occurred (never cleared)
};
