// The filter engine's smoothing steps: every new dot goes through the step
// of the engine's mode, which decides whether the newest dots lie on a
// smooth frequency trace, marks them on (2) or off (1), groups smooth dots
// into pulses or fragments, and releases dots that can no longer belong to
// anything.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/ProgramLog.h"
#include "filtering/VRfilterSlave.h"

namespace {

int Saturate(std::int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The smoothness test of three pair sums (oldest first) with tolerance t;
// mid, deviation and limit saturated into the int range.
struct SmoothTest {
    int mid, deviation, limit;
    bool smooth;
};

inline SmoothTest TestSmooth(std::int64_t s1, std::int64_t s2, std::int64_t s3, int t) {
    const std::int64_t mid = (s1 + s3) >> 1;
    const std::int64_t dev = std::llabs(s2 - mid) << 6;
    const std::int64_t lim = (mid * t) >> 4;
    return {Saturate(mid), Saturate(dev), Saturate(lim), dev < lim};
}

}  // namespace

bool VRfilterSlave::IsSmooth(int t) {
    const SmoothTest r = TestSmooth(SumHistory[0], SumHistory[1], SumHistory[2], t);
    Mid = r.mid;
    Deviation = r.deviation;
    Limit = r.limit;
    return r.smooth;
}

void VRfilterSlave::ShiftSums() {
    SumHistory[0] = SumHistory[1];
    SumHistory[1] = SumHistory[2];
    SumHistory[2] = PairSum;
}

void VRfilterSlave::SmoothPass(int t) {
    // Every dot comes through here: the history moves on in locals and the
    // flags are written through one pointer, so that the usual dot (off, or
    // one more on an open run) costs a few compares and stores.
    const int newest = Wrap(BufHead - 1);
    const int s1 = SumHistory[1];
    const int s2 = SumHistory[2];
    const int s3 = PairSum;
    SumHistory[0] = s1;
    SumHistory[1] = s2;
    SumHistory[2] = s3;
    const int q1 = StatusHistory[1];
    const int q2 = StatusHistory[2];
    const int q3 = CurStatus;
    StatusHistory[0] = q1;
    StatusHistory[1] = q2;
    StatusHistory[2] = q3;
    std::uint8_t* const flags = DotFlags.data();
    const int runCount = RunCount;
    DotCount += 1;
    RunCount = runCount + 1;
    if (runCount <= 3) {
        flags[newest] = 1;
        return;
    }
    const bool pass = MinPairSum <= s3 && s3 <= MaxPairSum && ((q1 > 1) & (q2 > 1) & (q3 > 1)) &&
                      IsSmooth(t);
    if (pass) {
        if (RunLength == 0) OpenRun(s3);
        RunLength += 1;
        flags[newest] = 2;
        Result.LastDot = newest;
        Result.EndTime = Now;
    } else {
        if (RunLength > 0) CloseRun();
        flags[newest] = 1;
    }
}

void VRfilterSlave::OpenRun(int s3) {
    const int h = BufHead;
    if (BufN - 3 > 0) ReleaseDots(BufN - 3, 1);
    RunLength = 1;
    Result.st = Colours[Wrap(h - 3)];
    DotFlags[Wrap(h - 3)] = 2;
    DotFlags[Wrap(h - 2)] = 2;
    Result.FirstDot = BufTail;
    Result.StartTime = Now - s3;
    ResultStarted = 1;
}

void VRfilterSlave::CloseRun() {
    if (RunLength >= 5) {
        ResultEnded = 1;
        if (MeasureCalls) MeasureCall(Result);
        SendResult();
    } else {
        // Short runs stay on; only the newest dot waits.
        ReleaseDots(BufN - 1, 2);
    }
    RunLength = 0;
    RunCount = 3;  // two dots of history, and the one that ended the run
}

void VRfilterSlave::GroupPulses() {
    const int newest = Wrap(BufHead - 1);
    const bool valid = CurFrequency > 0 && CurStatus > 1;
    if (valid) {
        if (RunLength == 0) OpenPulse();
        RunLength += 1;
        DotFlags[newest] = 2;
        Result.LastDot = newest;
        Result.EndTime = Now;
    } else {
        if (RunLength > 0) ClosePulse();
        DotFlags[newest] = 1;
    }
    DotCount += 1;
    RunCount += 1;
}

void VRfilterSlave::OpenPulse() {
    ReleaseDots(Wrap(Wrap(BufHead - 1) - BufTail), 1);
    Result.FirstDot = BufTail;
    Result.st = Colours[BufTail];
    Result.StartTime = Now;
    ResultStarted = 1;
}

void VRfilterSlave::ClosePulse() {
    if (RunLength >= 5) {
        ResultEnded = 1;
        if (MeasureCalls) MeasureCall(Result);
        SendResult();
    } else {
        ReleaseDots(RunLength, 2);
    }
    RunLength = 0;
}

void VRfilterSlave::FlushPlain(int final) {
    int kind = 1;
    if (!final && RunLength > 0) {
        // The run is given up; its dots keep flag 2.
        kind = 2;
        Result.Clear();
        ResultStarted = ResultEnded = 0;
        RunLength = 0;
    }
    ReleaseDots(BufN, kind);
}

void VRfilterSlave::HorseshoeSmooth() {
    const int newest = Wrap(BufHead - 1);
    if (!BandReady) {
        if (Filter.CheckLimits()) {
            // The band may be as wide as the limits make it (a minFc of a
            // few mHz gives pair sums of hours): measuring a call costs
            // what its dots cost, not what the band spans.
            const double n = DivRatio * 1000000000.0;
            BandHigh = Saturate(static_cast<std::int64_t>(std::trunc(n / Filter.minFc + 0.5)));
            BandLow = Saturate(static_cast<std::int64_t>(std::trunc(n / Filter.maxFc + 0.5)));
        } else {
            // Refused limits never reach here through the selection paths;
            // should they, the band is empty and no dot passes.
            BandLow = 1;
            BandHigh = 0;
        }
        BandReady = 1;
    }

    if (RunCount <= 3) {
        DotFlags[newest] = 1;
        DotCount += 1;
        RunCount += 1;
        return;
    }

    auto inBand = [this](int s) { return BandLow <= s && s <= BandHigh; };
    const bool pass = LastInterval <= Filter.Tforcalls && inBand(SumHistory[0]) &&
                      inBand(SumHistory[1]) && inBand(SumHistory[2]) && StatusHistory[0] > 1 &&
                      StatusHistory[1] > 1 && StatusHistory[2] > 1 && FreqHistory[0] > 0 &&
                      FreqHistory[1] > 0 && FreqHistory[2] > 0 && IsSmooth(Filter.smooth);
    if (pass) {
        if (RunLength > 0) {
            OpenFragment.Duration = static_cast<std::int32_t>(
                static_cast<std::int64_t>(OpenFragment.Duration) + LastInterval);
        } else {
            OpenFragmentHere();
            if (FirstRunSeen == 0) {
                FirstRunSeen = 1;
                if (BufN - 3 > 0) ReleaseDots(BufN - 3, 1);
            } else if (GapSinceRun > 5000) {
                ParseHorseshoeFragments();
            }
        }
        GapSinceRun = 0;
        OpenFragment.LastDot = newest;
        OpenFragment.EndTime = Now;
        DotFlags[newest] = 2;
    } else {
        if (RunLength > 0) {
            if (!CloseFragment()) return;
            ParseHorseshoeFragments();
        }
        DotFlags[newest] = 1;
        GapSinceRun = Saturate(static_cast<std::int64_t>(GapSinceRun) + LastInterval);
        if (BufN > 8192) {
            ParseHorseshoeFragments();
            ParseHorseshoeCalls(nullptr, 0);
            ReleaseDots(BufN, 1);
        }
    }
    DotCount += 1;
    RunCount += 1;
}

// ---- input ----------------------------------------------------------------------

void VRfilterSlave::InputData(int i, int v, int c) {
    if (!Active) return;
    if (i < 0) {
        LogFlowF(0, "InputData(int,int,int) final");
        ActOnData(-1);
        return;
    }
    if (BufN > kRingSize - 2) {
        ActOnData(0);
        if (!Active) return;
    }

    const int h = BufHead;
    const int previous = PrevInterval;
    CurStatus = v;
    Intervals[h] = i;
    DotFlags[h] = static_cast<std::uint8_t>(v);
    Colours[h] = c;
    LastInterval = i;
    Now += i;
    // Both intervals are non-negative; the sum saturates rather than wraps.
    const std::int64_t sum = static_cast<std::int64_t>(previous) + i;
    PairSum = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);

    int f = 0;
    if (previous != 0 && MinPairSum <= sum && sum <= MaxPairSum && sum > 0)
        f = sum < kPairTableSize && PairFrequencies ? PairFrequencies[sum] : PairFrequency(Numerator, sum);
    Frequencies[h] = f;
    CurFrequency = f;

    PrevInterval = i;
    BufN += 1;
    LastPos = h;
    BufHead = Wrap(h + 1);
    ActOnData(1);
}

void VRfilterSlave::InputData(int i, int v, int f, int c) {
    if (!Active) return;
    if (i < 0) {
        LogFlowF(0, "InputData(int,int,int,int) final");
        ActOnData(-1);
        return;
    }
    if (Wrap(BufHead - BufTail) != BufN)
        LogFlowF(0, "ERROR BufN = %d, BufTail = %d, BufHead = %d", BufN, BufTail, BufHead);
    if (BufN > kRingSize - 2) {
        LogFlowF(0, "Buffer full, calling ActOnData(0)");
        const int oldTail = BufTail;
        ActOnData(0);
        if (BufTail != oldTail)
            LogFlowF(0, "BufTail changed by ActOnData(0). %d to %d. BufHead was %d.", oldTail,
                     BufTail, BufHead);
    }
    if (!Active) return;

    const int h = BufHead;
    CurStatus = v;
    Intervals[h] = i;
    DotFlags[h] = static_cast<std::uint8_t>(v);
    LastInterval = i;
    Now += i;
    const std::int64_t sum = static_cast<std::int64_t>(PrevInterval) + i;
    PairSum = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
    Frequencies[h] = f;
    CurFrequency = f;

    PrevInterval = i;
    Colours[h] = c;
    BufN += 1;
    LastPos = h;
    BufHead = Wrap(h + 1);
    const int oldTail = BufTail;
    ActOnData(1);
    if (BufTail != oldTail)
        LogFlowF(0, "BufTail changed by ActOnData(1). %d to %d. BufHead was %d.", oldTail, BufTail,
                 h);
}

void VRfilterSlave::ActOnData(int a) {
    if (!Active) return;
    const bool fileModes = !Bypass && FilterMode < 0;
    if (a == 1) {
        if (Bypass)
            SmoothPass(512);
        else if (FilterMode == kModeNone)
            useCallMetrics ? GroupPulses() : SmoothPass(512);
        else if (FilterMode > 0)
            SmoothPass(Tolerance);
        else
            ActFilterSmooth();
    } else if (a == 0) {
        fileModes ? ActFilterCleanup(0) : FlushPlain(0);
    } else if (a == -1) {
        if (!fileModes) {
            FlushPlain(1);
            return;
        }
        ActFilterCleanup(1);
        if (FilterMode == kModeFilterFile) {
            Summary.clear();
            if (PassCount != 0) {
                Summary = FilterName + "\t" + std::to_string(PassCount) + "\n";
                LogFilterF(0, "\nSummary:  \n%s%s", Summary.c_str(),
                           "_______________________________________________________________");
            }
        }
    }
}

void VRfilterSlave::InputDots(int n, const std::int32_t* intervals, const std::int32_t* statuses,
                              const std::int32_t* frequencies, int firstColour) {
    auto one = [&](int k) {
        if (frequencies)
            InputData(intervals[k], statuses[k], frequencies[k], firstColour + k);
        else
            InputData(intervals[k], statuses[k], firstColour + k);
    };
    if (!FlowLoggingEnabled && !Bypass && FilterMode < 0 && !Filter.IsHorseshoeBat) {
        InputFileDots(n, intervals, statuses, frequencies, firstColour);
        return;
    }
    // The modes whose every dot goes through SmoothPass, or GroupPulses.
    // With flow logging on every dot takes InputData, which writes the log.
    const bool pulses = !Bypass && FilterMode == kModeNone && useCallMetrics;
    const bool plain = !FlowLoggingEnabled && (Bypass || FilterMode >= 0);
    if (!plain) {
        for (int k = 0; k < n; ++k) one(k);
        return;
    }
    const int tolerance = !Bypass && FilterMode > 0 ? Tolerance : 512;

    // The state of InputData and SmoothPass in locals; written back before
    // anything else runs (a run opens or ends, the ring is full, the input
    // ends) and read again after it.
    std::int32_t* const ringIntervals = Intervals.data();
    std::uint8_t* const ringFlags = DotFlags.data();
    std::int32_t* const ringColours = Colours.data();
    std::int32_t* const ringFrequencies = Frequencies.data();
    const std::int64_t minSum = MinPairSum;
    const std::int64_t maxSum = MaxPairSum;
    const std::int32_t* const table = PairFrequencies;
    const double numerator = Numerator;
    // The sums whose frequency is in the table and within the limits (an
    // empty span when there is no table).
    const std::int64_t tableLow = std::max<std::int64_t>(minSum, 1);
    const std::int64_t tableHigh = table ? std::min<std::int64_t>(maxSum, kPairTableSize - 1) : 0;
    const std::uint64_t tableSpan = tableHigh >= tableLow ? static_cast<std::uint64_t>(tableHigh - tableLow) : 0;
    const bool tableUsable = tableHigh >= tableLow;

    int head = 0, count = 0, previous = 0, runCount = 0, runLength = 0, dots = 0;
    int s1 = 0, s2 = 0, s3 = 0, q1 = 0, q2 = 0, q3 = 0;
    int interval = 0, frequency = 0, newest = 0, pairSumNow = 0, statusNow = 0;
    int tested1 = 0, tested2 = 0, tested3 = 0;  // the last sums tested for smoothness
    bool tested = false;  // their mid, deviation and limit to be written back
    bool runMoved = false;  // the run's last dot and end time to be written back
    VRT64 now;
    int runLast = 0;
    VRT64 runEnd;
    auto load = [&] {
        head = BufHead;
        count = BufN;
        previous = PrevInterval;
        runCount = RunCount;
        runLength = RunLength;
        s2 = SumHistory[1];
        s3 = SumHistory[2];
        q2 = StatusHistory[1];
        q3 = StatusHistory[2];
        now = Now;
        dots = 0;
        tested = runMoved = false;
    };
    auto store = [&] {
        BufHead = head;
        BufN = count;
        PrevInterval = previous;
        RunCount = runCount;
        RunLength = runLength;
        SumHistory[0] = s1;
        SumHistory[1] = s2;
        SumHistory[2] = s3;
        StatusHistory[0] = q1;
        StatusHistory[1] = q2;
        StatusHistory[2] = q3;
        Now = now;
        DotCount += dots;
        LastInterval = interval;
        CurFrequency = frequency;
        LastPos = newest;
        PairSum = pairSumNow;
        CurStatus = statusNow;
        if (tested) {
            const SmoothTest r = TestSmooth(tested1, tested2, tested3, tolerance);
            Mid = r.mid;
            Deviation = r.deviation;
            Limit = r.limit;
        }
        if (runMoved) {
            Result.LastDot = runLast;
            Result.EndTime = runEnd;
        }
        dots = 0;
        tested = runMoved = false;
    };

    if (!Active) return;
    load();
    // Written back by store() only once a dot has been taken.
    s1 = SumHistory[0];
    q1 = StatusHistory[0];
    interval = LastInterval;
    frequency = CurFrequency;
    newest = LastPos;
    pairSumNow = PairSum;
    statusNow = CurStatus;
    for (int k = 0; k < n; ++k) {
        const int i = intervals[k];
        if (i < 0 || count > kRingSize - 2) {
            store();
            one(k);
            if (!Active) return;
            load();
            s1 = SumHistory[0];
            q1 = StatusHistory[0];
            interval = LastInterval;
            frequency = CurFrequency;
            newest = LastPos;
            pairSumNow = PairSum;
            statusNow = CurStatus;
            continue;
        }
        const int v = statuses[k];
        const int h = head;
        ringIntervals[h] = i;
        ringFlags[h] = static_cast<std::uint8_t>(v);
        ringColours[h] = firstColour + k;
        interval = i;
        now += i;
        const std::int64_t sum = static_cast<std::int64_t>(previous) + i;
        const int pairSum = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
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
        pairSumNow = pairSum;
        statusNow = v;

        if (pulses) {
            // GroupPulses().
            dots += 1;
            runCount += 1;
            if (f > 0 && v > 1) {
                if (runLength == 0) {
                    BufHead = head;
                    BufN = count;
                    Now = now;
                    OpenPulse();
                    count = BufN;
                }
                runLength += 1;
                ringFlags[h] = 2;
                runLast = h;
                runEnd = now;
                runMoved = true;
            } else {
                if (runLength > 0) {
                    BufHead = head;
                    BufN = count;
                    Now = now;
                    RunLength = runLength;
                    if (runMoved) {
                        Result.LastDot = runLast;
                        Result.EndTime = runEnd;
                        runMoved = false;
                    }
                    ClosePulse();
                    count = BufN;
                    runLength = RunLength;
                    if (!Active) {
                        store();
                        return;
                    }
                }
                ringFlags[h] = 1;
            }
            continue;
        }

        // SmoothPass(tolerance).
        s1 = s2;
        s2 = s3;
        s3 = pairSum;
        q1 = q2;
        q2 = q3;
        q3 = v;
        const int rc = runCount;
        dots += 1;
        runCount = rc + 1;
        if (rc <= 3) {
            ringFlags[h] = 1;
            continue;
        }
        bool pass = false;
        if (minSum <= s3 && s3 <= maxSum && ((q1 > 1) & (q2 > 1) & (q3 > 1))) {
            const std::int64_t m = (static_cast<std::int64_t>(s1) + s3) >> 1;
            pass = (std::llabs(s2 - m) << 6) < ((m * tolerance) >> 4);
            tested1 = s1;
            tested2 = s2;
            tested3 = s3;
            tested = true;
        }
        if (pass) {
            if (runLength == 0) {
                // What the opening and the sink can see.
                BufHead = head;
                BufN = count;
                Now = now;
                OpenRun(s3);
                count = BufN;
                runLength = RunLength;
            }
            runLength += 1;
            ringFlags[h] = 2;
            runLast = h;
            runEnd = now;
            runMoved = true;
        } else {
            if (runLength > 0) {
                // What measuring, sending and the sink can see.
                BufHead = head;
                BufN = count;
                Now = now;
                RunLength = runLength;
                RunCount = runCount;
                StatusHistory[0] = q1;
                StatusHistory[1] = q2;
                StatusHistory[2] = q3;
                if (runMoved) {
                    Result.LastDot = runLast;
                    Result.EndTime = runEnd;
                    runMoved = false;
                }
                CloseRun();
                count = BufN;
                runLength = RunLength;
                runCount = RunCount;
                if (!Active) {
                    store();
                    return;
                }
            }
            ringFlags[h] = 1;
        }
    }
    store();
}
