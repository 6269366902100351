/*
 * Feeds one recording through a filter engine and counts the results that pass, the object being
 * both the engine and the receiver of its results. A scan is left to the engine's own RunFile,
 * while a filter file is run by handing over the loaded recording dot by dot. Both ways report
 * through CountPassingCall, which raises the shared count, so Run zeroes it beforehand. Spec and
 * path must both be set before Run.
 */
#include "filtering/FileFilterRunner.h"

#include <cmath>

#include "core/PathString.h"

FileFilterRunner::FileFilterRunner() {
    Clear();
    folder.clear();
    name.clear();
    recording.SetRingSize(kRingSize);
    SetResultCallback(this, &FileFilterRunner::CountPassingCall);
}

FileFilterRunner::~FileFilterRunner() = default;

void FileFilterRunner::Clear() {
    spec.clear();
    path.clear();
    count = 0;
}

void FileFilterRunner::SetFilterSpec(const std::string& text) {
    spec = text;
    SetFilter(text);
    const int mode = GetFilterMode();
    // The engine keeps the filter it was just given; only the spec is dropped, so Run answers
    // kNoSpecOrPath for these modes.
    if (mode != kModeFilterFile && mode != kModeScan) spec.clear();
}

void FileFilterRunner::SetFilePath(const std::string& text) {
    path = text;
    folder = PathString::FolderPart(text);
    name = PathString::NamePart(text);
}

int FileFilterRunner::Run() {
    runError.clear();
    if (spec.empty() || path.empty()) return kNoSpecOrPath;
    count = 0;
    if (GetFilterMode() == kModeScan) {
        if (RunFile(folder, name) < 0) {
            runError = VRfilterSlave::GetRunError();
            return kNotRead;
        }
        return count;
    }
    return RunFilterOnFile();
}

int FileFilterRunner::RunFilterOnFile() {
    // A file that cannot be read is reported, never run with whatever the
    // reader held before.
    if (recording.LoadFile(folder, name) == 1) {
        runError = recording.GetErrorText();
        return kNotRead;
    }
    const int d = recording.GetDivRatio();
    // Both values derived from x are rounded to the nearest whole number: a ratio of 8 makes x
    // 4000000, which gives 13 and 1000.
    const double x = d * 500000.0;
    init(d, recording.GetStartTime(), static_cast<int>(std::trunc(x / 300000 + 0.5)),
         static_cast<int>(std::trunc(x / 4000 + 0.5)));
    ResetRun(0, 0);
    // The program always measures in its legacy mode: with CallMetrics.
    SetUseCallMetrics(1);
    const int n = recording.GetPointCount();
    std::int32_t previous = 0;
    for (int i = 0; i < n; ++i) {
        const std::int32_t t = recording.GetTime(i);
        // The engine wants the gap to the dot before, the first one measured from 0; 64 bits keep
        // the subtraction from overflowing.
        const std::int64_t interval = static_cast<std::int64_t>(t) - previous;
        previous = t;
        InputData(static_cast<int>(interval), static_cast<std::int8_t>(recording.GetStatus(i)), recording.GetAux(i), i);
    }
    // The count is read only after this closing input, so a call that it releases is still
    // included.
    InputData(-1, 0, 0);
    return count;
}

int FileFilterRunner::CountPassingCall(VRfilterSlave* engine, FileFilterRunner* runner) {
    if (engine->GetReleaseKind() > 1) runner->count += 1;
    return 2;
}
