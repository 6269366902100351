// ZC call files through ViretaFile: load (header checks, the decoders of
// types 129 to 132), then what a window does with a loaded file: header
// fields, species, position, GUANO in the extra header, and coding the
// points again. The view's own load (data bytes decoded in place) must give
// the same points, statuses and frequencies as the ordinary one. The input
// as bare data bytes: the array decoder gives what the point-by-point
// decoder gives, at every vector level the processor has.
// fuzz-options: -max_len=40000
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "formats/ViretaFile.h"
#include "platform/CpuFeatures.h"

namespace {

struct PointByPoint {
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> statuses;  // may run past the points
    bool Add(std::uint32_t t) {
        times.push_back(static_cast<std::int32_t>(t));
        if (statuses.size() < times.size()) statuses.push_back(ZcStatusNormal);
        return true;
    }
    bool Mark(std::size_t n, std::uint8_t status) {
        if (statuses.size() < times.size() + n) statuses.resize(times.size() + n, ZcStatusNormal);
        std::memset(statuses.data() + times.size(), status, n);
        return true;
    }
};

void CompareDecoders(const std::uint8_t* data, std::size_t size) {
    const int type = ZcFileHeader::kOneByteRunType + static_cast<int>(size % 3);
    PointByPoint plain;
    ZcFileHeader::DecodeInto(type, data, size, ZcFileHeader::kStandardRes, plain);
    plain.statuses.resize(size + 1 + ZcFileHeader::kMaxRun, ZcStatusNormal);
    platform::ScopedVectorLevel vectors;
    const int best = platform::VectorLevel();
    for (int level = platform::kVectorNone; level <= best; ++level) {
        vectors.Set(level);
        std::vector<std::int32_t> times(size + 1);
        std::vector<std::uint8_t> statuses(plain.statuses.size(), ZcStatusNormal);
        const std::size_t n = ZcFileHeader::DecodeToArrays(type, data, size, ZcFileHeader::kStandardRes, times.data(),
                                                           statuses.data(), statuses.size());
        times.resize(n);
        if (times != plain.times || statuses != plain.statuses) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CompareDecoders(data, size);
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
            std::memcmp(view.GetStatusArray(), file.GetStatusArray(), static_cast<std::size_t>(file.GetCapacity())) !=
                0 ||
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
