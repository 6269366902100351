// Time text: patterns and free text read into times, the times printed
// again, and the readers of start times in ZC file names. The first byte
// chooses (modulo 4): 0 pattern and text (split at the first line feed),
// 1 free text, 2 a ZC file name through ViretaFile, 3 through vyrFile.
// fuzz-options: -max_len=512
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/VRT64.h"
#include "formats/ViretaFile.h"
#include "formats/vyrFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    VRT64 t;
    std::string pattern = "YYYY-MM-DD hh:mm:ss.dddddd";
    switch (data[0] % 4) {
    case 0: {
        const std::size_t cut = text.find('\n');
        if (cut == std::string::npos) {
            t.ParseWithPattern(pattern, text);
        } else {
            pattern = text.substr(0, cut);
            t.ParseWithPattern(pattern, text.substr(cut + 1));
        }
        break;
    }
    case 1: t.ParseText(text); break;
    case 2: {
        static ViretaFile file;
        t = file.TimeFromFileName("/data/night/" + text);
        break;
    }
    default: {
        static vyrFile file;
        file.SetFileName(text);
        file.TimeFromFileName();
        t = file.GetStartTime();
        break;
    }
    }
    if (pattern.size() <= 64) t.Format(pattern);
    int y, mo, d, h, mi, s, us;
    t.GetFields(y, mo, d, h, mi, s, us);
    t.GetNightNumber();
    t.GetWeekday();
    return 0;
}
