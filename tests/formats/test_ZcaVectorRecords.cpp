#include "formats/ZcaVectorRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "FormatsTestUtil.h"
#include "platform/CpuFeatures.h"

using namespace fmt_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// A data block's record area: records from offset 48, 0x80 after them up to
// offset 511, and 128 zero bytes past the block.
struct Block {
    uint8_t bytes[ZCAfile::kBlockSize + 128] = {};
    int end = ZCAfile::kRecordStart;
    Block() {
        for (int i = 0; i < ZCAfile::kRecordStart; ++i) bytes[i] = '0';
        for (int i = ZCAfile::kRecordStart; i < ZCAfile::kBlockSize; ++i) bytes[i] = 0x80;
    }
    void Add(const Bytes& record) {
        for (uint8_t b : record) bytes[end++] = b;
    }
};

Bytes Usual(std::vector<int> channels, uint64_t delta) {
    Bytes b;
    for (int c : channels) b.push_back(uint8_t(0x80 | c));
    do {
        b.push_back(uint8_t(delta & 0x7F));
        delta >>= 7;
    } while (delta);
    return b;
}

// Fills b with usual records until the next would not fit, and gives
// where each begins: each of channels 1..n is on at odds 1 in oneIn (at most
// mostChannels of them, one at random when none is), and each time step
// takes 1..steps bytes.
std::vector<int> FillUsual(std::mt19937& rng, Block& b, int n, unsigned oneIn, size_t mostChannels, int steps) {
    std::vector<int> starts;
    for (;;) {
        std::vector<int> channels;
        for (int c = 1; c <= n && channels.size() < mostChannels; ++c)
            if (rng() % oneIn == 0) channels.push_back(c);
        if (channels.empty()) channels.push_back(1 + int(rng() % unsigned(n)));
        const int bytes = 1 + int(rng() % unsigned(steps));
        const uint64_t delta = (uint64_t(1) << (7 * (bytes - 1))) + rng() % 97;
        const Bytes r = Usual(channels, delta);
        if (b.end + int(r.size()) > ZCAfile::kRecordLimit) break;
        starts.push_back(b.end);
        b.Add(r);
    }
    return starts;
}

// The records of a block of usual records, from the one-record rules.
struct Expected {
    int64_t delta;
    int64_t time;
    Bytes channels;
    uint32_t position;
};

std::vector<Expected> Plain(const Block& b, int count, uint32_t base, int64_t time) {
    std::vector<Expected> out;
    int o = ZCAfile::kRecordStart;
    for (int r = 0; r < count; ++r) {
        Expected e{0, 0, {}, base + uint32_t(o)};
        for (; o < ZCAfile::kRecordLimit && b.bytes[o] >= 0x80; ++o) e.channels.push_back(b.bytes[o] & 0x7F);
        for (int shift = 0; o < ZCAfile::kRecordLimit && b.bytes[o] < 0x80; ++o, shift += 7)
            e.delta |= int64_t(b.bytes[o]) << shift;
        time += e.delta;
        e.time = time;
        out.push_back(e);
    }
    return out;
}

// The vector levels this processor has, from AVX2 up.
std::vector<int> VectorLevels() {
    std::vector<int> levels;
    for (int level = platform::kVectorAvx2; level <= zca_vector::Level(); ++level) levels.push_back(level);
    return levels;
}

void CheckMadeMapAt(int slot, bool positions, int level, const uint8_t* block, int end, int n, int want, uint32_t base,
                    int64_t time) {
    constexpr size_t kPiece = size_t(zca_vector::PieceMaps::kBlocks) * ZCAfile::kBlockSize;
    Bytes piece(kPiece + 128, 0);  // the blocks after them hold no records
    for (int i = 0; i <= slot; ++i) {
        uint8_t* copy = piece.data() + size_t(i) * ZCAfile::kBlockSize;
        std::copy(block, block + ZCAfile::kBlockSize, copy);
        copy[30] = uint8_t(end);
        copy[31] = uint8_t(end >> 8);
    }
    const uint8_t* at = piece.data() + size_t(slot) * ZCAfile::kBlockSize;
    auto maps = std::make_unique<zca_vector::PieceMaps>();
    zca_vector::MapPiece(piece.data(), n, *maps, positions);
    ASSERT_EQ(maps->channels, n);
    ASSERT_EQ(maps->end[slot], end);
    ASSERT_GE(maps->usual[slot], 0);
    if (maps->usual[slot] > 0) {
        ASSERT_EQ(maps->marks[slot] > 0, positions);
    }
    const zca_vector::BlockMap made = maps->Block(slot);
    auto inline_ = std::make_unique<ZCAfile::RecordColumns>(), ahead = std::make_unique<ZCAfile::RecordColumns>();
    int inlineAfter = -1, aheadAfter = -1;
    const int k = zca_vector::DecodeUsualColumns(at, ZCAfile::kRecordStart, end, n, want, base, time, *inline_,
                                                 &inlineAfter, level);
    ASSERT_EQ(zca_vector::DecodeUsualColumns(at, ZCAfile::kRecordStart, end, n, want, base, time, *ahead, &aheadAfter,
                                             level, &made),
              k);
    std::vector<ZCAfile::Record> aheadRecords(static_cast<size_t>(want));
    Bytes aheadMasked(ZCAfile::kBlockSize + 16);
    int recordsAfter = -1;
    ASSERT_EQ(zca_vector::DecodeUsualRecords(at, ZCAfile::kRecordStart, end, n, want, base, time, aheadMasked.data(),
                                             aheadRecords.data(), &recordsAfter, level, &made),
              k);
    if (k <= 0) return;
    EXPECT_EQ(aheadAfter, inlineAfter);
    EXPECT_EQ(recordsAfter, inlineAfter);
    for (int i = 0; i < k; ++i) {
        EXPECT_EQ(ahead->delta[i], inline_->delta[i]) << i;
        EXPECT_EQ(ahead->time[i], inline_->time[i]) << i;
        EXPECT_EQ(ahead->position[i], inline_->position[i]) << i;
        EXPECT_EQ(ahead->dots[i], inline_->dots[i]) << i;
        const Bytes channels(inline_->Channels(i), inline_->Channels(i) + inline_->channelCount[i]);
        EXPECT_EQ(Bytes(ahead->Channels(i), ahead->Channels(i) + ahead->channelCount[i]), channels) << i;
        const ZCAfile::Record& r = aheadRecords[size_t(i)];
        EXPECT_EQ(r.delta, inline_->delta[i]) << i;
        EXPECT_EQ(r.time.GetValue(), inline_->time[i]) << i;
        EXPECT_EQ(r.position, inline_->position[i]) << i;
        EXPECT_EQ(Bytes(r.channels, r.channels + r.channelCount), channels) << i;
    }
}

// The block decoded from the map its reader's helper makes ahead
// (zca_vector::MapPiece over a piece that holds the block, its header
// giving end) gives the same records, columns and channel bytes as the
// block mapped as it is decoded: with its marks made as positions and as
// bits, as a piece's first block and as the one after such a block.
void CheckMadeMap(int level, const uint8_t* block, int end, int n, int want, uint32_t base, int64_t time) {
    for (const bool positions : {true, false})
        for (const int slot : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "positions " << positions << ", block " << slot);
            CheckMadeMapAt(slot, positions, level, block, end, n, want, base, time);
        }
}

// Both decoders on the same block at the same level: the same result, and
// the columns hold what the records hold; no Record is stored past want.
// Decoded from the record area's start, also from a map made ahead.
int DecodeBoth(int level, const uint8_t* block, int offset, int end, int n, int want, uint32_t base, int64_t time,
               uint8_t* masked, ZCAfile::Record* out, int* after) {
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    int columnsAfter = -1;
    const int k =
        zca_vector::DecodeUsualColumns(block, offset, end, n, want, base, time, *columns, &columnsAfter, level);
    std::vector<ZCAfile::Record> room(size_t(want + 16));
    for (auto& r : room) r.delta = -7;
    const int got =
        zca_vector::DecodeUsualRecords(block, offset, end, n, want, base, time, masked, room.data(), after, level);
    for (size_t i = size_t(want); i < room.size(); ++i) EXPECT_EQ(room[i].delta, -7) << "stored past want at " << i;
    std::copy(room.begin(), room.begin() + std::max(got, 0), out);
    EXPECT_EQ(k, got);
    if (offset == ZCAfile::kRecordStart && end > offset && end <= ZCAfile::kRecordLimit && n >= 2 &&
        n <= ZCAfile::kMaxChannels && want >= 1 && level == platform::kVectorAvx2) {
        EXPECT_NO_FATAL_FAILURE(CheckMadeMap(level, block, end, n, want, base, time));
    }
    if (k <= 0 || k != got) return got;
    EXPECT_EQ(columnsAfter, *after);
    for (int i = 0; i < k; ++i) {
        const ZCAfile::Record& r = out[i];
        EXPECT_EQ(columns->delta[i], r.delta) << i;
        EXPECT_EQ(columns->time[i], r.time.GetValue()) << i;
        EXPECT_EQ(columns->position[i], r.position) << i;
        EXPECT_EQ(columns->dots[i], r.dots) << i;
        EXPECT_EQ(Bytes(columns->Channels(i), columns->Channels(i) + columns->channelCount[i]),
                  Bytes(r.channels, r.channels + r.channelCount))
            << i;
    }
    return got;
}

}  // namespace

// A block of usual records decodes whole into what the one-record rules
// give, at every batch size and from any record on; anything a usual record
// cannot hold makes the decoder decline the block, and a time step of 0 ends
// the batch.
TEST(ZcaVectorRecords, DecodesUsualBlocksAndDeclinesTheRest) {
    if (zca_vector::Level() < platform::kVectorAvx512) GTEST_SKIP() << "no AVX-512 here";
    const int level = platform::kVectorAvx512;
    std::mt19937 rng(5);
    Block b;
    const std::vector<int> starts = FillUsual(rng, b, 8, 3, 8, 7);
    const int count = int(starts.size());
    ASSERT_GT(count, 40);
    const uint32_t base = 9 * 512;
    const int64_t t0 = 1'000'000;
    const auto expected = Plain(b, count, base, t0);
    uint8_t masked[ZCAfile::kBlockSize + 16];
    int after = 0;
    std::vector<ZCAfile::Record> out(ZCAfile::kMaxRecordsPerBlock);
    for (int from : {0, 1, 7, 8, count - 9, count - 1})
        for (int want = 1; from + want <= count; want += want < 10 ? 1 : 7) {
            const int64_t time = from == 0 ? t0 : expected[size_t(from - 1)].time;
            ASSERT_EQ(DecodeBoth(level, b.bytes, starts[size_t(from)], b.end, 8, want, base, time, masked, out.data(),
                                 &after),
                      want)
                << from << " " << want;
            EXPECT_EQ(after, from + want < count ? starts[size_t(from + want)] : b.end);
            for (int i = 0; i < want; ++i) {
                const auto& e = expected[size_t(from + i)];
                const auto& r = out[size_t(i)];
                ASSERT_EQ(r.delta, e.delta) << i;
                ASSERT_EQ(r.time, e.time) << i;
                ASSERT_EQ(r.position, e.position) << i;
                ASSERT_EQ(r.dots, ~uint32_t(0));
                ASSERT_EQ(Bytes(r.channels, r.channels + r.channelCount), e.channels) << i;
            }
        }
    // The same block with the writer's end at 511 (records to the limit).
    {
        Block full = b;
        for (int o = full.end; o < ZCAfile::kRecordLimit; ++o) full.bytes[o] = (o - b.end) % 2 ? 0x05 : 0x81;
        EXPECT_EQ(
            DecodeBoth(level, full.bytes, 48, ZCAfile::kRecordLimit, 8, count, base, t0, masked, out.data(), &after),
            count);
    }

    // One change at a time, each at the 30th record.
    const int at = starts[30];
    const int lastStart = starts[size_t(count - 1)];
    int deltaAt = at;
    while (b.bytes[deltaAt] >= 0x80) ++deltaAt;
    const int64_t latest = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* what;
        int offset, end, n, want;
        int64_t time;
        std::vector<std::pair<int, uint8_t>> set;
        int result;
    };
    const std::vector<Case> cases = {
        {"channel 0", 48, b.end, 8, count, t0, {{at, 0x80}}, 0},
        {"channel above n", 48, b.end, 8, count, t0, {{at, 0x89}}, 0},
        {"channel above a smaller n", 48, b.end, 2, count, t0, {}, 0},
        {"channels not rising", 48, b.end, 8, count, t0, {{at, 0x88}, {at + 1, 0x87}}, 0},
        {"a channel repeated", 48, b.end, 8, count, t0, {{at, 0x83}, {at + 1, 0x83}}, 0},
        {"more records than the block holds", 48, b.end, 8, count + 1, t0, {}, 0},
        {"a record past the end given", 48, lastStart + 1, 8, count, t0, {}, 0},
        {"a start without the flag", deltaAt, b.end, 8, 1, t0, {}, 0},
        {"times past the largest", 48, b.end, 8, count, latest - 5, {}, 0},
        {"one channel", 48, b.end, 1, count, t0, {}, 0},
        {"time step 0 ends the batch", 48, b.end, 8, count, t0, {}, -1},
    };
    for (const Case& c : cases) {
        Block d = b;
        for (auto [o, v] : c.set) d.bytes[o] = v;
        int result = c.result;
        if (result < 0) {
            // The 30th record's delta bytes all 0.
            int o = at;
            while (d.bytes[o] >= 0x80) ++o;
            for (; d.bytes[o] < 0x80; ++o) d.bytes[o] = 0;
            result = 31;
        }
        EXPECT_EQ(DecodeBoth(level, d.bytes, c.offset, c.end, c.n, c.want, base, c.time, masked, out.data(), &after),
                  result)
            << c.what;
        if (c.result < 0) {
            EXPECT_EQ(out[30].delta, 0);
        }
    }
    // Eight delta bytes, one more than the decoder takes.
    Block eight;
    eight.Add(Usual({1}, 5));
    eight.Add(Usual({2}, uint64_t(1) << 50));
    eight.Add(Usual({1, 2}, 9));
    EXPECT_EQ(DecodeBoth(level, eight.bytes, 48, eight.end, 2, 3, base, t0, masked, out.data(), &after), 0);
    EXPECT_EQ(DecodeBoth(level, eight.bytes, 48, eight.end, 2, 1, base, t0, masked, out.data(), &after), 1);

    // A channel repeated where one 64-byte word of the block meets the
    // next: records of three bytes from 48 put channel bytes at 63 and 64,
    // 255 and 256, 447 and 448.
    Block across;
    while (across.end + 3 <= ZCAfile::kRecordLimit) across.Add(Usual({1, 2}, 9));
    const int records = (across.end - ZCAfile::kRecordStart) / 3;
    EXPECT_EQ(DecodeBoth(level, across.bytes, 48, across.end, 2, records, base, t0, masked, out.data(), &after),
              records);
    for (int second : {64, 256, 448}) {
        Block repeated = across;
        repeated.bytes[second] = 0x81;
        EXPECT_EQ(DecodeBoth(level, repeated.bytes, 48, across.end, 2, records, base, t0, masked, out.data(), &after),
                  0)
            << second;
    }
}

// Blocks whose time steps take one to four bytes (the column decoder's own
// way): the columns hold what the one-record rules give, from any record
// and for any batch size, a time step of 0 ends the batch, and what the
// records decoder declines the columns decline too.
TEST(ZcaVectorRecords, ColumnsOfShortStepBlocksMatchTheRecords) {
    if (VectorLevels().empty()) GTEST_SKIP() << "no vector units here";
    std::mt19937 rng(23);
    const uint32_t base = 40 * 512;
    uint8_t masked[ZCAfile::kBlockSize + 16];
    std::vector<ZCAfile::Record> out(ZCAfile::kMaxRecordsPerBlock);
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    for (int level : VectorLevels())
        for (int trial = 0; trial < 24; ++trial) {
            const int n = std::vector<int>{2, 8, 111}[size_t(trial % 3)];
            const int most = 1 + trial % 4;  // the longest time step, in bytes
            Block b;
            const std::vector<int> starts = FillUsual(rng, b, n, n > 8 ? 25 : 3, 5, most);
            const int count = int(starts.size());
            const int64_t t0 = int64_t(rng() % 1000) * 1'000'000'000;
            const auto expected = Plain(b, count, base, t0);
            int after = 0;
            for (int from : {0, 1, count / 2, count - 1})
                for (int want = 1; from + want <= count; want += 1 + int(rng() % 17)) {
                    const int64_t time = from == 0 ? t0 : expected[size_t(from - 1)].time;
                    ASSERT_EQ(zca_vector::DecodeUsualColumns(b.bytes, starts[size_t(from)], b.end, n, want, base, time,
                                                             *columns, &after, level),
                              want)
                        << "trial " << trial << " from " << from << " want " << want;
                    EXPECT_EQ(after, from + want < count ? starts[size_t(from + want)] : b.end);
                    for (int i = 0; i < want; ++i) {
                        const auto& e = expected[size_t(from + i)];
                        ASSERT_EQ(columns->delta[i], e.delta) << i;
                        ASSERT_EQ(columns->time[i], e.time) << i;
                        ASSERT_EQ(columns->position[i], e.position) << i;
                        ASSERT_EQ(columns->dots[i], ~uint32_t(0));
                        ASSERT_EQ(columns->listAt[i] + base, e.position);
                        ASSERT_EQ(Bytes(columns->Channels(i), columns->Channels(i) + columns->channelCount[i]),
                                  e.channels)
                            << i;
                    }
                    DecodeBoth(level, b.bytes, starts[size_t(from)], b.end, n, want, base, time, masked, out.data(),
                               &after);
                }
            // A time step of 0 in the middle, a channel above n, two channels
            // out of order, and times past the largest.
            const int at = starts[size_t(count / 2)];
            int deltaAt = at;
            while (b.bytes[deltaAt] >= 0x80) ++deltaAt;
            Block zeroStep = b;
            for (int o = deltaAt; zeroStep.bytes[o] < 0x80; ++o) zeroStep.bytes[o] = 0;
            EXPECT_EQ(DecodeBoth(level, zeroStep.bytes, 48, b.end, n, count, base, t0, masked, out.data(), &after),
                      count / 2 + 1);
            EXPECT_EQ(
                zca_vector::DecodeUsualColumns(zeroStep.bytes, 48, b.end, n, count, base, t0, *columns, &after, level),
                count / 2 + 1);
            EXPECT_EQ(columns->delta[count / 2], 0);
            EXPECT_EQ(after, starts[size_t(count / 2 + 1)]);
            Block aboveN = b;
            aboveN.bytes[at] = uint8_t(0x80 | (n + 1));
            EXPECT_EQ(DecodeBoth(level, aboveN.bytes, 48, b.end, n, count, base, t0, masked, out.data(), &after), 0);
            if (deltaAt - at >= 2) {
                Block unordered = b;
                std::swap(unordered.bytes[at], unordered.bytes[at + 1]);
                EXPECT_EQ(DecodeBoth(level, unordered.bytes, 48, b.end, n, count, base, t0, masked, out.data(), &after),
                          0);
            }
            EXPECT_EQ(DecodeBoth(level, b.bytes, 48, b.end, n, count, base, std::numeric_limits<int64_t>::max() - 50,
                                 masked, out.data(), &after),
                      0);
        }
}

// Whole files read in batches on the vector path and on the plain path give
// the same records: usual records with now and then one the vector path
// leaves to the plain one (long time steps, damage, time steps of 0).
TEST(ZcaVectorRecords, BulkReadingMatchesThePlainPath) {
    platform::ScopedVectorLevel vectors;
    if (VectorLevels().empty()) GTEST_SKIP() << "no vector units here";
    const auto dir = ScratchDir();
    std::mt19937 rng(11);
    size_t records = 0;
    for (int level : VectorLevels())
        for (int trial = 0; trial < 9; ++trial) {
            const int n = std::vector<int>{2, 8, 111}[size_t(trial % 3)];
            const auto p = (dir / ("v" + std::to_string(trial) + ".zca")).string();
            {
                ZCAfile w;
                w.SetFileName(p);
                for (int i = 0; i < n; ++i) w.AddChannel(ChannelData());
                ASSERT_EQ(w.Create(), 0);
                w.WriteRecordAtTime(VRT64(2021, 6, 1, 21, 0, 0, 0));
                for (int r = 0; r < 20000; ++r) {
                    std::vector<int> channels;
                    for (int c = 1; c <= n && channels.size() < 12; ++c)
                        if (rng() % (n > 8 ? 20 : 3) == 0) channels.push_back(c);
                    if (channels.empty()) channels.push_back(1 + int(rng() % n));
                    const int odd = int(rng() % 2000);
                    int bytes = 1 + int(rng() % 3);
                    if (odd < 20) bytes = 4 + int(rng() % 6);  // long steps, up to 9 bytes
                    // Long steps near the least of their length, so that the
                    // file's times stay within 64 bits.
                    const uint64_t delta = bytes > 4 ? (uint64_t(1) << 7 * (bytes - 1)) + rng() % 1000
                                                     : 1 + rng() % ((1u << 7 * bytes) - 1);
                    Bytes b = Usual(channels, delta);
                    if (odd == 20) b.insert(b.begin(), 0x80);                                       // channel 0
                    if (odd == 21 && channels.size() > 1) std::swap(b[0], b[channels.size() - 1]);  // unordered
                    if (odd == 22) {                                                                // a time step of 0
                        b.resize(channels.size());
                        b.push_back(0);
                    }
                    if (odd == 23) b.push_back(0x81);  // runs into the next
                    ASSERT_EQ(w.AppendRecordBytes(b.data(), int(b.size()), 1), 1);
                }
                ASSERT_EQ(w.CloseWrite(), 0);
            }
            ZCAfile vector, plain, column;
            vector.SetFileName(p);
            plain.SetFileName(p);
            column.SetFileName(p);
            ASSERT_EQ(vector.Open(), 1);
            ASSERT_EQ(plain.Open(), 1);
            ASSERT_EQ(column.Open(), 1);
            auto columns = std::make_unique<ZCAfile::RecordColumns>();
            std::vector<ZCAfile::Record> a(ZCAfile::kMaxRecordsPerBlock), b(ZCAfile::kMaxRecordsPerBlock);
            for (;;) {
                const int capacity = rng() % 4 == 0 ? 1 + int(rng() % 20) : ZCAfile::kMaxRecordsPerBlock;
                vectors.Set(level);
                const int got = vector.ReadRecords(a.data(), capacity);
                vectors.Set(platform::kVectorNone);
                ASSERT_EQ(plain.ReadRecords(b.data(), capacity), got) << "trial " << trial;
                vectors.Set(level);
                ASSERT_EQ(column.ReadColumns(*columns, capacity), got) << "trial " << trial;
                if (got <= 0) break;
                for (int i = 0; i < got; ++i) {
                    const auto &x = a[size_t(i)], &y = b[size_t(i)];
                    ASSERT_EQ(x.delta, y.delta) << "level " << level << " trial " << trial << " record " << records;
                    ASSERT_EQ(x.time, y.time);
                    ASSERT_EQ(x.position, y.position);
                    ASSERT_EQ(x.dots, y.dots);
                    ASSERT_EQ(Bytes(x.channels, x.channels + x.channelCount),
                              Bytes(y.channels, y.channels + y.channelCount));
                    ASSERT_EQ(columns->delta[i], y.delta);
                    ASSERT_EQ(columns->time[i], y.time.GetValue());
                    ASSERT_EQ(columns->position[i], y.position);
                    ASSERT_EQ(columns->dots[i], y.dots);
                    ASSERT_EQ(Bytes(columns->Channels(i), columns->Channels(i) + columns->channelCount[i]),
                              Bytes(y.channels, y.channels + y.channelCount));
                    ++records;
                }
                ASSERT_EQ(vector.GetCurrentTime(), plain.GetCurrentTime());
                ASSERT_EQ(vector.GetPosition(), plain.GetPosition());
                ASSERT_EQ(vector.GetRecordIndex(), plain.GetRecordIndex());
                ASSERT_EQ(column.GetCurrentTime(), plain.GetCurrentTime());
                ASSERT_EQ(column.GetPosition(), plain.GetPosition());
                ASSERT_EQ(column.GetRecordIndex(), plain.GetRecordIndex());
                if (a[size_t(got - 1)].delta == 0) {
                    // Past a record of time step 0 record by record, as callers do.
                    const int64_t d = vector.ReadRecord();
                    ASSERT_EQ(plain.ReadRecord(), d);
                    ASSERT_EQ(column.ReadRecord(), d);
                }
            }
            vectors.Set(platform::kVectorAvx512);
        }
    EXPECT_GT(records, size_t(150000));
}

// Records that end exactly at an `end` anywhere in the block (on a 64-byte
// word's edge too): decoded whole at every level; a channel byte that is
// wrong just before end, or a wrong one just at end, which lies past the
// records, declined or ignored as the one-record rules say.
TEST(ZcaVectorRecords, BlocksEndingAnywhereAtEveryLevel) {
    if (VectorLevels().empty()) GTEST_SKIP() << "no vector units here";
    std::mt19937 rng(31);
    const uint32_t base = 12 * 512;
    const int64_t t0 = 5'000'000;
    uint8_t masked[ZCAfile::kBlockSize + 16];
    std::vector<ZCAfile::Record> out(ZCAfile::kMaxRecordsPerBlock);
    for (int level : VectorLevels())
        for (int end : {63, 64, 65, 127, 128, 129, 256, 300, 447, 448, 449, 510, 511}) {
            // Records of three to six bytes (one to four channels, two delta
            // bytes), the last one filling up to end.
            Block b;
            int count = 0;
            while (b.end < end) {
                int size = 3 + int(rng() % 4);
                const int left = end - b.end;
                if (left <= 6 || left - size < 3) size = left <= 6 ? left : 3;
                std::vector<int> channels;
                for (int c = 1; int(channels.size()) < size - 2; ++c) channels.push_back(c);
                b.Add(Usual(channels, 128 + rng() % 16000));
                ++count;
            }
            ASSERT_EQ(b.end, end);
            const auto expected = Plain(b, count, base, t0);
            int after = 0;
            ASSERT_EQ(DecodeBoth(level, b.bytes, 48, end, 8, count, base, t0, masked, out.data(), &after), count)
                << "level " << level << " end " << end;
            EXPECT_EQ(after, end);
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(out[size_t(i)].time, expected[size_t(i)].time) << i;
                ASSERT_EQ(out[size_t(i)].position, expected[size_t(i)].position) << i;
            }
            // The byte before end (the last delta byte) a channel above n
            // or channel 0: declined.
            for (uint8_t wrong : {uint8_t(0x89), uint8_t(0x80)}) {
                Block d = b;
                d.bytes[end - 1] = wrong;
                EXPECT_EQ(DecodeBoth(level, d.bytes, 48, end, 8, count, base, t0, masked, out.data(), &after), 0)
                    << "level " << level << " end " << end;
            }
            // A wrong channel byte at end, past the records: no matter.
            if (end < ZCAfile::kRecordLimit) {
                Block d = b;
                d.bytes[end] = 0x89;
                EXPECT_EQ(DecodeBoth(level, d.bytes, 48, end, 8, count, base, t0, masked, out.data(), &after), count)
                    << "level " << level << " end " << end;
            }
        }
}

namespace {

// An eight-channel file of usual records, some megabytes for the 600000
// records asked for unless fewer are.
void WriteLargeFile(const std::string& p, std::mt19937& rng, int records = 600000) {
    ZCAfile w;
    w.SetFileName(p);
    for (int i = 0; i < 8; ++i) w.AddChannel(ChannelData());
    ASSERT_EQ(w.Create(), 0);
    w.WriteRecordAtTime(VRT64(2021, 6, 1, 21, 0, 0, 0));
    for (int r = 0; r < records; ++r) {
        std::vector<int> channels;
        for (int c = 1; c <= 8; ++c)
            if (rng() % 3 == 0) channels.push_back(c);
        if (channels.empty()) channels.push_back(1 + int(rng() % 8));
        // Now and then a step of five bytes, which the AVX2 decoder
        // leaves to the plain path.
        const uint64_t delta = rng() % 1000 == 0 ? (uint64_t(1) << 30) + rng() % 99 : 20 + rng() % 400;
        const Bytes b = Usual(channels, delta);
        ASSERT_EQ(w.AppendRecordBytes(b.data(), int(b.size()), int64_t(delta)), 1);
    }
    ASSERT_EQ(w.CloseWrite(), 0);
    if (records == 600000) {
        ASSERT_GT(fs::file_size(p), uintmax_t(2) << 20);
    }
}

// Each record's step, time and position as ReadRecord gives them on the
// plain path.
struct PlainRecord {
    int64_t delta, time;
    uint32_t position;
};
std::vector<PlainRecord> PlainRecords(const std::string& p) {
    const platform::ScopedVectorLevel plainOnly(platform::kVectorNone);
    ZCAfile r;
    r.SetFileName(p);
    std::vector<PlainRecord> expected;
    if (r.Open() != 1) return expected;
    for (int64_t d; (d = r.ReadRecord()) > 0;)
        expected.push_back({d, r.GetCurrentTime().GetValue(), uint32_t(r.GetRecordPosition())});
    return expected;
}

// The got records of a batch of columns are expected's from record i on;
// i is left after them.
void CheckColumns(const ZCAfile::RecordColumns& columns, int got, const std::vector<PlainRecord>& expected, size_t& i) {
    for (int k = 0; k < got; ++k, ++i) {
        ASSERT_LT(i, expected.size());
        ASSERT_EQ(columns.delta[k], expected[i].delta) << "record " << i;
        ASSERT_EQ(columns.time[k], expected[i].time) << "record " << i;
        ASSERT_EQ(columns.position[k], expected[i].position) << "record " << i;
    }
}

}  // namespace

// A file of some megabytes, read on as columns at every level, so that
// the reader's largest pieces, and blocks loaded before a piece is read
// again, are passed: record for record what ReadRecord gives on the plain
// path, with a seek back to the first data block and a few records one by
// one between the columns.
TEST(ZcaVectorRecords, LargeFilesReadOnAsColumnsAtEveryLevel) {
    const auto dir = ScratchDir();
    const auto p = (dir / "large.zca").string();
    std::mt19937 rng(41);
    ASSERT_NO_FATAL_FAILURE(WriteLargeFile(p, rng));
    platform::ScopedVectorLevel vectors;
    const std::vector<PlainRecord> expected = PlainRecords(p);
    ASSERT_EQ(expected.size(), size_t(600000));
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    for (int level = platform::kVectorNone; level <= zca_vector::Level(); ++level) {
        vectors.Set(level);
        ZCAfile r;
        r.SetFileName(p);
        ASSERT_EQ(r.Open(), 1);
        size_t i = 0, batches = 0;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {  // from the first data block again
                ASSERT_EQ(r.SeekBlock(9), 1);
                i = 0;
            }
            // Now and then a few records only, which ends the piece
            // inside a block.
            const auto most = [&] { return ++batches % 50 == 0 ? 3 : ZCAfile::kMaxRecordsPerBlock; };
            for (int got; (got = r.ReadColumns(*columns, most())) > 0;) {
                ASSERT_NO_FATAL_FAILURE(CheckColumns(*columns, got, expected, i)) << "level " << level;
                // A seek past the end fails and leaves the reader where it
                // was, in a block whose bytes it may not have copied yet.
                if (batches % 50 == 0) {
                    ASSERT_EQ(r.SeekBlock(0xFFFFFF), 0) << "level " << level << " record " << i;
                }
                if (i % 7 == 3 && i < expected.size()) {
                    ASSERT_EQ(r.ReadRecord(), expected[i].delta) << "level " << level << " record " << i;
                    ++i;
                }
            }
            EXPECT_EQ(i, expected.size()) << "level " << level;
        }
    }
}

namespace {

// Reads columns on from where r stands until the end of the data, or until
// stop(position of the last record) says so, checking each record against
// expected from record i; i is left after the last record read.
template <class Stop>
void ReadOnChecked(ZCAfile& r, const std::vector<PlainRecord>& expected, size_t& i, Stop stop) {
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    for (int got; (got = r.ReadColumns(*columns)) > 0;) {
        ASSERT_NO_FATAL_FAILURE(CheckColumns(*columns, got, expected, i));
        if (stop(columns->position[got - 1])) return;
    }
}

}  // namespace

// The reader reads the next piece of a large file while it decodes one.
// Moved, closed and opened again, or dropped, anywhere in the file, it
// reads on as if it had never read ahead, at every level.
TEST(ZcaVectorRecords, ReadingOnWhileTheReaderMovesClosesOrIsDropped) {
    const auto dir = ScratchDir();
    const auto p = (dir / "large.zca").string();
    std::mt19937 rng(43);
    ASSERT_NO_FATAL_FAILURE(WriteLargeFile(p, rng));
    platform::ScopedVectorLevel vectors;
    const std::vector<PlainRecord> expected = PlainRecords(p);
    ASSERT_EQ(expected.size(), size_t(600000));
    const uint32_t lastBlock = uint32_t(fs::file_size(p) / ZCAfile::kBlockSize) - 1;
    for (int level = platform::kVectorNone; level <= zca_vector::Level(); ++level) {
        vectors.Set(level);
        auto r = std::make_unique<ZCAfile>();
        r->SetFileName(p);
        ASSERT_EQ(r->Open(), 1);
        size_t i = 0;
        for (int event = 0; event < 12; ++event) {
            // On some way into the file, past where reading ahead began
            // (or to its end).
            const uint32_t from = i < expected.size() ? expected[i].position : 0;
            const uint32_t until = from + 300000 + uint32_t(rng() % 400000);
            ASSERT_NO_FATAL_FAILURE(ReadOnChecked(*r, expected, i, [&](uint32_t at) { return at >= until; }));
            switch (event % 3) {
            case 0: {  // to another block, back or on
                ASSERT_EQ(r->SeekBlock(9 + uint32_t(rng() % (lastBlock - 9))), 1);
                i = size_t(r->GetRecordIndex());
                break;
            }
            case 1:  // closed and opened again where it stands
                r->Close();
                ASSERT_EQ(r->Reopen(), 0);
                break;
            default:  // dropped, and a new reader from the start
                r = std::make_unique<ZCAfile>();
                r->SetFileName(p);
                ASSERT_EQ(r->Open(), 1);
                i = 0;
            }
        }
        ASSERT_NO_FATAL_FAILURE(ReadOnChecked(*r, expected, i, [](uint32_t) { return false; }));
        EXPECT_EQ(i, expected.size()) << "level " << level;
    }
}

// A file that grows while it is read on is read to its new end, also when
// the piece read ahead found the old end; one cut short while it is read
// gives the records before the cut and ends without a fault.
TEST(ZcaVectorRecords, ReadingOnAFileThatGrowsOrShrinks) {
    const auto dir = ScratchDir();
    const auto whole = (dir / "whole.zca").string(), p = (dir / "changing.zca").string();
    std::mt19937 rng(47);
    ASSERT_NO_FATAL_FAILURE(WriteLargeFile(whole, rng));
    platform::ScopedVectorLevel vectors;
    const std::vector<PlainRecord> expected = PlainRecords(whole);
    const Bytes bytes = ReadAll(whole);
    for (int trial = 0; trial < 8; ++trial) {
        vectors.Set(trial % (zca_vector::Level() + 1));
        // A cut at a block edge, at different places within the pieces.
        const size_t cut = size_t(1 << 20) + size_t(trial) * 97 * ZCAfile::kBlockSize;
        ASSERT_LT(cut, bytes.size());
        const size_t beforeCut = size_t(
            std::count_if(expected.begin(), expected.end(), [&](const PlainRecord& e) { return e.position < cut; }));
        // Grows: the rest is added while the reader is some way before the old end.
        WriteAll(p, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
        {
            ZCAfile r;
            r.SetFileName(p);
            ASSERT_EQ(r.Open(), 1);
            size_t i = 0;
            ASSERT_NO_FATAL_FAILURE(ReadOnChecked(r, expected, i, [&](uint32_t at) { return at + 300000 >= cut; }));
            // Time for the piece read ahead to meet the old end first.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            WriteAll(p, bytes);
            ASSERT_NO_FATAL_FAILURE(ReadOnChecked(r, expected, i, [](uint32_t) { return false; }));
            EXPECT_EQ(i, expected.size()) << "trial " << trial;
        }
        // Shrinks: cut while the reader is some way before the cut.
        {
            ZCAfile r;
            r.SetFileName(p);
            ASSERT_EQ(r.Open(), 1);
            size_t i = 0;
            ASSERT_NO_FATAL_FAILURE(ReadOnChecked(r, expected, i, [&](uint32_t at) { return at + 600000 >= cut; }));
            fs::resize_file(p, cut);
            ASSERT_NO_FATAL_FAILURE(ReadOnChecked(r, expected, i, [](uint32_t) { return false; }));
            EXPECT_GE(i, beforeCut) << "trial " << trial;
        }
    }
}

// Reading on at the AVX2 level, the helper maps the blocks of the pieces it
// reads, and the reader decodes a block from its map where it is the block
// mapped and is decoded from its first record: reading on, and after seeks
// to blocks in the piece in hand (its maps still right), to records inside
// a block (not decoded from the start), and to blocks elsewhere (read by
// the reader itself into the memory that held a mapped piece, whose maps
// must go). Each time the records the plain path gives.
TEST(ZcaVectorRecords, ReadingOnFromBlocksMappedAhead) {
    if (zca_vector::Level() < platform::kVectorAvx2) GTEST_SKIP() << "no AVX2 here";
    const auto dir = ScratchDir();
    const auto p = (dir / "large.zca").string();
    std::mt19937 rng(59);
    ASSERT_NO_FATAL_FAILURE(WriteLargeFile(p, rng));
    platform::ScopedVectorLevel vectors;
    const std::vector<PlainRecord> expected = PlainRecords(p);
    const uint32_t firstBlock = 9, lastBlock = uint32_t(fs::file_size(p) / ZCAfile::kBlockSize) - 1;
    vectors.Set(platform::kVectorAvx2);
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    size_t i = 0;
    for (int event = 0; event < 48; ++event) {
        const uint32_t from = i < expected.size() ? expected[i].position : 0;
        const uint32_t until = from + 100000 + uint32_t(rng() % 600000);
        ASSERT_NO_FATAL_FAILURE(ReadOnChecked(r, expected, i, [&](uint32_t at) { return at >= until; }));
        const uint32_t block = std::min(std::max(from, until) / ZCAfile::kBlockSize, lastBlock);
        const auto clamp = [&](int64_t k) { return uint32_t(std::clamp<int64_t>(k, firstBlock, lastBlock)); };
        switch (event % 4) {
        case 0:  // back, mostly into the piece in hand
            ASSERT_EQ(r.SeekBlock(clamp(int64_t(block) - int64_t(rng() % 600))), 1);
            break;
        case 1:  // on a little, within the piece or into the next
            ASSERT_EQ(r.SeekBlock(clamp(int64_t(block) + int64_t(rng() % 300))), 1);
            break;
        case 2:  // to a record inside a block
            r.SeekToOffset(double(clamp(int64_t(block) - int64_t(rng() % 100))) * ZCAfile::kBlockSize + 48 +
                           double(rng() % 400));
            break;
        default:  // anywhere
            ASSERT_EQ(r.SeekBlock(clamp(firstBlock + int64_t(rng() % (lastBlock - firstBlock)))), 1);
        }
        i = size_t(r.GetRecordIndex());
    }
    ASSERT_NO_FATAL_FAILURE(ReadOnChecked(r, expected, i, [](uint32_t) { return false; }));
    EXPECT_EQ(i, expected.size());
}

namespace {

// The threads of this process.
size_t ThreadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Waits (a second at most) for the process to have `n` threads: a joined
// thread may leave its entry for a moment.
size_t ThreadCountSettledAt(size_t n) {
    for (int i = 0; i < 1000 && ThreadCount() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ThreadCount();
}

}  // namespace

// A file that fits in one piece is read without a helper thread; reading
// on through a large one starts one, which ends when the reader is closed
// or dropped.
TEST(ZcaVectorRecords, ReadingAheadOnlyForLargeFilesAndNotPastTheReader) {
    const auto dir = ScratchDir();
    const auto small = (dir / "small.zca").string(), large = (dir / "large.zca").string();
    std::mt19937 rng(53);
    ASSERT_NO_FATAL_FAILURE(WriteLargeFile(small, rng, 20000));
    ASSERT_LT(fs::file_size(small), uintmax_t(256) << 10);
    ASSERT_NO_FATAL_FAILURE(WriteLargeFile(large, rng));
    const size_t before = ThreadCount();
    const auto readOn = [](ZCAfile& r, uint32_t until) {
        auto columns = std::make_unique<ZCAfile::RecordColumns>();
        for (int got; (got = r.ReadColumns(*columns)) > 0;)
            if (columns->position[got - 1] >= until) return;
    };
    {
        ZCAfile r;
        r.SetFileName(small);
        ASSERT_EQ(r.Open(), 1);
        readOn(r, ~0u);
        EXPECT_EQ(ThreadCount(), before);
    }
    auto r = std::make_unique<ZCAfile>();
    r->SetFileName(large);
    ASSERT_EQ(r->Open(), 1);
    readOn(*r, 1 << 20);
    EXPECT_EQ(ThreadCount(), before + 1);
    r->Close();
    EXPECT_EQ(ThreadCountSettledAt(before), before);
    ASSERT_EQ(r->Reopen(), 0);
    readOn(*r, 2 << 20);
    EXPECT_EQ(ThreadCount(), before + 1);
    r.reset();
    EXPECT_EQ(ThreadCountSettledAt(before), before);
}
