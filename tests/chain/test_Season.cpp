// A season's data followed through both programs' engines, the way a
// researcher's nights go: a card of several nights with GPS fixes is
// downloaded by the card reader (a folder per night, the GPS text file
// beside them); the recordings are batch-scanned with a filter, the files
// that pass are labelled, the labels counted per night, the recordings given
// their positions from the download's GPS file and a GPX file made of them.
// Last, an array recording of the same season goes through "Output Delays"
// and the tracker. Every step reads what the step before wrote, and the
// counts must agree from the card to the last file. A season recorded at
// the division ratios its card names goes the same way to the label
// counts, and the card downloaded after it keeps its own ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cardreader/CardDownload.h"
#include "cardreader/DownloadRecorder.h"
#include "filtering/FileFilterRunner.h"
#include "filtering/VRscanRun.h"
#include "formats/ZCAfile.h"
#include "formats/vyrFile.h"
#include "positions/GpsFileMaker.h"
#include "positions/GpsIntegration.h"
#include "tests/support/CardImage.h"
#include "tests/support/ExampleRecordings.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/zca/ui/ArrayTrackerSupport.h"
#include "tools/LabelCounting.h"
#include "zca/ZcaArrayExports.h"
#include "zca/ZcaFrequencyLayout.h"

namespace {

using qwtest::CardSector;
namespace fs = std::filesystem;

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Module times count from 2000-01-01 12:00:00. The season's nights start at
// 21:00 on 1, 2 and 3 January 2000.
std::int64_t NightStart(int night) { return night * kDay + 9 * kHour; }

// Intervals of the divided signal (us) at ratio 8: 50 us is 80 kHz, 89 us
// 44.9 kHz.
constexpr std::uint32_t kHigh = 50, kLow = 89;
constexpr int kDotsPerCall = 30;
constexpr std::int64_t kCallGap = 50'000;       // from one call's end to the next
constexpr std::int64_t kFileGap = 8 * kSecond;  // silence that ends a recording
constexpr int kCallsPerFile = 3;

struct Asker : DownloadAsker {
    std::vector<std::string> questions, warnings;
    int Ask(const std::string& text, Buttons) override {
        questions.push_back(text);
        return kYes;
    }
    void Warn(const std::string& text) override { warnings.push_back(text); }
    void Message(const std::string&) override {}
};

// Interval codes of the shortest form.
CardSector& Gap(CardSector& s, std::int64_t us) {
    const int bytes = us < (1 << 12) ? 2 : us < (1 << 19) ? 3 : us < (1 << 26) ? 4 : 5;
    return s.Interval(static_cast<std::uint32_t>(us), bytes);
}

// One call of a steady frequency: an interval code, then changes of +0.
CardSector& Call(CardSector& s, std::uint32_t interval) {
    s.Interval(interval, 2);
    for (int i = 1; i < kDotsPerCall; ++i) s.Put({0x00});
    return s;
}

// A GPS fix sector at module time t (the module's clock and the fix agree),
// at 52.5 N + night/100, 1.25 W.
CardSector Fix(std::uint32_t number, std::int64_t t, int night) {
    const VRT64 when = VRT64(2000, 1, 1, 12, 0, 0, 0) + t;
    char date[32], position[64];
    std::snprintf(date, sizeof date, "%02d%02d%02d", when.GetDay(), when.GetMonth(), when.GetYear() % 100);
    std::snprintf(position, sizeof position, "%02d%02d%02d.00,52%02d.0000N00115.0000W52,12.5 ", when.GetHour(),
                  when.GetMinute(), when.GetSecond(), 30 + night);
    std::string text = position;
    text.resize(40, ' ');
    return CardSector::GpsV1(number, t, t, "WGS 84", date, text);
}

// What the season holds: per night, the kinds of its recordings in order
// (true: high calls, which the filter passes).
const std::vector<std::vector<bool>> kSeason = {
    {true, false, true, true},
    {false, true},
    {true, true, false, false, true},
};

// How many recordings the season holds (only those of high calls).
int SeasonFiles(bool onlyHigh) {
    int n = 0;
    for (const auto& night : kSeason)
        for (const bool high : night) n += high || !onlyHigh;
    return n;
}

// Writes data sectors one after the other, each opened with the clock
// record of the data time it starts at.
struct DataSectors {
    std::vector<CardSector>& v;
    std::uint32_t& n;
    std::int64_t t = 0;  // data time (us after the module's epoch)
    CardSector s;
    bool open = false;

    void Start(std::int64_t at) {
        Close();
        t = at;
        s = CardSector::Data(n++, 0xFF, false).At(6).Record(0xF6, t);
        open = true;
    }
    void Close() {
        if (open) v.push_back(s);
        open = false;
    }
    // Room for `bytes` more, in the next sector when this one is full.
    CardSector& Room(int bytes) {
        if (s.pos + bytes > 500) Start(t);
        return s;
    }
    void Call(std::uint32_t interval) {
        ::Call(Room(kDotsPerCall + 2), interval);
        t += kDotsPerCall * interval;
    }
    void Silence(std::int64_t us) {
        Gap(Room(5), us);
        t += us;
    }
};

// The card: signature, then per night a fix before the first call, the
// data sectors with a restart, the ID, the recordings and the data end,
// and a fix after the last call. With `ratios`, each night's restart is
// followed by the module's division ratio record, and the calls are
// recorded at that ratio (the same frequencies, longer intervals).
std::vector<CardSector> SeasonCard(const std::vector<int>& ratios = {}) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    std::uint32_t n = 1;
    for (std::size_t night = 0; night < kSeason.size(); ++night) {
        const std::int64_t t0 = NightStart(static_cast<int>(night));
        v.push_back(Fix(n++, t0 - kMinute, static_cast<int>(night)));
        DataSectors d{v, n, 0, CardSector{}, false};
        d.Start(t0);
        d.s.Version("V30000").Record(0xF1, t0);
        const int ratio = ratios.empty() ? 8 : ratios[night];
        if (!ratios.empty()) d.s.Put({0xFA, 0x01, ratio, 0xFF});
        d.s.Id(0x0102030405060708ULL, "SEASON01");
        for (const bool high : kSeason[night]) {
            for (int c = 0; c < kCallsPerFile; ++c) {
                d.Call(static_cast<std::uint32_t>((high ? kHigh : kLow) * ratio / 8));
                d.Silence(kCallGap);
            }
            d.Silence(kFileGap);
        }
        d.Room(10).Record(0xF2, d.t);
        d.Close();
        // A fix on a whole second, as a receiver gives them.
        v.push_back(Fix(n++, (d.t / kSecond + 60) * kSecond, static_cast<int>(night)));
    }
    v.resize(v.size() + 1);  // a free sector ends the data
    return v;
}

// Recordings of a folder tree by folder (relative to the root).
std::map<std::string, std::vector<std::string>> RecordingsByFolder(const std::string& root) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || !GpsIntegration::IsRecordingName(e.path().filename().string())) continue;
        out[fs::relative(e.path().parent_path(), root).string()].push_back(e.path().string());
    }
    for (auto& [folder, files] : out) std::sort(files.begin(), files.end());
    return out;
}

int CountLines(const std::string& text, const std::string& start) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.rfind(start, 0) == 0;
    return n;
}

int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The card reader's options for a season: ZC files in a folder per night.
PontrixDlgValues SeasonValues(const std::string& card, const std::string& out) {
    PontrixDlgValues v;
    v.filePath = card;
    v.batCallPath = out;
    v.timeZone = "0";
    v.makeVireta = 1;
    v.makeZCA = 0;
    v.doSaveDataFile = 0;
    v.doFolderPerNight = 1;
    return v;
}

// The card reader's download with the recording outputs of its run;
// the message it ends with.
std::string Download(PontrixDlgValues& v, Asker& ask, DownloadRecorder& recorder) {
    std::atomic<int> stop{0};
    return CardDownload(v, ask, &recorder).Run(stop);
}

// What the analysis program makes of a download's recordings (folders
// of `written` below `out`): the batch scan with a filter that passes the
// high calls only, the files that pass marked and labelled, and the
// labels counted per night from the night folders.
struct AnalysisCounts {
    int scanned = 0, unread = 0, scanPassed = 0;
    int vmlCalls = -1;  // calls in the measures file
    int passed = 0, labelled = 0, counted = 0, nights = 0;
    std::string table;  // the label counts
};

void ScanMarkAndCount(qwtest::ScratchDir& dir, const std::string& out,
                      const std::map<std::string, std::vector<std::string>>& written, AnalysisCounts& c) {
    // The batch scan of the download's tree.
    const std::string filter = dir.File("filters/high.vrf");
    qwtest::WriteFile(filter, "smooth= 64\r\nuseFmax= 1\r\nminFmax= 70000000\r\n");
    VRscanSettings st;
    st.inTree = out;
    st.useFilter = 1;
    st.filterFile = filter;
    st.outSpec = dir.Folder("scan") + "/S";
    st.outType = VRscanSettings::kMeasures | VRscanSettings::kList | VRscanSettings::kFolders;
    VRscanRun scan;
    ASSERT_EQ(scan.Run(st), VRscanRun::Outcome::Done) << scan.GetMessage();
    c.scanned = scan.GetFilesScanned();
    c.unread = scan.GetUnreadCount();
    c.scanPassed = scan.GetFilesPassed();
    // The measures file has a line per call that passed, under its folder's heading.
    for (const std::string& path : scan.GetOutputPaths())
        if (path.size() > 8 && path.compare(path.size() - 8, 8, "_VML.txt") == 0)
            c.vmlCalls = CountOf(qwtest::ReadFile(path), ".zc\t");

    // The files that pass are marked and labelled.
    FileFilterRunner runner;
    runner.SetFilterSpec(filter);
    for (const auto& [folder, names] : written)
        for (const std::string& path : names) {
            runner.SetFilePath(path);
            const int calls = runner.Run();
            ASSERT_GE(calls, 0) << path << ": " << runner.GetRunError();
            if (calls == 0) continue;
            ++c.passed;
            vyrFile header;
            ASSERT_EQ(header.OpenHeader(runner.GetFolder(), "", runner.GetName()), 1) << path;
            header.AddSpeciesCode("Pipi");
            ASSERT_EQ(header.UpdateHeaderInFile(), 1) << path;
            ++c.labelled;
        }

    // The labels counted per night from the night folders.
    LabelCountOptions lo;
    lo.startFolder = out;
    lo.levels = 1;
    lo.format = LabelCountOptions::kNight;
    ASSERT_TRUE(LabelCounting().Run(lo, c.table));
    c.nights = CountLines(c.table, "") - 1;
    std::istringstream in(c.table);
    std::string line;
    std::getline(in, line);  // titles
    while (std::getline(in, line)) {
        if (line.find("Pipi") == std::string::npos) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        c.counted += std::stoi(line.substr(line.rfind('\t') + 1));
    }
}

TEST(Season, CardToPositionsCountsAgreeAtEveryStep) {
    qwtest::ScratchDir dir{"season"};
    const int files = SeasonFiles(false), highFiles = SeasonFiles(true);

    // 1. The card reader downloads the card: a folder per night.
    const std::string card = dir.File("card/SEASON.DAT");
    qwtest::WriteCardImage(card, SeasonCard());
    const std::string out = dir.Folder("download") + "/";
    PontrixDlgValues v = SeasonValues(card, out);
    Asker ask;
    DownloadRecorder recorder;
    ASSERT_EQ(Download(v, ask, recorder), "Finished");
    EXPECT_TRUE(ask.warnings.empty());
    const auto written = RecordingsByFolder(out);
    ASSERT_EQ(written.size(), kSeason.size());
    int writtenCount = 0;
    std::size_t night = 0;
    for (const auto& [folder, names] : written) {
        EXPECT_EQ(names.size(), kSeason[night].size()) << folder;
        writtenCount += static_cast<int>(names.size());
        // The night's first recording starts with its first call: the fixes
        // agree with the module's clock, so no correction moves it.
        vyrFile first;
        ASSERT_EQ(first.OpenHeader(out + folder + "/", "", fs::path(names.front()).filename().string()), 1);
        const VRT64 nightStart = VRT64(2000, 1, 1, 12, 0, 0, 0) + NightStart(static_cast<int>(night));
        EXPECT_GE(first.GetStartTime(), nightStart) << folder;
        EXPECT_LE(first.GetStartTime(), nightStart + std::int64_t{kDotsPerCall} * kLow) << folder;
        ++night;
    }
    ASSERT_EQ(writtenCount, files);
    ASSERT_TRUE(fs::is_regular_file(out + "gps.txt"));

    // 2. QuenfelW scans the download's tree with a filter that passes the
    // high calls only; 3. the files that pass are marked and labelled; 4.
    // the labels are counted per night from the night folders.
    AnalysisCounts counts;
    ScanMarkAndCount(dir, out, written, counts);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(counts.scanned, files);
    EXPECT_EQ(counts.unread, 0);
    EXPECT_EQ(counts.scanPassed, highFiles);
    EXPECT_EQ(counts.vmlCalls, highFiles * kCallsPerFile);
    EXPECT_EQ(counts.passed, highFiles);
    EXPECT_EQ(counts.labelled, highFiles);
    EXPECT_EQ(counts.nights, static_cast<int>(kSeason.size())) << counts.table;
    EXPECT_EQ(counts.counted, highFiles) << counts.table;

    // 5. Positions from the download's GPS file into every recording: the
    // integration takes the download folder as the card reader left it
    // (gps.txt beside the night folders); then one GPX file per night with
    // a waypoint per recording.
    GpsIntegration gi;
    gi.hooks.markEarly = [](int, VRT64) { return false; };
    gi.hooks.markLate = [](int, VRT64) { return false; };
    ASSERT_EQ(gi.LoadGps(GpsIntegration::FindGpsFile(out)), 0);
    gi.ReadRecordings(out);
    EXPECT_TRUE(gi.unreadable.empty());
    EXPECT_EQ(gi.recordings.size(), static_cast<std::size_t>(files));
    ASSERT_EQ(gi.WritePositions(out), 0) << gi.messageText;
    EXPECT_TRUE(gi.failed.empty());
    const int positioned = gi.written;
    int waypoints = 0;
    for (const auto& [folder, names] : written) {
        const std::string nightFolder = out + folder + "/";
        for (const std::string& path : names) {
            vyrFile header;
            ASSERT_EQ(header.OpenHeader(nightFolder, "", fs::path(path).filename().string()), 1);
            EXPECT_TRUE(header.HasPosition()) << path;
        }
        GpsFileMaker maker;
        ASSERT_EQ(maker.Run(nightFolder, 0), GpsFileMaker::Done) << maker.messageText;
        EXPECT_EQ(CountOf(qwtest::ReadFile(GpsFileMaker::OutputPath(nightFolder)), "<wpt "), maker.waypointCount);
        waypoints += maker.waypointCount;
    }
    EXPECT_EQ(positioned, files);
    EXPECT_EQ(waypoints, files);

    // 6. An array recording of the pond the same season: its calls through
    // "Output Delays" and the tracker give one bat position each.
    using namespace arraytotracker;
    const Array array(dir.File("array/pond_Array.txt"));
    const std::vector<Point> bats = {array.bat, {1.7, 1.9, 3.1}, {1.35, 2.2, 2.9}, {1.5, 2.1, 3.05}};
    ChannelDots dots;
    for (std::size_t n = 0; n < bats.size(); ++n) {
        const std::int64_t te = 1'000'000 + static_cast<std::int64_t>(n) * 500'000;
        Tone(dots, 1, te, 100, 10);  // the sync tone at each emission
        for (int k = 3; k <= 8; ++k) Tone(dots, k, te + array.Travel(bats[n], k), 80, 20);
    }
    const std::string zca = arraytotracker::WriteZca(dir.File("array/pond.zca"), VRT64(2000, 1, 2, 22, 0, 0, 0), dots);
    ASSERT_FALSE(zca.empty());
    ZCAfile recording;
    recording.SetFileName(zca);
    ASSERT_EQ(recording.Open(), 1);
    const auto layout = ZcaFrequencyLayout::Make(10'000'000, 200'000'000, true, 200, recording);
    ZcaPassContext pass{&recording, 0, nullptr, {}};
    ASSERT_EQ(ZcaArrayExports::ExportTdoa(pass, layout), ZcaArrayExports::Success);
    recording.Close();
    const auto fixes = SolveFixes(array, ZcaArrayExports::TdoaPath(zca), dir.File("array/pond_Bats.txt"));
    ASSERT_EQ(fixes.size(), bats.size());
    for (std::size_t n = 0; n < bats.size(); ++n) {
        const auto b = Fields(fixes[n]);
        ASSERT_EQ(b.size(), 15u) << fixes[n];
        EXPECT_NEAR(std::stod(b[5]), bats[n].x, 0.02) << n;
        EXPECT_NEAR(std::stod(b[6]), bats[n].y, 0.02) << n;
        EXPECT_NEAR(std::stod(b[7]), bats[n].z, 0.02) << n;
    }

    std::printf(
        "season: %d calls on the card, %d files written, %d scanned, %d calls measured, %d passed, "
        "%d labelled, %d counted, %d positions, %d waypoints; array: %zu calls, %zu bat positions\n",
        files * kCallsPerFile, writtenCount, counts.scanned, counts.vmlCalls, counts.passed, counts.labelled,
        counts.counted, positioned, waypoints, bats.size(), fixes.size());
}

// The module records each night at the division ratio its record after the
// restart names, and every recording and ZCA file of the night must carry
// it: the frequencies the scan, the filter and the label counts see depend
// on it. The card's ratio is the card's own: the dialog's value stays, and
// the next card, written without a ratio record at the dialog's 8, is
// downloaded at 8.
TEST(Season, EachNightsRecordingsCarryTheCardsDivisionRatio) {
    qwtest::ScratchDir dir{"seasonratio"};
    const std::vector<int> ratios = {16, 8, 16};
    const int files = SeasonFiles(false), highFiles = SeasonFiles(true);

    const std::string card = dir.File("card/SEASON.DAT");
    qwtest::WriteCardImage(card, SeasonCard(ratios));
    const std::string out = dir.Folder("download") + "/";
    PontrixDlgValues v = SeasonValues(card, out);
    v.makeZCA = 1;
    v.zcaType = 0;  // Raw
    Asker ask;
    DownloadRecorder recorder;
    ASSERT_EQ(Download(v, ask, recorder), "Finished");
    EXPECT_TRUE(ask.warnings.empty());
    EXPECT_EQ(v.autoDivRat, 8);
    const auto written = RecordingsByFolder(out);
    ASSERT_EQ(written.size(), kSeason.size());
    std::size_t night = 0;
    for (const auto& [folder, names] : written) {
        EXPECT_EQ(names.size(), kSeason[night].size()) << folder;
        for (const std::string& path : names) {
            vyrFile header;
            ASSERT_EQ(header.OpenHeader(out + folder + "/", "", fs::path(path).filename().string()), 1) << path;
            EXPECT_EQ(header.GetDivRatio(), ratios[night]) << path;
        }
        ++night;
    }
    // One ZCA file a night, named after its start.
    std::vector<std::string> zcaFiles;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ".zca") zcaFiles.push_back(e.path().string());
    std::sort(zcaFiles.begin(), zcaFiles.end());
    ASSERT_EQ(zcaFiles.size(), kSeason.size());
    for (std::size_t n = 0; n < zcaFiles.size(); ++n) {
        ZCAfile zca;
        zca.SetFileName(zcaFiles[n]);
        ASSERT_EQ(zca.Open(), 1) << zcaFiles[n];
        EXPECT_EQ(zca.GetDivisionRatio(1), ratios[n]) << zcaFiles[n];
        zca.Close();
    }

    AnalysisCounts counts;
    ScanMarkAndCount(dir, out, written, counts);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(counts.scanned, files);
    EXPECT_EQ(counts.scanPassed, highFiles);
    EXPECT_EQ(counts.vmlCalls, highFiles * kCallsPerFile);
    EXPECT_EQ(counts.passed, highFiles);
    EXPECT_EQ(counts.labelled, highFiles);
    EXPECT_EQ(counts.counted, highFiles) << counts.table;

    // The next card: the example card, as the README has it.
    qwtest::ExampleRecordings made;
    ASSERT_EQ(qwtest::MakeExampleRecordings(dir.path() + "examples/", &made), "");
    v.filePath = made.cardImage;
    v.batCallPath = dir.Folder("example") + "/";
    ASSERT_EQ(Download(v, ask, recorder), "Finished");
    int exampleFiles = 0;
    for (const auto& [folder, names] : RecordingsByFolder(v.batCallPath))
        for (const std::string& path : names) {
            vyrFile header;
            ASSERT_EQ(header.OpenHeader(v.batCallPath + folder + "/", "", fs::path(path).filename().string()), 1);
            EXPECT_EQ(header.GetDivRatio(), 8) << path;
            ++exampleFiles;
        }
    EXPECT_GT(exampleFiles, 0);
    for (const auto& e : fs::directory_iterator(v.batCallPath))
        if (e.path().extension() == ".zca") {
            ZCAfile zca;
            zca.SetFileName(e.path().string());
            ASSERT_EQ(zca.Open(), 1);
            EXPECT_EQ(zca.GetDivisionRatio(1), 8) << e.path();
            zca.Close();
        }
}

}  // namespace
