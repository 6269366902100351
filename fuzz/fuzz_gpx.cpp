// Fuzz target for the GPX reader: waypoints and trackpoints are read and
// written again through the GPX writer. The files live in one scratch
// folder per process, removed at exit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "positions/GPXfile.h"

namespace {

struct Scratch {
    std::string dir;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_gpxXXXXXX").string();
        if (::mkdtemp(pattern.data())) dir = pattern + "/";
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

bool Put(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    if (scratch.dir.empty()) return 0;
    const std::string path = scratch.dir + "in.gpx";
    if (!Put(path, data, size)) return 0;

    GPXfile in;
    GPXfile out;
    if (in.OpenForRead(path) < 0) return 0;
    out.OpenForWrite(scratch.dir + "out.gpx");
    while (in.ReadWaypoint() == 1) {
        out.point = in.point;
        out.AddWaypoint();
    }
    while (in.ReadTrackpoint() == 1) {
        out.point = in.point;
        if (in.point.startsSegment) out.BeginSegment();
        out.AddTrackpoint();
    }
    return 0;
}
