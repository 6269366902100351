/*
 * Runs ZCAtester over small ZCA files, some intact and some damaged at known byte offsets, and
 * compares its lines, counters and histogram with values worked out beforehand. Most cases filter
 * the lines down to short periods, errors and the closing verdict, or look for one exact line
 * among all of them. Nonfatal errors are counted while the run goes on; a fatal one is the last
 * line written. Some cases run one tester several times, which also shows what a new run resets.
 */
#include "zca/ZCAtester.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "tests/support/ScratchDir.h"
#include "tests/support/FileBytes.h"
#include "tests/zca/ZcaTestSupport.h"
#include "zca/ZCAtestReport.h"

using namespace zcatest;
namespace fs = std::filesystem;

namespace {

// The quarter second makes the fraction visible in the reported start time, "00.250000".
const VRT64 kStart(2024, 7, 3, 21, 0, 0, 250000);

// 1000 records 200 us apart (five data blocks, 2..6), record 10 only 5 us
// after the one before.
std::string CleanFile(const std::string& path) {
    std::vector<Rec> r;
    // Times are running totals from the start: record 9 lies at 1800 us and record 10 at 1805. The
    // last is at 999 * 200 + 5 = 199805 us, the sum the report must show.
    int64_t t = 0;
    for (int i = 1; i <= 1000; ++i) {
        t += i == 10 ? 5 : 200;
        r.push_back({t, {1}});
    }
    return WriteZca(path, 1, kStart, r);
}

void Patch(const std::string& path, long offset, const std::string& bytes) {
    // Opening for both reading and writing keeps the existing contents, so only the given bytes
    // change and the file keeps its length.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> Findings(const ZCAtester& t) {
    std::vector<std::string> out;
    // rfind with position 0 tests for a prefix. Warnings and statistics are left out, so tests
    // that expect those use Has.
    for (const std::string& line : t.GetLines())
        if (line.rfind("NonFatal", 0) == 0 || line.rfind("Fatal", 0) == 0 || line.rfind("Short", 0) == 0 ||
            line.rfind("OK", 0) == 0)
            out.push_back(line);
    return out;
}

bool Has(const ZCAtester& t, const std::string& line) {
    for (const std::string& l : t.GetLines())
        if (l == line) return true;
    return false;
}

}  // namespace

TEST(ZCAtester, ReportsExactlyThePlantedFaults) {
    qwtest::ScratchDir dir("ztest");
    const std::string path = CleanFile(dir.File("night.zca"));
    {
        ZCAtester t;
        ASSERT_EQ(t.Run(path), ZCAtester::kCompleted);
        EXPECT_EQ(Findings(t), (std::vector<std::string>{"Short Period 5 in sector 2 record 10", "OK - no errors"}));
        EXPECT_EQ(t.GetRecords(), 1000);
        // Only data blocks count: the file has seven blocks, 0 to 6, and data starts at block 2.
        EXPECT_EQ(t.GetSectors(), 5);
        EXPECT_EQ(t.GetShortCount(), 1);
        EXPECT_EQ(t.GetWorstCase(), 5);
        EXPECT_TRUE(Has(t, "1 transitions under 10 us, lowest value = 5"));
        EXPECT_TRUE(Has(t, "Start Time = 20240703 2100 00.250000"));
        EXPECT_TRUE(Has(t, "Sum of all transitions = 0000 0000 00.199805"));
    }
    // The explicit length is needed because a string built from the literal alone would end at its
    // first zero byte.
    Patch(path, 3 * 512 + 32, std::string("\x07\x00\x00\x00", 4));  // block 3: 7 earlier records
    Patch(path, 5 * 512 + 36, "000001");                            // block 5: a time total 1 s too long...
    Patch(path, 6 * 512 + 8, "20240703210001");                     // block 6: starts a second late
    ZCAtester t;
    ASSERT_EQ(t.Run(path), ZCAtester::kCompleted);
    const auto f = Findings(t);
    // One short period, three nonfatal errors and the verdict. Each planted fault is reported once
    // and does not carry over into the blocks after it.
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], "Short Period 5 in sector 2 record 10");
    EXPECT_EQ(f[1], "NonFatal: PriorRecords reports 7, Found 232");
    // Only the part up to the seconds is compared, as the fraction was not patched.
    EXPECT_EQ(f[2].rfind("NonFatal: TotalTime reported in sector 5 = 0000 01.", 0), 0u) << f[2];
    EXPECT_EQ(f[3].rfind("NonFatal: Sector 6 reports start time of 20240703 2100 01.", 0), 0u) << f[3];
    EXPECT_EQ(f[4], "OK - 3 nonfatal errors");
    EXPECT_EQ(t.GetNonfatalErrors(), 3);
}

TEST(ZCAtester, ChannelsWithoutPositionWarnAndEachChannelIsSummed) {
    qwtest::ScratchDir dir("ztest");
    const std::string path =
        WriteZca(dir.File("array.zca"), 2, kStart, {{100, {1}}, {103, {2}}, {110, {1, 2}}, {400, {2}}});
    ZCAtester t;
    ASSERT_EQ(t.Run(path), ZCAtester::kCompleted);
    EXPECT_EQ(Findings(t), (std::vector<std::string>{"OK - no errors"}));
    EXPECT_TRUE(Has(t, "Warning: Channel 2 Latitude out of range ( = -500.00000) - continuing"));
    EXPECT_TRUE(Has(t, "Warning: Channel 1 Elevation out of range ( = -5000000.00) - continuing"));
    EXPECT_TRUE(Has(t, "Report for Channel 2"));
    EXPECT_TRUE(Has(t, "\tNumber of records = 3"));
    // Channel 1: intervals 100 and 10; channel 2: 103, 7 and 290.
    EXPECT_TRUE(Has(t, "\t1 transitions under 10 us, lowest value = 7"));
    // Intervals are taken within a channel, so the 3 us between the records at 100 and 103 do not
    // count. Channel 1's interval of exactly 10 does not either, since the limit is "under 10".
    EXPECT_EQ(t.GetShortCount(), 1);
    EXPECT_EQ(t.GetChannelStats()[1].sum.GetValue(), 110);
    EXPECT_EQ(t.GetChannelStats()[2].sum.GetValue(), 400);
}

TEST(ZCAtester, FatalFindingsEndTheRun) {
    qwtest::ScratchDir dir("ztest");
    const std::string empty = dir.File("empty.zca");
    {
        ZCAfile e;
        e.SetFileName(empty);
        e.AddChannel(ChannelData());
        ASSERT_EQ(e.Create(), 0);
        ASSERT_EQ(e.CloseWrite(), 0);
    }
    const std::string cut = CleanFile(dir.File("cut.zca"));
    // Blocks 0 to 3 stay whole and 100 bytes of block 4 remain.
    fs::resize_file(cut, 4 * 512 + 100);  // a part block at the end
    const std::string garbled = CleanFile(dir.File("garbled.zca"));
    Patch(garbled, 4 * 512 + 4, std::string("\x05\x00", 2));  // block 4 of an unknown kind
    // Records whose running time passes what 64 bits hold: at once, and only
    // as their deltas add up.
    const std::string huge = WriteDeltas(dir.File("huge.zca"), kStart, {INT64_MAX, INT64_MAX, INT64_MAX});
    // INT64_MAX / 2 twice is INT64_MAX - 1, so with the first 100 the third record passes the
    // limit by 99.
    const std::string adding = WriteDeltas(dir.File("adding.zca"), kStart, {100, INT64_MAX / 2, INT64_MAX / 2});

    struct Case {
        std::string path;
        const char* last;
    } cases[] = {
        {empty, "Fatal: File empty - terminating"},
        {dir.File("missing.zca"), "Fatal: LoadOpen failed - terminating"},
        {cut, "Fatal: LoadDataSector returned unexpected 0 - terminating"},
        {garbled, "Fatal: LoadDataSector failed - terminating"},
        {huge, "Fatal: Record time out of range @ sector 2 record 1"},
        {adding, "Fatal: Record time out of range @ sector 2 record 3"},
    };
    for (const Case& c : cases) {
        ZCAtester t;
        EXPECT_EQ(t.Run(c.path), ZCAtester::kFatal) << c.last;
        // Calling back() on an empty vector is undefined, so this has to end the test first.
        ASSERT_FALSE(t.GetLines().empty());
        EXPECT_EQ(t.GetLines().back(), c.last);
    }
}

TEST(ZCAtester, ReportKeepsEarlierRunsAndAStopAddsNothing) {
    qwtest::ScratchDir dir("ztest");
    const std::string path = CleanFile(dir.File("night.zca"));
    const std::string report = dir.File(ZCAtestReport::kName);
    EXPECT_EQ(ZCAtestReport::PathFor(path), report);
    ZCAtester t;
    t.SetMakeReport(true);
    ASSERT_EQ(t.Run(path), ZCAtester::kCompleted);
    const std::string first = qwtest::ReadFile(report);
    ASSERT_NE(first.find("Starting test on ZCAfile   " + path + "\n"), std::string::npos);
    ASSERT_EQ(t.Run(path), ZCAtester::kCompleted);
    // The second run is appended and its text is identical, so the report can hold nothing that
    // varies between runs, such as the time of testing.
    EXPECT_EQ(qwtest::ReadFile(report), first + first);

    std::atomic<bool> stop{false};
    t.SetStopFlag(&stop);
    // A progress call with done at 0 leaves the flag clear, so the run gets under way before it is
    // stopped.
    t.SetProgress([&](double done, double) { stop = done > 0; });
    EXPECT_EQ(t.Run(path), ZCAtester::kStopped);
    EXPECT_EQ(qwtest::ReadFile(report), first + first);
    // The same tester counted 1000 records in the runs before; a stopped run must not leave those
    // figures standing.
    EXPECT_EQ(t.GetRecords(), 0);
    EXPECT_EQ(t.GetSectors(), 0);
    EXPECT_EQ(t.GetChannels(), 0);
    EXPECT_EQ(t.GetLines().back(), "Stopped by user");
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".qwtmp"), std::string::npos);
}

TEST(ZCAtester, AReportThatCannotBeOpenedIsSaidOnceAndTheTestGoesOn) {
    qwtest::ScratchDir dir("ztest");
    const std::string path = CleanFile(dir.File("night.zca"));
    // A folder with the report's name keeps the report from being opened as a file.
    dir.Folder(ZCAtestReport::kName);
    ZCAtester t;
    t.SetMakeReport(true);
    int sunk = 0;
    t.SetLineSink([&](const std::string&) { ++sunk; });
    EXPECT_EQ(t.Run(path), ZCAtester::kCompleted);
    EXPECT_EQ(t.GetReportError(), "Cannot open error file");
    // The sink gets as many lines as GetLines holds; the report error is read through
    // GetReportError.
    EXPECT_EQ(sunk, int(t.GetLines().size()));
    EXPECT_EQ(t.GetLines().back(), "OK - no errors");
}

TEST(ZCAtester, NamesAFileInALongFolderWhole) {
    qwtest::ScratchDir dir("ztest");
    std::string folder;
    // Eight levels of 250 letters and a slash make 2008 characters, while each single name stays
    // within the 255 that common file systems allow.
    for (int i = 0; i < 8; ++i) folder += std::string(250, char('a' + i)) + "/";
    const std::string path = CleanFile(dir.File(folder + "night.zca"));
    ASSERT_GT(path.size(), 2000u);
    ZCAtester t;
    EXPECT_EQ(t.Run(path), ZCAtester::kCompleted);
    EXPECT_TRUE(Has(t, "Starting test on ZCAfile   " + path));
}

TEST(ZCAtester, HistogramCountsDecadesAndAnEmptyOneDrawsNoBars) {
    qwtest::ScratchDir dir("ztest");
    ZCAtester t(360);  // 40 columns a decade
    ASSERT_EQ(t.Run(CleanFile(dir.File("night.zca"))), ZCAtester::kCompleted);
    const auto& h = t.GetHistogram();
    ASSERT_EQ(h.size(), 368u);
    // log10(200) * 40 is 92.04, so the 999 ordinary intervals fall in column 92; log10(5) * 40 is
    // 27.96, which puts the short one in column 27.
    EXPECT_EQ(h[size_t(std::trunc(std::log10(200.0) * 40))], 999u);
    EXPECT_EQ(h[size_t(std::trunc(std::log10(5.0) * 40))], 1u);
    // With a largest count of 0 there is nothing to scale by, and the height must still be 0. One
    // of 999 at height 100 is about 0.1 and gives 0 too.
    EXPECT_EQ(ZCAtester::BarHeight(0, 0, 100), 0);
    EXPECT_EQ(ZCAtester::BarHeight(999, 999, 100), 100);
    EXPECT_EQ(ZCAtester::BarHeight(1, 999, 100), 0);
}
