#pragma once
// What the measures bar needs of the active view of its frame to append the
// measures of the shown calls to the measure file: a view that can write
// measures inherits this next to its view base. UI thread only.
#include <string>

class MeasureSaveTarget {
public:
    virtual ~MeasureSaveTarget() = default;
    // Queues the save job that appends the kept calls' measures, under the
    // name callFileName, to the file measurePath (copied into the job).
    virtual void SaveMeasures(const std::string& callFileName, const std::string& measurePath) = 0;
};
