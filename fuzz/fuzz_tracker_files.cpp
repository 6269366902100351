// Fuzz target for the tracker's text-file readers: the microphone position
// and array definition file (with the solvers its lines start), the TDOA
// file and the weather file, and the writers fed by what they read.
//
// The input is split at its first two NUL bytes into the array text, the
// TDOA text and the weather text; a missing part is left out. The files
// live in one scratch folder per process, removed at exit.
// fuzz-options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "positions/Tracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
    const std::string array = input.substr(0, first);
    const std::string tdoa = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
    const std::string weather = second == std::string::npos ? "" : input.substr(second + 1);

    auto put = [](const char* name, const std::string& bytes) {
        return fuzz::WriteFile(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    const std::string arrayPath = put("site_MicPos.txt", array);
    const std::string tdoaPath = put("site_TDOA.txt", tdoa);
    const std::string weatherPath = put("site_Weather.txt", weather);

    Tracker tracker(8);
    tracker.SetNotifier([](const std::string&, bool) {});
    tracker.SetStatusCallback([](int, std::string) {});
    tracker.LoadArrayFile(arrayPath);
    tracker.SaveArrayDefinition(fuzz::ScratchDir() + "site_Array.txt");
    if (first != std::string::npos)
        tracker.ProcessTdoaFile(tdoaPath, fuzz::ScratchDir() + "site_Bats.txt",
                                second == std::string::npos ? std::string() : weatherPath);
    return 0;
}
