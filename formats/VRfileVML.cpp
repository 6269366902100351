#include "formats/VRfileVML.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "formats/FixedText.h"

namespace {

// The sixteen measures in column order: head, field, divisor, printed width
// and decimals.
struct Measure {
    const char* head;
    std::int32_t VRfilterResult::*field;
    std::int32_t divisor;  // a multiple of 10^decimals
    int width;
    int decimals;
};

const Measure kMeasures[16] = {
    {"st", &VRfilterResult::st, 1, 6, 0},
    {"Dur", &VRfilterResult::Dur, 1000, 7, 2},
    {"TBC", &VRfilterResult::TBC, 1000, 9, 2},
    {"Fmax", &VRfilterResult::Fmax, 1000000, 7, 2},
    {"Fmin", &VRfilterResult::Fmin, 1000000, 7, 2},
    {"Fmean", &VRfilterResult::Fmean, 1000000, 7, 2},
    {"Tk", &VRfilterResult::Tknee, 1000, 6, 2},
    {"Fk", &VRfilterResult::Fknee, 1000000, 7, 2},
    {"Qk", &VRfilterResult::Qk, 1000, 7, 2},
    {"Tc", &VRfilterResult::Tc, 1000, 6, 2},
    {"Fc", &VRfilterResult::Fc, 1000000, 7, 2},
    {"Dc", &VRfilterResult::Dc, 1000, 7, 2},
    {"S1", &VRfilterResult::S1, 1000, 8, 2},
    {"Sc", &VRfilterResult::Sc, 1000, 8, 2},
    {"Qual", &VRfilterResult::Qual, 1000, 6, 2},
    {"Pmc", &VRfilterResult::Pmc, 1000, 7, 1},
};

// value x divisor + 0.5, truncated toward zero, kept within 32 bits.
std::int32_t ToUnits(double value, double divisor) {
    double v = std::trunc(value * divisor + 0.5);
    if (!(v >= -2147483648.0)) return INT32_MIN;  // also NaN
    if (v > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

}  // namespace

const char* const VRfileVML::kColumnLine =
    "    Filename\t    st\t    Dur\t      TBC\t     Fmax\t   Fmin\t  Fmean\t    Tk\t     Fk\t"
    "     Qk\t    Tc\t     Fc\t     Dc\t      S1\t      Sc\t  Qual\t    Pmc\n";

VRfileVML::VRfileVML() { columns_.fill(-1); }
VRfileVML::~VRfileVML() = default;

void VRfileVML::Reset() {
    rootSeen_ = kind_ = record_ = 0;
    folder_.clear();
    line_.clear();
    current_.Clear();
    fields_.Clear();
}

int VRfileVML::OpenForWrite(const std::string& path) {
    if (!VRfiletext::OpenForWrite(path)) return 0;
    if (WriteLine("Vireta Measurements File\n") != 1) {
        Close();
        return 0;
    }
    return 1;
}

int VRfileVML::WriteHeader(const std::string& folderPath) {
    if (!writing_) return 0;
    if (HoldsLineBreak(folderPath)) return -5;
    int r = WriteLine("\n!" + folderPath + "\n");
    if (r != 1) return r;
    return WriteLine(kColumnLine);
}

int VRfileVML::SetFileName(const std::string& name) {
    if (!writing_) return 0;
    fileName_ = name;
    return 1;
}

namespace {

// "%<width>d" of printf.
char* PutInt(char* at, std::int32_t value, int width) {
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    const int n = static_cast<int>(r.ptr - digits);
    for (int k = n; k < width; ++k) *at++ = ' ';
    std::memcpy(at, digits, static_cast<std::size_t>(n));
    return at + n;
}

// "00" to "99", two digits at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// "%<width>.<decimals>f" of printf of value / divisor (as doubles), in
// integers. printf rounds the double quotient to nearest; it can round
// otherwise than the exact quotient only where that stands exactly halfway
// between two printed values, and there the double tells which way: above
// or below the half it rounds away from it, on it (a quotient like 0.125)
// to the even digit.
char* PutQuotient(char* at, std::int32_t value, std::int32_t divisor, int width, int decimals) {
    std::int32_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const std::int64_t step = divisor / scale;  // value units of the last digit
    const std::int64_t magnitude = value < 0 ? -std::int64_t{value} : std::int64_t{value};
    // The measures' steps divide by constants (no hardware division).
    const auto split = [magnitude](std::int64_t by) { return std::pair{magnitude / by, magnitude % by}; };
    auto [digits, rest] = step == 10 ? split(10) : step == 100 ? split(100) : step == 10000 ? split(10000)
                                                                                              : split(step);
    if (2 * rest > step) {
        ++digits;
    } else if (2 * rest == step) {
        const double quotient = static_cast<double>(magnitude) / divisor;
        const double above = std::fma(quotient, divisor, -static_cast<double>(magnitude));  // exact
        if (above > 0 || (above == 0 && digits % 2 != 0)) ++digits;
    }
    char text[24];
    char* const end = text + sizeof text;
    char* p = end;
    auto n = static_cast<std::uint32_t>(digits);  // at most 2^31
    for (int i = 0; i < decimals; ++i, n /= 10) *--p = static_cast<char>('0' + n % 10);
    if (decimals > 0) *--p = '.';
    for (; n >= 100; n /= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs.data() + 2 * (n % 100), 2);
    }
    if (n >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs.data() + 2 * n, 2);
    } else {
        *--p = static_cast<char>('0' + n);
    }
    if (value < 0) *--p = '-';  // also "-0.00", as printf writes it
    for (long k = end - p; k < width; ++k) *at++ = ' ';
    std::memcpy(at, p, static_cast<std::size_t>(end - p));
    return at + (end - p);
}

}  // namespace

void VRfileVML::FormatRecord(std::string& out, const std::string& name, const VRfilterResult& result) {
    // Name padded to 12, then sixteen tab-led fields, a closing tab and the
    // line end; each field fits well within 24 characters.
    char buffer[16 * 25 + 4];  // fields, closing tab, CR LF
    if (name.size() < 12) out.append(12 - name.size(), ' ');
    out += name;
    char* at = buffer;
    *at++ = '\t';
    at = PutInt(at, result.st, 6);
    for (int i = 1; i < 16; ++i) {
        const Measure& m = kMeasures[i];
        *at++ = '\t';
        at = PutQuotient(at, result.*m.field, m.divisor, m.width, m.decimals);
    }
    *at++ = '\t';
    *at++ = '\r';
    *at++ = '\n';
    out.append(buffer, static_cast<std::size_t>(at - buffer));
}

int VRfileVML::WriteRecord(const VRfilterResult& result) {
    if (!writing_) return 0;
    line_.clear();
    FormatRecord(line_, fileName_, result);
    if (HoldsLineBreak(fileName_)) {
        line_.resize(line_.size() - 2);
        return WriteOneLine(line_);
    }
    return WriteEndedLines(line_);
}

int VRfileVML::OpenForRead(const std::string& path) {
    Close();
    Reset();
    if (!VRfiletext::OpenForRead(path)) return 0;
    if (ReadLine(line_) != 1) {
        Close();
        return 0;
    }
    ClassifyLine();
    if (!kind_) {
        Close();
        return 0;
    }
    return 1;
}

int VRfileVML::ReadRecord(VRfilterResult& result) {
    while (ReadLine(line_) == 1) {
        record_ = 0;
        ClassifyLine();
        if (record_) {
            result = current_;
            return 1;
        }
    }
    return 0;
}

void VRfileVML::ClassifyLine() {
    std::string trimmed = TrimWhite(line_);
    if (trimmed.empty()) return;
    if (trimmed == "Vireta Measurements File") {
        kind_ = 1;
        return;
    }
    if (line_[0] == '!') {
        rootSeen_ = 1;
        folder_ = line_.substr(1);
        return;
    }
    fields_.SplitTabs(line_);
    if (ParseMeasureLine())
        record_ = 1;
    else
        MapColumns();
}

bool VRfileVML::ParseMeasureLine() {
    if (fields_.fieldCount < 3) return false;
    const int namePos = columns_[0];
    std::string name = namePos >= 0 ? fields_.GetField(namePos) : std::string();
    if (name.empty()) return false;
    int st = 0;
    if (columns_[1] < 0 || !fields_.GetFieldInt(columns_[1], st)) return false;
    VRfilterResult r;
    r.FileName = name;
    r.st = st;
    for (int i = 1; i < 16; ++i) {
        double v = 0.0;
        if (columns_[static_cast<std::size_t>(i + 1)] >= 0)
            fields_.GetFieldDouble(columns_[static_cast<std::size_t>(i + 1)], v);
        r.*kMeasures[i].field = ToUnits(v, kMeasures[i].divisor);
    }
    current_ = r;
    return true;
}

bool VRfileVML::MapColumns() {
    if (fields_.fieldCount < 3) return false;
    std::array<int, 17> map = columns_;
    for (int i = 0; i < fields_.fieldCount; ++i) {
        std::string t = TrimWhite(fields_.GetField(i));
        if (t.find_first_not_of("1234567890.-") == std::string::npos) return false;
        if (i == 0) {
            if (t != "Filename") return false;
            map.fill(-1);
            map[0] = 0;
            continue;
        }
        for (int k = 0; k < 16; ++k)
            if (t == kMeasures[k].head) map[static_cast<std::size_t>(k + 1)] = i;
    }
    // Only a complete column line replaces the mapping in use.
    columns_ = map;
    return true;
}
