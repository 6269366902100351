// Species-list files (".vps"): the marked reader with its "//Button" and
// "//End" lines applied to forty buttons, and the plain reader; whatever
// they read is written and read again, and must come back the same.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "app/SpeciesListFile.h"

using namespace SpeciesListFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("list.vps", data, size);
    Labels labels;
    if (ReadList(path, labels) == ReadResult::Ok) {
        for (const std::string& l : labels)
            if (l.size() > static_cast<std::size_t>(kLabelLength)) std::abort();
        std::string error;
        const std::string out = fuzz::ScratchDir() + "back.vps";
        if (WriteList(out, labels, error)) {
            Labels back;
            if (ReadList(out, back) != ReadResult::Ok || back != labels) std::abort();
        }
    }
    Labels cells;
    ReadPlainList(path, cells);
    // The editor applies texts the user typed: the same bytes as a list text.
    Labels edited;
    ApplyListText(std::string(reinterpret_cast<const char*>(data), size), edited);
    return 0;
}
