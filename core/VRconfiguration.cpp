/*
 * Fills a settings object from a text file and writes it back, driven by one table that pairs each
 * key name with a pointer to its member. Keys() builds that table and TheLoadOrder() derives from
 * it the order that Load works by, both once, on first use. Load hands ReadConfigLines a function
 * that looks up the key, applies the resets that depend on the order and lets the member's type
 * choose the reader. Save walks the table, lets the type choose the writer and passes the finished
 * text to ReplaceFile.
 */
#include "core/VRconfiguration.h"

#include "core/DataFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileReplace.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"
#include "platform/Clock.h"

// The constructor reads the clock, so this happens during static initialisation. C++ leaves the
// order of such initialisation across source files open; the initialiser of a global in another
// file must therefore not read this object.
VRconfiguration theConfiguration;
std::string theDefaultFolder;
std::string theConfigFolder;
// Matches the default of the key LastConfig, which is the same name with ".cfg" added; change the
// two together.
std::string theConfigName = "default";

namespace {

// The value holds blanks itself. That does no harm, because ReadConfigLines splits a line at its
// first blank only, the one after the key.
const char* const kTimePattern = "YYYYMMDD hhmm ss.dddddd";

using MemberPtr =
    std::variant<int32_t VRconfiguration::*, std::string VRconfiguration::*, VRconfiguration::Rect VRconfiguration::*,
                 VRconfiguration::Size VRconfiguration::*, VRT64 VRconfiguration::*>;

// Ties the text of a key to its member. One table serves every VRconfiguration object, since an
// entry says which member is meant and not whose.
struct KeyEntry {
    // Points at a string literal made from the list, which lasts for the whole run, so LoadOrder
    // can keep views of it without a copy.
    const char* name;
    // Applied with ->* to the object being loaded or saved, and with .* to Defaults(). The
    // alternative that the variant holds tells Load and Save the value's type.
    MemberPtr member;
};

// The key table in file order, built from the one key list of the header.
const std::vector<KeyEntry>& Keys() {
// The five macros expand alike and drop the defaults: the type of the member pointer alone selects
// the alternative of MemberPtr. The key text is the member's own name, so renaming a member also
// renames its key, and a line stored under the old name then matches nothing.
#define VRCFG_ENTRY_INT(name, def) {#name, &VRconfiguration::name},
#define VRCFG_ENTRY_TEXT(name, def) {#name, &VRconfiguration::name},
#define VRCFG_ENTRY_RECT(name, l, t, r, b) {#name, &VRconfiguration::name},
#define VRCFG_ENTRY_SIZE(name, cx, cy) {#name, &VRconfiguration::name},
#define VRCFG_ENTRY_TIME(name, now) {#name, &VRconfiguration::name},
    // Must not change once built: LoadOrder keeps pointers to these elements, and a vector that
    // grew would move them.
    static const std::vector<KeyEntry> keys{
        VR_CONFIGURATION_KEYS(VRCFG_ENTRY_INT, VRCFG_ENTRY_TEXT, VRCFG_ENTRY_RECT, VRCFG_ENTRY_SIZE, VRCFG_ENTRY_TIME)};
#undef VRCFG_ENTRY_INT
#undef VRCFG_ENTRY_TEXT
#undef VRCFG_ENTRY_RECT
#undef VRCFG_ENTRY_SIZE
#undef VRCFG_ENTRY_TIME
    return keys;
}

// Load tests the keys in file order, but never PO_General_MeasureMode (it is
// reset instead) nor ZCALastFile (written only), and it tests
// FixOversizedFileLastSource just before ViretaToDotZClastSource. Stored
// files rely on the resets that hang on this order, so it is kept as is.
struct LoadOrder {
    std::unordered_map<std::string_view, int> position;  // key -> place in the test order
    std::vector<const KeyEntry*> entries;                // by place
    // Places of the two keys whose members Load resets on later lines. LastConfig has place 0 and,
    // with PO_General_MeasureMode left out, QuenfelRegisterFileTypes has place 1, so MeasureFile
    // gets place 2.
    int measureFile = 0;
    int dispersalAction = 0;
};

const LoadOrder& TheLoadOrder() {
    static const LoadOrder order = [] {
        LoadOrder o;
        const auto& keys = Keys();
        // Looked up in a pass of its own, because the key stands after ViretaToDotZClastSource in
        // the table while the second pass needs its entry on reaching that key.
        const KeyEntry* fixOversized = nullptr;
        for (const auto& k : keys)
            if (std::string_view(k.name) == "FixOversizedFileLastSource") fixOversized = &k;
        for (const auto& k : keys) {
            std::string_view n(k.name);
            if (n == "PO_General_MeasureMode" || n == "ZCALastFile" || n == "FixOversizedFileLastSource") continue;
            if (n == "ViretaToDotZClastSource" && fixOversized) o.entries.push_back(fixOversized);
            o.entries.push_back(&k);
        }
        for (int i = 0; i < static_cast<int>(o.entries.size()); ++i) {
            std::string_view n(o.entries[i]->name);
            o.position.emplace(n, i);
            if (n == "MeasureFile") o.measureFile = i;
            if (n == "DispersalAction") o.dispersalAction = i;
        }
        return o;
    }();
    return order;
}

// The single blank is where ReadConfigLines splits the line; a key is a C++ name and cannot hold
// one. The value must be free of line breaks: the number and time writers produce none, and
// WriteConfigString checks its texts before it calls.
void AppendLine(std::string& out, const char* name, const std::string& value) {
    out += name;
    out += ' ';
    out += value;
    out += "\r\n";
}

// Every key at its default: what a text that cannot be stored falls back to.
const VRconfiguration& Defaults() {
    // Built on the first call, so its time members hold that moment. Save takes only text members
    // from it, as fallbacks.
    static const VRconfiguration defaults;
    return defaults;
}

}  // namespace

// The member initialisers from the key list have already run here; the body sets the TIME keys
// alone. The clock is read once, so LabelCounterFromTime and LabelCounterToTime start out exactly
// equal.
VRconfiguration::VRconfiguration() {
    const platform::LocalTime t = platform::LocalNow();
    VRT64 now;
    now.SetDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond);
// Takes any number of arguments, because it stands in for the INT, TEXT, RECT and SIZE entries,
// which pass two, two, five and three.
#define VRCFG_INIT_NONE(...)
#define VRCFG_INIT_TIME(name, isNow) name = (isNow) ? now : VRT64();
    VR_CONFIGURATION_KEYS(VRCFG_INIT_NONE, VRCFG_INIT_NONE, VRCFG_INIT_NONE, VRCFG_INIT_NONE, VRCFG_INIT_TIME)
#undef VRCFG_INIT_NONE
#undef VRCFG_INIT_TIME
}

VRconfiguration::~VRconfiguration() = default;

// Hands over each line as it is read, in file order, including empty lines and lines without a
// blank. Load depends on that, since such lines trigger its resets too.
int VRconfiguration::ReadConfigLines(
    const std::string& path, const std::function<void(const std::string& key, const std::string& value)>& take) {
    std::FILE* in = RegularFile::OpenStream(path, "rb");
    if (!in) return 1;
    std::string line;
    while (TextRules::ReadLine(in, line) == 1) {
        // A file cut between CR and LF: that CR ends the line too (a saved
        // value never ends in CR).
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string key;
        std::string value;
        // Only the first blank splits, so a path with blanks stays whole. "State0 " with its blank
        // gives the key State0 and an empty value, while "State0" without one gives an empty key
        // and matches no setting.
        if (const size_t blank = line.find(' '); blank != std::string::npos) {
            key = line.substr(0, blank);
            value = line.substr(blank + 1);
        }
        take(key, value);
    }
    std::fclose(in);
    return 0;
}

// Lines take effect one by one in file order: when a key occurs twice, the later line wins. When
// the file cannot be opened no line arrives, and all members keep their values.
int VRconfiguration::Load(const std::string& path) {
    const LoadOrder& order = TheLoadOrder();
    return ReadConfigLines(path, [&](const std::string& key, const std::string& value) {
        // Position of the key in the test order; a key that matches nothing
        // runs past every test.
        int place = static_cast<int>(order.entries.size());
        if (!key.empty()) {
            if (auto it = order.position.find(key); it != order.position.end()) place = it->second;
        }
        // Runs for each line except that of LastConfig, even for an unknown key or a line without
        // a blank. The mode's own line is not in the test order, so it resets the mode as well
        // instead of setting it.
        if (place != 0) PO_General_MeasureMode = 0;
        // The comparison is strict, so the key's own line does not clear what it is about to set.
        // In a file from Save, RestoreFiles (place 3) follows MeasureFile (place 2), which leaves
        // MeasureFile empty after loading; a value stays only when no line with a later place or
        // an unknown key comes after it.
        if (place > order.measureFile) MeasureFile.clear();
        // The same rule: the line of DispersalIgnoresPrefixes, next in the table, puts
        // DispersalAction back to 0.
        if (place > order.dispersalAction) DispersalAction = 0;
        // An unknown key has had its resets above and stores nothing. The return also keeps the
        // index below in range, as entries has no element at its own size.
        if (place == static_cast<int>(order.entries.size())) return;

        const KeyEntry& e = *order.entries[place];
        // The member's type picks the reader. The reader compares key and name once more, which
        // succeeds here because the entry was found through that same key.
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(this->*member)>;
                // Has to be if constexpr: the branches for the other types would not compile for
                // this member, since an int32_t cannot bind to a std::string reference.
                if constexpr (std::is_same_v<T, int32_t>)
                    ReadConfigInt(key, value, e.name, this->*member);
                else if constexpr (std::is_same_v<T, std::string>)
                    ReadConfigString(key, value, e.name, this->*member);
                else if constexpr (std::is_same_v<T, Rect>)
                    ReadConfigRect(key, value, e.name, this->*member);
                else if constexpr (std::is_same_v<T, Size>)
                    ReadConfigSize(key, value, e.name, this->*member);
                else
                    ReadConfigTime(key, value, e.name, this->*member);
            },
            e.member);

        const std::string_view name(e.name);
        // Checks that concern single keys run after the general reader has stored the value. Save
        // writes the default RecordHeader as an empty text, so loading that line turns it into 275
        // blanks.
        if (name == "RecordHeader") {
            if (RecordHeader.size() != kRecordHeaderLength) RecordHeader.assign(kRecordHeaderLength, ' ');
        } else if (name == "MainFrameRect") {
            // ReadConfigRect has limited the edges to 100000 either way, so left + 400 cannot
            // overflow. Edges at 300 and 500 are 200 apart, less than 400, and right moves to 700.
            // The height is treated likewise with 200.
            if (static_cast<int64_t>(MainFrameRect.right) - MainFrameRect.left < 400)
                MainFrameRect.right = MainFrameRect.left + 400;
            if (static_cast<int64_t>(MainFrameRect.bottom) - MainFrameRect.top < 200)
                MainFrameRect.bottom = MainFrameRect.top + 200;
        }
    });
}

// Builds the complete text in memory first and touches the file only at the end, in one
// replacement.
int VRconfiguration::Save(const std::string& path, std::string* why) const {
    std::string out;
    out.reserve(32 * 1024);
    for (const KeyEntry& e : Keys()) {
        // Kept for the file's shape only: always written empty, never read.
        if (std::string_view(e.name) == "ZCALastFile") {
            WriteConfigString(out, e.name, std::string());
            continue;
        }
        // Mirrors the choice by type in Load. A new value type needs a branch in both places, or
        // the last branch, meant for times, would be tried on it.
        std::visit(
            [&](auto member) {
                const auto& v = this->*member;
                using T = std::remove_cvref_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int32_t>)
                    WriteConfigInt(out, e.name, v);
                else if constexpr (std::is_same_v<T, std::string>)
                    WriteConfigString(out, e.name, v, Defaults().*member);
                else if constexpr (std::is_same_v<T, Rect>)
                    WriteConfigRect(out, e.name, v);
                else if constexpr (std::is_same_v<T, Size>)
                    WriteConfigSize(out, e.name, v);
                else
                    WriteConfigTime(out, e.name, v);
            },
            e.member);
    }
    return ReplaceFile(path, out, why);
}

// The slots shift from the oldest end: State9 is overwritten first, then each slot takes its newer
// neighbour. In the opposite order State0 would be carried through every slot. The eleventh push
// drops the oldest text.
void VRconfiguration::PushRecentState(const std::string& text) {
    // Copied before any slot moves, so text may refer to one of the slots, State3 for instance.
    // State0 is then set from State, not from text, which may have been moved away.
    State = text;
    State9 = std::move(State8);
    State8 = std::move(State7);
    State7 = std::move(State6);
    State6 = std::move(State5);
    State5 = std::move(State4);
    State4 = std::move(State3);
    State3 = std::move(State2);
    State2 = std::move(State1);
    State1 = std::move(State0);
    State0 = State;
}

// Shifts from the newest end, the reverse of PushRecentState. State0 is copied and not moved into
// State, then overwritten by State1.
std::string VRconfiguration::PopRecentState() {
    State = State0;
    State0 = std::move(State1);
    State1 = std::move(State2);
    State2 = std::move(State3);
    State3 = std::move(State4);
    State4 = std::move(State5);
    State5 = std::move(State6);
    State6 = std::move(State7);
    State7 = std::move(State8);
    State8 = std::move(State9);
    // A string that was moved from has an unspecified value; clearing it makes the freed oldest
    // slot an empty text for certain.
    State9.clear();
    return State;
}

// Skips leading blanks, takes one optional sign and stops at the first character that is no digit,
// so "12abc" gives 12 and a text without digits gives 0.
int32_t VRconfiguration::ParseConfigInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && TextRules::IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > 2147483648LL) v = 2147483648LL;  // saturate; beyond this only the sign matters
    }
    if (negative) v = -v;
    // The digits saturate at 2147483648, one more than INT32_MAX. That lets "-2147483648" come out
    // exact, while "9999999999" ends here and gives 2147483647.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int VRconfiguration::ReadConfigInt(const std::string& key, const std::string& value, const char* name,
                                   int32_t& target) {
    if (key != name) return 0;
    target = ParseConfigInt(value);
    return 1;
}

int VRconfiguration::ReadConfigString(const std::string& key, const std::string& value, const char* name,
                                      std::string& target) {
    if (key != name) return 0;
    target = value;
    return 1;
}

void VRconfiguration::ParseConfigRect(const std::string& text, Rect& target) {
    std::string rest = text;
    int32_t* firstThree[3] = {&target.left, &target.top, &target.right};
    for (int32_t* field : firstThree) {
        const size_t blank = rest.find(' ');
        // With no blank left, the field becomes 0 and the rest stays whole for bottom: "100 200"
        // gives left 100, top 0, right 0, bottom 200.
        if (blank == std::string::npos) {
            *field = 0;
            continue;
        }
        *field = ParseConfigInt(rest.substr(0, blank));
        rest.erase(0, blank + 1);
    }
    target.bottom = ParseConfigInt(rest);
}

int VRconfiguration::ReadConfigRect(const std::string& key, const std::string& value, const char* name, Rect& target) {
    if (key != name) return 0;
    ParseConfigRect(value, target);
    // Window placements: a damaged or hand-made value far off any screen
    // would overflow the arithmetic that keeps windows large enough.
    for (int32_t* v : {&target.left, &target.top, &target.right, &target.bottom})
        *v = std::clamp(*v, -kScreenCoordinateLimit, kScreenCoordinateLimit);
    return 1;
}

int VRconfiguration::ReadConfigSize(const std::string& key, const std::string& value, const char* name, Size& target) {
    if (key != name) return 0;
    const size_t blank = value.find(' ');
    // A single number goes to cy, in the same way as the last number of a rectangle text goes to
    // bottom.
    if (blank == std::string::npos) {
        target.cx = 0;
        target.cy = ParseConfigInt(value);
    } else {
        target.cx = ParseConfigInt(value.substr(0, blank));
        target.cy = ParseConfigInt(value.substr(blank + 1));
    }
    return 1;
}

int VRconfiguration::ReadConfigTime(const std::string& key, const std::string& value, const char* name, VRT64& target) {
    if (key != name) return 0;
    VRT64 t;
    t.ParseText(value);
    // A default VRT64 is the 0 of this format; an earlier time is raised to it before target is
    // written.
    if (t < VRT64()) t = VRT64();
    target = t;
    return 1;
}

void VRconfiguration::WriteConfigInt(std::string& out, const char* name, int32_t value) {
    AppendLine(out, name, std::to_string(value));
}

bool VRconfiguration::WriteConfigString(std::string& out, const char* name, const std::string& text,
                                        const std::string& fallback) {
    if (HoldsLineBreak(text)) {
        // A fallback with a line break of its own would do the same damage as the text, so an
        // empty value takes its place. The key still gets its line in either case.
        AppendLine(out, name, HoldsLineBreak(fallback) ? std::string() : fallback);
        return false;
    }
    AppendLine(out, name, text);
    return true;
}

bool VRconfiguration::HoldsLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

void VRconfiguration::WriteConfigRect(std::string& out, const char* name, const Rect& r) {
    AppendLine(out, name,
               std::to_string(r.left) + ' ' + std::to_string(r.top) + ' ' + std::to_string(r.right) + ' ' +
                   std::to_string(r.bottom));
}

void VRconfiguration::WriteConfigSize(std::string& out, const char* name, const Size& s) {
    AppendLine(out, name, std::to_string(s.cx) + ' ' + std::to_string(s.cy));
}

void VRconfiguration::WriteConfigTime(std::string& out, const char* name, const VRT64& t) {
    AppendLine(out, name, std::string(t.Format(kTimePattern)));
}

// An empty path is refused before FileReplace sees it. why may be null and is written only when
// given.
int VRconfiguration::ReplaceFile(const std::string& path, const std::string& bytes, std::string* why) {
    if (path.empty()) {
        if (why) *why = "No file name";
        return 1;
    }
    // Folds the outcomes into the codes of Save: Refused and OpenFailed both mean that no new
    // content was begun and give 1; whatever else is not Done gives 2.
    switch (FileReplace::Replace(path, {{bytes.data(), bytes.size()}}, {}, why)) {
    case FileReplace::Done: return 0;
    case FileReplace::Refused:
    case FileReplace::OpenFailed: return 1;
    default: return 2;
    }
}

// Adds just the program's folder name; finding the data home and building the path are left to
// ChooseProgramDataFolder.
std::string VRconfiguration::ChooseDataFolder(const std::string& dataHome) {
    return ChooseProgramDataFolder("QuenfelW", dataHome);
}
