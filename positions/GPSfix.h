#pragma once
// One GPS position fix that checks every field as it is set, keeps a message
// for the last refusal and formats the GPSU datum line, column line and
// fixed-column "T" line from its fields. Setters return 0 on success and -1
// on refusal (the message is then in errorText). One thread at a time.
#include <cstdint>
#include <string>

#include "core/VRT64.h"

class GPSfix {
public:
    enum Flag : std::int32_t {
        LatitudeSet = 0x001,
        LongitudeSet = 0x002,
        DateValid = 0x020,
        TimeValid = 0x040,
        DatumSet = 0x080,
        AltitudeSet = 0x100,
        ZoneSet = 0x400,
    };
    static constexpr double kNoAltitude = -9999.0;

    GPSfix();
    virtual ~GPSfix() = default;

    // Empties the messages and the datum, keeps only the date, datum and
    // zone flags (their values stay), altitude unset, valid 0.
    void Clear();

    // x in degrees, hemisphere 'N'/'S' (any case); a negative x with 'S' is
    // taken as its absolute value. The value and letter are stored even
    // when refused; a refused latitude no longer counts as set.
    int SetLatitude(double x, char hemisphere);
    // As SetLatitude with 'E'/'W' and -180 < x <= 180.
    int SetLongitude(double x, char hemisphere);
    int SetAltitude(double metres);               // -1000 .. 10000
    int SetDate(VRT64 t);                         // rounded down to midnight; year 1980 .. 2100
    int SetTimeOfDay(std::int64_t microseconds);  // 0 .. one day (exclusive)
    int SetZoneHours(double hours);               // added to the fix time; always 0
    int SetDatum(const std::string& name);        // WGS84, NAD27 CONUS, NAD27 CENTRAL
    void UpdateValid();

    std::string GetDatumName() const;
    std::string FormatDatumLine();
    // kind 0: the column line (and the next point starts a segment); any
    // other kind: the point line, or empty when the fix is not valid or has
    // no time.
    std::string FormatTrackpointLine(int kind);

    std::int32_t flags = 0;
    std::string line;
    double latitude = 0;
    char latHemisphere = 'N';
    double longitude = 0;
    char lonHemisphere = 'E';
    double altitude = kNoAltitude;
    char segmentChar = '1';
    std::string datumKey;   // at most 10 characters
    std::string datumName;  // at most 63 characters
    std::int32_t datum = 0;
    VRT64 date;
    VRT64 timeOfDay;
    VRT64 dayStart;
    VRT64 fixTime;
    double zoneHours = 0;
    std::int32_t valid = 0;
    std::string errorText;

private:
    int Refuse(const char* message);
};
