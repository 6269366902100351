#pragma once
// A scan: an ordered list of steps (VRfilteraction), each naming a filter
// file and what to do with the calls it passes, with the path and name of
// the ".vrs" file the scan lives in.
//
// Scan file: single-byte text, CR LF line ends; line 1
// "Rodorir Scanfile version 2.0", line 2 "by file", then one line per step:
// action, filter file, output label, label mode, separated by TABs.
//
// Result codes of Read and Write: 0 done, -1 no path, -2 the file cannot be
// opened / created (for Write also a target that is not a regular file or is
// write-protected), -3 a file error while reading / writing, and for Read
// -5 a wrong header line or a step line that is not valid (the steps read
// before it stay in the list). Write replaces the file whole: on -2 or -3
// the old file stays as it was.
//
// A plain value, used by one thread at a time.
#include <string>
#include <vector>

#include "filtering/VRfilteraction.h"

class VRfilterscan {
public:
    static constexpr const char* kHeaderLine = "Rodorir Scanfile version 2.0";
    static constexpr const char* kSecondLine = "by file";

    VRfilterscan() = default;
    virtual ~VRfilterscan();

    // path = text; name = the text after its last '/' or '\\' (a leading
    // drive "X:" is dropped too).
    void SetPath(const std::string& text);
    const std::string& GetPath() const { return path; }
    const std::string& GetName() const { return name; }

    // Appends a copy; returns 0.
    int Add(const VRfilteraction& step);
    void RemoveAll() { steps.clear(); }
    int GetCount() const { return static_cast<int>(steps.size()); }
    // index 0..GetCount()-1; another index is a programming error.
    const VRfilteraction& GetAt(int index) const { return steps.at(static_cast<std::size_t>(index)); }
    VRfilteraction& GetAt(int index) { return steps.at(static_cast<std::size_t>(index)); }

    int Read();
    // Writes the header and every step (valid or not), replacing the file.
    int Write() const;

    std::string path;
    std::string name;

private:
    std::vector<VRfilteraction> steps;
};
