// ZC call files through the tree converters: stripping the extra header
// block and cutting over-long recordings (header parsing, data decoding
// and the call-cutting engine on the file's own bytes).
// fuzz-options: -max_len=65536
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "tools/ZcTreeConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    const std::string src = fuzz::ScratchDir() + "src/";
    std::filesystem::create_directories(src);
    fuzz::WriteFile("src/20240615_213007.05#", data, size);
    static std::atomic<int> cancel{0};
    ZcTreeConverter conv(cancel, {});
    conv.ConvertTree(src, fuzz::ScratchDir() + "stripped/", true, false, true);
    conv.SplitTree(src, fuzz::ScratchDir() + "fixed/");
    ZcTreeConverter::OldFormatCounts counts;
    ZcTreeConverter::FixOldFormats(src, counts, {});
    return 0;
}
