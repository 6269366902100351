// Measurement files ("_VML.txt"): the kind line, root and column lines, and
// every measure line into a call result.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "formats/VRfilterResult.h"
#include "formats/VRfileVML.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("night_VML.txt", data, size);
    VRfileVML measures;
    measures.SetNotifier([](const std::string&) {});
    if (measures.OpenForRead(path) != 1) return 0;
    const long limit = static_cast<long>(size) + 4;
    long records = 0;
    VRfilterResult result;
    while (measures.ReadRecord(result) == 1) fuzz::CheckSteps(++records, limit, "VRfileVML::ReadRecord");
    measures.HasRootLine();
    return 0;
}
