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
    fuzz::ClearScratch();
    const std::string path = fuzz::WriteFile("night.zch", data, size);
    ZCHfile store;
    if (!store.Open(path)) return 0;
    store.GetSectorsUsed();
    store.GetRecordCount();
    ZCHrecord record;
    ZCHspan span;
    if (store.ReadFirstRecord()) {
        // The reader bounds its own walks: no step count here.
        do {
            store.GetRecord(record);
            store.GetSpan(span);
            record.GetName();
        } while (store.ReadNextRecord());
    }
    store.GetErrorText();
    store.Close();
    return 0;
}
