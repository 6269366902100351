// ".zcd" dot masks: the header check (a damaged mask is set aside and a new
// one made), then reading every entry, seeking, changing entries and
// appending, as the ZCA reader and the dot editor do. The mask's own width
// field picks the width the caller expects, so good files get through.
// fuzz-options: -max_len=12000
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "formats/ZCDfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    const std::string path = fuzz::WriteFile("night.zcd", data, size);
    int width = size >= 24 ? static_cast<int>(data[20]) : 1;
    if (width < 1 || width > 32) width = width % 32 + 1;
    ZCDfile mask;
    if (!mask.OpenOrCreate(path, width)) {
        mask.TakeReport();
        return 0;
    }
    mask.TakeReport();
    if (!mask.OpenForUpdate()) return 0;
    const int count = mask.GetCount();
    // Entries past the end of a short file read as ones; a few past the
    // count show the reader stays in bounds.
    const int last = count + 3;
    std::uint32_t sum = 0;
    if (mask.SeekEntry(1))
        for (int i = 1; i <= count && i <= 100000; ++i) sum += mask.ReadNextEntry();
    for (int i = 1; i <= last; i += 1 + last / 16) sum += mask.GetEntry(i);
    if (count > 0) {
        mask.SetEntry(1 + static_cast<int>(sum % static_cast<std::uint32_t>(count)), sum);
        mask.SetEntry(count, 0);
    }
    if (mask.SeekForAppend(count + 1 + static_cast<int>(sum % 40))) {
        mask.AppendEntry(sum);
        mask.AppendEntry(~sum);
    }
    mask.Close();
    return 0;
}
