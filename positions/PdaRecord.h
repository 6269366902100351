#pragma once
// The GPS log of a handheld computer (".vrg"): a run of 32-byte records with
// no header. Each record holds a date as ASCII digit pairs and the fix as
// little-endian integers:
//   0 yy, 2 mm, 4 dd      digit pairs, read as atoi reads them (year 2000 + yy)
//   6  int32 time of day, milliseconds since midnight
//   10 int32 latitude, millionths of a degree (north positive)
//   14 int32 longitude, millionths of a degree (east positive)
//   18 int32 altitude, millimetres above sea level
//   22 char  fix kind code, 23 int8 satellites used
//   24 int16 PDOP, 26 int16 HDOP, 28 int16 VDOP (tenths), 30 unused
// Times carry no zone. A short record at the end of a file is not a record.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/VRT64.h"

struct PdaRecord {
    static constexpr int kSize = 32;

    int year = 0;  // 2000 + the first pair
    int month = 0;
    int day = 0;
    std::int32_t milliseconds = 0;
    std::int32_t latitude = 0;   // millionths of a degree
    std::int32_t longitude = 0;  // millionths of a degree
    std::int32_t altitude = 0;   // millimetres
    char fixKind = 0;
    std::int8_t satellites = 0;
    std::int16_t pdop = 0, hdop = 0, vdop = 0;  // tenths

    static PdaRecord Decode(const std::uint8_t* bytes);  // kSize bytes
    // The inverse, for writers of test data and seeds.
    void Encode(std::uint8_t* bytes) const;
    // The date at midnight; Invalid when the date fields are not a date.
    VRT64 Date() const;
    // The date plus the time of day; Invalid when the date is.
    VRT64 Time() const;
    double LatitudeDegrees() const { return latitude / 1000000.0; }
    double LongitudeDegrees() const { return longitude / 1000000.0; }
    double AltitudeMetres() const { return altitude / 1000.0; }
    // "GPS", "DGPS", "GPS 2D", "DGPS 2D", "GPS 3D", "DGPS 3D" or "Invalid".
    static const char* FixText(char code);
};

// Reads a record file one record at a time. One thread per object.
class PdaRecordFile {
public:
    PdaRecordFile() = default;
    ~PdaRecordFile() { Close(); }
    PdaRecordFile(const PdaRecordFile&) = delete;
    PdaRecordFile& operator=(const PdaRecordFile&) = delete;

    // True when the path names a regular file that could be opened.
    bool Open(const std::string& path);
    void Close();
    // 1 a record, 0 the end (a short final record is dropped and counted in
    // partialBytes), -1 a read error.
    int Next(PdaRecord& out);
    int partialBytes = 0;

private:
    std::FILE* file_ = nullptr;
};
