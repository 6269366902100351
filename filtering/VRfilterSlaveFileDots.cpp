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
    auto one = [&](int k) {
        if (frequencies)
            InputData(intervals[k], statuses[k], frequencies[k], firstColour + k);
        else
            InputData(intervals[k], statuses[k], firstColour + k);
    };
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

    // The state of InputData, ActFilterSmooth and the open fragment, kept
    // in locals between the dots that open or close a fragment (or fill
    // the ring, or end the input); those run the members' own steps on
    // the state written back, and the locals are read again after them.
    int head = 0, count = 0, previous = 0, runCount = 0, runLength = 0, dots = 0, gap = 0;
    int s1 = 0, s2 = 0, s3 = 0, q1 = 0, q2 = 0, q3 = 0, f1 = 0, f2 = 0, f3 = 0;
    int interval = 0, frequency = 0, newest = 0, pairSumNow = 0, statusNow = 0;
    std::int32_t duration = 0, fragmentLast = 0;
    VRT64 now, fragmentEnd;
    int tested1 = 0, tested2 = 0, tested3 = 0;
    bool tested = false;
    auto load = [&] {
        head = BufHead;
        count = BufN;
        previous = PrevInterval;
        runCount = RunCount;
        runLength = RunLength;
        gap = GapSinceRun;
        s1 = SumHistory[0];
        s2 = SumHistory[1];
        s3 = SumHistory[2];
        q1 = StatusHistory[0];
        q2 = StatusHistory[1];
        q3 = StatusHistory[2];
        f1 = FreqHistory[0];
        f2 = FreqHistory[1];
        f3 = FreqHistory[2];
        interval = LastInterval;
        frequency = CurFrequency;
        newest = LastPos;
        pairSumNow = PairSum;
        statusNow = CurStatus;
        duration = OpenFragment.Duration;
        fragmentLast = OpenFragment.LastDot;
        fragmentEnd = OpenFragment.EndTime;
        now = Now;
        dots = 0;
        tested = false;
    };
    auto store = [&] {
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
        LastInterval = interval;
        CurFrequency = frequency;
        LastPos = newest;
        PairSum = pairSumNow;
        CurStatus = statusNow;
        OpenFragment.Duration = duration;
        OpenFragment.LastDot = fragmentLast;
        OpenFragment.EndTime = fragmentEnd;
        Now = now;
        DotCount += dots;
        if (tested) {
            const SmoothValues r = SmoothTestValues(tested1, tested2, tested3, tolerance);
            Mid = r.mid;
            Deviation = r.deviation;
            Limit = r.limit;
        }
        dots = 0;
        tested = false;
    };

    if (!Active) return;
    load();
    for (int k = 0; k < n; ++k) {
        const int i = intervals[k];
        if (i < 0 || count > kRingSize - 2) {
            store();
            one(k);
            if (!Active) return;
            load();
            continue;
        }
        // InputData.
        int v = statuses[k];
        const int h = head;
        ringIntervals[h] = i;
        ringColours[h] = firstColour + k;
        interval = i;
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
        frequency = f;
        previous = i;
        count += 1;
        newest = h;
        head = Wrap(h + 1);
        pairSumNow = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);

        // ActFilterSmooth.
        s1 = s2;
        s2 = s3;
        s3 = pairSumNow;
        f1 = f2;
        f2 = f3;
        f3 = f;
        if (useInclude && (f < minInclude || f > maxInclude)) v = 1;
        if (useExclude && minExclude <= f && f <= maxExclude) v = 1;
        statusNow = v;
        q1 = q2;
        q2 = q3;
        q3 = v;
        if (runCount <= 3) {
            ringFlags[h] = 1;
            dots += 1;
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
        if (pass && runLength > 0) {
            duration = static_cast<std::int32_t>(static_cast<std::int64_t>(duration) + i);
            gap = 0;
            fragmentLast = h;
            fragmentEnd = now;
            ringFlags[h] = 2;
        } else if (!pass && runLength == 0) {
            ringFlags[h] = 1;
            gap = SaturateSum(static_cast<std::int64_t>(gap) + i);
        } else {
            // A fragment opens or closes: the engine's own step.
            ringFlags[h] = static_cast<std::uint8_t>(v);
            store();
            SmoothStep(pass);
            if (!Active) return;
            load();
            continue;
        }
        dots += 1;
        runCount += 1;
    }
    store();
}
