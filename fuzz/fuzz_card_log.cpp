// Detector CSV logs: the first byte chooses between the line parser alone
// (every line of the rest) and the whole conversion of a log file into its
// four text outputs.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "devices/CardDownloader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    CardDownloader engine;
    if (data[0] & 1) {
        const std::string path = fuzz::WriteFile("SN1 2024-05-01.csv", data + 1, size - 1);
        engine.ConvertLogOnly(path, "SN1", VRT64(), fuzz::ScratchDir(), fuzz::ScratchDir() + "SN1");
        fuzz::ClearScratch();
        return 0;
    }
    CardLogLine record;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        engine.ParseLogLine(record, text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return 0;
}
