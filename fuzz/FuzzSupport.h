#pragma once
// Helpers shared by the fuzz targets.
//
// Readers that take a path get the input as a file in this process's own
// scratch folder under the system's temporary folder, made on first use and
// removed when the process ends normally (a crash leaves it for the
// post-mortem).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzz {

class ScratchFolder {
public:
    ScratchFolder() {
        dir_ = std::filesystem::temp_directory_path() / ("qw_fuzz_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Ends in '/'.
    std::string Path() const { return dir_.string() + "/"; }

private:
    std::filesystem::path dir_;
};

inline const std::string& ScratchDir() {
    static ScratchFolder folder;
    static const std::string path = folder.Path();
    return path;
}

// Writes bytes to <scratch>/<name> (replacing it) and returns the path.
inline std::string WriteFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = ScratchDir() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

inline std::string WriteFile(const std::string& name, const std::string& bytes) {
    return WriteFile(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// For inputs that carry several files: takes a 4-byte little-endian length n
// and the n bytes after it (fewer at the end) off the front of the input.
// Fewer than 4 bytes give nothing and are used up.
inline std::string TakePart(const std::uint8_t*& data, std::size_t& size) {
    if (size < 4) {
        size = 0;
        return {};
    }
    std::size_t n =
        std::size_t(data[0]) | std::size_t(data[1]) << 8 | std::size_t(data[2]) << 16 | std::size_t(data[3]) << 24;
    data += 4;
    size -= 4;
    if (n > size) n = size;
    std::string part(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return part;
}

// What is left of the input, whole.
inline std::string Rest(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

inline void RemoveFile(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(ScratchDir() + name, ec);
}

// Removes everything in the scratch folder (readers that make companion
// files or set damaged files aside leave more behind than their input).
inline void ClearScratch() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(ScratchDir(), ec))
        std::filesystem::remove_all(entry.path(), ec);
}

// A loop that should end long before `limit` steps reports a hang at once
// instead of waiting for the time-out.
inline void CheckSteps(long steps, long limit, const char* what) {
    if (steps > limit) {
        std::fprintf(stderr, "fuzz: %s did not end after %ld steps\n", what, limit);
        std::abort();
    }
}

}  // namespace fuzz
