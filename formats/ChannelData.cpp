/*
 * Converts one channel's description to and from a 512-byte block in which numbers are kept as
 * left-aligned decimal text. A table entry per number gives its place, width, scale and range, and
 * WriteBlock and ReadBlock use the same entry, so the two directions agree. An unset or
 * out-of-range number is written as blanks, and blanks read back as kUnset. The channel number is
 * written but not read back.
 */
#include "formats/ChannelData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/LeBytes.h"

namespace {

// Longer text is cut at the field's width; no terminator is added.
void PutText(uint8_t* p, const std::string& s, size_t width) {
    std::memset(p, ' ', width);
    std::memcpy(p, s.data(), std::min(width, s.size()));
}

std::string GetText(const uint8_t* p, size_t width) { return std::string(reinterpret_cast<const char*>(p), width); }

// The stored integer is the text's number times `divisor`: with 1e6, 12500000 is written as 12.5.
// A width must stay below the 32 bytes of GetNumber's buffer, so that a terminator remains after
// the copied text.
struct NumberField {
    int offset;
    int width;
    double divisor;
    double low;  // valid range, in the unit of the text
    double high;
    bool ranged;
    bool wholeDivision;  // elevation: integer division, whole metres only
};

// A set value is written when it lies within the valid range; every other
// value leaves the field blank (unset).
void PutNumber(uint8_t* p, int32_t value, const NumberField& f) {
    std::memset(p, ' ', size_t(f.width));
    // GridY has no range check, so without this test kUnset would be written there as -50000.
    if (value == ChannelData::kUnset) return;
    double shown;
    if (f.wholeDivision)
        shown = double(value / int32_t(f.divisor));
    else
        shown = double(value) / f.divisor;
    // The exact quotient is tested, not `shown`: an elevation of 1000050 is 10000.5 and stays
    // blank, although its whole metres, 10000, would pass.
    if (f.ranged && (double(value) / f.divisor < f.low || double(value) / f.divisor > f.high)) return;
    char text[64];
    // The text has six decimals, and the copy below cuts it at the field's width without rounding:
    // elevation 12345 gives "123.000000", stored as "123.0000".
    std::snprintf(text, sizeof text, "%-*f", f.width, shown);
    std::memcpy(p, text, std::min(size_t(f.width), std::strlen(text)));
}

int32_t GetNumber(const uint8_t* p, const NumberField& f) {
    char text[32] = {};
    std::memcpy(text, p, size_t(f.width));
    bool blank = true;
    for (int i = 0; i < f.width; ++i)
        if (text[i] != ' ') blank = false;
    // Text that does not start with a number is not blank: strtod turns it into 0.
    if (blank) return ChannelData::kUnset;
    // Half away from zero, so that "-56.916969" reads as -56916969 and a
    // copy writes the same text again.
    const double v = std::round(std::strtod(text, nullptr) * f.divisor);
    // The negated form also catches NaN, which fails both comparisons, and keeps the cast below
    // within int32_t.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return ChannelData::kUnset;
    return int32_t(v);
}

// The fields adjoin, except that bytes 98 to 101 hold GridZone and a zero byte; a changed width
// would shift every offset after it.
const NumberField kLatitude{58, 16, 1e6, -90, 90, true, false};
const NumberField kLongitude{74, 16, 1e6, -180, 180, true, false};
const NumberField kElevation{90, 8, 100, -100, 10000, true, true};
const NumberField kGridX{102, 12, 1e4, 0, 20000, true, false};
const NumberField kGridY{114, 12, 1e4, 0, 0, false, false};
const NumberField kAngle1{126, 6, 1000, -90, 90, true, false};
const NumberField kAngle2{132, 6, 1000, -180, 180, true, false};
const NumberField kPositionX{138, 8, 1000, -10000, 10000, true, false};
const NumberField kPositionY{146, 8, 1000, -10000, 10000, true, false};
const NumberField kPositionZ{154, 8, 1000, -10000, 10000, true, false};

}  // namespace

ChannelData::ChannelData()
    : Name(32, ' '),
      Label(16, ' '),
      Latitude(kUnset),
      Longitude(kUnset),
      Elevation(kUnset),
      GridZone(3, ' '),
      GridX(kUnset),
      GridY(kUnset),
      Angle1(kUnset),
      Angle2(kUnset),
      PositionX(kUnset),
      PositionY(kUnset),
      PositionZ(kUnset),
      DivisionRatio(16) {}

// `b` must have room for 512 bytes.
void ChannelData::WriteBlock(uint8_t* b, int i) const {
    std::memset(b, 0, 512);
    le::Put32(b + 0, uint32_t(i));
    le::Put16(b + 4, 1);
    le::Put16(b + 6, 1);
    le::Put16(b + 8, uint32_t(i));
    PutText(b + 10, Name, 32);
    PutText(b + 42, Label, 16);
    PutNumber(b + kLatitude.offset, Latitude, kLatitude);
    PutNumber(b + kLongitude.offset, Longitude, kLongitude);
    PutNumber(b + kElevation.offset, Elevation, kElevation);
    PutText(b + 98, GridZone, 3);
    b[101] = 0;
    PutNumber(b + kGridX.offset, GridX, kGridX);
    PutNumber(b + kGridY.offset, GridY, kGridY);
    PutNumber(b + kAngle1.offset, Angle1, kAngle1);
    PutNumber(b + kAngle2.offset, Angle2, kAngle2);
    PutNumber(b + kPositionX.offset, PositionX, kPositionX);
    PutNumber(b + kPositionY.offset, PositionY, kPositionY);
    PutNumber(b + kPositionZ.offset, PositionZ, kPositionZ);
    // Two bytes are stored, so only a ratio from 0 to 65535 reads back unchanged.
    le::Put16(b + 162, uint32_t(DivisionRatio));
    PutText(b + 164, Notes, 348);
}

void ChannelData::ReadBlock(const uint8_t* b) {
    Name = GetText(b + 10, 32);
    Label = GetText(b + 42, 16);
    Latitude = GetNumber(b + kLatitude.offset, kLatitude);
    Longitude = GetNumber(b + kLongitude.offset, kLongitude);
    Elevation = GetNumber(b + kElevation.offset, kElevation);
    GridZone = GetText(b + 98, 3);
    GridX = GetNumber(b + kGridX.offset, kGridX);
    GridY = GetNumber(b + kGridY.offset, kGridY);
    Angle1 = GetNumber(b + kAngle1.offset, kAngle1);
    Angle2 = GetNumber(b + kAngle2.offset, kAngle2);
    PositionX = GetNumber(b + kPositionX.offset, kPositionX);
    PositionY = GetNumber(b + kPositionY.offset, kPositionY);
    PositionZ = GetNumber(b + kPositionZ.offset, kPositionZ);
    DivisionRatio = le::U16(b + 162);
    const char* notes = reinterpret_cast<const char*>(b + 164);
    // Notes stop at the first zero byte or after 348 characters. WriteBlock pads with blanks, so
    // short notes come back with trailing blanks.
    Notes.assign(notes, strnlen(notes, 348));
}
