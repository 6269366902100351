#pragma once
// One batch scan: runs a filter file or a scan file over a single ZC call
// file or over every ZC call file of a folder tree and writes up to four
// result files from the stem S:
//   filter run: S_<filter base name>_VML.txt, S_VPL.txt, S_VFL.txt, S.vnl
//   scan run:   S_VML.txt,                    S_VPL.txt, S_VFL.txt, S.vnl
// Every output replaces its file whole when the run ends (also after Stop),
// so a file is either the old one or a complete new one.
//
// Inside a tree every ZC call file is scanned, of either naming ("*.??#"
// and "*.zc"); a tree without one ends the run as NothingFound and touches
// no file. A single input file is scanned whatever its name. A single file
// writes only the measures file. A recording that cannot be read is left
// out of every output and counted in GetUnreadCount. The recordings of a
// folder whose path holds a line break (which no line of the outputs can
// name) are scanned and counted but left out of every output, and the
// folder is named in a warning. Paths relative to the working folder are
// taken from it.
//
// The filter may also be a built-in one ("Builtin N"): its field is then
// named by that text and the engine's dots are fed directly.
//
// Threads: Run works on the caller's thread (the dialog's worker), with
// helper threads of its own when settings.threads asks for them; the stop
// flag may be set from any thread and is checked before each file; the
// progress callback runs on the caller's thread. One run per object at a
// time. With several threads, Stop ends the run after the files already
// being scanned, and the outputs hold every file before the first one not
// reached.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/VRT64.h"

struct VRscanSettings {
    // Output bits (VRscanOutType).
    static constexpr int kMeasures = 1;
    static constexpr int kPeriods = 2;
    static constexpr int kList = 4;
    static constexpr int kFolders = 8;

    int inputIsFile = 0;     // 0 tree, 1 single file
    std::string inTree;      // folder of the tree (trailing '/')
    std::string inFile;      // the single file
    int useFilter = 0;       // 0 scan file, 1 filter file
    std::string filterFile;  // ".vrf" (or "Builtin N")
    std::string scanFile;    // ".vrs"
    std::string outSpec;     // folder and base name of the outputs, no extension
    int outType = 1;         // bits above
    int periodIndex = 0;     // 0..6, see GetPeriodLength
    int storeFiles = 0;      // count files in the period file
    int storeVFLFiles = 0;   // count files in the folder-count file
    // Threads that scan recordings: 1 scans file by file on the caller's
    // thread; more scan files ahead on helper threads while the caller's
    // thread walks the tree and writes (the outputs are the same bytes);
    // 0 takes one per processor the process may run on.
    int threads = 1;

    // The outputs a run writes: a single file writes measures only.
    int EffectiveOutputs() const { return inputIsFile ? kMeasures : outType & 15; }
};

class VRscanRun {
public:
    enum class Outcome {
        Done,          // every file scanned
        Stopped,       // the stop flag ended the run before a file
        Failed,        // nothing scanned: GetMessage says why; no file was touched
        NothingFound,  // the tree holds no ZC call file (GetMessage); no file was touched
    };
    // Called before each file with its full path and the number of files
    // scanned so far.
    using Progress = std::function<void(const std::string& path, int filesDone)>;

    // Length in microseconds of period list entry index (1 minute to 1
    // night); any other index gives one minute.
    static VRT64 GetPeriodLength(int index);
    // The shown texts of the period list, in index order.
    static const std::vector<std::string>& PeriodNames();

    Outcome Run(const VRscanSettings& settings, const std::atomic<bool>* stop = nullptr, const Progress& progress = {});

    // Failure text of the last run (empty after Done and Stopped).
    const std::string& GetMessage() const { return message; }
    // What the writers and the engine reported during the last run, in
    // order (a filter refused, recordings not read); the outputs not written
    // are in GetNotWritten.
    const std::vector<std::string>& GetWarnings() const { return warnings; }
    int GetFilesScanned() const { return filesScanned; }
    // Scanned files with at least one call that passed the filter (or a
    // step of the scan).
    int GetFilesPassed() const { return filesPassed; }
    int GetUnreadCount() const { return unreadCount; }
    // Number of result fields of the last run (1 for a filter).
    int GetFieldCount() const { return fieldCount; }
    // The result files written by the last run.
    const std::vector<std::string>& GetOutputPaths() const { return outputPaths; }
    // The result files the last run meant to write and did not (they could
    // not be opened, or a write failed and the old file was kept), each as
    // "<path>: <reason>", in output order. A run that leaves one here did
    // not do all it was asked, whatever its Outcome.
    const std::vector<std::string>& GetNotWritten() const { return notWritten; }

private:
    struct Job;  // one run's state, carried from step to step

    std::string message;
    std::vector<std::string> warnings;
    std::vector<std::string> outputPaths;
    std::vector<std::string> notWritten;
    int filesScanned = 0;
    int filesPassed = 0;
    int unreadCount = 0;
    int fieldCount = 0;
};
