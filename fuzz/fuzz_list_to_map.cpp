// List files read by the list-to-map converter: its own header checks,
// record splitting, date and time parts, and the sums of every column at
// every interval width.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tools/ListToMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("map.vnl", data, size);
    std::vector<std::string> columns;
    if (!ListToMap::ReadColumns(path, columns)) columns.assign(1, "Pip");
    columns.push_back("");
    const long limit = static_cast<long>(size) + 4;
    for (int minutes : {0, 1, 5}) {
        ListToMapOptions o;
        o.date = o.time = o.number = true;
        o.minutes = minutes;
        for (const std::string& column : columns) {
            std::string table;
            long steps = 0;
            ListToMap::Convert(path, column, o, table, [&](const std::string&) {
                fuzz::CheckSteps(++steps, limit, "ListToMap::Convert");
                return true;
            });
        }
    }
    return 0;
}
