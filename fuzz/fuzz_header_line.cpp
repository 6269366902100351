// Header table lines ("header.txt", one recording's header per line): every
// line through the parser. A complete line (all 25 columns) that was
// accepted is formatted again, and that line must read back to itself, since
// the header tool writes the table back that way. (A shorter line keeps the
// object's other fields as they were, which need not be readable.)
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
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
        file.FormatHeaderLine();
        if (std::count(line.begin(), line.end(), '\t') < 24) continue;
        const std::string formatted = file.GetHeaderLine();
        if (!file.ParseHeaderLine(formatted, "/data/night/")) {
            std::fprintf(stderr, "formatted header line not accepted:\n%s\n", formatted.c_str());
            std::abort();
        }
        file.FormatHeaderLine();
        if (file.GetHeaderLine() != formatted) {
            std::fprintf(stderr, "header line changed:\n%s\n%s\n", formatted.c_str(),
                         file.GetHeaderLine().c_str());
            std::abort();
        }
    }
    return 0;
}
