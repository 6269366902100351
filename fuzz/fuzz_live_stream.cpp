// The storage module's live byte stream: the decoder, and the decoded
// intervals cut into call files as the recorder does.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "devices/LiveStreamDecoder.h"
#include "formats/ViretaFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LiveStreamDecoder decoder;
    ViretaFile file;
    const VRT64 start(2024, 6, 15, 21, 30, 7, 0);
    if (!file.StartRecording(fuzz::ScratchDir(), start, false, true, 50, 500, 5, 15000, 16384,
                             true, 8, false))
        return 0;
    for (std::size_t i = 0; i < size; ++i) {
        switch (decoder.Decode(data[i])) {
        case LiveStreamDecoder::Event::Value:
            if (decoder.GetValue() > 0x7FFFFFFFu) {
                std::fprintf(stderr, "fuzz: value %u beyond 31 bits\n", decoder.GetValue());
                std::abort();
            }
            file.AddLiveInterval(decoder.GetValue(), 2);
            break;
        case LiveStreamDecoder::Event::Info:
            if (decoder.GetInfoByte() == 0) std::abort();
            break;
        case LiveStreamDecoder::Event::Overflow:
            file.EndRecording();
            file.SetRecordingClock(start);
            break;
        default:
            break;
        }
    }
    file.FlushIfIdle(6000);
    file.EndRecording();
    fuzz::ClearScratch();
    return 0;
}
