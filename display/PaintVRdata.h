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

// What a job is asked to do, one set of codes per job. The numbers are kept
// as they were when the codes travelled as bare integers; a code that is
// none of these is left to each handler's default.
enum class FullSpectrumCode : int { kShow = 70, kClose = 71, kOscOrSpectrum = 72, kClick = 73, kWidths = 74 };
enum class HeaderEditCode : int { kEditSpecies = 31, kSpeciesField = 32, kTidySpecies = 33, kHeaderText = 34 };
enum class FilterCode : int {
    kBuiltin = 38,
    kSmoothing = 39,
    kOff = 40,
    kReload = 41,
    kSpec = 43,
    kSpecOther = 44,
    kSave = 45,
    kSaveAs = 46,
    kEdited = 47,
    kSmoothSections = 48,
};
enum class NavigateCode : int {
    kHome = 51,
    kEnd = 52,
    kLeft = 53,
    kRight = 54,
    kFirstVisible = 55,
    kFirstVisibleOther = 56,
    kFirstShownTime = 57,
};
enum class EditRangeCode : int { kRemove = 58, kCopy = 60, kPaste = 61 };
enum class MouseCode : int { kStartColumn = 62, kDragStep = 63, kApplyTool = 65 };
// The tool a mouse job applies, numbered as "DragAction" stores it.
enum class MouseTool : int { kSelect = 0, kMagnify = 1, kClearInside = 2, kClearOutside = 3, kRestoreInside = 4 };
enum class MeasuresCode : int { kOn = 66, kOff = 67 };
enum class SaveCode : int { kSaveFile = 68, kWriteMeasures = 69 };
enum class MakeWaveCode : int { kWrite = 59 };
enum class ModuleCode : int { kSetAndQuery = 76 };

// The common part: the view's state at posting.
class PaintVRdata : public PaintVRjob {
public:
    VRRect clientRect;
    int displayMode = 0;    // bit 0x80 is a modifier
    int plotDirection = 0;  // 0 forward from StartIndex, 1 backward from EndIndex
    int refilter = 0;       // non-zero: run the filter again before painting
    VRviewstate state;
    VRviewstate secondState;
    int fileMarked = 0;  // not read by the painter
    int sourceKind = 0;  // not read by the painter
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
    FullSpectrumCode command{};
};

// Job 5: load (or reload) with a new view state.
class PaintVRreallocData : public PaintVRdata {
public:
    int startIndex = 0;
    int delayMs = 0;             // 0: no pacing
    std::uint32_t dataTick = 0;  // the view's tick when its last display data arrived
    std::string path;            // empty: keep the loaded file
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
    FilterCode subCode{};
};

// Job 12: header edits of the loaded file, by sub-code.
class PaintVRlabelData : public PaintVRjob {
public:
    std::string text;
    int unused = 0;
    int allowDuplicates = 0;
    HeaderEditCode subCode{};
};

// Job 14: navigation through the loaded file.
class PaintVRnavigateData : public PaintVRjob {
public:
    int flag = 0;
    NavigateCode subCode{};
};

// Job 15: range edits in client pixels (text is the pasted clipboard text;
// column the insertion column).
class PaintVReditData : public PaintVRjob {
public:
    std::string text;
    VRRect rect;
    int column = 0;
    EditRangeCode subCode{};
};

// Job 16: mouse actions in client pixels: jump to column x, a drag step
// (draws the rectangle, then applies the tool), or apply the tool.
class PaintVRmouseData : public PaintVRjob {
public:
    int x = 0;
    int y = 0;
    VRRect rect;
    VRRect previousRect;
    MouseTool tool = MouseTool::kSelect;
    int options = 0;
    MouseCode subCode{};
};

// Job 17: measures switch.
class PaintVRmeasuresData : public PaintVRjob {
public:
    MeasuresCode subCode{};
};

// Job 18: save the loaded file, or write the measured calls shown (first =
// file name written with each call, second = measure-file path).
class PaintVRsaveData : public PaintVRjob {
public:
    std::string first;
    std::string second;
    SaveCode subCode{};
};

// Job 19: the synthesised WAV file of the dots shown. The "Make Wave File"
// dialog and the file dialog run on the UI thread before posting
// (MakeWaveRequest), so the record carries their answers.
class PaintVRwaveData : public PaintVRjob {
public:
    std::string path;  // the ZC file shown
    // The dialog's selections as stored: "WaveDlgDiv", "WaveDlgTE",
    // "WaveDlgStretch", "WaveDlgShape", "WaveDlgRampup", "WaveDlgRampdown",
    // "WaveGap", "WaveWholeFolder".
    int settings[8] = {};
    int unused = 0;
    MakeWaveCode subCode = MakeWaveCode::kWrite;
    // The confirmed dialog values.
    double divisionRatio = 1;  // divides the phase advance
    double timeExpansion = 1;  // multiplies every time
    double stretching = 1;     // multiplies times inside a run
    double rampUp = 0;         // percent of a run (sine only)
    double rampDown = 0;       // percent of a run (sine only)
    int shape = 0;             // 0 sine, otherwise square
    std::string outputPath;    // the WAV file to write (replaced when present)
};

// Job 20: live recording from the storage module. The seven settings from
// maxTimeBetweenCalls on go to the live link in this order.
class PaintVRliveData : public PaintVRdata {
public:
    int divisionRatio = 8;
    int scrolling = 1;  // 1 the live plot scrolls; 0 it is swept and wraps
    std::string folder;
    std::string header;
    int maxTimeBetweenCalls = 0;
    int slack = 0;
    int lineLength = 0;
    int calibrationTone = 0;
    int monitorOnly = 0;
    int makeZcFiles = 0;
    int seventh = 1;
    int port = 1;
    // 1: the user asked to search ports 1 to 18 for the module.
    int searchPorts = 0;
};

// Job 23: send the module its division ratio and sensitivity, read them back.
class PaintVRmoduleData : public PaintVRjob {
public:
    int port = 1;
    int divisionRatio = 8;
    int sensitivity = 0;
    ModuleCode subCode = ModuleCode::kSetAndQuery;
};
