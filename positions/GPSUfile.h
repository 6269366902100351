#pragma once
// The GPS file in the GPSU text layout: a header of "S" settings lines, the
// "H R" line and the WGS 84 datum line, a column line before each track and
// each run of waypoints, and one fixed-column "T" line per point (the line
// GPSfix formats, so files of either writer read back here).
//
// Reading: OpenForRead also reads the header (-1 for units other than
// metres, a datum other than WGS 84 or an unknown column line). The header
// zone "+hh:mm"/"-hh:mm" is taken into the point's zoneMinutes and
// subtracted from the times read, giving universal time.
#include <cstdint>
#include <string>

#include "positions/GPSfile.h"

class GPSUfile : public GPSfile {
public:
    static constexpr const char* kColumnLine = "F Latitude   Longitude   Alt(m)   Date       Time     S";
    static constexpr const char* kDatumLine =
        "M E               WGS 84 100 +0.000000e+00 +0.000000e+00   +0   +0    +0";

    GPSUfile();
    ~GPSUfile() override;

    int OpenForRead(const std::string& path) override;
    int ReadWaypoint() override;
    int ReadTrackpoint() override;
    void Reset() override;
    int WriteHeader() override;
    int WriteFooter() override;
    int WriteWaypoint() override;
    int WriteTrackpoint() override;
    int BeginWaypoints() override;
    int BeginTrack() override;
    int BeginSegment() override;
    int EndTrack() override;
    int EndSegment() override;

    // Header zone "[+-]hh:mm" (or a bare number of hours) as minutes; false
    // when it cannot be read.
    static bool ParseZone(const std::string& text, int& minutes);

    std::int32_t zoneMinutes = 0;   // zone written in the header
    std::int32_t columnsKnown = 0;  // the column line has been read
    std::string dateFormat;         // value of the "S DateFormat=" line read

private:
    int ReadHeader();
    int ParseHeaderLine(const std::string& line);
    int ParseColumnLine(const std::string& line);
    int ParseTrackLine(const std::string& line);
    int WritePointLine(char segment);
};
