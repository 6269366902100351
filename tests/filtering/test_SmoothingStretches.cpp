// The smoothing modes (built-in filters, smoothing only, bypass) fed in
// pieces: what they release against a plain dot-by-dot form kept here, and
// the engine's state after every piece against the engine fed one dot at a
// time.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "filtering/VRfilterSlave.h"

namespace {

using filtertest::Recorder;

// The smoothing modes written plainly, one dot at a time: the batches a
// sink sees ("1[0-3] 2s[4-30]"), the flag every dot leaves with and the
// start, end and first colour of every call sent (measuring off).
struct PlainSmoothing {
    int tolerance = 512;
    std::int64_t minSum = 0, maxSum = 0, now = 0;

    std::string batches;
    std::vector<int> released;  // flag by colour, as released
    struct Sent {
        int st;
        std::int64_t start, end;
    };
    std::vector<Sent> sent;

    std::vector<int> flag;  // by colour
    int tail = 0;           // first colour not yet released
    int prev = 0, runCount = 0, runLength = 0, st = 0, first = 0, last = 0;
    std::int64_t start = 0, end = 0;
    std::int64_t s[3] = {0, 0, 0};
    int q[3] = {0, 0, 0};

    void Release(int k, int kind, bool isSent = false) {
        if (k <= 0) return;
        if (!batches.empty()) batches += ' ';
        batches += std::to_string(kind) + (isSent ? "s[" : "[") + std::to_string(tail);
        if (k > 1) batches += '-' + std::to_string(tail + k - 1);
        batches += ']';
        for (int c = tail; c < tail + k; ++c) {
            if (c >= static_cast<int>(released.size())) released.resize(c + 1, 0);
            released[c] = flag[c];
        }
        tail += k;
    }
    int Waiting() const { return static_cast<int>(flag.size()) - tail; }

    void Dot(int interval, int status) {
        if (interval < 0) {  // the end of the input: everything leaves as is
            Release(Waiting(), 1);
            return;
        }
        if (Waiting() > 16382) {  // a full ring gives up an open run
            const int kind = runLength > 0 ? 2 : 1;
            runLength = 0;
            Release(Waiting(), kind);
        }
        const int c = static_cast<int>(flag.size());
        flag.push_back(status);
        now += interval;
        const std::int64_t pair = std::min<std::int64_t>(static_cast<std::int64_t>(prev) + interval, INT_MAX);
        prev = interval;
        s[0] = s[1], s[1] = s[2], s[2] = pair;
        q[0] = q[1], q[1] = q[2], q[2] = status;
        if (runCount++ <= 3) {
            flag[c] = 1;
            return;
        }
        const std::int64_t mid = (s[0] + s[2]) / 2;
        const bool smooth = std::llabs(s[1] - mid) * 64 < mid * tolerance / 16;
        const bool pass = minSum <= pair && pair <= maxSum && q[0] > 1 && q[1] > 1 && q[2] > 1 && smooth;
        if (pass) {
            if (runLength == 0) {
                Release(Waiting() - 3, 1);
                runLength = 1;
                first = tail;
                st = c - 2;
                flag[c - 2] = flag[c - 1] = 2;
                start = now - pair;
            }
            runLength += 1;
            flag[c] = 2;
            last = c;
            end = now;
            return;
        }
        if (runLength >= 5) {
            sent.push_back({st, start, end});
            Release(last - first + 1, 2, true);
        } else if (runLength > 0) {
            Release(Waiting() - 1, 2);
        }
        if (runLength > 0) runCount = 3;
        runLength = 0;
        flag[c] = 1;
    }
};

// Noise (many short runs), tones and sweeps (long runs, some longer than
// the ring), zero and huge intervals, erased and odd statuses, and (ends)
// ends of input inside the train.
void MakeTrain(std::mt19937& rng, int size, bool ends, std::vector<std::int32_t>& iv, std::vector<std::int32_t>& st) {
    iv.clear();
    st.clear();
    while (static_cast<int>(iv.size()) < size) {
        const unsigned kind = rng() % 10;
        const int length = kind == 9 ? 17000 : 3 + static_cast<int>(rng() % 200);
        double v = 30 + rng() % 300;
        for (int k = 0; k < length; ++k) {
            std::int32_t x;
            if (kind <= 3)
                x = 20 + static_cast<std::int32_t>(rng() % 380);
            else if (kind == 4)
                x = rng() % 3 == 0 ? 0 : static_cast<std::int32_t>(rng() % 40);
            else if (kind == 5)
                x = rng() % 4 == 0 ? 2'000'000'000 : 1 + static_cast<std::int32_t>(rng() % 100000);
            else
                x = static_cast<std::int32_t>(std::lround(v *= (kind == 6 ? 1.01 : 1.0)));
            iv.push_back(x);
            const unsigned r = rng() % 100;
            st.push_back(r < 3 ? 1 : r < 4 ? 0 : r < 5 ? -3 : r < 6 ? 3 : 2);
        }
        if (ends && rng() % 25 == 0) {
            iv.push_back(-1);
            st.push_back(2);
        }
    }
}

struct Mode {
    const char* spec;
    int bypass;
    int callMetrics;
    int tolerance;  // 0: the pulses of the mode without a filter
};
// Every mode whose dots all go through the smoothing step, and the pulses.
const Mode kModes[] = {
    {"Builtin 3", 0, 1, 128},     {"Builtin 1", 0, 0, 512}, {"Builtin 9", 0, 1, 2}, {"Smooth  20", 0, 0, 20},
    {"Smooth  5000", 0, 1, 5000}, {"Builtin 3", 1, 1, 512}, {"", 0, 0, 512},        {"", 0, 1, 0}};

struct Limits {
    int divRatio, lo, hi;
};
// Default limits, narrow ones (many pair sums outside, without a
// frequency) and the widest (pair sums past the int range).
const Limits kLimits[] = {{8, 0, 0}, {10, 15, 150}, {8, 1, INT_MAX}};

}  // namespace

// Fed in random pieces, every smoothing mode releases what the plain form
// releases: the same batches in the same order, the same flags, the same
// calls.
TEST(SmoothingStretches, PiecesReleaseWhatThePlainFormReleases) {
    std::mt19937 rng(21);
    std::vector<std::int32_t> iv, st;
    for (int round = 0; round < 6; ++round) {
        MakeTrain(rng, 40000, false, iv, st);
        const int n = static_cast<int>(iv.size());
        for (const Mode& mode : kModes)
            for (const Limits& limits : kLimits) {
                if (mode.tolerance == 0) continue;
                SCOPED_TRACE(std::string(mode.spec) + " bypass " + std::to_string(mode.bypass) + " lo " +
                             std::to_string(limits.lo) + " round " + std::to_string(round));
                PlainSmoothing plain;
                plain.tolerance = mode.tolerance;
                const int lo = limits.lo == 0 && limits.hi == 0 ? 10 : limits.lo;
                const int hi = limits.lo == 0 && limits.hi == 0 ? 0xFFFFFFF : limits.hi;
                plain.minSum = 2 * static_cast<std::int64_t>(lo);
                plain.maxSum = 2 * static_cast<std::int64_t>(hi);
                plain.now = 5000;
                for (int i = 0; i < n; ++i) plain.Dot(iv[i], st[i]);
                plain.Dot(-1, 0);

                VRfilterSlave e;
                Recorder r;
                e.SetResultCallback(&r, &Recorder::Sink);
                e.SetFilter(mode.spec);
                e.SetUseCallMetrics(mode.callMetrics);
                e.init(limits.divRatio, VRT64(5000), limits.lo, limits.hi);
                e.ResetRun(0, 0);
                e.SetBypass(mode.bypass);
                // Half the rounds with a sink that reads no interval or
                // frequency, which the engine then leaves out of the ring.
                e.SetSinkReadsValues(round % 2 == 0);
                for (int first = 0; first < n;) {
                    const int k = std::min(n - first, 1 + static_cast<int>(rng() % 6000));
                    e.InputDots(k, iv.data() + first, st.data() + first, nullptr, first);
                    first += k;
                }
                e.InputData(-1, 0, 0);

                EXPECT_EQ(r.batches, plain.batches);
                EXPECT_EQ(r.flags, plain.released);
                EXPECT_TRUE(r.inOrder);
                ASSERT_EQ(r.sent.size(), plain.sent.size());
                for (std::size_t c = 0; c < r.sent.size(); ++c) {
                    EXPECT_EQ(r.sent[c].st, plain.sent[c].st) << c;
                    EXPECT_EQ(r.sent[c].StartTime.GetValue(), plain.sent[c].start) << c;
                    EXPECT_EQ(r.sent[c].EndTime.GetValue(), plain.sent[c].end) << c;
                }
            }
    }
}

namespace {

// The members the smoothing steps keep, and the ring.
struct StretchProbe : VRfilterSlave {
    std::vector<std::int64_t> State() const {
        std::vector<std::int64_t> v = {BufHead,
                                       BufTail,
                                       BufN,
                                       LastPos,
                                       DotCount,
                                       RunCount,
                                       RunLength,
                                       PrevInterval,
                                       LastInterval,
                                       PairSum,
                                       CurFrequency,
                                       CurStatus,
                                       Mid,
                                       Deviation,
                                       Limit,
                                       Now.GetValue(),
                                       ResultStarted,
                                       ResultEnded,
                                       Result.FirstDot,
                                       Result.LastDot,
                                       Result.st,
                                       Result.StartTime.GetValue(),
                                       Result.EndTime.GetValue(),
                                       PassCount,
                                       Active};
        for (int k = 0; k < 3; ++k) {
            v.push_back(SumHistory[k]);
            v.push_back(StatusHistory[k]);
            v.push_back(FreqHistory[k]);
        }
        return v;
    }
    // withValues false: the flags and colours alone.
    bool SameRing(const StretchProbe& o, bool withValues = true) const {
        return DotFlags == o.DotFlags && Colours == o.Colours &&
               (!withValues || (Intervals == o.Intervals && Frequencies == o.Frequencies));
    }
};

}  // namespace

// After every piece the engine is in the state, ring included, that the same
// dots fed one at a time leave: with the engine's or the caller's
// frequencies, measuring on, and recordings that start so late that their
// times come near the end of the range or past it. The last two rounds
// measure nothing and the engine in pieces has a sink that reads no
// interval or frequency: its state and its ring's flags and colours are
// still the same.
TEST(SmoothingStretches, StateAfterEveryPieceMatchesDotByDot) {
    std::mt19937 rng(34);
    std::vector<std::int32_t> iv, st, fr;
    for (int round = 0; round < 6; ++round) {
        MakeTrain(rng, 30000, true, iv, st);
        const int n = static_cast<int>(iv.size());
        fr.clear();
        for (int i = 0; i < n; ++i) fr.push_back(static_cast<std::int32_t>(rng() % 150000000));
        const bool given = round % 2 == 1;
        const std::int64_t late[] = {
            5000, 5000, INT64_MAX - (std::int64_t{1} << 45) - 1'000'000'000, INT64_MAX - 1'000'000'000, 5000, 5000};
        const bool unread = round >= 4;
        const VRT64 start(late[round]);
        for (const Mode& mode : kModes)
            for (const Limits& limits : kLimits) {
                SCOPED_TRACE(std::string(mode.spec) + " bypass " + std::to_string(mode.bypass) + " lo " +
                             std::to_string(limits.lo) + " round " + std::to_string(round));
                StretchProbe one, pieces;
                Recorder r1, r2;
                one.SetResultCallback(&r1, &Recorder::Sink);
                pieces.SetResultCallback(&r2, &Recorder::Sink);
                for (StretchProbe* e : {&one, &pieces}) {
                    e->SetFilter(mode.spec);
                    e->SetUseCallMetrics(mode.callMetrics);
                    e->init(limits.divRatio, start, limits.lo, limits.hi);
                    e->ResetRun(1, unread ? 0 : 1);
                    e->SetBypass(mode.bypass);
                }
                pieces.SetSinkReadsValues(!unread);
                bool same = true;
                for (int first = 0; first < n && same;) {
                    const int k = std::min(n - first, 1 + static_cast<int>(rng() % 3000));
                    for (int i = first; i < first + k; ++i) {
                        if (given)
                            one.InputData(iv[i], st[i], fr[i], i);
                        else
                            one.InputData(iv[i], st[i], i);
                    }
                    pieces.InputDots(k, iv.data() + first, st.data() + first, given ? fr.data() + first : nullptr,
                                     first);
                    first += k;
                    const auto a = one.State(), b = pieces.State();
                    for (std::size_t m = 0; m < a.size(); ++m)
                        EXPECT_EQ(b[m], a[m]) << "member " << m << " after dot " << first;
                    EXPECT_TRUE(pieces.SameRing(one, !unread)) << "after dot " << first;
                    same = a == b && pieces.SameRing(one, !unread) && r1.batches == r2.batches;
                }
                EXPECT_EQ(r2.batches, r1.batches);
                EXPECT_EQ(r2.flags, r1.flags);
                ASSERT_EQ(r2.sent.size(), r1.sent.size());
                for (std::size_t c = 0; c < r1.sent.size(); ++c) {
                    EXPECT_EQ(r2.sent[c].Fc, r1.sent[c].Fc) << c;
                    EXPECT_EQ(r2.sent[c].Dur, r1.sent[c].Dur) << c;
                    EXPECT_EQ(r2.sent[c].TBC, r1.sent[c].TBC) << c;
                    EXPECT_EQ(r2.sent[c].EndTime.GetValue(), r1.sent[c].EndTime.GetValue()) << c;
                }
            }
    }
}
