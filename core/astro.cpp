/*
 * Computes when the sun crosses a given altitude at a place during one local day. SetLocation must
 * come before SetDate, because SetDate uses the stored zone to turn local time into universal
 * time. RiseSet then samples SinAltitude through the day, starting at the stored local midnight,
 * and Quad finds the crossings between samples. SinAltitude combines the sun's position from
 * MiniSun with the local sidereal time.
 */
#include "core/astro.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr double kPi = std::numbers::pi;

// Local mean sidereal time in hours at longitude (degrees, west positive).
double LocalMeanSiderealTime(double mjd, double lambdaWest) {
    const double mjd0 = TruncateDouble(mjd);
    const double ut = (mjd - mjd0) * 24;
    // Julian centuries from noon on 1 January 2000 (MJD 51544.5) to the start of the day.
    const double t0 = (mjd0 - 51544.5) / 36525;
    const double gmst = 6.697374558 + 1.0027379093 * ut + (8640184.812866 + (0.093104 - 6.2e-6 * t0) * t0) * t0 / 3600;
    // 15 degrees of longitude make one hour. Frac wraps the result into one day, also from below:
    // -1 hour becomes 23.
    return 24 * Frac((gmst - lambdaWest / 15) / 24);
}

// Right ascension (hours) and declination (degrees) of the sun.
void MiniSun(double t, double& ra, double& dec) {
    const double m = 2 * kPi * Frac(0.993133 + 99.997361 * t);
    const double dl = 6893 * std::sin(m) + 72 * std::sin(2 * m);
    // The terms in parentheses are fractions of a full circle; 1296000 is the number of arcseconds
    // in one.
    const double l = 2 * kPi * Frac(0.7859453 + m / (2 * kPi) + (6191.2 * t + dl) / 1296000);
    const double sl = std::sin(l);
    const double x = std::cos(l);
    const double y = 0.91748 * sl;
    const double z = 0.39778 * sl;
    const double rho = std::sqrt(1 - z * z);
    dec = (180 / kPi) * std::atan(z / rho);
    // Half-angle form of the arctangent, hence 24 / pi instead of 12 / pi. It yields -12 to 12
    // hours, and the next line moves negative results up by 24.
    ra = (24 / kPi) * std::atan(y / (x + rho));
    if (ra < 0) ra += 24;
}

// Parabola through (-1, ym), (0, y0), (1, yp): extreme and roots in [-1, 1].
void Quad(double ym, double y0, double yp, double& xe, double& ye, double& z1, double& z2, int& roots) {
    // For the values -1, 1, 1 this gives a = -1, b = 1, an extreme of 1.25 at 0.5 and roots near
    // -0.618 and 1.618, of which one counts.
    const double a = 0.5 * (yp + ym) - y0;
    const double b = 0.5 * (yp - ym);
    xe = -b / (2 * a);
    ye = (a * xe + b) * xe + y0;
    const double dis = b * b - 4 * a * y0;
    // With no real root z1 and z2 are left unwritten, so the caller must look at roots first.
    roots = 0;
    if (dis >= 0) {
        const double dx = 0.5 * std::sqrt(dis) / std::fabs(a);
        z1 = xe - dx;
        z2 = xe + dx;
        if (std::fabs(z1) <= 1) ++roots;
        if (std::fabs(z2) <= 1) ++roots;
        // When just the right root lies inside, it moves to z1, where RiseSet reads a single root.
        if (z1 < -1) z1 = z2;
    }
}

double HoursOfDay(const VRT64& t) {
    int h = 0, m = 0, s = 0, us = 0;
    t.GetTimeFields(h, m, s, us);
    return h + m / 60.0 + s / 3600.0 + us / 3600000000.0;
}

}  // namespace

double SinDegrees(double degrees) { return std::sin(degrees * kDegree); }

double CosDegrees(double degrees) { return std::cos(degrees * kDegree); }

// Uses floor, not truncation, so negative input also lands in 0 to 1: -0.25 gives 0.75.
double Frac(double x) { return x - std::floor(x); }

int astro::SetLocation(double lat, double lonWest, double zoneHours) {
    const char* bad = nullptr;
    // The ranges are tested in negated form so that NaN is rejected too.
    if (!(lat <= 90 && lat >= -90))
        bad = "Bad latitude !";
    else if (!(lonWest <= 180 && lonWest >= -180))
        bad = "Bad longitude !";
    else if (!(zoneHours <= 12 && zoneHours >= -12))
        bad = "Bad time zone !";
    if (bad) {
        // Clears the date bit as well, so RiseSet refuses to run until a setter succeeds again.
        flags = 0;
        errorText = bad;
        errorFlag = 1;
        return 1;
    }
    latitude = lat;
    longitude = lonWest;
    // Kept as a fraction of a day: 3 hours become 0.125.
    zone = zoneHours / 24;
    flags |= 1;
    return 0;
}

double astro::ModifiedJulianDate(const VRT64& t) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, us = 0;
    t.GetFields(year, month, day, hour, minute, second, us);
    const double h = hour + minute / 60.0 + second / 3600.0 + us / 3600000000.0;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the year.
    const double y = month < 3 ? year - 1 : year;
    const double m = month <= 2 ? month + 12 : month;
    double b;
    // Compares the date as yyyymmdd: up to 4 October 1582 the Julian leap rule applies, after it
    // the Gregorian one.
    if (month * 100.0 + year * 10000.0 + day <= 15821004.1)
        b = TruncateDouble((y + 4716) / 4) - 1181;
    else
        b = TruncateDouble(y / 400) - TruncateDouble(y / 100) + TruncateDouble(y / 4);
    // 2000-01-01 12:00 has y = 1999, m = 13, b = 484: 729635 - 679004 + 484 + 428 + 1 + 0.5 =
    // 51544.5.
    return 365.0 * y - 679004 + b + TruncateDouble(30.6001 * (m + 1)) + day + h / 24;
}

int astro::SetDate(const VRT64& t) {
    date = t;
    mjd = ModifiedJulianDate(t) - zone;
    // The universal time of local midnight; hours counted from here are local hours.
    mjdMidnight = mjd - HoursOfDay(t) / 24;
    jd = mjd + 2400000.5;
    centuries = (mjd - 51544.5) / 36525;
    flags |= 2;
    return 0;
}

double astro::SinAltitude(double mjd0, double hour, double cosLat, double sinLat) const {
    const double m = mjd0 + hour / 24;
    const double t = (m - 51544.5) / 36525;
    double ra = 0, dec = 0;
    MiniSun(t, ra, dec);
    // The hour angle in degrees: how far the sun is past the meridian, 15 degrees for each
    // sidereal hour.
    const double tau = 15 * (LocalMeanSiderealTime(m, longitude) - ra);
    return sinLat * SinDegrees(dec) + cosLat * CosDegrees(dec) * CosDegrees(tau);
}

int astro::RiseSet(double h0, double& set, double& rise) const {
    // Leaves both outputs untouched.
    if (flags == 0) return 1;
    const double s0 = SinDegrees(h0);
    const double sinLat = SinDegrees(latitude);
    const double cosLat = CosDegrees(latitude);
    double hour = 1;
    // Subtracting the sine of h0 turns crossings of that altitude into zeros for Quad to find.
    double ym = SinAltitude(mjdMidnight, 0, cosLat, sinLat) - s0;
    bool rises = false, sets = false;
    double utRise = 0, utSet = 0;
    // Windows of two hours centred on 1, 3, ... 23 cover 0 to 24; the search ends early once both
    // events are found.
    do {
        const double y0 = SinAltitude(mjdMidnight, hour, cosLat, sinLat) - s0;
        const double yp = SinAltitude(mjdMidnight, hour + 1, cosLat, sinLat) - s0;
        double xe = 0, ye = 0, z1 = 0, z2 = 0;
        int roots = 0;
        Quad(ym, y0, yp, xe, ye, z1, z2, roots);
        if (roots == 1) {
            // Below the altitude at the window's start means the one crossing is a rise.
            if (ym < 0) {
                utRise = hour + z1;
                rises = true;
            } else {
                utSet = hour + z1;
                sets = true;
            }
        } else if (roots == 2) {
            rises = sets = true;
            // An extreme below the altitude is a dip, so the sun sets at the first root and rises
            // at the second; otherwise the order is reversed.
            if (ye < 0) {
                utRise = hour + z2;
                utSet = hour + z1;
            } else {
                utRise = hour + z1;
                utSet = hour + z2;
            }
        }
        // This window's end is the next one's start, which saves one evaluation.
        ym = yp;
        hour += 2;
    } while (hour < 25 && !(rises && sets));
    // Events are fractions of the local day, 6:00 being 0.25; kNoEvent marks one that was not
    // found.
    set = sets ? utSet / 24 : kNoEvent;
    rise = rises ? utRise / 24 : kNoEvent;
    return 0;
}
