// vyrFile: the one-line header text of header tables and location reports.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/vyrFile.h"
#include "core/PathString.h"
#include "core/TextRules.h"

namespace {

constexpr const char* kLineFormat =
    "%-12s\t%-4s\t%-6s\t%-6s\t%-4s\t%-2s\t%-2s\t%-2s\t%-2s\t%-2s\t%-6s\t%-10s\t%-9s\t%-10s\t%-3s\t%-7s\t"
    "%-8s\t%-4s\t%-8s\t%-8s\t%-40s\t%-50s\t%-16s\t%-73s\t%-80s";

// A header text as it may stand in a tab-separated line: control
// characters (a TAB or line break read from some file's header) become
// blanks, so that the text cannot end its column or its line early and
// shift every field behind it.
std::string Column(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
}

std::string Trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Walks the tab-separated columns of one header-table line.
class Columns {
public:
    explicit Columns(const std::string& line) : text(line) {}
    // False when the line has no further column. `last` is set when no tab
    // follows the column (the line ends with it). Only text columns lose a
    // double quote at each end (unquote): a quoted number stays unreadable.
    bool Next(std::string& out, bool& last, bool unquote) {
        if (finished) return false;
        const std::size_t tab = text.find('\t', pos);
        std::size_t end;
        if (tab != std::string::npos) {
            end = tab;
            last = false;
        } else {
            end = text.find_first_of("\r\n", pos);
            if (end == std::string::npos) end = text.size();
            last = true;
            finished = true;
        }
        out = text.substr(pos, end - pos);
        pos = end + 1;
        if (unquote) Unquote(out);
        return true;
    }
    static void Unquote(std::string& s) {
        if (!s.empty() && s.front() == '"') s.erase(0, 1);
        if (!s.empty() && s.back() == '"') s.pop_back();
    }

private:
    const std::string& text;
    std::size_t pos = 0;
    bool finished = false;
};

// A whole number or real: the column text (blanks around it allowed) must be
// a number and nothing else, at most 31 characters. Whole numbers read as
// unsigned values, so that a leading minus wraps (and fails its range).
bool ReadUnsigned(const std::string& column, unsigned long& value) {
    value = 0;
    if (column.size() > 31) return false;
    int used = 0;
    if (std::sscanf(column.c_str(), "%lu %n", &value, &used) != 1) return false;
    return static_cast<std::size_t>(used) == column.size();
}

bool ReadReal(const std::string& column, double& value) {
    value = 0;
    if (column.size() > 31) return false;
    int used = 0;
    if (std::sscanf(column.c_str(), "%lf %n", &value, &used) != 1) return false;
    return static_cast<std::size_t>(used) == column.size() && value == value;  // no NaN
}

bool ReadSigned(const std::string& column, long& value) {
    value = 0;
    if (column.size() > 31) return false;
    int used = 0;
    if (std::sscanf(column.c_str(), "%ld %n", &value, &used) != 1) return false;
    return static_cast<std::size_t>(used) == column.size();
}

}  // namespace

void vyrFile::BuildFixedLines() {
    titleLine = TextRules::Printf(kLineFormat, "Name", "Type", "ID", "Divrat", "Y", "M", "D", "H", "M", "S", "uS",
                                  "Datum", "Lat", "Long", "Zon", "E'ing", "N'ing", "Alt", "Tape", "Date", "Loc",
                                  "Species", "Spec", "Note", "Note1") +
                "\t\n";
    blankLine = TextRules::Printf(kLineFormat, "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                  "", "", "", "", "", "", "") +
                "\t\r\n";
}

const std::string& vyrFile::GetHeaderLine() const {
    if (!headerValid) return blankLine;
    if (headerLineDue) {
        headerLine = HeaderLineText();
        headerLineDue = false;
    }
    return headerLine;
}

void vyrFile::FormatHeaderLine() {
    headerLine = HeaderLineText();
    headerLineDue = false;
}

std::string vyrFile::HeaderLineText() const {
    std::string s;
    s += TextRules::Printf("%12s\t%4u\t%6s\t%6u\t", Column(fileName.c_str()).c_str(), static_cast<unsigned>(type),
                           Column(idCode).c_str(), static_cast<unsigned>(divRatio));
    s += TextRules::Printf("%4d\t%02d\t%02d\t%2d\t%02d\t%02d\t%06ld\t", year, month, day, hour, minute, second,
                           static_cast<long>(startTime.GetMicrosecond()));
    s += TextRules::Printf("%10s\t", Column(datum).c_str());
    s += TextRules::Printf("%9.5lf\t%10.5lf\t%3s\t%7.3lf\t%8.3lf\t%4d\t", latitude, longitude, Column(zone).c_str(),
                           easting, northing, altitude);
    s += TextRules::Printf("%8s\t%8s\t%40s\t%50s\t%16s\t%73s\t%80s\t\n", Column(tape).c_str(), Column(dateText).c_str(),
                           Column(loc).c_str(), Column(species).c_str(), Column(spec).c_str(), Column(note).c_str(),
                           Column(note1).c_str());
    return s;
}

int vyrFile::ParseHeaderLine(const std::string& line, const std::string& folder) {
    headerValid = false;
    Columns columns(line);
    std::string col;
    bool last = false;
    // Every column is read before any field changes: a refused line leaves
    // the object as it was, and an accepted one sets every field, so no
    // value of an earlier line can reach the file this line names.
    std::string cols[25];
    for (int k = 0; k < 25; ++k) {
        const bool text = k == 2 || k == 11 || k == 14 || k >= 18;
        if (!columns.Next(cols[k], last, text && k < 23)) {
            Fail("Header line rejected: it has %d of 25 columns\n", k);
            return 0;
        }
        if (last && k < 24) {
            Fail("Header line rejected: it has %d of 25 columns\n", k + 1);
            return 0;
        }
    }
    // A whole line ends with the tab behind Note1. Any further text means
    // the columns do not line up (a tab inside some text shifted them):
    // every field read is then suspect, and the line is refused.
    if (!last && columns.Next(col, last, false) && (!last || col.find_first_not_of(" \t\r\n") != std::string::npos)) {
        Fail("Header line rejected at field count\n");
        return 0;
    }
    auto reject = [&](const char* what) {
        Fail("Header line rejected at %s\n", what);
        return 0;
    };

    const std::string name = Trim(cols[0]);
    if (name.size() > 63 || !IsBareFileName(name) || !PathString(name).IsZcFileName()) {
        Fail("Not a bare ZC file name in a header line: \"%s\"\n", name.c_str());
        return 0;
    }
    unsigned long t = 0, dr = 0;
    if (!ReadUnsigned(cols[1], t) || t < 129 || t > 132) return reject("Type");
    if (!ReadUnsigned(cols[3], dr) || dr < 1 || dr > 64) return reject("Divrat");
    struct Field {
        const char* what;
        unsigned long lo, hi;
    };
    static const Field kDate[] = {{"Y", 1900, 9999}, {"M", 1, 12}, {"D", 1, 31},     {"H", 0, 23},
                                  {"M", 0, 59},      {"S", 0, 59}, {"uS", 0, 999999}};
    unsigned long dv[7] = {};
    for (int k = 0; k < 7; ++k)
        if (!ReadUnsigned(cols[4 + k], dv[k]) || dv[k] < kDate[k].lo || dv[k] > kDate[k].hi)
            return reject(kDate[k].what);
    double lat = 0, lon = 0, east = 0, north = 0;
    if (!ReadReal(cols[12], lat) || lat < -90 || lat > 90) return reject("Lat");
    if (!ReadReal(cols[13], lon) || lon < -180 || lon > 180) return reject("Long");
    if (!ReadReal(cols[15], east) || east < 0 || east > 900) return reject("E'ing");
    if (!ReadReal(cols[16], north) || north < 0 || north > 9999.999) return reject("N'ing");
    long alt = 0;
    if (!ReadSigned(cols[17], alt) || alt < -999 || alt > 9999) return reject("Alt");

    type = static_cast<std::uint8_t>(t);
    divRatio = static_cast<std::uint8_t>(dr);
    SetText(idCode, 6, cols[2].substr(0, 6));
    const VRT64 start(static_cast<int>(dv[0]), static_cast<int>(dv[1]), static_cast<int>(dv[2]),
                      static_cast<int>(dv[3]), static_cast<int>(dv[4]), static_cast<int>(dv[5]),
                      static_cast<int>(dv[6]));
    SetDateBlockFromTime(start);
    SetText(datum, 10, cols[11].substr(0, 10));
    latitude = lat;
    longitude = lon;
    SetText(zone, 3, cols[14].substr(0, 3));
    if (std::strcmp(zone, "DDD") == 0)
        positionForm = 1;
    else if (zone[0] >= '0' && zone[0] <= '6' && zone[1] >= '0' && zone[1] <= '9' && zone[2] >= 'A' && zone[2] <= 'Z')
        positionForm = 2;
    else
        positionForm = 0;
    positionPresent = positionForm != 0;
    easting = east;
    northing = north;
    altitude = static_cast<int>(alt);
    altitudeKnown = true;
    struct TextColumn {
        char* field;
        int width;
    };
    const TextColumn texts[] = {{tape, 8}, {dateText, 8}, {loc, 40}, {species, 50}, {spec, 16}};
    for (int k = 0; k < 5; ++k)
        SetText(texts[k].field, texts[k].width, cols[18 + k].substr(0, static_cast<std::size_t>(texts[k].width)));
    // The note is one text in two columns. What is typed into Note beyond
    // its 73 characters runs on into Note1, joined to the Note1 column by
    // one blank where the tab stood. A Note column that fits leaves Note1
    // as its column reads, so that a table written and read back changes
    // nothing.
    std::string first = cols[23], second = cols[24];
    Columns::Unquote(first);
    Columns::Unquote(second);
    if (first.size() > 73) second = first.substr(73) + " " + second;
    SetText(note, 73, first.substr(0, 73));
    SetText(note1, 80, second.substr(0, 80));

    fullPath = folder + name;
    folderPart = folder;
    fileName = name;
    headerValid = true;
    return 1;
}

void vyrFile::BeginLocationReport(std::string& out) {
    lastLocationKey.clear();
    out = "Relative Path\tDate       Time\tDate\tLoc\n";
}

int vyrFile::AppendLocationLine(std::string& out) {
    if (!headerValid) return -1;
    std::string key = std::string(dateText) + loc;
    if (key == lastLocationKey) return 0;
    lastLocationKey = std::move(key);
    out = relativePath + TextRules::Printf("\t%4d-%02d-%02d ", year, month, day) +
          TextRules::Printf("%2d:%02d:%02d\t", hour, minute, second) +
          TextRules::Printf("%s\t", Column(dateText).c_str()) + TextRules::Printf("%s\t\n", Column(loc).c_str());
    return 1;
}
