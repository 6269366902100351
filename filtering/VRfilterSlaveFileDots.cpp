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

    // The dots go through in stretches. A stretch keeps the state of
    // InputData and ActFilterSmooth in locals and opens and closes the
    // usual fragments itself; it ends at a dot that needs the engine's own
    // steps (a full ring, the end of input, the first fragment, a fragment
    // after a long gap, a fragment whose sums do not add up), writes the
    // state back for them, and the next stretch reads it again.
    enum class Stop { End, WholeDot, Step };
    if (!Active) return;
    int k = 0;
    for (;;) {
        int head = BufHead;
        int count = BufN;
        int previous = PrevInterval;
        int runCount = RunCount;
        int runLength = RunLength;
        int gap = GapSinceRun;
        int s1 = SumHistory[0], s2 = SumHistory[1], s3 = SumHistory[2];
        int q1 = StatusHistory[0], q2 = StatusHistory[1], q3 = StatusHistory[2];
        int f1 = FreqHistory[0], f2 = FreqHistory[1], f3 = FreqHistory[2];
        std::int32_t duration = OpenFragment.Duration;
        VRT64 now = Now;
        const bool firstSeen = FirstRunSeen != 0;
        int tested1 = 0, tested2 = 0, tested3 = 0;  // the last sums tested for smoothness
        bool tested = false;
        bool stepPass = false;
        Stop stop = Stop::End;
        const int kStart = k;
        for (; k < n; ++k) {
            const int i = intervals[k];
            if (i < 0 || count > kRingSize - 2) {
                stop = Stop::WholeDot;
                break;
            }
            // InputData.
            int v = statuses[k];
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
            count += 1;
            head = Wrap(h + 1);

            // ActFilterSmooth.
            s1 = s2;
            s2 = s3;
            s3 = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
            f1 = f2;
            f2 = f3;
            f3 = f;
            if (useInclude && (f < minInclude || f > maxInclude)) v = 1;
            if (useExclude && minExclude <= f && f <= maxExclude) v = 1;
            q1 = q2;
            q2 = q3;
            q3 = v;
            if (runCount <= 3) {
                ringFlags[h] = 1;
                runCount += 1;
                continue;
            }
            bool pass = i <= longest && minSum <= s3 && s3 <= maxSum && q1 > 1 && q2 > 1 && q3 > 1 &&
                        f1 > 0 && f2 > 0 && f3 > 0;
            if (pass && useMPC) pass = static_cast<std::int64_t>(f3) - f2 < maxRise && static_cast<std::int64_t>(f2) - f1 < maxRise;
            if (pass && useMNC) pass = static_cast<std::int64_t>(f3) - f2 > maxFall && static_cast<std::int64_t>(f2) - f1 > maxFall;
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
                    if (!firstSeen || gap > 5000) {
                        stepPass = true;
                        stop = Stop::Step;
                        break;
                    }
                    // OpenFragmentHere.
                    const int first = Wrap(h - 2);
                    OpenFragment.FirstDot = first;
                    OpenFragment.StartTime = now - s3;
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
                gap = 0;
                ringFlags[h] = 2;
            } else {
                if (runLength > 0) {
                    // CloseFragment: the fragment ended at the dot before.
                    const VRT64 end = now - i;
                    if (static_cast<std::int64_t>(duration) != (end - OpenFragment.StartTime).GetValue()) {
                        stop = Stop::Step;
                        break;
                    }
                    const int last = Wrap(h - 1);
                    CleanupPos = last;
                    VRfilterFragment& closed = FragmentList.emplace_back(OpenFragment);
                    closed.LastDot = last;
                    closed.Duration = duration;
                    closed.EndTime = end;
                    OpenFragment.Clear();
                    duration = 0;
                    runLength = 0;
                    runCount = 2;
                }
                ringFlags[h] = 1;
                gap = SaturateSum(static_cast<std::int64_t>(gap) + i);
            }
            runCount += 1;
        }

        // Write the state back. A stop at a step leaves its dot k taken up
        // to the step, which then counts it.
        const bool took = k > kStart || stop == Stop::Step;
        if (took) {
            const int newest = Wrap(head - 1);
            if (stop == Stop::Step) {
                ringFlags[newest] = static_cast<std::uint8_t>(q3);
                if (runLength > 0) {
                    OpenFragment.LastDot = Wrap(newest - 1);
                    OpenFragment.EndTime = now - previous;
                }
            } else if (runLength > 0) {
                OpenFragment.LastDot = newest;
                OpenFragment.EndTime = now;
            }
            BufHead = head;
            BufN = count;
            PrevInterval = previous;
            RunCount = runCount;
            RunLength = runLength;
            GapSinceRun = gap;
            SumHistory[0] = s1;
            SumHistory[1] = s2;
            SumHistory[2] = s3;
            StatusHistory[0] = q1;
            StatusHistory[1] = q2;
            StatusHistory[2] = q3;
            FreqHistory[0] = f1;
            FreqHistory[1] = f2;
            FreqHistory[2] = f3;
            LastInterval = previous;
            CurFrequency = f3;
            LastPos = newest;
            PairSum = s3;
            CurStatus = q3;
            OpenFragment.Duration = duration;
            Now = now;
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
