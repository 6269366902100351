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
#include <filesystem>
#include <string>

#include "positions/Tracker.h"

namespace {

struct Scratch {
    std::string dir;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_trackerXXXXXX").string();
        if (::mkdtemp(pattern.data())) dir = pattern + "/";
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

bool Put(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    if (scratch.dir.empty()) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
    const std::string array = input.substr(0, first);
    const std::string tdoa = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
    const std::string weather = second == std::string::npos ? "" : input.substr(second + 1);

    const std::string arrayPath = scratch.dir + "site_MicPos.txt";
    const std::string tdoaPath = scratch.dir + "site_TDOA.txt";
    const std::string weatherPath = scratch.dir + "site_Weather.txt";
    if (!Put(arrayPath, array) || !Put(tdoaPath, tdoa) || !Put(weatherPath, weather)) return 0;

    Tracker tracker(8);
    tracker.SetNotifier([](const std::string&, bool) {});
    tracker.SetStatusCallback([](int, std::string) {});
    tracker.LoadArrayFile(arrayPath);
    tracker.SaveArrayDefinition(scratch.dir + "site_Array.txt");
    if (first != std::string::npos)
        tracker.ProcessTdoaFile(tdoaPath, scratch.dir + "site_Bats.txt",
                                second == std::string::npos ? std::string() : weatherPath);
    return 0;
}
