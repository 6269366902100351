#include "formats/VRfileVML.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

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

constexpr Measure kMeasures[16] = {
    {"st", &VRfilterResult::st, 1, 6, 0},           {"Dur", &VRfilterResult::Dur, 1000, 7, 2},
    {"TBC", &VRfilterResult::TBC, 1000, 9, 2},      {"Fmax", &VRfilterResult::Fmax, 1000000, 7, 2},
    {"Fmin", &VRfilterResult::Fmin, 1000000, 7, 2}, {"Fmean", &VRfilterResult::Fmean, 1000000, 7, 2},
    {"Tk", &VRfilterResult::Tknee, 1000, 6, 2},     {"Fk", &VRfilterResult::Fknee, 1000000, 7, 2},
    {"Qk", &VRfilterResult::Qk, 1000, 7, 2},        {"Tc", &VRfilterResult::Tc, 1000, 6, 2},
    {"Fc", &VRfilterResult::Fc, 1000000, 7, 2},     {"Dc", &VRfilterResult::Dc, 1000, 7, 2},
    {"S1", &VRfilterResult::S1, 1000, 8, 2},        {"Sc", &VRfilterResult::Sc, 1000, 8, 2},
    {"Qual", &VRfilterResult::Qual, 1000, 6, 2},    {"Pmc", &VRfilterResult::Pmc, 1000, 7, 1},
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

// "00" to "99", two digits at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// Digits of n (at least one).
int DigitCount(std::uint32_t n) {
    int count = 1;
    for (; n >= 100; n /= 100) count += 2;
    return count + (n >= 10 ? 1 : 0);
}

// Writes the digits of n so that they end just before `end`.
void PutDigitsBefore(char* end, std::uint32_t n) {
    for (; n >= 100; n /= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs.data() + 2 * (n % 100), 2);
    }
    if (n >= 10)
        std::memcpy(end - 2, kDigitPairs.data() + 2 * n, 2);
    else
        end[-1] = static_cast<char>('0' + n);
}

// A field of `length` characters right-aligned in `width` columns: the
// blanks before it are written (a field is never shorter than its width by
// 8 or more) and the place of its text returned. The text goes straight to
// its place, right to left: a field made aside and copied over in one
// piece waits for its single-byte stores.
char* FieldAt(char*& at, int length, int width) {
    std::memcpy(at, "        ", 8);
    char* const text = at + (length < width ? width - length : 0);
    at = text + length;
    return text;
}

std::uint32_t Magnitude(std::int32_t value) {
    return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

// "%<width>d" of printf.
char* PutInt(char* at, std::int32_t value, int width) {
    const std::uint32_t magnitude = Magnitude(value);
    const int sign = value < 0 ? 1 : 0;
    char* const text = FieldAt(at, sign + DigitCount(magnitude), width);
    if (sign) *text = '-';
    PutDigitsBefore(at, magnitude);
    return at;
}

constexpr std::int64_t PowerOfTen(int n) { return n == 0 ? 1 : 10 * PowerOfTen(n - 1); }

// "%<width>.<decimals>f" of printf of value / divisor (as doubles), in
// integers. printf rounds the double quotient to nearest; it can round
// otherwise than the exact quotient only where that stands exactly halfway
// between two printed values, and there the double tells which way: above
// or below the half it rounds away from it, on it (a quotient like 0.125)
// to the even digit. The measure's constants are known when compiling, so
// the divisions are multiplications.
template <std::int32_t divisor, int width, int decimals>
inline __attribute__((always_inline)) char* PutQuotient(char* at, std::int32_t value) {
    constexpr std::int64_t step = divisor / PowerOfTen(decimals);  // value units of the last digit
    static_assert(step >= 2 && step % 2 == 0, "a half step must be a whole number of units");
    static_assert(width < decimals + 2 + 8, "the shortest text is padded by fewer than 8 blanks");
    // A measure that was not taken is 0, in most lines of a built-in
    // filter's scan: its field is a constant, stored in one piece.
    static_assert(width <= 16 && decimals > 0, "a zero field fits its constant");
    static constexpr auto kZero = [] {
        std::array<char, 16> t{};
        t.fill(' ');
        char* p = t.data() + width;
        for (int i = 0; i < decimals; ++i) *--p = '0';
        *--p = '.';
        *--p = '0';
        return t;
    }();
    if (value == 0) {
        std::memcpy(at, kZero.data(), kZero.size());
        return at + width;
    }
    const std::uint32_t magnitude = Magnitude(value);
    std::uint32_t digits = static_cast<std::uint32_t>(magnitude / step);  // at most 2^31
    const std::uint32_t rest = static_cast<std::uint32_t>(magnitude % step);
    if (2 * rest > step) {
        ++digits;
    } else if (2 * rest == step) {
        const double quotient = static_cast<double>(magnitude) / divisor;
        const double above = std::fma(quotient, divisor, -static_cast<double>(magnitude));  // exact
        if (above > 0 || (above == 0 && digits % 2 != 0)) ++digits;
    }
    constexpr std::uint32_t kScale = static_cast<std::uint32_t>(PowerOfTen(decimals));
    const std::uint32_t whole = digits / kScale;
    std::uint32_t fraction = digits % kScale;
    const int sign = value < 0 ? 1 : 0;  // also "-0.00", as printf writes it
    char* const text = FieldAt(at, sign + DigitCount(whole) + (decimals > 0 ? decimals + 1 : 0), width);
    if (sign) *text = '-';
    char* p = at;
    for (int i = 0; i < decimals; ++i, fraction /= 10) *--p = static_cast<char>('0' + fraction % 10);
    if (decimals > 0) *--p = '.';
    PutDigitsBefore(p, whole);
    return at;
}

// The measures From + I of the table, each led by a tab.
template <std::size_t From, std::size_t... I>
char* PutMeasures(char* at, const VRfilterResult& r, std::index_sequence<I...>) {
    ((*at++ = '\t',
      at = PutQuotient<kMeasures[From + I].divisor, kMeasures[From + I].width, kMeasures[From + I].decimals>(
          at, r.*kMeasures[From + I].field)),
     ...);
    return at;
}

// The measures from Fmax on are set only by measuring a call: a call sent
// unmeasured (every call of a built-in filter) has them all at 0, and that
// end of its line is one constant.
constexpr std::size_t kFirstShape = 3;  // Fmax
template <std::size_t... I>
bool ShapeAllZero(const VRfilterResult& r, std::index_sequence<I...>) {
    return ((r.*kMeasures[kFirstShape + I].field) | ...) == 0;
}
constexpr auto kZeroTail = [] {
    struct {
        std::array<char, 16 * 10> text{};
        std::size_t size = 0;
    } t;
    for (std::size_t i = kFirstShape; i < 16; ++i) {
        const Measure& m = kMeasures[i];
        t.text[t.size++] = '\t';
        for (int k = m.decimals + 2; k < m.width; ++k) t.text[t.size++] = ' ';
        t.text[t.size++] = '0';
        t.text[t.size++] = '.';
        for (int k = 0; k < m.decimals; ++k) t.text[t.size++] = '0';
    }
    return t;
}();

// Copies n bytes (a name of FormatRecord's room) in a few moves of fixed sizes (the
// last of each size may overlap the one before) in place of a call: a
// scan formats a line for every call it measures.
inline void CopyShort(char* to, const char* from, std::size_t n) {
    if (n >= 16) {
        for (std::size_t k = 0; k + 16 < n; k += 16) std::memcpy(to + k, from + k, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t k = 0; k < n; ++k) to[k] = from[k];
    }
}

}  // namespace

void VRfileVML::FormatRecord(std::string& out, const std::string& name, const VRfilterResult& result) {
    // Name padded to 12, then sixteen tab-led fields, a closing tab and the
    // line end, made in one buffer (with room for the blanks FieldAt writes).
    constexpr std::size_t kNameRoom = 64;
    char buffer[kNameRoom + 16 * 25 + 4 + 8];
    char* at = buffer;
    if (name.size() <= kNameRoom) {
        std::memcpy(at, "            ", 12);
        at += name.size() < 12 ? 12 - name.size() : 0;
        CopyShort(at, name.data(), name.size());
        at += name.size();
    } else {
        out += name;
    }
    *at++ = '\t';
    at = PutInt(at, result.st, kMeasures[0].width);
    at = PutMeasures<1>(at, result, std::make_index_sequence<kFirstShape - 1>{});
    constexpr auto kShape = std::make_index_sequence<16 - kFirstShape>{};
    if (ShapeAllZero(result, kShape)) {
        std::memcpy(at, kZeroTail.text.data(), kZeroTail.size);
        at += kZeroTail.size;
    } else {
        at = PutMeasures<kFirstShape>(at, result, kShape);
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
