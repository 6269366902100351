// An edited header table ("header.txt") applied to its folder by the header
// tool's Upload: the input is the table; the folder holds one recording
// named in the seeds. Whatever the table says, nothing may be written
// outside the folder, no file may be made or removed there, and a header
// that is written must still read back.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "FuzzSupport.h"
#include "formats/vyrFile.h"
#include "tools/VyrHeadDoc.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "V3052207_09.zc";

std::set<std::string> Below(const std::string& root) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) names.insert(e.path().string());
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string root = fuzz::ScratchDir() + "table/";
    const std::string night = root + "night/";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(night, ec);
    // The recording is made once by our writer and copied for every input.
    static const std::string recording = [] {
        const std::string folder = fuzz::ScratchDir() + "pristine/";
        std::error_code e;
        fs::create_directories(folder, e);
        vyrFile v;
        if (v.StartRecording(8, 5'000'000, 10000, 5, 50, folder, 0, 1, 1) != 0) std::abort();
        v.SetStartTime(VRT64(2021, 3, 5, 22, 7, 9, 0));
        v.SetPathName(folder + kName);
        if (v.WriteType132(0) != 0) std::abort();
        return folder + kName;
    }();
    fs::copy_file(recording, night + kName, ec);
    if (ec) std::abort();
    fuzz::WriteFile("table/night/header.txt", data, size);
    const std::set<std::string> before = Below(root);

    VyrHeadDoc doc;
    doc.SetFolder(night);
    doc.prompts().askYesNo = [size](const std::string& q) { return q.rfind("Double", 0) != 0 || size % 2 == 1; };
    doc.Upload();

    if (Below(root) != before) {
        std::fprintf(stderr, "files made or removed by an upload\n");
        std::abort();
    }
    vyrFile check;
    if (check.OpenHeader(night, "", kName) != 1) {
        std::fprintf(stderr, "the recording's header no longer reads\n");
        std::abort();
    }
    return 0;
}
