// The filter engine's smoothing steps: every new dot goes through the step
// of the engine's mode, which decides whether the newest dots lie on a
// smooth frequency trace, marks them on (2) or off (1), groups smooth dots
// into pulses or fragments, and releases dots that can no longer belong to
// anything.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/ProgramLog.h"
#include "filtering/SmoothTest.h"
#include "filtering/VRfilterSlave.h"
#include "filtering/VRfilterSlaveStretchBits.h"

bool VRfilterSlave::IsSmooth(int t) {
    const smoothing::Result r = smoothing::Test(SumHistory[0], SumHistory[1], SumHistory[2], t);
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
    const bool pass = MinPairSum <= s3 && s3 <= MaxPairSum && ((q1 > 1) & (q2 > 1) & (q3 > 1)) && IsSmooth(t);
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
            BandHigh = smoothing::Saturate(static_cast<std::int64_t>(std::trunc(n / Filter.minFc + 0.5)));
            BandLow = smoothing::Saturate(static_cast<std::int64_t>(std::trunc(n / Filter.maxFc + 0.5)));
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
    const bool pass = LastInterval <= Filter.Tforcalls && inBand(SumHistory[0]) && inBand(SumHistory[1]) &&
                      inBand(SumHistory[2]) && StatusHistory[0] > 1 && StatusHistory[1] > 1 && StatusHistory[2] > 1 &&
                      FreqHistory[0] > 0 && FreqHistory[1] > 0 && FreqHistory[2] > 0 && IsSmooth(Filter.smooth);
    if (pass) {
        if (RunLength > 0) {
            OpenFragment.Duration =
                static_cast<std::int32_t>(static_cast<std::int64_t>(OpenFragment.Duration) + LastInterval);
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
        GapSinceRun = smoothing::Saturate(static_cast<std::int64_t>(GapSinceRun) + LastInterval);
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

    const int f = DotFrequency(previous, sum);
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
            LogFlowF(0, "BufTail changed by ActOnData(0). %d to %d. BufHead was %d.", oldTail, BufTail, BufHead);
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
        LogFlowF(0, "BufTail changed by ActOnData(1). %d to %d. BufHead was %d.", oldTail, BufTail, h);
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
    if (!FlowLoggingEnabled && !Bypass && FilterMode < 0 && !Filter.IsHorseshoeBat) {
        InputFileDots(n, intervals, statuses, frequencies, firstColour);
        return;
    }
    // The modes whose every dot goes through SmoothPass, or GroupPulses.
    // With flow logging on every dot takes InputData, which writes the log.
    if (FlowLoggingEnabled || !(Bypass || FilterMode >= 0)) {
        for (int k = 0; k < n; ++k) {
            if (frequencies)
                InputData(intervals[k], statuses[k], frequencies[k], firstColour + k);
            else
                InputData(intervals[k], statuses[k], firstColour + k);
        }
        return;
    }
    if (!Bypass && FilterMode == kModeNone && useCallMetrics) {
        PulseDots(n, intervals, statuses, frequencies, firstColour);
        return;
    }
    const int tolerance = !Bypass && FilterMode > 0 ? Tolerance : 512;
    if (frequencies)
        SmoothDots<true>(n, intervals, statuses, frequencies, firstColour, tolerance);
    else
        SmoothDots<false>(n, intervals, statuses, nullptr, firstColour, tolerance);
}

// One stretch of SmoothDots: dots 0..len-1 of it at ring positions head on,
// the engine's state as the stretch found it, the bits of its dots, and
// the state of InputData and SmoothPass the walk keeps in locals.
struct VRfilterSlave::SmoothStretch {
    // For the whole call: per stretch, a bit per dot: tested, and passing
    // (see ComputeSmoothBits).
    std::uint64_t testedBits[kRingSize / 64];
    std::uint64_t passBits[kRingSize / 64];
    int tolerance = 0;
    bool keepValues = false;  // intervals and frequencies go to the ring

    int head = 0;
    int len = 0;
    const std::int32_t* iv = nullptr;
    const std::int32_t* sv = nullptr;
    const std::int32_t* fv = nullptr;
    std::uint8_t* ringFlags = nullptr;
    std::int32_t* ringFrequencies = nullptr;
    int prev0 = 0;
    int count0 = 0;
    int dotCount0 = 0;
    int sums0[3] = {};
    int statuses0[3] = {};
    std::int32_t* sums = nullptr;       // dot j's at j + 2
    std::int64_t* groupSums = nullptr;  // the dots' times, see StretchBits::TimeAfter
    std::int64_t start = 0;             // the time before dot 0

    std::int64_t now = 0;
    bool inside = false;
    // RunLength after dot j of a run: j - runBase + 1.
    int runBase = 0;
    // RunCount after dot j: rcBase + j (wrapping as the int count does).
    unsigned rcBase = 0;
    // Outside a run SmoothPass tests no dot before `gate`: four dots
    // after a reset, the second after a close. The dots gateFrom..gate-1
    // (the last such stretch) are not tested even where their bit is
    // set; the statuses' part of the rule is in the bits.
    int gate = 0;
    int gateFrom = 0;
    int released = 0;  // dots the stretch has handed to the sink

    // The time after dot j, kept in `now`; a close asks it twice.
    int nowDot = -1;
    std::int64_t NowAfter(int j) {
        if (j != nowDot) {
            now = StretchBits::TimeAfter(iv, groupSums, start, j);
            nowDot = j;
        }
        return now;
    }
    int PairAt(int x) const { return sums[x + 2]; }

    // The next passing dot from `from` on, or the next failing one; len
    // when there is none before the stretch's end.
    int NextPassing(int from, bool want) const {
        while (from < len) {
            const int w = from >> 6;
            std::uint64_t bits = want ? passBits[w] : ~passBits[w];
            bits &= ~std::uint64_t{0} << (from & 63);
            if (bits != 0) return std::min(len, (w << 6) + std::countr_zero(bits));
            from = (w + 1) << 6;
        }
        return len;
    }

    // The last dot up to `last` that SmoothPass tested, or -1.
    int LastTested(int last) const {
        for (int x = last; x >= 0;) {
            if (x >= gateFrom && x < gate) {
                x = gateFrom - 1;
                continue;
            }
            const int w = x >> 6;
            int lo = w << 6;
            if (gate > lo && gate <= x) lo = gate;
            const std::uint64_t bits =
                testedBits[w] & (~std::uint64_t{0} >> (63 - (x & 63))) & (~std::uint64_t{0} << (lo & 63));
            if (bits != 0) return (w << 6) + 63 - std::countl_zero(bits);
            x = lo - 1;
        }
        return -1;
    }
};

// First every dot of the stretch on its own: its frequency, flag 1, and
// two bits: tested (the pair sum within the limits, the dot and the two
// before it on) and passing (tested and smooth). Whether a dot opens,
// continues or closes a run then follows from the bits alone, found a word
// at a time: no branch per dot depends on the noise.
template <bool GivenFrequencies>
void VRfilterSlave::ComputeSmoothBits(SmoothStretch& s) {
    const int len = s.len;
    std::fill(s.ringFlags, s.ringFlags + len, std::uint8_t{1});
    if (static_cast<int>(StretchSums.size()) < kRingSize + 2) StretchSums.resize(kRingSize + 2);
    if (static_cast<int>(StretchTimes.size()) < kRingSize + 1) StretchTimes.resize(kRingSize + 1);
    s.sums = StretchSums.data();
    s.groupSums = StretchTimes.data();  // four a group of eight dots: half the room of a time a dot
    s.start = Now.GetValue();
    s.sums[0] = s.sums0[1];
    s.sums[1] = s.sums0[2];
    const int words = (len + 63) >> 6;
    std::uint64_t on[kRingSize / 64], within[kRingSize / 64], smooth[kRingSize / 64];
    const StretchBits stretch{
        s.iv,      s.sv,       s.prev0,    PairFrequencies,
        Numerator, MinPairSum, MaxPairSum, s.tolerance,
        s.start,   nullptr,    s.sums,     GivenFrequencies || !s.keepValues ? nullptr : s.ringFrequencies,
        on,        within,     smooth,     s.groupSums};
    stretch.Compute(len);
    if (GivenFrequencies && s.keepValues) std::copy(s.fv, s.fv + len, s.ringFrequencies);
    std::uint64_t onBefore = (s.statuses0[1] > 1 ? 1u : 0u) | (s.statuses0[2] > 1 ? 2u : 0u);
    for (int w = 0; w < words; ++w) {
        const std::uint64_t o = on[w];
        const std::uint64_t three = o & ((o << 1) | (onBefore >> 1)) & ((o << 2) | onBefore);
        s.testedBits[w] = three & within[w];
        s.passBits[w] = three & within[w] & smooth[w];
        onBefore = o >> 62;
    }
}

// Writes every member the stretch keeps in locals, `taken` dots in.
template <bool GivenFrequencies>
[[gnu::always_inline]] inline void VRfilterSlave::StoreSmoothStretch(SmoothStretch& s, int taken) {
    BufN = s.count0 + taken - s.released;
    BufHead = Wrap(s.head + taken);
    const int last = taken - 1;
    Now = VRT64(s.NowAfter(last));
    DotCount = s.dotCount0 + taken;
    PrevInterval = s.iv[last];
    LastInterval = s.iv[last];
    LastPos = Wrap(s.head + last);
    if (s.keepValues) {
        CurFrequency = s.ringFrequencies[last];
    } else if (GivenFrequencies) {
        CurFrequency = s.fv[last];
    } else {
        const int before = last > 0 ? s.iv[last - 1] : s.prev0;
        CurFrequency = DotFrequency(before, std::int64_t{before} + s.iv[last]);
    }
    PairSum = s.PairAt(last);
    CurStatus = s.sv[last];
    for (int d = 0; d < 3; ++d) {
        SumHistory[2 - d] = s.PairAt(last - d);
        StatusHistory[2 - d] = last - d >= 0 ? s.sv[last - d] : s.statuses0[2 - d + taken];
    }
    RunCount = static_cast<int>(s.rcBase + static_cast<unsigned>(last));
    RunLength = s.inside ? taken - s.runBase : 0;
    if (s.inside) {
        Result.LastDot = Wrap(s.head + last);
        Result.EndTime = VRT64(s.now);
    }
    const int testedJ = s.LastTested(last);
    if (testedJ >= 0) {
        const smoothing::Result r =
            smoothing::Test(s.PairAt(testedJ - 2), s.PairAt(testedJ - 1), s.PairAt(testedJ), s.tolerance);
        Mid = r.mid;
        Deviation = r.deviation;
        Limit = r.limit;
    }
}

// Hands the sink k dots as ReleaseDots does; BufN, which the sink does not
// read, is written back with the rest.
void VRfilterSlave::ReleaseSmoothDots(SmoothStretch& s, int k, int kind) {
    if (k <= 0) return;
    SinkNdots = k;
    ReleaseKind = kind;
    if (MaskMode == 1) {
        SinkDots();
    } else {
        SinkFirstColour = Colours[BufTail];
        if (Sink) Sink(this);
    }
    BufTail = Wrap(BufTail + k);
    s.released += k;
}

// The walk over the stretch's dots from the bits: runs open and close
// where SmoothPass would open and close them. False when the engine
// stopped (a call sent ended it).
template <bool GivenFrequencies>
bool VRfilterSlave::WalkSmoothStretch(SmoothStretch& s) {
    const int len = s.len;
    const int head = s.head;
    const int count0 = s.count0;
    std::uint8_t* const ringFlags = s.ringFlags;
    s.now = Now.GetValue();
    s.nowDot = -1;
    s.inside = RunLength > 0;
    s.runBase = -RunLength;
    s.rcBase = static_cast<unsigned>(RunCount) + 1u;
    s.gate = static_cast<int>(std::clamp<std::int64_t>(4 - static_cast<std::int64_t>(RunCount), 0, kRingSize + 4));
    s.gateFrom = 0;
    s.released = 0;

    int j = 0;  // the next dot to take
    while (j < len) {
        if (!s.inside) {
            const int open = s.NextPassing(std::max(j, s.gate), true);
            if (open == len) {
                j = len;
                break;
            }
            // OpenRun: the dots before the run's first leave.
            ReleaseSmoothDots(s, count0 + open + 1 - s.released - 3, 1);
            const int first = Wrap(head + open - 2);
            Result.st = Colours[first];
            DotFlags[first] = 2;
            DotFlags[Wrap(first + 1)] = 2;
            Result.FirstDot = BufTail;
            Result.StartTime = VRT64(s.NowAfter(open)) - s.PairAt(open);
            ResultStarted = 1;
            ringFlags[open] = 2;
            s.runBase = open - 1;
            s.inside = true;
            j = open + 1;
            continue;
        }
        const int close = s.NextPassing(j, false);
        std::fill(ringFlags + j, ringFlags + close, std::uint8_t{2});
        if (close == len) {
            j = len;
            break;
        }
        // CloseRun.
        const int length = close - s.runBase;
        Result.LastDot = Wrap(head + close - 1);
        Result.EndTime = VRT64(s.NowAfter(close) - s.iv[close]);
        if (length >= 5) {
            // Measuring and sending see the engine as SmoothPass leaves
            // it; the stretch goes on after, from what they left. Sending
            // alone reads no more of the state the stretch keeps in locals
            // than the ring's head (and the count of waiting dots from it),
            // and cannot stop the engine: the rest waits for the stretch's
            // end, which writes it all.
            ringFlags[close] = static_cast<std::uint8_t>(s.sv[close]);
            s.inside = false;
            if (MeasureCalls) {
                StoreSmoothStretch<GivenFrequencies>(s, close + 1);
            } else {
                BufHead = Wrap(head + close + 1);
                BufN = count0 + close + 1 - s.released;
            }
            RunLength = length;
            Result.LastDot = Wrap(head + close - 1);
            Result.EndTime = VRT64(s.now - s.iv[close]);
            CloseRun();
            ringFlags[close] = 1;
            if (!Active) return false;
            s.released = count0 + close + 1 - BufN;
        } else {
            // Short runs stay on; only the newest dot waits.
            ReleaseSmoothDots(s, count0 + close + 1 - s.released - 1, 2);
            s.inside = false;
        }
        s.rcBase = 3u - static_cast<unsigned>(close);
        s.gateFrom = close + 1;
        s.gate = close + 2;
        j = close + 1;
    }
    StoreSmoothStretch<GivenFrequencies>(s, len);
    return true;
}

template <bool GivenFrequencies>
void VRfilterSlave::SmoothDots(int n, const std::int32_t* intervals, const std::int32_t* statuses,
                               const std::int32_t* frequencies, int firstColour, int tolerance) {
    auto one = [&](int k) {
        if (GivenFrequencies)
            InputData(intervals[k], statuses[k], frequencies[k], firstColour + k);
        else
            InputData(intervals[k], statuses[k], firstColour + k);
    };
    int negativeAt = -1;       // the first negative interval from k on (n: none)
    int filledTo = 0;          // dots before it are in the ring ...
    int filledPlacement = -1;  // ... at Wrap(position - dot index) == this
    SmoothStretch s;
    s.tolerance = tolerance;
    // The dots' intervals and frequencies go to the ring only for a reader:
    // the measuring of a call, or a sink that reads them.
    s.keepValues = sinkReadsValues || MeasureCalls;
    int k = 0;
    while (k < n) {
        if (!Active) return;
        // What the stretch below does not model takes the engine's own
        // steps a dot at a time: the end of the input, a full ring, a time
        // near the end of its range, and a run open in a state SmoothPass
        // alone does not leave: a run of GroupPulses before a bypass, or a
        // run that outlived an end of input (its dots already released, so
        // that sending it hands over positions no dot has reached yet).
        if (intervals[k] < 0 || BufN > kRingSize - 2 || Now.GetValue() > INT64_MAX - (std::int64_t{kRingSize} << 31) ||
            (RunLength > 0 &&
             (RunCount <= 3 || StatusHistory[1] <= 1 || StatusHistory[2] <= 1 || Result.FirstDot != BufTail))) {
            one(k);
            ++k;
            continue;
        }
        // A stretch of dots that neither fills nor wraps the ring nor holds
        // an end of input. Between the dots where a run opens or closes the
        // state of InputData and SmoothPass stays in locals; those dots hand
        // the sink its batches with the members it reads written first.
        const int head = BufHead;
        if (negativeAt < k) negativeAt = StretchBits::NextEnd(intervals, k, n);
        const int len = std::min({negativeAt - k, kRingSize - 1 - BufN, kRingSize - head});
        s.head = head;
        s.len = len;
        s.iv = intervals + k;
        s.sv = statuses + k;
        s.fv = GivenFrequencies ? frequencies + k : nullptr;
        s.ringFlags = DotFlags.data() + head;
        s.ringFrequencies = Frequencies.data() + head;
        // The stretch's intervals and colours go to the ring ahead of the
        // dots, to the positions no waiting dot holds: a close that sends a
        // call starts the next stretch at the very next position with the
        // very next dot, which finds them there already.
        const int placement = Wrap(head - k);
        const int filledFrom = placement == filledPlacement ? std::clamp(filledTo - k, 0, len) : 0;
        if (filledFrom < len) {
            if (s.keepValues) std::copy(s.iv + filledFrom, s.iv + len, Intervals.data() + head + filledFrom);
            StretchBits::NumberDots(Colours.data() + head + filledFrom, firstColour + k + filledFrom, len - filledFrom);
            filledPlacement = placement;
            filledTo = k + len;
        }

        s.prev0 = PrevInterval;
        s.count0 = BufN;
        s.dotCount0 = DotCount;
        for (int d = 0; d < 3; ++d) {
            s.sums0[d] = SumHistory[d];
            s.statuses0[d] = StatusHistory[d];
        }
        ComputeSmoothBits<GivenFrequencies>(s);
        if (!WalkSmoothStretch<GivenFrequencies>(s)) return;
        k += len;
    }
}

// The state of InputData and GroupPulses that PulseDots keeps in locals.
struct VRfilterSlave::PulseState {
    int head = 0, count = 0, previous = 0, runCount = 0, runLength = 0, dots = 0;
    int s1 = 0, s2 = 0, s3 = 0, q1 = 0, q2 = 0, q3 = 0;
    int interval = 0, frequency = 0, newest = 0, pairSumNow = 0, statusNow = 0;
    bool runMoved = false;  // the run's last dot and end time to be written back
    VRT64 now;
    int runLast = 0;
    VRT64 runEnd;
};

[[gnu::always_inline]] inline void VRfilterSlave::LoadPulseState(PulseState& p) const {
    p.head = BufHead;
    p.count = BufN;
    p.previous = PrevInterval;
    p.runCount = RunCount;
    p.runLength = RunLength;
    p.s1 = SumHistory[0];
    p.s2 = SumHistory[1];
    p.s3 = SumHistory[2];
    p.q1 = StatusHistory[0];
    p.q2 = StatusHistory[1];
    p.q3 = StatusHistory[2];
    p.interval = LastInterval;
    p.frequency = CurFrequency;
    p.newest = LastPos;
    p.pairSumNow = PairSum;
    p.statusNow = CurStatus;
    p.now = Now;
    p.dots = 0;
    p.runMoved = false;
}

[[gnu::always_inline]] inline void VRfilterSlave::StorePulseState(PulseState& p) {
    BufHead = p.head;
    BufN = p.count;
    PrevInterval = p.previous;
    RunCount = p.runCount;
    RunLength = p.runLength;
    SumHistory[0] = p.s1;
    SumHistory[1] = p.s2;
    SumHistory[2] = p.s3;
    StatusHistory[0] = p.q1;
    StatusHistory[1] = p.q2;
    StatusHistory[2] = p.q3;
    Now = p.now;
    DotCount += p.dots;
    LastInterval = p.interval;
    CurFrequency = p.frequency;
    LastPos = p.newest;
    PairSum = p.pairSumNow;
    CurStatus = p.statusNow;
    if (p.runMoved) {
        Result.LastDot = p.runLast;
        Result.EndTime = p.runEnd;
    }
    p.dots = 0;
    p.runMoved = false;
}

void VRfilterSlave::PulseDots(int n, const std::int32_t* intervals, const std::int32_t* statuses,
                              const std::int32_t* frequencies, int firstColour) {
    auto one = [&](int k) {
        if (frequencies)
            InputData(intervals[k], statuses[k], frequencies[k], firstColour + k);
        else
            InputData(intervals[k], statuses[k], firstColour + k);
    };
    // The state of InputData and GroupPulses in locals; written back before
    // anything else runs (a pulse opens or ends, the ring is full, the input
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

    PulseState p;

    if (!Active) return;
    LoadPulseState(p);
    for (int k = 0; k < n; ++k) {
        const int i = intervals[k];
        if (i < 0 || p.count > kRingSize - 2) {
            StorePulseState(p);
            one(k);
            if (!Active) return;
            LoadPulseState(p);
            continue;
        }
        const int v = statuses[k];
        const int h = p.head;
        ringIntervals[h] = i;
        ringFlags[h] = static_cast<std::uint8_t>(v);
        ringColours[h] = firstColour + k;
        p.interval = i;
        p.now += i;
        const std::int64_t sum = static_cast<std::int64_t>(p.previous) + i;
        const int pairSum = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
        int f;
        if (frequencies) {
            f = frequencies[k];
        } else if (tableUsable && p.previous != 0 && static_cast<std::uint64_t>(sum - tableLow) <= tableSpan) {
            f = table[sum];
        } else {
            f = 0;
            if (p.previous != 0 && minSum <= sum && sum <= maxSum && sum > 0)
                f = sum < kPairTableSize && table ? table[sum] : PairFrequency(numerator, sum);
        }
        ringFrequencies[h] = f;
        p.frequency = f;
        p.previous = i;
        p.count += 1;
        p.newest = h;
        p.head = Wrap(h + 1);
        p.pairSumNow = pairSum;
        p.statusNow = v;

        // GroupPulses(); the three-dot histories are not its, and stay.
        p.dots += 1;
        p.runCount += 1;
        if (f > 0 && v > 1) {
            if (p.runLength == 0) {
                BufHead = p.head;
                BufN = p.count;
                Now = p.now;
                OpenPulse();
                p.count = BufN;
            }
            p.runLength += 1;
            ringFlags[h] = 2;
            p.runLast = h;
            p.runEnd = p.now;
            p.runMoved = true;
        } else {
            if (p.runLength > 0) {
                BufHead = p.head;
                BufN = p.count;
                Now = p.now;
                RunLength = p.runLength;
                if (p.runMoved) {
                    Result.LastDot = p.runLast;
                    Result.EndTime = p.runEnd;
                    p.runMoved = false;
                }
                ClosePulse();
                p.count = BufN;
                p.runLength = RunLength;
                if (!Active) {
                    StorePulseState(p);
                    return;
                }
            }
            ringFlags[h] = 1;
        }
    }
    StorePulseState(p);
}
