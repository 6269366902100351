/*
 * Runs one conversion at a time on small input files written into a scratch folder, and compares
 * the text that comes out. Raw serial captures and DAT card files become detail lines, logger text
 * becomes weather files and period files take an older layout. A harness gathers status texts and
 * message boxes, so failures are checked by what the converter reports. The last test passes one
 * file from the DAT writer through two decoders, and both must return the intervals that went in.
 */
#include "devices/KORVOconverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cfloat>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cardreader/CardSectorDecoder.h"
#include "formats/DatStreamWriter.h"
#include "formats/VRfileVPL.h"
#include "platform/CpuFeatures.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

// Keeps zero bytes, at which a string made from a plain literal would end.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// The hooks capture this, so a Harness has to stay where it was built: a copy would report into
// the original's lists. The lists stand before the converter so that they outlive it.
struct Harness {
    std::vector<std::string> statuses, boxes;
    KORVOconverter converter;
    Harness(std::function<bool()> poll = {}) {
        converter.SetHooks({[this](const std::string& t) { statuses.push_back(t); },
                            [this](const std::string& t) { boxes.push_back(t); }, std::move(poll)});
    }
};

}  // namespace

// Each case: input bytes and the full text written for them.
TEST(KORVOconverter, RawCaptureDetailLines) {
    struct Case {
        std::string bytes, text;
    };
    // Raw values come low seven bits first: 85 03 is 5 + 3 * 128 = 389, and 80 05 is 0 + 5 * 128 =
    // 640. In the last case 2 and then 3 + 1 * 128 = 131 bring the running time to 133.
    const Case cases[] = {
        // A value is written when the next lead byte arrives; the last one
        // that no lead follows is not.
        {Bytes({0x85, 0x03, 0x90}), "0000:00000389\t       389  85 03\r\n"},
        // A lead byte alone is a value; the overflow marker writes nothing.
        {Bytes({0x81, 0x80, 0x80, 0x80}), "0000:00000001\t         1  81\r\n"},
        // Information bytes write nothing.
        {Bytes({0x80, 0x81, 0x12, 0x9A, 0x00}), ""},
        {Bytes({0x80, 0x05, 0x85}), "0000:00000640\t       640  80 05\r\n"},
        // Half-full marker between two values; the running time adds up.
        {Bytes({0x82, 0x80, 0xFF, 0x80, 0x83, 0x01, 0x84}),
         "0000:00000002\t         2  82\r\n0000:00000133\t       131  83 01\r\n"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        qwtest::ScratchDir dir("korvo");
        const std::string in = dir.Write("cap.bin", cases[i].bytes);
        Harness run;
        ASSERT_TRUE(run.converter.Convert(KORVOconverter::RawSerial, KORVOconverter::FullDetailText, in));
        EXPECT_EQ(qwtest::ReadFile(dir.path() + "cap_RAWtoFULLDETAIL.txt"), cases[i].text) << i;
        EXPECT_EQ(run.converter.Status(), "Operation successful");
    }
}

TEST(KORVOconverter, RunningTimeWrapsAtADay) {
    qwtest::ScratchDir dir("korvo");
    // 45 x 2,000,000,000 + 62,000,003 us = 25 h 1 min 2.000003 s.
    std::string bytes;
    // Codes a value low bits first: a lead byte with the top bit set, then seven bits per byte
    // until nothing is left. The low seven bits of 2,000,000,000 are zero, so its lead is 0x80,
    // and only the data byte behind it keeps it from reading as a marker.
    auto put = [&](std::uint32_t value) {
        bytes.push_back(static_cast<char>(0x80 | (value & 0x7F)));
        for (value >>= 7; value; value >>= 7) bytes.push_back(static_cast<char>(value & 0x7F));
    };
    // The sum of 90,062,000,003 us is far past 32 bits, and the full day must drop out of it:
    // 25:01 is shown as 01:01.
    for (int k = 0; k < 45; ++k) put(2'000'000'000u);
    put(62'000'003u);
    bytes.push_back(static_cast<char>(0x80 | 1));  // ends the last value
    const std::string in = dir.Write("cap", bytes);
    Harness run;
    ASSERT_TRUE(run.converter.ConvertRawToDetail(in));
    const std::string out = qwtest::ReadFile(dir.path() + "cap_RAWtoFULLDETAIL.txt");
    // Starting before the final CR LF, the search finds the end of the line before the last. The
    // 14 characters after it are hours and minutes, a colon, seconds with six decimals but no
    // point, and the tab.
    const auto last = out.rfind("\r\n", out.size() - 3);
    EXPECT_EQ(out.substr(last + 2, 14), "0101:02000003\t") << out.substr(last);
}

TEST(KORVOconverter, DatFileDetailLines) {
    struct Case {
        std::string bytes, text;
    };
    // DAT codes put the high bits first, unlike raw ones: 85 03 is 5 * 128 + 3 = 643. A byte below
    // 0x80 is a signed seven-bit change to the interval before, so 05 gives 648 and 7F, which is
    // -1, gives 647. E1 and four bytes give 2^28 + 1 = 268435457 us, or 4 min 28.435457 s.
    const Case cases[] = {
        {Bytes({0x85, 0x03, 0x05, 0x7F}),
         "0000:00000643\t       643  85 03\r\n0000:00001291\t       648  05\r\n0000:00001938\t       647  7F\r\n"},
        // The start of a sector: count record and time record write nothing.
        {Bytes({0xF0, 1, 2, 3, 4, 0xFF, 0xF6, 1, 2, 3, 4, 5, 6, 7, 0xFF}), ""},
        {Bytes({0xE1, 0x00, 0x00, 0x00, 0x01}), "0004:28435457\t 268435457  E1 00 00 00 01\r\n"},
        {"", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        qwtest::ScratchDir dir("korvo");
        // The filler stands for the header sector, which is skipped: it leaves no trace in the
        // lines or the running time.
        const std::string in = dir.Write("card.dat", std::string(512, '\x55') + cases[i].bytes);
        Harness run;
        ASSERT_TRUE(run.converter.Convert(KORVOconverter::CfDatFile, KORVOconverter::FullDetailText, in));
        EXPECT_EQ(qwtest::ReadFile(dir.path() + "card_DATtoFULLDETAIL.txt"), cases[i].text) << i;
        EXPECT_EQ(run.converter.Status(), "Operation successful") << i;
    }
}

// A record that never closes ends at the buffer's size instead of writing
// past it; the bytes after it decode again, and the status says so.
TEST(KORVOconverter, UnclosedDatRecordEndsAtTheLimit) {
    qwtest::ScratchDir dir("korvo");
    std::string bytes(512, '\0');
    bytes += '\xF7';
    bytes += std::string(2000, '\x11');  // no 0xFF ever comes
    bytes += Bytes({0x85, 0x03, 0x85});
    const std::string in = dir.Write("long.dat", bytes);
    Harness run;
    ASSERT_TRUE(run.converter.ConvertDatToDetail(in));
    // One cut only, although 2000 bytes follow: once the record has ended, the rest no longer
    // belong to any record. The conversion still succeeds, so the count and the status are what
    // tell of the cut.
    EXPECT_EQ(run.converter.CutRecords(), 1);
    EXPECT_NE(run.converter.Status().find("ended after 512 bytes"), std::string::npos) << run.converter.Status();
    // After the cut record the 0x11 bytes are changes again, each +17.
    const std::string out = qwtest::ReadFile(dir.path() + "long_DATtoFULLDETAIL.txt");
    EXPECT_NE(out.find("\t        17  11\r\n"), std::string::npos);
}

// The calls share one decoder, so their order counts. A second argument of 1 starts it afresh.
TEST(KORVOconverter, DecoderResetsAndResults) {
    KORVOconverter c;
    c.DecodeDatByte(0, 1);
    EXPECT_EQ(c.DecodeDatByte(0xFF, 0), KORVOconverter::kRecord);
    EXPECT_EQ(c.DecodeDatByte(0xF9, 0), KORVOconverter::kBad);
    // The kind of record is known from its lead byte but reported on the closing FF, so the
    // results in between are not looked at.
    for (int lead : {0xF8, 0xFC, 0xFD}) {
        c.DecodeDatByte(static_cast<std::uint8_t>(lead), 0);
        for (int k = 0; k < 7; ++k) c.DecodeDatByte(1, 0);
        const int expected = lead == 0xF8   ? KORVOconverter::kGpsRecord
                             : lead == 0xFC ? KORVOconverter::kInfoMode
                                            : KORVOconverter::kInfoEnd;
        EXPECT_EQ(c.DecodeDatByte(0xFF, 0), expected) << lead;
    }
    c.DecodeDatByte(0xF0, 0);
    c.DecodeDatByte(1, 0);
    EXPECT_EQ(c.DecodeDatByte(0xFF, 0), KORVOconverter::kBad);  // wrong length
    // A change below zero writes nothing but moves the previous interval.
    c.DecodeDatByte(0, 1);
    // As a seven-bit change 0x41 is 65 - 128 = -63, here taken from 0. The next bytes add 63 and
    // 1, and reach 0 and 1 only if the negative result was kept.
    EXPECT_EQ(c.DecodeDatByte(0x41, 0), -63);
    EXPECT_EQ(c.DecodeDatByte(0x3F + 0, 0), 0);
    EXPECT_EQ(c.DecodeDatByte(0x01, 0), 1);
}

TEST(KORVOconverter, OpenFailuresAndStop) {
    {
        Harness run;
        run.converter.Convert(KORVOconverter::RawSerial, KORVOconverter::FullDetailText, "");
        EXPECT_EQ(run.boxes, std::vector<std::string>{"Cannot open input file"});
        EXPECT_EQ(run.converter.Status(), "Couldn't open input file - Aborted");
    }
    qwtest::ScratchDir dir("korvo");
    const std::string in = dir.Write("cap.bin", std::string(100, '\x81'));
    {
        // The output's name is taken by a folder.
        dir.Folder("cap_RAWtoFULLDETAIL.txt");
        Harness run;
        run.converter.ConvertRawToDetail(in);
        EXPECT_EQ(run.boxes, std::vector<std::string>{"Cannot open output file"});
        EXPECT_EQ(run.converter.Status(), "Couldn't open output file - Aborted");
    }
    {
        int polls = 0;
        // The 22nd poll asks to stop. Each 0x01 byte is a change that gives one line, so 21 lines
        // are in the file by then.
        Harness run([&] { return ++polls > 21; });
        const std::string dat = dir.Write("s.dat", std::string(512, '\0') + std::string(100, '\x01'));
        EXPECT_FALSE(run.converter.ConvertDatToDetail(dat));
        EXPECT_EQ(run.converter.Status(), "Stopped by User");
        // What was converted before the stop stays.
        const std::string out = qwtest::ReadFile(dir.path() + "s_DATtoFULLDETAIL.txt");
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 21);
        EXPECT_TRUE(run.boxes.empty());
    }
    // Both kinds are valid, but this pair has no conversion, so the call fails although the input
    // file exists.
    EXPECT_FALSE(KORVOconverter().Convert(KORVOconverter::RawSerial, KORVOconverter::QuenfelWeather, in));
}

TEST(KORVOconverter, EightChannelWeather) {
    auto line = [](const std::string& when, std::vector<std::string> fields, bool endTab = true) {
        std::string s = when;
        for (const auto& f : fields) s += "\t" + f;
        return s + (endTab ? "\t\r\n" : "\r\n");
    };
    // Temperature and humidity alternate, so index 4 is Temp3 and index 3 is RH2. Quarters are
    // exact in binary, so rounding to one decimal meets a true tie and goes to the even digit:
    // 10.25 is written as 10.2, while 9.96 becomes 10.0.
    std::vector<std::string> good;
    for (int i = 0; i < 16; ++i) good.push_back(std::to_string(10 + i) + ".25");
    std::vector<std::string> gaps = good;
    gaps[4] = "---";     // Temp3
    gaps[3] = "-150";    // RH2: not a reading
    gaps[0] = " 9.96 ";  // blanks around a field
    std::vector<std::string> short_(good.begin(), good.begin() + 14);
    // The title and the line after it are passed over, so the complete 12:34:56 line is absent
    // from the expected text. Later, 12:37 is dropped for having 14 fields and "nonsense" for its
    // time. Neither ends the conversion, as 12:38 shows.
    const std::string input = "Logger header\r\n" + line("2021/06/01 12:34:56", good) +
                              line(" 2021/06/01 12:35:00.400000 ", gaps) + line("2021/06/01 12:36:00", good, false) +
                              line("2021/06/01 12:37:00", short_) + line("nonsense", good) +
                              line("2021/06/01 12:38:00", good);
    qwtest::ScratchDir dir("korvo");
    const std::string in = dir.Write("log.txt", input);
    Harness run;
    ASSERT_TRUE(run.converter.Convert(KORVOconverter::MoistrixLogger, KORVOconverter::QuenfelWeather, in));
    const std::string header =
        "DateTime\tTemp1\tRH1\tTemp2\tRH2\tTemp3\tRH3\tTemp4\tRH4\tTemp5\tRH5\tTemp6\tRH6\t"
        "Temp7\tRH7\tTemp8\tRH8\r\n";
    // Missing readings are written as the missing mark, not the value of
    // the line before; the 12:36 line lacks the tab after its last field.
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "log_WEATHER.txt"),
              header +
                  "2021/06/01 12:35:00.400000\t10.0\t11.2\t12.2\t-1000.0\t-1000.0\t15.2\t16.2\t17.2\t18.2\t19.2\t20.2\t"
                  "21.2\t22.2\t23.2\t24.2\t25.2\r\n"
                  "2021/06/01 12:38:00\t10.2\t11.2\t12.2\t13.2\t14.2\t15.2\t16.2\t17.2\t18.2\t19.2\t20.2\t21.2\t"
                  "22.2\t23.2\t24.2\t25.2\r\n");
    EXPECT_EQ(run.converter.Status(), "Operation successful");
}

TEST(KORVOconverter, OneChannelWeatherAndNumbers) {
    qwtest::ScratchDir dir("korvo");
    // Here only the title is skipped. The third and fourth fields are trimmed but otherwise kept
    // as text, so 85 does not become 85.0. A line without humidity or with an unreadable time is
    // left out.
    const std::string in = dir.Write("elk.txt",
                                     "Title\r\n2021/06/01 12:00:00\tx\t 12.3 \t 85 \r\n"
                                     "2021/06/01 12:10:00\tx\t12.3\r\n"
                                     "bad time\tx\t1\t2\r\n");
    Harness run;
    ASSERT_TRUE(run.converter.Convert(KORVOconverter::ElkLogger, KORVOconverter::QuenfelWeather, in));
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "elk_WEATHER.txt"),
              "DateTime\tTemp1\tRH1\r\n2021/06/01 12:00:00\t12.3\t85\r\n");

    // DBL_MAX means no number, so callers must test for it before using the result. Text after the
    // digits is ignored. The long field has 30 zeros before its 1, which is the last character
    // read.
    const struct {
        const char* field;
        double value;
    } numbers[] = {{"12.5", 12.5}, {"-3", -3},
                   {"", DBL_MAX},  {"abc", DBL_MAX},
                   {"7kg", 7},     {"0000000000000000000000000000001234", 1}};  // only 31 characters are read
    for (const auto& n : numbers) EXPECT_EQ(KORVOconverter::ParseNumber(n.field), n.value) << n.field;
}

namespace {

// A period file with two folders below root (empty root: none written).
std::string MakePeriodFile(const qwtest::ScratchDir& dir, const std::string& root, int fileCounts) {
    const std::string p = dir.path() + "scan_VPL.txt";
    VRfileVPL w;
    // EXPECT is used because ASSERT returns without a value and so compiles only in a void
    // function.
    EXPECT_EQ(w.OpenPeriodForWrite(p), 1);
    w.SetInterval(VRT64(15 * VRT64::Minute), fileCounts);
    w.SetTreePath(root);
    w.ResetFields();
    w.AddField("Bats");
    w.WriteFieldHeader();
    w.WriteFolderLine("/data/night1/");
    // With 15-minute intervals 21:07 counts from 21:00 and 21:20 from 21:15, so night1 gets two
    // rows. The last argument is the number of calls.
    w.AddCount(VRT64(2020, 7, 15, 21, 7, 0, 0), 1, 3);
    w.AddCount(VRT64(2020, 7, 15, 21, 20, 0, 0), 1, 2);
    w.WriteFolderLine("/data/night2/");
    w.AddCount(VRT64(2020, 7, 16, 1, 0, 0, 0), 1, 1);
    EXPECT_TRUE(w.Close());
    return p;
}

}  // namespace

TEST(KORVOconverter, PeriodFileToLegacyLayout) {
    qwtest::ScratchDir dir("korvo");
    // A row's path is relative to the root, and its finish is one second before the next interval:
    // 21:00:00 plus 15 minutes less 1 s is 21:14:59. The headings are repeated for each folder.
    const std::string body =
        "\r\n/data/night1/\r\n"
        "Path   \tDate       Start\tFinish  \tN files\tBats\t\t\r\n"
        "       \t                \t        \tFiles\tFiles\tCalls\t\r\n"
        "night1/\t2020-07-15 21:00:00\t21:14:59\t1\t1\t3\t\r\n"
        "night1/\t2020-07-15 21:15:00\t21:29:59\t1\t1\t2\t\r\n"
        "\r\n/data/night2/\r\n"
        "Path   \tDate       Start\tFinish  \tN files\tBats\t\t\r\n"
        "       \t                \t        \tFiles\tFiles\tCalls\t\r\n"
        "night2/\t2020-07-16 01:00:00\t01:14:59\t1\t1\t1\t\r\n";
    const std::string head =
        "'Output from scan using scanfile :\r\n'Scanfile version :  Scanfile version 1.0\r\n"
        "'Starting tree at:\r\n!";
    {
        // The root ends with '/': the names start right after it.
        const std::string p = MakePeriodFile(dir, "/data/", 1);
        Harness run;
        ASSERT_TRUE(run.converter.Convert(KORVOconverter::VplPeriodFile, KORVOconverter::LegacyPeriod, p));
        EXPECT_EQ(qwtest::ReadFile(dir.path() + "scan_VPL_LegacyPeriod.txt"), head + "/data/\r\n" + body);
        EXPECT_EQ(run.converter.Status(), "Operation successful");
    }
    {
        // This file replaces the first one of the same name. The older layout has a column for the
        // number of files, which a period file written without counts cannot fill.
        const std::string p = MakePeriodFile(dir, "/data/", 0);
        Harness run;
        EXPECT_FALSE(run.converter.ConvertPeriodToLegacy(p));
        EXPECT_EQ(run.boxes, std::vector<std::string>{"Input file lacks file counts"});
        EXPECT_EQ(run.converter.Status(), "Data lacks file counts - Aborted");
    }
}

// Steps of +63 (162 to 225) and -64 (225 to 161) are the largest that fit a signed seven-bit
// change, while -65 (161 to 96) and +64 (1 to 65) need a full code. The pairs at 4096, 0x80000 and
// 0x4000000 lie either side of 12, 19 and 26 bits, where a code grows by one byte.
TEST(KORVOconverter, DatIntervalsReadBackAsTheWriterCodedThem) {
    platform::ScopedVectorLevel vectors;
    // The DAT writer's interval codes read back by the KORVO converter's
    // DAT decoder and by the card decoder (with and without the vector
    // units): codes of every length at their edges, changes at the edges
    // of one byte, and a long walk of small changes over several sectors.
    std::vector<std::int64_t> intervals = {100,     162,     225,       161,       96,         4095, 4096,
                                           0x7FFFF, 0x80000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF, 1,    65};
    // The fixed seed and wrapping unsigned arithmetic give the same walk on every run. Steps range
    // from -70 to 70, so some fall outside the one-byte range of -64 to 63. The clamp keeps
    // intervals at 1 or more, because the loop over the bytes below takes only results above zero
    // as intervals.
    std::uint64_t seed = 7;
    std::int64_t v = 2000;
    for (int i = 0; i < 1500; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        v = std::clamp<std::int64_t>(v + static_cast<std::int64_t>(seed >> 33) % 141 - 70, 1, 4000);
        intervals.push_back(v);
    }
    qwtest::ScratchDir dir{"dat_codes"};
    const std::string path = dir.File("codes.DAT");
    const VRT64 start(2020, 6, 1, 22, 0, 0, 0);
    DatStreamWriter w;
    ASSERT_EQ(w.Open(path), 1);
    w.SetSectorTime(start);
    w.WriteHeaderSector();
    w.BeginRecording(start);
    for (std::int64_t i : intervals) w.AddInterval(i);
    w.MarkRecordingEnd(start);
    w.Finish();
    const std::vector<std::uint8_t> bytes = qwtest::ReadBytes(path);
    ASSERT_GT(bytes.size(), 4u * 512);

    KORVOconverter c;
    c.DecodeDatByte(0, 1);
    std::vector<std::int64_t> korvo;
    for (std::size_t i = 512; i < bytes.size(); ++i)
        if (const int r = c.DecodeDatByte(bytes[i], 0); r > 0) korvo.push_back(r);
    EXPECT_EQ(korvo, intervals);

    for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
        vectors.Set(level);
        std::vector<std::int64_t> card;
        std::uint8_t sector[512];
        std::int64_t block[512];
        CardSectorDecoder d;
        // The decoder is attached once and reads the same buffer after each refill, so setting
        // readIndex to 0 is what starts a new sector. An interval takes at least one byte, so 512
        // places hold whatever a sector can give.
        d.AttachSector(sector);
        for (std::size_t at = 512; at + 512 <= bytes.size(); at += 512) {
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 512, sector);
            d.readIndex = 0;
            while (d.readIndex < 512) {
                // When no run can be read, NextEvent takes a single event, which may still be an
                // interval and must then be added in order. Without this step the loop would never
                // get past a record.
                if (const int n = d.IntervalRun(block, 512); n > 0)
                    card.insert(card.end(), block, block + n);
                else if (d.NextEvent() == SectorEvent::Interval)
                    card.push_back(d.interval);
            }
        }
        vectors.Set(platform::kVectorAvx512);
        EXPECT_EQ(card, intervals) << "vector level " << level;
    }
}
