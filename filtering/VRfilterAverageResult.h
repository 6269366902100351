#pragma once
// Running average of measured calls: sums of the measures of every call
// added, and the means written into a record on request.
//
// A call whose Fc is 0 is not counted. The first call's TBC is never
// averaged (it has no call before it), so the TBC mean has its own count.
// Means are sum / count + 0.5, truncated towards zero (a mean of -1500.7
// gives -1500).
//
// A plain value, used by one thread at a time.
#include <cstdint>

#include "formats/VRfilterResult.h"

class VRfilterAverageResult {
public:
    VRfilterAverageResult() = default;
    virtual ~VRfilterAverageResult();

    void Clear();
    void Add(const VRfilterResult& r);
    // Writes N, Ntbc and the means of Dur, Fc, Tc, Sc, Dc, Fknee, Tknee,
    // Fmean, Fmin, Fmax, Sweep, S1, Pmc, Prev, Next, Qual, Qk and (when a TBC
    // was added) TBC into target; its other fields stay. Does nothing while
    // no call was added.
    void GetAverage(VRfilterResult& target) const;

    std::int32_t GetCallCount() const { return calls; }

private:
    std::int32_t calls = 0;
    std::int32_t tbcCount = 0;
    double Dur = 0, Fc = 0, Tc = 0, Sc = 0, Dc = 0, Fknee = 0, Tknee = 0, Fmean = 0, Fmin = 0, Fmax = 0, Sweep = 0,
           S1 = 0, Pmc = 0, TBC = 0, Prev = 0, Next = 0, Qual = 0, Qk = 0;
};
