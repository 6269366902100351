/*
 * Turns a view state into one line of key~value pairs and back, and derives or repairs some of its
 * values. One table, built by Keys, gives the name, kind, accessor, fallback and range of the
 * stored fields; WriteKeys walks it in order and Read looks names up in it, so a row added there
 * serves both directions. Read bounds only the rows marked as ranged. It calls neither
 * ApplyChangeDivrat, which derives the displayed ratio and factor, nor ClampForDrawing, which
 * brings values into drawable limits, so a caller that needs them must run them after reading.
 */
#include "display/VRviewstate.h"

#include "core/VersionInfo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Selects which accessor of a Key is valid and how the value is formatted and parsed; a new kind
// needs a case in both WriteKeys and Read.
enum class Kind { Int, Text, Rect, Time };

// One row of the table. Int, Text and Time rows set just the accessor of their kind and leave the
// others null, so the kind must be tested before calling one. The fallback replaces an Int value
// that is present but unusable; a key absent from the text leaves the field as it was.
struct Key {
    std::string name;
    Kind kind;
    int* (*intField)(VRviewstate&);
    std::string* (*textField)(VRviewstate&);
    VRT64* (*timeField)(VRviewstate&);
    int fallback;
    bool ranged;
    int lowest;
    int highest;
    bool written;
    bool read;
};

// The member name becomes the key name through #field, so renaming a member in the class also
// changes the stored text and makes older text unreadable for that field. The lambdas capture
// nothing, which lets them convert to plain function pointers. The values are positional and must
// follow the member order of Key.
#define INT_KEY(field, fb)                                                                                         \
    Key {                                                                                                          \
#field, Kind::Int, [](VRviewstate & s) { return &s.field; }, nullptr, nullptr, fb, false, 0, 0, true, true \
    }
#define RANGED_KEY(field, fb, lo, hi)                                                                               \
    Key {                                                                                                           \
#field, Kind::Int, [](VRviewstate & s) { return &s.field; }, nullptr, nullptr, fb, true, lo, hi, true, true \
    }
#define TEXT_KEY(field)                                                                                            \
    Key {                                                                                                          \
#field, Kind::Text, nullptr, [](VRviewstate & s) { return &s.field; }, nullptr, 0, false, 0, 0, true, true \
    }
#define TIME_KEY(field)                                                                                            \
    Key {                                                                                                          \
#field, Kind::Time, nullptr, nullptr, [](VRviewstate & s) { return &s.field; }, 0, false, 0, 0, true, true \
    }

// For array elements, whose key names are numbered and so cannot come from a member name as in the
// macros.
Key ArrayKey(const std::string& name, int* (*field)(VRviewstate&), int fallback) {
    return Key{name, Kind::Int, field, nullptr, nullptr, fallback, false, 0, 0, true, true};
}

// The index is a template argument because a plain function pointer cannot carry one at run time;
// each element thus gets its own accessor function.
template <int I>
int* ColourAt(VRviewstate& s) {
    return &s.Colour[I];
}
template <int I>
int* ChannelAt(VRviewstate& s) {
    return &s.ShowChannel[I];
}
template <int I>
int* AttribAt(VRviewstate& s) {
    return &s.AttribColor[I];
}

// The fold over the comma operator pushes the rows in rising index order. Key numbers start at 1
// and elements at 0, so Colour1 is Colour[0] with fallback 255.
template <int... I>
void AddColours(std::vector<Key>& keys, std::integer_sequence<int, I...>) {
    // Indexed by I, so it needs at least as many entries as the sequence passed in by Keys, which
    // is 10.
    const int fallbacks[] = {255, 33023, 32896, 65280, 32768, 16711680, 16744448, 16711808, 65535, 16512};
    (keys.push_back(ArrayKey("Colour" + std::to_string(I + 1), &ColourAt<I>, fallbacks[I])), ...);
}
template <int... I>
void AddChannels(std::vector<Key>& keys, std::integer_sequence<int, I...>) {
    (keys.push_back(ArrayKey("ShowChannel" + std::to_string(I + 1), &ChannelAt<I>, 0)), ...);
}
// Key numbers are offset by 16: AttribColor16 is element 0 and AttribColor31 is element 15.
template <int... I>
void AddAttribColours(std::vector<Key>& keys, std::integer_sequence<int, I...>) {
    // Written for the options sheet's sake but never read back.
    (keys.push_back(Key{"AttribColor" + std::to_string(I + 16), Kind::Int, &AttribAt<I>, nullptr, nullptr, 0, false, 0,
                        0, true, false}),
     ...);
}

// The keys in text order.
const std::vector<Key>& Keys() {
    // Initialising a local static is thread-safe, and the table is not changed afterwards, so
    // threads can share it without a lock. The order of the push_back calls fixes the order of the
    // written text; reading does not depend on it.
    static const std::vector<Key> keys = [] {
        std::vector<Key> k;
        k.push_back(TEXT_KEY(Version));
        k.push_back(TEXT_KEY(Path));
        k.push_back(INT_KEY(StartIndex, 0));
        // Has no accessor, because WriteKeys and Read go straight to RectFrame for this kind; a
        // second rectangle would need an accessor of its own.
        k.push_back(Key{"RectFrame", Kind::Rect, nullptr, nullptr, nullptr, 0, false, 0, 0, true, true});
        k.push_back(INT_KEY(IsRecorder, 0));
        k.push_back(INT_KEY(IsRecordBuddy, 0));
        k.push_back(TIME_KEY(StartTime));
        k.push_back(INT_KEY(EndIndex, 0));
        k.push_back(TIME_KEY(EndTime));
        k.push_back(INT_KEY(DivratOriginal, 16));
        k.push_back(INT_KEY(DivratDisplay, 16));
        k.push_back(INT_KEY(ChangeDivrat, 0));
        k.push_back(INT_KEY(IsCompressed, 0));
        k.push_back(INT_KEY(PixelsBetweenCalls, 1));
        k.push_back(INT_KEY(MicrosecondsPerPixel, 25000));
        k.push_back(INT_KEY(MicrosecondsPerPixelAlt, 25000));
        k.push_back(INT_KEY(MicrosecondsPerPixelAltTrue, 25000));
        k.push_back(INT_KEY(MicrosecondsPerPixelAltComp, 625));
        k.push_back(INT_KEY(DotsPerPixel, 0));
        k.push_back(INT_KEY(ShowWholeFile, 0));
        k.push_back(INT_KEY(ScaleAbsolute, 1));
        k.push_back(INT_KEY(DotSize, 4));
        k.push_back(INT_KEY(Fmin, 3500000));
        k.push_back(INT_KEY(Fmax, 210000000));
        k.push_back(INT_KEY(FreqIsLog, 1));
        k.push_back(INT_KEY(QMagF, 0));
        k.push_back(INT_KEY(HasTitle, 1));
        k.push_back(INT_KEY(CYCAverageOver, 0));
        k.push_back(INT_KEY(CYCIsCycles, 1));
        // Arguments are fallback, lowest and highest, both ends included: a stored TBCPixelsPerBar
        // of 32 is kept, while 33 becomes 8. ClampForDrawing repeats the first three of these
        // ranges, so change them together.
        k.push_back(RANGED_KEY(TBCPixelsPerBar, 8, 1, 32));
        k.push_back(RANGED_KEY(TBCIgnore, 5, 5, 100));
        k.push_back(RANGED_KEY(TBCMax, 1000000, 10, 10000000));
        k.push_back(RANGED_KEY(TBCIsFreq, 0, 0, 1));
        k.push_back(RANGED_KEY(TBCIsLog, 1, 0, 1));
        k.push_back(INT_KEY(SlopeTransitions, 80));
        k.push_back(INT_KEY(SlopeAuto, 1));
        k.push_back(INT_KEY(ColourBack, 16777215));
        k.push_back(INT_KEY(ColourCursor, 4210752));
        AddColours(k, std::make_integer_sequence<int, 10>{});
        k.push_back(INT_KEY(ShowChannelBar, 0));
        AddChannels(k, std::make_integer_sequence<int, 8>{});
        k.push_back(INT_KEY(ColourOnDots, 0));
        k.push_back(INT_KEY(ColourOffDots, 8421504));
        k.push_back(INT_KEY(ColourMainDots, 255));
        k.push_back(INT_KEY(ColourYbars, 8421631));
        k.push_back(INT_KEY(ColourXbars, 8421631));
        k.push_back(INT_KEY(ColourYscale, 0));
        k.push_back(INT_KEY(ColourXscale, 0));
        k.push_back(INT_KEY(ColourYaxes, 0));
        k.push_back(INT_KEY(ColourXaxes, 0));
        k.push_back(INT_KEY(ColourMeasureBackground, 16777215));
        k.push_back(INT_KEY(ColourMeasureText, 0));
        k.push_back(INT_KEY(ColourMeasureTextBackground, 16777215));
        k.push_back(INT_KEY(ShowOffDots, 0));
        k.push_back(INT_KEY(LinkViews, 0));
        k.push_back(TEXT_KEY(FilterString));
        k.push_back(TEXT_KEY(FilterOldString));
        k.push_back(INT_KEY(RetainStatus, 1));
        k.push_back(INT_KEY(Measures, 0));
        k.push_back(INT_KEY(FSon, 2));
        AddAttribColours(k, std::make_integer_sequence<int, 16>{});
        // Accepted when a text contains it but left out of what is written, the reverse of the
        // AttribColor rows.
        Key allBats = INT_KEY(UseAllBats, 0);
        allBats.written = false;
        k.push_back(allBats);
        return k;
    }();
    return keys;
}

const char kTimePattern[] = "YYYY/MM/DD hh:mm:ssdddddd";

// A zero time gets a fixed text and does not go through Format.
std::string TimeText(const VRT64& t) {
    if (t == 0) return "1970/01/01 00:00:00.000000";
    return t.Format(kTimePattern);
}

// Decimal with optional sign and digits up to the first other character;
// 0 without digits; clamped to the int range.
int DecimalPrefix(const std::string& text) {
    // An out-of-range number makes strtoll return the limit of long long, which the clamp then
    // brings to the limit of int: 99999999999 gives 2147483647.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Tests the characters only, not their order, so an empty value and a lone "-" pass too and
// DecimalPrefix turns them into 0. "3.5" and "+5" fail and lead to the fallback.
bool PlainNumber(const std::string& value) { return value.find_first_not_of("-0123456789") == std::string::npos; }

// Needs three commas and something after the third, else the result is a value-initialised
// rectangle. A part without digits becomes 0, and in "1,2,3,4,5" the last part still reads as 4
// because parsing stops at the further comma.
VRRect ParseRect(const std::string& value) {
    const size_t c1 = value.find(',');
    if (value.empty() || c1 == std::string::npos) return {};
    const size_t c2 = value.find(',', c1 + 1);
    if (c2 == std::string::npos) return {};
    const size_t c3 = value.find(',', c2 + 1);
    if (c3 == std::string::npos || c3 + 1 >= value.size()) return {};
    return {DecimalPrefix(value.substr(0, c1)), DecimalPrefix(value.substr(c1 + 1, c2 - c1 - 1)),
            DecimalPrefix(value.substr(c2 + 1, c3 - c2 - 1)), DecimalPrefix(value.substr(c3 + 1))};
}

std::string WriteKeys(const VRviewstate& record) {
    VRviewstate& s = const_cast<VRviewstate&>(record);  // the accessors are shared with Read; nothing is changed
    std::string text;
    // The longest content is a rectangle of four numbers of up to 11 characters, three commas and
    // the end mark, 48 bytes in all.
    char buffer[64];
    for (const Key& key : Keys()) {
        if (!key.written) continue;
        text += key.name;
        text += '~';
        switch (key.kind) {
        case Kind::Int:
            std::snprintf(buffer, sizeof buffer, "%d", *key.intField(s));
            text += buffer;
            break;
        case Kind::Text: text += *key.textField(s); break;
        case Kind::Rect:
            std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d", record.RectFrame.left, record.RectFrame.top,
                          record.RectFrame.right, record.RectFrame.bottom);
            text += buffer;
            break;
        case Kind::Time: text += TimeText(*key.timeField(s)); break;
        }
        // The last pair needs its TAB as well, since Read drops a tail that has none.
        text += '\t';
    }
    return text;
}

}  // namespace

const std::string& VRviewstate::VersionLine() {
    // Only the version text of the five is kept. The string lives until the program ends, so the
    // returned reference can be held.
    static const std::string line = [] {
        std::string description, comments, legal, version, product;
        GetVersionInfo(description, comments, legal, version, product);
        return version;
    }();
    return line;
}

// The remaining fields get their defaults from the initialisers in the class. A Version key met by
// Read replaces this value.
VRviewstate::VRviewstate() : Version(VersionLine()) {}

std::string VRviewstate::Write() const { return WriteKeys(*this); }

void VRviewstate::Read(const std::string& text) {
    // Cleared on each call, so the flag reports only what this text changed.
    ScaleChanged = 0;
    const std::vector<Key>& keys = Keys();
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t tab = text.find('\t', pos);
        if (tab == std::string::npos) break;
        const std::string pair = text.substr(pos, tab - pos);
        // Moved on before the pair is examined, so that the continue for an unknown key cannot
        // loop on the same pair.
        pos = tab + 1;
        if (pair.empty()) break;
        // Only the first "~" separates, so a value may contain more of them.
        const size_t tilde = pair.find('~');
        if (tilde == std::string::npos) break;
        const std::string name = pair.substr(0, tilde);
        const std::string value = pair.substr(tilde + 1);
        // Rows that are written but not read look like unknown names here and are skipped without
        // ending the read. If a key occurs twice, the later value wins.
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return k.read && k.name == name; });
        if (key == keys.end()) continue;
        switch (key->kind) {
        case Kind::Int: {
            int v = key->fallback;
            if (PlainNumber(value)) {
                v = DecimalPrefix(value);
                // Also catches an empty value, which parses as 0: TBCIgnore without digits falls
                // below 5 and takes its fallback 5, while an unranged field would keep the 0.
                if (key->ranged && (v < key->lowest || v > key->highest)) v = key->fallback;
            }
            int* field = key->intField(*this);
            // Compared by address, and before the assignment, while the field still holds the old
            // value.
            if ((field == &Fmin || field == &Fmax || field == &FreqIsLog) && *field != v) ScaleChanged = 1;
            *field = v;
            break;
        }
        case Kind::Text: *key->textField(*this) = value; break;
        case Kind::Rect: RectFrame = ParseRect(value); break;
        case Kind::Time: key->timeField(*this)->ParseText(value); break;
        }
    }
}

void VRviewstate::ApplyChangeDivrat() {
    // Set first, so that each path without a matching rule ends with the original ratio and factor
    // 1.
    DivratDisplay = DivratOriginal;
    DivratFactor = 1;
    struct Rule {
        int original;
        int display[3];  // for ChangeDivrat 1, 2, 3; 0 = unchanged
    };
    // Each nonzero display ratio is a multiple of its original, so the factor divides exactly:
    // original 5 with ChangeDivrat 1 shows 20 with factor 4. A new rule must keep this. Original 8
    // with ChangeDivrat 2 hits a 0 and stays at 8.
    static const Rule rules[] = {
        {1, {16, 8, 16}}, {2, {16, 8, 16}}, {4, {16, 8, 16}}, {5, {20, 10, 10}}, {8, {16, 0, 16}}, {10, {20, 0, 0}},
    };
    // Also guards the index ChangeDivrat - 1 used below.
    if (ChangeDivrat < 1 || ChangeDivrat > 3) return;
    for (const Rule& rule : rules)
        if (rule.original == DivratOriginal && rule.display[ChangeDivrat - 1] != 0) {
            DivratDisplay = rule.display[ChangeDivrat - 1];
            DivratFactor = DivratDisplay / DivratOriginal;
        }
}

void VRviewstate::ClampForDrawing() {
    const int lowest = FreqIsLog ? kLogFminFloor : 0;
    FreqIsLog = FreqIsLog ? 1 : 0;
    if (Fmin < lowest || Fmin >= kDrawableFmax || Fmax <= Fmin || Fmax > kDrawableFmax) {
        // Keep what can be kept: a usable lower end with a new upper end,
        // else the default range.
        Fmin = std::clamp(Fmin, lowest, kDrawableFmax - 1);
        // Fmin was capped one below the top limit, so the lower bound here cannot pass the upper
        // one, which std::clamp requires.
        Fmax = std::clamp(Fmax, Fmin + 1, kDrawableFmax);
        // Reached only when the range needed repair. Fmin 200000000 with Fmax 100 becomes
        // 200000000 to 200000001, too narrow to be useful, so both return to the default.
        if (Fmax <= Fmin * 1.0001) {
            Fmin = 3500000;
            Fmax = 210000000;
        }
    }
    auto atLeast = [](int& v, int lowestValue, int fallback) {
        if (v < lowestValue) v = fallback;
    };
    atLeast(MicrosecondsPerPixel, 1, 25000);
    atLeast(MicrosecondsPerPixelAlt, 1, 25000);
    atLeast(MicrosecondsPerPixelAltTrue, 1, 25000);
    atLeast(MicrosecondsPerPixelAltComp, 1, 625);
    atLeast(DotsPerPixel, 0, 0);
    atLeast(PixelsBetweenCalls, 0, 1);
    atLeast(DivratOriginal, 1, 16);
    // Must follow the line for DivratOriginal, whose repaired value is the fallback here: if both
    // are 0, both end as 16.
    atLeast(DivratDisplay, 1, DivratOriginal);
    atLeast(DivratFactor, 1, 1);
    atLeast(SlopeTransitions, 1, 80);
    // Sizes other than these four squares become 4; there is no rounding to the nearest.
    if (DotSize != 1 && DotSize != 4 && DotSize != 9 && DotSize != 16) DotSize = 4;
    if (TBCPixelsPerBar < 1 || TBCPixelsPerBar > 32) TBCPixelsPerBar = 8;
    if (TBCIgnore < 5 || TBCIgnore > 100) TBCIgnore = 5;
    if (TBCMax < 10 || TBCMax > 10000000) TBCMax = 1000000;
    CYCAverageOver = std::clamp(CYCAverageOver, 0, 2);
}
