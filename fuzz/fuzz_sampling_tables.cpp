// The sampling tables read back from a card data file: the check file
// (signature report, night reports and pictures of every table sector) and
// the download's night-table rows and slot grids of the same sectors.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "cardreader/SamplingStrategy.h"
#include "cardreader/SamplingTableWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("DATA.DAT", data, size);
    SamplingStrategy s;
    std::string error;
    WriteSamplingGraphic(path, fuzz::ScratchDir() + "/SamplingTableCheck.txt", s, error);

    // Whole sectors, the last one padded with blanks.
    std::vector<std::uint8_t> sectors((size + 511) / 512 * 512, 0x20);
    if (size > 0) std::memcpy(sectors.data(), data, size);
    const std::size_t count = sectors.size() / 512;
    if (count == 0) return 0;
    SamplingReportFiles files(s);
    files.WriteSamplingReport(sectors.data(), "", "");
    std::size_t sink = files.ReportText().size();
    for (std::size_t n = 1; n < count; ++n) {
        const std::uint8_t* sector = sectors.data() + n * 512;
        sink += s.FormatNightTableRow(static_cast<int>(n - 1), sector).size();
        sink += s.FormatSlotGrid(static_cast<int>(n - 1), sector).size();
        long rows = 0;
        for (std::string r; !(r = s.FormatSlotGridRow()).empty();)
            fuzz::CheckSteps(++rows, 24, "SamplingStrategy::FormatSlotGridRow");
    }
    volatile std::size_t keep = sink;
    (void)keep;
    return 0;
}
