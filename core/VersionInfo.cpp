/*
 * Turns version values into the texts that describe the program, and supplies those values for the
 * running build. GetVersionInfo chains the two halves: CompiledVersionResource encodes version,
 * build date and executable name as strings, and BuildVersionInfo parses and formats them. Version
 * and date share one four-part form, so ParseVersionNumbers serves both. Missing or unreadable
 * values end up as fixed or empty texts instead of errors.
 */
#include "core/VersionInfo.h"

#include <cstdio>
#include <filesystem>

#include "core/VRconfiguration.h"
#include "qw_version.h"

namespace {

// What the date formatter prints for a date that does not exist.
const char* const kInvalidDateText = "Invalid DateTime";

bool IsSeparator(char c) { return c == '.' || c == ',' || c == '\t' || c == ':' || c == ';'; }

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The calendar range and rules of the automation date type: years 100 to
// 9999, proleptic Gregorian, no rolling over of days or months.
bool IsAutomationDate(int year, int month, int day) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const int last = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    return day <= last;
}

// 2024, 3, 5 gives "05 March 2024". The date check comes first because it also keeps month - 1 a
// valid index.
std::string FormatBuildDate(int year, int month, int day) {
    static const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
    if (!IsAutomationDate(year, month, day)) return kInvalidDateText;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d %s %d", day, kMonths[month - 1], year);
    return buf;
}

// Values are copied through buffers of 256 characters.
std::string Cut255(const std::string& s) { return s.size() > 255 ? s.substr(0, 255) : s; }

std::string ValueOrEmpty(const std::optional<std::string>& v) { return v ? Cut255(*v) : std::string(); }

}  // namespace

bool ParseVersionNumbers(const std::string& text, int& a, int& b, int& c, int& d) {
    size_t cuts[3];
    int found = 0;
    for (size_t i = 0; i < text.size() && found < 3; ++i)
        if (IsSeparator(text[i])) cuts[found++] = i;
    if (found < 3) return false;
    a = VRconfiguration::ParseConfigInt(text.substr(0, cuts[0]));
    b = VRconfiguration::ParseConfigInt(text.substr(cuts[0] + 1, cuts[1] - cuts[0] - 1));
    c = VRconfiguration::ParseConfigInt(text.substr(cuts[1] + 1, cuts[2] - cuts[1] - 1));
    d = VRconfiguration::ParseConfigInt(text.substr(cuts[2] + 1));
    return true;
}

void BuildVersionInfo(const VersionResource* resource, std::string& description, std::string& commentsLine,
                      std::string& legalNotice, std::string& versionText, std::string& productName) {
    if (!resource) {
        description.clear();
        commentsLine.clear();
        legalNotice.clear();
        versionText = "Version unknown";
        return;
    }
    const VersionResource& r = *resource;
    productName = ValueOrEmpty(r.productName);
    description = ValueOrEmpty(r.fileDescription);
    // The three spaces stay even when both values are missing.
    commentsLine = ValueOrEmpty(r.comments) + "   " + ValueOrEmpty(r.companyName);
    legalNotice = ValueOrEmpty(r.legalCopyright);

    int a = 0, b = 0, c = 0, d = 0;
    char buf[128];
    if (!r.fileVersion) {
        versionText = "Unknown Version! ";
    } else if (!ParseVersionNumbers(Cut255(*r.fileVersion), a, b, c, d)) {
        versionText = "Invalid Version! ";
    } else {
        const char letter = static_cast<char>(96 + d);
        if (a == 0)
            std::snprintf(buf, sizeof buf, "Version %d.%d%c  ", b, c, letter);
        else
            std::snprintf(buf, sizeof buf, "Version %d.%d.%d%c  ", a, b, c, letter);
        versionText = buf;
    }

    // The four numbers are reused for the date, but read only after a successful parse, so version
    // parts cannot leak into it.
    if (!r.productVersion) {
        versionText += "Unknown Date! ";
    } else if (!ParseVersionNumbers(Cut255(*r.productVersion), a, b, c, d)) {
        versionText += "Invalid Date! ";
    } else {
        const int64_t year = 100LL * a + b;
        const std::string date = (year >= INT32_MIN && year <= INT32_MAX)
                                     ? FormatBuildDate(static_cast<int>(year), c, d)
                                     : std::string(kInvalidDateText);
        versionText = versionText + " " + date;
    }
}

VersionResource CompiledVersionResource() {
    VersionResource r;
    // The project version may have fewer than four parts; the missing ones
    // are 0, as the build system counts them.
    std::string fileVersion = QW_VERSION_TEXT;
    int parts = 1;
    for (char ch : fileVersion) parts += ch == '.';
    for (; parts < 4; ++parts) fileVersion += ".0";
    r.fileVersion = fileVersion;

    // Build date "YYYY-MM-DD" as century.year.month.day.
    int y = 0, m = 0, day = 0;
    // A date that does not scan leaves productVersion unset, which BuildVersionInfo shows as
    // "Unknown Date! ".
    if (std::sscanf(QW_BUILD_DATE, "%d-%d-%d", &y, &m, &day) == 3) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", y / 100, y % 100, m, day);
        r.productVersion = std::string(buf);
    }

    std::error_code ec;
    // The error_code form reports failure without throwing; the product name then stays unset and
    // ends up empty.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) r.productName = exe.filename().string();
    return r;
}

void GetVersionInfo(std::string& description, std::string& commentsLine, std::string& legalNotice,
                    std::string& versionText, std::string& productName) {
    const VersionResource r = CompiledVersionResource();
    BuildVersionInfo(&r, description, commentsLine, legalNotice, versionText, productName);
}
