// Metadata that recorders put into WAV files, parsed as WaveInMem hands the
// chunk bodies over. The first byte chooses the parser (its value modulo
// 5), the rest is the chunk body: 0 GUANO "guan", 1 "wamd", 2 "LIST" (M500
// note), 3 the detector header at the start of a file, 4 a file name with a
// start time. The note text is then made from whatever was read.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/RecordingMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    RecordingMetadata m;
    switch (data[0] % 5) {
    case 0: m.ParseGuano(body, length); break;
    case 1: m.ParseWamd(body, length); break;
    case 2: m.ParseM500Info(body, length); break;
    case 3: m.ParsePetterssonHeader(body, length); break;
    default: m.TimeFromFileName(std::string(reinterpret_cast<const char*>(body), length)); break;
    }
    m.GetRecorderTypeText();
    m.MakeNoteText();
    RecordingMetadata copy(m);
    copy.GetHeaderTextBlock();
    return 0;
}
