// Time text: the pattern formatter and the two parsers of VRT64, and the
// shared engine that VyrT64 uses too.
#include <array>
#include <cstdio>

#include "core/TimeText.h"
#include "core/VRT64.h"

namespace {

using i64 = std::int64_t;

// Index 1 first; an index outside the table prints "???" (a time before
// the earliest date, or the invalid value, has no month).
const std::string& Name(const std::array<std::string, 13>& table, int index) {
    // A static string, because the function returns a reference that must outlive the call.
    static const std::string unknown = "???";
    return index >= 1 && index <= 12 && !table[index].empty() ? table[index] : unknown;
}

const std::array<std::string, 13>& FullMonths() {
    static const std::array<std::string, 13> t{"",     "January", "February",  "March",   "April",    "May",     "June",
                                               "July", "August",  "September", "October", "November", "December"};
    return t;
}

const std::array<std::string, 13>& ShortMonths() {
    static const std::array<std::string, 13> t{"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return t;
}

const std::array<std::string, 13>& FullWeekdays() {
    static const std::array<std::string, 13> t{"",          "Sunday",   "Monday", "Tuesday",
                                               "Wednesday", "Thursday", "Friday", "Saturday"};
    return t;
}

const std::array<std::string, 13>& ShortWeekdays() {
    static const std::array<std::string, 13> t{"", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return t;
}

// Appends v as C's "%0*d" does: the sign, then zeros up to the width.
void AppendInt(std::string& out, i64 v, int width) {
    // Digits are collected lowest first and copied out backwards. A 64-bit value needs at most 20
    // of them.
    char digits[24];
    int n = 0;
    bool negative = v < 0;
    // Negating in unsigned arithmetic keeps the smallest i64 defined, whose positive counterpart
    // does not fit in i64.
    std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    // The body runs at least once, so 0 still yields one digit.
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) out += '-';
    // The sign counts towards the width: -5 at width 4 gives "-005".
    for (int k = n + (negative ? 1 : 0); k < width; ++k) out += '0';
    while (n > 0) out += digits[--n];
}

// p decimals of the fraction of a second, after an optional point.
void AppendFraction(std::string& out, int microsecond, int p, bool withPoint) {
    if (withPoint) out += '.';
    // All six decimals are the integer itself, so no floating-point rounding is involved.
    if (p == 6) {
        AppendInt(out, microsecond, 6);
        return;
    }
    char buf[32];
    // The text has the form "0.ddd", and the copy below starts behind its first two characters.
    // With p = 3, 999600 rounds to "1.000", which the next test catches and prints as "999".
    std::snprintf(buf, sizeof buf, "%*.*f", p + 2, p, microsecond / 1000000.0);
    if (buf[0] != '0') {
        // Rounded up to a whole second, which the seconds field printed
        // beside it does not show: print the largest fraction instead.
        out.append(static_cast<std::size_t>(p), '9');
        return;
    }
    out.append(buf + 2);
}

struct Fields {
    int year, month, day, hour, minute, second, microsecond;
    // Kept beside the split fields for the day number and the weekday, which are asked for only
    // when a run needs them.
    const VRT64* t;
};

// Prints one finished run of n equal pattern letters; the run's length selects the form. sFlag
// matters only to a d run, where it asks for the leading point.
void AppendRun(std::string& out, char letter, int n, bool sFlag, const Fields& f) {
    switch (letter) {
    case 'Y':
        // A lone Y is copied as plain text. Two or three give the year within its century (2024
        // gives "24"), four or more the year padded to four places.
        if (n == 1)
            out += 'Y';
        else if (n <= 3)
            AppendInt(out, f.year % 100, 2);
        else
            AppendInt(out, f.year, 4);
        break;
    case 'M':
        if (n <= 2)
            AppendInt(out, f.month, n);
        else
            out += Name(n == 3 ? ShortMonths() : FullMonths(), f.month);
        break;
    case 'D':
        // One or three D print the day without padding, two pad it to two places, and four or more
        // switch to the running day number at width 8.
        if (n == 2)
            AppendInt(out, f.day, 2);
        else if (n <= 3)
            AppendInt(out, f.day, 0);
        else
            AppendInt(out, f.t->GetDayNumber(), 8);
        break;
    case 'W':
        if (n == 1)
            out += 'W';
        else if (n == 2)
            out += "WW";
        else
            out += Name(n == 3 ? ShortWeekdays() : FullWeekdays(), f.t->GetWeekday());
        break;
    case 'h': AppendInt(out, f.hour, n == 1 ? 0 : 2); break;
    case 'm': AppendInt(out, f.minute, n == 1 ? 0 : 2); break;
    case 's': AppendInt(out, f.second, n == 1 ? 0 : 2); break;
    // Runs longer than six are cut to six decimals, the resolution of the microsecond field.
    case 'd': AppendFraction(out, f.microsecond, n < 6 ? n : 6, sFlag); break;
    default: break;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Three-letter month names, case-insensitive; only the letters that tell
// the months apart are looked at. 0 when none fits.
int MonthFromName(const char* s) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    char a = up(s[0]), b = up(s[1]), c = up(s[2]);
    switch (a) {
    case 'A': return b == 'P' ? 4 : b == 'U' ? 8 : 0;
    case 'D': return 12;
    case 'F': return 2;
    // JAN is settled by its second letter; JUN and JUL differ only in the third.
    case 'J': return b == 'A' ? 1 : c == 'N' ? 6 : c == 'L' ? 7 : 0;
    case 'M': return c == 'R' ? 3 : c == 'Y' ? 5 : 0;
    case 'N': return 11;
    case 'O': return 10;
    case 'S': return 9;
    default: return 0;
    }
}

}  // namespace

namespace timetext {

// Scans the pattern once, collecting equal letters into a run and handing it to AppendRun when the
// character changes. Other characters are copied as they stand.
std::string Format(const VRT64& t, const std::string& pattern) {
    Fields f{};
    f.t = &t;
    t.GetFields(f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond);

    std::string out;
    out.reserve(pattern.size() + 16);
    char runLetter = 0;
    int runLength = 0;
    // True from a seconds run on, through any points and d letters, until another letter or a
    // literal clears it.
    bool sFlag = false;
    const std::size_t len = pattern.size();
    // One position past the end stands for a blank that ends the last run
    // and is never copied.
    for (std::size_t k = 0; k <= len; ++k) {
        const char c = k < len ? pattern[k] : ' ';
        // The finished run must go out before the switch below changes sFlag: in "ss.ddd h" the
        // blank clears the flag, but the d run still needs it for its point.
        if (runLength > 0 && (k == 0 || c != pattern[k - 1])) {
            AppendRun(out, runLetter, runLength, sFlag, f);
            runLength = 0;
        }
        switch (c) {
        case 'Y':
        case 'M':
        case 'D':
        case 'W':
        case 'h':
        case 'm':
            runLetter = c;
            ++runLength;
            sFlag = false;
            break;
        case 's':
            runLetter = c;
            ++runLength;
            sFlag = true;
            break;
        case 'd':
            runLetter = c;
            ++runLength;
            break;
        case '.':
            // After seconds the d run prints the point itself.
            if (!sFlag) out += c;
            break;
        default:
            sFlag = false;
            if (k < len) out += c;
            break;
        }
    }
    return out;
}

// Walks the pattern run by run, with i as the position in the text, and builds the time only after
// every run has matched. Any mismatch returns 0. Text left over once the pattern is used up is
// ignored.
std::int64_t ParseWithPattern(const std::string& pattern, const std::string& text, bool plusIsSign) {
    const std::size_t plen = pattern.size();
    const std::size_t tlen = text.size();
    if (tlen < plen || plen == 0) return 0;

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
    bool minus = false;
    bool sFlag = false;
    std::size_t a = 0;
    std::size_t i = 0;
    while (a < plen) {
        const char c = pattern[a];
        std::size_t n = 1;
        while (a + n < plen && pattern[a + n] == c) ++n;
        // Keeps the run inside buf. Only a run of one can take an extra digit, so that never
        // reaches the limit.
        if (n > 63) return 0;
        a += n;

        // Take n characters. The end of the text counts as one character
        // that only '?' accepts; nothing can be read beyond it.
        char buf[64];
        int blen = 0;
        // Remembers where this run began, so that the d branch can look at the separator it
        // consumed.
        const std::size_t first = i;
        for (std::size_t k = 0; k < n; ++k, ++i) {
            if (i > tlen || (i == tlen && c != '?')) return 0;
            if (i < tlen) buf[blen++] = text[i];
        }

        if (n == 1) {
            // The minus is noted for the end and replaced by '+', so that the literal comparison
            // below accepts it. Without plusIsSign a '-' fails that comparison.
            if (c == '+' && plusIsSign && buf[0] == '-') {
                minus = true;
                buf[0] = '+';
            }
            // A single letter takes a second digit if one follows: "D.M" reads both "1.2" and
            // "12.11".
            if ((c == 'D' || c == 'M' || c == 'h' || c == 'm' || c == 's') && i < tlen && IsDigit(text[i]))
                buf[blen++] = text[i++];
            if (c == 'd' && sFlag) {
                // After a single s the d reads an optional ".digits" fraction
                // of up to six digits; any other separator gives no fraction.
                // A last character of the text must itself be a digit.
                sFlag = false;
                if (i < tlen) {
                    blen = 0;
                    // With pattern "sd" and text "3.25", s takes "3", d consumes the point, and
                    // "25" is collected here. Without a point blen stays 0 and the microseconds
                    // stay 0.
                    if (text[first] == '.') {
                        while (blen < 6 && i < tlen && IsDigit(text[i])) buf[blen++] = text[i++];
                    }
                }
            }
        }
        // Only a d directly after a single s gets the optional fraction. In "s.d" the point clears
        // the flag, and d reads one plain digit.
        if (c == 's' && n == 1)
            sFlag = true;
        else if (c != 'd')
            sFlag = false;

        int v = 0;
        switch (c) {
        case 'Y':
            // Two-digit years turn at 70: "69" becomes 2069 and "70" becomes 1970.
            if (blen == 4 && VRT64::ParseDigits(4, buf, v))
                year = v;
            else if (blen == 2 && VRT64::ParseDigits(2, buf, v))
                year = v < 70 ? 2000 + v : 1900 + v;
            else
                return 0;
            break;
        case 'M':
            if (blen == 3) {
                month = MonthFromName(buf);
                if (month == 0) return 0;
            } else if ((blen == 1 || blen == 2) && VRT64::ParseDigitsInRange(blen, buf, v, 1, 12)) {
                month = v;
            } else {
                return 0;
            }
            break;
        case 'D':
            // Day 31 passes here for every month, since the month may come later in the pattern.
            if ((blen != 1 && blen != 2) || !VRT64::ParseDigitsInRange(blen, buf, day, 1, 31)) return 0;
            break;
        case 'h':
            if ((blen != 1 && blen != 2) || !VRT64::ParseDigitsInRange(blen, buf, hour, 0, 23)) return 0;
            break;
        case 'm':
            if ((blen != 1 && blen != 2) || !VRT64::ParseDigitsInRange(blen, buf, minute, 0, 59)) return 0;
            break;
        case 's':
            if ((blen != 1 && blen != 2) || !VRT64::ParseDigitsInRange(blen, buf, second, 0, 59)) return 0;
            break;
        case 'd':
            if (blen > 6) return 0;
            if (blen > 0) {
                if (!VRT64::ParseDigits(blen, buf, v)) return 0;
                // Scales to microseconds by the number of digits read: "25" becomes 250000.
                for (int k = blen; k < 6; ++k) v *= 10;
                microsecond = v;
            }
            break;
        case '?': break;
        default:
            if (blen != static_cast<int>(n)) return 0;
            // Characters without a meaning of their own must appear in the text exactly as in the
            // pattern.
            for (int k = 0; k < blen; ++k)
                if (buf[k] != c) return 0;
            break;
        }
    }

    i64 v = VRT64(year, month, day, hour, minute, second, microsecond).GetValue();
    // Invalid is a marker rather than a time, so negating it would turn it into an ordinary value.
    if (minus && v != VRT64::Invalid) v = -v;
    return v;
}

}  // namespace timetext

std::string VRT64::Format(const std::string& pattern) const { return timetext::Format(*this, pattern); }

// Always replaces the stored value; text that does not match leaves 0.
VRT64& VRT64::ParseWithPattern(const std::string& pattern, const std::string& text) {
    value = timetext::ParseWithPattern(pattern, text, true);
    return *this;
}

// Splits the text at blanks and points and adds up the tokens, whose length alone tells their
// kind. Their order therefore does not matter: "20240131 1234 56.250000" is date, hours and
// minutes, seconds and microseconds.
VRT64& VRT64::ParseText(const std::string& text) {
    // Cleared first, so each early return below leaves 0 and never a partial sum.
    value = 0;
    std::string s = text;
    if (s.find('/') != std::string::npos) {
        std::size_t before = s.size();
        std::erase(s, '/');
        // A date needs exactly two slashes: "2024/01/31" becomes the eight-digit token "20240131".
        if (before - s.size() != 2) return *this;
    }
    if (std::size_t colon = s.find(':'); colon != std::string::npos) {
        // Dropping the first colon and blanking the others turns "12:34:56" into "1234 56", an
        // hhmm token and a seconds token.
        s.erase(colon, 1);
        for (char& c : s)
            if (c == ':') c = ' ';
    }
    // After this test tokens hold nothing but digits, which is why the ParseDigits results for
    // two, four and six digits can go unchecked.
    for (char c : s)
        if (!IsDigit(c) && c != ' ' && c != '.') return *this;

    i64 sum = 0;
    std::size_t start = 0;
    // The extra step at s.size() closes the last token.
    for (std::size_t k = 0; k <= s.size(); ++k) {
        if (k < s.size() && s[k] != ' ' && s[k] != '.') continue;
        const char* tok = s.data() + start;
        // Two separators in a row, or an empty text, give a length of 0, which the default case
        // refuses.
        const std::size_t tokLen = k - start;
        start = k + 1;
        i64 add = 0;
        int a = 0, b = 0, c = 0;
        switch (tokLen) {
        case 2:  // seconds
            ParseDigits(2, tok, a);
            add = a * Second;
            break;
        case 4:  // hhmm, not range-checked
            ParseDigits(2, tok, a);
            ParseDigits(2, tok + 2, b);
            add = a * Hour + b * Minute;
            break;
        case 6:  // microseconds
            ParseDigits(6, tok, a);
            add = a;
            break;
        case 8:  // YYYYMMDD
            if (!ParseDigitsInRange(4, tok, a, 1900, 9999) || !ParseDigitsInRange(2, tok + 4, b, 1, 12) ||
                !ParseDigitsInRange(2, tok + 6, c, 1, 31))
                return *this;
            add = VRT64().SetDate(a, b, c).GetValue();
            break;
        default: return *this;
        }
        if (__builtin_add_overflow(sum, add, &sum)) return *this;
    }
    value = sum;
    return *this;
}

// Writes out only on success. Zero characters count as the number 0.
bool VRT64::ParseDigits(int n, const char* chars, int& out) {
    if (n < 0) return false;
    i64 v = 0;
    for (int k = 0; k < n; ++k) {
        if (!IsDigit(chars[k])) return false;
        v = v * 10 + (chars[k] - '0');
        // Checking after each digit keeps v small enough that the next multiplication cannot
        // overflow 64 bits.
        if (v > INT32_MAX) return false;
    }
    out = static_cast<int>(v);
    return true;
}

// Both bounds are inclusive. Parsing into a local leaves out untouched when the number is out of
// range.
bool VRT64::ParseDigitsInRange(int n, const char* chars, int& out, int lowest, int highest) {
    int v = 0;
    if (!ParseDigits(n, chars, v) || v < lowest || v > highest) return false;
    out = v;
    return true;
}
