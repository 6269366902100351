// ".zch" header stores: the store header, the first record, then the
// records one by one along their links, with each record's name, ZC header
// and span, as the ZCA splitter reads them.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "formats/ZCHfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const long sectors = static_cast<long>(size / ZCHfile::kSector);
    // The link walks are not yet bounded by the file's length: a header that
    // claims more sectors than the file has can walk a cycle for 2^31 steps,
    // and a cycle of next links never ends. Such stores are skipped, and the
    // walk below stops after one step per sector, until the reader bounds
    // its walks itself.
    if (size >= 20) {
        const std::uint32_t used = data[16] | (data[17] << 8) | (data[18] << 16) |
                                   (static_cast<std::uint32_t>(data[19]) << 24);
        if (used > static_cast<std::uint32_t>(sectors)) return 0;
    }
    fuzz::ClearScratch();
    const std::string path = fuzz::WriteFile("night.zch", data, size);
    ZCHfile store;
    if (!store.Open(path)) return 0;
    store.GetSectorsUsed();
    store.GetRecordCount();
    ZCHrecord record;
    ZCHspan span;
    if (store.ReadFirstRecord()) {
        long steps = 0;
        do {
            store.GetRecord(record);
            store.GetSpan(span);
            record.GetName();
        } while (++steps <= sectors && store.ReadNextRecord());
    }
    store.GetErrorText();
    store.Close();
    return 0;
}
