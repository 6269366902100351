/*
 * Cuts a fixed-width header text into fields and joins them again, both driven by the same offset
 * and width tables, which must therefore stay in step. Separate helpers prepend a species label
 * and turn a position into display strings; nothing is kept between calls.
 */
#include "app/HeaderFields.h"

#include <cmath>
#include <cstdio>

namespace HeaderFields {

namespace {

std::string TrimBlanks(std::string_view t) {
    const std::size_t a = t.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    const std::size_t b = t.find_last_not_of(' ');
    return std::string(t.substr(a, b - a + 1));
}

}  // namespace

Fields Split(std::string_view header, bool trim) {
    Fields f;
    for (int i = 0; i < kCount; ++i) {
        const std::size_t at = static_cast<std::size_t>(kOffsets[i]);
        // substr throws when it starts past the end, so a field beyond a short header becomes
        // empty, while one straddling the end keeps what is there.
        const std::string_view part = at < header.size() ? header.substr(at, kWidths[i]) : std::string_view();
        f[i] = trim ? TrimBlanks(part) : std::string(part);
    }
    return f;
}

std::string Compose(Fields& fields) {
    std::string out;
    out.reserve(kLength);
    for (int i = 0; i < kCount; ++i) {
        // Cutting first also keeps the unsigned padding count below from wrapping around.
        if (fields[i].size() > static_cast<std::size_t>(kWidths[i])) fields[i].resize(kWidths[i]);
        out += fields[i];
        out.append(kWidths[i] - fields[i].size(), ' ');
    }
    return out;
}

std::string AddSpecies(std::string_view species, std::string_view label) {
    const std::string old = TrimBlanks(species);
    std::string out = old.empty() ? std::string(label) : std::string(label) + "," + old;
    // The cut falls at the end, so old codes are lost before the new label.
    if (out.size() > static_cast<std::size_t>(kWidths[kSpecies])) out.resize(kWidths[kSpecies]);
    return out;
}

PositionText FormatPosition(double latitude, double longitude, double altitude) {
    PositionText p;
    char text[64];
    p.datum = "WGS84";
    std::snprintf(text, sizeof text, "%d", static_cast<int>(std::trunc(altitude + 0.5)));
    p.altitude = text;
    std::snprintf(text, sizeof text, "%8.5f", std::fabs(latitude));
    p.latitude = text;
    // The sign survives only as this letter: -7.5 gives " 7.50000" and "S"; zero counts as north.
    p.latitudeHemisphere = latitude >= 0 ? "N" : "S";
    std::snprintf(text, sizeof text, "%9.5f", std::fabs(longitude));
    p.longitude = text;
    p.longitudeHemisphere = longitude >= 0 ? "E" : "W";
    return p;
}

}  // namespace HeaderFields
