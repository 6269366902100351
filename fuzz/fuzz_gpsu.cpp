// Fuzz target for the GPSU text readers: the loader of GPS data (tracks,
// trackpoints, waypoints) and the GPSU file reader, whose points are
// written back through the GPSU writer. The files live in one scratch folder
// per process, removed at exit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "positions/GPSUfile.h"
#include "positions/GPSdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteFile("in_GPSU.txt", data, size);

    GPSdata gps;
    gps.Load(path);
    trackpoint p;
    for (int i = 0; gps.GetTrackpoint(i, p); ++i) {
    }
    track t;
    for (int i = 0; gps.GetTrack(i, t); ++i) {
        if (t.firstIndex < 0 || t.lastIndex >= gps.trackpointCount || t.firstIndex > t.lastIndex) std::abort();
    }

    GPSUfile in;
    GPSUfile out;
    if (in.OpenForRead(path) < 0) return 0;
    out.OpenForWrite(fuzz::ScratchDir() + "out_GPSU.txt");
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
