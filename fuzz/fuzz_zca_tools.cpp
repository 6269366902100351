// The ZCA tools on a ZCA file and its ".zch" header store: the integrity
// test reads the file block by block, and the conversion back to ZC files
// follows the store's spans through the file. Input: a 4-byte little-endian
// length n, then n bytes of the ZCA file, then the store.
// fuzz-options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "zca/ZCAconverter.h"
#include "zca/ZCAtester.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    if (size < 4) return 0;
    std::size_t n = std::size_t(data[0]) | std::size_t(data[1]) << 8 | std::size_t(data[2]) << 16 |
                    std::size_t(data[3]) << 24;
    data += 4;
    size -= 4;
    if (n > size) n = size;
    const std::string zca = fuzz::WriteFile("night.zca", data, n);
    if (size > n) fuzz::WriteFile("night.zch", data + n, size - n);

    ZCAtester tester(90);
    tester.SetMakeReport(true);
    tester.Run(zca);
    tester.GetHistogram();

    ZCAconverter converter;
    converter.ConvertZcaToZc(fuzz::ScratchDir(), fuzz::ScratchDir() + "out");
    converter.GetErrorText();
    return 0;
}
