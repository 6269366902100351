/*
 * Builds names from one shared GUID: a mutex name that spells out the program path, and a file
 * name that carries a hash of the instance name instead.
 */
#include "app/InstanceName.h"

#include <cstdio>

#include "platform/RegisteredMessages.h"

namespace {
std::string GuidWithoutBraces() {
    std::string_view g = platform::kProgramGuid;
    return std::string(g.substr(1, g.size() - 2));
}
}  // namespace

std::string MakeInstanceMutexName(const std::string& programPath) {
    std::string name = "QuenfelW-" + GuidWithoutBraces();
    for (char c : programPath) {
        // Folding slashes and ASCII case makes C:\App and c:/app yield the same name.
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        name += c;
    }
    if (name.size() >= 260) name.resize(259);
    return name;
}

// 64-bit FNV-1a, wrapping modulo 2^64; changing any step changes the file names.
uint64_t InstanceNameHash(const std::string& text) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string InstanceFileName(const std::string& instanceName) {
    char hex[17];
    // Sixteen zero-padded digits and the terminating null fill hex exactly.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(InstanceNameHash(instanceName)));
    return "QuenfelW-" + GuidWithoutBraces() + "-" + hex;
}
