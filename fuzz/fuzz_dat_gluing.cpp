// DAT gluing: two ZC call files of a folder, split from one input (a 4-byte
// little-endian length n, n bytes of the first file, the rest the second),
// glued into "Glued.DAT" with its index "Glued.txt".
// fuzz-options: -max_len=65536
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "tools/DatGluing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    if (size < 4) return 0;
    fuzz::WriteFile("A5121230.zc", fuzz::TakePart(data, size));
    fuzz::WriteFile("A5121231.zc", fuzz::Rest(data, size));
    long steps = 0;
    DatGluing::Run(fuzz::ScratchDir(), [&steps](const std::string&) {
        fuzz::CheckSteps(++steps, 2, "DatGluing::Run");
        return true;
    });
    return 0;
}
