// The array decoder's vector paths (groups of 16 and 32 codes) against the
// point-by-point decoder, on random code streams built to reach every
// branch of a group: long runs of change codes, changes that drift far
// or down to 0, longer codes of every kind in every place of a group,
// times that pass 32 bits, codes cut off by the end, every file type and
// RES scaling, and status room that ends before the runs do. Arrays are
// exactly as large as the decoder may write, so that a store past them
// shows under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/ZcFileHeader.h"
#include "platform/CpuFeatures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct PlainSink {
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> statuses;  // may run past the points
    bool Add(std::uint32_t t) {
        times.push_back(static_cast<std::int32_t>(t));
        if (statuses.size() < times.size()) statuses.push_back(ZcStatusNormal);
        return true;
    }
    bool Mark(std::size_t n, std::uint8_t status) {
        if (statuses.size() < times.size() + n) statuses.resize(times.size() + n, ZcStatusNormal);
        std::fill_n(statuses.begin() + static_cast<std::ptrdiff_t>(times.size()), n, status);
        return true;
    }
};

// One longer code of a random kind for `type`: an absolute value of 2, 3
// or 4 bytes (sometimes near the largest) or a status run.
void PushLongCode(Bytes& b, std::mt19937& rng, int type) {
    const std::uint32_t r = rng();
    switch (r % 5) {
    case 0:
        b.insert(b.end(), {static_cast<std::uint8_t>(0x80 | (r >> 8) % 32), static_cast<std::uint8_t>(r >> 16)});
        break;
    case 1:
        b.insert(b.end(), {static_cast<std::uint8_t>(0xA0 | (r >> 8) % 32), static_cast<std::uint8_t>(r >> 16),
                           static_cast<std::uint8_t>(r >> 24)});
        break;
    case 2: {
        const std::uint8_t top = (r >> 8) % 4 == 0 ? 0xDF : static_cast<std::uint8_t>(0xC0 | (r >> 8) % 2);
        b.insert(b.end(), {top, static_cast<std::uint8_t>(r >> 16), static_cast<std::uint8_t>(r >> 24),
                           static_cast<std::uint8_t>(r)});
        break;
    }
    default:
        if (type == ZcFileHeader::kOneByteRunType)
            b.push_back(static_cast<std::uint8_t>(0xE0 + (r >> 8) % 32));
        else
            b.insert(b.end(), {static_cast<std::uint8_t>(0xE0 | (r >> 8) % 4),
                               static_cast<std::uint8_t>(r % 7 == 0 ? 200 + r % 56 : r % 40)});
    }
}

// A change code: small steps around 0 (which drive the value to 0 and
// below), steps of one sign (which drift past what a group's 16-bit sums
// hold), or any change.
std::uint8_t ChangeCode(std::mt19937& rng, int kind) {
    const std::uint32_t r = rng();
    switch (kind) {
    case 0: return static_cast<std::uint8_t>((r % 9 + 124) & 0x7F);  // -4..+4
    case 1: return r % 8 == 0 ? 64 : 63;                             // -64 or +63
    case 2: return static_cast<std::uint8_t>(r % 2 ? 1 : 127);       // +1 / -1 from 0
    default: return static_cast<std::uint8_t>(r % 128);
    }
}

Bytes RandomStream(std::mt19937& rng, int type) {
    Bytes b;
    const std::size_t n = rng() % 2500;
    const int kind = static_cast<int>(rng() % 4);
    const std::uint32_t longEvery = 1 + rng() % 120;                                       // 1: mostly longer codes
    if (rng() % 2) b.insert(b.end(), {0x80, static_cast<std::uint8_t>(20 + rng() % 60)});  // a start above 0
    while (b.size() < n) {
        if (rng() % longEvery == 0)
            PushLongCode(b, rng, type);
        else if (rng() % 500 == 0)
            b.push_back(static_cast<std::uint8_t>(rng()));  // any byte
        else
            b.push_back(ChangeCode(rng, kind));
    }
    return b;
}

// Decodes with the array decoder at the machine's every vector level and
// compares with the point-by-point form: the same points, and the same
// statuses over the room given.
void ExpectEveryLevelMatches(int type, const Bytes& data, int res, std::size_t statusRoom) {
    platform::ScopedVectorLevel vectors;
    PlainSink plain;
    ASSERT_TRUE(ZcFileHeader::DecodeInto(type, data.data(), data.size(), res, plain));
    Bytes expectedStatuses(statusRoom, ZcStatusNormal);
    std::copy_n(plain.statuses.begin(), std::min(statusRoom, plain.statuses.size()), expectedStatuses.begin());
    const int best = platform::VectorLevel();
    for (int level = platform::kVectorNone; level <= best; ++level) {
        SCOPED_TRACE(testing::Message() << "type " << type << " res " << res << " bytes " << data.size()
                                        << " status room " << statusRoom << " vector level " << level);
        vectors.Set(level);
        std::vector<std::int32_t> times(data.size() + 1);  // room for a point per byte, no more
        Bytes statuses(statusRoom, ZcStatusNormal);
        const std::size_t count = ZcFileHeader::DecodeToArrays(type, data.data(), data.size(), res, times.data(),
                                                               statuses.data(), statuses.size());
        times.resize(count);
        ASSERT_EQ(times, plain.times);
        ASSERT_EQ(statuses, expectedStatuses);
    }
}

TEST(ZcGroupDecoding, EveryVectorLevelMatchesThePointByPointDecoder) {
    std::mt19937 rng(2718);
    for (int trial = 0; trial < 1500; ++trial) {
        const int type = 130 + trial % 3;
        const Bytes data = RandomStream(rng, type);
        ExpectEveryLevelMatches(type, data, ZcFileHeader::kStandardRes, data.size() + 1 + ZcFileHeader::kMaxRun);
    }
}

TEST(ZcGroupDecoding, ScaledAndCutOffAndShortOfStatusRoom) {
    std::mt19937 rng(31415);
    for (int trial = 0; trial < 300; ++trial) {
        const int type = 130 + trial % 3;
        Bytes data = RandomStream(rng, type);
        // Every RES: the standard one, none (0), and scaling both ways.
        for (const int res : {25000, 0, 10000, 33333, 60000})
            ExpectEveryLevelMatches(type, data, res, data.size() + 1 + ZcFileHeader::kMaxRun);
        // Statuses with less room than the points and runs.
        ExpectEveryLevelMatches(type, data, 25000, data.size() / 3);
        // A longer code cut off by the end, at each of its bytes.
        const std::size_t whole = data.size();
        PushLongCode(data, rng, type);
        for (std::size_t end = whole; end <= data.size(); ++end)
            ExpectEveryLevelMatches(type, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end)), 25000,
                                    end + 1 + ZcFileHeader::kMaxRun);
    }
}

TEST(ZcGroupDecoding, TimePassing32BitsEndsTheDataInsideAGroup) {
    // The largest absolute value, then change codes: the running time
    // passes 2^32 after some thousand points, at every place of a group as
    // the start varies.
    for (int lead = 0; lead < 40; ++lead) {
        Bytes data(static_cast<std::size_t>(lead), 0x01);
        data.insert(data.end(), {0xDF, 0xFF, 0xFF, 0xF0});
        for (int k = 0; k < 200; ++k) data.push_back(k % 3 == 0 ? 0x7F : 0x00);
        const std::size_t groupOfChanges = data.size();
        for (int k = 0; k < 8; ++k) {
            data.insert(data.end(), {0xDF, 0xFF, 0xFF, static_cast<std::uint8_t>(0xF0 + k)});
            data.insert(data.end(), static_cast<std::size_t>(lead % 33), 0x3F);
        }
        ExpectEveryLevelMatches(132, data, 25000, data.size() + 1 + ZcFileHeader::kMaxRun);
        ExpectEveryLevelMatches(132, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(groupOfChanges)),
                                25000, groupOfChanges + 1 + ZcFileHeader::kMaxRun);
    }
}

}  // namespace
