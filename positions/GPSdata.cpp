/*
 * Reads GPSU text line by line and sorts its points into tracks, trackpoints and waypoints.
 * ParseLine drops lines until one ends the header; after that ParseDataLine chooses by the first
 * letter. F lines set the meaning of each field position, U lines set the coordinate units, and T
 * and W lines are decoded with both. Columns, units and newTrackFlag are thus carried from line to
 * line, and the order of lines in the file matters. Finish has to run once reading ends, also
 * after a stop or an error, since it sets the counts that the Get methods check and writes the
 * labels.
 */
#include "positions/GPSdata.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/RegularFile.h"
#include "core/TextRules.h"

namespace {

// Leading digits of text from pos as a number (at most nine of them count);
// pos moves past all of them. False when there are none.
bool LeadingNumber(const std::string& text, std::size_t& pos, int& out) {
    std::size_t start = pos;
    long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        // Nine digits keep the value at 999999999 or below, which a 32-bit int holds. 1234567890
        // gives 123456789, and pos still moves past the tenth digit, so the separator comes next.
        if (pos - start < 9) value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    out = static_cast<int>(value);
    return pos > start;
}

// Three numbers separated by one character each: "Y-M-D" or "h:m:s".
int ReadTriple(const std::string& text, int parts[3]) {
    std::size_t pos = 0;
    int found = 0;
    // Parts that are missing stay 0: "12:30" gives 12, 30 and 0 with a result of 2.
    parts[0] = parts[1] = parts[2] = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= text.size()) break;
            ++pos;  // the separator, whatever it is
        }
        if (!LeadingNumber(text, pos, parts[i])) break;
        ++found;
    }
    return found;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void CopyText(char* dest, std::size_t size, const std::string& text) {
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

// A decimal number after optional blanks, in any locale; 0 when there is none.
double ReadDecimal(const std::string& text) {
    std::size_t pos = text.find_first_not_of(" \t");
    if (pos == std::string::npos) return 0;
    // from_chars accepts a minus sign but no plus sign, and it skips no blanks, so both are
    // stepped over by hand. It stops at the first character that cannot belong to the number, so a
    // line feed at the end does no harm.
    if (text[pos] == '+') ++pos;
    double v = 0;
    std::from_chars(text.data() + pos, text.data() + text.size(), v);
    return v;
}

}  // namespace

GPSdata::GPSdata() { ClearColumns(); }

void GPSdata::ClearColumns() {
    for (GpsuColumn& c : columns) c = GpsuColumn();
}

int GPSdata::Load(const std::string& filePath) {
    // The results of an earlier load are dropped before the path is looked at, so a call that
    // fails to open its file leaves empty arrays and zero counts.
    ClearColumns();
    inHeader = true;
    units = UnitsNone;
    newTrackFlag = 0;
    path = filePath;
    waypoints.clear();
    trackpoints.clear();
    tracks.clear();
    trackpointCount = waypointCount = trackCount = 0;
    errorText_.clear();
    messages_.clear();

    if (filePath.empty()) {
        errorText_ = "No GPS file named";
        return 1;
    }
    RegularFile::Failure why = RegularFile::Failure::None;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(RegularFile::OpenStream(filePath, "rb", &why), std::fclose);
    if (!in) {
        errorText_ = why == RegularFile::Failure::NotRegular ? RegularFile::NotRegularText(filePath)
                                                             : "Cannot open the GPS file " + filePath;
        return 1;
    }
    std::string line;
    int lines = 0;
    for (;;) {
        // The line feed belongs to the line's last field; a carriage return
        // before it is the file's line end, not text. A line longer than any
        // the format allows is read past and skipped, never held whole.
        // Room for one byte past the longest line and its CR, so that a line cut
        // short always comes out longer than kMaxLine.
        if (TextRules::ReadLine(in.get(), line, kMaxLine + 2) != 1) break;
        const bool tooLong = line.size() > kMaxLine;
        if (!std::feof(in.get())) line += '\n';  // the read stopped at a line feed
        ++lines;
        if (progress_ && lines % 10 == 0 && !progress_(lines)) {
            errorText_ = "The process was aborted by the user!";
            // Without this the counts would stay 0 and the Get methods would refuse the elements
            // already read.
            Finish();
            return 1;
        }
        if (!tooLong) ParseLine(line);
    }
    if (std::ferror(in.get())) {
        errorText_ = "GPS file problem";
        Finish();
        return 1;
    }
    Finish();
    return 0;
}

// During a load the counts are still 0, so a progress callback that calls the Get methods receives
// nothing. The track labels also have to wait until now, because each further point of a track
// moves its end time.
void GPSdata::Finish() {
    trackpointCount = static_cast<std::int32_t>(trackpoints.size());
    waypointCount = static_cast<std::int32_t>(waypoints.size());
    trackCount = static_cast<std::int32_t>(tracks.size());
    for (trackpoint& p : trackpoints)
        std::snprintf(p.label, sizeof p.label, "TP %s %4d", p.time.Format("YYYY-MM-DD hh:mm:ss").c_str(),
                      static_cast<int>(p.newTrack));
    for (track& t : tracks)
        std::snprintf(t.label, sizeof t.label, "TK %s  %s", t.startTime.Format("YYYY-MM-DD hh:mm:ss").c_str(),
                      t.endTime.Format("hh:mm:ss").c_str());
}

int GPSdata::GetTrack(int index, track& out) const {
    if (index < 0 || index >= trackCount) return 0;
    out = tracks[static_cast<std::size_t>(index)];
    return 1;
}

int GPSdata::GetTrackpoint(int index, trackpoint& out) const {
    if (index < 0 || index >= trackpointCount) return 0;
    out = trackpoints[static_cast<std::size_t>(index)];
    return 1;
}

int GPSdata::GetWaypoint(int index, waypoint& out) const {
    if (index < 0 || index >= waypointCount) return 0;
    out = waypoints[static_cast<std::size_t>(index)];
    return 1;
}

int GPSdata::SetWaypoint(int index, waypoint w) {
    if (index < 0 || index >= waypointCount) return 0;
    waypoints[static_cast<std::size_t>(index)] = w;
    return 1;
}

int GPSdata::ParseLine(const std::string& line) {
    if (line.empty() || line == "\n") return 1;
    if (inHeader) {
        if (line[0] == 'I' && line.size() >= 7 && line.compare(3, 4, "GPSU") == 0)
            inHeader = false;
        else if (line.compare(0, 3, "H R") == 0) {
            units = UnitsDeg;
            inHeader = false;
        }
        return 1;
    }
    ParseDataLine(line);
    return 1;
}

void GPSdata::Refuse(const std::string& message) {
    // Only the last message is compared: a long run of refused UTM points leaves one entry, but a
    // reason that returns after a different one is added again.
    if (messages_.empty() || messages_.back() != message) messages_.push_back(message);
}

bool GPSdata::SplitFields(const std::string& line, std::vector<std::string>& fields) {
    fields.clear();
    if (line.size() < 2) return true;
    // The character after the line letter is the separator, and a run of it counts as one, so
    // empty fields take no place in the list. "T N1.5  E2" gives N1.5 and E2.
    const char sep = line[1];
    std::size_t pos = 2;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == sep) ++pos;
        if (pos >= line.size()) break;
        std::size_t end = line.find(sep, pos);
        if (end == std::string::npos) end = line.size();
        if (end - pos > kMaxField) return false;
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return true;
}

int GPSdata::ParseDataLine(const std::string& line) {
    if (line.empty()) return 0;
    separator = line.size() > 1 ? line[1] : ' ';
    switch (line[0]) {
    case 'F':
    case 'T':
    case 'W': {
        std::vector<std::string> fields;
        if (!SplitFields(line, fields)) return -1;
        if (line[0] == 'F') return ParseColumnLine(fields);
        if (line[0] == 'T') return ParseTrackpointLine(fields);
        return ParseWaypointLine(line, fields);
    }
    case 'M': {
        std::string datum;
        // The datum name is looked for at offsets 4 to 23. Blanks are dropped and letters raised,
        // so "WGS 84" compares equal to "WGS84", and the numbers that follow the name stay out.
        for (std::size_t i = 4; i < line.size() && i < 24; ++i) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            if (c != ' ') datum += static_cast<char>(std::toupper(c));
        }
        if (datum != "WGS84") {
            Refuse("Datum not WGS84");
            return -1;
        }
        return 1;
    }
    case 'U': {
        std::string text;
        for (std::size_t i = 1; i < line.size() && i < 128; ++i)
            if (line[i] != ' ' && line[i] != '\n') text += line[i];
        // With blanks and the line feed gone, "U LAT LON DEG" arrives as LATLONDEG. UTMUPS leaves
        // the units as they were; other unknown texts set UnitsNone, which refuses point lines
        // until the units are set again.
        if (text == "UTMUPS") {
            Refuse("Cannot do UTM");
            return -1;
        }
        if (text == "LATLONDEG")
            units = UnitsDeg;
        else if (text == "LATLONDM")
            units = UnitsDegMin;
        else if (text == "LATLONDMS")
            units = UnitsDegMinSec;
        else
            units = UnitsNone;
        return 1;
    }
    default: return 0;
    }
}

int GPSdata::ParseColumnLine(const std::vector<std::string>& fields) {
    ClearColumns();
    for (std::size_t i = 0; i < fields.size() && i < kMaxColumns; ++i) {
        std::string name = fields[i];
        // The line feed has to go first, or it would hide the filler dashes from the loop below. A
        // last heading of "Alt---" becomes "alt".
        if (!name.empty() && name.back() == '\n') name.pop_back();
        while (!name.empty() && name.back() == '-') name.pop_back();
        name = Lower(name);
        if (name.size() > 32) name.resize(32);
        GpsuColumn& c = columns[i];
        c.name = name;
        c.kind = ColNone;
        if (name.empty()) continue;
        // The first letter decides, and for l also the second: "la" is latitude, other headings in
        // l are longitude. "Alt(m)" is thus the altitude and "S" the segment flag.
        switch (name[0]) {
        case 'd': c.kind = ColDate; break;
        case 't': c.kind = ColTime; break;
        case 'l': c.kind = name.size() > 1 && name[1] == 'a' ? ColLatitude : ColLongitude; break;
        case 'a': c.kind = ColAltitude; break;
        case 'e': c.kind = ColEasting; break;
        case 'n': c.kind = ColNorthing; break;
        case 'z': c.kind = ColZone; break;
        case 's': c.kind = ColSegment; break;
        case 'i': c.kind = ColIdent; break;
        case 'c': c.kind = ColComment; break;
        default: break;
        }
    }
    return 1;
}

bool GPSdata::HasSegmentColumn() const {
    for (const GpsuColumn& c : columns)
        if (c.kind == ColSegment) return true;
    return false;
}

int GPSdata::ParseTrackpointLine(const std::vector<std::string>& fields) {
    if (units == UnitsNone) return -1;
    trackpoint p;
    std::string date, time;
    // Without a segment column the file is one track: only its first point
    // starts one.
    if (!HasSegmentColumn()) newTrackFlag = 0;
    for (std::size_t i = 0; i < fields.size() && i < kMaxColumns; ++i) {
        const std::string& f = fields[i];
        switch (columns[i].kind) {
        case ColDate: date = f; break;
        case ColTime: time = f; break;
        case ColLatitude: p.latitude = ParseCoordinate(f); break;
        case ColLongitude: p.longitude = ParseCoordinate(f); break;
        case ColAltitude: p.altitude = ReadDecimal(f); break;
        case ColEasting:
        case ColNorthing:
        case ColZone: Refuse("UTM not allowed in trackpoint"); return -1;
        case ColSegment:
            // Only the first character is tested, as the last field of a line may still carry the
            // line feed. A value that starts with neither 0 nor 1 refuses the point before it is
            // stored.
            if (!f.empty() && f[0] == '0')
                newTrackFlag = 0;
            else if (!f.empty() && f[0] == '1')
                newTrackFlag = 1;
            else
                return -1;
            break;
        default: break;
        }
    }
    // The first point opens a track whatever its flag says; otherwise tracks.back() below would be
    // called on an empty vector.
    if (tracks.empty()) newTrackFlag = 1;
    p.newTrack = newTrackFlag;
    p.time = ParseDate(date, time);
    // Tracks hold index ranges into trackpoints, not copies. The size before the push is the new
    // point's own index, so flags 1, 0, 0, 1 give the tracks 0 to 2 and 3 to 3.
    const auto index = static_cast<std::int32_t>(trackpoints.size());
    if (newTrackFlag == 1) {
        track t;
        t.startTime = t.endTime = p.time;
        t.firstIndex = t.lastIndex = index;
        tracks.push_back(t);
    } else {
        tracks.back().endTime = p.time;
        tracks.back().lastIndex = index;
    }
    trackpoints.push_back(p);
    return 1;
}

int GPSdata::ParseWaypointLine(const std::string& line, const std::vector<std::string>& fields) {
    if (units == UnitsNone || line.size() < 35) return -1;
    waypoint w;
    CopyText(w.name, sizeof w.name, std::string(32, ' '));
    CopyText(w.text, sizeof w.text, std::string(16, ' '));
    // Stays in place when the line has no altitude field, so a missing altitude can be told from
    // one of 0.
    w.altitude = trackpoint::kNoAltitude;
    std::string date, time;
    for (std::size_t i = 0; i < fields.size() && i < kMaxColumns; ++i) {
        const std::string& f = fields[i];
        switch (columns[i].kind) {
        case ColDate: date = f; break;
        case ColTime: time = f; break;
        case ColLatitude: w.latitude = ParseCoordinate(f); break;
        case ColLongitude: w.longitude = ParseCoordinate(f); break;
        case ColAltitude: w.altitude = ReadDecimal(f); break;
        case ColEasting:
        case ColNorthing:
        case ColZone: Refuse("UTM not allowed in waypoint"); return -1;
        case ColIdent: CopyText(w.name, sizeof w.name, f); break;
        case ColComment: CopyText(w.text, sizeof w.text, f); break;
        default: break;
        }
    }
    w.time = ParseDate(date, time);
    w.valid = 1;  // the record holds a position; hasPosition is the headers' "not all zero"
    waypoints.push_back(w);
    return 1;
}

double GPSdata::ParseCoordinate(const std::string& text) const {
    if (text.empty()) return 0;
    double sign = -1;
    std::size_t pos = 1;
    switch (text[0]) {
    case 'N':
    case 'n':
    case 'E':
    case 'e':
    case '+': sign = 1; break;
    case 'S':
    case 's':
    case 'W':
    case 'w':
    case '-': sign = -1; break;
    default:
        if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.') {
            sign = 1;
            pos = 0;
        }
        break;
    }
    // Decimal degrees are one number; otherwise up to three are read and missing ones stay 0. In
    // UnitsDegMinSec "S12:30:36" gives 12 + 30/60 + 36/3600 = 12.51, and the sign makes it -12.51.
    const int wanted = units == UnitsDeg ? 1 : 3;
    double parts[3] = {0, 0, 0};
    for (int n = 0; n < wanted && pos < text.size(); ++n) {
        std::size_t start = pos;
        while (pos < text.size() && (std::isdigit(static_cast<unsigned char>(text[pos])) || text[pos] == '.')) ++pos;
        double v = 0;
        if (pos > start) std::from_chars(text.data() + start, text.data() + pos, v);
        parts[n] = v;
        ++pos;  // the character that ended the number
    }
    double value = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    return sign * value;
}

VRT64 GPSdata::ParseDate(const std::string& date, const std::string& time) {
    int d[3], t[3];
    ReadTriple(date, d);
    ReadTriple(time, t);
    int year = d[0];
    // 89 becomes 2089 and 90 becomes 1990. An empty date gives year 0 and so 2000, but its month
    // and day stay 0, which is no calendar day.
    if (year < 100) year += year <= 89 ? 2000 : 1900;
    VRT64 v;
    // Missing time parts count as 0, so a date alone means midnight. Fractions of a second are
    // dropped: 12:30:05.7 is taken as 12:30:05.
    v.SetDateTime(year, d[1], d[2], t[0], t[1], t[2], 0);
    return v;
}
