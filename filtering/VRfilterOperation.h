#pragma once
// One compiled step of a filter file or scan as the filter engine runs it:
// the step's filter (loaded from its file), what the step starts from
// (Reload: every dot; Subset: the dots the previous step passed; Exclude
// and Keep: the dots no step has passed since the last Reload), its output
// label and the passing calls it counted in its last run.
//
// A plain value, used by one thread at a time.
#include <cstdint>
#include <string>

#include "filtering/VRfilter.h"

class VRfilterOperation {
public:
    VRfilterOperation() = default;
    VRfilterOperation(const VRfilterOperation&) = default;
    VRfilterOperation& operator=(const VRfilterOperation&) = default;
    ~VRfilterOperation() = default;

    // Switches 0, Label empty, Count 0; the filter and its path stay.
    void Reset();

    std::int32_t Count = 0;  // passing calls of the last run (Keep: the running total)
    VRfilter Filter;
    std::string FilterFilePath;  // full path of the step's filter file
    std::int32_t Reload = 0;
    std::int32_t Subset = 0;
    std::int32_t Exclude = 0;
    std::int32_t Keep = 0;
    // 1 when compiled with a measure request; stored for the caller only.
    std::int32_t MeasureFlag = 0;
    std::string Label;  // scan step's output label, or the filter's base name
};
