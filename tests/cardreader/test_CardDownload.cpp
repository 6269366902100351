#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cardreader/CardDownload.h"
#include "cardreader/CardEraser.h"
#include "cardreader/DownloadRecorder.h"
#include "cardreader/SamplingStrategy.h"
#include "cardreader/ViretaVoltageFile.h"
#include "core/TempFiles.h"
#include "platform/CpuFeatures.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/core/Watchdog.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::CardSector;
namespace fs = std::filesystem;

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kHour = 3600 * kSecond;

// Answers every question with `answer` and keeps what it was told.
struct TestAsker : DownloadAsker {
    std::vector<std::string> questions, warnings, messages;
    std::function<int(const std::string&)> answer = [](const std::string&) { return kYes; };
    std::function<void(const std::string&)> onMessage;
    int Ask(const std::string& text, Buttons) override {
        questions.push_back(text);
        return answer(text);
    }
    void Warn(const std::string& text) override { warnings.push_back(text); }
    void Message(const std::string& text) override {
        messages.push_back(text);
        if (onMessage) onMessage(text);
    }
    int Count(const std::string& start) const {
        int n = 0;
        for (const auto& q : questions) n += q.rfind(start, 0) == 0;
        return n;
    }
};

// A data sector with its clock record at `clockUs`; the cursor after it.
CardSector Sec(std::uint32_t number, std::int64_t clockUs) {
    return CardSector::Data(number, 0xFF, false).At(6).Record(0xF6, clockUs);
}

// A sector whose first byte marks it damaged.
CardSector Damaged() {
    CardSector s;
    s.b.fill(0x00);
    s.b[0] = 0x13;
    return s;
}

// A recording: ID, restart, intervals and readings in sector 1, more
// readings and the data end in sector 2, then free sectors.
std::vector<CardSector> Recording() {
    std::vector<CardSector> v{CardSector::Signature(0)};
    v.push_back(Sec(1, 1 * kHour)
                    .Version("V30000")
                    .Id(0x0102030405060708ULL, "BAT01XYZ")
                    .Record(0xF1, 1 * kHour)
                    .Interval(1000, 2)
                    .Interval(2000, 2)
                    .ReadingTime(1 * kHour + kSecond)
                    .TempHumidity(0, 2150, 5500)
                    .Voltage(0, 3300));
    v.push_back(Sec(2, 2 * kHour).ReadingTime(2 * kHour).TempHumidity(0, 2200, 5600).Record(0xF2, 2 * kHour + kSecond));
    v.resize(v.size() + 2);
    return v;
}

// One download: the card image in card/, the output folder out/.
struct Fixture {
    qwtest::ScratchDir dir{"download"};
    PontrixDlgValues v;
    TestAsker ask;
    std::atomic<int> stop{0};
    std::string card, out;
    std::unique_ptr<CardDownload> engine;

    explicit Fixture(const std::vector<CardSector>& sectors) {
        card = dir.File("card/CARD.DAT");
        qwtest::WriteCardImage(card, sectors);
        out = dir.Folder("out") + "/";
        v.filePath = card;
        v.batCallPath = out;
        v.timeZone = "0";
        v.makeVireta = 0;
        engine = std::make_unique<CardDownload>(v, ask);
    }
    std::string Run() { return engine->Run(stop); }
    std::string Status() const { return qwtest::ReadFile(engine->StatusPath()); }
    bool Has(const std::string& name) const { return qwtest::Exists(out + name); }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The card copy is made beside the passes: a stop meant to find it whole
// waits for it first.
void AwaitCopy(const Fixture& f) {
    for (int i = 0; i < 2000 && !f.Has("Batfile.dat"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(CardDownload, RecordingGivesTextFilesUnderTheirFinalNames) {
    Fixture f(Recording());
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_TRUE(f.ask.questions.empty());
    const std::string base = "BAT01XYZ  000101-1300 000101-1400";
    EXPECT_EQ(f.engine->StatusPath(), f.out + base + " status.txt");
    EXPECT_TRUE(f.Has(base + ".dat"));
    EXPECT_TRUE(f.Has(base + " status.txt"));
    EXPECT_FALSE(f.Has("Batfile.dat"));
    EXPECT_FALSE(f.Has("status.txt"));

    // The copy holds sector 0 and the two data sectors, not the free ones.
    EXPECT_EQ(qwtest::ReadFile(f.out + base + ".dat"), qwtest::ReadFile(f.card).substr(0, 3 * 512));

    const std::string status = f.Status();
    EXPECT_TRUE(Contains(status, "  AutoDivRat        = 8\n"));
    EXPECT_TRUE(Contains(status, "  Make Status       = True\n"));
    EXPECT_TRUE(Contains(status, "  ZCA type          = 5m synch\n"));
    EXPECT_TRUE(Contains(status, "  \nKORVO, late model, was first device found\n"));
    EXPECT_TRUE(Contains(status, "  Firmware version V30000\n"));
    EXPECT_TRUE(Contains(status, "  ID 0102030405060708 BAT01XYZ\n"));
    EXPECT_TRUE(Contains(status, "@ 2000/01/01 13:00:00.000000  Restart\n"));
    EXPECT_TRUE(Contains(status, "    Channel 1: Temp= 21.5 C, Humidity= 55.0 %\n"));
    EXPECT_TRUE(Contains(status, "    Channel 1: Voltage= 3.30\n"));
    EXPECT_TRUE(Contains(status, "  Data Ends\n"));

    EXPECT_EQ(qwtest::ReadFile(f.out + "Moistrix.txt"),
              "DateTime\tTemp1\tRH1\t\r\n"
              "2000/01/01 13:00:01\t21.5\t55.0\t\r\n"
              "2000/01/01 14:00:00\t22.0\t56.0\t\r\n");
    EXPECT_EQ(qwtest::ReadFile(f.out + "Voltage.txt"),
              "DateTime\tVoltage1\t\r\n"
              "2000/01/01 13:00:01\t3.300\t\r\n");
}

TEST(CardDownload, StopInTheSecondPassLeavesWorkingNames) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    for (std::uint32_t n = 1; n <= 30; ++n) v.push_back(Sec(n, n * kHour));
    Fixture f(v);
    f.ask.onMessage = [&f](const std::string& m) {
        if (m.rfind("Pass 2", 0) != 0) return;
        AwaitCopy(f);
        f.stop = 1;
    };
    EXPECT_EQ(f.Run(), "Processing halted by user !");
    EXPECT_TRUE(f.Has("Batfile.dat"));
    EXPECT_TRUE(f.Has("status.txt"));
    EXPECT_EQ(qwtest::FilesIn(f.out).size(), 2u);
}

// A stop before the card copy is whole leaves no copy, and the run says so:
// the copy is what a user may count on before clearing the card.
TEST(CardDownload, StopBeforeTheCopyIsWholeNamesItNotWritten) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    for (std::uint32_t n = 1; n <= 30; ++n) v.push_back(Sec(n, n * kHour));
    Fixture f(v);
    f.stop = 1;
    EXPECT_EQ(f.Run(),
              "Cancelled by user; not written: Batfile.dat: the download was stopped before the copy was whole");
    EXPECT_EQ(std::count(f.ask.messages.begin(), f.ask.messages.end(), "Cancelled by user"), 1);
    EXPECT_TRUE(qwtest::FilesIn(f.out).empty());
}

TEST(CardDownload, ErasedCardIsRecoveredOnlyWhenTheUserSaysSo) {
    auto card = [] {
        std::vector<CardSector> v{CardSector::Signature(0)};
        v.push_back(Sec(1, kHour).Record(0xF1, kHour).Interval(1000, 2));
        v.push_back(Sec(2, 2 * kHour).Record(0xF2, 2 * kHour));
        v[1].b[0] = 0x20;
        v[2].b[0] = 0x20;
        v.resize(4);
        return v;
    };
    for (const bool recover : {true, false}) {
        Fixture f(card());
        f.ask.answer = [recover](const std::string&) { return recover ? DownloadAsker::kYes : DownloadAsker::kNo; };
        EXPECT_EQ(f.Run(), "Finished");
        EXPECT_GE(f.ask.Count("CF card has been erased"), 1) << recover;
        const std::string status = f.Status();
        EXPECT_EQ(Contains(status, "Restart\n"), recover) << status;
        // The data read back end where the never-written tail begins.
        EXPECT_EQ(f.engine->EndSector(), recover ? 3u : 0u);
        // Renamed only with clock times read back.
        EXPECT_EQ(f.engine->LastClockTime().GetValue() != 0, recover);
        // The copy asks once, before it runs beside the passes: it keeps the
        // erased data only on a yes, and ends where the data begin on a no.
        EXPECT_EQ(qwtest::ReadBytes(f.engine->DataCopyPath()).size(), (recover ? 3u : 1u) * 512u) << recover;
    }
}

TEST(CardDownload, DamagedRunsOfTwoAreSteppedOverAndThreeEndTheData) {
    for (const int damaged : {1, 2, 3}) {
        std::vector<CardSector> v{CardSector::Signature(0), Sec(1, kHour).Record(0xF1, kHour)};
        for (int i = 0; i < damaged; ++i) v.push_back(Damaged());
        const auto after = static_cast<std::uint32_t>(2 + damaged);
        v.push_back(Sec(after, 5 * kHour).Record(0xF2, 5 * kHour));
        v.resize(v.size() + 2);
        Fixture f(v);
        EXPECT_EQ(f.Run(), "Finished");
        const bool stepped = damaged < 3;
        // The data end at the first free sector, or at the damaged run.
        EXPECT_EQ(f.engine->EndSector(), stepped ? after + 1u : 2u) << damaged;
        EXPECT_EQ(f.engine->SkippedFirst(), stepped ? 2u : 0u) << damaged;
        EXPECT_EQ(f.engine->SkippedLength(), stepped ? damaged : 0) << damaged;
        EXPECT_EQ(Contains(f.Status(), "Data Ends"), stepped) << damaged;
        EXPECT_EQ(f.engine->LastClockTime().GetValue() - f.engine->FirstClockTime().GetValue(),
                  stepped ? 4 * kHour : 0);
    }
}

TEST(CardDownload, ClockSteppingBackAsksOnceAndNoEndsTheData) {
    auto card = [](const std::string& version, std::int64_t back) {
        std::vector<CardSector> v{CardSector::Signature(0), Sec(1, 3 * kHour).Version(version)};
        v.push_back(Sec(2, 3 * kHour - back));
        v.push_back(Sec(3, 4 * kHour));
        v.push_back(Sec(4, 2 * kHour));
        v.resize(v.size() + 1);
        return v;
    };
    {
        Fixture f(card("V30000", kSecond));
        f.ask.answer = [](const std::string&) { return DownloadAsker::kYes; };
        EXPECT_EQ(f.Run(), "Finished");
        EXPECT_EQ(f.ask.Count("Clock conflict"), 1);  // Yes ignores every later one
        EXPECT_TRUE(Contains(f.Status(), "  Clock Conflict in Sector       4, Ignored\n"));
        EXPECT_EQ(f.engine->EndSector(), 5u);  // the first free sector
    }
    {
        Fixture f(card("V30000", kSecond));
        f.ask.answer = [](const std::string&) { return DownloadAsker::kNo; };
        EXPECT_EQ(f.Run(), "Finished");
        EXPECT_TRUE(Contains(f.Status(), "  Clock Conflict in Sector       2, Not ignored\n"));
        EXPECT_EQ(f.engine->EndSector(), 2u);
    }
    {
        // A late QX2 clock may step back by less than a second.
        Fixture f(card("V40505", kSecond / 2));
        f.ask.answer = [](const std::string&) { return DownloadAsker::kNo; };
        EXPECT_EQ(f.engine->Run(f.stop), "Finished");
        EXPECT_FALSE(Contains(f.Status(), "Clock Conflict in Sector       2"));
        EXPECT_EQ(f.engine->EndSector(), 4u);
    }
}

TEST(CardDownload, NonSequentialSectorsAskUntilNoAndCancelAborts) {
    auto card = [] {
        std::vector<CardSector> v{CardSector::Signature(0), Sec(1, kHour), Sec(5, 2 * kHour), Sec(9, 3 * kHour)};
        v.resize(v.size() + 1);
        return v;
    };
    const std::pair<int, int> cases[] = {
        {DownloadAsker::kYes, 2}, {DownloadAsker::kNo, 1}, {DownloadAsker::kCancel, 1}};
    for (const auto& [answer, asked] : cases) {
        Fixture f(card());
        f.ask.answer = [answer](const std::string&) { return answer; };
        const std::string result = f.Run();
        EXPECT_EQ(f.ask.Count("Non-sequential Sector Number\nPrev sector = 1\nCurrent sector = 5"), 1);
        EXPECT_EQ(f.ask.Count("Non-sequential"), asked) << answer;
        EXPECT_EQ(result == "Finished", answer != DownloadAsker::kCancel) << result;
        if (answer == DownloadAsker::kCancel) {
            EXPECT_TRUE(f.Has("status.txt"));  // aborted: nothing renamed
        }
    }
}

// Each sector opens in the status file with its number right-aligned in
// seven places, and a wider number whole; numbers that follow on carry
// into a new place, and past seven places widen the field.
TEST(CardDownload, OpenSectorLinesGiveTheNumberInSevenPlacesOrMore) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    const std::uint32_t numbers[] = {1, 2, 9, 10, 99, 100, 12345678, 4294967295u, 1000000, 9999999, 10000000, 10000001};
    std::int64_t t = kHour;
    for (const std::uint32_t n : numbers) v.push_back(Sec(n, t += kHour));
    v.resize(v.size() + 1);
    Fixture f(v);
    EXPECT_EQ(f.Run(), "Finished");
    const std::string status = f.Status();
    for (const char* line : {"  Open Sector       1\n", "  Open Sector       2\n", "  Open Sector       9\n",
                             "  Open Sector      10\n", "  Open Sector      99\n", "  Open Sector     100\n",
                             "  Open Sector 12345678\n", "  Open Sector 4294967295\n", "  Open Sector 1000000\n",
                             "  Open Sector 9999999\n", "  Open Sector 10000000\n", "  Open Sector 10000001\n"})
        EXPECT_TRUE(Contains(status, line)) << line << status;
}

// GPS sectors whose module clock runs `offsets` seconds ahead of the fix.
std::vector<CardSector> GpsCard(const std::vector<int>& offsets) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    std::uint32_t n = 1;
    for (int off : offsets) {
        // Fix at 2000-01-02 12:59:00 UTC+0; the block is stamped off s later.
        const std::int64_t block = 25 * kHour - 60 * kSecond + off * kSecond;
        v.push_back(CardSector::GpsV1(n, block, block, "WGS 84", "020100", "125900.00,5130.0000N00010.0000W52,12.5 "));
        ++n;
    }
    v.resize(v.size() + 1);
    return v;
}

TEST(CardDownload, GpsCorrectionIsTheMedianOfTheOffsets) {
    const std::pair<std::vector<int>, double> cases[] = {
        {{1, 3, 2}, 2'000'000.0}, {{1, 2, 3, 10}, 2'500'000.0}, {{}, 0.0}};
    for (const auto& [offsets, median] : cases) {
        Fixture f(GpsCard(offsets));
        EXPECT_EQ(f.Run(), "Finished");
        EXPECT_DOUBLE_EQ(f.engine->GpsCorrectionUs(), median) << offsets.size();
        if (!offsets.empty()) {
            const std::string gps = qwtest::ReadFile(f.out + "gps.txt");
            EXPECT_TRUE(Contains(gps, "\nS DateFormat=yyyy-mm-d\nS Timezone=0\n")) << gps;
            EXPECT_TRUE(Contains(f.Status(), "OP-GPS =     +1.000000 s"));
        }
    }
}

// Every GPS block has its status line, with a fix or without one (its time
// is then shown against 0); a card error the module reported is one line.
TEST(CardDownload, EveryGpsBlockAndEachCardErrorIsOneStatusLine) {
    std::vector<CardSector> card = GpsCard({1});
    const std::int64_t noFix = 25 * kHour;
    card.insert(card.end() - 1, CardSector::GpsV1(2, noFix, noFix, "WGS 84", "020100", std::string(40, ' ')));
    card.insert(card.end() - 1, Sec(3, 26 * kHour).Record(0xF4, 26 * kHour));
    Fixture f(card);
    f.Run();
    const std::string status = f.Status();
    EXPECT_TRUE(Contains(status, "GPS sector        1   OP-GPS =     +1.000000 s")) << status;
    EXPECT_TRUE(Contains(status, "GPS sector        2   OP-GPS = ")) << status;
    EXPECT_DOUBLE_EQ(f.engine->GpsCorrectionUs(), 1'000'000.0) << "a block without a fix adds no offset";
    std::size_t errors = 0;
    for (std::size_t at = status.find("Card Error Reported"); at != std::string::npos;
         at = status.find("Card Error Reported", at + 1))
        ++errors;
    EXPECT_EQ(errors, 1u) << status;
}

// An output whose name is no regular file (a FIFO here, which an open for
// writing waits on) is refused at once, and the run says so. Fault: the
// status file was opened with a plain open and waited for ever.
TEST(CardDownload, OutputsThatAreFifosAreRefusedAtOnce) {
    const std::pair<const char*, const char*> cases[] = {{"gps.txt", "Not written: gps.txt: "},
                                                         {"status.txt", "Status file open failed: "}};
    for (const auto& [name, start] : cases) {
        Fixture f(GpsCard({1, 2}));
        ASSERT_EQ(::mkfifo((f.out + name).c_str(), 0600), 0);
        std::string result;
        {
            Watchdog watchdog;
            result = f.Run();
        }
        EXPECT_EQ(result.rfind(start, 0), 0u) << result;
        EXPECT_TRUE(Contains(result, f.out + name + " is not a regular file")) << result;
        EXPECT_EQ(f.ask.warnings.size(), 1u) << name;
        if (name == std::string("gps.txt")) {
            EXPECT_TRUE(Contains(f.Status(), "Couldn't open GPS file"));
        }
    }
}

TEST(CardDownload, TimeZoneTextIsChecked) {
    const std::pair<const char*, const char*> cases[] = {{"+1", "Illegal characters in Time Zone"},
                                                         {"12.5", "Time Zone out of range"},
                                                         {"-12", "Finished"},
                                                         {"", "Finished"}};
    for (const auto& [zone, result] : cases) {
        Fixture f(Recording());
        f.v.timeZone = zone;
        EXPECT_EQ(f.Run(), result) << zone;
    }
}

// Fault: a night folder that already exists stopped the download.
TEST(CardDownload, ExistingNightFolderIsUsed) {
    Fixture f(Recording());
    f.v.makeVireta = 1;
    f.v.doFolderPerNight = 1;
    f.dir.Folder("out/20000101");
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_TRUE(f.ask.warnings.empty());
    // A file in the place of the folder still stops it.
    Fixture g(Recording());
    g.v.makeVireta = 1;
    g.v.doFolderPerNight = 1;
    g.dir.Write("out/20000101", "x");
    EXPECT_NE(g.Run(), "Finished");
    ASSERT_EQ(g.ask.warnings.size(), 1u);
    EXPECT_EQ(g.ask.warnings[0], "Error creating directory\n\rProcess aborted");
}

// A temperature/humidity sensor dump block whose lines are `lines`.
CardSector SensorDump(std::uint32_t number, std::int64_t us, const std::vector<std::string>& lines) {
    CardSector s = CardSector::Data(number, 0xFF, false).At(6).Record(0xFB, us);
    s.At(16).Put({0xFA, 4, 0, 0xFF}).At(32);
    for (const std::string& l : lines) s.Text(l);
    return s;
}

std::string SensorLine(char letter, unsigned t, unsigned h, bool good = true) {
    char buf[40];
    const auto crcT = SensorCrc8(0, 3, static_cast<std::uint8_t>(t >> 8), static_cast<std::uint8_t>(t));
    const auto crcH = SensorCrc8(0, 5, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h));
    std::snprintf(buf, sizeof buf, "S%c%02X%02X%02X%02X%02X%02Xs\r", letter, t & 0xFF, t >> 8, good ? crcT : crcT ^ 1,
                  h & 0xFF, h >> 8, crcH);
    return std::string(buf, 16);
}

// The recording with a sensor dump after its first data sector, taken on
// day 1 at 01:02:03 after noon: sensor 2 has a bad check byte, sensor 3 no
// line, 5 to 8 none.
std::vector<CardSector> RecordingWithSensorDump() {
    const std::string time = std::string("\xFA\x05\x03\x02\x01\x01\x00\xFF", 8) + std::string(8, ' ');
    std::vector<CardSector> v = Recording();
    v.insert(v.begin() + 2, SensorDump(2, kHour,
                                       {time, SensorLine('a', 0x1A0B, 1000), SensorLine('b', 0x1A0B, 1000, false),
                                        SensorLine('d', 0x1A0B, 1000)}));
    for (std::size_t i = 3; i < v.size(); ++i)
        if (v[i].b[0] == 0xF0) v[i].At(1).U32(static_cast<std::uint32_t>(i));
    return v;
}

// Fault: the sensor dump went to the process's folder as "Moistrix.txt",
// the name of the readings file.
TEST(CardDownload, SensorDumpGoesIntoTheOutputFolderUnderItsOwnName) {
    Fixture f(RecordingWithSensorDump());
    const auto cwdBefore = qwtest::FilesIn(fs::current_path().string() + "/");
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_EQ(qwtest::FilesIn(fs::current_path().string() + "/"), cwdBefore);
    const std::string dump = f.out + "BAT01XYZ  000101-1300 000101-1400 moistrix.txt";
    ASSERT_EQ(f.engine->SensorDumpPath(), dump);
    const std::string text = qwtest::ReadFile(dump);
    // 26.67 C
    const std::size_t row = text.find("\r\n") + 2;
    std::vector<std::string> fields;
    for (std::size_t i = row, j; (j = text.find('\t', i)) != std::string::npos; i = j + 1)
        fields.push_back(text.substr(i, j - i));
    ASSERT_EQ(fields.size(), 17u) << text;
    EXPECT_EQ(fields[0], "2000/01/02 13:02:03");
    const std::vector<std::string> temperatures{fields[1], fields[3],  fields[5],  fields[7],
                                                fields[9], fields[11], fields[13], fields[15]};
    EXPECT_EQ(temperatures, (std::vector<std::string>{"26.7", "---", "---", "26.7", "---", "---", "---", "---"}));
    EXPECT_EQ(fields[2], fields[8]);
    EXPECT_NE(fields[2], "---");
    // The readings file of the second pass is untouched by it.
    EXPECT_EQ(qwtest::ReadFile(f.out + "Moistrix.txt").substr(0, 20), "DateTime\tTemp1\tRH1\t\r");
}

// Fault: a status file of the final name (an earlier download of the same
// card into this folder) was replaced. An output that meets another file of
// its final name keeps its working name, and the other file stays.
TEST(CardDownload, OutputsMeetingFilesOfTheirFinalNamesReplaceNone) {
    Fixture f(RecordingWithSensorDump());
    const std::string base = "BAT01XYZ  000101-1300 000101-1400";
    const std::vector<std::string> finals = {base + ".dat", base + " status.txt", base + " moistrix.txt"};
    for (const std::string& name : finals) qwtest::WriteFile(f.out + name, "earlier download");
    f.Run();
    for (const std::string& name : finals) EXPECT_EQ(qwtest::ReadFile(f.out + name), "earlier download") << name;
    EXPECT_EQ(f.ask.Count("Couldn't rename DAT file"), 1);
    EXPECT_EQ(f.ask.warnings,
              (std::vector<std::string>{"Couldn't rename to existing status file", "Couldn't rename moistrix file"}));
    EXPECT_EQ(f.engine->StatusPath(), f.out + "status.txt");
    EXPECT_TRUE(Contains(f.Status(), "  Data Ends\n"));
    EXPECT_EQ(f.engine->SensorDumpPath(), f.out + "MoistrixDump.txt");
    EXPECT_TRUE(f.Has("Batfile.dat"));
}

// Fault: state of one download stayed in force in the next.
TEST(CardDownload, EveryDownloadStartsAfresh) {
    Fixture f(GpsCard({3, 3, 3}));
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_DOUBLE_EQ(f.engine->GpsCorrectionUs(), 3'000'000.0);
    // The same engine on a card without GPS and with a clock step back.
    std::vector<CardSector> v{CardSector::Signature(0), Sec(1, 3 * kHour), Sec(2, 2 * kHour), Sec(3, kHour)};
    v.resize(5);
    qwtest::WriteCardImage(f.card, v);
    f.v.batCallPath = f.dir.Folder("out2") + "/";
    f.ask.answer = [](const std::string&) { return DownloadAsker::kYes; };
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_DOUBLE_EQ(f.engine->GpsCorrectionUs(), 0.0);
    EXPECT_EQ(f.engine->SkippedLength(), 0);
    EXPECT_EQ(f.ask.Count("Clock conflict"), 1);
    EXPECT_FALSE(qwtest::Exists(f.v.batCallPath + "gps.txt"));
    EXPECT_EQ(f.engine->RenameBase(), f.v.batCallPath + " 000101-1500 000101-1300");
    // A second run of the first card again asks, again from scratch.
    f.ask.questions.clear();
    f.v.batCallPath = f.dir.Folder("out3") + "/";
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_EQ(f.ask.Count("Clock conflict"), 1);
}

TEST(CardDownload, CopyStopsAtTheEndOfTheDataAndSkipsTheCardsOwnFolder) {
    std::vector<CardSector> v{CardSector::Signature(0), Sec(1, kHour), CardSector(), Sec(3, kHour)};
    v[2].b[0] = 0xF0;  // a sector of blanks after its header byte: kept in place
    v.push_back(CardSector());
    Fixture f(v);
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_EQ(qwtest::ReadFile(f.engine->DataCopyPath()), qwtest::ReadFile(f.card).substr(0, 4 * 512));

    Fixture g(Recording());
    g.v.batCallPath = fs::path(g.card).parent_path().string() + "/";
    EXPECT_EQ(g.Run(), "Finished");
    EXPECT_TRUE(g.engine->DataCopyPath().empty());
}

// The copy is written from the windows the card is read through: runs of
// blank sectors inside a window, across the end of one and longer than one
// keep their place, each with its own bytes; those at the end are left out.
TEST(CardDownload, CopyKeepsBlankRunsInsideAndAcrossWindows) {
    const std::pair<std::uint32_t, std::uint32_t> runs[] = {{10, 12}, {1020, 1030}, {1100, 2400}, {2501, 2599}};
    std::vector<CardSector> v{CardSector::Signature(0)};
    for (std::uint32_t n = 1; n < 2600; ++n) {
        bool blank = false;
        for (const auto& [from, to] : runs) blank = blank || (n >= from && n <= to);
        CardSector s = blank ? CardSector() : Sec(n, kHour);
        if (blank) s.b[0] = 0xF0;
        s.b[510] = static_cast<std::uint8_t>(n);
        s.b[511] = static_cast<std::uint8_t>(n >> 8);
        v.push_back(s);
    }
    v.push_back(CardSector());
    Fixture f(v);
    f.v.makeStatus = f.v.makeOther = 0;  // the copy alone
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_EQ(qwtest::ReadFile(f.engine->DataCopyPath()), qwtest::ReadFile(f.card).substr(0, 2501 * 512));
}

TEST(CardDownloadText, SanitizeId) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "CFunknown "}, {"....", "CFunknown "}, {"AB12.x", "AB12 "}, {"..Ab-1!", "Ab-1! "}, {"a b", "a b "}};
    for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeId(in), out) << in;
}

TEST(CardDownloadText, PositionText) {
    PositionText p;
    ASSERT_TRUE(ParsePositionText("213405.00,3352.1234S15112.5678E52,123.4 ", 1, p));
    EXPECT_EQ(p.timeOfDay, ((21 * 60 + 34) * 60 + 5) * kSecond);
    EXPECT_NEAR(p.latitude, 33.868723, 1e-6);
    EXPECT_EQ(p.latHemisphere, 'S');
    EXPECT_NEAR(p.longitude, 151.209463, 1e-6);
    EXPECT_EQ(p.lonHemisphere, 'E');
    EXPECT_DOUBLE_EQ(p.extra, 500);
    EXPECT_DOUBLE_EQ(p.altitude, 123.4);
    ASSERT_TRUE(ParsePositionText("213405,3352.1234,S,15112.5678,E,7.25,-3 ", 2, p));
    EXPECT_DOUBLE_EQ(p.extra, 7.25);

    const char* invalid[] = {
        "213405.00,9100.0000N15112.5678E52,123.4 ",  // 91 degrees
        "256000.00,3352.1234S15112.5678E52,123.4 ",  // hour 25
        "213405.000000,3352.1234S15112.5678E52,1 ",  // comma too late
        "213405.00,3352.1234S15112.5678E5,123.4 ",   // one-character field
        "213405.00,3352.1234S15112.5678E52,1234.5",  // 40 characters, no blank
        "213405.00,3352.1234X15112.5678E52,123.4 ",
    };
    for (const char* text : invalid) {
        char buf[41] = {};
        std::snprintf(buf, sizeof buf, "%-40s", text);
        EXPECT_FALSE(ParsePositionText(buf, 1, p)) << text;
        EXPECT_EQ(p.latitude, 0);
        EXPECT_EQ(p.latHemisphere, ' ');
    }
    char high[41] = "213405.00,3352.1234S15112.5678E52,123.4 ";
    high[30] = static_cast<char>(0xB0);
    EXPECT_FALSE(ParsePositionText(high, 1, p));
}

TEST(CardDownloadText, VoltageRowShowsMissingChannelsAfterAFullRow) {
    qwtest::ScratchDir dir("voltage");
    ViretaVoltageFile v;
    v.WriteHeader(dir.path() + "Voltage.txt", 2);
    ASSERT_EQ(v.OpenForWrite(), 0);
    VRT64 t;
    t.SetDateTime(2024, 5, 6, 7, 8, 9, 0);
    v.SetRowTime(t);
    v.SetVoltage(1, 3.3);
    v.SetVoltage(2, 12.25);
    v.SetVoltage(3, 1);  // no such channel
    EXPECT_EQ(v.WriteRow(), 0);
    v.SetVoltage(1, 3.2);
    EXPECT_EQ(v.WriteRow(), 0);
    EXPECT_EQ(v.CloseWrite(), 0);
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "Voltage.txt"),
              "DateTime\tVoltage1\tVoltage2\t\r\n"
              "2024/05/06 07:08:09\t3.300\t12.250\t\r\n"
              "2024/05/06 07:08:09\t3.200\t---\t\r\n");
}

TEST(CardDownloadText, OutputFolderGetsADownloadSubfolderWhenNotEmpty) {
    qwtest::ScratchDir dir("outfolder");
    const std::string empty = dir.Folder("empty");
    EXPECT_EQ(PrepareOutputFolder(empty), empty + "/");
    dir.Write("full/a.txt");
    const std::string full = dir.path() + "full/";
    EXPECT_EQ(PrepareOutputFolder(full), full + "Download/");
    EXPECT_EQ(PrepareOutputFolder(full), full + "Download_0001/");
    EXPECT_TRUE(fs::is_directory(full + "Download_0001"));
}

// Fault: the temporary files of a killed download (the card copy's may be
// gigabytes) stayed in its folder; the next download went into a new
// "Download" folder and never swept them.
TEST(CardDownloadText, OutputFolderSweepsWhatAKilledDownloadLeft) {
    qwtest::ScratchDir dir("outfolder-sweep");
    const auto left = [](const std::string& name) { return "." + name + ".2147483646-0" + TempFiles::kSuffix; };
    const std::string alone = dir.Write("alone/" + left("Batfile.dat"));
    dir.Write("full/earlier.txt");
    const std::vector<std::string> stale = {
        dir.Write("full/" + left("gps.txt")), dir.Write("full/Download/" + left("Batfile.dat")),
        dir.Write("full/Download/" + left("Elk.txt")), dir.Write("full/Download_0001/" + left("Voltage.txt"))};
    const std::string kept = dir.Write("full/Other/" + left("Moistrix.txt"));
    // As the next run of the program sees them.
    timespec later{};
    ::clock_gettime(CLOCK_REALTIME, &later);
    later.tv_sec += 60;
    TempFiles::SetProcessStartForTesting(later);
    // A folder that held only leftovers is empty again and is used itself.
    EXPECT_EQ(PrepareOutputFolder(dir.path() + "alone"), dir.path() + "alone/");
    EXPECT_FALSE(qwtest::Exists(alone));
    EXPECT_EQ(PrepareOutputFolder(dir.path() + "full"), dir.path() + "full/Download_0002/");
    TempFiles::SetProcessStartForTesting({0, 0});
    for (const std::string& path : stale) EXPECT_FALSE(qwtest::Exists(path)) << path;
    EXPECT_TRUE(qwtest::Exists(kept));  // not a download's folder
}

}  // namespace

namespace {

// Counts what the recording outputs are handed.
struct CountingSink : RecordingSink {
    int resets = 0, restarts = 0, closes = 0, finishes = 0;
    std::int64_t intervals = 0;
    std::vector<std::string> folders, tapes;
    void Reset() override { ++resets; }
    bool Restart(const std::string& folder, VRT64, RestartCause, bool) override {
        ++restarts;
        folders.push_back(folder);
        return true;
    }
    bool Interval(std::int64_t us) override {
        intervals += us;
        return true;
    }
    void CloseOutputs() override { ++closes; }
    void Id(const std::string&, const std::string&, const std::string& tape, const std::string&) override {
        tapes.push_back(tape);
    }
    void Finish(bool) override { ++finishes; }
};

TEST(CardDownload, SecondPassHandsOnlyLiveIntervalsToTheRecordings) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    // An ID before any version record; a reading of 130.00 degrees.
    v.push_back(Sec(1, kHour)
                    .Id(0, "TAG.1")
                    .Record(0xF1, kHour)
                    .Interval(1000, 2)
                    .Interval(2000, 2)
                    .Record(0xF2, kHour + kSecond)
                    .Interval(5000, 3)  // after the data end: dropped
                    .ReadingTime(kHour)
                    .TempHumidity(1, 13000, 4000));
    v.push_back(Sec(2, 2 * kHour).Record(0xF1, 2 * kHour).Interval(700, 2));
    v.resize(v.size() + 1);
    Fixture f(v);
    f.v.makeVireta = 1;
    f.v.doFolderPerNight = 1;
    CountingSink sink;
    CardDownload engine(f.v, f.ask, &sink);
    EXPECT_EQ(engine.Run(f.stop), "Finished");
    EXPECT_EQ(sink.resets, 1);
    EXPECT_EQ(sink.restarts, 2);
    EXPECT_EQ(sink.intervals, 1000 + 2000 + 700);
    EXPECT_EQ(sink.finishes, 1);
    EXPECT_EQ(sink.folders, (std::vector<std::string>{f.out + "20000101/", f.out + "20000101/"}));
    EXPECT_EQ(sink.tapes, (std::vector<std::string>{"TAG "}));
    const std::string status = qwtest::ReadFile(engine.StatusPath());
    EXPECT_TRUE(Contains(status, "  ID Unknown  TAG.1   \n")) << status;
    // 130.00 reads as -126.0, which lies outside the range of temperatures.
    EXPECT_TRUE(Contains(status, "    Channel 2: Temp= unavailable, Humidity= 40.0 %\n")) << status;
    EXPECT_EQ(engine.RenameBase(), f.out + "TAG  000101-1300 000101-1400");
}

// An interval of zero or less is nothing: it takes no time. The line the
// status file stamps with the data clock (a card error) stands where the
// positive intervals left it, whichever vector units decode the runs and
// whether or not recordings are made. The data go on at the time pair
// after it, on the pair's time: recording starts again where the pair's
// interval begins, and the resynchronisation finds the clock on the pair.
TEST(CardDownload, IntervalsOfZeroOrLessTakeNoTime) {
    const std::int64_t t0 = 10 * kHour;  // 2000-01-01 22:00:00
    std::vector<CardSector> v{CardSector::Signature(0)};
    CardSector s = Sec(1, t0);
    s.Record(0xF1, t0).Interval(200, 2);
    for (int i = 0; i < 79; ++i) s.Put({0x00});  // 80 intervals of 200 us
    for (int i = 0; i < 70; ++i) s.Put({0x40});  // 136, 72 and 8 us, then 67 from -56 down to -4280 us
    s.Interval(0, 2).Record(0xF4, t0 + kSecond);
    s.Put({0xF7}).Stamp(t0 + 2 * kSecond, false).Stamp(t0 + 2 * kSecond);
    s.Interval(1000, 2).Record(0xF2, t0 + 3 * kSecond);
    v.push_back(s);
    v.resize(v.size() + 1);
    // The positive ones: 80 x 200 + 136 + 72 + 8 = 16216 us.

    platform::ScopedVectorLevel vectors;
    for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512})
        for (const bool recordings : {false, true}) {
            SCOPED_TRACE(testing::Message() << "vector level " << level << ", recordings " << recordings);
            vectors.Set(level);
            Fixture f(v);
            f.v.makeVireta = recordings;
            f.v.makeZCA = recordings;
            DownloadRecorder recorder;
            CardDownload engine(f.v, f.ask, recordings ? &recorder : nullptr);
            ASSERT_EQ(engine.Run(f.stop), "Finished");
            const std::string status = qwtest::ReadFile(engine.StatusPath());
            EXPECT_TRUE(Contains(status, "@ 2000/01/01 22:00:00.016216  Card Error Reported\n")) << status;
            EXPECT_TRUE(Contains(status, "@ 2000/01/01 22:00:01.999000  Restart after damaged sector\n")) << status;
            EXPECT_TRUE(Contains(status, "@ 2000/01/01 22:00:02.000000  Resynch  I,O @     +0.000,    +0.000\n"))
                << status;
            EXPECT_FALSE(Contains(status, "Small Data")) << status;
        }
}

}  // namespace

namespace {

// The status file is appended to: an old one near a file-size limit makes
// the new lines fail, as a full disk does.
std::string RunWithStatusFull(Fixture& f) {
    const std::string old(8192, 'o');
    qwtest::WriteFile(f.out + "status.txt", old);
    FileSizeLimit full(old.size() + 256);
    EXPECT_TRUE(full.ok());
    return f.Run();
}

TEST(CardDownload, StatusFileThatCannotBeWrittenAbortsWithoutRenaming) {
    Fixture f(Recording());
    EXPECT_EQ(RunWithStatusFull(f),
              "Aborted: Status file error; not written: Moistrix.txt: the download was aborted before it was "
              "whole; Voltage.txt: the download was aborted before it was whole");
    EXPECT_TRUE(f.Has("Batfile.dat"));
    EXPECT_FALSE(f.Has("Moistrix.txt"));
    EXPECT_TRUE(f.engine->RenameBase().find("000101") == std::string::npos);
}

// A weather-logger dump sector: its 480 bytes are letters.
CardSector ElkSector(std::uint32_t number, std::int64_t us) {
    CardSector elk = CardSector::Data(number, 0xFF, false);
    elk.At(6).Record(0xF9, us).Put({0xFA, 0x02}).Text("ELK ascii dump").Put({0xFF});
    for (int i = 32; i < 512; ++i) elk.b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('A' + i % 26);
    return elk;
}

TEST(CardDownload, LogFoldersAndWeatherDumpAreCopied) {
    std::vector<CardSector> v = Recording();
    const CardSector elk = ElkSector(3, 2 * kHour);
    v.insert(v.begin() + 3, elk);
    v.insert(v.begin() + 4, elk);
    v[4].At(1).U32(4);
    Fixture f(v);
    f.dir.Write("card/logs/one.txt", "1");
    f.dir.Write("card/logs/two.txt", "22");
    f.dir.Write("card/log/three.txt", "333");
    f.dir.Write("out/logs/old.txt", "old");
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_EQ(qwtest::ReadFile(f.out + "logs_0001/two.txt"), "22");
    EXPECT_EQ(qwtest::ReadFile(f.out + "logs_0001/one.txt"), "1");
    EXPECT_EQ(qwtest::ReadFile(f.out + "log/three.txt"), "333");
    EXPECT_EQ(qwtest::FilesIn(f.out + "logs/").size(), 1u);
    const std::string dump(reinterpret_cast<const char*>(elk.b.data()) + 32, 480);
    EXPECT_EQ(qwtest::ReadFile(f.out + "Elk.txt"), dump + dump);
}

// GPS and weather-logger sectors by turns, `pairs` of each, a minute apart.
std::vector<CardSector> GpsAndElkCard(int pairs) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    std::uint32_t n = 1;
    for (int i = 0; i < pairs; ++i) {
        const std::int64_t t = 25 * kHour + i * 60 * kSecond;
        v.push_back(CardSector::GpsV1(n++, t, t, "WGS 84", "020100", "125900.00,5130.0000N00010.0000W52,12.5 "));
        v.push_back(ElkSector(n++, t));
    }
    v.resize(v.size() + 1);
    return v;
}

// A sensor dump, readings, then GPS and weather-logger sectors by turns
// (`pairs` of each), and readings again.
std::vector<CardSector> TextOutputsCard(int pairs) {
    const std::int64_t t = 25 * kHour;
    const std::string time = std::string("\xFA\x05\x03\x02\x01\x01\x00\xFF", 8) + std::string(8, ' ');
    std::vector<CardSector> v = GpsAndElkCard(pairs);
    v.pop_back();
    v.insert(v.begin() + 1, SensorDump(1, t, {time, SensorLine('a', 0x1A0B, 1000)}));
    const auto readings = [](std::uint32_t n, std::int64_t at) {
        return Sec(n, at).ReadingTime(at).TempHumidity(0, 2150, 5500).Voltage(0, 3300);
    };
    v.insert(v.begin() + 2, readings(2, t));
    for (std::size_t i = 3; i < v.size(); ++i) v[i].At(1).U32(static_cast<std::uint32_t>(i));
    const auto n = static_cast<std::uint32_t>(v.size());
    v.push_back(readings(n, t + pairs * 60 * kSecond));
    v.resize(v.size() + 1);
    return v;
}

// Fault: a stopped or failed download replaced a complete gps.txt,
// Elk.txt, Moistrix.txt, Voltage.txt and sensor dump with the cut ones it
// had begun, and into an empty folder it left them cut under their final
// names, which the run's list of what it did not write never named. The
// older ones stay whole; a cut one is put nowhere, and is named.
TEST(CardDownload, StoppedOrFailedRunPutsNoCutTextFileInPlace) {
    const auto stopIn = [](const char* pass) {
        return [pass](Fixture& f) {
            f.ask.onMessage = [&f, pass](const std::string& m) {
                if (m.rfind(pass, 0) == 0) f.stop = 1;
            };
            return f.Run();
        };
    };
    const std::vector<std::string> firstPass = {"gps.txt", "Elk.txt", "MoistrixDump.txt"};
    const std::vector<std::string> all = {"gps.txt", "Elk.txt", "MoistrixDump.txt", "Moistrix.txt", "Voltage.txt"};
    struct Way {
        std::function<std::string(Fixture&)> run;
        const char* result;
        const char* why;
        const std::vector<std::string>& begun;  // the outputs the run had begun
    };
    const Way ways[] = {
        {stopIn("Pass 1"), "Processing halted by user !", "the download was stopped before it was whole", firstPass},
        {stopIn("Pass 2"), "Processing halted by user !", "the download was stopped before it was whole", all},
        {RunWithStatusFull, "Aborted: Status file error", "the download was aborted before it was whole", all}};
    for (const Way& way : ways) {
        for (const bool older : {true, false}) {
            SCOPED_TRACE(testing::Message() << way.result << (older ? ", older files" : ", empty folder"));
            Fixture f(TextOutputsCard(10));
            f.v.doSaveDataFile = 0;  // larger than the status file's room
            if (older)
                for (const std::string& name : all) f.dir.Write("out/" + name, "complete " + name);
            const std::string result = way.run(f);
            EXPECT_EQ(result.rfind(way.result, 0), 0u) << result;
            for (const std::string& name : all) {
                if (older)
                    EXPECT_EQ(qwtest::ReadFile(f.out + name), "complete " + name);
                else
                    EXPECT_FALSE(f.Has(name)) << name;
            }
            std::vector<std::string> named;
            for (const std::string& name : way.begun)
                named.push_back(name + ": " + way.why + (older ? "; the older file is kept" : ""));
            std::vector<std::string> notWritten = f.engine->NotWritten();
            std::sort(named.begin(), named.end());
            std::sort(notWritten.begin(), notWritten.end());
            EXPECT_EQ(notWritten, named);
            for (const std::string& output : named) EXPECT_TRUE(Contains(result, output)) << result;
            EXPECT_TRUE(f.engine->SensorDumpPath().empty()) << f.engine->SensorDumpPath();
            for (const std::string& name : qwtest::FilesIn(f.out))
                EXPECT_FALSE(TempFiles::IsTemporaryName(name)) << name;
        }
    }
}

// A readings file or sensor dump that cannot be opened is named with the
// real reason. Fault: a FIFO, a link loop, a folder or a write-protected
// file was reported as "No such file or directory", from a stale errno.
TEST(CardDownload, ReadingsFilesThatCannotBeOpenedAreNamedWithTheReason) {
    struct Kind {
        const char* what;
        std::function<void(const std::string& path, const std::string& folder)> make;
        std::function<std::string(const std::string& path, const std::string& folder)> why;
    };
    const auto notRegular = [](const std::string& path, const std::string&) { return path + " is not a regular file"; };
    const Kind kinds[] = {
        {"FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, notRegular},
        {"folder", [](const std::string& p, const std::string&) { fs::create_directory(p); }, notRegular},
        {"link to a folder", [](const std::string& p, const std::string& d) { fs::create_directory_symlink(d, p); },
         [](const std::string&, const std::string& d) { return d + " is not a regular file"; }},
        {"link loop", [](const std::string& p, const std::string&) { fs::create_symlink(p, p); },
         [](const std::string& p, const std::string&) { return "Cannot follow the links of " + p; }},
        {"write-protected",
         [](const std::string& p, const std::string&) {
             qwtest::WriteFile(p, "kept");
             fs::permissions(p, fs::perms::owner_read);
         },
         [](const std::string& p, const std::string&) { return p + " is write-protected"; }},
    };
    for (const char* name : {"Moistrix.txt", "Voltage.txt", "MoistrixDump.txt"})
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(testing::Message() << name << " a " << kind.what);
            Fixture f(TextOutputsCard(1));
            const std::string path = f.out + name, folder = f.dir.Folder("elsewhere");
            kind.make(path, folder);
            std::string result;
            {
                Watchdog watchdog;
                result = f.Run();
            }
            const std::string named = std::string(name) + ": " + kind.why(path, folder);
            EXPECT_EQ(f.engine->NotWritten(), std::vector<std::string>{named});
            EXPECT_EQ(result, "Not written: " + named);
            EXPECT_TRUE(Contains(f.Status(), "  Not written:\n  " + named + "\n"));
            if (std::string(kind.what) == "write-protected") {
                EXPECT_EQ(qwtest::ReadFile(path), "kept");
            }
        }
}

// Fault: a download whose card copy (or another output) could not be
// written said "Finished", and the status file said nothing of it; a user
// who trusts it and erases the card loses the night. The disk is made full
// by a file-size limit of 16 KB.
TEST(CardDownload, OutputsNotWrittenAreNamedAndTheRunIsNotFinished) {
    std::vector<CardSector> data{CardSector::Signature(0)};
    for (std::uint32_t n = 1; n <= 64; ++n)
        data.push_back(Sec(n, n * kSecond).ReadingTime(n * kSecond).Voltage(0, 3300));
    std::vector<CardSector> erased = data;
    for (std::size_t i = 1; i < erased.size(); ++i) erased[i].b[0] = 0x20;
    struct Case {
        const char* what;
        std::vector<CardSector> card;
        std::function<void(Fixture&)> set;
        std::string notWritten;  // "name: why"
        const char* written;     // an output that fits
    };
    const Case cases[] = {
        // The copy would not fit: it is not begun.
        {"card larger than the room", data, [](Fixture&) {},
         "Batfile.dat: the card's data need more than the 16 KB a file may take", "Voltage.txt"},
        // Erased data read back reach past the room, which the check
        // before the copy cannot know.
        {"erased card recovered", erased, [](Fixture&) {}, "Batfile.dat: File too large", "Voltage.txt"},
        {"weather dump too large, no status file", GpsAndElkCard(40),
         [](Fixture& f) {
             f.v.doSaveDataFile = 0;
             f.v.makeStatus = 0;
         },
         "Elk.txt: File too large", "gps.txt"},
        {"card log too large", Recording(),
         [](Fixture& f) { f.dir.Write("card/logs/big.txt", std::string(20000, 'L')); }, "logs/big.txt: File too large",
         "Moistrix.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.card);
        c.set(f);
        std::string result;
        {
            FileSizeLimit full(16 * 1024);
            ASSERT_TRUE(full.ok());
            result = f.Run();
        }
        EXPECT_EQ(f.engine->NotWritten(), std::vector<std::string>{c.notWritten});
        EXPECT_EQ(result, "Not written: " + c.notWritten);
        ASSERT_FALSE(f.ask.warnings.empty());
        EXPECT_EQ(f.ask.warnings.back(), "Not written:\n" + c.notWritten);
        if (f.v.makeStatus) {
            EXPECT_TRUE(Contains(f.Status(), "  Not written:\n  " + c.notWritten + "\n")) << f.Status();
        }
        const bool copyLost = c.notWritten.rfind("Batfile.dat", 0) == 0;
        for (const std::string& name : qwtest::FilesIn(f.out)) {
            EXPECT_FALSE(TempFiles::IsTemporaryName(name)) << name;
            EXPECT_FALSE(copyLost && name.size() > 4 && name.substr(name.size() - 4) == ".dat") << name;
        }
        EXPECT_TRUE(f.Has(c.written)) << c.written;
        EXPECT_EQ(qwtest::Exists(f.engine->StatusPath()), f.v.makeStatus == 1);
    }
}

// A card holding a sampling strategy: the default table in sector 0, two
// night tables (the second not used for recording), then a recording.
std::vector<CardSector> SampledCard(const std::string& version) {
    std::vector<CardSector> v{CardSector::Signature(40)};
    CardSector& sig = v[0];
    sig.At(64).U32(1).U32(3).U32((2024u << 16) | (6u << 8) | 1u).U32(0).U32(12).U32(2500).U32(720).U32(30);
    std::fill(sig.b.begin() + 96, sig.b.begin() + 384, 0);
    std::fill(sig.b.begin() + 96 + 72, sig.b.begin() + 96 + 84, 255);
    sig.b[96 + 84] = 120;
    CardSector used = CardSector::Table(1);
    used.At(64).U32(1).U32(7).U32((2024u << 16) | (6u << 8) | 1u).U32(1).U32(10).U32(2500).U32(600).U32(20);
    std::fill(used.b.begin() + 96, used.b.begin() + 384, 0);
    used.At(96 + 72).Put({255, 255, 90});
    CardSector unused = CardSector::Table(2);
    unused.At(64).U32(2).U32(1).U32((2024u << 16) | (6u << 8) | 2u).U32(0);
    std::fill(unused.b.begin() + 96, unused.b.begin() + 384, 0);
    v.push_back(used);
    v.push_back(unused);
    CardSector data = Sec(3, 1 * kHour);
    if (!version.empty()) data.Version(version);
    v.push_back(data.Record(0xF1, 1 * kHour).Interval(1000, 2));
    v.push_back(Sec(4, 2 * kHour).Record(0xF2, 2 * kHour + kSecond));
    v.resize(v.size() + 2);
    return v;
}

TEST(CardDownload, SamplingTablesGiveTheirReportsAndTheDataAfterThemIsRead) {
    const auto card = SampledCard("");
    Fixture f(card);
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_TRUE(f.ask.warnings.empty());

    // What the report operations give for sector 0 and the two nights.
    SamplingStrategy s;
    std::string report = s.BeginSignatureReport(card[0].b.data());
    for (std::string line; !(line = s.NextSignatureReportLine()).empty();) report += line;
    report += SamplingStrategy::FormatNightTableHeader();
    std::string table;
    for (int night = 0; night < 2; ++night) {
        const std::uint8_t* sector = card[static_cast<std::size_t>(night) + 1].b.data();
        report += s.FormatNightTableRow(night, sector);
        table += s.FormatSlotGrid(night, sector);
        for (std::string row; !(row = s.FormatSlotGridRow()).empty();) table += row;
    }
    const std::string gotReport = qwtest::ReadFile(f.out + "SamplingTableReport.txt");
    EXPECT_EQ(gotReport, report);
    EXPECT_EQ(qwtest::ReadFile(f.out + "SamplingTable.txt"), table);
    EXPECT_TRUE(Contains(gotReport, "  DAT offset of first data = 3 sectors\n"));
    EXPECT_TRUE(Contains(gotReport, "  1800 to 1902:00  Total  3720 secs"));
    EXPECT_TRUE(Contains(gotReport, "     2\t   Sunday\t"));
    EXPECT_TRUE(Contains(gotReport, "  No\t"));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2 * 26);

    // The check file is written at the end, from the card itself.
    const std::string check = qwtest::ReadFile(f.out + "SamplingTableCheck.txt");
    EXPECT_EQ(check.rfind("Key to Sampling Table graphic summaries\n", 0), 0u);
    EXPECT_TRUE(Contains(check, "Sampling data for Night Number 2\n"));

    // The recording after the tables is read.
    EXPECT_TRUE(Contains(f.Status(), "Restart\n"));
    EXPECT_TRUE(Contains(f.Status(), "  Data Ends\n"));
}

// Fault: recovery was offered only when sector 1 was free, so a card with
// sampling tables erased by mistake could never be read back; and a
// recovery decoded the card's whole free tail, a "Bad Sector" line for each
// never-written sector. The card is erased by Erase itself, then downloaded.
TEST(CardDownload, AnErasedCardIsRecoveredWhereverItsDataBeginUpToTheirEnd) {
    constexpr int kTail = 3000;  // never-written sectors after the data
    const struct {
        const char* name;
        std::vector<CardSector> card;
        std::uint64_t dataEnd;  // first sector after the data
    } cases[] = {{"tables", SampledCard(""), 5}, {"no tables", Recording(), 3}};
    for (const auto& c : cases) {
        std::vector<CardSector> card = c.card;
        card.resize(card.size() + kTail);
        Fixture before(card);
        CountingSink original;
        CardDownload first(before.v, before.ask, &original);
        EXPECT_EQ(first.Run(before.stop), "Finished") << c.name;
        ASSERT_GE(original.restarts, 1) << c.name;

        for (const bool recover : {false, true}) {
            Fixture f(card);
            std::atomic<int> stop{0};
            const CardEraser::Result erased = CardEraser::Erase(f.card, {}, stop, {});
            ASSERT_TRUE(erased.ok) << c.name << erased.message;
            f.ask.answer = [recover](const std::string&) { return recover ? DownloadAsker::kYes : DownloadAsker::kNo; };
            CountingSink sink;
            CardDownload engine(f.v, f.ask, &sink);
            EXPECT_EQ(engine.Run(f.stop), "Finished") << c.name;
            EXPECT_GE(f.ask.Count("CF card has been erased"), 1) << c.name;
            if (!recover) {
                EXPECT_EQ(sink.restarts, 0) << c.name;
                continue;
            }
            // Every restart and interval of the card before it was erased.
            EXPECT_EQ(sink.restarts, original.restarts) << c.name;
            EXPECT_EQ(sink.intervals, original.intervals) << c.name;
            EXPECT_EQ(engine.EndSector(), c.dataEnd) << c.name;
            const std::string status = qwtest::ReadFile(engine.StatusPath());
            EXPECT_FALSE(Contains(status, "Bad Sector")) << c.name;
            EXPECT_FALSE(Contains(status, "Bad Checksum")) << c.name;
            EXPECT_TRUE(Contains(status, "Erased data recovered up to sector " + std::to_string(c.dataEnd - 1) + "\n"))
                << c.name << status;
        }
    }
}

// The message line at the end of a download: the count of sectors read,
// then, for the devices that keep sampling tables, the check file; a check
// file that cannot be written says so and why.
TEST(CardDownload, TheEndShowsTheSectorsReadAndTheCheckFile) {
    const struct {
        const char* what;
        std::vector<CardSector> card;
        bool blockCheckFile;
        std::vector<std::string> lastMessages;
        std::string result;
    } cases[] = {
        {"no tables", Recording(), false, {"Valid Vireta sectors read = 2"}, "Finished"},
        {"tables",
         SampledCard(""),
         false,
         {"Valid Vireta sectors read = 4", "Writing sampling check file"},
         "Finished"},
        {"check file blocked",
         SampledCard(""),
         true,
         {"Valid Vireta sectors read = 4", "Writing sampling check file"},
         "Writing Sampling Check file failed !!; not written: SamplingTableCheck.txt: Cannot open LOG file for "
         "writing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.card);
        if (c.blockCheckFile) fs::create_directory(f.out + "SamplingTableCheck.txt");
        EXPECT_EQ(f.Run(), c.result);
        const std::vector<std::string>& m = f.ask.messages;
        ASSERT_GE(m.size(), c.lastMessages.size());
        EXPECT_EQ(std::vector<std::string>(m.end() - static_cast<std::ptrdiff_t>(c.lastMessages.size()), m.end()),
                  c.lastMessages);
    }
}

TEST(CardDownload, SamplingReportsAreOnlyForDevicesThatKeepTables) {
    Fixture f(SampledCard("V30000"));  // a KORVO, late model
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_FALSE(f.Has("SamplingTableReport.txt"));
    EXPECT_FALSE(f.Has("SamplingTable.txt"));
    EXPECT_FALSE(f.Has("SamplingTableCheck.txt"));
    EXPECT_TRUE(Contains(f.Status(), "Restart\n"));
}

}  // namespace
namespace {

// Voltage readings of two channels in three sectors, as the module writes
// them (a readings time, then one record per channel), through the whole
// download into Voltage.txt: one row per readings time with each channel's
// value, and "---" for a reading out of range.
TEST(CardDownload, VoltageRecordsOfTheCardGiveTheirValuesInVoltageTxt) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    v.push_back(
        Sec(1, kHour).Version("V30000").Id(0x0102030405060708ULL, "BAT01XYZ").Record(0xF1, kHour).Interval(1000, 2));
    const std::int32_t second[] = {12000, 11950, 250000};  // the last: 250 V, out of range
    for (std::uint32_t n = 2; n <= 4; ++n)
        v.push_back(Sec(n, kHour + n * kSecond)
                        .Interval(1000, 2)
                        .ReadingTime(kHour + n * kSecond)
                        .Voltage(0, 3300 - static_cast<std::int32_t>(n))
                        .Voltage(1, second[n - 2]));
    v.push_back(Sec(5, 2 * kHour).Record(0xF2, 2 * kHour));
    v.resize(v.size() + 2);
    Fixture f(v);
    f.v.makeVireta = 1;
    f.engine = std::make_unique<CardDownload>(f.v, f.ask);
    EXPECT_EQ(f.Run(), "Finished");
    EXPECT_EQ(qwtest::ReadFile(f.out + "Voltage.txt"),
              "DateTime\tVoltage1\tVoltage2\t\r\n"
              "2000/01/01 13:00:02\t3.298\t12.000\t\r\n"
              "2000/01/01 13:00:03\t3.297\t11.950\t\r\n"
              "2000/01/01 13:00:04\t3.296\t---\t\r\n");
    EXPECT_TRUE(Contains(f.Status(), "    Channel 2: Voltage= unavailable\n"));
}

}  // namespace
