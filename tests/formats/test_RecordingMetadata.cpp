/*
 * Feeds RecordingMetadata small hand-made texts, headers and file names of several recorder kinds
 * and checks the fields it fills from them. Results are kept in the object, so the tables of cases
 * make a fresh one per row. GUANO text is judged by its return value as well as by the fields,
 * since a text without a readable time counts as not read. The last test goes the other way:
 * fields are set by hand and turned into a header text with fixed columns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/core/Watchdog.h"
#include "formats/RecordingMetadata.h"

namespace {

// Hands over the bytes with their length; the terminating zero is not counted. In the tests below
// the result is 1 when a start time was read and 0 when not.
int Guano(RecordingMetadata& m, const std::string& text) {
    return m.ParseGuano(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// One hour in microseconds, the unit of zoneOffset: 3600 s times 1,000,000.
const std::int64_t kHour = 3'600'000'000;

TEST(RecordingMetadata, ReadsGuanoTimestamps) {
    struct Case {
        const char* value;
        VRT64 time;
        std::int64_t zone;
    };
    // The clock time is kept as written and the zone goes to zoneOffset alone: 21:30 at +02:00
    // stays 21:30. The sign covers the minutes too, so -05:30 is -19,800,000,000 microseconds.
    // With Z, or with no zone, the offset is 0.
    const Case cases[] = {
        {"2019-05-04T21:30:00.123+02:00", VRT64(2019, 5, 4, 21, 30, 0, 123000), 2 * kHour},
        {"2019-05-04T21:30:00.123Z", VRT64(2019, 5, 4, 21, 30, 0, 123000), 0},
        {"2019-05-04T21:30:00", VRT64(2019, 5, 4, 21, 30, 0, 0), 0},
        {"2019-05-04T21:30:00-05:30", VRT64(2019, 5, 4, 21, 30, 0, 0), -(5 * kHour + kHour / 2)},
        {"2019-05-04T21:30:00.123456+01:00", VRT64(2019, 5, 4, 21, 30, 0, 123456), kHour},
        {"2019-05-04T21:30:00.1", VRT64(), 0},  // 21 characters
    };
    for (const auto& c : cases) {
        RecordingMetadata m;
        const int read = Guano(m, std::string("GUANO|Version: 1.0\nTimestamp: ") + c.value + "\n");
        // A default VRT64 compares equal to 0, so it marks the row whose timestamp must be
        // refused.
        EXPECT_EQ(read, c.time != 0 ? 1 : 0) << c.value;
        EXPECT_EQ(m.startTime, c.time) << c.value;
        EXPECT_EQ(m.zoneOffset, c.zone) << c.value;
        // The text is kept only when a timestamp was read from it.
        EXPECT_EQ(m.extraText.empty(), c.time == 0);
    }
    RecordingMetadata m;
    EXPECT_EQ(Guano(m, "GUANO|Version:1"), 0);  // 15 bytes
    EXPECT_EQ(Guano(m, "GUANO|Version: 1.0\nMake: X\n"), 0);
    EXPECT_TRUE(m.extraText.empty());
}

TEST(RecordingMetadata, ReadsGuanoFields) {
    // Several species lines test the merging of IDs, and Vireta|Start after Timestamp tests which
    // time counts. Make and Vireta|Start have no blank behind the colon, the other keys do.
    const std::string text =
        "GUANO|Version: 1.0\n"
        "Timestamp: 2021-06-21T22:14:05\n"
        "Model: SM4BAT-FS\n"
        "Loc Position: 45.5 -122.6\n"
        "Loc Elevation: 58\n"
        "Species Manual ID: MYOLUC\n"
        "Species Manual ID: EPTFUS\n"
        "Species Auto ID: LASCIN\n"
        "Serial: S4U01234\n"
        "Firmware Version: 2.3.1\n"
        "Humidity: 81.5\n"
        "Make:Quorst Scientific\n"
        "Vireta|Start:2021-06-21 22:14:06.250000\n"
        "Vireta|Temperature: 14.5\n"
        "Vireta|ZC Threshold: 12\n";
    RecordingMetadata m;
    ASSERT_EQ(Guano(m, text), 1);
    EXPECT_EQ(m.recorderType, 17);
    EXPECT_EQ(m.GetRecorderTypeText(), "SM4");
    EXPECT_DOUBLE_EQ(m.latitude, 45.5);
    EXPECT_DOUBLE_EQ(m.longitude, -122.6);
    EXPECT_DOUBLE_EQ(m.elevation, 58);
    // The IDs stand in the reverse of their order in the text, with "auto" before the automatic
    // one. 4 + 6 + 1 + 6 + 1 + 6 gives 24 characters, and blanks fill the 26 compared here.
    EXPECT_EQ(std::string(m.headerText + 56, 26), "autoLASCIN,EPTFUS,MYOLUC  ");
    EXPECT_EQ(m.serial, "S4U01234");
    EXPECT_EQ(m.firmware, "2.3.1");
    EXPECT_DOUBLE_EQ(m.humidity, 81.5);
    // Vireta|Start, with its microseconds, wins over Timestamp, which is 1.25 s earlier.
    EXPECT_EQ(m.startTime, VRT64(2021, 6, 21, 22, 14, 6, 250000));
    EXPECT_DOUBLE_EQ(m.temperature, 14.5);
    EXPECT_DOUBLE_EQ(m.threshold, 12);
    EXPECT_EQ(m.extraText, text);

    // Values too long for their 32-byte field are ignored; without a line
    // feed the position stays as it was.
    RecordingMetadata n;
    // The position has 18 + 1 + 20 = 39 characters. The elevation on the next line must still be
    // read, so a dropped value does not end the reading. No GUANO line is needed in front.
    ASSERT_EQ(Guano(n,
                    "Timestamp: 2021-06-21T22:14:05\nLoc Position: 45.123456789012345 -122.123456789012345\n"
                    "Loc Elevation: 1\n"),
              1);
    EXPECT_FALSE(RecordingMetadata::IsSet(n.latitude));
    EXPECT_DOUBLE_EQ(n.elevation, 1);
    // This position is short enough, but no line feed ends it. The time has its line feed, so the
    // result is still 1.
    ASSERT_EQ(Guano(n, "Timestamp: 2021-06-21T22:14:05\nLoc Position: 45.5 -122.6"), 1);
    EXPECT_FALSE(RecordingMetadata::IsSet(n.latitude));
}

// A "guan" chunk may be megabytes long (WAV files up to 4 GB are read):
// its text is read in time that grows with its length, not its square. The
// texts below hold the species key hundreds of thousands of times; a reader
// that copies the rest of the text per key needs hours for them (the
// watchdog then ends the test), one that does not needs a moment. Each big
// text reads as its first lines do.
TEST(RecordingMetadata, ReadsHugeGuanoTextsInOnePass) {
    const std::string head = "GUANO|Version: 1.0\nTimestamp: 2021-06-21T22:14:05\n";
    const std::size_t size = 8u << 20;
    // Adds whole units behind the head until the text has at least the given number of bytes, then
    // the tail. With head.size() + 40 * unit.size() that is exactly 40 units.
    auto repeat = [&](const std::string& unit, std::size_t bytes, const std::string& tail) {
        std::string t = head;
        t.reserve(bytes + tail.size() + head.size());
        while (t.size() < bytes) t += unit;
        return t + tail;
    };
    struct Case {
        const char* what;
        std::string unit, tail;
    };
    // In the last shape no line feed follows the head, so a search for one from any key runs to
    // the end of the text, and there is no serial to read.
    const Case cases[] = {
        {"one key per line", "Species Manual ID: MYOLUC\n", "Serial: S4U01234\n"},
        {"keys on one line", "Species Manual ID:", " EPTFUS\nSerial: S4U01234\n"},
        {"keys and blanks", "Species Manual ID:      ", "  \nSerial: S4U01234\n"},
        {"no line end", "Species Manual ID: x ", ""},
    };
    Watchdog watchdog(120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingMetadata small, big;
        // Forty units must already settle the header text, so the short text is the reference for
        // the 8 MiB one, which has about 322,000 keys in the first case.
        ASSERT_EQ(Guano(small, repeat(c.unit, head.size() + 40 * c.unit.size(), c.tail)), 1);
        ASSERT_EQ(Guano(big, repeat(c.unit, size, c.tail)), 1);
        EXPECT_EQ(big.GetHeaderTextBlock(), small.GetHeaderTextBlock());
        EXPECT_EQ(big.serial, small.serial);
        EXPECT_GE(big.extraText.size(), size);
    }
}

// Builds a chunk: each text has the bytes 1 and 0 in front, and a single 0 closes the last. One
// text "x" gives 1, 0, 'x', 0. No zero stands behind the other texts; the 1 of the next marker
// ends them.
std::vector<std::uint8_t> Chunk(const std::vector<std::string>& texts) {
    std::vector<std::uint8_t> b;
    for (const auto& t : texts) {
        b.push_back(1);
        b.push_back(0);
        b.insert(b.end(), t.begin(), t.end());
    }
    b.push_back(0);
    return b;
}

TEST(RecordingMetadata, ReadsWamdAndOtherRecorderHeaders) {
    RecordingMetadata m;
    // The firmware is cut down to its number, while the serial keeps its "SN ". The zone has no
    // colon here, and what follows the longitude is ignored.
    auto w = Chunk({"Echo Meter Touch 2 Pro", "SN 123", "Android App 2.4", "2020-08-01 21:00:05.250+0200",
                    "WGS84,51.5,-0.12,ignored"});
    m.ParseWamd(w.data(), w.size());
    EXPECT_EQ(m.recorderType, 14);
    EXPECT_EQ(m.serial, "SN 123");
    EXPECT_EQ(m.firmware, "2.4");
    EXPECT_EQ(m.startTime, VRT64(2020, 8, 1, 21, 0, 5, 250000));
    EXPECT_EQ(m.zoneOffset, 2 * kHour);
    EXPECT_DOUBLE_EQ(m.latitude, 51.5);
    EXPECT_DOUBLE_EQ(m.longitude, -0.12);

    RecordingMetadata sm2;
    // With this recorder the second text is the firmware, where the chunk above has its serial;
    // the serial stays empty.
    auto s = Chunk({"SM2BAT+", "R3.1", "x"});
    sm2.ParseWamd(s.data(), s.size());
    EXPECT_EQ(sm2.recorderType, 15);
    EXPECT_EQ(sm2.firmware, "R3.1");
    EXPECT_EQ(sm2.serial, "");

    RecordingMetadata mic;
    // The serial runs from behind "s/n:" to the next blank.
    const std::string list = "INFOICMT Pettersson M500 USB Microphone s/n:M500123 rest";
    mic.ParseM500Info(reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
    EXPECT_EQ(mic.serial, "M500123");
    EXPECT_EQ(mic.microphone, "M500");
    EXPECT_EQ(mic.recorderType, 8);

    // The time is twelve digits, two each for year, month, day, hour, minute and second:
    // 190504213000 is 2019-05-04 21:30:00. It ends at byte 236, before the model text at 240.
    std::vector<std::uint8_t> head(1024, 0);
    std::memcpy(head.data() + 240, "D1000X V1.3 b", 13);
    std::memcpy(head.data() + 224, "190504213000", 12);
    RecordingMetadata d;
    EXPECT_EQ(d.ParsePetterssonHeader(head.data(), head.size()), 512);
    EXPECT_EQ(d.firmware, "V1.3");
    EXPECT_EQ(d.startTime, VRT64(2019, 5, 4, 21, 30, 0, 0));
    // The same bytes with a shorter length are refused: the length passed in decides.
    EXPECT_EQ(d.ParsePetterssonHeader(head.data(), 1000), 0);
}

TEST(RecordingMetadata, ReadsTimesFromWavNames) {
    struct Case {
        const char* name;
        const char* result;
        VRT64 time;
    };
    // In the short names the first character gives the year (0 is 1990, 1 is 1991) and the second
    // the month, going on with letters after 9: 0C312359_59 is month 12, day 31, 23:59:59. Long
    // names carry the full date anywhere in the name, with or without separators. In X1012460_00
    // hour 24 is reported before minute 60.
    const Case cases[] = {
        {"0C312359_59.zc", "", VRT64(1990, 12, 31, 23, 59, 59, 0)},
        {"1A010000_00.zc", "", VRT64(1991, 10, 1, 0, 0, 0, 0)},
        {"PIPI_20200101_213000.wav", "", VRT64(2020, 1, 1, 21, 30, 0, 0)},
        {"/data/x/rec_2020-01-01 21-30-00_extra.wav", "", VRT64(2020, 1, 1, 21, 30, 0, 0)},
        {"ABCDEFG.wav", "Filename too short\n", VRT64()},
        {"", "Filename empty\n", VRT64()},
        {"X1012460_00.zc", "Filename hour not valid\n", VRT64()},
        {"recording_plain.wav", "N", VRT64()},
    };
    for (const auto& c : cases) {
        RecordingMetadata m;
        EXPECT_EQ(m.TimeFromFileName(c.name), c.result) << c.name;
        EXPECT_EQ(m.startTime, c.time) << c.name;
    }
}

TEST(RecordingMetadata, MakesHeaderTextsForConvertedRecordings) {
    RecordingMetadata m;
    m.sensitivity = 12;
    m.temperature = 21.5;
    m.recorderType = 14;
    m.serial = "ABCDEFGHIJKL";
    m.startTime = VRT64(2026, 7, 3, 22, 0, 0, 0);
    m.MakeNoteText();
    const std::string block = m.GetHeaderTextBlock();
    EXPECT_EQ(block.substr(0, 16), "From Wav20260703");
    // The recorder text and a blank take 7 of the 16 columns, so only the last 9 characters of the
    // serial fit.
    EXPECT_EQ(block.substr(106, 16), "EMTpro DEFGHIJKL");
    EXPECT_EQ(block.substr(122, 16), "S= 12 T(C)= 21.5");
    EXPECT_EQ(block.substr(138, 137), std::string(137, ' '));
    // The copy's species field has to go with the copy's own header text; a pointer copied as it
    // is would still lead into m.
    RecordingMetadata copy(m);
    EXPECT_EQ(copy.GetHeaderTextBlock(), block);
    EXPECT_EQ(copy.speciesField.GetBlock(), copy.headerText);
}

}  // namespace
