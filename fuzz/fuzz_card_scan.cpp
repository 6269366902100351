// The head of a card data file as the card operations read it: the header
// scan (signature, sampling tables, device version) and the card state that
// Check card shows.
// fuzz-options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "cardreader/CardScan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("DATA.DAT", data, size);
    CardHeader header;
    ScanCardHeader(path, header);
    const CardState state = ReportCardState(path);
    volatile std::size_t sink = state.text.size() + state.error.size() + header.version.size();
    (void)sink;
    return 0;
}
