#include "formats/ZCAfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>

#include "FormatsTestUtil.h"
#include "platform/CpuFeatures.h"

using namespace fmt_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

const VRT64 T0(2021, 6, 1, 21, 5, 9, 400000);

// Writes a file of n channels; records[i] = {time after T0, channels}.
struct Rec {
    int64_t at;
    std::vector<int> channels;
};

std::string WriteFile(const fs::path& p, int n, const std::vector<Rec>& records, int ratio = 16) {
    ZCAfile w;
    w.SetFileName(p.string());
    for (int i = 0; i < n; ++i) {
        ChannelData c;
        c.SetDivisionRatio(ratio);
        w.AddChannel(c);
    }
    w.SetUtcOffset(120);
    EXPECT_EQ(w.Create(), 0);
    w.WriteRecordAtTime(T0);
    int64_t last = 0;
    for (const auto& r : records) {
        if (n == 1) {
            w.WriteRecordAtTime(T0 + r.at);
        } else {
            Bytes b;
            for (int ch : r.channels) b.push_back(uint8_t(0x80 | ch));
            if (b.empty()) b.push_back(0x80);
            int64_t d = r.at - last;
            do {
                b.push_back(uint8_t(d & 0x7F));
                d >>= 7;
            } while (d);
            EXPECT_EQ(w.AppendRecordBytes(b.data(), int(b.size()), r.at - last), 1);
        }
        last = r.at;
    }
    EXPECT_EQ(w.CloseWrite(), 0);
    return p.string();
}

std::vector<Rec> Regular(int count, int64_t step, std::vector<int> channels = {1}) {
    std::vector<Rec> r;
    for (int i = 1; i <= count; ++i) r.push_back({step * i, channels});
    return r;
}

struct Read {
    int64_t delta;
    VRT64 time;
    double pos;
    std::vector<int> channels;
    std::vector<int> states;
};

std::vector<Read> ReadAllRecords(ZCAfile& f) {
    std::vector<Read> out;
    f.SeekToOffset(0);
    for (int64_t d; (d = f.ReadRecord()) > 0;) {
        int len;
        const uint8_t* ch = f.GetRecordChannels(len);
        Read r{d, f.GetCurrentTime(), f.GetRecordPosition(), {}, {}};
        for (int i = 0; i < len; ++i) {
            r.channels.push_back(ch[i]);
            r.states.push_back(f.GetDotState(ch[i]));
        }
        out.push_back(r);
    }
    return out;
}

// 3000 records of n channels with the damage a reader must bear: repeated
// channels, channel 0, channels out of order (unless undamaged), no delta
// bytes, long deltas and, with faults, now and then a channel above n.
void WriteRandomRecords(const std::string& p, int n, bool faults, std::mt19937& rng, bool damaged = true) {
    ZCAfile w;
    w.SetFileName(p);
    for (int i = 0; i < n; ++i) w.AddChannel(ChannelData());
    ASSERT_EQ(w.Create(), 0);
    w.WriteRecordAtTime(T0);
    // The running time as a reader adds it up (bytes without the flag bit
    // after a delta's bytes are more of that delta), kept within 64 bits: a
    // delta byte that would pass 2^62 is written as 0. The writer is given
    // what each record adds to it.
    constexpr uint64_t kMost = uint64_t(1) << 62;
    uint64_t total = 0, delta = 0;
    int shift = 0;
    for (int r = 0; r < 3000; ++r) {
        Bytes b;
        if (n == 1) {
            b.push_back(uint8_t(0x80 | (1 + rng() % 127)));  // a time step of at least 1
        } else {
            const int kind = damaged ? int(rng() % 10) : 10 + int(rng() % 10);
            for (int ch = 1; ch <= n && b.size() < 20; ++ch)
                if (rng() % 3 == 0) b.push_back(uint8_t(0x80 | ch));
            if (kind == 0 && !b.empty()) b.push_back(b.front());            // repeated
            if (kind == 1) b.insert(b.begin(), 0x80);                       // channel 0
            if (kind == 2 && b.size() > 1) std::swap(b.front(), b.back());  // unordered
            if (faults && rng() % 200 == 0) b.push_back(uint8_t(0x80 | (n + 1)));
        }
        // No delta bytes now and then: the record runs on into the next.
        const int deltaBytes = rng() % 300 == 0 ? 0 : rng() % 8 == 0 ? 1 + int(rng() % 10) : 1 + int(rng() % 3);
        for (int k = 0; k < deltaBytes; ++k) b.push_back(uint8_t(k == 0 ? 1 + rng() % 127 : rng() % 128));
        if (b.empty()) b.push_back(0x81);
        const uint64_t before = total + delta;
        for (uint8_t& byte : b) {
            if (byte >= 0x80) {  // a record begins, or its channels
                if (n == 1 || shift > 0) total += delta, delta = 0, shift = 0;
                if (n == 1) delta = byte & 0x7F, shift = 7;
                continue;
            }
            if (shift <= 56) {
                if (total + (delta | uint64_t(byte) << shift) >= kMost) byte = 0;
                delta |= uint64_t(byte) << shift;
            }
            shift += 7;
        }
        // The blocks' start times follow the records' (at least 1 a record).
        ASSERT_EQ(w.AppendRecordBytes(b.data(), int(b.size()), int64_t(std::max<uint64_t>(total + delta - before, 1))),
                  1);
    }
    ASSERT_EQ(w.CloseWrite(), 0);
}

}  // namespace

TEST(ZCAfile, OneChannelBlockIsExact) {
    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "a.zca", 1, {{100, {1}}, {101, {1}}, {301, {1}}});
    const Bytes b = ReadAll(p);
    ASSERT_EQ(b.size(), 3u * 512);
    // Block 0.
    EXPECT_EQ(U32At(b, 0), 0u);
    EXPECT_EQ(U16At(b, 4), 0u);
    EXPECT_EQ(U16At(b, 6), 1u);
    EXPECT_EQ(U16At(b, 8), 1u);
    EXPECT_EQ(U32At(b, 10), 1000000u);
    EXPECT_EQ(U32At(b, 14), 0u);
    EXPECT_EQ(U32At(b, 18), 1024u);
    EXPECT_EQ(std::string(b.begin() + 22, b.begin() + 512), std::string(490, ' '));
    // Channel block: unset fields are blank.
    EXPECT_EQ(U32At(b, 512), 1u);
    EXPECT_EQ(U16At(b, 512 + 8), 1u);
    EXPECT_EQ(std::string(b.begin() + 512 + 58, b.begin() + 512 + 98), std::string(40, ' '));
    EXPECT_EQ(U16At(b, 512 + 162), 16u);
    // Data block.
    const size_t d = 1024;
    EXPECT_EQ(U32At(b, d), 2u);
    EXPECT_EQ(U16At(b, d + 4), 16u);
    EXPECT_EQ(U16At(b, d + 6), 120u);
    EXPECT_EQ(std::string(b.begin() + d + 8, b.begin() + d + 28), "20210601210509400000");
    EXPECT_EQ(U16At(b, d + 28), 3u);
    EXPECT_EQ(U16At(b, d + 30), 52u);
    EXPECT_EQ(U32At(b, d + 32), 0u);
    EXPECT_EQ(std::string(b.begin() + d + 36, b.begin() + d + 48), "000000000301");
    EXPECT_EQ(Bytes(b.begin() + d + 48, b.begin() + d + 52), (Bytes{0xE4, 0x81, 0xC8, 0x01}));
    for (size_t i = d + 52; i < d + 512; ++i) ASSERT_EQ(b[i], 0x80) << i;
}

TEST(ZCAfile, DeltaCodingAndBlockRoom) {
    const auto dir = ScratchDir();
    struct Case {
        int n;
        int64_t delta;
        Bytes bytes;
    } cases[] = {
        {1, (1 << 21) - 1, {0xFF, 0x7F, 0x7F}},
        {1, 1 << 21, {0x80, 0x00, 0x00, 0x01}},
        {1, 200, {0xC8, 0x01}},
    };
    for (const auto& c : cases) {
        const auto p = WriteFile(dir / "a.zca", c.n, {{c.delta, {1}}});
        const Bytes b = ReadAll(p);
        EXPECT_EQ(Bytes(b.begin() + 1024 + 48, b.begin() + 1024 + 48 + std::ptrdiff_t(c.bytes.size())), c.bytes);
        EXPECT_EQ(b[1024 + 48 + c.bytes.size()], 0x80);
    }
    // Channels 2 and 5 at 300 us.
    const auto p = WriteFile(dir / "m.zca", 5, {{300, {2, 5}}});
    const Bytes b = ReadAll(p);
    const size_t d = 6 * 512;
    EXPECT_EQ(U16At(b, d + 4), 17u);
    EXPECT_EQ(Bytes(b.begin() + d + 48, b.begin() + d + 52), (Bytes{0x82, 0x85, 0x2C, 0x02}));

    // A 6-byte record at write offset 506 opens a new block; a 5-byte one fits.
    for (int len : {5, 6}) {
        ZCAfile w;
        w.SetFileName((dir / "r.zca").string());
        w.AddChannel(ChannelData());
        w.AddChannel(ChannelData());
        ASSERT_EQ(w.Create(), 0);
        w.WriteRecordAtTime(T0);
        const Bytes filler = {0x81, 0x01};
        for (int i = 0; i < 229; ++i) w.AppendRecordBytes(filler.data(), 2, 1);  // 48 + 458 = 506
        Bytes rec(size_t(len), 0x81);
        rec.back() = 0x01;
        w.AppendRecordBytes(rec.data(), len, 1);
        ASSERT_EQ(w.CloseWrite(), 0);
        const Bytes f = ReadAll(dir / "r.zca");
        ASSERT_EQ(f.size(), size_t(len == 5 ? 4 : 5) * 512) << len;
        EXPECT_EQ(U16At(f, 3 * 512 + 30), len == 5 ? 511u : 506u);
        EXPECT_EQ(f[3 * 512 + 511], 0x80);
    }
}

TEST(ZCAfile, WriteRecordAtTimeDropsTimesNotAfterTheLast) {
    const auto dir = ScratchDir();
    ZCAfile w;
    w.SetFileName((dir / "a.zca").string());
    w.AddChannel(ChannelData());
    ASSERT_EQ(w.Create(), 0);
    for (int64_t at : {0, 5, 5, 3, 9}) w.WriteRecordAtTime(T0 + at);
    EXPECT_EQ(w.WriteRecordDelta(0), 0);
    EXPECT_EQ(w.WriteRecordDelta(-3), 0);
    ASSERT_EQ(w.CloseWrite(), 0);
    ZCAfile r;
    r.SetFileName((dir / "a.zca").string());
    ASSERT_EQ(r.Open(), 1);
    EXPECT_EQ(r.GetStartTime(), T0);
    EXPECT_EQ(r.GetRecordCount(), 2);
    const auto recs = ReadAllRecords(r);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].delta, 5);
    EXPECT_EQ(recs[1].delta, 4);
    EXPECT_EQ(r.GetEndTime(), T0 + int64_t(9));
}

TEST(ZCAfile, ChannelDescriptionNumberTexts) {
    ChannelData c;
    c.Latitude = -33500000;
    c.Elevation = 12345;
    c.Longitude = 190000000;  // out of range: stays blank
    c.Angle1 = 45000;
    c.Notes = "note";
    c.GridZone = "32U";
    uint8_t b[512];
    c.WriteBlock(b, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 58), 16), "-33.500000      ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 90), 8), "123.0000");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 74), 16), std::string(16, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 126), 6), "45.000");
    ChannelData r;
    r.ReadBlock(b);
    EXPECT_EQ(r.Latitude, -33500000);
    EXPECT_EQ(r.Elevation, 12300);
    EXPECT_EQ(r.Longitude, ChannelData::kUnset);
    EXPECT_EQ(r.GridX, ChannelData::kUnset);
    EXPECT_EQ(r.Angle1, 45000);
    EXPECT_EQ(r.GridZone, "32U");
    EXPECT_EQ(r.Notes.substr(0, 4), "note");
    std::memcpy(b + 58, "12.5abc         ", 16);
    r.ReadBlock(b);
    EXPECT_EQ(r.Latitude, 12500000);
}

TEST(ZCAfile, OpenEmptyShortAndPartialFiles) {
    const auto dir = ScratchDir();
    // Header and one data block without records.
    ZCAfile w;
    w.SetFileName((dir / "e.zca").string());
    w.AddChannel(ChannelData());
    w.AddChannel(ChannelData());
    ASSERT_EQ(w.Create(), 0);
    w.WriteRecordAtTime(T0);
    ASSERT_EQ(w.CloseWrite(), 0);
    ASSERT_EQ(fs::file_size(dir / "e.zca"), 4u * 512);
    ZCAfile r;
    r.SetFileName((dir / "e.zca").string());
    ASSERT_EQ(r.Open(), 1);
    EXPECT_EQ(r.GetStartTime(), T0);
    EXPECT_EQ(r.GetEndTime(), T0);
    EXPECT_EQ(r.ReadRecord(), 0);
    r.Close();
    // One byte short of a data block: empty.
    fs::resize_file(dir / "e.zca", 4 * 512 - 1);
    ZCAfile s;
    s.SetFileName((dir / "e.zca").string());
    EXPECT_EQ(s.Open(), 0);
    EXPECT_FALSE(s.IsOpenForRead());

    // A trailing partial block is passed over when looking for the end.
    const auto p = WriteFile(dir / "p.zca", 1, Regular(600, 50));
    const auto full = ReadAll(p);
    auto withTail = full;
    withTail.resize(full.size() + 300, 0x55);
    WriteAll(p, withTail);
    ZCAfile t;
    t.SetFileName(p);
    ASSERT_EQ(t.Open(), 1);
    EXPECT_EQ(t.GetEndTime(), T0 + int64_t(600 * 50));
    EXPECT_EQ(t.GetRecordCount(), 600);
}

TEST(ZCAfile, FaultyHeadersAndBlocks) {
    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "a.zca", 2, Regular(1000, 40, {1, 2}));
    const Bytes good = ReadAll(p);
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> value;
        int open;
    } cases[] = {
        {"112 channels", 8, {112, 0}, -1},
        {"header length", 18, {0, 2, 0, 0}, -1},
        {"channel number", 512 + 8, {2, 0}, -1},
        {"utc 721", 3 * 512 + 6, {0xD1, 0x02}, -1},
        {"count 481", 3 * 512 + 28, {0xE1, 0x01}, -1},
        {"kind", 3 * 512 + 4, {16, 0}, -1},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        std::copy(c.value.begin(), c.value.end(), b.begin() + std::ptrdiff_t(c.at));
        WriteAll(p, b);
        ZCAfile r;
        r.SetFileName(p);
        EXPECT_EQ(r.Open(), c.open) << c.what;
        EXPECT_FALSE(r.TakeErrorText().empty()) << c.what;
    }
    // A faulty data block in the middle stops reading with -2.
    Bytes b = good;
    b[5 * 512 + 28] = 0xFF;
    b[5 * 512 + 29] = 0x01;
    WriteAll(p, b);
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    int64_t d;
    int count = 0;
    while ((d = r.ReadRecord()) > 0) ++count;
    EXPECT_EQ(d, -2);
    EXPECT_EQ(r.TakeErrorText(), "Error in file");
    EXPECT_GT(count, 0);
}

TEST(ZCAfile, KindOneTwentyEightBlockIsPassedOver) {
    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "a.zca", 1, Regular(1000, 50));
    Bytes b = ReadAll(p);
    // Insert a block of kind 128 after the first data block and renumber.
    const size_t blocks = b.size() / 512;
    Bytes out(b.begin(), b.begin() + 3 * 512);
    Bytes skip(512, 0x80);
    skip[0] = 3;
    skip[1] = skip[2] = skip[3] = 0;
    skip[4] = 128;
    skip[5] = 0;
    out.insert(out.end(), skip.begin(), skip.end());
    for (size_t k = 3; k < blocks; ++k) {
        Bytes blk(b.begin() + std::ptrdiff_t(k * 512), b.begin() + std::ptrdiff_t((k + 1) * 512));
        const uint32_t num = uint32_t(k + 1);
        for (int i = 0; i < 4; ++i) blk[size_t(i)] = uint8_t(num >> (8 * i));
        out.insert(out.end(), blk.begin(), blk.end());
    }
    WriteAll(p, out);
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    const auto recs = ReadAllRecords(r);
    ASSERT_EQ(recs.size(), 1000u);
    EXPECT_EQ(recs.back().time, T0 + int64_t(50000));
}

// A damaged record may not read past its block or keep more channels than
// the file has.
TEST(ZCAfile, RecordBytesStayInsideTheBlock) {
    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "a.zca", 4, {{10, {1}}, {20, {2}}});
    Bytes b = ReadAll(p);
    const size_t d = 5 * 512;
    // Second record: channel 3 repeated up to the end of the block, no delta.
    b[d + 28] = 2;
    for (size_t o = d + 50; o < d + 512; ++o) b[o] = 0x83;
    WriteAll(p, b);
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    EXPECT_EQ(r.ReadRecord(), 10);
    EXPECT_EQ(r.ReadRecord(), 0);  // no delta: reads as the end of the data
    int len;
    const uint8_t* ch = r.GetRecordChannels(len);
    ASSERT_EQ(len, 1);
    EXPECT_EQ(ch[0], 3);
    EXPECT_LE(r.GetPosition(), double(d + 511));

    // Channel above n.
    b = ReadAll(WriteFile(dir / "b.zca", 4, {{10, {1, 4}}}));
    b[5 * 512 + 49] = 0x85;
    WriteAll(dir / "b.zca", b);
    ZCAfile s;
    s.SetFileName((dir / "b.zca").string());
    ASSERT_EQ(s.Open(), 1);
    EXPECT_EQ(s.ReadRecord(), -2);
}

TEST(ZCAfile, SeekingByOffsetAndTime) {
    const auto dir = ScratchDir();
    const int count = 20000;
    std::vector<Rec> recs;
    int64_t at = 0;
    for (int i = 1; i <= count; ++i) {
        at += 1 + (i * 7919) % 3000;  // uneven gaps
        recs.push_back({at, {1 + i % 3}});
    }
    const auto p = WriteFile(dir / "a.zca", 3, recs);
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    const auto all = ReadAllRecords(r);
    ASSERT_EQ(all.size(), size_t(count));

    EXPECT_EQ(r.SeekToOffset(0), r.GetStartTime());
    EXPECT_EQ(r.ReadRecord(), all[0].delta);
    EXPECT_EQ(r.SeekToOffset(all[5000].pos), all[5000].time);
    EXPECT_EQ(r.ReadRecord(), all[5001].delta);
    EXPECT_EQ(r.GetCurrentTime(), all[5001].time);

    EXPECT_EQ(r.FindOffsetOfTime(r.GetStartTime() - int64_t(5)), 4.0 * 512);
    EXPECT_EQ(r.FindOffsetOfTime(r.GetEndTime() + int64_t(1000)), all.back().pos);

    for (int withTable = 0; withTable < 2; ++withTable) {
        if (withTable) {
            ASSERT_EQ(r.BuildOffsetTable(200), 200);
        }
        for (size_t i : {size_t(1), size_t(77), size_t(4999), size_t(12345), size_t(count - 2)}) {
            // A time between two records finds the later one; a record's own
            // time finds that record.
            EXPECT_EQ(r.FindOffsetOfTime(all[i].time - int64_t(1)), all[i].pos) << i << " " << withTable;
            EXPECT_EQ(r.FindOffsetOfTime(all[i].time), all[i].pos) << i << " " << withTable;
        }
    }
    EXPECT_EQ(r.GetOffsetTable()[0], uint32_t(all[0].pos));

    // Step back across a block boundary.
    r.SeekToOffset(all[3000].pos);
    for (int i = 3000; i > 2990; --i) {
        EXPECT_EQ(r.StepBack(), all[size_t(i - 1)].delta);
        EXPECT_EQ(r.GetRecordIndex(), i);
    }
    r.SeekToOffset(all[0].pos);
    EXPECT_EQ(r.StepBack(), 0);
}

TEST(ZCAfile, DotMaskPathAndChannelLimit) {
    ZCAfile f;
    f.SetFileName("/rec/b.ZCA");
    EXPECT_EQ(f.GetDotMaskPath(), "/rec/b.zcd");
    f.SetFileName("/rec/b.txt");
    EXPECT_EQ(f.GetDotMaskPath(), "");
    f.SetFileName("/rec/night.1.zca");
    EXPECT_EQ(f.NoDataPath(), "/rec/night.1_NoData.zca");
    EXPECT_EQ(f.PurgedPath(), "/rec/night.1_Purged.zca");
    EXPECT_EQ(f.SectionPath(VRT64(2021, 6, 1, 21, 5, 9, 400000)), "/rec/night.1_210509.zca");
    EXPECT_THROW(f.GetChannel(1), std::invalid_argument);
    EXPECT_EQ(f.GetDivisionRatio(1), 0);

    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "w.zca", 33, Regular(50, 20, {1, 33}));
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    r.EraseDotsInBox(0, 1e9, 0, 0);
    EXPECT_FALSE(fs::exists(dir / "w.zcd"));
    for (const auto& rec : ReadAllRecords(r)) EXPECT_EQ(rec.states, (std::vector<int>{2, 2}));
}

// Dots every 50 us at division ratio 16 have 160 kHz once two earlier dots exist.
TEST(ZCAfile, EraseAndRestoreInBox) {
    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "a.zca", 1, Regular(3000, 50));
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    const auto before = ReadAllRecords(r);
    const double end = double(fs::file_size(p));
    r.EraseDotsInBox(0, end, 150000000, 170000000);
    EXPECT_TRUE(fs::exists(dir / "a.zcd"));
    auto after = ReadAllRecords(r);
    ASSERT_EQ(after.size(), 3000u);
    EXPECT_EQ(after[0].states[0], 2);
    EXPECT_EQ(after[1].states[0], 2);
    for (size_t i = 2; i < after.size(); ++i) ASSERT_EQ(after[i].states[0], 1) << i;

    r.RestoreDotsInBox(0, end, 150000000, 170000000);
    after = ReadAllRecords(r);
    for (const auto& rec : after) ASSERT_EQ(rec.states[0], 2);

    // A box in the middle: erase then restore gives back exactly the mask.
    const Bytes maskBefore = ReadAll(dir / "a.zcd");
    const double s = before[1000].pos, e = before[1800].pos;
    r.EraseDotsInBox(s, e, 150000000, 170000000);
    after = ReadAllRecords(r);
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i].states[0], i >= 1000 && i <= 1800 ? 1 : 2) << i;
    r.RestoreDotsInBox(s, e, 150000000, 170000000);
    EXPECT_EQ(ReadAll(dir / "a.zcd"), maskBefore);

    // A band that misses 160 kHz changes nothing; 0 to 0 erases every dot.
    r.EraseDotsInBox(0, end, 10000000, 20000000);
    EXPECT_EQ(ReadAll(dir / "a.zcd"), maskBefore);
    r.EraseDotsInBox(0, end, 0, 0);
    for (const auto& rec : ReadAllRecords(r)) ASSERT_EQ(rec.states[0], 1);
}

TEST(ZCAfile, EraseOutsideBand) {
    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "a.zca", 1, Regular(3000, 50));
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    const auto recs = ReadAllRecords(r);
    r.EraseDotsOutsideBand(recs[1000].pos, recs[1999].pos, 150000000, 170000000);
    const auto after = ReadAllRecords(r);
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i].states[0], i >= 1000 && i <= 1999 ? 2 : 1) << i;

    // Dots 12 ms apart have no frequency: the box leaves them, the band
    // operation clears them from the third dot on.
    const auto q = WriteFile(dir / "b.zca", 1, Regular(20, 12000));
    ZCAfile s;
    s.SetFileName(q);
    ASSERT_EQ(s.Open(), 1);
    const double end = double(fs::file_size(q));
    s.EraseDotsInBox(0, end, 150000000, 170000000);
    for (const auto& rec : ReadAllRecords(s)) ASSERT_EQ(rec.states[0], 2);
    s.EraseDotsOutsideBand(0, end, 150000000, 170000000);
    const auto b = ReadAllRecords(s);
    EXPECT_EQ(b[0].states[0], 2);
    EXPECT_EQ(b[1].states[0], 2);
    for (size_t i = 2; i < b.size(); ++i) ASSERT_EQ(b[i].states[0], 1);
}

TEST(ZCAfile, PurgedSectionAndNoDataCopies) {
    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "night.1.zca", 2, {{100, {1, 2}}, {200, {1, 2}}, {300, {1, 2}}, {400, {1, 2}}});
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    // Erase channel 1 of record 2 and both dots of record 3 through the mask.
    r.EnsureDotMask();
    r.SetDotMaskEntry(2, 0b10);
    r.SetDotMaskEntry(3, 0b00);
    r.CloseDotMask();
    std::vector<std::pair<double, double>> progress;
    ASSERT_EQ(r.SavePurgedCopy([&](double d, double t) { progress.push_back({d, t}); }), 1);
    ASSERT_FALSE(progress.empty());
    ZCAfile c;
    c.SetFileName((dir / "night.1_Purged.zca").string());
    ASSERT_EQ(c.Open(), 1);
    EXPECT_EQ(c.GetChannelCount(), 2);
    EXPECT_EQ(c.GetUtcOffset(), 120);
    const auto recs = ReadAllRecords(c);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].channels, (std::vector<int>{1, 2}));
    EXPECT_EQ(recs[1].channels, (std::vector<int>{2}));
    EXPECT_EQ(recs[2].time, T0 + int64_t(400));
    EXPECT_EQ(recs[2].delta, 200);

    ASSERT_EQ(r.SaveNoDataCopy(), 1);
    ZCAfile nd;
    nd.SetFileName((dir / "night.1_NoData.zca").string());
    ASSERT_EQ(nd.Open(), 1);
    EXPECT_EQ(nd.GetStartTime(), T0);
    EXPECT_EQ(nd.ReadRecord(), 0);
    EXPECT_EQ(fs::file_size(dir / "night.1_NoData.zca"), 4u * 512);

    const auto all = ReadAllRecords(r);
    ASSERT_EQ(r.SaveSection(all[0].pos, all[2].pos), 1);
    ZCAfile s;
    s.SetFileName((dir / ("night.1_" + std::string("210509") + ".zca")).string());
    ASSERT_EQ(s.Open(), 1);
    EXPECT_EQ(s.GetStartTime(), T0 + int64_t(100));
    const auto sec = ReadAllRecords(s);
    ASSERT_EQ(sec.size(), 2u);
    EXPECT_EQ(sec[1].time, T0 + int64_t(300));
    // End before start: an empty data block at the start's time.
    ASSERT_EQ(r.SaveSection(all[2].pos, all[0].pos), 1);
    ZCAfile e;
    e.SetFileName((dir / "night.1_210509.zca").string());
    ASSERT_EQ(e.Open(), 1);
    EXPECT_EQ(e.GetStartTime(), T0 + int64_t(300));
    EXPECT_EQ(e.ReadRecord(), 0);
}

TEST(ZCAfile, CopyThatCannotBeCreatedReportsFailure) {
    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "a.zca", 1, Regular(10, 50));
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    fs::create_directory(dir / "a_Purged.zca");  // a folder where the copy should go
    fs::create_directory(dir / "a_NoData.zca");
    EXPECT_EQ(r.SavePurgedCopy(), -1);
    EXPECT_EQ(r.SaveNoDataCopy(), -1);
}

TEST(ZCAfile, DamagedDotMaskIsSetAsideOnOpen) {
    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "a.zca", 2, Regular(10, 50, {1, 2}));
    WriteAll(dir / "a.zcd", Bytes(300, 0x00));
    ZCAfile r;
    r.SetFileName(p);
    ASSERT_EQ(r.Open(), 1);
    EXPECT_NE(r.TakeDotMaskReport().find("a.zcd.bak"), std::string::npos);
    EXPECT_EQ(ReadAll(dir / "a.zcd.bak"), Bytes(300, 0x00));
    for (const auto& rec : ReadAllRecords(r)) EXPECT_EQ(rec.states, (std::vector<int>{2, 2}));
}

// Records of every shape (rising, repeated, zero and unordered channels,
// channels above n, deltas of 0 to 10 bytes, records across whole blocks)
// read by the reader against the record rules applied byte by byte to the
// file's data blocks.
TEST(ZCAfile, RandomRecordsReadAsTheByteByByteRules) {
    const auto dir = ScratchDir();
    std::mt19937 rng(31);
    size_t recordsCompared = 0;
    for (int trial = 0; trial < 24; ++trial) {
        const int n = std::vector<int>{1, 2, 8, 111}[size_t(trial % 4)];
        const bool faults = trial % 6 == 5;  // channels above n now and then
        const auto p = (dir / ("r" + std::to_string(trial) + ".zca")).string();
        ASSERT_NO_FATAL_FAILURE(WriteRandomRecords(p, n, faults, rng));

        // The rules, block by block: records from offset 48 while the
        // block's count lasts and the offset is below 511; channel bytes
        // (0 skipped, a repeat the same dot, above n a fault), then 7-bit
        // delta groups, low first, those past 56 bits dropped.
        const Bytes file = ReadAll(p);
        std::vector<std::pair<int64_t, std::vector<int>>> expected;
        bool fault = false;
        for (size_t at = size_t(n + 1) * 512; at + 512 <= file.size() && !fault; at += 512) {
            const uint8_t* blk = file.data() + at;
            const int count = blk[28] | (blk[29] << 8);
            int o = 48;
            for (int rec = 0; rec < count && o < 511 && !fault; ++rec) {
                std::vector<int> channels;
                int64_t delta = 0;
                int shift = 0;
                if (n == 1) {
                    channels.push_back(1);
                    delta = blk[o++] & 0x7F;
                    shift = 7;
                } else {
                    for (; o < 511 && blk[o] >= 0x80; ++o) {
                        const int c = blk[o] & 0x7F;
                        if (c == 0) continue;
                        if (c > n) {
                            fault = true;
                            break;
                        }
                        if (std::find(channels.begin(), channels.end(), c) == channels.end()) channels.push_back(c);
                    }
                }
                if (fault) break;
                for (; o < 511 && blk[o] < 0x80; ++o, shift += 7)
                    if (shift <= 56) delta |= int64_t(blk[o]) << shift;
                expected.push_back({delta, channels});
            }
        }

        ZCAfile r;
        r.SetFileName(p);
        ASSERT_EQ(r.Open(), 1);
        size_t i = 0;
        for (;; ++i) {
            const int64_t d = r.ReadRecord();
            if (i == expected.size()) {
                EXPECT_EQ(d, fault ? -2 : 0) << "trial " << trial;
                break;
            }
            if (expected[i].first == 0) {  // a record without a time step reads as the end
                EXPECT_EQ(d, 0) << "trial " << trial << " record " << i;
                break;
            }
            ASSERT_EQ(d, expected[i].first) << "trial " << trial << " record " << i;
            int len;
            const uint8_t* ch = r.GetRecordChannels(len);
            ASSERT_EQ(std::vector<int>(ch, ch + len), expected[i].second) << "trial " << trial << " record " << i;
        }
        recordsCompared += i;
    }
    EXPECT_GT(recordsCompared, size_t(20000));
}

namespace {

// The bulk reader (ReadRecords, or ReadColumns with columns) against
// ReadRecord on random files.
void CompareBulkWithRecordByRecord(bool columns, std::mt19937::result_type seed) {
    platform::ScopedVectorLevel vectors;
    const auto dir = ScratchDir();
    std::mt19937 rng(seed);
    auto column = std::make_unique<ZCAfile::RecordColumns>();
    auto sameState = [](ZCAfile& a, ZCAfile& b) {
        ASSERT_EQ(a.GetCurrentTime(), b.GetCurrentTime());
        ASSERT_EQ(a.GetRecordIndex(), b.GetRecordIndex());
        ASSERT_EQ(a.GetRecordPosition(), b.GetRecordPosition());
        ASSERT_EQ(a.GetPosition(), b.GetPosition());
        ASSERT_EQ(a.GetBlockNumber(), b.GetBlockNumber());
        int la, lb;
        const uint8_t* ca = a.GetRecordChannels(la);
        const uint8_t* cb = b.GetRecordChannels(lb);
        ASSERT_EQ(std::vector<int>(ca, ca + la), std::vector<int>(cb, cb + lb));
        for (int c = 1; c <= ZCAfile::kMaxChannels; ++c) ASSERT_EQ(a.GetDotState(c), b.GetDotState(c)) << c;
    };
    size_t records = 0, erased = 0;
    // On every vector level (the plain path when there is none).
    for (int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512})
        for (int trial = 0; trial < 24; ++trial) {
            vectors.Set(level);
            const int n = std::vector<int>{1, 2, 8, 111}[size_t(trial % 4)];
            const bool faults = trial % 6 == 5, masked = trial % 6 == 2 || trial % 6 == 3;
            const bool damaged = trial % 3 != 0;  // else whole blocks of usual records
            const auto p = (dir / ("b" + std::to_string(trial) + ".zca")).string();
            ASSERT_NO_FATAL_FAILURE(WriteRandomRecords(p, n, faults, rng, damaged));
            if (masked) {  // every dot erased in the middle third
                ZCAfile e;
                e.SetFileName(p);
                ASSERT_EQ(e.Open(), 1);
                const double first = double(n + 1) * 512, length = e.GetDataLength();
                e.EraseDotsInBox(first + length / 3, first + 2 * length / 3, 0, 0);
            }
            ZCAfile one, bulk;
            one.SetFileName(p);
            bulk.SetFileName(p);
            ASSERT_EQ(one.Open(), 1);
            ASSERT_EQ(bulk.Open(), 1);
            std::vector<ZCAfile::Record> batch(ZCAfile::kMaxRecordsPerBlock);
            for (;;) {
                if (rng() % 10 == 0) {  // now and then closed and opened again where it stands
                    bulk.Close();
                    ASSERT_EQ(bulk.Reopen(), 0);
                }
                if (rng() % 6 == 0) {  // now and then a single record on both
                    const int64_t d = one.ReadRecord();
                    ASSERT_EQ(bulk.ReadRecord(), d);
                    ASSERT_NO_FATAL_FAILURE(sameState(one, bulk));
                    if (d <= 0) break;
                    continue;
                }
                const int capacity = rng() % 3 == 0 ? 1 + int(rng() % 4) : 1 + int(rng() % 480);
                int got;
                if (columns) {
                    // The columns taken back into Records, checked as those.
                    got = bulk.ReadColumns(*column, capacity);
                    ASSERT_EQ(column->count, std::max(got, 0));
                    for (int i = 0; i < got; ++i)
                        batch[size_t(i)] =
                            ZCAfile::Record{column->delta[i],        VRT64(column->time[i]), column->Channels(i),
                                            column->channelCount[i], column->position[i],    column->dots[i]};
                } else {
                    got = bulk.ReadRecords(batch.data(), capacity);
                }
                if (got <= 0) {
                    ASSERT_EQ(one.ReadRecord(), got) << "trial " << trial;
                    ASSERT_NO_FATAL_FAILURE(sameState(one, bulk));
                    break;
                }
                ASSERT_LE(got, capacity);
                for (int i = 0; i < got; ++i) {
                    const ZCAfile::Record& r = batch[size_t(i)];
                    // A faulty record is the result of a call of its own (-2), never one of a batch.
                    ASSERT_GE(r.delta, 0) << "trial " << trial << " record " << records;
                    ASSERT_EQ(r.delta, one.ReadRecord()) << "trial " << trial << " record " << records;
                    ASSERT_EQ(r.time, one.GetCurrentTime());
                    ASSERT_EQ(r.position, one.GetRecordPosition());
                    // A join's record coded from either.
                    uint8_t fromFile[2 * ZCAfile::kMaxRecordBytes], fromRecord[2 * ZCAfile::kMaxRecordBytes];
                    const int offset = int(rng() % 4);
                    const int length = ZCAfile::EncodeRecordFrom(one, r.delta, fromFile, offset);
                    ASSERT_EQ(ZCAfile::EncodeRecordFrom(r, n, r.delta, fromRecord, offset), length);
                    ASSERT_EQ(Bytes(fromFile, fromFile + length), Bytes(fromRecord, fromRecord + length));
                    const int joined = ZCAfile::EncodeJoinedRecord(one, one, r.delta, fromFile);
                    ASSERT_EQ(ZCAfile::EncodeJoinedRecord(r, n, r, n, r.delta, fromRecord), joined);
                    ASSERT_EQ(Bytes(fromFile, fromFile + joined), Bytes(fromRecord, fromRecord + joined));
                    for (int c = 1; c <= n; ++c) {
                        ASSERT_EQ(r.HasChannel(c), one.RecordHasChannel(c)) << "trial " << trial << " channel " << c;
                        ASSERT_EQ(r.DotState(c), one.GetDotState(c));
                        erased += r.DotState(c) == 1;
                    }
                    if (r.delta == 0) {
                        ASSERT_EQ(i, got - 1);  // a record without a time step ends the batch
                    }
                    ++records;
                }
                ASSERT_NO_FATAL_FAILURE(sameState(one, bulk));
                if (batch[size_t(got - 1)].delta == 0) break;
            }
        }
    EXPECT_GT(records, size_t(15000));
    EXPECT_GT(erased, size_t(100));
}

}  // namespace

// The bulk reader gives what ReadRecord gives, record for record, and
// leaves the reader where ReadRecord would, whatever the batch sizes and
// however the two are mixed, also when closed and opened again between
// them; on damaged files and with a dot mask too.
TEST(ZCAfile, BulkReadingMatchesRecordByRecord) { CompareBulkWithRecordByRecord(false, 77); }

// The same for the column form.
TEST(ZCAfile, ColumnReadingMatchesRecordByRecord) { CompareBulkWithRecordByRecord(true, 78); }

// Reading on from block to block (record by record and as columns), each
// block's start time and reported total are those its header text gives,
// also when earlier blocks were passed without asking for them.
TEST(ZCAfile, BlockTimesFollowTheBlocksReadOn) {
    const auto dir = ScratchDir();
    std::mt19937 rng(5);
    const auto p = (dir / "t.zca").string();
    ASSERT_NO_FATAL_FAILURE(WriteRandomRecords(p, 8, false, rng, false));
    const Bytes file = ReadAll(p);
    auto field = [&](size_t at, int width) {
        return std::stoi(std::string(file.begin() + long(at), file.begin() + long(at + size_t(width))));
    };
    ZCAfile f;
    f.SetFileName(p);
    ASSERT_EQ(f.Open(), 1);
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    std::set<uint32_t> checked;
    for (int i = 0;; ++i) {
        const int got = i % 2 ? f.ReadColumns(*columns) : int(std::min<int64_t>(f.ReadRecord(), 1));
        if (got <= 0) break;
        if (i % 3 != 0) continue;
        const size_t b = size_t(f.GetBlockNumber()) * 512;
        const VRT64 start(field(b + 8, 4), field(b + 12, 2), field(b + 14, 2), field(b + 16, 2), field(b + 18, 2),
                          field(b + 20, 2), field(b + 22, 6));
        ASSERT_EQ(f.GetBlockStartTime(), start) << "block " << f.GetBlockNumber();
        VRT64 total;
        total.SetTimeOfDay(field(b + 36, 2), field(b + 38, 2), field(b + 40, 2), field(b + 42, 6));
        ASSERT_EQ(f.GetBlockReportedTotal(), total) << "block " << f.GetBlockNumber();
        checked.insert(f.GetBlockNumber());
    }
    EXPECT_GT(checked.size(), size_t(10));
}

// Bulk reading where there is nothing to read.
TEST(ZCAfile, BulkReadingOfClosedAndEndedFiles) {
    const auto dir = ScratchDir();
    ZCAfile f;
    ZCAfile::Record r[4];
    EXPECT_EQ(f.ReadRecords(r, 4), -1);
    f.SetFileName(WriteFile(dir / "a.zca", 2, {{10, {1}}, {25, {2}}}));
    ASSERT_EQ(f.Open(), 1);
    ASSERT_EQ(f.ReadRecords(r, 4), 2);
    EXPECT_EQ(r[1].delta, 15);
    EXPECT_EQ(r[1].time, T0 + 25);
    EXPECT_EQ(f.ReadRecords(r, 4), 0);
    EXPECT_EQ(f.ReadRecord(), 0);

    // A record without a time step first in a batch ends it there.
    const auto p = WriteFile(dir / "b.zca", 4, {{10, {1}}, {20, {2}}});
    Bytes b = ReadAll(p);
    const size_t d = 5 * 512;
    b[d + 28] = 5;
    for (size_t o = d + 50; o < d + 512; ++o) b[o] = 0x83;
    WriteAll(p, b);
    ZCAfile g;
    g.SetFileName(p);
    ASSERT_EQ(g.Open(), 1);
    EXPECT_EQ(g.ReadRecord(), 10);
    ASSERT_EQ(g.ReadRecords(r, 4), 1);
    EXPECT_EQ(r[0].delta, 0);
    EXPECT_EQ(Bytes(r[0].channels, r[0].channels + r[0].channelCount), Bytes{3});
}

// A block whose count claims records past the end its header gives: those
// bytes (here a repeated channel, then channels out of order) are read by
// the one-record rules too.
TEST(ZCAfile, BulkReadingPastTheEndOfABlocksRecords) {
    const auto dir = ScratchDir();
    const auto p = WriteFile(dir / "a.zca", 2, {{10, {1}}, {20, {2}}, {30, {1, 2}}});
    Bytes b = ReadAll(p);
    const size_t d = 3 * 512;
    const int end = b[d + 30] | (b[d + 31] << 8);
    b[d + 28] = 5;
    const Bytes tail{0x81, 0x81, 0x05, 0x82, 0x81, 0x06};
    std::copy(tail.begin(), tail.end(), b.begin() + long(d) + end);
    WriteAll(p, b);
    ZCAfile one, bulk;
    one.SetFileName(p);
    bulk.SetFileName(p);
    ASSERT_EQ(one.Open(), 1);
    ASSERT_EQ(bulk.Open(), 1);
    ZCAfile::Record batch[ZCAfile::kMaxRecordsPerBlock];
    ASSERT_EQ(bulk.ReadRecords(batch, ZCAfile::kMaxRecordsPerBlock), 5);
    for (const ZCAfile::Record& r : batch) {
        if (&r == batch + 5) break;
        ASSERT_EQ(one.ReadRecord(), r.delta);
        int length;
        const uint8_t* channels = one.GetRecordChannels(length);
        EXPECT_EQ(Bytes(channels, channels + length), Bytes(r.channels, r.channels + r.channelCount));
    }
    EXPECT_EQ(batch[3].channelCount, 1);  // the repeat is one dot
    EXPECT_EQ(batch[4].delta, 6);
}

// Every derived copy carries the source's header text and channel blocks
// byte for byte, negative numbers included (reading them must not move them
// toward zero).
TEST(ZCAfile, CopiesReproduceHeaderTextAndNegativeNumbers) {
    const auto dir = ScratchDir();
    const fs::path src = dir / "site.zca";
    {
        ZCAfile w;
        w.SetFileName(src.string());
        for (int i = 0; i < 2; ++i) {
            ChannelData c;
            c.SetDivisionRatio(16);
            c.Latitude = -56916969;
            c.Longitude = -3250001 - i;
            c.Elevation = -500;
            c.Angle1 = -45500;
            c.Angle2 = -120001;
            c.PositionX = -2501;
            w.AddChannel(c);
        }
        ASSERT_EQ(w.Create(), 0);
        w.WriteRecordAtTime(T0);
        for (int k = 1; k <= 4; ++k) {
            const uint8_t rec[] = {0x81, 0x82, 100};
            ASSERT_EQ(w.AppendRecordBytes(rec, 3, 100), 1);
        }
        ASSERT_EQ(w.CloseWrite(), 0);
    }
    auto bytes = ReadAll(src);
    const std::string text = "Pond north, array B  ";
    std::memcpy(bytes.data() + 22, text.data(), text.size());
    WriteAll(src, bytes);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(bytes.data() + 512 + 58), 16), "-56.916969      ");
    ASSERT_EQ(std::string(reinterpret_cast<char*>(bytes.data() + 512 + 90), 8), "-5.00000");
    ASSERT_EQ(std::string(reinterpret_cast<char*>(bytes.data() + 512 + 126), 6), "-45.50");

    ZCAfile r;
    r.SetFileName(src.string());
    ASSERT_EQ(r.Open(), 1);
    EXPECT_EQ(r.GetChannel(1).Latitude, -56916969);
    EXPECT_EQ(r.GetChannel(2).Longitude, -3250002);
    EXPECT_EQ(r.GetChannel(1).Elevation, -500);
    ASSERT_EQ(r.SavePurgedCopy(), 1);
    ASSERT_EQ(r.SaveNoDataCopy(), 1);
    const auto all = ReadAllRecords(r);
    ASSERT_EQ(r.SaveSection(all[0].pos, all[2].pos), 1);
    const Bytes head(bytes.begin(), bytes.begin() + 3 * 512);
    for (const char* name : {"site_Purged.zca", "site_NoData.zca", "site_210509.zca"}) {
        SCOPED_TRACE(name);
        const auto copy = ReadAll(dir / name);
        ASSERT_GE(copy.size(), head.size());
        EXPECT_TRUE(std::equal(head.begin(), head.end(), copy.begin()));
    }
}

TEST(ZCAfile, RewritingTheChannelBlockWhileWritingKeepsTheRecordsInPlace) {
    const auto dir = ScratchDir();
    const auto p = dir / "id.zca";
    ZCAfile w;
    w.SetFileName(p.string());
    ChannelData c;
    c.SetDivisionRatio(8);
    w.AddChannel(c);
    w.RewriteChannelBlock(1, c);  // not writing yet: nothing
    ASSERT_EQ(w.Create(), 0);
    w.WriteRecordAtTime(T0);
    // Enough records for a finished data block before and after the rewrite.
    for (int i = 0; i < 700; ++i) ASSERT_EQ(w.WriteRecordDelta(100 + i % 3), 1);
    c.SetIdText("BAT01XYZ");
    w.RewriteChannelBlock(1, c);
    w.RewriteChannelBlock(2, c);  // no such channel: nothing
    for (int i = 0; i < 700; ++i) ASSERT_EQ(w.WriteRecordDelta(200), 1);
    ASSERT_EQ(w.CloseWrite(), 0);

    ZCAfile r;
    r.SetFileName(p.string());
    ASSERT_EQ(r.Open(), 1);
    EXPECT_EQ(r.GetChannel(1).Name, "BAT01XYZ" + std::string(24, ' '));
    EXPECT_EQ(r.GetDivisionRatio(1), 8);
    const auto recs = ReadAllRecords(r);
    ASSERT_EQ(recs.size(), 1400u);
    for (size_t i = 0; i < recs.size(); ++i) ASSERT_EQ(recs[i].delta, i < 700 ? int64_t(100 + i % 3) : 200) << i;
}

TEST(ZCAfile, ChannelIdTextIsPaddedOrCutTo32) {
    ChannelData c;
    for (const auto& [text, want] :
         std::vector<std::pair<std::string, std::string>>{{"AB", "AB" + std::string(30, ' ')},
                                                          {std::string(40, 'x'), std::string(32, 'x')},
                                                          {"", std::string(32, ' ')}}) {
        c.SetIdText(text);
        EXPECT_EQ(c.Name, want);
    }
}

// Records whose running time passes what 64 bits hold are faulty: the
// records before them are read with their times, then the one that does not
// fit gives -2 and "Record time out of range", by every reading way and at
// every vector level, and the reader's time stays the last record's.
TEST(ZCAfile, RecordTimePastSixtyFourBitsIsAFaultyRecord) {
    const auto dir = ScratchDir();
    const int64_t kLong = (int64_t(1) << 48) + 12345;  // seven delta bytes
    struct Case {
        const char* name;
        int channels;
        std::vector<int64_t> deltas;
    } cases[] = {
        {"at once", 1, {INT64_MAX, 5}},
        {"adding up", 1, {100, INT64_MAX / 2, INT64_MAX / 2, 7}},
        {"adding up, two channels", 2, {100, INT64_MAX / 2, INT64_MAX / 2, 7}},
        // Many blocks of long steps, read on from block to block.
        {"long steps", 2, std::vector<int64_t>(size_t((INT64_MAX - T0.GetValue()) / kLong + 40), kLong)},
    };
    enum Way { kOneByOne, kBatches, kColumns, kMasked };
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    std::vector<ZCAfile::Record> batch(ZCAfile::kMaxRecordsPerBlock);
    for (const Case& c : cases) {
        const auto p = (dir / "t.zca").string();
        {
            ZCAfile w;
            w.SetFileName(p);
            for (int i = 0; i < c.channels; ++i) w.AddChannel(ChannelData());
            ASSERT_EQ(w.Create(), 0);
            w.WriteRecordAtTime(T0);
            for (size_t i = 0; i < c.deltas.size(); ++i) {
                Bytes b;
                if (c.channels > 1) b.push_back(uint8_t(0x81 + i % 2));
                int64_t d = c.deltas[i];
                do {
                    b.push_back(uint8_t((d & 0x7F) | (b.empty() ? 0x80 : 0)));
                    d >>= 7;
                } while (d);
                ASSERT_EQ(w.AppendRecordBytes(b.data(), int(b.size()), c.deltas[i]), 1);
            }
            ASSERT_EQ(w.CloseWrite(), 0);
        }
        size_t fit = 0;  // the records whose time fits
        for (int64_t t = T0.GetValue(); fit < c.deltas.size() && !__builtin_add_overflow(t, c.deltas[fit], &t);) ++fit;
        ASSERT_LT(fit, c.deltas.size()) << c.name;
        for (int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512})
            for (Way way : {kOneByOne, kBatches, kColumns, kMasked}) {
                const platform::ScopedVectorLevel atLevel(level);
                fs::remove(p.substr(0, p.size() - 1) + "d");
                if (way == kMasked) {
                    ZCAfile m;
                    m.SetFileName(p);
                    ASSERT_EQ(m.Open(), 1);
                    m.EnsureDotMask();
                }
                ZCAfile f;
                f.SetFileName(p);
                ASSERT_EQ(f.Open(), 1);
                std::vector<std::pair<int64_t, int64_t>> read;  // delta, time
                int64_t last = 0;
                while (last >= 0 && read.size() <= c.deltas.size()) {
                    int got = 1;
                    if (way == kOneByOne) {
                        last = f.ReadRecord();
                        if (last > 0) read.emplace_back(last, f.GetCurrentTime().GetValue());
                    } else if (way == kColumns) {
                        last = got = f.ReadColumns(*columns);
                        for (int i = 0; i < got; ++i) read.emplace_back(columns->delta[i], columns->time[i]);
                    } else {
                        last = got = f.ReadRecords(batch.data(), int(batch.size()));
                        for (int i = 0; i < got; ++i)
                            read.emplace_back(batch[size_t(i)].delta, batch[size_t(i)].time.GetValue());
                    }
                    if (last == 0) break;
                }
                const std::string at =
                    std::string(c.name) + ", way " + std::to_string(way) + ", level " + std::to_string(level);
                EXPECT_EQ(last, -2) << at;
                EXPECT_EQ(f.TakeErrorText(), "Record time out of range") << at;
                ASSERT_EQ(read.size(), fit) << at;
                int64_t t = T0.GetValue();
                for (size_t i = 0; i < fit; ++i) {
                    t += c.deltas[i];
                    ASSERT_EQ(read[i], std::make_pair(c.deltas[i], t)) << at << ", record " << i;
                }
                EXPECT_EQ(f.GetCurrentTime(), VRT64(t)) << at;
            }
    }
}
