// Fuzz target for the GPX reader: waypoints and trackpoints are read and
// written again through the GPX writer. The files live in one scratch
// folder per process, removed at exit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "positions/GPXfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteFile("in.gpx", data, size);

    GPXfile in;
    GPXfile out;
    if (in.OpenForRead(path) < 0) return 0;
    out.OpenForWrite(fuzz::ScratchDir() + "out.gpx");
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
