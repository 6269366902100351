/*
 * Cuts a line into fields at separator characters and converts single fields to numbers on
 * request. Both public splits go through Split, which replaces the previous result, and the
 * getters then read that result by index. The getters check indexes against fieldCount, so it must
 * change together with fields.
 */
#include "core/FieldSplitter.h"

#include <charconv>
#include <climits>
#include <stdexcept>

#include "core/PathString.h"

namespace {

std::string Trimmed(const std::string& s) {
    constexpr const char* white = " \t\n\v\f\r";
    const size_t b = s.find_first_not_of(white);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(white) - b + 1);
}

}  // namespace

void FieldSplitter::Clear() {
    fields.clear();
    fieldCount = 0;
}

int FieldSplitter::Split(const std::string& line, const char* separators) {
    Clear();
    size_t pos = 0;
    // For "a\t\tb" the separators at 1 and 2 give "a" and "", and the rest from 3 gives "b". For
    // "a\t" pos reaches the end after the first field, so no empty last field appears.
    while (pos < line.size()) {
        const size_t s = line.find_first_of(separators, pos);
        if (s == std::string::npos) {
            fields.push_back(line.substr(pos));
            break;
        }
        fields.push_back(line.substr(pos, s - pos));
        pos = s + 1;
    }
    fieldCount = static_cast<int>(fields.size());
    return fieldCount;
}

int FieldSplitter::SplitWhitespace(const std::string& line) { return Split(line, " \t"); }

int FieldSplitter::SplitTabs(const std::string& line) { return Split(line, "\t"); }

std::string FieldSplitter::GetField(int i) const {
    if (i < 0) throw std::invalid_argument("FieldSplitter::GetField: negative index");
    if (i >= fieldCount) return {};
    return fields[static_cast<size_t>(i)];
}

bool FieldSplitter::GetFieldInt(int i, int& value) const {
    value = 0;
    if (i < 0 || i >= fieldCount) return false;
    const PathString t = Trimmed(fields[static_cast<size_t>(i)]);
    if (!t.IsIntegerText()) return false;
    bool negative = false;
    size_t p = 0;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        p = 1;
    }
    long long v = 0;
    for (; p < t.size(); ++p) {
        v = v * 10 + (t[p] - '0');
        // Clamping at each digit keeps v * 10 from overflowing on long texts. The limit is one
        // above INT_MAX so that "-2147483648" still reaches INT_MIN; a positive value is cut to
        // INT_MAX below.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    value = static_cast<int>(v);
    return true;
}

bool FieldSplitter::GetFieldDouble(int i, double& value) const {
    value = 0.0;
    if (i < 0 || i >= fieldCount) return true;
    const PathString t = Trimmed(fields[static_cast<size_t>(i)]);
    if (!t.IsDecimalText()) return true;
    size_t p = 0;
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts no leading '+'.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        p = 1;
    }
    double v = 0.0;
    const auto r = std::from_chars(t.data() + p, t.data() + t.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc()) v = 0.0;  // "", "." and out-of-range texts
    value = negative ? -v : v;
    return true;
}
