// The filter engine's smoothing step of the filter-file and scan modes
// (every filter but the horseshoe-bat ones): every new dot is tested for a
// smooth frequency trace, and the smooth runs become fragments that the
// call steps take over. InputFileDots is the same step over a piece of
// dots with the per-dot state kept in locals.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/ProgramLog.h"
#include "filtering/SmoothTest.h"
#include "filtering/VRfilterSlave.h"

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
        GapSinceRun = smoothing::Saturate(static_cast<std::int64_t>(GapSinceRun) + LastInterval);
    }
    DotCount += 1;
    RunCount += 1;
}

// ---- the stretch loop ----------------------------------------------------------

namespace {

enum class FileDotStop {
    End,       // the piece or the room in the ring ran out
    WholeDot,  // dot k ends the input: the engine's own InputData
    Step,      // dot k opens or closes a fragment through SmoothStep
    Flush,     // the room for closed fragments ran out
};

// A fragment closed in the loop, on its way to the engine's list.
struct ClosedFragment {
    int first, last, st;
    std::int32_t duration;
    std::int64_t start, end;
};

}  // namespace

struct VRfilterSlave::FileDotRun {
    // The piece.
    const std::int32_t* intervals;
    const std::int32_t* statuses;
    const std::int32_t* frequencies;
    int firstColour;
    // The ring.
    std::int32_t* ringIntervals;
    std::uint8_t* ringFlags;
    std::int32_t* ringColours;
    std::int32_t* ringFrequencies;
    // The limits, the frequency table and the filter.
    std::int64_t minSum, maxSum, tableLow;
    std::uint64_t tableSpan;
    bool tableUsable;
    const std::int32_t* table;
    double numerator;
    bool useInclude, useExclude, useMPC, useMNC;
    std::int64_t minInclude, maxInclude, minExclude, maxExclude, longest, maxRise, maxFall;
    int tolerance;
    // The stretch: dots kStart..kEnd-1 at most; k the next dot on return.
    int k, kStart, kEnd;
    int head, previous, runCount, runLength, s1, s2, s3;
    unsigned ok;  // status above 1 and frequency above 0, bit 0 the newest dot
    std::int32_t duration;
    std::int64_t now, gapFrom;  // the gap is the time since gapFrom
    bool firstSeen;
    int fragmentFirst, fragmentSt;
    std::int64_t fragmentStart;
    int loadedF[3];  // the frequency history before the stretch
    int testedAt;    // the last dot tested for smoothness, -1 none
    FileDotStop stop;
    bool stepPass;
    static constexpr int kClosedRoom = 64;
    int closedCount;
    ClosedFragment closed[kClosedRoom];

    // RunFileDots in the form for the frequencies' source and the filter.
    void Run(bool callerFrequencies, bool bands, bool changeLimits);
};

template <bool kCallerFrequencies, bool kBands, bool kChangeLimits>
void VRfilterSlave::RunFileDots(FileDotRun& run) {
    // Everything in locals: the loop makes no call and writes the ring
    // through byte pointers, so that the state stays in registers as far
    // as they go. The stretch does not pass the ring's end, so that dot
    // kStart + j of the piece is at ring position head + j: one index for
    // the piece and the ring. The dots' intervals and colours go into the
    // ring after the loop, which reads neither.
    const int kStart = run.kStart;
    const int head0 = run.head;
    const std::int32_t* const intervals = run.intervals + kStart;
    const std::int32_t* const statuses = run.statuses + kStart;
    const std::int32_t* const frequencies = kCallerFrequencies ? run.frequencies + kStart : nullptr;
    const int firstColour = run.firstColour + kStart;
    std::int32_t* const ringIntervals = run.ringIntervals + head0;
    std::uint8_t* const ringFlags = run.ringFlags + head0;
    std::int32_t* const ringColours = run.ringColours + head0;
    std::int32_t* const ringFrequencies = run.ringFrequencies + head0;
    // The whole ring, for the positions before the stretch.
    std::uint8_t* const wholeFlags = run.ringFlags;
    const std::int32_t* const wholeColours = run.ringColours;
    const std::int64_t minSum = run.minSum, maxSum = run.maxSum, tableLow = run.tableLow;
    const std::uint64_t tableSpan = run.tableSpan;
    const std::int32_t* const table = run.table;
    const double numerator = run.numerator;
    const bool useInclude = run.useInclude, useExclude = run.useExclude;
    const std::int64_t minInclude = run.minInclude, maxInclude = run.maxInclude;
    const std::int64_t minExclude = run.minExclude, maxExclude = run.maxExclude;
    const std::int64_t longest = run.longest;
    const int tolerance = run.tolerance;
    const bool saturatedIn = minSum <= INT_MAX && INT_MAX <= maxSum;
    const int jEnd = run.kEnd - kStart;
    const bool firstSeen = run.firstSeen;
    int j = run.k - kStart;
    int previous = run.previous, runCount = run.runCount, runLength = run.runLength;
    int s1 = run.s1, s2 = run.s2, s3 = run.s3;
    unsigned ok = run.ok;
    std::int32_t duration = run.duration;
    std::int64_t now = run.now, gapFrom = run.gapFrom;
    int fragmentFirst = run.fragmentFirst, fragmentSt = run.fragmentSt;
    std::int64_t fragmentStart = run.fragmentStart;
    int testedAt = run.testedAt;
    int closedCount = 0;
    FileDotStop stop = FileDotStop::End;
    bool stepPass = false;

    for (; j < jEnd; ++j) {
        const int i = intervals[j];
        if (i < 0) {
            stop = FileDotStop::WholeDot;
            break;
        }
        // InputData.
        now += i;
        const std::int64_t sum = static_cast<std::int64_t>(previous) + i;
        int f;
        if constexpr (kCallerFrequencies) {
            f = frequencies[j];
        } else if (previous != 0 && static_cast<std::uint64_t>(sum - tableLow) <= tableSpan) {
            f = table[sum];
        } else {
            f = 0;
            if (previous != 0 && minSum <= sum && sum <= maxSum && sum > 0)
                f = sum < kPairTableSize && table ? table[sum] : PairFrequency(numerator, sum);
        }
        ringFrequencies[j] = f;
        previous = i;

        // ActFilterSmooth.
        s1 = s2;
        s2 = s3;
        s3 = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
        int v = statuses[j];
        if constexpr (kBands) {
            if (useInclude && (f < minInclude || f > maxInclude)) v = 1;
            if (useExclude && minExclude <= f && f <= maxExclude) v = 1;
        }
        ok = ((ok << 1) | static_cast<unsigned>((f > 0) & (v > 1))) & 7;
        if (runCount <= 3) {
            ringFlags[j] = 1;
            runCount += 1;
            gapFrom += i;  // these dots add nothing to the gap
            continue;
        }
        // A dot whose own frequency the engine worked out has a pair sum
        // within the limits: only a sum past the int range needs a look.
        bool pass = ok == 7 && i <= longest &&
                    (kCallerFrequencies ? minSum <= s3 && s3 <= maxSum : sum <= INT_MAX || saturatedIn);
        if (kChangeLimits && pass) {
            // The two dots before, from the ring once this stretch fed them.
            const std::int64_t f2 = j >= 1 ? ringFrequencies[j - 1] : run.loadedF[2];
            const std::int64_t f1 = j >= 2 ? ringFrequencies[j - 2] : run.loadedF[1 + j];
            if (run.useMPC) pass = f - f2 < run.maxRise && f2 - f1 < run.maxRise;
            if (pass && run.useMNC) pass = f - f2 > run.maxFall && f2 - f1 > run.maxFall;
        }
        if (pass) {
            const std::int64_t m = (static_cast<std::int64_t>(s1) + s3) >> 1;
            pass = (std::llabs(s2 - m) << 6) < ((m * tolerance) >> 4);
            testedAt = kStart + j;
        }
        // SmoothStep, for the fragment that grows, opens or closes as usual.
        if (pass) {
            if (runLength == 0) {
                if (!firstSeen || now - i - gapFrom > 5000) {
                    stepPass = true;
                    stop = FileDotStop::Step;
                    break;
                }
                // OpenFragmentHere.
                const int h = head0 + j;
                fragmentFirst = Wrap(h - 2);
                fragmentStart = now - s3;
                fragmentSt = j >= 4 ? firstColour + j - 4 : wholeColours[Wrap(h - 4)];
                duration = s3;
                runLength = 1;
                wholeFlags[fragmentFirst] = 2;
                wholeFlags[Wrap(h - 1)] = 2;
            } else {
                // Wraps only past 35 minutes of one fragment; the close
                // check then stops the engine instead of trusting a wrong
                // duration.
                duration = static_cast<std::int32_t>(static_cast<std::int64_t>(duration) + i);
            }
            gapFrom = now;
            ringFlags[j] = 2;
        } else {
            ringFlags[j] = 1;
            if (runLength > 0) {
                // CloseFragment: the fragment ended at the dot before.
                const std::int64_t end = now - i;
                if (static_cast<std::int64_t>(duration) != end - fragmentStart) {
                    stop = FileDotStop::Step;
                    break;
                }
                run.closed[closedCount] = {fragmentFirst, Wrap(head0 + j - 1), fragmentSt, duration, fragmentStart, end};
                closedCount += 1;
                duration = 0;
                runLength = 0;
                runCount = 3;
                gapFrom = end;
                if (closedCount == FileDotRun::kClosedRoom) {
                    ++j;
                    stop = FileDotStop::Flush;
                    break;
                }
                continue;
            }
        }
        runCount += 1;
    }

    // A stop at a step has fed its dot.
    const int fed = j + (stop == FileDotStop::Step ? 1 : 0);
    std::memcpy(ringIntervals, intervals, static_cast<std::size_t>(fed) * sizeof(std::int32_t));
    for (int c = 0; c < fed; ++c) ringColours[c] = firstColour + c;
    run.k = kStart + j;
    run.head = Wrap(head0 + fed);
    run.previous = previous;
    run.runCount = runCount;
    run.runLength = runLength;
    run.s1 = s1;
    run.s2 = s2;
    run.s3 = s3;
    run.ok = ok;
    run.duration = duration;
    run.now = now;
    run.gapFrom = gapFrom;
    run.fragmentFirst = fragmentFirst;
    run.fragmentSt = fragmentSt;
    run.fragmentStart = fragmentStart;
    run.testedAt = testedAt;
    run.closedCount = closedCount;
    run.stop = stop;
    run.stepPass = stepPass;
}

void VRfilterSlave::FileDotRun::Run(bool callerFrequencies, bool bands, bool changeLimits) {
    using Step = void (*)(FileDotRun&);
    static constexpr Step kForms[8] = {
        &RunFileDots<false, false, false>, &RunFileDots<false, false, true>, &RunFileDots<false, true, false>,
        &RunFileDots<false, true, true>,   &RunFileDots<true, false, false>, &RunFileDots<true, false, true>,
        &RunFileDots<true, true, false>,   &RunFileDots<true, true, true>,
    };
    kForms[(callerFrequencies ? 4 : 0) + (bands ? 2 : 0) + (changeLimits ? 1 : 0)](*this);
}

void VRfilterSlave::InputFileDots(int n, const std::int32_t* intervals, const std::int32_t* statuses,
                                  const std::int32_t* frequencies, int firstColour) {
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

    FileDotRun run;
    run.intervals = intervals;
    run.statuses = statuses;
    run.frequencies = frequencies;
    run.firstColour = firstColour;
    run.ringIntervals = Intervals.data();
    run.ringFlags = DotFlags.data();
    run.ringColours = Colours.data();
    run.ringFrequencies = Frequencies.data();
    run.minSum = MinPairSum;
    run.maxSum = MaxPairSum;
    run.table = PairFrequencies;
    run.numerator = Numerator;
    run.tableLow = std::max<std::int64_t>(run.minSum, 1);
    const std::int64_t tableHigh = run.table ? std::min<std::int64_t>(run.maxSum, kPairTableSize - 1) : 0;
    run.tableUsable = tableHigh >= run.tableLow;
    run.tableSpan = run.tableUsable ? static_cast<std::uint64_t>(tableHigh - run.tableLow) : 0;
    // Without a usable table no sum lies in its span: each falls below
    // the low end, which makes the unsigned distance huge.
    if (!run.tableUsable) run.tableLow = std::int64_t{1} << 40;
    run.useInclude = Filter.useinclude != 0;
    run.minInclude = Filter.mininclude;
    run.maxInclude = Filter.maxinclude;
    run.useExclude = Filter.useexclude != 0;
    run.minExclude = Filter.minexclude;
    run.maxExclude = Filter.maxexclude;
    run.longest = Filter.Tforcalls;
    run.useMPC = Filter.useMPC != 0;
    run.maxRise = Filter.maxposchg;
    run.useMNC = Filter.useMNC != 0;
    run.maxFall = Filter.maxnegchg;
    run.tolerance = Filter.smooth;
    const bool bands = run.useInclude || run.useExclude;
    const bool changeLimits = run.useMPC || run.useMNC;
    auto banded = [&](int v, int f) {
        if (run.useInclude && (f < run.minInclude || f > run.maxInclude)) v = 1;
        if (run.useExclude && run.minExclude <= f && f <= run.maxExclude) v = 1;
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
    // read back from the ring and the input when the state is written, as
    // are the sums last tested for smoothness. The gap since the last
    // fragment is kept as the time it started from.
    int k = 0;
    for (;;) {
        const int kStart = k;
        const int count0 = BufN;
        const int loadedQ[3] = {StatusHistory[0], StatusHistory[1], StatusHistory[2]};
        const int loadedS[3] = {SumHistory[0], SumHistory[1], SumHistory[2]};
        const int loadedPrevious = PrevInterval;
        run.k = kStart;
        run.kStart = kStart;
        // The dot whose turn finds the ring full.
        const int kFull = count0 > kRingSize - 2 ? kStart : kStart + (kRingSize - 1 - count0);
        // The dot that would pass the ring's end starts the next stretch.
        const int kRingEnd = kStart + (kRingSize - BufHead);
        run.kEnd = std::min({n, kFull, kRingEnd});
        run.head = BufHead;
        run.previous = loadedPrevious;
        run.runCount = RunCount;
        run.runLength = RunLength;
        run.s1 = loadedS[0];
        run.s2 = loadedS[1];
        run.s3 = loadedS[2];
        run.ok = 0;
        for (int j = 0; j < 3; ++j) {
            run.loadedF[j] = FreqHistory[j];
            run.ok = (run.ok << 1) | static_cast<unsigned>(loadedQ[j] > 1 && run.loadedF[j] > 0);
        }
        run.duration = OpenFragment.Duration;
        run.now = Now.GetValue();
        run.gapFrom = run.now - GapSinceRun;
        run.firstSeen = FirstRunSeen != 0;
        run.fragmentFirst = OpenFragment.FirstDot;
        run.fragmentSt = OpenFragment.st;
        run.fragmentStart = OpenFragment.StartTime.GetValue();
        run.testedAt = -1;
        run.Run(frequencies != nullptr, bands, changeLimits);
        k = run.k;
        FileDotStop stop = run.stop;
        if (stop == FileDotStop::End && k < n)
            stop = k == kFull ? FileDotStop::WholeDot  // the ring is full
                              : FileDotStop::Flush;    // at the ring's end: go on from its start

        // The fragments closed on the way join the list.
        for (int c = 0; c < run.closedCount; ++c) {
            const ClosedFragment& f = run.closed[c];
            VRfilterFragment& added = FragmentList.emplace_back();
            added.FirstDot = f.first;
            added.LastDot = f.last;
            added.st = f.st;
            added.Duration = f.duration;
            added.StartTime = VRT64(f.start);
            added.EndTime = VRT64(f.end);
            CleanupPos = f.last;
        }

        // Write the state back. A stop at a step leaves its dot k fed and
        // tested, and the step then counts it.
        const int fed = k - kStart + (stop == FileDotStop::Step ? 1 : 0);
        if (fed > 0) {
            const int head = run.head;
            const int newest = Wrap(head - 1);
            const int lastInterval = run.previous;
            // The time up to the last dot done.
            const std::int64_t done = stop == FileDotStop::Step ? run.now - lastInterval : run.now;
            // Dot kStart + j of the stretch is at ring position head - fed + j.
            auto at = [&](int j) { return Wrap(head - fed + j); };
            int fh[3] = {run.loadedF[0], run.loadedF[1], run.loadedF[2]};
            int qh[3] = {loadedQ[0], loadedQ[1], loadedQ[2]};
            for (int j = std::max(0, fed - 3); j < fed; ++j) {
                fh[0] = fh[1];
                fh[1] = fh[2];
                fh[2] = Frequencies[at(j)];
                qh[0] = qh[1];
                qh[1] = qh[2];
                qh[2] = banded(statuses[kStart + j], fh[2]);
            }
            if (run.testedAt >= 0) {
                // The pair sums of the tested dot and the two before it.
                auto pairSum = [&](int j) {
                    if (j < 0) return loadedS[3 + j];
                    const std::int64_t before = j == 0 ? loadedPrevious : Intervals[at(j - 1)];
                    return static_cast<int>(std::min<std::int64_t>(before + Intervals[at(j)], INT_MAX));
                };
                const int t = run.testedAt - kStart;
                const smoothing::Result r = smoothing::Test(pairSum(t - 2), pairSum(t - 1), pairSum(t), run.tolerance);
                Mid = r.mid;
                Deviation = r.deviation;
                Limit = r.limit;
            }
            if (run.runLength > 0) {
                OpenFragment.FirstDot = run.fragmentFirst;
                OpenFragment.st = run.fragmentSt;
                OpenFragment.StartTime = VRT64(run.fragmentStart);
                OpenFragment.LastDot = stop == FileDotStop::Step ? Wrap(newest - 1) : newest;
                OpenFragment.EndTime = VRT64(done);
            } else if (run.closedCount > 0) {
                OpenFragment.Clear();
            }
            if (stop == FileDotStop::Step) DotFlags[newest] = static_cast<std::uint8_t>(qh[2]);
            BufHead = head;
            BufN = count0 + fed;
            PrevInterval = lastInterval;
            RunCount = run.runCount;
            RunLength = run.runLength;
            const std::int64_t gap = done - run.gapFrom;
            GapSinceRun = gap > INT_MAX ? INT_MAX : static_cast<int>(gap);
            SumHistory[0] = run.s1;
            SumHistory[1] = run.s2;
            SumHistory[2] = run.s3;
            StatusHistory[0] = qh[0];
            StatusHistory[1] = qh[1];
            StatusHistory[2] = qh[2];
            FreqHistory[0] = fh[0];
            FreqHistory[1] = fh[1];
            FreqHistory[2] = fh[2];
            LastInterval = lastInterval;
            CurFrequency = fh[2];
            LastPos = newest;
            PairSum = run.s3;
            CurStatus = qh[2];
            OpenFragment.Duration = run.duration;
            Now = VRT64(run.now);
            DotCount += k - kStart;
        }

        switch (stop) {
        case FileDotStop::End:
            return;
        case FileDotStop::Flush:
            continue;
        case FileDotStop::WholeDot:
            if (frequencies)
                InputData(intervals[k], statuses[k], frequencies[k], firstColour + k);
            else
                InputData(intervals[k], statuses[k], firstColour + k);
            break;
        case FileDotStop::Step:
            SmoothStep(run.stepPass);
            break;
        }
        if (!Active) return;
        ++k;
    }
}
