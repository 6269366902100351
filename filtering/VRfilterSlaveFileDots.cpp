// The filter engine's smoothing step of the filter-file and scan modes
// (every filter but the horseshoe-bat ones): every new dot is tested for a
// smooth frequency trace, and the smooth runs become fragments that the
// call steps take over. InputFileDots is the same step over a piece of
// dots, worked out from bits of the dots taken a block at a time.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/ProgramLog.h"
#include "filtering/SmoothTest.h"
#include "filtering/VRfilterSlave.h"
#include "filtering/VRfilterSlaveStretchBits.h"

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
    bool pass = LastInterval <= Filter.Tforcalls && MinPairSum <= s3 && s3 <= MaxPairSum && StatusHistory[0] > 1 &&
                StatusHistory[1] > 1 && StatusHistory[2] > 1 && f1 > 0 && f2 > 0 && f3 > 0;
    if (pass && Filter.useMPC) pass = f3 - f2 < Filter.maxposchg && f2 - f1 < Filter.maxposchg;
    if (pass && Filter.useMNC) pass = f3 - f2 > Filter.maxnegchg && f2 - f1 > Filter.maxnegchg;
    if (pass) pass = IsSmooth(Filter.smooth);
    SmoothStep(pass);
}

void VRfilterSlave::SmoothStep(bool pass) {
    const int newest = Wrap(BufHead - 1);
    if (pass) {
        if (RunLength > 0) {
            // Wraps only past 35 minutes of one fragment; the close check
            // then stops the engine instead of trusting a wrong duration.
            OpenFragment.Duration =
                static_cast<std::int32_t>(static_cast<std::int64_t>(OpenFragment.Duration) + LastInterval);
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
    End,    // the stretch ran out
    Step,   // the dot opens or closes a fragment through SmoothStep
    Flush,  // the room for closed fragments ran out
};

// A fragment closed in the loop, on its way to the engine's list.
struct ClosedFragment {
    int first, last, st;
    std::int32_t duration;
    std::int64_t start, end;
};

// The filter's tests of a dot that the built-in filters do not have.
struct FileDotLimits {
    bool useInclude, useExclude, useMPC, useMNC;
    std::int32_t minInclude, maxInclude, minExclude, maxExclude, longest, maxRise, maxFall;
};

// For dots from..to-1, bit j % 64 of word j / 64 of `valued` (frequency
// above 0 and no band turns the dot off) and `limited` (interval at most
// the longest, and the changes from the two dots before within the limits
// that are on). Dot j's frequency is f[j]; the two before dot 0 are
// before[0] and before[1]. The words are or-ed into.
void FileDotBitsPlain(const std::int32_t* iv, const std::int32_t* f, const int before[2], int from, int to,
                      const FileDotLimits& lim, std::uint64_t* valued, std::uint64_t* limited) {
    auto at = [&](int j) -> std::int64_t { return j >= 0 ? f[j] : before[2 + j]; };
    for (int j = from; j < to; ++j) {
        const std::int64_t f3 = f[j], f2 = at(j - 1), f1 = at(j - 2);
        bool v = f3 > 0;
        if (lim.useInclude && (f3 < lim.minInclude || f3 > lim.maxInclude)) v = false;
        if (lim.useExclude && lim.minExclude <= f3 && f3 <= lim.maxExclude) v = false;
        bool l = iv[j] <= lim.longest;
        if (lim.useMPC) l = l && f3 - f2 < lim.maxRise && f2 - f1 < lim.maxRise;
        if (lim.useMNC) l = l && f3 - f2 > lim.maxFall && f2 - f1 > lim.maxFall;
        const std::uint64_t bit = std::uint64_t{1} << (j & 63);
        if (v) valued[j >> 6] |= bit;
        if (l) limited[j >> 6] |= bit;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, eight dots at a time, for from..to (from a multiple of 8 and at
// least 8, to - from a multiple of 8). The changes are taken in 32 bits:
// exact where all three dots have a frequency above 0, and where one has
// not the dot fails on `valued` whatever `limited` says. A test that is off
// compares with a value no dot reaches.
__attribute__((target("avx2"))) void FileDotBitsAvx2(const std::int32_t* iv, const std::int32_t* f, int from, int to,
                                                     const FileDotLimits& lim, std::uint64_t* valued,
                                                     std::uint64_t* limited) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i minInclude = _mm256_set1_epi32(lim.useInclude ? lim.minInclude : INT_MIN);
    const __m256i maxInclude = _mm256_set1_epi32(lim.useInclude ? lim.maxInclude : INT_MAX);
    // Off: 1..0, which holds no value.
    const __m256i minExclude = _mm256_set1_epi32(lim.useExclude ? lim.minExclude : 1);
    const __m256i maxExclude = _mm256_set1_epi32(lim.useExclude ? lim.maxExclude : 0);
    const __m256i longest = _mm256_set1_epi32(lim.longest);
    const __m256i maxRise = _mm256_set1_epi32(lim.useMPC ? lim.maxRise : INT_MAX);
    const __m256i maxFall = _mm256_set1_epi32(lim.useMNC ? lim.maxFall : INT_MIN);
    for (int j = from; j < to; j += 8) {
        const __m256i f3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + j));
        const __m256i f2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + j - 1));
        const __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + j - 2));
        const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(iv + j));
        const __m256i outsideInclude =
            _mm256_or_si256(_mm256_cmpgt_epi32(minInclude, f3), _mm256_cmpgt_epi32(f3, maxInclude));
        const __m256i outsideExclude =
            _mm256_or_si256(_mm256_cmpgt_epi32(minExclude, f3), _mm256_cmpgt_epi32(f3, maxExclude));
        const __m256i v =
            _mm256_andnot_si256(outsideInclude, _mm256_and_si256(_mm256_cmpgt_epi32(f3, zero), outsideExclude));
        const __m256i rise3 = _mm256_sub_epi32(f3, f2);
        const __m256i rise2 = _mm256_sub_epi32(f2, f1);
        const __m256i rises = _mm256_and_si256(_mm256_cmpgt_epi32(maxRise, rise3), _mm256_cmpgt_epi32(maxRise, rise2));
        const __m256i falls = _mm256_and_si256(_mm256_cmpgt_epi32(rise3, maxFall), _mm256_cmpgt_epi32(rise2, maxFall));
        const __m256i l = _mm256_andnot_si256(_mm256_cmpgt_epi32(i, longest), _mm256_and_si256(rises, falls));
        const unsigned shift = static_cast<unsigned>(j & 63);
        valued[j >> 6] |= static_cast<std::uint64_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v))) << shift;
        limited[j >> 6] |= static_cast<std::uint64_t>(_mm256_movemask_ps(_mm256_castsi256_ps(l))) << shift;
    }
}
#endif

// FileDotBitsPlain for dots 0..len-1, the words cleared first; AVX2 with
// `vectors`.
void FileDotBits(const std::int32_t* iv, const std::int32_t* f, const int before[2], int len, const FileDotLimits& lim,
                 bool vectors, std::uint64_t* valued, std::uint64_t* limited) {
    const int words = (len + 63) >> 6;
    std::fill(valued, valued + words, 0);
    std::fill(limited, limited + words, 0);
    int plainFrom = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (vectors && len >= 16) {
        plainFrom = len & ~7;
        FileDotBitsPlain(iv, f, before, 0, 8, lim, valued, limited);
        FileDotBitsAvx2(iv, f, 8, plainFrom, lim, valued, limited);
    }
#else
    (void)vectors;
#endif
    FileDotBitsPlain(iv, f, before, plainFrom, len, lim, valued, limited);
}

// The first dot of from..end-1 whose bit is `want`; end when there is none.
int NextFileDot(const std::uint64_t* bits, int from, int end, bool want) {
    while (from < end) {
        const int w = from >> 6;
        const std::uint64_t x = (want ? bits[w] : ~bits[w]) & (~std::uint64_t{0} << (from & 63));
        if (x != 0) return std::min(end, (w << 6) + std::countr_zero(x));
        from = (w + 1) << 6;
    }
    return end;
}

// The last dot of from..to-1 whose bit is set; -1 when there is none.
int LastFileDot(const std::uint64_t* bits, int from, int to) {
    while (to > from) {
        const int w = (to - 1) >> 6;
        std::uint64_t x = bits[w] & (~std::uint64_t{0} >> (63 - ((to - 1) & 63)));
        if ((from >> 6) == w) x &= ~std::uint64_t{0} << (from & 63);
        if (x != 0) return (w << 6) + 63 - std::countl_zero(x);
        to = w << 6;
    }
    return -1;
}

}  // namespace

struct VRfilterSlave::FileDotRun {
    // The block: dots whose bits are worked out, dot b of the block at b.
    const std::int64_t* times;  // the time after dot b; [-1] the time before the block
    const std::int32_t* sums;   // dot b's pair sum at [b + 2]
    // The dots whose smoothness the engine tests (the bits of the dots it
    // takes without a test are cleared as the loop passes them), and of
    // those the smooth ones.
    std::uint64_t* tested;
    const std::uint64_t* passing;
    int firstColour;  // the colour of dot 0 of the block
    // The ring.
    std::uint8_t* ringFlags;
    const std::int32_t* ringColours;
    // The stretch: dots b..bEnd-1, dot b at ring position head, none past
    // the ring's end. On return b is the next dot.
    int b, bEnd, head;
    // The state of ActFilterSmooth and SmoothStep. The gap is the time
    // since gapFrom.
    int runCount, runLength;
    bool firstSeen;
    std::int32_t duration;
    std::int64_t gapFrom;
    int fragmentFirst, fragmentSt;
    std::int64_t fragmentStart;
    FileDotStop stop;
    bool stepPass;
    static constexpr int kClosedRoom = 256;
    int closedCount;
    ClosedFragment closed[kClosedRoom];
};

void VRfilterSlave::RunFileDots(FileDotRun& run) {
    // Only the dots where a fragment opens or closes take a step of their
    // own: the runs of passing dots and the stretches between them are
    // found a word of bits at a time, and their flags written at once.
    const int bEnd = run.bEnd;
    int b = run.b;
    const int at = run.head - b;  // dot x at ring position at + x
    std::uint8_t* const flags = run.ringFlags;
    const std::int64_t* const times = run.times;
    const std::uint64_t* const passing = run.passing;
    // The run count after the dots before x: count + x (wrapping as the
    // count does).
    unsigned count = static_cast<unsigned>(run.runCount) - static_cast<unsigned>(b);
    int runLength = run.runLength;
    std::int32_t duration = run.duration;
    std::int64_t gapFrom = run.gapFrom;
    int fragmentFirst = run.fragmentFirst, fragmentSt = run.fragmentSt;
    std::int64_t fragmentStart = run.fragmentStart;
    int closedCount = 0;
    FileDotStop stop = FileDotStop::End;
    bool stepPass = false;

    // Every dot is off but those of the fragments, whose runs are written
    // over the stretch's flags as they are found: a short run (most in
    // noise) in one store of eight, the eight from its end on then off
    // again (later runs lie past those), where the stretch has room for it.
    std::memset(flags + at + b, 1, static_cast<std::size_t>(bEnd - b));
    auto on = [&](int x, int to) {
        std::uint8_t* const p = flags + at + x;
        std::uint8_t* const end = flags + at + to;
        if (to - x <= 8 && to + 8 <= bEnd) {
            constexpr std::uint64_t kOn = 0x0202020202020202, kOff = 0x0101010101010101;
            std::memcpy(p, &kOn, 8);
            std::memcpy(end, &kOff, 8);
        } else if (to > x) {
            std::memset(p, 2, static_cast<std::size_t>(to - x));
        }
    };
    // The dot x taken without a test (one of the first four after a reset,
    // the one after a close): nothing added to the gap.
    auto untested = [&](int x) {
        gapFrom += times[x] - times[x - 1];
        run.tested[x >> 6] &= ~(std::uint64_t{1} << (x & 63));
    };
    if (run.runCount <= 3) {
        const int to = static_cast<int>(std::min<std::int64_t>(b + 4 - std::int64_t{run.runCount}, bEnd));
        for (; b < to; ++b) untested(b);
    }
    while (b < bEnd) {
        if (runLength == 0) {
            const int open = NextFileDot(passing, b, bEnd, true);
            b = open;
            if (open == bEnd) break;
            if (!run.firstSeen || times[open - 1] - gapFrom > 5000) {
                stepPass = true;
                stop = FileDotStop::Step;
                break;
            }
            // OpenFragmentHere.
            const int h = at + open;
            const int s3 = run.sums[open + 2];
            fragmentFirst = Wrap(h - 2);
            fragmentStart = times[open] - s3;
            fragmentSt = open >= 4 ? run.firstColour + open - 4 : run.ringColours[Wrap(h - 4)];
            duration = s3;
            runLength = 1;
            gapFrom = times[open];
            flags[fragmentFirst] = 2;
            flags[Wrap(h - 1)] = 2;
            flags[h] = 2;
            ++b;
            continue;
        }
        // The run goes on to the dot before `close` (none further when the
        // fragment closes at b). Its duration wraps only past 35 minutes of
        // one fragment; the close check then stops the engine instead of
        // trusting a wrong duration.
        const int close = NextFileDot(passing, b, bEnd, false);
        on(b, close);
        duration = static_cast<std::int32_t>(static_cast<std::int64_t>(duration) + (times[close - 1] - times[b - 1]));
        gapFrom = close > b ? times[close - 1] : gapFrom;
        b = close;
        if (close == bEnd) break;
        // CloseFragment: the fragment ended at the dot before.
        const std::int64_t end = times[close - 1];
        if (static_cast<std::int64_t>(duration) != end - fragmentStart) {
            stop = FileDotStop::Step;
            break;
        }
        run.closed[closedCount] = {fragmentFirst, Wrap(at + close - 1), fragmentSt, duration, fragmentStart, end};
        closedCount += 1;
        duration = 0;
        runLength = 0;
        count = 3u - static_cast<unsigned>(close + 1);
        gapFrom = end;
        ++b;
        if (closedCount == FileDotRun::kClosedRoom) {
            stop = FileDotStop::Flush;
            break;
        }
        if (b < bEnd) untested(b++);
    }
    run.b = b;
    run.runCount = static_cast<int>(count + static_cast<unsigned>(b));
    run.runLength = runLength;
    run.duration = duration;
    run.gapFrom = gapFrom;
    run.fragmentFirst = fragmentFirst;
    run.fragmentSt = fragmentSt;
    run.fragmentStart = fragmentStart;
    run.closedCount = closedCount;
    run.stop = stop;
    run.stepPass = stepPass;
}

// One call's dots, and the block of them whose bits are worked out: dots
// start..end-1, block dot b at b in the bit words and blockFrequencies.
struct VRfilterSlave::FileDotBlock {
    const std::int32_t* intervals;
    const std::int32_t* statuses;
    const std::int32_t* frequencies;  // null: worked out into blockFrequencies
    int firstColour;
    FileDotLimits limits;
    int start = 0, end = 0;
    const std::int32_t* blockFrequencies = nullptr;
    std::uint64_t tested[kRingSize / 64], passing[kRingSize / 64];
};

// The block of dots from k on (to n at most, and no end of input inside):
// the bits of its dots, worked out for the stretches that walk it.
[[gnu::always_inline]] inline void VRfilterSlave::StartFileDotBlock(FileDotBlock& block, FileDotRun& run, int k,
                                                                    int n) {
    std::int32_t* const sums = StretchSums.data();
    std::int64_t* const times = StretchTimes.data() + 1;  // run.times
    block.start = k;
    block.end = StretchBits::NextEnd(block.intervals, k, std::min(n, k + kRingSize));
    const int len = block.end - block.start;
    const std::int32_t* const iv = block.intervals + block.start;
    const std::int32_t* const sv = block.statuses + block.start;
    sums[0] = SumHistory[1];
    sums[1] = SumHistory[2];
    times[-1] = Now.GetValue();
    std::int32_t* const ownFrequencies = block.frequencies ? nullptr : StretchFrequencies.data();
    block.blockFrequencies = block.frequencies ? block.frequencies + block.start : ownFrequencies;
    std::uint64_t on[kRingSize / 64], within[kRingSize / 64], smooth[kRingSize / 64];
    std::uint64_t valued[kRingSize / 64], limited[kRingSize / 64];
    const StretchBits stretch{
        iv,        sv,    PrevInterval, PairFrequencies, Numerator, MinPairSum, MaxPairSum, Filter.smooth,
        times[-1], times, sums,         ownFrequencies,  on,        within,     smooth,     nullptr};
    stretch.Compute(len);
    const int before[2] = {FreqHistory[1], FreqHistory[2]};
    FileDotBits(iv, block.blockFrequencies, before, len, block.limits, StretchBits::Vectors(), valued, limited);
    // A dot's own pair sum is within the limits where the engine
    // worked out its frequency above 0; a saturated one may not be.
    std::uint64_t okBefore =
        (StatusHistory[1] > 1 && FreqHistory[1] > 0 ? 1u : 0u) | (StatusHistory[2] > 1 && FreqHistory[2] > 0 ? 2u : 0u);
    for (int w = 0; w < (len + 63) >> 6; ++w) {
        const std::uint64_t ok = on[w] & valued[w];
        const std::uint64_t three = ok & ((ok << 1) | (okBefore >> 1)) & ((ok << 2) | okBefore);
        block.tested[w] = three & within[w] & limited[w];
        block.passing[w] = block.tested[w] & smooth[w];
        okBefore = ok >> 62;
    }
    run.firstColour = block.firstColour + block.start;
}

// The fragments closed on the way join the list.
[[gnu::always_inline]] inline void VRfilterSlave::KeepClosedFragments(const FileDotRun& run) {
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
}

// The state of the engine written back after a stretch of the block from
// dot kStart to dot k, with count0 dots in the ring before it. A stop at a
// step leaves its dot fed and tested, and the step then counts it.
[[gnu::always_inline]] inline void VRfilterSlave::WriteBackFileDots(const FileDotBlock& block, const FileDotRun& run,
                                                                    int kStart, int k, int count0) {
    const FileDotStop stop = run.stop;
    const int fed = k - kStart + (stop == FileDotStop::Step ? 1 : 0);
    if (fed <= 0) return;
    const FileDotLimits& limits = block.limits;
    auto banded = [&](int v, int f) {
        if (limits.useInclude && (f < limits.minInclude || f > limits.maxInclude)) v = 1;
        if (limits.useExclude && limits.minExclude <= f && f <= limits.maxExclude) v = 1;
        return v;
    };
    const std::int32_t* const intervals = block.intervals;
    const std::int32_t* const statuses = block.statuses;
    const std::int32_t* const blockFrequencies = block.blockFrequencies;
    const int blockStart = block.start;
    const std::int64_t* const times = run.times;
    const std::int32_t* const sums = run.sums;
    const int head = BufHead;
    const int newest = head + fed - 1;  // the stretch does not pass the ring's end
    const int first = kStart - blockStart;
    const int last = first + fed - 1;  // the block's dots first..last were fed
    std::memcpy(Intervals.data() + head, intervals + kStart, static_cast<std::size_t>(fed) * sizeof(std::int32_t));
    std::memcpy(Frequencies.data() + head, blockFrequencies + first,
                static_cast<std::size_t>(fed) * sizeof(std::int32_t));
    StretchBits::NumberDots(Colours.data() + head, block.firstColour + kStart, fed);
    const int lastInterval = intervals[blockStart + last];
    // The time up to the last dot done.
    const std::int64_t done = stop == FileDotStop::Step ? times[last - 1] : times[last];
    for (int b = std::max(first, last - 2); b <= last; ++b) {
        FreqHistory[0] = FreqHistory[1];
        FreqHistory[1] = FreqHistory[2];
        FreqHistory[2] = blockFrequencies[b];
        StatusHistory[0] = StatusHistory[1];
        StatusHistory[1] = StatusHistory[2];
        StatusHistory[2] = banded(statuses[blockStart + b], FreqHistory[2]);
    }
    // The pair sums of the last dot tested and the two before it.
    const int t = LastFileDot(run.tested, first, last + 1);
    if (t >= 0) {
        const smoothing::Result r = smoothing::Test(sums[t], sums[t + 1], sums[t + 2], Filter.smooth);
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
    if (stop == FileDotStop::Step) DotFlags[newest] = static_cast<std::uint8_t>(StatusHistory[2]);
    BufHead = Wrap(head + fed);
    BufN = count0 + fed;
    PrevInterval = lastInterval;
    RunCount = run.runCount;
    RunLength = run.runLength;
    const std::int64_t gap = done - run.gapFrom;
    GapSinceRun = gap > INT_MAX ? INT_MAX : static_cast<int>(gap);
    SumHistory[0] = sums[last];
    SumHistory[1] = sums[last + 1];
    SumHistory[2] = sums[last + 2];
    LastInterval = lastInterval;
    CurFrequency = FreqHistory[2];
    LastPos = newest;
    PairSum = SumHistory[2];
    CurStatus = StatusHistory[2];
    OpenFragment.Duration = run.duration;
    Now = VRT64(times[last]);
    DotCount += k - kStart;
}

void VRfilterSlave::InputFileDots(int n, const std::int32_t* intervals, const std::int32_t* statuses,
                                  const std::int32_t* frequencies, int firstColour) {
    if (!Active) return;
    auto one = [&](int k) {
        if (frequencies)
            InputData(intervals[k], statuses[k], frequencies[k], firstColour + k);
        else
            InputData(intervals[k], statuses[k], firstColour + k);
    };
    // Far from the ends of the time range the running time cannot overflow
    // within a piece; elsewhere (never in a real recording) every dot takes
    // the engine's own steps.
    constexpr std::int64_t kTimeRoom = std::int64_t{1} << 62;
    if (Now.GetValue() >= kTimeRoom || Now.GetValue() <= -kTimeRoom) {
        for (int k = 0; k < n && Active; ++k) one(k);
        return;
    }

    const FileDotLimits limits{Filter.useinclude != 0, Filter.useexclude != 0, Filter.useMPC != 0, Filter.useMNC != 0,
                               Filter.mininclude,      Filter.maxinclude,      Filter.minexclude,  Filter.maxexclude,
                               Filter.Tforcalls,       Filter.maxposchg,       Filter.maxnegchg};
    FileDotBlock block;
    block.intervals = intervals;
    block.statuses = statuses;
    block.frequencies = frequencies;
    block.firstColour = firstColour;
    block.limits = limits;
    if (static_cast<int>(StretchSums.size()) < kRingSize + 2) StretchSums.resize(kRingSize + 2);
    if (static_cast<int>(StretchTimes.size()) < kRingSize + 1) StretchTimes.resize(kRingSize + 1);
    if (!frequencies && static_cast<int>(StretchFrequencies.size()) < kRingSize) StretchFrequencies.resize(kRingSize);
    std::int32_t* const sums = StretchSums.data();
    std::int64_t* const times = StretchTimes.data() + 1;

    // The dots go through in blocks of up to a ring's length with no end of
    // input inside. First every dot of a block on its own: its pair sum,
    // time and frequency, and whether the engine tests its smoothness and
    // whether it passes (the dot and the two before it on, no band turning
    // them off, interval, pair sum and changes within the limits; and
    // smooth). These depend on the dots alone, not on what the fragments do.
    //
    // Then the dots go through in stretches that neither fill nor wrap the
    // ring. A stretch keeps the state of ActFilterSmooth in locals and opens
    // and closes the usual fragments from the bits; it ends at a dot that
    // needs the engine's own steps (a full ring, an end of input, the first
    // fragment, a fragment after a long gap, a fragment whose sums do not
    // add up), writes the state back for them, and the next stretch reads
    // it again.
    FileDotRun run;
    run.times = times;
    run.sums = sums;
    run.tested = block.tested;
    run.passing = block.passing;
    run.ringFlags = DotFlags.data();
    run.ringColours = Colours.data();
    int k = 0;
    while (k < n) {
        if (k == block.end) {
            if (intervals[k] < 0) {
                one(k);
                if (!Active) return;
                block.end = ++k;
                continue;
            }
            StartFileDotBlock(block, run, k, n);
        }

        const int kStart = k;
        const int count0 = BufN;
        // The dot whose turn finds the ring full.
        const int kFull = count0 > kRingSize - 2 ? kStart : kStart + (kRingSize - 1 - count0);
        if (kFull == kStart) {
            one(k);
            if (!Active) return;
            ++k;
            continue;
        }
        // The dot that would pass the ring's end starts the next stretch.
        const int kEnd = std::min({block.end, kFull, kStart + (kRingSize - BufHead)});
        run.b = kStart - block.start;
        run.bEnd = kEnd - block.start;
        run.head = BufHead;
        run.runCount = RunCount;
        run.runLength = RunLength;
        run.firstSeen = FirstRunSeen != 0;
        run.duration = OpenFragment.Duration;
        run.gapFrom = Now.GetValue() - GapSinceRun;
        run.fragmentFirst = OpenFragment.FirstDot;
        run.fragmentSt = OpenFragment.st;
        run.fragmentStart = OpenFragment.StartTime.GetValue();
        RunFileDots(run);
        k = block.start + run.b;

        KeepClosedFragments(run);
        WriteBackFileDots(block, run, kStart, k, count0);

        if (run.stop == FileDotStop::Step) {
            SmoothStep(run.stepPass);
            if (!Active) return;
            ++k;
        }
    }
}
