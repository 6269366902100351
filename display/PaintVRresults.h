#pragma once
// What a zero-crossing painter tells its view. Results travel in the
// worker's posts, one set of codes per kind of post; the numbers are kept as
// they were when the codes travelled as bare integers, and a code that is
// none of these is left to the view's default. The smaller records are the
// typed payloads of the block messages (word VyrThread::kBlock32, long the
// Block32Code named with each); the view takes and owns them.
#include "formats/waypoint.h"

#include <cstdint>
#include <string>

// Progress posts.
enum class ProgressCode : int {
    kTimedFlush = 3,   // a timed flush wrote the screen copy: paint it
    kFinalFlush = 4,   // the final flush wrote it: paint it
    kInvalidate = 5,   // the window is to be painted again
    kPanelDrawn = 12,  // the full-spectrum panel is drawn (the view ignores it)
    kNotFound = 19,    // the port search found no module
    kCancelled = 20,   // the port search was stopped
    kStarted = 24,     // recording or monitoring runs
    kStopped = 25,     // it stopped (or never started)
    kRestarted = 26,   // the link restarted the module after an overflow
    kDragFrame = 64,   // a drag's rubber band was drawn into the screen copy
};
// Notify posts.
enum class NotifyCode : int { kMemoryError = 7, kNotValid = 8 };
// Message-box posts: each carries a text.
enum class MessageBoxCode : int {
    kError = 0,           // shown in a box
    kMemory = 1,          // shown in a box
    kStatus = 2,          // for the main window's status bar
    kViewState = 6,       // the painter's view state, written as the settings keep it
    kLoaded = 15,         // a load ended: "" when it loaded, else the reason
    kRecorderState = 23,  // the recorder's view state, written as the settings keep it
    kFileSaved = 27,      // the path of a recording file just saved
    kLinkError = 29,      // the live link's reason, shown in a box
};
// Warning-box posts: one code, the text says it all.
enum class WarningBoxCode : int { kWarning = 0 };
// Block32 posts, each with the payload named.
enum class Block32Code : int {
    kDisplayData = 4,        // DisplayData (empty when it could not be made)
    kTryingPort = 18,        // PaintVRliveReport
    kConnected = 21,         // PaintVRliveReport
    kNotFoundOnPort = 22,    // PaintVRliveReport
    kClock = 28,             // PaintVRliveReport
    kFileInfo = 30,          // PaintVRfileInfo
    kDistributionPeak = 35,  // double, the cycles view's distribution peak
    kBuddyResult = 36,       // PaintVRbuddyResult
    kFilterLabel = 37,       // std::string, the label of the filter now drawn with
    kClipboardText = 60,     // std::string, the copy text of a range
    kModuleSettings = 77,    // PaintVRliveReport
};

// The loaded file's header text, path and position.
struct PaintVRfileInfo {
    int word = 0;
    std::string headerText;  // the 275-character header block
    std::string path;
    waypoint position;
};

// What the record buddy learnt from a newly saved recording.
struct PaintVRbuddyResult {
    std::string summary;  // the filter summary; empty when nothing passed
    int hasError = 0;     // 1 when error is not empty
    std::string error;
};

// Block32 records of live recording: trying a port, connected on a port,
// the clock once a second with the values received since, the module's
// settings after the module job (status 0 done, 1 port or module not found,
// 2 settings not sent, 3 not read back; text the link's reason). When the
// module did not answer on the port asked for, the view asks the user
// whether to search the other ports.
struct PaintVRliveReport {
    Block32Code code{};
    int port = 0;
    std::int64_t timeUs = 0;
    std::uint32_t count = 0;
    int status = 0;
    int divisionRatio = 0;
    int sensitivity = -1;
    std::string text;
};
