// ZC call files through vyrFile: reading a file from disk (also longer than
// the bytes the reader takes), decoding an image in memory, and the header
// texts, species, position and header-table line made from what was read.
// fuzz-options: -max_len=40000
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "formats/vyrFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyrFile file;  // reused file after file, as the engine does
    fuzz::WriteFile("A5121230_05.zc", data, size);
    const int loaded = file.LoadFile(fuzz::ScratchDir(), "A5121230_05.zc");

    std::vector<std::uint8_t> image(data, data + size);
    if (image.size() > static_cast<std::size_t>(vyrFile::kMaxReadBytes)) image.resize(vyrFile::kMaxReadBytes);
    const int decoded =
        file.DecodeBuffer(fuzz::ScratchDir(), "A5121230_05.zc", image.data(), static_cast<int>(image.size()));
    if (loaded == 1 && decoded == 1) return 0;

    file.GetHeaderTexts();
    file.SplitSpecies();
    for (int i = 0; i < file.GetSpeciesCount(); ++i) file.GetSpeciesCode(i);
    waypoint point;
    file.GetPosition(point);
    std::uint8_t position[32];
    file.FormatPositionText(position);
    file.FormatHeaderLine();
    file.GetHeaderLine();
    std::string report;
    file.BeginLocationReport(report);
    file.AppendLocationLine(report);
    file.TimeFromFileName();
    for (int i = 0; i < file.GetPointCount(); ++i) {
        file.GetTime(i);
        file.GetStatus(i);
        file.GetAux(i);
    }
    return 0;
}
