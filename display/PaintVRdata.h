#pragma once
// Job records of the zero-crossing view's worker. The view fills one just
// before posting a job; the worker owns it from then on and frees it after
// the job. Every record derives from PaintVRjob, so a record that reaches
// the wrong job code is recognised (and ignored) instead of misread.
//
// Units: pixels for rectangles, milliseconds for delays and ticks.
#include "display/VRRect.h"
#include "display/VRviewstate.h"
#include "filtering/VRfilter.h"

#include <cstdint>
#include <string>

class PaintVRjob {
public:
    virtual ~PaintVRjob() = default;
};

// The common part: the view's state at posting.
class PaintVRdata : public PaintVRjob {
public:
    VRRect clientRect;
    int displayMode = 0;      // bit 0x80 is a modifier
    int plotDirection = 0;    // 0 forward from StartIndex, 1 backward from EndIndex
    int refilter = 0;         // non-zero: run the filter again before painting
    VRviewstate state;
    VRviewstate secondState;
    int fileMarked = 0;       // not read by the painter
    int sourceKind = 0;       // not read by the painter
};

// Job 1: scroll.
class PaintVRscrollData : public PaintVRdata {
public:
    int step = 0;
    int startIndex = 0;
    int reset = 0;
    int fileInfo = 0;
};

// Job 2: full-spectrum panel commands.
class PaintVRfullSpectrumData : public PaintVRdata {
public:
    int x = 0;
    int y = 0;
    int command = 0;
};

// Job 5: load (or reload) with a new view state.
class PaintVRreallocData : public PaintVRdata {
public:
    int startIndex = 0;
    int delayMs = 0;               // 0: no pacing
    std::uint32_t dataTick = 0;    // the view's tick when its last display data arrived
    std::string path;              // empty: keep the loaded file
};

// Job 6: the record buddy checks a newly saved recording.
class PaintVRbuddyData : public PaintVRdata {
public:
    std::string oldPath;
    std::string newPath;
    int recordBuddy = 0;
    int updateMode = 0;  // 0 always update, 1 update if it passes the filter, 2 no update
    int supervised = 0;
    int switchFlag = 0;
};

// Job 7: load without painting.
class PaintVRloadKindData : public PaintVRjob {
public:
    std::string path;
    int sourceKind = 0;  // not read
};

// Job 11: load by name (no record: an empty path).
class PaintVRpathData : public PaintVRjob {
public:
    std::string path;
};

// Job 13: filter changes, by sub-code.
class PaintVRfilterData : public PaintVRjob {
public:
    VRfilter filter;
    std::string spec;
    int value = 0;
    int subCode = 0;
};

// Job 19: the synthesised WAV file of the dots shown. The "Make Wave File"
// dialog and the file dialog run on the UI thread before posting
// (MakeWaveRequest), so the record carries their answers.
class PaintVRwaveData : public PaintVRjob {
public:
    std::string path;          // the ZC file shown
    // The dialog's selections as stored: "WaveDlgDiv", "WaveDlgTE",
    // "WaveDlgStretch", "WaveDlgShape", "WaveDlgRampup", "WaveDlgRampdown",
    // "WaveGap", "WaveWholeFolder".
    int settings[8] = {};
    int unused = 0;
    int subCode = 59;          // only 59 does anything
    // The confirmed dialog values.
    double divisionRatio = 1;  // divides the phase advance
    double timeExpansion = 1;  // multiplies every time
    double stretching = 1;     // multiplies times inside a run
    double rampUp = 0;         // percent of a run (sine only)
    double rampDown = 0;       // percent of a run (sine only)
    int shape = 0;             // 0 sine, otherwise square
    std::string outputPath;    // the WAV file to write (replaced when present)
};
