// The filter engine's smoothing step of the filter-file and scan modes
// (every filter but the horseshoe-bat ones): every new dot is tested for a
// smooth frequency trace, and the smooth runs become fragments that the
// call steps take over. InputFileDots is the same step over a piece of
// dots with the per-dot state kept in locals.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/ProgramLog.h"
#include "filtering/VRfilterSlave.h"

namespace {

int SaturateSum(std::int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The smoothness test of three pair sums (oldest first) with tolerance t;
// mid, deviation and limit saturated into the int range.
struct SmoothValues {
    int mid, deviation, limit;
};

inline SmoothValues SmoothTestValues(std::int64_t s1, std::int64_t s2, std::int64_t s3, int t) {
    const std::int64_t mid = (s1 + s3) >> 1;
    const std::int64_t dev = std::llabs(s2 - mid) << 6;
    const std::int64_t lim = (mid * t) >> 4;
    return {SaturateSum(mid), SaturateSum(dev), SaturateSum(lim)};
}

}  // namespace

void VRfilterSlave::OpenFragmentHere() {
    const int h = BufHead;
    OpenFragment.FirstDot = Wrap(h - 3);
    OpenFragment.StartTime = Now - SumHistory[2];
    OpenFragment.EndTime = Now;
    OpenFragment.st = Colours[Wrap(h - 5)];
    OpenFragment.Duration = SumHistory[2];
    RunLength = 1;
    DotFlags[Wrap(h - 3)] = 2;
    DotFlags[Wrap(h - 2)] = 2;
}

bool VRfilterSlave::CloseFragment() {
    const VRT64 span = OpenFragment.EndTime - OpenFragment.StartTime;
    if (static_cast<std::int64_t>(OpenFragment.Duration) != span.GetValue()) {
        Notify("Program bug detected in ActFilterSmooth\n\nAborting process");
        Active = 0;
        return false;
    }
    CleanupPos = OpenFragment.LastDot;
    AddFragment();
    OpenFragment.Clear();
    RunLength = 0;
    RunCount = 2;
    return true;
}

void VRfilterSlave::ActFilterSmooth() {
    const int newest = Wrap(BufHead - 1);
    ShiftSums();
    FreqHistory[0] = FreqHistory[1];
    FreqHistory[1] = FreqHistory[2];
    FreqHistory[2] = CurFrequency;

    const int f3 = FreqHistory[2];
    if (Filter.useinclude && (f3 < Filter.mininclude || f3 > Filter.maxinclude)) CurStatus = 1;
    if (Filter.useexclude && Filter.minexclude <= f3 && f3 <= Filter.maxexclude) CurStatus = 1;
    StatusHistory[0] = StatusHistory[1];
    StatusHistory[1] = StatusHistory[2];
    StatusHistory[2] = CurStatus;
    DotFlags[newest] = static_cast<std::uint8_t>(CurStatus);

    if (Filter.IsHorseshoeBat) {
        HorseshoeSmooth();
        return;
    }

    if (RunCount <= 3) {
        DotFlags[newest] = 1;
        DotCount += 1;
        RunCount += 1;
        return;
    }

    const int s3 = SumHistory[2];
    const std::int64_t f1 = FreqHistory[0];
    const std::int64_t f2 = FreqHistory[1];
    bool pass = LastInterval <= Filter.Tforcalls && MinPairSum <= s3 && s3 <= MaxPairSum &&
                StatusHistory[0] > 1 && StatusHistory[1] > 1 && StatusHistory[2] > 1 && f1 > 0 &&
                f2 > 0 && f3 > 0;
    if (pass && Filter.useMPC)
        pass = f3 - f2 < Filter.maxposchg && f2 - f1 < Filter.maxposchg;
    if (pass && Filter.useMNC)
        pass = f3 - f2 > Filter.maxnegchg && f2 - f1 > Filter.maxnegchg;
    if (pass) pass = IsSmooth(Filter.smooth);
    SmoothStep(pass);
}

void VRfilterSlave::SmoothStep(bool pass) {
    const int newest = Wrap(BufHead - 1);
    if (pass) {
        if (RunLength > 0) {
            // Wraps only past 35 minutes of one fragment; the close check
            // then stops the engine instead of trusting a wrong duration.
            OpenFragment.Duration = static_cast<std::int32_t>(
                static_cast<std::int64_t>(OpenFragment.Duration) + LastInterval);
        } else {
            OpenFragmentHere();
            if (FirstRunSeen == 0) {
                FirstRunSeen = 1;
                if (BufN - 3 > 0) {
                    const int k = BufN - 3;
                    ReleaseDots(k, 1);
                    LogFlowF(0, "  SinkNdots %d, BufN %d, BufTail %d", k, BufN, BufTail);
                }
            } else if (GapSinceRun > 5000) {
                ParseFragments();
            }
        }
        GapSinceRun = 0;
        OpenFragment.LastDot = newest;
        OpenFragment.EndTime = Now;
        DotFlags[newest] = 2;
    } else {
        if (RunLength > 0 && !CloseFragment()) return;
        DotFlags[newest] = 1;
        GapSinceRun = SaturateSum(static_cast<std::int64_t>(GapSinceRun) + LastInterval);
    }
    DotCount += 1;
    RunCount += 1;
}
void VRfilterSlave::InputFileDots(int n, const std::int32_t* intervals, const std::int32_t* statuses,
                                  const std::int32_t* frequencies, int firstColour) {
    // The filter's numbers in locals: the flag stores below go through a
    // byte pointer, which would otherwise make every member a fresh load.
    const bool useInclude = Filter.useinclude != 0;
    const std::int64_t minInclude = Filter.mininclude;
    const std::int64_t maxInclude = Filter.maxinclude;
    const bool useExclude = Filter.useexclude != 0;
    const std::int64_t minExclude = Filter.minexclude;
    const std::int64_t maxExclude = Filter.maxexclude;
    const std::int64_t longest = Filter.Tforcalls;
    const bool useMPC = Filter.useMPC != 0;
    const std::int64_t maxRise = Filter.maxposchg;
    const bool useMNC = Filter.useMNC != 0;
    const std::int64_t maxFall = Filter.maxnegchg;
    const int tolerance = Filter.smooth;

    std::int32_t* const ringIntervals = Intervals.data();
    std::uint8_t* const ringFlags = DotFlags.data();
    std::int32_t* const ringColours = Colours.data();
    std::int32_t* const ringFrequencies = Frequencies.data();
    const std::int64_t minSum = MinPairSum;
    const std::int64_t maxSum = MaxPairSum;
    const std::int32_t* const table = PairFrequencies;
    const double numerator = Numerator;
    const std::int64_t tableLow = std::max<std::int64_t>(minSum, 1);
    const std::int64_t tableHigh = table ? std::min<std::int64_t>(maxSum, kPairTableSize - 1) : 0;
    const std::uint64_t tableSpan = tableHigh >= tableLow ? static_cast<std::uint64_t>(tableHigh - tableLow) : 0;
    const bool tableUsable = tableHigh >= tableLow;

    // The status a dot keeps once the frequency bands have seen it.
    auto banded = [&](int v, int f) {
        if (useInclude && (f < minInclude || f > maxInclude)) v = 1;
        if (useExclude && minExclude <= f && f <= maxExclude) v = 1;
        return v;
    };

    // The dots go through in stretches. A stretch keeps the state of
    // InputData and ActFilterSmooth in locals and opens and closes the
    // usual fragments itself; it ends at a dot that needs the engine's own
    // steps (a full ring, the end of input, the first fragment, a fragment
    // after a long gap, a fragment whose sums do not add up), writes the
    // state back for them, and the next stretch reads it again.
    //
    // In the loop the three newest dots' statuses and frequencies are only
    // three bits (status above 1 and frequency above 0); the values are
    // read back from the ring and the input when the state is written.
    // The gap since the last fragment is kept as the time it started from.
    enum class Stop { End, WholeDot, Step };
    if (!Active) return;
    // Far from the ends of the time range the running time cannot overflow
    // within a piece; elsewhere (never in a real recording) every dot takes
    // the engine's own steps.
    constexpr std::int64_t kTimeRoom = std::int64_t{1} << 62;
    if (Now.GetValue() >= kTimeRoom || Now.GetValue() <= -kTimeRoom) {
        for (int k = 0; k < n && Active; ++k) {
            if (frequencies)
                InputData(intervals[k], statuses[k], frequencies[k], firstColour + k);
            else
                InputData(intervals[k], statuses[k], firstColour + k);
        }
        return;
    }
    int k = 0;
    for (;;) {
        const int kStart = k;
        int head = BufHead;
        const int count0 = BufN;
        int previous = PrevInterval;
        int runCount = RunCount;
        int runLength = RunLength;
        int s1 = SumHistory[0], s2 = SumHistory[1], s3 = SumHistory[2];
        const int loadedF[3] = {FreqHistory[0], FreqHistory[1], FreqHistory[2]};
        const int loadedQ[3] = {StatusHistory[0], StatusHistory[1], StatusHistory[2]};
        unsigned ok = 0;  // bit 2 the oldest of the three dots, bit 0 the newest
        for (int j = 0; j < 3; ++j) ok = (ok << 1) | static_cast<unsigned>(loadedQ[j] > 1 && loadedF[j] > 0);
        std::int32_t duration = OpenFragment.Duration;
        const std::int64_t now0 = Now.GetValue();
        std::int64_t now = now0;
        std::int64_t gapFrom = now0 - GapSinceRun;
        const bool firstSeen = FirstRunSeen != 0;
        int tested1 = 0, tested2 = 0, tested3 = 0;  // the last sums tested for smoothness
        bool tested = false;
        bool stepPass = false;
        Stop stop = Stop::End;
        // The dot whose turn finds the ring full.
        const int kFull = count0 > kRingSize - 2 ? kStart : kStart + (kRingSize - 1 - count0);
        const int kEnd = std::min(n, kFull);
        for (; k < kEnd; ++k) {
            const int i = intervals[k];
            if (i < 0) {
                stop = Stop::WholeDot;
                break;
            }
            // InputData.
            const int h = head;
            ringIntervals[h] = i;
            ringColours[h] = firstColour + k;
            now += i;
            const std::int64_t sum = static_cast<std::int64_t>(previous) + i;
            int f;
            if (frequencies) {
                f = frequencies[k];
            } else if (tableUsable && previous != 0 &&
                       static_cast<std::uint64_t>(sum - tableLow) <= tableSpan) {
                f = table[sum];
            } else {
                f = 0;
                if (previous != 0 && minSum <= sum && sum <= maxSum && sum > 0)
                    f = sum < kPairTableSize && table ? table[sum] : PairFrequency(numerator, sum);
            }
            ringFrequencies[h] = f;
            previous = i;
            head = Wrap(h + 1);

            // ActFilterSmooth.
            s1 = s2;
            s2 = s3;
            s3 = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
            ok = ((ok << 1) | static_cast<unsigned>(f > 0 && banded(statuses[k], f) > 1)) & 7;
            if (runCount <= 3) {
                ringFlags[h] = 1;
                runCount += 1;
                gapFrom += i;  // these dots add nothing to the gap
                continue;
            }
            bool pass = ok == 7 && i <= longest && minSum <= s3 && s3 <= maxSum;
            if (pass && (useMPC || useMNC)) {
                // The two dots before, from the ring once this stretch fed them.
                const int taken = k - kStart;
                const std::int64_t f2 = taken >= 1 ? ringFrequencies[Wrap(h - 1)] : loadedF[2];
                const std::int64_t f1 = taken >= 2 ? ringFrequencies[Wrap(h - 2)] : loadedF[1 + taken];
                if (useMPC) pass = f - f2 < maxRise && f2 - f1 < maxRise;
                if (pass && useMNC) pass = f - f2 > maxFall && f2 - f1 > maxFall;
            }
            if (pass) {
                const std::int64_t m = (static_cast<std::int64_t>(s1) + s3) >> 1;
                pass = (std::llabs(s2 - m) << 6) < ((m * tolerance) >> 4);
                tested1 = s1;
                tested2 = s2;
                tested3 = s3;
                tested = true;
            }
            // SmoothStep, for the fragment that grows, opens or closes as usual.
            if (pass) {
                if (runLength == 0) {
                    if (!firstSeen || now - i - gapFrom > 5000) {
                        stepPass = true;
                        stop = Stop::Step;
                        break;
                    }
                    // OpenFragmentHere.
                    const int first = Wrap(h - 2);
                    OpenFragment.FirstDot = first;
                    OpenFragment.StartTime = VRT64(now - s3);
                    OpenFragment.st = ringColours[Wrap(h - 4)];
                    duration = s3;
                    runLength = 1;
                    ringFlags[first] = 2;
                    ringFlags[Wrap(h - 1)] = 2;
                } else {
                    // Wraps only past 35 minutes of one fragment; the close
                    // check then stops the engine instead of trusting a
                    // wrong duration.
                    duration = static_cast<std::int32_t>(static_cast<std::int64_t>(duration) + i);
                }
                gapFrom = now;
                ringFlags[h] = 2;
            } else {
                if (runLength > 0) {
                    // CloseFragment: the fragment ended at the dot before.
                    const std::int64_t end = now - i;
                    if (static_cast<std::int64_t>(duration) != end - OpenFragment.StartTime.GetValue()) {
                        stop = Stop::Step;
                        break;
                    }
                    const int last = Wrap(h - 1);
                    CleanupPos = last;
                    VRfilterFragment& closed = FragmentList.emplace_back(OpenFragment);
                    closed.LastDot = last;
                    closed.Duration = duration;
                    closed.EndTime = VRT64(end);
                    OpenFragment.Clear();
                    duration = 0;
                    runLength = 0;
                    runCount = 2;
                    gapFrom = end;
                }
                ringFlags[h] = 1;
            }
            runCount += 1;
        }
        if (stop == Stop::End && k < n) stop = Stop::WholeDot;  // the ring is full

        // Write the state back. A stop at a step leaves its dot k fed and
        // tested, and the step then counts it.
        const int fed = k - kStart + (stop == Stop::Step ? 1 : 0);
        if (fed > 0) {
            const int newest = Wrap(head - 1);
            const int lastInterval = previous;
            // The time and gap up to the last dot done.
            const std::int64_t done = stop == Stop::Step ? now - lastInterval : now;
            int fh[3] = {loadedF[0], loadedF[1], loadedF[2]};
            int qh[3] = {loadedQ[0], loadedQ[1], loadedQ[2]};
            for (int j = std::max(0, fed - 3); j < fed; ++j) {
                fh[0] = fh[1];
                fh[1] = fh[2];
                fh[2] = ringFrequencies[Wrap(head - fed + j)];
                qh[0] = qh[1];
                qh[1] = qh[2];
                qh[2] = banded(statuses[kStart + j], fh[2]);
            }
            if (stop == Stop::Step) {
                ringFlags[newest] = static_cast<std::uint8_t>(qh[2]);
                if (runLength > 0) {
                    OpenFragment.LastDot = Wrap(newest - 1);
                    OpenFragment.EndTime = VRT64(done);
                }
            } else if (runLength > 0) {
                OpenFragment.LastDot = newest;
                OpenFragment.EndTime = VRT64(done);
            }
            BufHead = head;
            BufN = count0 + fed;
            PrevInterval = previous;
            RunCount = runCount;
            RunLength = runLength;
            const std::int64_t gap = done - gapFrom;
            GapSinceRun = gap > INT_MAX ? INT_MAX : static_cast<int>(gap);
            SumHistory[0] = s1;
            SumHistory[1] = s2;
            SumHistory[2] = s3;
            StatusHistory[0] = qh[0];
            StatusHistory[1] = qh[1];
            StatusHistory[2] = qh[2];
            FreqHistory[0] = fh[0];
            FreqHistory[1] = fh[1];
            FreqHistory[2] = fh[2];
            LastInterval = lastInterval;
            CurFrequency = fh[2];
            LastPos = newest;
            PairSum = s3;
            CurStatus = qh[2];
            OpenFragment.Duration = duration;
            Now = VRT64(now);
            DotCount += k - kStart;
            if (tested) {
                const SmoothValues r = SmoothTestValues(tested1, tested2, tested3, tolerance);
                Mid = r.mid;
                Deviation = r.deviation;
                Limit = r.limit;
            }
        }

        if (stop == Stop::End) return;
        if (stop == Stop::WholeDot) {
            if (frequencies)
                InputData(intervals[k], statuses[k], frequencies[k], firstColour + k);
            else
                InputData(intervals[k], statuses[k], firstColour + k);
        } else {
            SmoothStep(stepPass);
        }
        if (!Active) return;
        ++k;
    }
}
