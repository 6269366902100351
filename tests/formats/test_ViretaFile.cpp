/*
 * Tests loading, editing and saving of ZC recordings through ViretaFile. MakeFile builds a small
 * file in memory, the fixture's Write puts it in a scratch folder, and a test loads it, changes it
 * and often loads the result into a second object to compare points. Older types are upgraded in
 * memory on load, so what is saved is type 132. Writes go through SafeFileWrite, whose test hook
 * is shared state that the fixture resets after each test.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/RecordingMetadata.h"
#include "formats/SafeFileWrite.h"
#include "formats/ViretaFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A header built from the format table: type, texts "Tape1" and "Loc",
// Divrat 8, RES 25000; type 132 gets the 48-byte block without time.
Bytes MakeFile(int type, const Bytes& data, int res = 25000, int divrat = 8) {
    // The 48 extra bytes of type 132 run from 288 to 335. The loader checks the data offset
    // against the type, so this length is also written as the word at 282.
    const int headerLength = type == 132 ? 336 : 288;
    Bytes f(headerLength, ' ');
    // Words are stored low byte first: 282 is 0x11A, so byte 0 holds 0x1A and byte 1 holds 0x01.
    ZcFileHeader::WriteWord(f.data(), 282);
    f[2] = 0;
    f[3] = static_cast<std::uint8_t>(type);
    f[4] = f[5] = 0;
    std::memcpy(f.data() + 6, "Tape1", 5);
    std::memcpy(f.data() + 22, "Pond", 4);
    f[281] = 0;
    ZcFileHeader::WriteWord(f.data() + 282, headerLength);
    ZcFileHeader::WriteWord(f.data() + 284, res);
    f[286] = static_cast<std::uint8_t>(divrat);
    f[287] = 'R';
    if (type == 132) {
        // A zero year means the header carries no start time, so loading falls back on the file
        // name.
        std::memset(f.data() + 288, 0, 10);
        std::memcpy(f.data() + 304, "WGS84     ", 10);
        f[322] = 0;
    }
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

class ViretaFileTest : public ::testing::Test {
protected:
    // The hook is static and would outlive the test. Resetting it here also covers a test that an
    // ASSERT ends early.
    void TearDown() override { SafeFileWrite::SetWriteHookForTesting({}); }
    std::string Write(const std::string& name, const Bytes& bytes) {
        // The temporary stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before a test loads it.
        std::ofstream(dir + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dir + name;
    }
    // Lists the scratch folder so that tests can see whether a write left an extra file behind.
    // The order is whatever readdir gives, and a folder that cannot be opened yields an empty
    // list.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }
    static std::vector<std::int32_t> Times(ViretaFile& f) {
        return {f.GetTimeArray(), f.GetTimeArray() + f.GetPointCount()};
    }
    static std::vector<std::uint8_t> Statuses(ViretaFile& f) {
        return {f.GetStatusArray(), f.GetStatusArray() + f.GetPointCount()};
    }
    qwtest::ScratchDir scratch{"zc"};
    // Members are initialised in the order of declaration, so scratch has to stand before dir.
    std::string dir = scratch.path();
};

TEST_F(ViretaFileTest, RejectsBadFilesWithTheirMessage) {
    Bytes wrongWord = MakeFile(132, {});
    // Turns the word 0x11A into 0x11B, the value the error message prints in hex.
    wrongWord[0] = 0x1B;
    Bytes wrongOffset = MakeFile(130, {});
    // 336 (0x150) is right for type 132, but type 130 has its data at 288.
    ZcFileHeader::WriteWord(wrongOffset.data() + 282, 336);
    Bytes shortHeader = MakeFile(132, {});
    ZcFileHeader::WriteWord(shortHeader.data() + 282, 400);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // Each entry is meant to trip one check. RES 9999 lies just under the accepted minimum, and
    // Divrat 65 is refused as well.
    const Case cases[] = {
        {"short.zc", Bytes(100, 0), "File too short, loading file %s\n"},
        {"type.zc",
         [] {
             Bytes b = MakeFile(132, {});
             b[3] = 133;
             return b;
         }(),
         "Invalid file type = 133\n"},
        {"word.zc", wrongWord, "Invalid Data Info Table offset = 11b\n"},
        {"offset.zc", wrongOffset, "Invalid Data offset = 150 for filetype 130\n"},
        {"divrat.zc", MakeFile(132, {}, 25000, 65), "Invalid Divratio = 65\n"},
        {"header.zc", shortHeader, "Header < 400 bytes ( 336 bytes)\n"},
        {"res0.zc", MakeFile(132, {0x05}, 0), "Invalid RES = 0 (accepted 10000 to 60000)\n"},
        {"res9999.zc", MakeFile(132, {0x05}, 9999), "Invalid RES = 9999 (accepted 10000 to 60000)\n"},
    };
    for (const auto& c : cases) {
        const std::string path = Write(c.name, c.bytes);
        ViretaFile f;
        EXPECT_EQ(f.Load(path), 0) << c.name;
        char expected[512];
        // Only the first message has a %s. For the others snprintf ignores the surplus path
        // argument, so one call serves all; a literal percent sign in a message would need
        // doubling.
        std::snprintf(expected, sizeof expected, c.message.c_str(), path.c_str());
        EXPECT_EQ(f.GetErrorText(), expected);
        // A failed load must leave an empty object, not a half-filled one.
        EXPECT_EQ(f.GetPointCount(), 0);
        EXPECT_EQ(f.GetHeaderLength(), 0);
    }
    ViretaFile f;
    EXPECT_EQ(f.Load(dir + "missing.zc"), 0);
    EXPECT_EQ(f.GetErrorText(), "Cannot open for read file " + dir + "missing.zc\n");
}

TEST_F(ViretaFileTest, RefusesFilesTooLargeInsteadOfReadingPart) {
    const std::string path = Write("huge.zc", MakeFile(132, {0x05}));
    // Here truncate lengthens the file, filling it with zeros, without the test having to write 32
    // MiB. The size equals the limit exactly, so the limit itself is already too large.
    ASSERT_EQ(::truncate(path.c_str(), ViretaFile::kMaxFileSize), 0);
    ViretaFile f;
    EXPECT_EQ(f.Load(path), 0);
    // rfind with position 0 matches only at the start, so the rest of the message is left open.
    EXPECT_EQ(f.GetErrorText().rfind("File too large (33554432 bytes", 0), 0u) << f.GetErrorText();
}

TEST_F(ViretaFileTest, UpgradesOldTypesInMemory) {
    const std::string path = Write("K6012215_30.zc", MakeFile(130, {0x05, 0x7B, 0x06}));
    ViretaFile f;
    ASSERT_EQ(f.Load(path), 1) << f.GetErrorText();
    // GetType still reports the type found on disk, while the image already has the type 132
    // layout: type byte 132, and header length and data offset grown from 288 to 336.
    EXPECT_EQ(f.GetType(), 130);
    EXPECT_EQ(f.GetHeaderLength(), 336);
    EXPECT_EQ(ZcFileHeader::ReadWord(f.GetImage() + 282), 336);
    EXPECT_EQ(f.GetImage()[3], 132);
    int res = 0, divrat = 0;
    f.GetRES(res);
    f.GetDivRatio(divrat);
    EXPECT_EQ(res, 25000);
    EXPECT_EQ(divrat, 8);
    EXPECT_EQ(f.GetHeaderText().substr(0, 5), "Tape1");
    // The header text begins at byte 6 of the image, so position 16 is byte 22, where MakeFile put
    // the location.
    EXPECT_EQ(f.GetHeaderText().substr(16, 4), "Pond");
    EXPECT_EQ(Times(f), (std::vector<std::int32_t>{0, 5, 11}));
    EXPECT_EQ(f.GetStartTime(), VRT64(2010, 6, 1, 22, 15, 30, 0));
}

TEST_F(ViretaFileTest, TakesStartTimeFromDateBlockOrName) {
    Bytes bytes = MakeFile(132, {0x05});
    ZcFileHeader::WriteWord(bytes.data() + 288, 2020);
    // Month, day, hour, minute, second and hundredths, between the year word at 288 and the
    // microsecond word at 296. The fraction is 45 * 10,000 + 6,789 = 456,789 microseconds.
    const std::uint8_t block[] = {6, 1, 22, 15, 30, 45};
    std::memcpy(bytes.data() + 290, block, 6);
    ZcFileHeader::WriteWord(bytes.data() + 296, 6789);
    ViretaFile f;
    ASSERT_EQ(f.Load(Write("K6012215_30.zc", bytes)), 1);
    EXPECT_EQ(f.GetStartTime(), VRT64(2020, 6, 1, 22, 15, 30, 456789));
    // The year 1984 is not accepted, so the whole block is ignored and the name decides: K is
    // 2010, then month 6, day 01, 22:15 and 30 seconds.
    ZcFileHeader::WriteWord(bytes.data() + 288, 1984);
    ASSERT_EQ(f.Load(Write("K6012215_30.zc", bytes)), 1);
    EXPECT_EQ(f.GetStartTime(), VRT64(2010, 6, 1, 22, 15, 30, 0));
}

TEST_F(ViretaFileTest, ReadsTimesFromFileNames) {
    struct Case {
        const char* name;
        VRT64 time;
    };
    // Names without a valid time must give a default VRT64. In the old form 0A312300, the 0 is
    // 1990 and A is month 10; with hour 25 the same name fails. Folders and letter case make no
    // difference.
    const Case cases[] = {
        {"REC1.ZC", VRT64()},
        {"X1012460_00.zc", VRT64()},
        {"0A312500.00#", VRT64()},
        {"0A312300.00#", VRT64(1990, 10, 31, 23, 0, 0, 0)},
        {"/data/night/k6012215_30.ZC", VRT64(2010, 6, 1, 22, 15, 30, 0)},
        {"rec_20190504_213000.zc", VRT64(2019, 5, 4, 21, 30, 0, 0)},
        {"2019-05-04 21-30-00.zc", VRT64(2019, 5, 4, 21, 30, 0, 0)},
        {"site_20190504_2130_00.zc", VRT64(2019, 5, 4, 21, 30, 0, 0)},
    };
    ViretaFile f;
    for (const auto& c : cases) EXPECT_EQ(f.TimeFromFileName(c.name), c.time) << c.name;
    // The name reads as hour 24 and minute 60, both out of range; the hour is the one reported.
    f.TimeFromFileName("X1012460_00.zc");
    EXPECT_EQ(f.GetErrorText(), "Filename hour not valid\n");
}

TEST_F(ViretaFileTest, NamesForYearsAfter2025ReadBackEverywhere) {
    // One letter for the year reaches only to Z, which is 2025 when K is 2010, so later years need
    // another spelling. The times have no fraction of a second because they must come back exactly
    // from the name.
    for (VRT64 t :
         {VRT64(2026, 1, 1, 0, 0, 0, 0), VRT64(2027, 7, 14, 21, 45, 9, 0), VRT64(2099, 12, 31, 23, 59, 59, 0)}) {
        for (bool newForm : {true, false}) {
            const std::string name = ViretaFile::MakeFileName(t, newForm);
            // These characters are not allowed in Windows file names.
            EXPECT_EQ(name.find_first_of("\\/:*?\"<>|"), std::string::npos) << name;
            ViretaFile f;
            EXPECT_EQ(f.TimeFromFileName("/rec/" + name), t) << name;
            // A second, separate parser must agree with ViretaFile on the same name.
            RecordingMetadata m;
            EXPECT_EQ(m.TimeFromFileName(name), "") << name;
            EXPECT_EQ(m.startTime, t) << name;
        }
    }
}

TEST_F(ViretaFileTest, LabellingKeepsThePointsOfEveryType) {
    struct Case {
        int type;
        Bytes data;
    };
    const Case cases[] = {
        {129, {0xF9, 0x05, 0x88, 0x01, 0x7F, 0x00, 0x20}},
        {130, {0xE3, 0x02, 0x05, 0x06, 0x7B, 0x90, 0x00, 0x21}},
        {131, {0xE3, 0x02, 0x05, 0x06, 0xE1, 0x01, 0xA0, 0x01, 0x00}},
        {132, {0xE3, 0x02, 0x05, 0x06, 0xE1, 0x01, 0xC0, 0x01, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string path = Write("T3072105_09.zc", MakeFile(c.type, c.data));
        // Keeps the points as decoded from the old type, since the rewrite below replaces the file
        // at this path.
        ViretaFile before;
        ASSERT_EQ(before.Load(path), 1);
        ViretaFile f;
        ASSERT_EQ(f.Load(path), 1);
        ASSERT_EQ(f.EditSpecies("Myoluc", 0), 1);
        ASSERT_EQ(f.RewriteHeader(), 1) << f.GetErrorText();
        ViretaFile after;
        ASSERT_EQ(after.Load(path), 1) << after.GetErrorText();
        EXPECT_EQ(after.GetType(), 132);
        std::string species;
        after.GetSpeciesField(species);
        // The trailing blank shows that the field is padded and that nothing longer follows the
        // name.
        EXPECT_EQ(species.substr(0, 7), "Myoluc ");
        EXPECT_EQ(Times(after), Times(before));
        EXPECT_EQ(Statuses(after), Statuses(before));
        EXPECT_EQ(after.GetStartTime(), VRT64(2019, 3, 7, 21, 5, 9, 0));
        // The four cases reuse one path, so a second entry could only be a leftover of the
        // rewrite.
        EXPECT_EQ(Entries().size(), 1u);
    }
}

TEST_F(ViretaFileTest, FailedWritesLeaveTheOriginalUntouched) {
    const Bytes original = MakeFile(130, {0xE3, 0x02, 0x05, 0x06, 0x90, 0x00});
    const std::string path = Write("T3072105_09.zc", original);
    ViretaFile f;
    ASSERT_EQ(f.Load(path), 1);
    f.EditSpecies("Epfu", 0);
    // The hook returns false to make the write fail. With 400 bytes in total, it lets writing go
    // on up to 199 and stops it from 200.
    SafeFileWrite::SetWriteHookForTesting([](std::size_t written, std::size_t total) {
        return written < total / 2;  // the disk fills up half-way
    });
    EXPECT_EQ(f.RewriteHeader(), 0);
    EXPECT_EQ(f.GetErrorText(), "File exception re-writing header " + path + "\n");
    EXPECT_EQ(qwtest::ReadBytes(path), original);
    EXPECT_EQ(f.Save(), 0);
    EXPECT_EQ(f.GetErrorText(), "File exception writing file " + path + "\n");
    EXPECT_EQ(qwtest::ReadBytes(path), original);
    // The partly written output must be gone too.
    EXPECT_EQ(Entries(), std::vector<std::string>{"T3072105_09.zc"});
    SafeFileWrite::SetWriteHookForTesting({});
    // The same object saves once the hook is cleared, so the two failures did not damage the
    // points it holds.
    EXPECT_EQ(f.Save(), 1) << f.GetErrorText();
    ViretaFile after;
    ASSERT_EQ(after.Load(path), 1);
    EXPECT_EQ(Times(after), Times(f));
}

TEST_F(ViretaFileTest, SavesByteIdenticallyAndRefusesWhatItCannotWrite) {
    const std::string path =
        Write("a.zc", MakeFile(132, {0xE3, 0x03, 0x05, 0x06, 0x07, 0x90, 0x00, 0xE1, 0x02, 0x01, 0x00}));
    ViretaFile f;
    ASSERT_EQ(f.Load(path), 1);
    // Changes a status in memory only, so Save has to encode the points afresh and cannot just
    // copy the loaded bytes.
    f.GetStatusArray()[1] = ZcStatusCleared;
    ASSERT_EQ(f.Save(), 1) << f.GetErrorText();
    const Bytes saved = qwtest::ReadBytes(path);
    ViretaFile g;
    ASSERT_EQ(g.Load(path), 1);
    EXPECT_EQ(Times(g), Times(f));
    EXPECT_EQ(Statuses(g), Statuses(f));  // point 1's status is kept too
    // Compared with the first saved file, not with the hand-made input: saving again must settle
    // on the same bytes.
    ASSERT_EQ(g.Save(), 1);
    EXPECT_EQ(qwtest::ReadBytes(path), saved);

    ViretaFile one;
    // A header without data bytes loads, but there is no interval to encode and Save refuses.
    ASSERT_EQ(one.Load(Write("one.zc", MakeFile(132, {}))), 1);
    EXPECT_EQ(one.Save(), 0);

    ViretaFile empty;
    EXPECT_EQ(empty.WriteTo(dir + "never.zc"), 0);
    EXPECT_EQ(empty.GetErrorText(), "No valid header writing file " + dir + "never.zc\n");
    // The refusal has to come before the file is created.
    EXPECT_EQ(::access((dir + "never.zc").c_str(), F_OK), -1);
}

TEST_F(ViretaFileTest, SavingAScaledFileWritesMicroseconds) {
    const std::string path = Write("scaled.zc", MakeFile(132, {0x80, 0x64, 0x01}, 10000));
    ViretaFile f;
    ASSERT_EQ(f.Load(path), 1);
    // RES 10000 means a factor of 25000 / 10000 = 2.5. The intervals 100 and 101 end at 250 and
    // 201 * 2.5 = 502.5, rounded to 503.
    ASSERT_EQ(Times(f), (std::vector<std::int32_t>{0, 250, 503}));
    ASSERT_EQ(f.Save(), 1);
    ViretaFile g;
    ASSERT_EQ(g.Load(path), 1);
    // If Save kept RES 10000 beside the new microsecond data, this load would scale again and turn
    // 250 into 625.
    EXPECT_EQ(Times(g), Times(f));
}

TEST_F(ViretaFileTest, EditsHeaderFields) {
    ViretaFile f;
    ASSERT_EQ(f.Load(Write("h.zc", MakeFile(132, {0x05}))), 1);
    auto text = [&](int offset, int n) { return std::string(reinterpret_cast<const char*>(f.GetImage()) + offset, n); };
    // A latitude beyond 90 degrees is refused, and the field and the zero byte at 322 stay as they
    // were.
    EXPECT_EQ(f.SetLatitude(-91), 0);
    EXPECT_EQ(text(314, 8), "        ");
    EXPECT_EQ(f.GetImage()[322], 0);
    EXPECT_EQ(f.SetLongitude(10), 1);
    EXPECT_EQ(text(322, 10), " E01000000");
    EXPECT_EQ(f.SetLatitude(-33.8688), 1);
    // Hemisphere letter, two digits of degrees and five decimals: 33.8688 becomes 33 and 86880.
    // Longitude has three digits of degrees.
    EXPECT_EQ(text(314, 9), "S3386880 ");
    EXPECT_EQ(f.SetElevation(12.9), 1);
    // The fraction is cut off, not rounded, and the number is right-aligned in four places.
    EXPECT_EQ(text(332, 4), "  12");
    waypoint w;
    ASSERT_EQ(f.GetPosition(w), 1);
    EXPECT_DOUBLE_EQ(w.latitude, -33.8688);
    EXPECT_DOUBLE_EQ(w.longitude, 10.0);
    EXPECT_DOUBLE_EQ(w.altitude, 12.0);
    EXPECT_EQ(w.hasPosition, 1);
    EXPECT_EQ(w.valid, 1);

    EXPECT_EQ(f.SetHeaderText(std::string(274, 'x')), 0);
    EXPECT_EQ(f.SetTape("T17"), 1);
    EXPECT_EQ(text(6, 8), "T17     ");
    EXPECT_EQ(f.SetSpeciesField("MYOLUC,EPTFUS"), 1);
    int count = 0;
    ASSERT_EQ(f.SplitSpecies(count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(f.GetSpecies(1), "EPTFUS");
    // An index past the last name gives an empty string.
    EXPECT_EQ(f.GetSpecies(2), "");
    EXPECT_EQ(f.SetStartTime(VRT64(2024, 2, 29, 23, 59, 58, 123456)), 1);
    EXPECT_EQ(ZcFileHeader::ReadDateBlock(f.GetImage()), VRT64(2024, 2, 29, 23, 59, 58, 123456));
    EXPECT_EQ(f.SetDivRatio(0), 0);

    ViretaFile g;
    ASSERT_EQ(g.MakeType132Header(0, 0), 1);
    // The first two lines take 19 + 33 = 52 characters; 48 fillers and a newline make 101, an odd
    // length chosen on purpose.
    const std::string guano =
        "GUANO|Version: 1.0\nTimestamp: 2021-07-04T22:10:05.5\n" + std::string(101 - 53, 'x') + "\n";
    ASSERT_EQ(guano.size(), 101u);
    ASSERT_EQ(g.SetExtraHeader(guano), 1);
    // 336 + 101 = 437 is raised to the even 438. The padding byte must not show up in
    // GetGuanoText.
    EXPECT_EQ(g.GetHeaderLength(), 438);
    EXPECT_EQ(ZcFileHeader::ReadWord(g.GetImage() + 282), 438);
    EXPECT_EQ(g.GetGuanoText(), guano);
    // ReadGuano carries the timestamp into the date block, .5 becoming 500,000 microseconds, and
    // into the date text at byte 14.
    EXPECT_EQ(g.ReadGuano(), 1);
    EXPECT_EQ(ZcFileHeader::ReadDateBlock(g.GetImage()), VRT64(2021, 7, 4, 22, 10, 5, 500000));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.GetImage()) + 14, 8), "20210704");
}

}  // namespace
