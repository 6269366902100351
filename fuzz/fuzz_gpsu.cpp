// Fuzz target for the GPSU text readers: the loader of GPS data (tracks,
// trackpoints, waypoints) and the GPSU file reader, whose points are
// written back through the GPSU writer. The files live in one scratch folder
// per process, removed at exit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "positions/GPSUfile.h"
#include "positions/GPSdata.h"

namespace {

struct Scratch {
    std::string dir;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_gpsuXXXXXX").string();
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
    const std::string path = scratch.dir + "in_GPSU.txt";
    if (!Put(path, data, size)) return 0;

    GPSdata gps;
    gps.Load(path);
    trackpoint p;
    for (int i = 0; gps.GetTrackpoint(i, p); ++i) {}
    track t;
    for (int i = 0; gps.GetTrack(i, t); ++i) {
        if (t.firstIndex < 0 || t.lastIndex >= gps.trackpointCount || t.firstIndex > t.lastIndex) std::abort();
    }

    GPSUfile in;
    GPSUfile out;
    if (in.OpenForRead(path) < 0) return 0;
    out.OpenForWrite(scratch.dir + "out_GPSU.txt");
    for (int n = 0; n < 100000; ++n) {
        const int r = in.ReadTrackpoint();
        if (r == 0) break;
        if (r == 1) {
            out.point = in.point;
            out.AddTrackpoint();
        }
    }
    in.ReadWaypoint();
    return 0;
}
