// Raw serial captures and card DAT files written out as full-detail text:
// the first byte chooses the decoder, the rest is the file.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "devices/KORVOconverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool dat = data[0] & 1;
    const std::string path = fuzz::WriteFile(dat ? "card.dat" : "capture.bin", data + 1, size - 1);
    KORVOconverter converter;
    if (dat)
        converter.ConvertDatToDetail(path);
    else
        converter.ConvertRawToDetail(path);
    fuzz::ClearScratch();
    return 0;
}
