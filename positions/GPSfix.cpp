/*
 * Collects the parts of a position fix through setters that check values and record in flags what
 * was accepted, then formats them as text lines. Latitude, longitude and datum also update valid,
 * which together with a valid time decides whether a point line is produced. Order matters for the
 * time: SetTimeOfDay combines the date and zone known at that moment into fixTime, so both are set
 * before it. segmentChar carries a segment start from the column line to the next point line.
 */
#include "positions/GPSfix.h"

#include <cctype>
#include <cmath>
#include <cstdio>

GPSfix::GPSfix() { Clear(); }

void GPSfix::Clear() {
    errorText.clear();
    datumKey.clear();
    datumName.clear();
    // TimeValid is dropped, so no point line comes out until SetTimeOfDay succeeds again; the kept
    // date and zone are used by that call.
    flags &= DateValid | DatumSet | ZoneSet;
    altitude = kNoAltitude;
    valid = 0;
}

int GPSfix::Refuse(const char* message) {
    errorText = message;
    return -1;
}

void GPSfix::UpdateValid() { valid = (flags & 0x9F) != 0 ? 1 : 0; }

int GPSfix::SetLatitude(double x, char hemisphere) {
    latitude = x;
    latHemisphere = static_cast<char>(std::toupper(static_cast<unsigned char>(hemisphere)));
    const char* error = nullptr;
    if (!(x <= 90 && x >= -90))
        error = "GPSfix: Latitude out of range";  // NaN too
    else if (latHemisphere == 'N') {
        if (x < 0) error = "GPSfix: Latitude N but -ve";
    } else if (latHemisphere == 'S') {
        // -33.5 with 'S' becomes 33.5, because the letter carries the sign in the point line.
        if (x < 0) latitude = -x;
    } else
        error = "GPSfix: Needed N or S";
    if (error) {
        // A refused value must not reach the fixed-column line.
        flags &= ~LatitudeSet;
        valid = 0;
        return Refuse(error);
    }
    flags |= LatitudeSet;
    UpdateValid();
    return 0;
}

int GPSfix::SetLongitude(double x, char hemisphere) {
    longitude = x;
    lonHemisphere = static_cast<char>(std::toupper(static_cast<unsigned char>(hemisphere)));
    const char* error = nullptr;
    // -180 is refused even with 'W'; the same meridian is accepted as 180 with either letter.
    if (!(x <= 180 && x > -180))
        error = "GPSfix: longitude out of range";
    else if (lonHemisphere == 'E') {
        if (x < 0) error = "GPSfix: longitude E but -ve";
    } else if (lonHemisphere == 'W') {
        if (x < 0) longitude = -x;
    } else
        error = "GPSfix: Needed E or W";
    if (error) {
        flags &= ~LongitudeSet;
        valid = 0;
        return Refuse(error);
    }
    flags |= LongitudeSet;
    UpdateValid();
    return 0;
}

int GPSfix::SetAltitude(double metres) {
    altitude = metres;
    if (!(metres <= 10000 && metres >= -1000)) {
        // valid is left alone, so the fix can still give a point line, with -9999.0 in the
        // altitude column.
        altitude = kNoAltitude;
        flags &= ~AltitudeSet;
        return Refuse("GPSfix: Altitude out of range");
    }
    flags |= AltitudeSet;
    return 0;
}

int GPSfix::SetDate(VRT64 t) {
    date = t;
    date.FloorToSpan(VRT64::Day);
    const int year = date.GetYear();
    if (t != VRT64::Invalid && year >= 1980 && year <= 2100) {
        flags |= DateValid;
        return 0;
    }
    flags &= ~DateValid;
    return -1;
}

int GPSfix::SetTimeOfDay(std::int64_t s) {
    timeOfDay = VRT64(s);
    if (s < 0 || s >= VRT64::Day) {
        flags &= ~TimeValid;
        return -1;
    }
    flags |= TimeValid;
    // Without a valid date the time is placed on 1 January 2000, so it can still be formatted.
    if (flags & DateValid)
        dayStart = date;
    else
        dayStart.SetDate(2000, 1, 1);
    fixTime = dayStart + s;
    // 5.5 hours give 19800 seconds; a time of 20:00 then becomes 01:30 of the next day, as the sum
    // carries into the date.
    if (flags & ZoneSet) fixTime += static_cast<std::int64_t>(std::llround(zoneHours * 3600.0)) * VRT64::Second;
    return 0;
}

int GPSfix::SetZoneHours(double hours) {
    zoneHours = hours;
    // fixTime is not recalculated here; the offset takes effect with the next SetTimeOfDay.
    flags |= ZoneSet;
    return 0;
}

int GPSfix::SetDatum(const std::string& name) {
    datumName = name.substr(0, 63);
    datumKey.clear();
    for (char c : datumName) {
        if (c == ' ') continue;
        // The cut at 10 characters is why the key below is shortened: "NAD27 Central" becomes
        // "NAD27CENTR", while "NAD27 CONUS" just fits.
        if (datumKey.size() == 10) break;
        datumKey += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (datumKey == "WGS84")
        datum = 1;
    else if (datumKey == "NAD27CONUS")
        datum = 2;
    else if (datumKey == "NAD27CENTR")
        datum = 3;
    else {
        flags &= ~DatumSet;
        return Refuse("GPSfix: unrecognised datum");
    }
    flags |= DatumSet;
    UpdateValid();
    return 0;
}

std::string GPSfix::GetDatumName() const { return datum >= 1 && datum <= 3 ? datumName : std::string("Datum Unknown"); }

std::string GPSfix::FormatDatumLine() {
    if (!(flags & DatumSet)) return {};
    switch (datum) {
    case 1: return "M E               WGS 84 100 +0.000000e+00 +0.000000e+00   +0   +0    +0\n\n";
    case 2: return "M E          NAD27 CONUS 061 -6.940000e+01 -3.726464e-05   -8 +160  +176\n\n";
    case 3: return "M E          NAD27 CENTRAL 060 -6.940000e+01 -3.726464e-05   0 +125  +194\n\n";
    default: return "M E\n\n";
    }
}

std::string GPSfix::FormatTrackpointLine(int kind) {
    if (kind == 0) {
        line = "F Latitude   Longitude   Alt(m)   Date       Time     S\n";
        segmentChar = '1';
        return line;
    }
    line.clear();
    // Leaving here keeps segmentChar as it is, so a pending '1' waits for the first line that is
    // really made.
    if (valid != 1 || !(flags & TimeValid)) return line;
    char buf[96];
    // Zero padding keeps the columns fixed: latitude 5.25 prints as 05.250000 and longitude 7.5 as
    // 007.500000.
    std::snprintf(buf, sizeof buf, "T %c%09.6f %c%010.6f %8.1f %s %c\n", latHemisphere, latitude, lonHemisphere,
                  longitude, altitude, fixTime.Format("YYYY-MM-DD hh:mm:ss").c_str(), segmentChar);
    line = buf;
    segmentChar = '0';
    return line;
}
