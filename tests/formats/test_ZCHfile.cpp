/*
 * Checks a store that keeps several records in one file of 512-byte sectors, both through its
 * calls and by looking at the raw bytes. The tests write records built by Record and Span, open
 * the same path again and walk it with ReadFirstRecord and ReadNextRecord, taking the current
 * entry with GetRecord and GetSpan. The damage tests change a few bytes of a good file and check
 * how opening or walking it fails. Writing stores sit in an inner scope, so they are destroyed
 * before the file is read again.
 */
#include "formats/ZCHfile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/core/Watchdog.h"
#include "FormatsTestSupport.h"

namespace {

// The first 336 bytes are the header; resize appends the extra bytes as 'g', and SetHeaderAndData
// is given just their count.
ZCHrecord Record(const std::string& name, int extra) {
    ZCHrecord r;
    std::vector<std::uint8_t> bytes = MakeHeader(132);
    bytes.resize(336 + static_cast<std::size_t>(extra), 'g');
    r.SetHeaderAndData(bytes.data(), extra);
    r.SetName(name.c_str(), static_cast<int>(name.size()));
    return r;
}

// Spans of different k do not overlap: k = 1 covers indexes 100 to 199 and 22:01:00 to 22:01:30.
// The last index lies above the first and the end after the start, because the reader refuses
// equal values.
ZCHspan Span(int k) {
    ZCHspan s;
    s.firstIndex = k * 100;
    s.lastIndex = k * 100 + 99;
    s.start = VRT64(2021, 3, 5, 22, k, 0, 0);
    s.end = VRT64(2021, 3, 5, 22, k, 30, 0);
    return s;
}

std::int32_t Int(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24));
}

TEST(ZCHfile, ThreeSourcesRoundTrip) {
    ScratchFolder dir;
    const std::string path = dir.path() + "a.zch";
    const std::string names[] = {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ.zc", "V3052200_00.zc"};
    const int extras[] = {0, 200, 40};
    {
        ZCHfile store;
        ASSERT_TRUE(store.Open(path));
        for (int k = 0; k < 3; ++k) {
            ZCHrecord r = Record(names[k], extras[k]);
            ASSERT_TRUE(store.WriteRecord(Span(k), r, k == 2)) << store.GetErrorText();
            // WriteRecord changes the caller's record: the header lies 48 bytes into its sector,
            // so the offset 282 in its first word becomes 282 + 48 = 330.
            EXPECT_EQ(r.GetHeader()[0] | (r.GetHeader()[1] << 8), 330);
        }
        store.Close();
    }
    const auto bytes = ReadBytes(path);
    // One sector for the file header and one for each of the three records: 4 * 512.
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "Vireta");
    EXPECT_EQ(Int(bytes, 8), 34);
    EXPECT_EQ(Int(bytes, 16), 3);
    EXPECT_EQ(Int(bytes, 20), 3);
    // Previous and next link of sectors 1 to 3. Sector 0 is the file header, so a link of 0 can
    // mark either end of the chain.
    const std::int32_t links[3][2] = {{0, 2}, {1, 3}, {2, 0}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Int(bytes, 512u * (k + 1)), links[k][0]);
        EXPECT_EQ(Int(bytes, 512u * (k + 1) + 4), links[k][1]);
    }
    EXPECT_NE(Int(bytes, 512 + 32), 0);   // 16 characters: short form
    EXPECT_EQ(Int(bytes, 1024 + 32), 0);  // 17 and more: long form

    ZCHfile store;
    ASSERT_TRUE(store.Open(path));
    ASSERT_TRUE(store.ReadFirstRecord());
    for (int k = 0; k < 3; ++k) {
        ZCHrecord r;
        ZCHspan s;
        ASSERT_TRUE(store.GetRecord(r));
        ASSERT_TRUE(store.GetSpan(s));
        EXPECT_EQ(r.GetName(), names[k]);
        // The extra bytes start at 384, which leaves 128 in the sector. The 40 of the last record
        // fit, while the 200 of the second would end at 584 and read back as none.
        EXPECT_EQ(r.GetExtraCount(), k == 2 ? 40 : 0);
        EXPECT_EQ(s.firstIndex, k * 100);
        EXPECT_EQ(s.end, Span(k).end);
        EXPECT_EQ(r.GetHeader()[282] | (r.GetHeader()[283] << 8), 384);
        // Stored offsets count from the start of the sector (336 + 48 = 384); this call makes them
        // count from the header again.
        r.SetHeaderOffsets();
        EXPECT_EQ(r.GetHeader()[0] | (r.GetHeader()[1] << 8), 282);
        EXPECT_EQ(r.GetHeader()[282] | (r.GetHeader()[283] << 8), 336);
        EXPECT_EQ(store.ReadNextRecord(), k < 2);
    }
    EXPECT_EQ(store.GetErrorText(), "No next record found");
}

TEST(ZCHfile, UnfinishedStoreIsCompletedByClose) {
    ScratchFolder dir;
    const std::string path = dir.path() + "u.zch";
    {
        ZCHfile store;
        ASSERT_TRUE(store.Open(path));
        for (int k = 0; k < 2; ++k) {
            ZCHrecord r = Record("F" + std::to_string(k) + ".zc", 0);
            // No write passes true as its last argument, so completing the file is left to the
            // destructor at the end of this scope.
            ASSERT_TRUE(store.WriteRecord(Span(k), r, false));
        }
    }  // destroyed without finish
    ZCHfile store;
    ASSERT_TRUE(store.Open(path)) << store.GetErrorText();
    EXPECT_EQ(store.GetRecordCount(), 2);
    ASSERT_TRUE(store.ReadFirstRecord());
    ASSERT_TRUE(store.ReadNextRecord());
    EXPECT_FALSE(store.ReadNextRecord());
}

TEST(ZCHfile, BadStoresAndNamesAreRefused) {
    ScratchFolder dir;
    ZCHfile store;
    // 700 bytes hold one whole sector and 188 bytes of a second.
    WriteBytes(dir.path() + "short.zch", std::vector<std::uint8_t>(700, ' '));
    EXPECT_FALSE(store.Open(dir.path() + "short.zch"));
    EXPECT_EQ(store.GetErrorText(), "File corrupt - bad read count");

    // A store to corrupt by hand.
    const std::string path = dir.path() + "b.zch";
    {
        ZCHfile w;
        ASSERT_TRUE(w.Open(path));
        ZCHrecord r = Record("../../etc/x.zc", 0);
        // A refused name leaves the store usable: the valid record that follows is still accepted,
        // as its first.
        EXPECT_FALSE(w.WriteRecord(Span(0), r, true));
        r = Record("ok.zc", 0);
        ASSERT_TRUE(w.WriteRecord(Span(0), r, true));
    }
    const auto good = ReadBytes(path);
    struct Corruption {
        const char* what;
        // Offset in the whole file, so 512 + n is byte n of the first record's sector.
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // The first index of Span(0) is 0, so four zero bytes over the last index make the two equal.
    // The end time case copies the eight bytes of the start time, at 16, over the end time at 24.
    const Corruption cases[] = {
        {"blanks 24..31", 24, {0}, "Header parse failed"},
        {"last index equals first", 512 + 12, {0, 0, 0, 0}, "Data parse failed"},
        {"end equals start", 512 + 24, std::vector<std::uint8_t>(good.begin() + 512 + 16, good.begin() + 512 + 24),
         "Data parse failed"},
        {"name with a separator", 512 + 34, {'/'}, "Data parse failed"},
        {"bit 7 in the texts", 512 + 48 + 10, {0xC1}, "Data parse failed"},
    };
    for (const Corruption& c : cases) {
        auto bytes = good;
        std::memcpy(bytes.data() + c.at, c.bytes.data(), c.bytes.size());
        WriteBytes(path, bytes);
        ZCHfile r;
        EXPECT_FALSE(r.Open(path)) << c.what;
        EXPECT_EQ(r.GetErrorText(), c.error) << c.what;
    }
    ZCHfile readOnly;
    // The last case left a damaged file at this path, so the good bytes must go back before it can
    // be opened.
    WriteBytes(path, good);
    ASSERT_TRUE(readOnly.Open(path));
    ZCHrecord r = Record("more.zc", 0);
    EXPECT_FALSE(readOnly.WriteRecord(Span(1), r, true));
    EXPECT_EQ(readOnly.GetErrorText(), "File not open");
}

// What the writer accepts, the reader reads back: names are the file
// system's bytes (UTF-8 here), so bytes from 0x80 pass both ways; header
// texts with bit 7 set, which the reader takes for damage, are refused by
// the writer before anything is written.
TEST(ZCHfile, WriterAndReaderAgreeOnNamesAndTexts) {
    ScratchFolder dir;
    const std::string path = dir.path() + "n.zch";
    // The names take 11 and 25 bytes, one on each side of the 16 that the short form holds, so
    // both forms are tested with bytes from 0x80.
    const std::string names[] = {"Nacht_\xC3\x9C.zc", "Nacht \xC3\x9C \xE5\xA4\x9C long name.zc"};
    {
        ZCHfile store;
        ASSERT_TRUE(store.Open(path));
        ZCHrecord bad = Record("bad.zc", 0);
        bad.GetHeader()[20] = 0xDC;
        EXPECT_FALSE(store.WriteRecord(Span(0), bad, false));
        EXPECT_NE(store.GetErrorText().find("7-bit"), std::string::npos);
        EXPECT_EQ(store.GetRecordCount(), 0);
        for (int k = 0; k < 2; ++k) {
            ZCHrecord r = Record(names[k], 0);
            ASSERT_TRUE(store.WriteRecord(Span(k), r, k == 1)) << store.GetErrorText();
        }
    }
    ZCHfile store;
    ASSERT_TRUE(store.Open(path)) << store.GetErrorText();
    ASSERT_TRUE(store.ReadFirstRecord()) << store.GetErrorText();
    for (int k = 0; k < 2; ++k) {
        ZCHrecord r;
        ASSERT_TRUE(store.GetRecord(r));
        EXPECT_EQ(r.GetName(), names[k]);
        EXPECT_EQ(store.ReadNextRecord(), k == 0);
    }
}

// Damaged links: every walk ends at the first sector it would visit twice
// or that lies beyond the file's end, whatever count the header claims,
// and reports the store as corrupt.
TEST(ZCHfile, DamagedLinksEndEveryWalk) {
    ScratchFolder dir;
    const std::string path = dir.path() + "d.zch";
    {
        ZCHfile w;
        ASSERT_TRUE(w.Open(path));
        for (int k = 0; k < 3; ++k) {
            ZCHrecord r = Record("F" + std::to_string(k) + ".zc", 0);
            ASSERT_TRUE(w.WriteRecord(Span(k), r, k == 2));
        }
    }
    const auto good = ReadBytes(path);
    // Low byte first, the order in which Int reads a value.
    auto put = [](std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::int32_t>> links;  // (offset, value)
        bool firstFails;
        int nextsBeforeFailure;  // successful ReadNextRecord calls
    };
    // With sectors 1, 2, 3 in the chain, a next link of 2 in sector 2 allows one step (1 to 2)
    // before a repeat, and a next link of 1 in sector 3 allows two. The file ends after sector 3,
    // so 900 and 1000 lie beyond it.
    const Case cases[] = {
        {"previous links in a circle", {{16, 0x7FFFFFFF}, {512, 2}, {1024, 1}}, true, 0},
        {"previous link to itself", {{16, 0x7FFFFFFF}, {1024, 2}, {512, 2}}, true, 0},
        {"previous link past the end", {{16, 0x7FFFFFFF}, {512, 900}}, true, 0},
        {"next link to itself", {{1024 + 4, 2}}, false, 1},
        {"next link back to the first", {{16, 0x7FFFFFFF}, {1536 + 4, 1}}, false, 2},
        {"next link past the end", {{16, 0x7FFFFFFF}, {1024 + 4, 1000}}, false, 1},
    };
    Watchdog watchdog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = good;
        for (const auto& [at, v] : c.links) put(bytes, at, v);
        WriteBytes(path, bytes);
        ZCHfile store;
        // Open accepts damaged links; they are found during a walk.
        ASSERT_TRUE(store.Open(path)) << store.GetErrorText();
        if (c.firstFails) {
            EXPECT_FALSE(store.ReadFirstRecord());
            EXPECT_EQ(store.GetErrorText(), "File corrupt");
            continue;
        }
        ASSERT_TRUE(store.ReadFirstRecord()) << store.GetErrorText();
        // The limit of 10 turns an endless walk into a wrong count instead of a hang.
        int nexts = 0;
        while (nexts < 10 && store.ReadNextRecord()) ++nexts;
        EXPECT_EQ(nexts, c.nextsBeforeFailure);
        EXPECT_NE(store.GetErrorText(), "No next record found");
    }
}

}  // namespace
