// The smoothing modes fed in pieces find their runs from bits worked out a
// stretch at a time (eight dots at once where the processor allows). These
// tests hold them against the same dots fed one at a time, in the cases the
// bits must get exactly right: dense noise (a run opens or closes every few
// dots), pair sums without a table frequency, tolerances whose products
// need 64 bits, and pieces longer than the ring. Measuring is on and every
// measure of every sent call is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "filtering/VRfilterSlave.h"
#include "platform/CpuFeatures.h"

namespace {

using filtertest::Recorder;

struct BitsProbe : VRfilterSlave {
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
                                       PassCount};
        for (int k = 0; k < 3; ++k) {
            v.push_back(SumHistory[k]);
            v.push_back(StatusHistory[k]);
        }
        return v;
    }
    bool SameRing(const BitsProbe& o) const {
        return DotFlags == o.DotFlags && Intervals == o.Intervals && Colours == o.Colours &&
               Frequencies == o.Frequencies;
    }
};

std::vector<std::int64_t> Measures(const VRfilterResult& r) {
    return {r.st,
            r.FirstDot,
            r.LastDot,
            r.StartTime.GetValue(),
            r.EndTime.GetValue(),
            r.Dur,
            r.Fc,
            r.Tc,
            r.Sc,
            r.Dc,
            r.Fknee,
            r.Tknee,
            r.Fmean,
            r.Fmin,
            r.Fmax,
            r.Sweep,
            r.S1,
            r.Pmc,
            r.TBC,
            r.Qual,
            r.Qk};
}

// Noise as in a recording between calls (a short run every few dots),
// falling calls, zero intervals, intervals near the int range's end and
// odd statuses.
void MakeNoise(std::mt19937& rng, int size, std::vector<std::int32_t>& iv, std::vector<std::int32_t>& st) {
    iv.clear();
    st.clear();
    while (static_cast<int>(iv.size()) < size) {
        const unsigned kind = rng() % 12;
        const int length = 1 + static_cast<int>(rng() % 300);
        double v = 40 + rng() % 200;
        for (int k = 0; k < length; ++k) {
            std::int32_t x;
            if (kind <= 6)
                x = 20 + static_cast<std::int32_t>(rng() % 380);
            else if (kind == 7)
                x = rng() % 2 ? 0 : static_cast<std::int32_t>(rng() % 5);
            else if (kind == 8)
                x = INT_MAX - static_cast<std::int32_t>(rng() % 3);
            else if (kind == 9)
                x = 8000 + static_cast<std::int32_t>(rng() % 400);
            else
                x = static_cast<std::int32_t>(v *= 1.02);
            iv.push_back(x);
            const unsigned r = rng() % 200;
            st.push_back(r < 3 ? 1 : r < 4 ? 0 : r < 5 ? -7 : r < 7 ? 3 : 2);
        }
    }
    iv.resize(static_cast<std::size_t>(size));
    st.resize(static_cast<std::size_t>(size));
}

}  // namespace

// Every built-in filter, no filter, smoothing with the smallest and a huge
// tolerance and with the powers of two either side of 1024, with limits that leave pair sums of no table frequency (or
// no table frequency at all), with the engine's and the caller's frequencies: after every piece the engine is as the
// dot-by-dot engine leaves it, and both send the same calls with the same measures.
TEST(SmoothingStretchBits, PiecesMatchDotByDotOnNoise) {
    struct Limits {
        int divRatio, lo, hi;
    };
    const Limits limits[] = {{8, 0, 0}, {16, 9000, 400000}, {8, 3, 150}, {1, 1, INT_MAX}};
    const char* specs[] = {"Builtin 1", "Builtin 2",    "Builtin 3",    "Builtin 4",         "Builtin 5",
                           "Builtin 6", "Builtin 7",    "Builtin 8",    "Builtin 9",         "Builtin 0",
                           "Smooth  1", "Smooth  1024", "Smooth  2048", "Smooth  2000000000"};
    std::mt19937 rng(77);
    std::vector<std::int32_t> iv, st, fr;
    // Rounds 0 and 1 on the machine's widest loops, 2 and 3 on AVX2 at
    // most, 4 and 5 on the plain ones.
    platform::ScopedVectorLevel vectors;
    const int levels[] = {platform::kVectorAvx512, platform::kVectorAvx2, platform::kVectorNone};
    for (int round = 0; round < 6; ++round) {
        vectors.Set(levels[round / 2]);
        MakeNoise(rng, 40000, iv, st);
        const int n = static_cast<int>(iv.size());
        fr.clear();
        for (int i = 0; i < n; ++i) fr.push_back(rng() % 4 == 0 ? 0 : static_cast<std::int32_t>(rng() % 150000000));
        const bool given = round % 2 == 1;
        for (const char* spec : specs)
            for (const Limits& lim : limits) {
                SCOPED_TRACE(std::string(spec) + " lo " + std::to_string(lim.lo) + " round " + std::to_string(round));
                BitsProbe one, pieces;
                Recorder r1, r2;
                one.SetResultCallback(&r1, &Recorder::Sink);
                pieces.SetResultCallback(&r2, &Recorder::Sink);
                for (BitsProbe* e : {&one, &pieces}) {
                    e->SetFilter(spec);
                    e->init(lim.divRatio, VRT64(1000), lim.lo, lim.hi);
                    e->ResetRun(0, 1);
                }
                bool same = true;
                for (int first = 0; first < n && same;) {
                    // Short pieces, and pieces longer than the ring.
                    const int k = std::min(n - first, rng() % 5 == 0 ? 16000 + static_cast<int>(rng() % 8000)
                                                                     : 1 + static_cast<int>(rng() % 700));
                    for (int i = first; i < first + k; ++i) {
                        if (given)
                            one.InputData(iv[i], st[i], fr[i], i);
                        else
                            one.InputData(iv[i], st[i], i);
                    }
                    pieces.InputDots(k, iv.data() + first, st.data() + first, given ? fr.data() + first : nullptr,
                                     first);
                    first += k;
                    EXPECT_EQ(pieces.State(), one.State()) << "after dot " << first;
                    EXPECT_TRUE(pieces.SameRing(one)) << "after dot " << first;
                    same = pieces.State() == one.State() && pieces.SameRing(one) && r1.batches == r2.batches;
                }
                one.InputData(-1, 0, 0);
                pieces.InputData(-1, 0, 0);
                EXPECT_EQ(r2.batches, r1.batches);
                EXPECT_EQ(r2.flags, r1.flags);
                ASSERT_EQ(r2.sent.size(), r1.sent.size());
                for (std::size_t c = 0; c < r1.sent.size(); ++c)
                    ASSERT_EQ(Measures(r2.sent[c]), Measures(r1.sent[c])) << "call " << c;
            }
    }
}
