// Activity map files (".vrm"): the header and, when it is taken, every cell
// of every row through the same calls the map window makes.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "zca/MapFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    const std::string path = fuzz::WriteFile("night_FREQNIGHT.vrm", data, size);
    MapFile map;
    map.SetPath(path);
    if (map.OpenRead() != 1) return 0;
    const int type = map.GetCellType();
    const int columns = map.GetColumnCount();
    std::vector<std::uint8_t> row(std::size_t(columns) * std::size_t(MapFile::CellWidth(type)) + 1);
    std::int64_t sum = 0;
    for (int r = 0; r < map.GetRowCount() && columns > 0; ++r) {
        if (map.ReadCells(type, row.data(), r, 0, columns - 1) != 1) __builtin_trap();  // the header promised the cells
        for (int c = 0; c < columns; ++c) sum += MapFile::CellValue(type, row.data(), c);
    }
    const auto& a = map.GetAxis(MapFile::RowAxis);
    VRT64 t;
    t.Interpolate(a.start, a.end, 0.5);
    map.CloseRead();
    return sum == 42 ? 0 : 0;
}
