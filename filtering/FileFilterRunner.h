#pragma once
// Counts how many calls of one recording pass a filter file or scan: a
// filter engine with the filter spec, the recording's path and the count of the
// last run. The ZC view marks a file when its count is above 0.
//
// Results of Run: the number of passing calls (0 or more); -1 when there is
// no spec (built-in, smoothing-only and missing filters leave none) or no
// path; -2 when the recording cannot be read (GetRunError says why; nothing
// of an earlier file is counted for it).
//
// Runs synchronously on the caller's thread; one thread at a time.
#include <string>

#include "filtering/VRfilterSlave.h"
#include "formats/vyrFile.h"

class FileFilterRunner : public VRfilterSlave {
public:
    static constexpr int kNoSpecOrPath = -1;
    static constexpr int kNotRead = -2;

    FileFilterRunner();
    ~FileFilterRunner() override;

    // Empties spec and path, zeroes the count.
    void Clear();
    // Sets the engine to the filter spec; only a filter file (mode -1) or a scan
    // (mode -2) is kept as the runner's spec.
    void SetFilterSpec(const std::string& text);
    const std::string& GetFilterSpec() const { return spec; }
    // The engine's filter kind (0 none, 1..9 built-in, N + 10 smoothing
    // only, -1 filter file, -2 scan).
    int GetFilterMode() const { return VRfilterSlave::GetFilterMode(); }
    // Path of the filter or scan file in force (empty for none and the
    // built-ins).
    std::string GetFilterPath() const { return FilterPath; }
    // Path of the recording; folder (up to and including the last
    // separator) and name are taken from it.
    void SetFilePath(const std::string& text);
    const std::string& GetFolder() const { return folder; }
    const std::string& GetName() const { return name; }
    int Run();
    int GetCount() const { return count; }
    // Why the last Run gave kNotRead; empty otherwise.
    const std::string& GetRunError() const { return runError; }

private:
    // The sink: one count per batch of a sent call or pulse; answers 2.
    static int CountPassingCall(VRfilterSlave* engine, FileFilterRunner* runner);
    int RunFilterOnFile();

    std::string spec;
    std::string path;
    std::string folder;
    std::string name;
    int count = 0;
    std::string runError;
    vyrFile recording;
};
