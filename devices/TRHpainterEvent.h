#pragma once
// What the temperature and humidity logging engine reports to its window.
// Made on the engine's worker and handed to the window's sink, which carries
// it to the window's thread; the event owns everything it holds.
#include <string>

#include "devices/TRHgraphLayout.h"
#include "core/VRT64.h"
#include "devices/TRHreading.h"

struct TRHpainterEvent {
    enum Kind {
        kStatus = 1,          // value: a StatusCode
        kScrollPosition = 3,  // value 0..32767
        kCycleTime = 4,       // text "YYYYMMDD hhmm:ss", empty when logging stops
        kDrawTime = 5,        // text "Drawtime: %.3f s"
        kTerminated = 6,      // the window may close its document
        kReading = 7,         // channel 1..8 (0 clears every channel), reading, time
        kLoggerStatus = 8,    // text for the logger dialog's status line
        kFileRange = 9,       // first, last: the file just opened
        kGeometry = 10,       // layout
        kRange = 11,          // first = display start, last = end, secondsPerPixel
    };
    enum StatusCode {
        kFontFailed = 1,
        kSurfaceFailed = 2,
        kFileError = 3,
        kNoSurface = 4,
        kFileException = 6,
        kNoMonitor = 7,
    };
    // The warning a window shows for a status code; empty for none.
    static const char* StatusText(int code);

    Kind kind = kStatus;
    int value = 0;
    std::string text;
    int channel = 0;
    TRHreading reading;
    VRT64 time;
    VRT64 first;
    VRT64 last;
    double secondsPerPixel = 0.0;
    TRHgraphLayout layout;
};
