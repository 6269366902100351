/*
 * Formats, tests, trims, converts and reads small texts, with no state kept between calls beyond
 * the position of the stream ReadLine moves forward. Printf only gathers its arguments for
 * VPrintf, and WithCrLf sizes a string that AppendWithCrLf then fills. Letters and blanks are
 * judged byte by byte against fixed ASCII characters, not through the locale.
 */
#include "core/TextRules.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace TextRules {

std::string VPrintf(const char* format, va_list args) {
    // Most texts are short: formatted once into the stack, and only a
    // longer one a second time, into a string of its length.
    char shortText[256];
    va_list copy;
    va_copy(copy, args);
    // The first pass uses up the copy, so args is still unread for a second one. n leaves out the
    // terminator: 255 characters fit shortText, 256 do not.
    const int n = std::vsnprintf(shortText, sizeof shortText, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) < sizeof shortText) return std::string(shortText, static_cast<std::size_t>(n));
    std::string s(static_cast<std::size_t>(n), '\0');
    // The size passed counts the terminator, which lands on the null the string already keeps past
    // its end.
    std::vsnprintf(s.data(), s.size() + 1, format, args);
    return s;
}

std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = VPrintf(format, args);
    va_end(args);
    return s;
}

void AppendFixed(std::string& out, double value, int decimals) {
    // Both round the exact binary value to the nearest, a tie to even; a
    // value printf would write as nan or inf (never the readings a card
    // holds) goes through printf.
    char text[400];  // the most: a sign, 309 digits, the point and 17 decimals
    if (!std::isfinite(value)) {
        const int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
        out.append(text, static_cast<std::size_t>(n > 0 ? n : 0));
        return;
    }
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) out.append(text, r.ptr);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string ToUpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// An empty folder stays empty, since a lone '/' would name the root.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string Trim(std::string_view s) {
    // For text of blanks alone a reaches b, the second loop stops at once and the result is empty.
    std::size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    return std::string(s.substr(a, b - a));
}

int ReadLine(std::FILE* f, std::string& line, std::size_t keep) {
    line.clear();
    // Read ahead of the loop so that an empty line (LF at once) gives 1 but the end of the file 0.
    int c = getc_unlocked(f);
    if (c == EOF) return std::ferror(f) ? -1 : 0;
    for (; c != EOF && c != '\n'; c = getc_unlocked(f))
        if (line.size() < keep) line.push_back(static_cast<char>(c));
    if (std::ferror(f)) {
        line.clear();
        return -1;
    }
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    return 1;
}

void AppendWithCrLf(std::string& out, std::string_view text) {
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            out.append(text.substr(start));
            break;
        }
        out.append(text.substr(start, lf - start));
        out.append("\r\n", 2);
        start = lf + 1;
    }
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    // Each LF grows by one byte, so this is the exact final length.
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    AppendWithCrLf(out, text);
    return out;
}

int ToIntClamped(const std::string& s) {
    // strtoll stops at its own limits, so longer numbers clamp too; 3000000000 gives INT_MAX.
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace TextRules
