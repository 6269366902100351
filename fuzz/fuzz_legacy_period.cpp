// Period files rewritten in the legacy period layout.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "devices/KORVOconverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("night_VPL.txt", data, size);
    KORVOconverter converter;
    converter.ConvertPeriodToLegacy(path);
    fuzz::ClearScratch();
    return 0;
}
