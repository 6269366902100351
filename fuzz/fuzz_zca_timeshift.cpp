// Fix Times on a ZCA file: the blocks' start-time fields read, shifted and
// written to the replacement copy, and the time at the end of a file name
// parsed and moved. The first 8 bytes choose the shift.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "zca/ZCAtimeShift.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int64_t shift = 0;
    if (size >= 8) {
        std::memcpy(&shift, data, 8);
        data += 8;
        size -= 8;
    }
    const std::string path = fuzz::WriteFile("night.zca", data, size);
    zcatime::ShiftBlockTimes(path, shift, [](int64_t done, int64_t total) { return done <= total + 1; });
    // A name made of the first bytes: the time parser sees anything.
    std::string name(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    zcatime::ShiftedPath("/d/" + name + ".zca", shift);
    zcatime::CanSeed(VRT64(shift));
    fuzz::ClearScratch();
    return 0;
}
