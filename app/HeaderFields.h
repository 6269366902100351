#pragma once
// The 275-character text header of a call file as six fixed-width fields:
// tape (8), date (8), location (40), species (50), the "Spec" detail
// (16) and notes (153). Plain text work, no files. Any thread.
#include <array>
#include <string>
#include <string_view>

namespace HeaderFields {

constexpr int kCount = 6;
constexpr int kSpecies = 3;
constexpr int kLength = 275;
constexpr std::array<int, kCount> kOffsets = {0, 8, 16, 56, 106, 122};
constexpr std::array<int, kCount> kWidths = {8, 8, 40, 50, 16, 153};

using Fields = std::array<std::string, kCount>;

// The fields at their offsets, as far as the text reaches; blanks at both
// ends removed when trim, else as they stand.
Fields Split(std::string_view header, bool trim);
// Each field cut to its width (in place), then all six left-aligned and
// blank-padded to their widths: always 275 characters.
std::string Compose(Fields& fields);
// label, a comma and the old species in front of it (blanks trimmed first;
// the label alone when the field is empty), cut to 50 characters.
std::string AddSpecies(std::string_view species, std::string_view label);

// The position read-out of the header bar.
struct PositionText {
    std::string latitude, latitudeHemisphere, longitude, longitudeHemisphere, altitude, datum;
};
PositionText FormatPosition(double latitude, double longitude, double altitude);

}  // namespace HeaderFields
