#pragma once
// The ZCA view's array exports, one pass over the ZCA file each from the
// view's start-of-data offset:
// - ExportTdoa writes "<base>_TDOA.txt" for the microphone-array tracker: a
//   reference is a channel-1 dot between 38 and 42 kHz; channels 2 to 8 are
//   captured inside fixed delay windows after it. Every reference cycle is
//   written, the last one when the data end, as a fix the tracker solves:
//   channel 3 is the base, channels 1 and 2 and every channel not captured
//   in the cycle are excluded, and a captured channel's Xshift is minus its
//   delay after the reference.
// - Export40T10kTimes writes "<base>_40T10ktimes.txt": per channel the times
//   of a 100 us interval, forty 50 us intervals and a 1000 us interval.
// - ReadDelays reads "<base>_delays.txt" (and needs "<base>_positions.txt"
//   to exist); it computes and writes nothing.
// Text lines end in CR LF. An output file replaces an old one when it is
// complete.
//
// Every command clears the stop flag it is given when it starts, so a stop
// left set by earlier work never ends it at once. Every 1024 records (32
// lines for ReadDelays) it gives the status callback
// "Please wait, reading transition %8d" and then tests the flag; the window
// lets pending input through inside that callback. At the end the callback
// gets "Success" or "Stopped by user".
//
// Runs on the caller's thread; the ZCA file's reader moves.
#include <atomic>
#include <functional>
#include <string>

#include "zca/ZcaFrequencyLayout.h"

class ZCAfile;

struct ZcaPassContext {
    ZCAfile* file = nullptr;  // open for reading
    double startOffset = 0;   // the view's start-of-data offset
    std::atomic<bool>* stop = nullptr;
    std::function<void(const std::string& status)> status;
};

class ZcaArrayExports {
public:
    enum Result { Success, Stopped, CannotOpenOutput, CannotOpenInput, WriteFailed, NotOpen };

    static std::string TdoaPath(const std::string& zcaPath);
    static std::string FortyTenPath(const std::string& zcaPath);
    static std::string DelaysPath(const std::string& zcaPath);
    static std::string PositionsPath(const std::string& zcaPath);

    // The channel table (division ratios, accepted ranges) is the view's.
    static Result ExportTdoa(const ZcaPassContext& pass, const ZcaFrequencyLayout& table);
    static Result Export40T10kTimes(const ZcaPassContext& pass);
    // *lines: the non-empty lines parsed (may be null).
    static Result ReadDelays(const ZcaPassContext& pass, int* lines = nullptr);

    // The message box text of a failure ("Cannot open output file", ...);
    // empty for Success and Stopped.
    static std::string MessageFor(Result r);
};
