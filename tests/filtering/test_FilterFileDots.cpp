// The filter-file modes fed in pieces: the smoothing state after every
// piece is what feeding the same dots one at a time leaves, and the
// fragments follow a plain form of the smoothing rule, wherever the pieces
// cut the fragments and whichever step (first fragment, long gap, full ring,
// end of input, overlong fragment) interrupts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "filtering/VRfilterSlave.h"
#include "platform/CpuFeatures.h"
#include "tests/support/ScratchDir.h"

namespace {

struct FileDotsProbe : VRfilterSlave {
    using VRfilterSlave::BufHead;
    using VRfilterSlave::BufN;
    using VRfilterSlave::CleanupPos;
    using VRfilterSlave::CurFrequency;
    using VRfilterSlave::CurStatus;
    using VRfilterSlave::Deviation;
    using VRfilterSlave::DotCount;
    using VRfilterSlave::FirstRunSeen;
    using VRfilterSlave::FragmentList;
    using VRfilterSlave::FreqHistory;
    using VRfilterSlave::GapSinceRun;
    using VRfilterSlave::LastInterval;
    using VRfilterSlave::LastPos;
    using VRfilterSlave::Limit;
    using VRfilterSlave::MaxPairSum;
    using VRfilterSlave::Mid;
    using VRfilterSlave::MinPairSum;
    using VRfilterSlave::Now;
    using VRfilterSlave::OpenFragment;
    using VRfilterSlave::PairSum;
    using VRfilterSlave::PrevInterval;
    using VRfilterSlave::RunCount;
    using VRfilterSlave::RunLength;
    using VRfilterSlave::SeqList;
    using VRfilterSlave::StatusHistory;
    using VRfilterSlave::SumHistory;
    using VRfilterSlave::TempList;
};

std::vector<std::int64_t> FileFragmentFields(const VRfilterFragment& f) {
    return {f.FirstDot, f.LastDot, f.st, f.Duration, f.StartTime.GetValue(), f.EndTime.GetValue()};
}

// Everything the smoothing step holds, the newest fragment waiting, and the
// ring from position `from` to the head (the whole fragment list and ring
// with `whole`).
std::vector<std::int64_t> FileDotsState(const FileDotsProbe& e, int from, bool whole) {
    std::vector<std::int64_t> s = {e.IsActive(), e.BufHead,   e.BufN,         e.GetBufTail(), e.PrevInterval,
                                   e.RunCount,   e.RunLength, e.GapSinceRun,  e.LastInterval, e.CurFrequency,
                                   e.LastPos,    e.PairSum,   e.CurStatus,    e.DotCount,     e.Mid,
                                   e.Deviation,  e.Limit,     e.FirstRunSeen, e.CleanupPos,   e.Now.GetValue()};
    for (int k = 0; k < 3; ++k) {
        s.push_back(e.SumHistory[k]);
        s.push_back(e.StatusHistory[k]);
        s.push_back(e.FreqHistory[k]);
    }
    for (std::int64_t v : FileFragmentFields(e.OpenFragment)) s.push_back(v);
    s.push_back(static_cast<std::int64_t>(e.FragmentList.size()));
    if (!e.FragmentList.empty())
        for (std::int64_t v : FileFragmentFields(e.FragmentList.back())) s.push_back(v);
    s.push_back(static_cast<std::int64_t>(e.TempList.size()));
    s.push_back(static_cast<std::int64_t>(e.SeqList.size()));
    if (whole) {
        for (const VRfilterFragment& f : e.FragmentList)
            for (std::int64_t v : FileFragmentFields(f)) s.push_back(v);
        from = e.GetBufTail();
    }
    for (int p = from; p != e.BufHead; p = (p + 1) % VRfilterSlave::kRingSize) {
        s.push_back(e.GetDotFlag(p));
        s.push_back(e.GetInterval(p));
        s.push_back(e.GetFrequency(p));
        s.push_back(e.GetColour(p));
    }
    return s;
}

// Calls at 80 to 45 kHz, steady tones, noise, gaps over 5 ms, erased
// stretches, single odd dots inside smooth runs and a tone longer than the
// ring, at divide ratio 8.
struct FileDots {
    std::vector<std::int32_t> iv, st, fr;
};

FileDots RandomFileDots(std::mt19937& rng, int count) {
    FileDots d;
    auto add = [&](std::int32_t i, std::int32_t s) {
        d.iv.push_back(i);
        d.st.push_back(s);
        d.fr.push_back(static_cast<std::int32_t>(rng() % 150000000));
    };
    bool longTone = false;
    while (static_cast<int>(d.iv.size()) < count) {
        const unsigned kind = rng() % 7;
        const int length = 2 + static_cast<int>(rng() % 60);
        double v = 40 + rng() % 200;
        if (kind == 0 || kind == 1) {
            for (int k = 0; k < length; ++k, v *= kind == 0 ? 1.02 : 1.0) {
                const bool odd = rng() % 50 == 0;
                add(odd ? static_cast<std::int32_t>(v * 1.5) : static_cast<std::int32_t>(std::lround(v)),
                    rng() % 60 == 0 ? 1 : 2);
            }
        } else if (kind == 2 || kind == 3) {
            for (int k = 0; k < length; ++k) add(20 + static_cast<std::int32_t>(rng() % 380), 2);
        } else if (kind == 4) {
            add(5001 + static_cast<std::int32_t>(rng() % 60000), 2);
        } else if (kind == 5) {
            for (int k = 0; k < length; ++k) add(50 + static_cast<std::int32_t>(rng() % 100), 1);
        } else if (!longTone && rng() % 4 == 0) {
            longTone = true;
            for (int k = 0; k < 17000; ++k) add(100, 2);
        }
    }
    return d;
}

// The smoothing rule of the filter-file modes written out plainly: the
// open fragment (as colours and times) and the last closed one.
struct PlainFileSmoothing {
    struct Fragment {
        int first = 0, last = 0, st = 0;
        std::int64_t duration = 0, start = 0, end = 0;
    };
    VRfilter filter;
    std::int64_t minSum = 0, maxSum = 0;
    int runCount = 0, previous = 0;
    std::int64_t gap = 0, now = 0;
    std::int64_t s[3] = {0, 0, 0};
    int q[3] = {0, 0, 0}, f[3] = {0, 0, 0};
    bool open = false, seen = false;
    Fragment current, closed;
    int closedCount = 0;

    void Dot(int colour, int i, int status, int frequency) {
        now += i;
        const std::int64_t sum = std::min<std::int64_t>(static_cast<std::int64_t>(previous) + i, INT_MAX);
        previous = i;
        if (filter.useinclude && (frequency < filter.mininclude || frequency > filter.maxinclude)) status = 1;
        if (filter.useexclude && filter.minexclude <= frequency && frequency <= filter.maxexclude) status = 1;
        s[0] = s[1], s[1] = s[2], s[2] = sum;
        q[0] = q[1], q[1] = q[2], q[2] = status;
        f[0] = f[1], f[1] = f[2], f[2] = frequency;
        if (runCount++ <= 3) return;
        bool pass = i <= filter.Tforcalls && minSum <= sum && sum <= maxSum;
        for (int k = 0; k < 3; ++k) pass = pass && q[k] > 1 && f[k] > 0;
        const std::int64_t rise1 = std::int64_t{f[1]} - f[0], rise2 = std::int64_t{f[2]} - f[1];
        if (filter.useMPC) pass = pass && rise1 < filter.maxposchg && rise2 < filter.maxposchg;
        if (filter.useMNC) pass = pass && rise1 > filter.maxnegchg && rise2 > filter.maxnegchg;
        const std::int64_t mid = (s[0] + s[2]) / 2;
        pass = pass && std::llabs(s[1] - mid) * 64 < mid * filter.smooth / 16;
        if (pass) {
            if (!open) {
                open = true;
                seen = true;
                current = {colour - 2, colour, colour - 4, sum, now - sum, now};
            } else
                current.duration += i;
            current.last = colour;
            current.end = now;
            gap = 0;
        } else {
            if (open) {
                open = false;
                closed = current;
                closedCount += 1;
                runCount = 3;
            }
            gap = std::min<std::int64_t>(gap + i, INT_MAX);
        }
    }
};

const std::string kBandedFileFilter =
    "smooth= 40\r\nuseinclude= 1\r\nmininclude= 20000000\r\nmaxinclude= 140000000\r\n"
    "useexclude= 1\r\nminexclude= 60000000\r\nmaxexclude= 62000000\r\nuseMPC= 1\r\n"
    "maxposchg= 900000\r\nuseMNC= 1\r\nmaxnegchg= -3000000\r\nTforcalls= 400\r\n";

}  // namespace

TEST(FilterFileDots, StateAfterEveryPieceMatchesDotsOneAtATime) {
    qwtest::ScratchDir dir;
    const std::vector<std::string> specs = {
        filtertest::WriteFilter(dir.path() + "f.vrf", "smooth= 64\r\nuseFmax= 1\r\nminFmax= 70000000\r\n"),
        filtertest::WriteFilter(dir.path() + "banded.vrf", kBandedFileFilter),
        filtertest::WriteFilter(dir.path() + "joined.vrf",
                                "smooth= 64\r\nfragmentignore= 1\r\nminFragmentLength= 300\r\n"
                                "fragmentjoin= 1\r\nmaxFragmentGap= 3000\r\nH2= 1\r\n"),
        filtertest::WriteScan(dir.path() + "s.vrs", {"Reload\tf.vrf\tAll\tNone", "Exclude\tbanded.vrf\tBand\tNone"}),
    };
    std::mt19937 rng(17);
    for (int round = 0; round < 3; ++round) {
        FileDots d = RandomFileDots(rng, 40000);
        d.iv[25000] = -1;  // an end of input inside a piece; the dots after it start again
        const bool callerFrequencies = round == 1;
        const int n = static_cast<int>(d.iv.size());
        for (const std::string& spec : specs) {
            SCOPED_TRACE(spec + " round " + std::to_string(round));
            FileDotsProbe pieces, single;
            filtertest::Recorder piecesSink, singleSink;
            for (auto [e, r] : {std::pair{&pieces, &piecesSink}, std::pair{&single, &singleSink}}) {
                e->SetResultCallback(r, &filtertest::Recorder::Sink);
                ASSERT_EQ(e->SetFilter(spec), 1);
                if (round == 2)
                    e->init(10, VRT64(7000), 15, 150);  // narrow limits: dots without a frequency
                else
                    e->init(8, VRT64(5000), 0, 0);
                e->ResetRun(1, 1);
            }
            int checks = 0;
            for (int first = 0; first < n;) {
                // Mostly short pieces, so that they cut fragments everywhere.
                const int k = std::min(
                    n - first, rng() % 3 ? 1 + static_cast<int>(rng() % 7) : 1 + static_cast<int>(rng() % 3000));
                const std::int32_t* fr = callerFrequencies ? d.fr.data() + first : nullptr;
                pieces.InputDots(k, d.iv.data() + first, d.st.data() + first, fr, first);
                for (int j = first; j < first + k; ++j) {
                    if (callerFrequencies)
                        single.InputData(d.iv[j], d.st[j], d.fr[j], j);
                    else
                        single.InputData(d.iv[j], d.st[j], j);
                }
                first += k;
                // The dots of the piece (a full ring may have moved the
                // tail past them), and now and then everything.
                const bool whole = ++checks % 64 == 0;
                const int from =
                    k >= pieces.BufN ? pieces.GetBufTail() : (pieces.BufHead - k) & VRfilterSlave::kRingMask;
                ASSERT_EQ(FileDotsState(pieces, from, whole), FileDotsState(single, from, whole))
                    << "after dot " << first - 1;
            }
            pieces.InputData(-1, 0, 0);
            single.InputData(-1, 0, 0);
            EXPECT_EQ(piecesSink.batches, singleSink.batches);
            EXPECT_EQ(piecesSink.flags, singleSink.flags);
        }
    }
}

TEST(FilterFileDots, FragmentsFollowThePlainRule) {
    qwtest::ScratchDir dir;
    const std::vector<std::string> filters = {"smooth= 64\r\n", kBandedFileFilter};
    std::mt19937 rng(29);
    for (std::size_t which = 0; which < filters.size(); ++which) {
        const std::string spec = filtertest::WriteFilter(dir.path() + "f.vrf", filters[which]);
        SCOPED_TRACE(filters[which]);
        FileDots d = RandomFileDots(rng, 30000);
        // The frequencies the engine itself would give, so that the band and
        // change limits see real traces.
        for (std::size_t j = 0; j < d.iv.size(); ++j)
            d.fr[j] = j == 0 ? 0 : static_cast<std::int32_t>(std::lround(8e9 / (d.iv[j - 1] + d.iv[j])));
        FileDotsProbe e;
        ASSERT_EQ(e.SetFilter(spec), 1);
        e.init(8, VRT64(123456), 0, 0);
        e.ResetRun(0, 1);
        PlainFileSmoothing plain;
        plain.filter = e.GetFilter();
        plain.minSum = e.MinPairSum;
        plain.maxSum = e.MaxPairSum;
        plain.now = 123456;
        const int n = static_cast<int>(d.iv.size());
        for (int first = 0; first < n;) {
            const int k = std::min(n - first, 1 + static_cast<int>(rng() % (rng() % 2 ? 9 : 5000)));
            e.InputDots(k, d.iv.data() + first, d.st.data() + first, d.fr.data() + first, first);
            for (int j = first; j < first + k; ++j) plain.Dot(j, d.iv[j], d.st[j], d.fr[j]);
            first += k;
            SCOPED_TRACE("after dot " + std::to_string(first - 1));
            constexpr int kMask = VRfilterSlave::kRingMask;
            ASSERT_EQ(e.RunLength > 0, plain.open);
            EXPECT_EQ(e.FirstRunSeen != 0, plain.seen);
            EXPECT_EQ(e.GapSinceRun, plain.gap);
            EXPECT_EQ(e.RunCount, plain.runCount);
            if (plain.open) {
                const PlainFileSmoothing::Fragment& c = plain.current;
                EXPECT_EQ(
                    FileFragmentFields(e.OpenFragment),
                    (std::vector<std::int64_t>{c.first & kMask, c.last & kMask, c.st, c.duration, c.start, c.end}));
            }
            if (plain.closedCount > 0) {
                EXPECT_EQ(e.CleanupPos, plain.closed.last & kMask);
            }
            // The newest closed fragment waits at the list's end until a
            // long gap or a full ring hands the list on.
            if (!e.FragmentList.empty()) {
                const PlainFileSmoothing::Fragment& c = plain.closed;
                EXPECT_EQ(
                    FileFragmentFields(e.FragmentList.back()),
                    (std::vector<std::int64_t>{c.first & kMask, c.last & kMask, c.st, c.duration, c.start, c.end}));
            }
        }
        EXPECT_GT(plain.closedCount, 100);
    }
}

// A fragment longer than the duration field holds (over 35 minutes of
// smooth dots) stops the engine when it closes, in pieces as dot by dot.
TEST(FilterFileDots, OverlongFragmentStopsTheEngine) {
    qwtest::ScratchDir dir;
    const std::string spec = filtertest::WriteFilter(dir.path() + "slow.vrf", "smooth= 64\r\nTforcalls= 100000000\r\n");
    std::vector<std::int32_t> iv(8, 3000), st(80, 2);
    iv.resize(60, 50000000);  // 50 s a dot: 43 dots pass 2^31 us
    iv.resize(80, 3000);
    for (int pieceSize : {1, 3, 80}) {
        FileDotsProbe e;
        std::string told;
        e.SetNotifier([&](const std::string& t) { told = t; });
        ASSERT_EQ(e.SetFilter(spec), 1);
        e.init(8, VRT64(0), 0, 0);
        e.ResetRun(0, 0);
        for (int first = 0; first < 80 && e.IsActive(); first += pieceSize)
            e.InputDots(std::min(pieceSize, 80 - first), iv.data() + first, st.data() + first, nullptr, first);
        EXPECT_FALSE(e.IsActive()) << pieceSize;
        EXPECT_NE(told.find("Program bug detected"), std::string::npos) << pieceSize;
        EXPECT_EQ(e.DotCount, 60) << pieceSize;  // the closing dot is the last one taken
    }
}

// The dots of a block are first taken on their own (pair sum, frequency,
// bands, limits and smoothness as bits, eight at a time where the processor
// allows), and the fragments then open and close from the bits. Held
// against the dots fed one at a time, at both vector levels, in the cases
// the bits must get exactly right: dense noise (a fragment every few dots,
// so that the room for closed fragments runs out within a stretch), pair
// sums past the int range, zero intervals, statuses below 2, the caller's
// frequencies (0 and negative too), band and change limits that cut through
// the traces, a tolerance whose products need 64 bits, long gaps, ends of
// input and pieces longer than the ring.
TEST(FilterFileDots, BlockBitsMatchDotsOneAtATimeAtEveryVectorLevel) {
    qwtest::ScratchDir dir;
    const std::vector<std::string> specs = {
        filtertest::WriteFilter(dir.path() + "plain.vrf", "smooth= 64\r\nTforcalls= 2147483647\r\n"),
        filtertest::WriteFilter(dir.path() + "banded.vrf", kBandedFileFilter),
        filtertest::WriteFilter(dir.path() + "wide.vrf",
                                "smooth= 2000000000\r\nTforcalls= 2147483647\r\nuseMPC= 1\r\nmaxposchg= 20000000\r\n"
                                "useMNC= 1\r\nmaxnegchg= -20000000\r\nuseexclude= 1\r\nminexclude= 1\r\n"
                                "maxexclude= 40000000\r\n"),
    };
    struct Limits {
        int divRatio, lo, hi;
    };
    const Limits limits[] = {{8, 0, 0}, {1, 1, INT_MAX}};
    std::mt19937 rng(41);
    platform::ScopedVectorLevel vectors;
    // Two rounds at each vector level, the widest first.
    const int levels[] = {platform::kVectorAvx512, platform::kVectorAvx2, platform::kVectorNone};
    for (int round = 0; round < 6; ++round) {
        const bool given = round % 2 == 1;
        vectors.Set(levels[round / 2]);
        // Mostly noise, with smooth tones, slow noise (gaps near 5 ms
        // between fragments), and the odd interval near the int range's
        // end, zero, over 5 ms or negative.
        std::vector<std::int32_t> iv, st, fr;
        // Frequencies on the filters' band and change limits, and next to them.
        const std::int32_t edges[] = {1,        20000000, 40000000,  40000001, 60000000,
                                      62000000, 62000001, 140000000, 140000001};
        const std::int32_t steps[] = {900000, 899999, -3000000, -2999999, 20000000, 19999999, -20000000, -19999999};
        while (iv.size() < 50000) {
            const unsigned kind = rng() % 11;
            const int length = 1 + static_cast<int>(rng() % (kind < 6 ? 2000 : 40));
            double v = 30 + rng() % 300;
            for (int k = 0; k < length; ++k) {
                std::int32_t x;
                if (kind < 6)
                    x = 20 + static_cast<std::int32_t>(rng() % 380);
                else if (kind == 6)
                    x = static_cast<std::int32_t>(v *= 1.01);
                else if (kind == 7)
                    x = INT_MAX - static_cast<std::int32_t>(rng() % 3);
                else if (kind == 8)
                    x = rng() % 2 ? 0 : 5001 + static_cast<std::int32_t>(rng() % 30000);
                else if (kind == 9)
                    x = 700 + static_cast<std::int32_t>(rng() % 600);
                else
                    x = rng() % 50 == 0 ? -1 : 100;
                iv.push_back(x);
                const unsigned r = rng() % 100;
                st.push_back(r < 2 ? 1 : r < 3 ? 0 : r < 4 ? 3 : 2);
                const std::int64_t sum = iv.size() > 1 ? std::int64_t{iv[iv.size() - 2]} + x : 0;
                // Mostly near the engine's own (so that bands and changes cut
                // through traces), else on or next to a limit, else anything.
                const unsigned pick = rng() % 16;
                if (pick == 0)
                    fr.push_back(edges[rng() % std::size(edges)]);
                else if (pick == 1 && !fr.empty())
                    fr.push_back(static_cast<std::int32_t>(std::clamp<std::int64_t>(
                        std::int64_t{fr.back()} + steps[rng() % std::size(steps)], 1, INT_MAX)));
                else if (pick == 2)
                    fr.push_back(static_cast<std::int32_t>(rng() % 200000000) - 50000000);
                else
                    fr.push_back(sum > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(8000000000 / sum, INT_MAX))
                                         : 0);
            }
        }
        const int n = static_cast<int>(iv.size());
        for (const std::string& spec : specs)
            for (const Limits& lim : limits) {
                SCOPED_TRACE(spec + " lo " + std::to_string(lim.lo) + " round " + std::to_string(round));
                FileDotsProbe pieces, single;
                filtertest::Recorder piecesSink, singleSink;
                for (auto [e, r] : {std::pair{&pieces, &piecesSink}, std::pair{&single, &singleSink}}) {
                    e->SetResultCallback(r, &filtertest::Recorder::Sink);
                    ASSERT_EQ(e->SetFilter(spec), 1);
                    e->init(lim.divRatio, VRT64(1000), lim.lo, lim.hi);
                    e->ResetRun(1, 1);
                }
                int checks = 0;
                for (int first = 0; first < n;) {
                    const unsigned size = rng() % 8;
                    const int k = std::min(n - first, size == 0  ? 16000 + static_cast<int>(rng() % 9000)
                                                      : size < 4 ? 1 + static_cast<int>(rng() % 5)
                                                                 : 1 + static_cast<int>(rng() % 4000));
                    pieces.InputDots(k, iv.data() + first, st.data() + first, given ? fr.data() + first : nullptr,
                                     first);
                    for (int j = first; j < first + k; ++j) {
                        if (given)
                            single.InputData(iv[j], st[j], fr[j], j);
                        else
                            single.InputData(iv[j], st[j], j);
                    }
                    first += k;
                    const bool whole = ++checks % 16 == 0;
                    const int from =
                        k >= pieces.BufN ? pieces.GetBufTail() : (pieces.BufHead - k) & VRfilterSlave::kRingMask;
                    ASSERT_EQ(FileDotsState(pieces, from, whole), FileDotsState(single, from, whole))
                        << "after dot " << first - 1;
                }
                pieces.InputData(-1, 0, 0);
                single.InputData(-1, 0, 0);
                EXPECT_EQ(piecesSink.batches, singleSink.batches);
                EXPECT_EQ(piecesSink.flags, singleSink.flags);
            }
    }
}
