// WAV recordings through the WAV-to-ZC conversion: a tree file with the
// automatic threshold in both modes and on both channels, and an Auto run
// file (recorder type and GUANO block into the ZC header).
// fuzz-options: -max_len=16384
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "tools/WaveToViretaConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    const std::string path = fuzz::WriteFile("20240615_213007.wav", data, size);
    const std::string out = fuzz::ScratchDir() + "out/";
    std::filesystem::create_directories(out);
    static WaveToViretaConverter::Reporter quiet;
    static std::atomic<int> cancel{0};
    static WaveToViretaConverter conv(quiet, cancel);                  // reused file after file, as the dialog does
    conv.Wave().SetPieceBytes(static_cast<std::uint32_t>(size % 97));  // many piece ends, as a large file has
    for (int channel = 0; channel < 2; ++channel) {
        conv.channel = channel;
        conv.mode = WaveToViretaConverter::Mode::FrequencyDivided;
        conv.expansion = 1;
        conv.ConvertTreeFile(path, out, WaveToViretaConverter::kAutoThreshold, 8, 2);
        conv.mode = WaveToViretaConverter::Mode::FullSpectrum;
        conv.expansion = 10;
        conv.ConvertTreeFile(path, out, 0, 1, 1);
        conv.ConvertAutoFile(path, out);
        conv.ComputeAutoThreshold();
    }
    return 0;
}
