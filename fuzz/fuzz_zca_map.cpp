// The long passes over a ZCA file: the activity map under a logarithmic and
// a linear frequency scale (the file's division ratios decide which spans
// each channel accepts), and the TDOA and 40T10k exports. A map has a row
// per minute the data pass, so files that claim to span more than a day get
// no map here, and a map whose data run on past two days is stopped there
// (writing it would take the whole run).
// fuzz-options: -max_len=16384
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "formats/ZCAfile.h"
#include "zca/ActivityMapGenerator.h"
#include "zca/ZcaArrayExports.h"
#include "zca/ZcaFrequencyLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    const std::string path = fuzz::WriteFile("night.zca", data, size);
    ZCAfile zca;
    zca.SetFileName(path);
    if (zca.Open() != 1) {
        zca.TakeErrorText();
        return 0;
    }
    const std::int64_t fmin = size > 0 ? std::int64_t(data[size - 1]) * 100'000 : 0;
    for (const bool isLog : {true, false}) {
        const auto layout = ZcaFrequencyLayout::Make(isLog ? fmin + 1 : fmin, 150'000'000, isLog, 120, zca);
        const VRT64 span = zca.GetEndTime() - zca.GetStartTime();
        if (span.GetValue() < VRT64::Day) {
            ActivityMapGenerator map;
            std::atomic<bool> stop{false};
            map.Generate(zca, layout, fuzz::ScratchDir() + "night_FREQNIGHT.vrm", &stop,
                         [&stop](int rows, int) { stop = stop || rows > 2 * 24 * 60; });
            map.GetErrorText();
        }
        ZcaPassContext pass{&zca, 0, nullptr, {}};
        ZcaArrayExports::ExportTdoa(pass, layout);
    }
    ZcaPassContext pass{&zca, 0, nullptr, {}};
    ZcaArrayExports::Export40T10kTimes(pass);
    zca.TakeErrorText();
    return 0;
}
