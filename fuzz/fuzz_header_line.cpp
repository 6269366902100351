// Header table lines ("header.txt", one recording's header per line): every
// line through the parser with one object, as the header tool reads a
// table; an accepted line (always a whole line of 25 columns) is formatted
// again and that line read back.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/vyrFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static vyrFile file;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        from = end + 1;
        if (!file.ParseHeaderLine(line, "/data/night/")) continue;
        file.GetFileName();
        file.GetStartTime();
        file.SplitSpecies();
        std::string report;
        file.BeginLocationReport(report);
        file.AppendLocationLine(report);
        file.FormatHeaderLine();
        file.ParseHeaderLine(file.GetHeaderLine(), "/data/night/");
    }
    return 0;
}
