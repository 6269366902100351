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
    const std::string zca = fuzz::WriteFile("night.zca", fuzz::TakePart(data, size));
    if (size > 0) fuzz::WriteFile("night.zch", fuzz::Rest(data, size));

    ZCAtester tester(90);
    tester.SetMakeReport(true);
    tester.Run(zca);
    tester.GetHistogram();

    ZCAconverter converter;
    converter.ConvertZcaToZc(fuzz::ScratchDir(), fuzz::ScratchDir() + "out");
    converter.GetErrorText();
    return 0;
}
