/*
 * Reads and writes GPS points as text lines with fixed columns, below a header that gives the time
 * zone, units and datum. Opening a file for reading consumes the header up to the column line,
 * which must match exactly before track lines are accepted; each later read then fills the shared
 * point from one line. Writing goes the other way: header, column line, then one line per point,
 * with a segment break carried as a flag on a trackpoint. Times are in the file's zone on disk and
 * have the zone offset removed in the point.
 */
#include "positions/GPSUfile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The decimal number that fills text (blanks around it allowed).
bool ReadNumber(std::string text, double& out) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    if (first == std::string::npos) return false;
    text = text.substr(first, last - first + 1);
    const char* begin = text.data();
    // from_chars takes no leading plus sign, so it is skipped here. Unlike strtod, from_chars
    // ignores the locale.
    if (*begin == '+') ++begin;
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out);
    // The whole text must be used up, so "12a" fails, and "inf" or "nan" is refused although
    // from_chars reads it.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

}  // namespace

GPSUfile::GPSUfile() { Reset(); }

GPSUfile::~GPSUfile() { Close(); }

void GPSUfile::Reset() {
    GPSfile::Reset();
    zoneMinutes = 0;
    columnsKnown = 0;
    dateFormat.clear();
}

int GPSUfile::OpenForRead(const std::string& path) {
    if (GPSfile::OpenForRead(path) < 0) return -1;
    return ReadHeader();
}

int GPSUfile::ReadHeader() {
    std::string line;
    int r;
    // Stops right after the column line, leaving the points for the later reads. A file that ends
    // without one still opens, but columnsKnown stays 0.
    while ((r = ReadLine(line)) == 1) {
        if (line.empty()) continue;
        if (line[0] == 'S' || line[0] == 'M') {
            if (ParseHeaderLine(line) == -1) return -1;
        } else if (line[0] == 'F') {
            return ParseColumnLine(line);
        }
    }
    return r < 0 ? -1 : 1;
}

// Turns "+05:30" into 330, "2" into 120 and "-3.5" into -210. The sign is taken off first and
// applied to the whole sum, so the minutes count in the same direction as the hours. On failure
// minutes is left unchanged.
bool GPSUfile::ParseZone(const std::string& text, int& minutes) {
    std::size_t pos = 0;
    int sign = 1;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) sign = text[pos++] == '-' ? -1 : 1;
    if (text.find('.', pos) != std::string::npos) {
        // Decimal hours, as older files give them.
        double h = 0;
        auto [e, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), h);
        if (ec != std::errc() || e != text.data() + text.size() || !(h >= 0 && h <= 14)) return false;
        minutes = sign * static_cast<int>(h * 60);
        return true;
    }
    int hours = 0, mins = 0;
    auto [p, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), hours);
    if (ec != std::errc() || hours < 0 || hours > 14) return false;
    if (p != text.data() + text.size()) {
        if (*p != ':') return false;
        auto [q, ec2] = std::from_chars(p + 1, text.data() + text.size(), mins);
        if (ec2 != std::errc() || q != text.data() + text.size() || mins < 0 || mins > 59) return false;
    }
    minutes = sign * (hours * 60 + mins);
    return true;
}

// Returns 1 for a line that was understood, 0 for one that is ignored and -1 for units or a datum
// this code cannot read, which makes ReadHeader refuse the file.
int GPSUfile::ParseHeaderLine(const std::string& line) {
    const std::string rest = line.size() > 2 ? line.substr(2) : std::string();
    if (line[0] == 'S') {
        const auto eq = rest.find('=');
        if (eq == std::string::npos || eq == 0) return 0;
        const std::string key = rest.substr(0, eq), value = rest.substr(eq + 1);
        if (key == "DateFormat") {
            dateFormat = value;
            return 1;
        }
        if (key == "Timezone") {
            int minutes = 0;
            // An unreadable zone is no error: the zone already set stays in force.
            if (ParseZone(value, minutes)) SetZoneMinutes(minutes);
            return 1;
        }
        if (key == "Units") return value == "M,M" ? 1 : -1;
        if (key == "SymbolSet") {
            SetSymbol(value);
            return 1;
        }
        return 0;
    }
    if (rest.empty() || rest[0] != 'E') return 0;
    // rest lacks the line's first two characters, so the same two are cut from the expected datum
    // line.
    return rest == std::string(kDatumLine).substr(2) ? 1 : -1;
}

int GPSUfile::ParseColumnLine(const std::string& line) {
    if (line != kColumnLine) return -1;
    columnsKnown = 1;
    return 1;
}

// Hands out no waypoint, as ParseTrackLine marks what it reads as a trackpoint. The call runs to
// the end of the file, so no trackpoints are left to read after it.
int GPSUfile::ReadWaypoint() {
    std::string line;
    int r;
    while ((r = ReadLine(line)) == 1)
        if (line.size() > 20 && line[0] == 'F') ParseColumnLine(line);
    return r < 0 ? -1 : 0;
}

int GPSUfile::ReadTrackpoint() {
    std::string line;
    int r;
    while ((r = ReadLine(line)) == 1) {
        // Short lines are skipped before line[0] is looked at, which also covers empty ones.
        if (line.size() <= 20) continue;
        if (line[0] == 'F') {
            ParseColumnLine(line);
        } else if (line[0] == 'T') {
            if (!columnsKnown) return -1;
            return ParseTrackLine(line);
        }
    }
    return r < 0 ? -1 : 0;
}

int GPSUfile::ParseTrackLine(const std::string& line) {
    // A line that ends before the segment column, or whose columns do not
    // hold numbers, is refused rather than read as position 0.
    if (line.size() < 55) return -1;
    double lat, lon, alt;
    // Columns counted from 0: hemisphere at 2, latitude 3-11, hemisphere at 13, longitude 14-23,
    // altitude 25-32, time 34-52, segment flag at 54. WritePointLine's format must keep to the
    // same places. All three numbers are read before point is touched, so a refused line leaves
    // the previous point whole.
    if (!ReadNumber(line.substr(3, 9), lat) || !ReadNumber(line.substr(14, 10), lon) ||
        !ReadNumber(line.substr(25, 8), alt))
        return -1;
    VRT64 t;
    t.ParseWithPattern("YYYY-MM-DD hh:mm:ss", line.substr(34, 19));
    if (line[2] == 's' || line[2] == 'S') lat = -lat;
    if (line[13] == 'w' || line[13] == 'W') lon = -lon;
    point.latitude = lat;
    point.longitude = lon;
    point.altitude = alt;
    // The line holds local time: 12:00 with a zone of +120 minutes is stored as 10:00.
    point.time = t - static_cast<std::int64_t>(point.zoneMinutes) * VRT64::Minute;
    point.startsSegment = line[54] != '0' ? 1 : 0;
    point.isTrackpoint = 1;
    return 1;
}

int GPSUfile::WriteHeader() {
    // The sign is written separately, so -90 gives "-01:30".
    const int a = std::abs(zoneMinutes);
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", zoneMinutes < 0 ? '-' : '+', a / 60, a % 60);
    const std::string header = std::string("\nS DateFormat=yyyy-mm-d\nS Timezone=") + zone +
                               "\nS Units=M,M\nS SymbolSet=1\n\nH R\n" + kDatumLine + "\n\n";
    if (WriteLine(header) != 1) {
        Close();
        return -1;
    }
    return 1;
}

int GPSUfile::WriteFooter() {
    // The segment is closed before the track that contains it.
    if (segmentOpen) EndSegment();
    if (trackOpen) EndTrack();
    return WriteLine("\n");
}

// Returns 1 when the line was written, 0 when the point was left out and -1 when writing failed.
int GPSUfile::WritePointLine(char segment) {
    // The columns are fixed: a value that does not fit them is not written.
    const GPSpoint& p = point;
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(p.latitude >= -90 && p.latitude <= 90 && p.longitude >= -180 && p.longitude <= 180)) return 0;
    const double alt = p.altitude;
    if (!(alt > -9999.95 && alt < 99999.95)) return 0;
    const std::string time = p.GetZonedTime().Format("YYYY-MM-DD hh:mm:ss");
    // A time of another length would shift the segment flag away from column 54.
    if (time.size() != 19) return 0;
    char buf[96];
    // The hemisphere letter carries the sign, so the digits are absolute and zero-padded: latitude
    // -33.5 becomes "S33.500000" and longitude 18.25 "E018.250000".
    std::snprintf(buf, sizeof buf, "T %c%09.6f %c%010.6f %8.1f %s %c\n", p.latitude < 0 ? 'S' : 'N',
                  std::fabs(p.latitude), p.longitude < 0 ? 'W' : 'E', std::fabs(p.longitude), alt, time.c_str(),
                  segment);
    return WriteLine(buf) == 1 ? 1 : -1;
}

int GPSUfile::WriteWaypoint() {
    GPSfile::WriteWaypoint();
    return WritePointLine('0');
}

int GPSUfile::WriteTrackpoint() {
    GPSfile::WriteTrackpoint();
    point.startsSegment = newSegmentPending;
    // Cleared once handed to a point, so the following trackpoints get '0' until BeginSegment sets
    // it again.
    newSegmentPending = 0;
    return WritePointLine(point.startsSegment ? '1' : '0');
}

int GPSUfile::BeginWaypoints() { return WriteLine(std::string(kColumnLine) + "\n") == 1 ? 1 : -1; }

int GPSUfile::BeginTrack() {
    GPSfile::BeginTrack();
    return WriteLine(std::string(kColumnLine) + "\n") == 1 ? 1 : -1;
}

int GPSUfile::BeginSegment() {
    GPSfile::BeginSegment();
    // A segment has no line of its own here; the next trackpoint's flag marks where it starts.
    newSegmentPending = 1;
    return 1;
}

int GPSUfile::EndTrack() {
    GPSfile::EndTrack();
    return 1;
}

int GPSUfile::EndSegment() {
    GPSfile::EndSegment();
    return 1;
}
