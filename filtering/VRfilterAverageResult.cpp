/*
 * Adds up the measures of calls and turns the sums into rounded means on request. Add feeds the
 * sums and two counters; GetAverage divides by them without changing them, so a mean can be read
 * midway and more calls added. Clear starts a new run.
 */
#include "filtering/VRfilterAverageResult.h"

#include <cmath>
#include <limits>

namespace {

// mean + 0.5 truncated towards zero, kept inside the int range.
std::int32_t RoundedMean(double sum, std::int32_t count) {
    const double v = std::trunc(sum / count + 0.5);
    // Written as a negated compare so that a NaN also ends here; casting it to an integer would be
    // undefined.
    if (!(v >= std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

}  // namespace

VRfilterAverageResult::~VRfilterAverageResult() = default;

void VRfilterAverageResult::Clear() { *this = VRfilterAverageResult(); }

void VRfilterAverageResult::Add(const VRfilterResult& r) {
    if (r.Fc == 0) return;
    ++calls;
    Dur += r.Dur;
    Fc += r.Fc;
    Tc += r.Tc;
    Sc += r.Sc;
    Dc += r.Dc;
    Fknee += r.Fknee;
    Tknee += r.Tknee;
    Fmean += r.Fmean;
    Fmin += r.Fmin;
    Fmax += r.Fmax;
    Sweep += r.Sweep;
    S1 += r.S1;
    Pmc += r.Pmc;
    Prev += r.Prev;
    Next += r.Next;
    Qual += r.Qual;
    Qk += r.Qk;
    // Tested after the increment, so three counted calls give tbcCount 2; a skipped call does not
    // use up the first place.
    if (calls >= 2) {
        ++tbcCount;
        TBC += r.TBC;
    }
}

void VRfilterAverageResult::GetAverage(VRfilterResult& t) const {
    if (calls == 0) return;
    t.N = calls;
    t.Ntbc = tbcCount;
    t.Dur = RoundedMean(Dur, calls);
    t.Fc = RoundedMean(Fc, calls);
    t.Tc = RoundedMean(Tc, calls);
    t.Sc = RoundedMean(Sc, calls);
    t.Dc = RoundedMean(Dc, calls);
    t.Fknee = RoundedMean(Fknee, calls);
    t.Tknee = RoundedMean(Tknee, calls);
    t.Fmean = RoundedMean(Fmean, calls);
    t.Fmin = RoundedMean(Fmin, calls);
    t.Fmax = RoundedMean(Fmax, calls);
    t.Sweep = RoundedMean(Sweep, calls);
    t.S1 = RoundedMean(S1, calls);
    t.Pmc = RoundedMean(Pmc, calls);
    t.Prev = RoundedMean(Prev, calls);
    t.Next = RoundedMean(Next, calls);
    t.Qual = RoundedMean(Qual, calls);
    t.Qk = RoundedMean(Qk, calls);
    // With one call tbcCount is 0, so the record keeps its old TBC.
    if (tbcCount != 0) t.TBC = RoundedMean(TBC, tbcCount);
}
