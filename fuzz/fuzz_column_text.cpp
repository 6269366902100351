// Column text files (the base of the logger and voltage files): the column
// line with each separator (TAB, comma, none), then every line.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "formats/ViretaTextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("columns.txt", data, size);
    const long limit = static_cast<long>(size) + 4;
    for (char separator : {'\t', ',', '\0'}) {
        ViretaTextFile file;
        file.SetFile(path, separator);
        if (file.OpenForRead() != 0) continue;
        for (int i = -1; i <= file.GetColumnCount(); ++i)
            if (const ColumnData* c = file.GetColumn(i)) (void)c->name.size();
        std::string line;
        long lines = 0;
        while (file.ReadLine(line) == 0) fuzz::CheckSteps(++lines, limit, "ViretaTextFile::ReadLine");
        file.CloseRead();
    }
    return 0;
}
