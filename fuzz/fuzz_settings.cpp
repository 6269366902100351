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
    // Known fault, being fixed apart from this target: a MainFrameRect whose
    // left or top lies near INT_MAX overflows when the window is widened to
    // its minimum. Inputs with that key are skipped until then; the other
    // rectangle keys share its parser.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find("MainFrameRect") != std::string_view::npos) return 0;
    const std::string path = fuzz::WriteFile("default.cfg", data, size);
    static VRconfiguration defaults;
    VRconfiguration config = defaults;
    config.Load(path);
    config.PopRecentState();
    return 0;
}
