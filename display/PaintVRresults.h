#pragma once
// The smaller records a zero-crossing painter posts to its view, each the
// typed payload of a VyrThread block message (word VyrThread::kBlock32,
// long the code named here). The view takes and owns them. Code 35 carries
// a double (the cycles view's distribution peak) and code 37 a std::string
// (the filter label).
#include "formats/waypoint.h"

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
