// The filter engine's smoothing steps: every new dot goes through the step
// of the engine's mode, which decides whether the newest dots lie on a
// smooth frequency trace, marks them on (2) or off (1), groups smooth dots
// into pulses or fragments, and releases dots that can no longer belong to
// anything.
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

}  // namespace

bool VRfilterSlave::IsSmooth(int t) {
    const std::int64_t s1 = SumHistory[0];
    const std::int64_t s2 = SumHistory[1];
    const std::int64_t s3 = SumHistory[2];
    const std::int64_t mid = (s1 + s3) >> 1;
    const std::int64_t dev = std::llabs(s2 - mid) << 6;
    const std::int64_t lim = (mid * t) >> 4;
    Mid = Saturate(mid);
    Deviation = Saturate(dev);
    Limit = Saturate(lim);
    return dev < lim;
}

void VRfilterSlave::ShiftSums() {
    SumHistory[0] = SumHistory[1];
    SumHistory[1] = SumHistory[2];
    SumHistory[2] = PairSum;
}

void VRfilterSlave::SmoothPass(int t) {
    const int h = BufHead;
    const int newest = Wrap(h - 1);
    ShiftSums();
    StatusHistory[0] = StatusHistory[1];
    StatusHistory[1] = StatusHistory[2];
    StatusHistory[2] = CurStatus;

    if (RunCount <= 3) {
        DotFlags[newest] = 1;
    } else {
        const int s3 = SumHistory[2];
        const bool pass = MinPairSum <= s3 && s3 <= MaxPairSum && StatusHistory[0] > 1 &&
                          StatusHistory[1] > 1 && StatusHistory[2] > 1 && IsSmooth(t);
        if (pass) {
            if (RunLength == 0) {
                if (BufN - 3 > 0) ReleaseDots(BufN - 3, 1);
                RunLength = 1;
                Result.st = Colours[Wrap(h - 3)];
                DotFlags[Wrap(h - 3)] = 2;
                DotFlags[Wrap(h - 2)] = 2;
                Result.FirstDot = BufTail;
                Result.StartTime = Now - s3;
                ResultStarted = 1;
            }
            RunLength += 1;
            DotFlags[newest] = 2;
            Result.LastDot = newest;
            Result.EndTime = Now;
        } else {
            if (RunLength > 0) {
                if (RunLength >= 5) {
                    ResultEnded = 1;
                    if (MeasureCalls) MeasureCall(Result);
                    SendResult();
                } else {
                    // Short runs stay on; only the newest dot waits.
                    ReleaseDots(BufN - 1, 2);
                }
                RunLength = 0;
                RunCount = 2;
            }
            DotFlags[newest] = 1;
        }
    }
    DotCount += 1;
    RunCount += 1;
}

void VRfilterSlave::GroupPulses() {
    const int newest = Wrap(BufHead - 1);
    const bool valid = CurFrequency > 0 && CurStatus > 1;
    if (valid) {
        if (RunLength == 0) {
            ReleaseDots(Wrap(newest - BufTail), 1);
            Result.FirstDot = BufTail;
            Result.st = Colours[BufTail];
            Result.StartTime = Now;
            ResultStarted = 1;
        }
        RunLength += 1;
        DotFlags[newest] = 2;
        Result.LastDot = newest;
        Result.EndTime = Now;
    } else {
        if (RunLength > 0) {
            if (RunLength >= 5) {
                ResultEnded = 1;
                if (MeasureCalls) MeasureCall(Result);
                SendResult();
            } else {
                ReleaseDots(RunLength, 2);
            }
            RunLength = 0;
        }
        DotFlags[newest] = 1;
    }
    DotCount += 1;
    RunCount += 1;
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
        GapSinceRun = Saturate(static_cast<std::int64_t>(GapSinceRun) + LastInterval);
    }
    DotCount += 1;
    RunCount += 1;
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
