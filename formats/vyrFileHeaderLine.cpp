// vyrFile: the one-line header text of header tables and location reports.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/vyrFile.h"

namespace {

constexpr const char* kLineFormat =
    "%-12s\t%-4s\t%-6s\t%-6s\t%-4s\t%-2s\t%-2s\t%-2s\t%-2s\t%-2s\t%-6s\t%-10s\t%-9s\t%-10s\t%-3s\t%-7s\t"
    "%-8s\t%-4s\t%-8s\t%-8s\t%-40s\t%-50s\t%-16s\t%-73s\t%-80s";

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, args);
    va_end(args);
    return s;
}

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
    // follows the column (the line ends with it).
    bool Next(std::string& out, bool& last) {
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
        if (!out.empty() && out.front() == '"') out.erase(0, 1);
        if (!out.empty() && out.back() == '"') out.pop_back();
        return true;
    }

private:
    const std::string& text;
    std::size_t pos = 0;
    bool finished = false;
};

enum class Number { Ok, Unreadable, TooLong };

Number ReadUnsigned(const std::string& column, unsigned long& value) {
    value = 0;
    if (column.size() > 31) return Number::TooLong;
    if (std::sscanf(column.c_str(), "%lu", &value) != 1) {
        value = 0;
        return Number::Unreadable;
    }
    return Number::Ok;
}

Number ReadReal(const std::string& column, double& value) {
    value = 0;
    if (column.size() > 31) return Number::TooLong;
    if (std::sscanf(column.c_str(), "%lf", &value) != 1) {
        value = 0;
        return Number::Unreadable;
    }
    return Number::Ok;
}

Number ReadSigned(const std::string& column, long& value) {
    value = 0;
    if (column.size() > 31) return Number::TooLong;
    if (std::sscanf(column.c_str(), "%ld", &value) != 1) {
        value = 0;
        return Number::Unreadable;
    }
    return Number::Ok;
}

}  // namespace

void vyrFile::BuildFixedLines() {
    titleLine = Printf(kLineFormat, "Name", "Type", "ID", "Divrat", "Y", "M", "D", "H", "M", "S", "uS",
                       "Datum", "Lat", "Long", "Zon", "E'ing", "N'ing", "Alt", "Tape", "Date", "Loc",
                       "Species", "Spec", "Note", "Note1") +
                "\t\n";
    blankLine = Printf(kLineFormat, "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                       "", "", "", "", "", "", "", "") +
                "\t\r\n";
}

void vyrFile::FormatHeaderLine() {
    std::string s;
    s += Printf("%12s\t%4u\t%6s\t%6u\t", Column(fileName.c_str()).c_str(), static_cast<unsigned>(type),
                Column(idCode).c_str(), static_cast<unsigned>(divRatio));
    s += Printf("%4d\t%02d\t%02d\t%2d\t%02d\t%02d\t%06ld\t", year, month, day, hour, minute, second,
                static_cast<long>(startTime.GetMicrosecond()));
    s += Printf("%10s\t", Column(datum).c_str());
    s += Printf("%9.5lf\t%10.5lf\t%3s\t%7.3lf\t%8.3lf\t%4d\t", latitude, longitude, Column(zone).c_str(),
                easting, northing, altitude);
    s += Printf("%8s\t%8s\t%40s\t%50s\t%16s\t%73s\t%80s\t\n", Column(tape).c_str(),
                Column(dateText).c_str(), Column(loc).c_str(), Column(species).c_str(),
                Column(spec).c_str(), Column(note).c_str(), Column(note1).c_str());
    headerLine = std::move(s);
}

int vyrFile::ParseHeaderLine(const std::string& line, const std::string& folder) {
    headerValid = false;
    Columns columns(line);
    std::string col;
    bool last = false;
    std::string name;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    long us = 0;
    // Each step reads one column: 1 go on, 0 the parse ends (accepted),
    // -1 the line is rejected.
    auto accept = [&]() {
        if (name.size() > 63 || !IsBareFileName(name)) {
            Fail("Not a bare file name in a header line: \"%s\"\n", name.c_str());
            return 0;
        }
        fullPath = folder + name;
        folderPart = folder;
        fileName = name;
        headerValid = true;
        return 1;
    };
    auto reject = [&](const char* what) {
        Fail("Header line rejected at %s\n", what);
        return 0;
    };
    auto text = [&](char* field, int width) { SetText(field, width, col.substr(0, width)); };

    // 1 the number was read, 0 the parse ends, -1 reject
    auto unsignedColumn = [&](unsigned long& v, unsigned long lo, unsigned long hi) {
        const Number n = ReadUnsigned(col, v);
        if (n == Number::TooLong || v < lo || v > hi) return -1;
        return n == Number::Ok ? 1 : 0;
    };

    if (!columns.Next(col, last)) return reject("Name");
    name = Trim(col);
    if (name.size() > 63) return reject("Name");
    if (last) return accept();

    unsigned long v = 0;
    // Type
    if (!columns.Next(col, last)) return accept();
    {
        const Number n = ReadUnsigned(col, v);
        type = static_cast<std::uint8_t>(v);
        if (n == Number::TooLong || v < 128 || v > 132) return reject("Type");
        if (n != Number::Ok || last) return accept();
    }
    // ID
    if (!columns.Next(col, last)) return accept();
    text(idCode, 6);
    if (last) return accept();
    // Divrat
    if (!columns.Next(col, last)) return accept();
    {
        const Number n = ReadUnsigned(col, v);
        divRatio = static_cast<std::uint8_t>(v);
        if (n == Number::TooLong || v < 1 || v > 64) return reject("Divrat");
        if (n != Number::Ok || last) return accept();
    }
    // Y M D H M S uS
    struct Field {
        const char* what;
        unsigned long lo, hi;
    };
    static const Field kDate[] = {{"Y", 1900, 9999}, {"M", 1, 12}, {"D", 1, 31}, {"H", 0, 23},
                                  {"M", 0, 59},     {"S", 0, 59}, {"uS", 0, 999999}};
    unsigned long dateValues[7] = {};
    for (int k = 0; k < 7; ++k) {
        if (!columns.Next(col, last)) return accept();
        const int r = unsignedColumn(dateValues[k], kDate[k].lo, kDate[k].hi);
        if (r < 0) return reject(kDate[k].what);
        if (r == 0) return accept();
        if (k == 6) {
            y = static_cast<int>(dateValues[0]);
            mo = static_cast<int>(dateValues[1]);
            d = static_cast<int>(dateValues[2]);
            h = static_cast<int>(dateValues[3]);
            mi = static_cast<int>(dateValues[4]);
            s = static_cast<int>(dateValues[5]);
            us = static_cast<long>(dateValues[6]);
            SetDateBlockFromTime(VRT64(y, mo, d, h, mi, s, static_cast<int>(us)));
        }
        if (last) return accept();
    }
    // Datum
    if (!columns.Next(col, last)) return accept();
    text(datum, 10);
    if (last) return accept();
    // Lat, Long
    double real = 0;
    auto realColumn = [&](double& member, double lo, double hi) {
        const Number n = ReadReal(col, real);
        member = real;
        if (n == Number::TooLong || real < lo || real > hi) return -1;
        return n == Number::Ok ? 1 : 0;
    };
    if (!columns.Next(col, last)) return accept();
    if (int r = realColumn(latitude, -90, 90); r <= 0 || last) return r < 0 ? reject("Lat") : accept();
    if (!columns.Next(col, last)) return accept();
    if (int r = realColumn(longitude, -180, 180); r <= 0 || last)
        return r < 0 ? reject("Long") : accept();
    // Zon
    if (!columns.Next(col, last)) return accept();
    text(zone, 3);
    if (std::strcmp(zone, "DDD") == 0)
        positionForm = 1;
    else if (zone[0] >= '0' && zone[0] <= '6' && zone[1] >= '0' && zone[1] <= '9' && zone[2] >= 'A' &&
             zone[2] <= 'Z')
        positionForm = 2;
    else
        positionForm = 0;
    positionPresent = positionForm != 0;
    if (last) return accept();
    // E'ing, N'ing
    if (!columns.Next(col, last)) return accept();
    if (int r = realColumn(easting, 0, 900); r <= 0 || last) return r < 0 ? reject("E'ing") : accept();
    if (!columns.Next(col, last)) return accept();
    if (int r = realColumn(northing, 0, 9999.999); r <= 0 || last)
        return r < 0 ? reject("N'ing") : accept();
    // Alt
    if (!columns.Next(col, last)) return accept();
    {
        long a = 0;
        const Number n = ReadSigned(col, a);
        altitude = static_cast<int>(a);
        altitudeKnown = true;
        if (n == Number::TooLong || a < -999 || a > 9999) return reject("Alt");
        if (n != Number::Ok || last) return accept();
    }
    // Tape, Date, Loc, Species, Spec, Note, Note1
    struct TextColumn {
        char* field;
        int width;
    };
    const TextColumn texts[] = {{tape, 8}, {dateText, 8}, {loc, 40}, {species, 50},
                                {spec, 16}, {note, 73},    {note1, 80}};
    for (const TextColumn& t : texts) {
        if (!columns.Next(col, last)) return accept();
        SetText(t.field, t.width, col.substr(0, static_cast<std::size_t>(t.width)));
        if (last) return accept();
    }
    // A whole line ends with the tab behind Note1. Any further text means
    // the columns do not line up (a tab inside some text shifted them):
    // every field read is then suspect, and the line is refused.
    if (columns.Next(col, last) && (!last || col.find_first_not_of(" \t\r\n") != std::string::npos))
        return reject("field count");
    return accept();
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
    out = relativePath + Printf("\t%4d-%02d-%02d ", year, month, day) +
          Printf("%2d:%02d:%02d\t", hour, minute, second) + Printf("%s\t", Column(dateText).c_str()) +
          Printf("%s\t\n", Column(loc).c_str());
    return 1;
}
