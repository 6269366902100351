/*
 * Turns a text list of records into summed activity lines in one pass, holding only the interval
 * in progress. Opening and header parsing are shared: ReadColumns stops after the header to give
 * the column names, while Convert goes on from that stream position, splits each record at its
 * tabs and adds the chosen count to the current interval. BinLine writes an interval out when a
 * record with another start arrives or the input ends, so an interval gives a single line only if
 * its records stand together.
 */
#include "tools/ListToMap.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <string_view>

#include "core/RegularFile.h"
#include "formats/VRfiletext.h"

namespace {

// Text before the next tab; the rest after it. Without a tab the field is
// empty and the rest stays whole.
std::string_view NextField(std::string_view& rest) {
    const std::size_t tab = rest.find('\t');
    if (tab == std::string_view::npos) return {};
    const std::string_view field = rest.substr(0, tab);
    rest.remove_prefix(tab + 1);
    return field;
}

// The leading integer of a text (after blanks), 0 when there is none;
// clamped to the range of a long long.
long long LeadingInt(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) negative = s[pos++] == '-';
    long long v = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        // The test keeps v * 10 + 9 within a long long. Digits past that point are not added but
        // still consumed, so `pos` ends behind the whole number.
        if (v < LLONG_MAX / 10) v = v * 10 + (s[pos] - '0');
        ++pos;
    }
    return negative ? -v : v;
}

long long LeadingInt(std::string_view s) {
    std::size_t pos = 0;
    return LeadingInt(s, pos);
}

// Three integers separated by `sep`, each its leading integer (0 when
// missing).
void ThreeParts(std::string_view s, char sep, int out[3]) {
    // "2009-06-15" split at '-' gives 2009, 6, 15: the first number ends at position 4, the
    // separator is found there and reading goes on at 5. "21:05" split at ':' gives 21, 5, 0.
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        const long long v = LeadingInt(s, pos);
        out[i] = static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
        const std::size_t next = s.find(sep, pos);
        if (next == std::string_view::npos) {
            for (int j = i + 1; j < 3; ++j) out[j] = 0;
            return;
        }
        pos = next + 1;
    }
}

std::string_view Trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool GetLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // The list is opened in binary mode, so a line ended by CR LF still carries its CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Reads the header through the column line; the count column names.
bool ReadHeader(std::istream& in, std::vector<std::string>& columns) {
    std::string line;
    if (!GetLine(in, line) || line != "Vireta List File") return false;
    do {
        if (!GetLine(in, line)) return false;
    } while (line.empty() || line[0] != '!');
    const std::string root = line.substr(1);
    // Roots of lists made on either system: "C:\..." or "/...".
    if (!VRfiletext::IsRootPath(root)) return false;
    do {
        if (!GetLine(in, line)) return false;
    } while (line.empty() || line[0] != '$');
    std::string heads;
    // Blanks are dropped before the comparison, so padded headings still match. The column names
    // lose theirs too, and Convert needs `column` in that form.
    for (char c : line)
        if (c != ' ') heads += c;
    static const std::string kHeads = "$Path\tDate\tTime\t";
    if (heads.compare(0, kHeads.size(), kHeads) != 0) return false;
    std::string rest = heads.substr(kHeads.size());
    columns.clear();
    while (true) {
        const std::size_t tab = rest.find('\t');
        columns.push_back(rest.substr(0, tab));
        if (tab == std::string::npos) break;
        rest.erase(0, tab + 1);
    }
    return true;
}

bool OpenList(const std::string& path, std::ifstream& in) {
    if (!RegularFile::CanRead(path)) return false;
    in.open(path, std::ios::binary);
    return in.is_open();
}

}  // namespace

bool ListToMap::ReadColumns(const std::string& listPath, std::vector<std::string>& columns) {
    std::ifstream in;
    return OpenList(listPath, in) && ReadHeader(in, columns);
}

std::string ListToMap::BinLine(const VRT64& intervalStart, long long sum, const ListToMapOptions& o) {
    // One unit below the start falls in the second before it, so an interval starting at midnight
    // prints 23:59:59 with the date of the previous day.
    const VRT64 t = intervalStart - std::int64_t(1);
    std::string line;
    if (o.date) line += t.Format("YYYY/MM/DD") + '\t';
    if (o.time) line += t.Format("hh:mm:ss") + '\t';
    if (o.number) line += std::to_string(sum);
    return line + '\n';
}

ListToMap::Outcome ListToMap::Convert(const std::string& listPath, const std::string& column,
                                      const ListToMapOptions& options, std::string& table,
                                      const std::function<bool(const std::string& path)>& progress) {
    table.clear();
    std::ifstream in;
    std::vector<std::string> columns;
    if (!OpenList(listPath, in) || !ReadHeader(in, columns) || column.empty()) return Outcome::Failed;
    int k = -1;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == column) {
            k = static_cast<int>(i);
            break;
        }
    if (k < 0) return Outcome::Failed;
    // A width of 0 turns off the rounding below, so that records group by equal time stamps only.
    const std::int64_t width = std::int64_t(60) * options.minutes * VRT64::Second;

    VRT64 current(0);
    bool open = false;
    long long sum = 0;
    std::string line;
    // Records of one list mostly repeat the date; the time of a repeated
    // date and time text is reused.
    std::string lastDate, lastTime;
    // Must start as Invalid: a first line with empty date and time equals the empty lastDate and
    // lastTime, skips the parsing and still has to be left out.
    VRT64 lastT = VRT64::Invalid;
    while (GetLine(in, line)) {
        if (!line.empty() && line[0] == '\'') continue;
        std::string_view rest = Trim(line);
        const std::string_view path = NextField(rest);
        // A stop returns without writing the interval still being summed; `table` holds just those
        // already ended.
        if (progress && !progress(std::string(path))) return Outcome::Stopped;
        const std::string_view date = NextField(rest);
        const std::string_view time = NextField(rest);
        for (int i = 0; i < k; ++i) NextField(rest);
        std::string_view valueText = NextField(rest);
        // The last column has no tab behind it, so NextField returns nothing and leaves the number
        // in `rest`.
        if (valueText.empty() && rest.find('\t') == std::string_view::npos) valueText = rest;
        long long value = LeadingInt(valueText);
        if (value < 0) value = 0;
        if (date != lastDate || time != lastTime) {
            int ymd[3], hms[3];
            ThreeParts(date, '-', ymd);
            ThreeParts(time, ':', hms);
            lastT.SetDateTime(ymd[0], ymd[1], ymd[2], hms[0], hms[1], hms[2], 0);
            lastDate.assign(date);
            lastTime.assign(time);
        }
        if (lastT == VRT64::Invalid) continue;  // a record whose date or time cannot be a time is left out
        VRT64 start = lastT;
        // With 5 minutes, records at 21:02:10 and 21:04:50 with counts 3 and 2 both start at
        // 21:00:00. One at 21:05:00 changes the start, and the sum 5 is written, labelled
        // 20:59:59.
        if (width > 0) start.FloorToSpan(width);
        if (!open) {
            current = start;
            sum = 0;
            open = true;
        }
        if (start != current) {
            if (sum > 0) table += BinLine(current, sum, options);
            current = start;
            sum = value;
        } else {
            sum += value;
        }
    }
    if (in.bad()) return Outcome::Failed;
    // No later record triggers the line of the last interval.
    if (open && sum > 0) table += BinLine(current, sum, options);
    return Outcome::Finished;
}
