#pragma once
// The report file of the ZCA integrity test, "ZCATestReport.txt" beside the
// tested file. Each run's lines are added after those of the earlier runs;
// the file is replaced whole when the run ends (Commit), so a run that is
// stopped (Abort) leaves the report as it was before the run.
// One thread at a time.
#include <string>

#include "core/FileReplace.h"

class ZCAtestReport {
public:
    static constexpr const char* kName = "ZCATestReport.txt";

    // The report path for a tested file: its folder + kName.
    static std::string PathFor(const std::string& testedFile);

    // Begins a run's copy of the report. False when it cannot be made (the
    // reason is in GetErrorText); nothing is changed then.
    bool Open(const std::string& path);
    bool IsOpen() const { return open_; }
    void WriteLine(const std::string& line);
    // Puts the report with this run's lines in place. False on failure.
    bool Commit();
    // Drops this run's lines; the report stays as it was.
    void Abort();
    const std::string& GetErrorText() const { return error_; }

private:
    FileReplace replace_;
    bool open_ = false;
    bool failed_ = false;
    std::string error_;
};
