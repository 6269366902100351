#pragma once
// The smaller records a zero-crossing painter posts to its view, each the
// typed payload of a VyrThread block message (word VyrThread::kBlock32,
// long the code named here). The view takes and owns them. Code 35 carries
// a double (the cycles view's distribution peak) and code 37 a std::string
// (the filter label).
#include "formats/waypoint.h"

#include <cstdint>
#include <string>

// Code 30: the loaded file's header text, path and position.
struct PaintVRfileInfo {
    static constexpr int kCode = 30;
    int word = 0;
    std::string headerText;  // the 275-character header block
    std::string path;
    waypoint position;
};

// Code 36: what the record buddy learnt from a newly saved recording.
struct PaintVRbuddyResult {
    static constexpr int kCode = 36;
    std::string summary;  // the filter summary; empty when nothing passed
    int hasError = 0;     // 1 when error is not empty
    std::string error;
};

// Block32 records of live recording: 18 trying a port, 21 connected on a
// port, 28 the clock once a second with the values received since, 77 the
// module's settings after job 23 (status 0 done, 1 port or module not found,
// 2 settings not sent, 3 not read back; text the link's reason).
struct PaintVRliveReport {
    static constexpr int kTryingPort = 18;
    static constexpr int kConnected = 21;
    // The module did not answer on the port asked for; the view asks the
    // user whether to search the other ports.
    static constexpr int kNotFoundOnPort = 22;
    static constexpr int kClock = 28;
    static constexpr int kModuleSettings = 77;
    int code = 0;
    int port = 0;
    std::int64_t timeUs = 0;
    std::uint32_t count = 0;
    int status = 0;
    int divisionRatio = 0;
    int sensitivity = -1;
    std::string text;
};
