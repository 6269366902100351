// WAV recordings through WaveInMem: loading whole, part by part and
// streamed, the chunks and the metadata in them, the file name's start
// time, then what the converters do with the samples (DC offset, peak
// level, the streamed pieces).
// fuzz-options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "formats/WaveInMem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("20240615_213007.wav", data, size);
    static WaveInMem wave;  // reused file after file, as the converters do
    if (wave.Load(path)) {
        wave.GetGuanoText();
        wave.MakeNoteText();
        wave.EstimatePeakLevel(0);
        wave.EstimatePeakLevel(1);
        wave.RemoveDcOffset();
        wave.EstimatePeakLevel(0);
    }
    wave.TakeErrorText();

    wave.SetPieceBytes(static_cast<std::uint32_t>(size % 97));  // many piece ends, from none to one per byte
    // With no least size too (as the converter's Open Wave): short files
    // reach the chunk walk.
    if (wave.OpenStreamed(path, size % 2 ? 0 : WaveInMem::kMinWholeFile)) {
        wave.GetGuanoText();
        wave.EstimatePeakLevel(1);
        wave.RemoveDcOffset();
        wave.EstimatePeakLevel(0);
        // Every byte handed over is readable; some pieces stop the pass.
        wave.ForEachPiece([](const std::uint8_t* piece, std::uint32_t, std::uint32_t length) {
            std::uint8_t x = 0;
            for (std::uint32_t i = 0; i < length; ++i) x ^= piece[i];
            return x != 0xA5;
        });
    }
    wave.TakeErrorText();

    std::uint32_t total = 0;
    if (wave.OpenForParts(path, total)) {
        // Each part reads at least 512 bytes or ends the file.
        const long limit = static_cast<long>(size / 512) + 4;
        long parts = 0;
        while (wave.FetchNextPart(1024) > 0) fuzz::CheckSteps(++parts, limit, "FetchNextPart");
        if (wave.Rewind()) wave.FetchNextPart(4096);
    }
    wave.TakeErrorText();
    return 0;
}
