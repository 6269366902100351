// Weather-logger text files (eight-channel and one-channel) converted to
// the weather column file: the first byte chooses the logger.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "devices/KORVOconverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string path = fuzz::WriteFile("logger.txt", data + 1, size - 1);
    KORVOconverter converter;
    if (data[0] & 1)
        converter.ConvertElkWeather(path);
    else
        converter.ConvertMoistrixWeather(path);
    fuzz::ClearScratch();
    return 0;
}
