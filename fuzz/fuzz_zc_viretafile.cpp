// ZC call files through ViretaFile: load (header checks, the decoders of
// types 129 to 132), then what a window does with a loaded file: header
// fields, species, position, GUANO in the extra header, and coding the
// points again. The view's own load (data bytes decoded in place) must give
// the same points, statuses and frequencies as the ordinary one.
// fuzz-options: -max_len=40000
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "formats/ViretaFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("A5121230_05.zc", data, size);
    static ViretaFile file;  // reused file after file, as the viewer does
    static ViretaFile view;
    const int loaded = file.Load(path);
    if (view.LoadPoints(path) != loaded) std::abort();
    if (!loaded) return 0;
    {
        const int n = file.GetPointCount();
        if (view.GetPointCount() != n || view.GetCapacity() != file.GetCapacity() ||
            std::memcmp(view.Times(), file.Times(), sizeof(std::int32_t) * static_cast<std::size_t>(n)) != 0 ||
            std::memcmp(view.GetStatusArray(), file.GetStatusArray(), static_cast<std::size_t>(file.GetCapacity())) != 0 ||
            std::memcmp(view.GetFrequencyArray(), file.GetFrequencyArray(),
                        sizeof(std::int32_t) * static_cast<std::size_t>(n)) != 0)
            std::abort();
    }

    VRT64 start;
    file.GetStartTime(start);
    int value = 0;
    file.GetFileType(value);
    file.GetRES(value);
    file.GetDivRatio(value);
    std::string text = file.GetHeaderText();
    file.GetSpeciesField(text);
    int count = 0;
    if (file.SplitSpecies(count))
        for (int i = 0; i < count; ++i) file.GetSpecies(i);
    waypoint point;
    file.GetPosition(point);
    file.GetGuanoText();
    file.ReadGuano();
    std::int32_t* times = nullptr;
    std::uint8_t* statuses = nullptr;
    std::int32_t* freqs = nullptr;
    file.GetArrays(&times, &statuses, &freqs, &count);
    file.EncodeAll();
    return 0;
}
