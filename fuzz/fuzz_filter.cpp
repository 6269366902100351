// Filter files (".vrf"): the reader (lenient "key= value" lines, the limit
// checks), then the filter engine driven by what was read over a small
// recording, as a view or a batch scan does.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzRecording.h"
#include "FuzzSupport.h"
#include "filtering/VRfilter.h"
#include "filtering/VRfilterSlave.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::WriteRecordingOnce();
    const std::string path = fuzz::WriteFile("f.vrf", data, size);
    VRfilter filter;
    filter.SetPath(path);
    const int read = filter.Read();
    filter.GetErrorText();
    std::string why;
    filter.CheckLimits(&why);
    if (read != 0) return 0;

    // One engine for filter after filter, as a view keeps its own.
    static VRfilterSlave engine;
    engine.SetNotifier([](const std::string&) {});
    if (engine.SetFilter(path) != 1) return 0;
    engine.RunFile(fuzz::ScratchDir(), fuzz::RecordingName());
    engine.GetSummary();
    VRfilterResult r;
    for (int ok = engine.GetFirstKeptResult(r); ok; ok = engine.GetNextKeptResult(r)) {
    }
    return 0;
}
