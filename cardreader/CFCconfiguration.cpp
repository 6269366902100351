/*
 * Loads and saves the settings through one table that pairs each key name with a pointer to its
 * member, generated from CFC_CONFIGURATION_KEYS. Load finds a line's key in a hash index over that
 * table, while Save walks the table itself, which gives the file its order. Both choose the reader
 * or writer by the member's type at compile time, so a new value type needs a branch in each as
 * well as a place in MemberPtr.
 */
#include "cardreader/CFCconfiguration.h"

#include <string_view>
#include <unordered_map>
#include <variant>

CFCconfiguration TheCfcConfig;

namespace {

using MemberPtr = std::variant<int32_t CFCconfiguration::*, std::string CFCconfiguration::*,
                               CFCconfiguration::Rect CFCconfiguration::*, VRT64 CFCconfiguration::*>;

// The name is a string literal, so views and pointers to it stay valid for the whole run.
struct KeyEntry {
    const char* name;
    MemberPtr member;
};

const std::vector<KeyEntry>& Keys() {
// Defaults are dropped here, as the class declaration applies them: INT(PortNum, 3) becomes
// {"PortNum", &CFCconfiguration::PortNum}.
#define CFC_ENTRY_INT(name, def) {#name, &CFCconfiguration::name},
#define CFC_ENTRY_OTHER(name, ...) {#name, &CFCconfiguration::name},
    static const std::vector<KeyEntry> keys{
        CFC_CONFIGURATION_KEYS(CFC_ENTRY_INT, CFC_ENTRY_OTHER, CFC_ENTRY_OTHER, CFC_ENTRY_OTHER)};
#undef CFC_ENTRY_INT
#undef CFC_ENTRY_OTHER
    return keys;
}

const std::unordered_map<std::string_view, const KeyEntry*>& KeyIndex() {
    static const auto index = [] {
        std::unordered_map<std::string_view, const KeyEntry*> m;
        // The index points into the vector of Keys(), which is const and never reallocates once
        // built.
        for (const KeyEntry& e : Keys()) m.emplace(e.name, &e);
        return m;
    }();
    return index;
}

}  // namespace

#define CFC_COUNT(...) +1
// Each key expands to +1, so a key added or removed without adjusting kKeyCount stops the build.
static_assert(0 CFC_CONFIGURATION_KEYS(CFC_COUNT, CFC_COUNT, CFC_COUNT, CFC_COUNT) == CFCconfiguration::kKeyCount);
#undef CFC_COUNT

CFCconfiguration::~CFCconfiguration() = default;

const std::vector<const char*>& CFCconfiguration::KeyNames() {
    static const auto names = [] {
        std::vector<const char*> n;
        for (const KeyEntry& e : Keys()) n.push_back(e.name);
        return n;
    }();
    return names;
}

int CFCconfiguration::Load(const std::string& path) {
    const auto& index = KeyIndex();
    return VRconfiguration::ReadConfigLines(path, [&](const std::string& key, const std::string& value) {
        const auto it = index.find(key);
        if (it == index.end()) return;
        const KeyEntry& e = *it->second;
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(this->*member)>;
                if constexpr (std::is_same_v<T, int32_t>) {
                    VRconfiguration::ReadConfigInt(key, value, e.name, this->*member);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    VRconfiguration::ReadConfigString(key, value, e.name, this->*member);
                } else if constexpr (std::is_same_v<T, Rect>) {
                    VRconfiguration::ParseConfigRect(value, this->*member);
                } else {
                    // Unlike the analysis program's reader, a time before
                    // 1970 is kept as the parser gives it.
                    VRT64 t;
                    // Parsing into a fresh object keeps the previous setting out of the result.
                    t.ParseText(value);
                    this->*member = t;
                }
            },
            e.member);
    });
}

int CFCconfiguration::Save(const std::string& path, std::string* why) const {
    static const CFCconfiguration defaults;
    std::string out;
    out.reserve(4096);
    for (const KeyEntry& e : Keys()) {
        std::visit(
            [&](auto member) {
                // Save is const, so v is too; T must drop that const, or no comparison would match
                // and every value would go to the time writer.
                const auto& v = this->*member;
                using T = std::remove_cvref_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int32_t>)
                    VRconfiguration::WriteConfigInt(out, e.name, v);
                else if constexpr (std::is_same_v<T, std::string>)
                    VRconfiguration::WriteConfigString(out, e.name, v, defaults.*member);
                else if constexpr (std::is_same_v<T, Rect>)
                    VRconfiguration::WriteConfigRect(out, e.name, v);
                else
                    VRconfiguration::WriteConfigTime(out, e.name, v);
            },
            e.member);
    }
    // The disk is touched only now, with the complete text in memory.
    return VRconfiguration::ReplaceFile(path, out, why);
}
