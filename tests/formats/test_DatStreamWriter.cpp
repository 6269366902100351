/*
 * Checks the bytes DatStreamWriter puts on disk, sector by sector, against images built by hand.
 * The first three tests go through Stream, which opens the file, sets the sector time and writes
 * the header sector; the test then begins the recording and feeds it, and Stream::Finish closes
 * the output and reads it back whole. Sectors are 512 bytes: 0 is the header, 1 has just its
 * opening records, and the recording starts in 2. The last test uses a bare writer for its
 * settings and a failed open.
 */
#include "formats/DatStreamWriter.h"

#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "core/VRTkorvo.h"

using namespace fmt_test;
using Bytes = std::vector<uint8_t>;

namespace {

// 2000-01-02 13:01:02.3456 packs into ticks 36, tenths 3, second 2, minute 1,
// hour 1, day 1, block 0.
const VRT64 kStart(2000, 1, 2, 13, 1, 2, 345600);
const Bytes kStartPacked = {36, 3, 2, 1, 1, 1, 0};

// Sector `k`, counted from 0; the file must hold at least k + 1 whole sectors, since the range is
// not checked.
Bytes Sector(const Bytes& file, size_t k) {
    return Bytes(file.begin() + std::ptrdiff_t(512 * k), file.begin() + std::ptrdiff_t(512 * (k + 1)));
}

// A writer made ready for BeginRecording. A failed check in the constructor marks the test failed
// but does not end it.
struct Stream {
    std::filesystem::path path;
    DatStreamWriter w;
    explicit Stream(const std::filesystem::path& p) : path(p) {
        EXPECT_EQ(w.Open(p.string()), 1);
        w.SetSectorTime(kStart);
        EXPECT_EQ(w.WriteHeaderSector(), 1);
    }
    Bytes Finish() {
        w.Finish();
        return ReadAll(path);
    }
};

}  // namespace

TEST(DatStreamWriter, HeaderSectorAndFirstDataSectorAreExact) {
    const auto dir = ScratchDir();
    Stream s(dir / "a.DAT");
    s.w.SetDivRatio(16);
    s.w.SetTexts("TextA", "TextBTooLong");
    s.w.SetIdCode("IDCODE99");
    EXPECT_EQ(s.w.BeginRecording(kStart), 1);
    const Bytes f = s.Finish();
    ASSERT_EQ(f.size(), 3u * 512);

    Bytes s0(512, ' ');
    const std::string sig = "Dravelin        zero-cross cards";
    std::copy(sig.begin(), sig.end(), s0.begin());
    // The signature takes 32 bytes, so the zeros fill bytes 32 to 43 right behind it; the rest
    // stays blank.
    std::fill(s0.begin() + 32, s0.begin() + 44, 0);
    EXPECT_EQ(Sector(f, 0), s0);

    Bytes s1(512, 0xFF);
    const Bytes open1 = {0xF0, 1, 0, 0, 0, 0xFF, 0xF6, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    std::copy(open1.begin(), open1.end(), s1.begin());
    EXPECT_EQ(Sector(f, 1), s1);

    // Sector 2: F0 2, F6 with the stream clock when it was written, then the
    // division ratio, start, ID and text records.
    Bytes s2(512, 0xFF);
    Bytes expect = {0xF0, 2, 0, 0, 0, 0xFF, 0xF6};
    expect.insert(expect.end(), kStartPacked.begin(), kStartPacked.end());
    expect.push_back(0xFF);
    for (uint8_t b : Bytes{0xFA, 0x01, 16, 0xFF, 0xF1}) expect.push_back(b);
    expect.insert(expect.end(), kStartPacked.begin(), kStartPacked.end());
    expect.push_back(0xFF);
    // The ID is cut to 6 characters; the texts take 8 each, so "TextA" gets three blanks and
    // "TextBTooLong" loses its end.
    for (char c : std::string("\xFA\x03IDCODE\xFF")) expect.push_back(uint8_t(c));
    for (char c : std::string("\xFETextA   TextBToo\xFF")) expect.push_back(uint8_t(c));
    std::copy(expect.begin(), expect.end(), s2.begin());
    EXPECT_EQ(Sector(f, 2), s2);
}

// An interval is coded as its change from the one before, starting from 0, in one 7-bit byte if it
// fits: 100 to 150 gives 0x32. Otherwise it goes absolute, 7 bits to each following byte: 163 = 1
// * 128 + 35 gives 0x81 0x23. Zero and negative intervals are refused and write nothing.
TEST(DatStreamWriter, IntervalCodes) {
    struct Case {
        std::vector<int64_t> intervals;
        Bytes code;
    } cases[] = {
        {{100, 150, 150}, {0x80, 0x64, 0x32, 0x00}},
        {{100, 163}, {0x80, 0x64, 0x81, 0x23}},  // +63 goes absolute
        {{100, 36}, {0x80, 0x64, 0x40}},         // -64 is one byte
        {{4095}, {0x9F, 0x7F}},
        {{4096}, {0xA0, 0x20, 0x00}},
        {{0x3FFFFFF}, {0xDF, 0x7F, 0x7F, 0x7F}},
        {{0x4000000}, {0xE0, 0x20, 0x00, 0x00, 0x00}},
        {{int64_t(1) << 31}, {0xE4, 0x00, 0x00, 0x00, 0x00, 0x00}},  // two pieces of 2^30
        {{0, -5, 10}, {0x0A}},
    };
    const auto dir = ScratchDir();
    for (const auto& c : cases) {
        Stream s(dir / "a.DAT");
        s.w.BeginRecording(kStart);
        int64_t sum = 0;
        for (int64_t v : c.intervals) {
            EXPECT_EQ(s.w.AddInterval(v), v > 0 ? 1 : 0);
            if (v > 0) sum += v;
        }
        EXPECT_EQ(s.w.GetStreamClock(), kStart + sum);
        const Bytes f = s.Finish();
        const Bytes sec = Sector(f, 2);
        // The codes start at byte 55: 15 bytes of F0 and F6 records, then 4 + 9 + 9 + 18 for
        // ratio, start, ID and texts.
        EXPECT_EQ(Bytes(sec.begin() + 15 + 40, sec.begin() + 15 + 40 + std::ptrdiff_t(c.code.size())), c.code)
            << c.intervals[0];
        EXPECT_EQ(sec[15 + 40 + c.code.size()], 0xFF);
    }
}

TEST(DatStreamWriter, RecordThatDoesNotFitOpensNextSector) {
    const auto dir = ScratchDir();
    Stream s(dir / "a.DAT");
    s.w.BeginRecording(kStart);  // 15 + 40 = 55 bytes used
    // 450 one-byte changes bring the sector to 505 bytes.
    s.w.AddInterval(1);  // one byte (change +1)
    for (int i = 0; i < 449; ++i) s.w.AddInterval(1);
    // The F2 record needs 9 bytes and 7 are left, so it moves whole to sector 3, behind the 15
    // opening bytes.
    s.w.MarkRecordingEnd(VRT64());
    const Bytes f = s.Finish();
    ASSERT_EQ(f.size(), 4u * 512);
    const Bytes s2 = Sector(f, 2);
    EXPECT_EQ(s2[504], 0x00);
    for (int i = 505; i < 512; ++i) EXPECT_EQ(s2[i], 0xFF) << i;
    const Bytes s3 = Sector(f, 3);
    EXPECT_EQ(Bytes(s3.begin(), s3.begin() + 6), (Bytes{0xF0, 3, 0, 0, 0, 0xFF}));
    // Sector 2's F6 was refreshed to the clock when it was written.
    const VRT64 end = kStart + int64_t(450);
    VRTkorvo k;
    k.SetFromMicroseconds(end.GetValue());
    EXPECT_EQ(s2[7], k.ticks);
    EXPECT_EQ(s3[15], 0xF2);
    EXPECT_EQ(s3[24], 0xF5);
    EXPECT_EQ(s3[16], k.ticks);
    EXPECT_EQ(s3[33], 0xFF);
    EXPECT_EQ(s3[34], 0xFF);
}

TEST(DatStreamWriter, DivRatioAndOpenFailure) {
    DatStreamWriter w;
    for (int d : {4, 5, 8, 10, 16, 20, 32}) {
        w.SetDivRatio(d);
        EXPECT_EQ(w.GetDivRatio(), d);
    }
    // An unsupported ratio gives 1 rather than keeping the 32 set last.
    w.SetDivRatio(12);
    EXPECT_EQ(w.GetDivRatio(), 1);
    EXPECT_EQ(w.Open("/nonexistent-dir/x.DAT"), -1);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(w.TakeErrorText(), "DAT File failed to open");
}
