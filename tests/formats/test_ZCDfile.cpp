/*
 * Exercises the packed mask file class through real files in a scratch directory, checking both
 * raw bytes on disk and values read back through the class. A mask is a 512-byte header followed
 * by fixed-width entries numbered from 1 and packed from the lowest bit up, with unused space
 * filled with ones. The tests call OpenOrCreate first, then OpenForUpdate before touching single
 * entries, and usually reopen the path with a second object so that results come from disk and not
 * from state held in memory.
 */
#include "formats/ZCDfile.h"

#include <gtest/gtest.h>

#include "FormatsTestUtil.h"

using namespace fmt_test;
namespace fs = std::filesystem;

namespace {

// Builds the expected header independently of the class, so a layout change in either one shows up
// as a mismatch. Bytes not set here stay spaces.
std::vector<uint8_t> MaskHeader(int count, int width) {
    std::vector<uint8_t> h(512, ' ');
    const char* m = "Vireta";
    for (int i = 0; i < 6; ++i) h[i] = uint8_t(m[i]);
    h[6] = h[7] = 0xFF;
    // Stores the lowest byte first whatever the host byte order: 100000 (0x186A0) becomes A0 86 01
    // 00.
    auto put = [&](size_t o, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[o + i] = uint8_t(v >> (8 * i));
    };
    put(8, 35);
    put(12, 1);
    put(16, uint32_t(count));
    put(20, uint32_t(width));
    return h;
}

}  // namespace

TEST(ZCDfile, NewMaskIsHeaderAndOnesAndReadsBack) {
    const auto dir = ScratchDir();
    const std::string p = (dir / "a.zcd").string();
    ZCDfile m;
    ASSERT_TRUE(m.OpenOrCreate(p, 3));
    auto b = ReadAll(p);
    // Even an empty mask takes a full 4096 bytes, and it is on disk as soon as OpenOrCreate
    // returns.
    ASSERT_EQ(b.size(), 4096u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 512), MaskHeader(0, 3));
    for (size_t i = 512; i < b.size(); ++i) ASSERT_EQ(b[i], 0xFF);

    ASSERT_TRUE(m.OpenForUpdate());
    ASSERT_TRUE(m.SeekForAppend(1));
    for (uint32_t v : {5u, 2u, 6u, 1u}) ASSERT_TRUE(m.AppendEntry(v));
    ASSERT_TRUE(m.Close());
    b = ReadAll(p);
    EXPECT_EQ(U32At(b, 16), 4u);
    // Entry 3 (value 6 = 110b) occupies bits 6 and 7 of byte 512 and bit 0 of 513.
    // Entries: 101 | 010 | 110 | 001 -> byte 512 = 10 010 101 = 0x95, byte 513 low bits: 1 then 001.
    EXPECT_EQ(b[512], 0x95);
    // Bit 0 is the top bit of entry 3 and bits 1 to 3 hold entry 4, value 1, giving 0011b.
    EXPECT_EQ(b[513] & 0x0F, 0x03);
    EXPECT_EQ(b[513] & 0xF0, 0xF0);  // bits no entry covers stay ones

    ZCDfile r;
    ASSERT_TRUE(r.OpenOrCreate(p, 3));
    EXPECT_EQ(r.GetCount(), 4);
    ASSERT_TRUE(r.OpenForUpdate());
    EXPECT_EQ(r.GetEntry(3), 6u);
    // GetEntry(3) leaves the read position just after entry 3, so the sequential read yields entry
    // 4.
    EXPECT_EQ(r.ReadNextEntry(), 1u);
    EXPECT_EQ(r.GetEntry(1), 5u);
    EXPECT_FALSE(r.SeekEntry(5));
    EXPECT_FALSE(r.SeekEntry(0));
    // Entry 2 lies in bits 3 to 5 of byte 512, which it shares with both neighbours, so the write
    // must preserve the other bits.
    ASSERT_TRUE(r.SetEntry(2, 0));
    EXPECT_EQ(r.GetEntry(1), 5u);
    EXPECT_EQ(r.GetEntry(2), 0u);
    EXPECT_EQ(r.GetEntry(3), 6u);
    EXPECT_TRUE(r.Close());
    EXPECT_FALSE(r.Close());
    // On a closed mask the read gives 0, which is also a legal entry value, so the result alone
    // doesn't reveal the failure.
    EXPECT_EQ(r.ReadNextEntry(), 0u);
}

TEST(ZCDfile, WidthOutsideRangeChangesNothing) {
    const auto dir = ScratchDir();
    ZCDfile m;
    EXPECT_FALSE(m.OpenOrCreate((dir / "a.zcd").string(), 0));
    EXPECT_FALSE(m.OpenOrCreate((dir / "a.zcd").string(), 33));
    EXPECT_FALSE(fs::exists(dir / "a.zcd"));
    // A rejected width is not stored; the object still reports 1.
    EXPECT_EQ(m.GetWidth(), 1);
}

TEST(ZCDfile, InitialiseBlockCountSubtracts3583) {
    const auto dir = ScratchDir();
    struct Case {
        int n;
        int width;
        size_t size;
    } cases[] = {{28664, 1, 4096}, {28672, 1, 8192}, {100000, 1, 16384}, {1000, 8, 4096}, {1000, 32, 8192}};
    for (const auto& c : cases) {
        const std::string p = (dir / ("m" + std::to_string(c.n) + "_" + std::to_string(c.width) + ".zcd")).string();
        ZCDfile m;
        ASSERT_TRUE(m.OpenOrCreate(p, c.width));
        ASSERT_TRUE(m.Initialise(c.n));
        const auto b = ReadAll(p);
        EXPECT_EQ(b.size(), c.size) << c.n;
        EXPECT_EQ(U32At(b, 16), uint32_t(c.n));
        ZCDfile again;
        ASSERT_TRUE(again.OpenOrCreate(p, c.width)) << c.n;
        EXPECT_EQ(again.GetCount(), c.n);
        ASSERT_TRUE(again.OpenForUpdate());
        // Shifting a 32-bit value by 32 is undefined in C++, so the full width needs its own case.
        const uint32_t all = c.width == 32 ? 0xFFFFFFFFu : (1u << c.width) - 1u;
        EXPECT_EQ(again.GetEntry(c.n), all);
        again.Close();
    }
}

TEST(ZCDfile, SeekForAppendFillsGapWithOnes) {
    const auto dir = ScratchDir();
    const std::string p = (dir / "a.zcd").string();
    ZCDfile m;
    ASSERT_TRUE(m.OpenOrCreate(p, 2));
    ASSERT_TRUE(m.OpenForUpdate());
    ASSERT_TRUE(m.SeekForAppend(1));
    ASSERT_TRUE(m.AppendEntry(0));
    ASSERT_TRUE(m.AppendEntry(1));
    // Entry 2 already exists; an append position must lie beyond the current count.
    EXPECT_FALSE(m.SeekForAppend(2));
    ASSERT_TRUE(m.SeekForAppend(7));  // n + 5
    ASSERT_TRUE(m.AppendEntry(2));
    EXPECT_EQ(m.GetCount(), 7);
    // Entries 3 to 6 were skipped, so each reads as all ones, which is 3 at width 2.
    for (int i = 3; i <= 6; ++i) EXPECT_EQ(m.GetEntry(i), 3u) << i;
    EXPECT_EQ(m.GetEntry(7), 2u);
    EXPECT_EQ(m.GetEntry(2), 1u);
    ASSERT_TRUE(m.Close());
}

TEST(ZCDfile, AppendingAcrossManyWindowsReadsBack) {
    const auto dir = ScratchDir();
    const std::string p = (dir / "a.zcd").string();
    // Width 1 packs eight entries to a byte, 7 makes entries straddle bytes, and 32 is the upper
    // limit.
    for (int width : {1, 7, 32}) {
        ZCDfile m;
        ASSERT_TRUE(m.OpenOrCreate(p + std::to_string(width), width));
        ASSERT_TRUE(m.OpenForUpdate());
        ASSERT_TRUE(m.SeekForAppend(1));
        const int n = 40000;
        auto value = [&](int i) {
            // The unsigned product wraps modulo 2^32, giving scattered but repeatable values, so
            // the read loop can recompute them instead of storing them.
            const uint32_t v = uint32_t(i) * 2654435761u;
            return width == 32 ? v : v & ((1u << width) - 1u);
        };
        for (int i = 1; i <= n; ++i) ASSERT_TRUE(m.AppendEntry(value(i)));
        ASSERT_TRUE(m.Close());
        EXPECT_GE(fs::file_size(p + std::to_string(width)), 512u + size_t(n) * width / 8);
        ZCDfile r;
        ASSERT_TRUE(r.OpenOrCreate(p + std::to_string(width), width));
        ASSERT_EQ(r.GetCount(), n);
        ASSERT_TRUE(r.OpenForUpdate());
        ASSERT_TRUE(r.SeekEntry(1));
        for (int i = 1; i <= n; ++i) ASSERT_EQ(r.ReadNextEntry(), value(i)) << width << " " << i;
        // Random access back and forth across windows.
        EXPECT_EQ(r.GetEntry(n), value(n));
        EXPECT_EQ(r.GetEntry(17), value(17));
        r.Close();
    }
}

// A mask that is too short or does not fit is never silently destroyed: it is
// moved aside and the caller gets a report.
TEST(ZCDfile, DamagedMaskIsSetAsideAndReported) {
    const auto dir = ScratchDir();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"short", std::vector<uint8_t>(300, 0x11)},
        {"width",
         [] {
             // Stored width 4 conflicts with the 3 requested below. The zero filler also differs
             // from the ones of a fresh mask.
             auto h = MaskHeader(10, 4);
             h.resize(4096, 0x00);
             return h;
         }()},
        {"kind",
         [] {
             auto h = MaskHeader(10, 3);
             // Changes the low byte of the field at offset 8 from 35 to 34.
             h[8] = 34;
             h.resize(4096, 0x00);
             return h;
         }()},
        {"toolong",
         [] {
             // 100000 entries of 3 bits need 37500 bytes, far more than the 4096 present.
             auto h = MaskHeader(100000, 3);
             h.resize(4096, 0x00);
             return h;
         }()},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / (std::string(c.name) + ".zcd");
        WriteAll(p, c.bytes);
        ZCDfile m;
        ASSERT_TRUE(m.OpenOrCreate(p.string(), 3)) << c.name;
        EXPECT_EQ(m.GetCount(), 0);
        EXPECT_EQ(fs::file_size(p), 4096u);
        EXPECT_EQ(ReadAll(fs::path(p.string() + ".bak")), c.bytes) << c.name;
        const std::string report = m.TakeReport();
        EXPECT_NE(report.find(".bak"), std::string::npos) << c.name;
        // Taking the report clears it, so each one is delivered once.
        EXPECT_TRUE(m.TakeReport().empty());
    }
    // A second damaged mask does not overwrite the first backup.
    const fs::path p = dir / "short.zcd";
    // Relies on the loop above having left short.zcd.bak in the same directory.
    WriteAll(p, std::vector<uint8_t>(100, 0x22));
    ZCDfile m;
    ASSERT_TRUE(m.OpenOrCreate(p.string(), 3));
    EXPECT_EQ(ReadAll(fs::path(p.string() + ".bak")), std::vector<uint8_t>(300, 0x11));
    EXPECT_EQ(ReadAll(fs::path(p.string() + ".bak2")), std::vector<uint8_t>(100, 0x22));

    // Nor a backup name held by a link whose file is not there now (kept on
    // a disk that is not mounted).
    const fs::path q = dir / "linked.zcd";
    // The target directory is never created, so the link dangles. fs::exists follows links and
    // would call the name free; the link itself has to be examined.
    fs::create_symlink(dir / "unmounted" / "linked.zcd.bak", q.string() + ".bak");
    WriteAll(q, std::vector<uint8_t>(100, 0x33));
    ZCDfile n;
    ASSERT_TRUE(n.OpenOrCreate(q.string(), 3));
    EXPECT_TRUE(fs::is_symlink(q.string() + ".bak"));
    EXPECT_EQ(ReadAll(fs::path(q.string() + ".bak2")), std::vector<uint8_t>(100, 0x33));
}

TEST(ZCDfile, MaskLongerThanFirstBlockPassesHeaderTest) {
    const auto dir = ScratchDir();
    const fs::path p = dir / "a.zcd";
    auto bytes = MaskHeader(100000, 1);
    bytes.resize(16384, 0xFF);
    // Entry 100000 is bit 99999 counted from zero, which is bit 7 of data byte 12499. 0x7F clears
    // that bit alone, leaving entry 99999 in bit 6 at 1.
    bytes[512 + 12499] = 0x7F;  // entry 100000 erased
    WriteAll(p, bytes);
    ZCDfile m;
    ASSERT_TRUE(m.OpenOrCreate(p.string(), 1));
    EXPECT_EQ(m.GetCount(), 100000);
    // An empty report shows the mask was accepted as it stood, not replaced by a new one.
    EXPECT_TRUE(m.TakeReport().empty());
    ASSERT_TRUE(m.OpenForUpdate());
    EXPECT_EQ(m.GetEntry(100000), 0u);
    EXPECT_EQ(m.GetEntry(99999), 1u);
    m.Close();
}
