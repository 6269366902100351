// The repair of bad resynchronisation times over a whole card data file:
// the decoding of every sector, the correction of stamps in earlier sectors
// of the copy and in the current one.
// fuzz-options: -max_len=8192
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "cardreader/ResynchRepair.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string card = fuzz::WriteFile("DATA.DAT", data, size);
    const std::atomic<int> stop{0};
    const ResynchRepairResult r = RepairResynchTimes(card, fuzz::ScratchDir() + "Batfile2.dat", stop);
    volatile std::size_t sink = r.message.size() + static_cast<std::size_t>(r.corrections);
    (void)sink;
    return 0;
}
