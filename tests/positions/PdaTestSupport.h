#pragma once
// PDA record files for the tests, written field by field with our encoder.
#include <cstdint>
#include <string>
#include <vector>

#include "positions/PdaRecord.h"
#include "tests/support/FileBytes.h"

namespace qwtest {

// A record of 2024-06-01 at hh:mm:ss with the position in degrees.
inline PdaRecord Pda(int h, int m, int s, double lat, double lon, double altMetres = 12.345, char fix = '=') {
    PdaRecord r;
    r.year = 2024;
    r.month = 6;
    r.day = 1;
    r.milliseconds = ((h * 60 + m) * 60 + s) * 1000;
    r.latitude = static_cast<std::int32_t>(lat * 1000000 + (lat < 0 ? -0.5 : 0.5));
    r.longitude = static_cast<std::int32_t>(lon * 1000000 + (lon < 0 ? -0.5 : 0.5));
    r.altitude = static_cast<std::int32_t>(altMetres * 1000 + 0.5);
    r.fixKind = fix;
    r.satellites = 7;
    r.pdop = 15;
    r.hdop = 9;
    r.vdop = 21;
    return r;
}

inline std::vector<std::uint8_t> PdaBytes(const std::vector<PdaRecord>& records) {
    std::vector<std::uint8_t> bytes(records.size() * PdaRecord::kSize);
    for (std::size_t i = 0; i < records.size(); ++i) records[i].Encode(bytes.data() + i * PdaRecord::kSize);
    return bytes;
}

inline void WritePda(const std::string& path, const std::vector<PdaRecord>& records) {
    WriteBytes(path, PdaBytes(records));
}

}  // namespace qwtest
