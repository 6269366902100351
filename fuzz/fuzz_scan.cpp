// Scan files (".vrs"): the reader and its step lines, writing the steps back
// and reading them again, and, for scans whose filter names stay inside the
// scratch folder, compiling the scan with two filter files there and running
// it over a small recording.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzRecording.h"
#include "FuzzSupport.h"
#include "filtering/VRfilter.h"
#include "filtering/VRfilterSlave.h"
#include "filtering/VRfilterscan.h"

namespace {

void WriteFiltersOnce() {
    static const bool written = [] {
        VRfilter low;
        low.SetPath(fuzz::ScratchDir() + "low.vrf");
        low.minFc = 20'000'000;
        low.maxFc = 45'000'000;
        VRfilter high;
        high.SetPath(fuzz::ScratchDir() + "high.vrf");
        high.minFc = 45'000'000;
        high.maxFc = 120'000'000;
        return low.Write() == 0 && high.Write() == 0;
    }();
    if (!written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::WriteRecordingOnce();
    WriteFiltersOnce();
    const std::string path = fuzz::WriteFile("s.vrs", data, size);
    VRfilterscan scan;
    scan.SetPath(path);
    scan.Read();
    std::string text;
    for (int i = 0; i < scan.GetCount(); ++i) {
        const VRfilteraction& step = scan.GetAt(i);
        step.IsValid();
        step.GetActionText(text);
        step.GetLabelModeText(text);
        step.FormatLine(text);
    }
    VRfilterscan copy = scan;
    copy.SetPath(fuzz::ScratchDir() + "copy.vrs");
    if (copy.Write() == 0) {
        VRfilterscan again;
        again.SetPath(copy.GetPath());
        again.Read();
    }

    // A filter name with a separator could name any file on the machine.
    if (std::memchr(data, '/', size) != nullptr) return 0;
    // One engine for filter after filter, as a view keeps its own.
    static VRfilterSlave engine;
    engine.SetNotifier([](const std::string&) {});
    if (engine.SetFilter(path) != 1) return 0;
    engine.RunFile(fuzz::ScratchDir(), fuzz::RecordingName());
    engine.GetSummary();
    for (int i = 0; i < engine.GetOperationCount(); ++i) engine.GetScanLabel(i);
    return 0;
}
