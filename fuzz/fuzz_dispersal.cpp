// Dispersal of a recording by the species codes of its header: the input is
// the recording; it is copied into species folders and listed in a
// Sorted.vnl. Whatever its header holds, nothing may be written outside the
// source folder and the destination.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "FuzzSupport.h"
#include "tools/FileDispersal.h"

namespace fs = std::filesystem;

namespace {

void Run(DispersalOptions options) {
    FileDispersal job;
    if (!job.Begin(options)) return;
    for (int steps = 0; steps < 16 && job.Step(); ++steps) {
    }
    job.Stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string root = fuzz::ScratchDir() + "disperse/";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root + "night", ec);
    const std::string recording = root + "night/x.zc";
    {
        std::FILE* f = std::fopen(recording.c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }
    DispersalOptions o;
    o.source = root + "night/";
    o.destination = root + "sorted/";
    o.ignorePrefixes = size % 2 == 1;
    o.action = DispersalOptions::kCopy;
    Run(o);
    o.action = DispersalOptions::kListFile;
    Run(o);
    for (const auto& e : fs::directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name != "night" && name != "sorted") {
            std::fprintf(stderr, "written outside the destination: %s\n", e.path().c_str());
            std::abort();
        }
    }
    return 0;
}
