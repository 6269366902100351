// The settings file ("default.cfg" and named configurations): every key's
// reader (numbers, texts, rectangles, sizes, times) over the defaults.
// fuzz-options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "core/VRconfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("default.cfg", data, size);
    static VRconfiguration defaults;
    VRconfiguration config = defaults;
    config.Load(path);
    config.PopRecentState();
    return 0;
}
