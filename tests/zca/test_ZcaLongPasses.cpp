// Activity-map generation and the array exports on small ZCA files whose
// dots are placed by hand; the expected scores and lines are worked out
// from the rules, not from the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "ZcaTestSupport.h"
#include "platform/CpuFeatures.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "zca/ActivityMapGenerator.h"
#include "zca/MapFile.h"
#include "zca/ZcaArrayExports.h"
#include "zca/ZcaFrequencyLayout.h"

namespace fs = std::filesystem;
using zcatest::Rec;

namespace {

const VRT64 kStart(2024, 7, 3, 22, 0, 30, 0);

// Records from (time after the start, channel) dots; dots at one time share
// a record.
std::vector<Rec> Records(const std::vector<std::pair<int64_t, int>>& dots) {
    std::map<int64_t, std::vector<int>> at;
    for (const auto& [t, c] : dots) at[t].push_back(c);
    std::vector<Rec> out;
    for (auto& [t, cs] : at) out.push_back({t, cs});
    return out;
}

// Linear 0..100 kHz over 100 rows: a dot of f kHz lies on row
// trunc(100.5 - f); with division ratio 8 a span of D us is 8000 / D kHz.
ZcaFrequencyLayout Linear100(const ZCAfile& f) { return ZcaFrequencyLayout::Make(0, 100'000'000, false, 100, f); }

struct Map {
    int rows = 0, columns = 0;
    VRT64 start, end;
    std::vector<std::vector<int64_t>> cells;
};

Map ReadMap(const std::string& path) {
    Map m;
    MapFile f;
    f.SetPath(path);
    if (f.OpenRead() != 1) return m;
    m.rows = f.GetRowCount();
    m.columns = f.GetColumnCount();
    m.start = f.GetAxis(MapFile::RowAxis).start;
    m.end = f.GetAxis(MapFile::RowAxis).end;
    std::vector<uint8_t> b(size_t(m.columns) * 4);
    for (int r = 0; r < m.rows; ++r) {
        EXPECT_EQ(f.ReadCells(MapFile::S32, b.data(), r, 0, m.columns - 1), 1);
        m.cells.emplace_back();
        for (int c = 0; c < m.columns; ++c) m.cells.back().push_back(MapFile::CellValue(MapFile::S32, b.data(), c));
    }
    return m;
}

}  // namespace

TEST(ActivityMapGenerator, MapPathAndFrequencyRows) {
    EXPECT_EQ(ActivityMapGenerator::MapPathFor("/d/n.1/Pond.zca"), "/d/n.1/Pond_FREQNIGHT.vrm");
    EXPECT_EQ(ActivityMapGenerator::MapPathFor("/d/n.1/Pond"), "/d/n.1/Pond_FREQNIGHT.vrm");
    ZcaFrequencyLayout lin;
    lin.fmin = 0;
    lin.fmax = 100'000'000;
    lin.plotHeight = 100;
    EXPECT_EQ(lin.IntervalToRow(1000, 8), 92);  // 8 kHz
    EXPECT_EQ(lin.IntervalToRow(1200, 8), 93);  // 6.67 kHz
    ZcaFrequencyLayout log = lin;
    log.isLog = true;
    log.fmin = 10'000'000;                                    // one decade 10..100 kHz over 100 rows
    EXPECT_EQ(log.IntervalToRow(80, 8), 0);                   // 100 kHz: top row
    EXPECT_EQ(log.IntervalToRow(800, 8), 100);                // 10 kHz: bottom row
    EXPECT_EQ(log.IntervalToRow(8e9 / 31.6227766e6, 8), 50);  // half way up the decade
    ZcaFrequencyLayout bad = log;
    bad.fmin = 0;
    EXPECT_FALSE(bad.IsValid());
}

// The middle of three binned dots scores 10 x (1 - 4e/D), rounded, into its
// own bin, and nothing when it lies more than a quarter span off; every
// channel counts.
TEST(ActivityMapGenerator, ScoresOfRegularDots) {
    struct Case {
        int64_t x;  // where the fifth dot lies after the fourth
        int64_t cell92, otherBin, other;
    };
    // Dots (ch 1 and ch 2 alike) at 500, 1000, 1500, 2000, 2000 + x, 3000.
    // Dots 3 and 4 have span 1000 (row 92). Dot 5 (span 500 + x) scores
    // into dot 4's bin; dot 6 (span 1000, e = |x - 500|) into dot 5's bin.
    const Case cases[] = {
        {500, 20, 92, 0},  // both regular: 10 + 10
        {700, 7, 93, 2},   // dot 5: e 100 of 1200 -> 7; dot 6: e 200 -> 2
        {750, 6, 94, 0},   // dot 6: e a quarter span -> adds 0
        {760, 6, 94, 0},   // dot 6: beyond a quarter span -> nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        qwtest::ScratchDir dir;
        std::vector<std::pair<int64_t, int>> dots;
        for (int ch : {1, 2})
            for (int64_t t : {int64_t(500), int64_t(1000), int64_t(1500), int64_t(2000), 2000 + c.x, int64_t(3000)})
                dots.push_back({t, ch});
        const std::string zca = zcatest::WriteZca(dir.File("a.zca"), 2, kStart, Records(dots));
        ZCAfile f;
        f.SetFileName(zca);
        ASSERT_EQ(f.Open(), 1);
        ActivityMapGenerator g;
        const std::string path = ActivityMapGenerator::MapPathFor(zca);
        ASSERT_EQ(g.Generate(f, Linear100(f), path), ActivityMapGenerator::Done);
        const Map m = ReadMap(path);
        ASSERT_EQ(m.rows, 1);
        ASSERT_EQ(m.columns, 100);
        std::vector<int64_t> want(100, 0);
        want[92] += 2 * c.cell92;
        want[size_t(c.otherBin)] += 2 * c.other;
        EXPECT_EQ(m.cells[0], want);
    }
}

// A dot outside the accepted range has no bin: neither it nor the next two
// dots of its channel score.
TEST(ActivityMapGenerator, DotOutsideTheRangeBreaksTheRun) {
    qwtest::ScratchDir dir;
    std::vector<std::pair<int64_t, int>> dots;
    int64_t t = 0;
    for (int i = 0; i < 6; ++i) dots.push_back({t += 500, 1});  // scores at dots 5, 6: 20
    dots.push_back({t += 5000, 1});                             // span 5500: beyond 2666 us
    for (int i = 0; i < 4; ++i) dots.push_back({t += 500, 1});  // spans 5500, 1000, 1000, 1000
    const std::string zca = zcatest::WriteZca(dir.File("b.zca"), 2, kStart, Records(dots));
    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    ActivityMapGenerator g;
    ASSERT_EQ(g.Generate(f, Linear100(f), dir.File("b.vrm")), ActivityMapGenerator::Done);
    const Map m = ReadMap(dir.File("b.vrm"));
    ASSERT_EQ(m.rows, 1);
    // After the gap only the last dot scores (10, into the third dot after
    // the gap: row 92).
    EXPECT_EQ(m.cells[0][92], 20 + 10);
}

// One row per minute from the first record's minute to the last one's, the
// last minute included; a minute without records is a row of zeros; the
// record that crosses a minute scores into the minute it ends.
TEST(ActivityMapGenerator, MinuteRows) {
    qwtest::ScratchDir dir;
    std::vector<std::pair<int64_t, int>> dots;
    // 22:00:30 + 29.997501 s ..: a run whose last record crosses 22:01:00.
    for (int i = 0; i <= 5; ++i) dots.push_back({29'997'501 + 500 * i, 1});
    // 22:03:10: six regular dots in minute 22:03 (two scores).
    for (int i = 0; i <= 5; ++i) dots.push_back({160'000'000 + 500 * i, 1});
    const std::string zca = zcatest::WriteZca(dir.File("c.zca"), 2, kStart, Records(dots));
    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    std::atomic<bool> stop{true};  // left set by earlier work: cleared at the start
    std::vector<int> progress;
    ActivityMapGenerator g;
    ASSERT_EQ(g.Generate(f, Linear100(f), dir.File("c.vrm"), &stop, [&](int r, int) { progress.push_back(r); }),
              ActivityMapGenerator::Done);
    const Map m = ReadMap(dir.File("c.vrm"));
    EXPECT_EQ(m.start, VRT64(2024, 7, 3, 22, 0, 0, 0));
    EXPECT_EQ(m.end, VRT64(2024, 7, 3, 22, 3, 0, 0));
    ASSERT_EQ(m.rows, 4);
    EXPECT_EQ(m.cells[0][92], 20);  // the crossing record's score counts for 22:00
    EXPECT_EQ(m.cells[1], std::vector<int64_t>(100, 0));
    EXPECT_EQ(m.cells[2], std::vector<int64_t>(100, 0));
    EXPECT_EQ(m.cells[3][92], 20);  // the minute still being filled at the end
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4}));
}

// Two nights in one data block: the block's span of more than a day is
// written modulo a day, so the file's end time is a day short. Every minute
// the data pass still gets its row, the second night's call is mapped, and
// the axis ends at the last row's minute.
TEST(ActivityMapGenerator, DataPastAnEndTimeShortByDays) {
    qwtest::ScratchDir dir;
    std::vector<std::pair<int64_t, int>> dots;
    for (int i = 0; i <= 5; ++i) dots.push_back({29'997'501 + 500 * i, 1});  // crosses 22:01 on the first night
    const int64_t nextNight = 24LL * 3600 * 1'000'000 + 4 * 60'000'000;      // 22:04:30 a day later
    for (int i = 0; i <= 5; ++i) dots.push_back({nextNight + 500 * i, 1});
    const std::string zca = zcatest::WriteZca(dir.File("g.zca"), 2, kStart, Records(dots));
    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    ASSERT_EQ(f.GetEndTime(), VRT64(2024, 7, 3, 22, 4, 30, 2500));  // a day short
    std::vector<int> progress;
    ActivityMapGenerator g;
    ASSERT_EQ(g.Generate(f, Linear100(f), dir.File("g.vrm"), nullptr, [&](int r, int) { progress.push_back(r); }),
              ActivityMapGenerator::Done);
    const Map m = ReadMap(dir.File("g.vrm"));
    const int rows = 24 * 60 + 5;  // 22:00 on the first night to 22:04 on the next
    ASSERT_EQ(m.rows, rows);
    EXPECT_EQ(m.start, VRT64(2024, 7, 3, 22, 0, 0, 0));
    EXPECT_EQ(m.end, VRT64(2024, 7, 4, 22, 4, 0, 0));
    EXPECT_EQ(m.cells[0][92], 20);
    for (int r = 1; r < rows - 1; ++r) ASSERT_EQ(m.cells[size_t(r)], std::vector<int64_t>(100, 0)) << r;
    EXPECT_EQ(m.cells[size_t(rows - 1)][92], 20);
    EXPECT_EQ(progress.size(), size_t(rows));
}

// Stop within a gap of days between two records ends the run at once, not
// after the gap's thousands of empty rows.
TEST(ActivityMapGenerator, StopEndsALongGapOfEmptyMinutes) {
    qwtest::ScratchDir dir;
    const int64_t threeDays = 3LL * 24 * 3600 * 1'000'000;
    const std::string zca = zcatest::WriteZca(dir.File("gap.zca"), 2, kStart, Records({{1'000, 1}, {threeDays, 1}}));
    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    std::atomic<bool> stop{false};
    int rows = 0;
    ActivityMapGenerator g;
    EXPECT_EQ(g.Generate(f, Linear100(f), dir.File("gap.vrm"), &stop,
                         [&](int r, int) {
                             rows = r;
                             if (r == 10) stop = true;
                         }),
              ActivityMapGenerator::Stopped);
    EXPECT_EQ(rows, 10);
}

TEST(ActivityMapGenerator, StopLeavesTheOldMap) {
    qwtest::ScratchDir dir;
    std::vector<std::pair<int64_t, int>> dots;
    for (int i = 1; i <= 400; ++i) dots.push_back({int64_t(i) * 1'000'000, 1});
    const std::string zca = zcatest::WriteZca(dir.File("d.zca"), 2, kStart, Records(dots));
    const std::string path = dir.Write("d_FREQNIGHT.vrm", "old map");
    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    std::atomic<bool> stop{false};
    ActivityMapGenerator g;
    EXPECT_EQ(g.Generate(f, Linear100(f), path, &stop, [&](int, int) { stop = true; }), ActivityMapGenerator::Stopped);
    EXPECT_EQ(qwtest::ReadFile(path), "old map");
    ZcaFrequencyLayout none = Linear100(f);
    none.plotHeight = 0;
    EXPECT_EQ(g.Generate(f, none, path), ActivityMapGenerator::BadLayout);
    // A data block whose date cannot be read (month 66, hour 99): no time
    // to map.
    std::vector<std::pair<int64_t, int>> brief;
    for (int i = 1; i <= 20; ++i) brief.push_back({int64_t(i) * 7'000, 1});
    const std::string bad = zcatest::WriteZca(dir.File("e.zca"), 2, kStart, Records(brief));
    {
        std::fstream patch(bad, std::ios::in | std::ios::out | std::ios::binary);
        patch.seekp(3 * 512 + 12);
        patch.write("66", 2);
        patch.seekp(3 * 512 + 16);
        patch.write("99", 2);
    }
    ZCAfile damaged;
    damaged.SetFileName(bad);
    ASSERT_EQ(damaged.Open(), 1);
    EXPECT_EQ(g.Generate(damaged, Linear100(damaged), path), ActivityMapGenerator::BadTimeRange);
    EXPECT_EQ(qwtest::ReadFile(path), "old map");
}

namespace {

const std::string kTdoaHead =
    "T\tTDOA File\r\n\r\n"
    "F\tChannel\tIsExcluded\tIsBase\tDivrat\tCallStart\tDuration\tFmin\tFmax\tNdots\tNcorrelated\tXshift\tVshift"
    "\tAvDeviation\r\n\r\n";

std::string CLine(int ch, int excluded, int base, int ratio, const std::string& time, int correlated,
                  const std::string& shift) {
    return "C\t" + std::to_string(ch) + "\t" + std::to_string(excluded) + "\t" + std::to_string(base) + "\t" +
           std::to_string(ratio) + "\t" + time + "\t9.6\t20.000000\t20.000000\t40\t" + std::to_string(correlated) +
           "\t" + shift + "\t0.0\t0.0\r\n";
}

}  // namespace

// Two references (40 kHz pairs on channel 1): channel 2 captured at 4.5 ms,
// channel 3 not at exactly 26.5 ms but at 26.6 ms; both cycles are written,
// the last when the data end. A captured channel shifts back by its delay
// and counts the line's dots as correlated; one not captured in the cycle
// is excluded.
TEST(ZcaArrayExports, TdoaLinesOfKnownReferences) {
    qwtest::ScratchDir dir;
    const VRT64 start(2024, 7, 3, 22, 0, 0, 0);
    const std::vector<std::pair<int64_t, int>> dots = {
        {1000, 1},   {1100, 1},   {1200, 1},    // reference at 1200 (span 200: 40 kHz)
        {5500, 2},   {5600, 2},   {5700, 2},    // captured: 4.5 ms
        {5800, 2},                              // already captured
        {27500, 3},  {27600, 3},  {27700, 3},   // 26.5 ms: outside the window
        {27800, 3},                             // 26.6 ms: captured
        {100000, 1}, {100100, 1},               // long spans end the reference
        {100200, 1},                            // next reference
        {102000, 2}, {102100, 2}, {102200, 2},  // 2 ms: outside channel 2's window
    };
    const std::string zca = zcatest::WriteZca(dir.File("array.zca"), 3, start, Records(dots));
    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    const auto table = ZcaFrequencyLayout::Make(10'000'000, 200'000'000, true, 200, f);
    std::atomic<bool> stop{true};
    std::vector<std::string> status;
    ZcaPassContext pass{&f, 0, &stop, [&](const std::string& s) { status.push_back(s); }};
    ASSERT_EQ(ZcaArrayExports::ExportTdoa(pass, table), ZcaArrayExports::Success);
    EXPECT_EQ(status, std::vector<std::string>{"Success"});

    const std::string zero = "19700101 0000:00.000000";
    auto at = [](const char* us) { return std::string("20240703 2200:00.") + us; };
    std::string want = kTdoaHead;
    want += "P\t" + zca + " @ " + at("001200") + "\r\n";
    want += CLine(1, 1, 0, 8, at("001200"), 0, "  +0.000");
    want += CLine(2, 1, 0, 8, at("005700"), 40, "  -4.500");
    want += CLine(3, 0, 1, 8, at("027800"), 40, " -26.600");
    for (int ch = 4; ch <= 8; ++ch) want += CLine(ch, 1, 0, 0, zero, 0, "  +0.000");
    want += "\r\n";
    want += "P\t" + zca + " @ " + at("100200") + "\r\n";
    want += CLine(1, 1, 0, 8, at("100200"), 0, "  +0.000");
    want += CLine(2, 1, 0, 8, at("005700"), 0, "  +0.000");
    want += CLine(3, 1, 1, 8, at("027800"), 0, "  +0.000");
    for (int ch = 4; ch <= 8; ++ch) want += CLine(ch, 1, 0, 0, zero, 0, "  +0.000");
    want += "\r\n";
    EXPECT_EQ(qwtest::ReadFile(ZcaArrayExports::TdoaPath(zca)), want);

    // Without any 38..42 kHz pair on channel 1 only the header is written.
    const std::string quiet =
        zcatest::WriteZca(dir.File("quiet.zca"), 3, start, Records({{1000, 1}, {1300, 1}, {1600, 1}, {1700, 2}}));
    ZCAfile q;
    q.SetFileName(quiet);
    ASSERT_EQ(q.Open(), 1);
    ZcaPassContext quietPass{&q, 0, nullptr, {}};
    ASSERT_EQ(ZcaArrayExports::ExportTdoa(quietPass, table), ZcaArrayExports::Success);
    EXPECT_EQ(qwtest::ReadFile(ZcaArrayExports::TdoaPath(quiet)), kTdoaHead);
}

// A reference line names the ZCA file whole, however deep its folder.
TEST(ZcaArrayExports, TdoaNamesAFileInALongFolderWhole) {
    qwtest::ScratchDir dir;
    std::string folder;
    for (int i = 0; i < 8; ++i) folder += std::string(250, char('a' + i)) + "/";
    const std::string zca = zcatest::WriteZca(dir.File(folder + "array.zca"), 3, VRT64(2024, 7, 3, 22, 0, 0, 0),
                                              Records({{1000, 1}, {1100, 1}, {1200, 1}}));
    ASSERT_GT(zca.size(), 2000u);
    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    const auto table = ZcaFrequencyLayout::Make(10'000'000, 200'000'000, true, 200, f);
    ZcaPassContext pass{&f, 0, nullptr, {}};
    ASSERT_EQ(ZcaArrayExports::ExportTdoa(pass, table), ZcaArrayExports::Success);
    EXPECT_NE(qwtest::ReadFile(ZcaArrayExports::TdoaPath(zca)).find("P\t" + zca + " @ 20240703 2200:00.001200\r\n"),
              std::string::npos);
}

// Per channel: 100 us, forty 50 us, 1000 us. A 100 us interval restarts
// the count; a 1000 us interval after only forty short ones neither writes
// nor resets.
TEST(ZcaArrayExports, FortyTenTimes) {
    qwtest::ScratchDir dir;
    const VRT64 start(2024, 7, 3, 22, 0, 0, 0);
    std::vector<std::pair<int64_t, int>> dots;
    auto run = [&](int ch, int64_t& t, int shorts, bool first = true) {
        if (first) dots.push_back({t, ch});  // the dot the 100 us are measured from
        dots.push_back({t += 100, ch});
        for (int i = 0; i < shorts; ++i) dots.push_back({t += 50, ch});
    };
    int64_t t1 = 10'000;
    run(1, t1, 40);
    dots.push_back({t1 += 1000, 1});  // written: 22:00:00.013100
    int64_t t2 = 20'001;
    run(2, t2, 20);
    run(2, t2, 40, false);            // the second 100 us restarts the count
    dots.push_back({t2 += 1000, 2});  // written: 20001 + 100 + 1000 + 100 + 2000 + 1000 = 24201
    int64_t t3 = 40'003;
    run(3, t3, 39);
    dots.push_back({t3 += 1000, 3});  // counter 40: nothing
    dots.push_back({t3 += 50, 3});    // 41
    dots.push_back({t3 += 1000, 3});  // written: 40003 + 100 + 1950 + 1000 + 50 + 1000 = 44103
    const std::string zca = zcatest::WriteZca(dir.File("pulses.zca"), 3, start, Records(dots));
    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    std::atomic<bool> stop{true};
    ZcaPassContext pass{&f, 0, &stop, {}};
    ASSERT_EQ(ZcaArrayExports::Export40T10kTimes(pass), ZcaArrayExports::Success);
    auto line = [](int ch, const std::string& time) {
        return "C\t" + std::to_string(ch) + "\t" + std::string(30 - time.size(), ' ') + time + "\r\n";
    };
    const std::string want = "T\t40T10k times File\r\n\r\nF\tChannel\tDateTime\r\n\r\n" +
                             line(1, "3 Jul 2024 22:00:00.013100") + line(2, "3 Jul 2024 22:00:00.024201") +
                             line(3, "3 Jul 2024 22:00:00.044103");
    EXPECT_EQ(qwtest::ReadFile(ZcaArrayExports::FortyTenPath(zca)), want);
}

TEST(ZcaArrayExports, StopAndMissingFiles) {
    qwtest::ScratchDir dir;
    std::vector<std::pair<int64_t, int>> dots;
    for (int i = 1; i <= 3000; ++i) dots.push_back({int64_t(i) * 100, 1 + i % 2});
    const std::string zca = zcatest::WriteZca(dir.File("long.zca"), 2, kStart, Records(dots));
    ZCAfile f;
    f.SetFileName(zca);
    ASSERT_EQ(f.Open(), 1);
    std::atomic<bool> stop{false};
    std::vector<std::string> status;
    ZcaPassContext pass{&f, 0, &stop, [&](const std::string& s) {
                            status.push_back(s);
                            stop = true;  // the user presses Stop while input is let through
                        }};
    EXPECT_EQ(ZcaArrayExports::Export40T10kTimes(pass), ZcaArrayExports::Stopped);
    EXPECT_EQ(status, (std::vector<std::string>{"Please wait, reading transition     1024", "Stopped by user"}));
    status.clear();
    EXPECT_EQ(ZcaArrayExports::ExportTdoa(pass, Linear100(f)), ZcaArrayExports::Stopped);
    EXPECT_EQ(status.size(), 2u);

    // Calc Positions: the delays file must exist, and so must the positions file.
    status.clear();
    stop = false;
    ZcaPassContext quiet{&f, 0, &stop, {}};
    int lines = -1;
    EXPECT_EQ(ZcaArrayExports::ReadDelays(quiet, &lines), ZcaArrayExports::CannotOpenInput);
    dir.Write("long_delays.txt", "D\t1\t2\t3\r\n\r\nD\t4\r\nX");
    EXPECT_EQ(ZcaArrayExports::ReadDelays(quiet, &lines), ZcaArrayExports::CannotOpenOutput);
    dir.Write("long_positions.txt", "");
    EXPECT_EQ(ZcaArrayExports::ReadDelays(quiet, &lines), ZcaArrayExports::Success);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(ZcaArrayExports::MessageFor(ZcaArrayExports::CannotOpenOutput), "Cannot open output file");

    fs::remove(dir.File("long_TDOA.txt"));
    fs::create_directory(dir.File("long_TDOA.txt"));  // a folder where the export goes
    EXPECT_EQ(ZcaArrayExports::ExportTdoa(quiet, Linear100(f)), ZcaArrayExports::CannotOpenOutput);
}

namespace {

// The map's rows the plain way: record by record, every span's row from
// the layout, each minute's row closed once a record lies past it.
std::vector<std::vector<int64_t>> PlainMapRows(const std::string& path, const ZcaFrequencyLayout& layout) {
    ZCAfile f;
    f.SetFileName(path);
    EXPECT_EQ(f.Open(), 1);
    const int n = f.GetChannelCount(), height = layout.plotHeight;
    VRT64 start = f.GetStartTime();
    start.FloorToUnit(TimeUnitMinute);
    std::vector<std::vector<int64_t>> rows;
    std::vector<int64_t> row(size_t(height) + 20, 0);
    std::vector<int> lastBin(size_t(n) + 1, 0), priorBin(size_t(n) + 1, 0);
    std::vector<double> lastTime(size_t(n) + 1, -1), priorTime(size_t(n) + 1, -1);
    VRT64 boundary = start + VRT64::Minute;
    double T = 0;
    for (int64_t step; (step = f.ReadRecord()) > 0;) {
        T += double(step);
        for (int c = 1; c <= n; ++c) {
            if (!f.RecordHasChannel(c)) continue;
            const double t2 = priorTime[size_t(c)], t1 = lastTime[size_t(c)];
            const double D = t2 > 0 ? T - t2 : 0;
            int b =
                t2 > 0 && layout.Accepts(c, D) ? layout.IntervalToRow(D, layout.channels[size_t(c)].divisionRatio) : 0;
            if (b < 0 || b >= height + 10) b = 0;
            const int last = lastBin[size_t(c)];
            if (priorBin[size_t(c)] != 0 && last != 0 && b != 0) {
                const double e = std::fabs(t1 - (t2 + D / 2));
                if (e <= D / 4) row[size_t(last)] += int64_t(std::trunc((1 - 4 * e / D) * 10 + 0.5));
            }
            priorBin[size_t(c)] = last;
            lastBin[size_t(c)] = b;
            priorTime[size_t(c)] = t1;
            lastTime[size_t(c)] = T;
        }
        for (; f.GetCurrentTime() > boundary; boundary += VRT64::Minute) {
            rows.emplace_back(row.begin(), row.begin() + height);
            std::fill(row.begin(), row.end(), 0);
        }
    }
    rows.emplace_back(row.begin(), row.begin() + height);
    return rows;
}

// The generator's map of the night at `path` (into `out`), at the vector
// level in force, beside the plain form's rows of the same layout.
struct MapBesidePlain {
    Map map;
    std::vector<std::vector<int64_t>> plain;
    ZcaFrequencyLayout layout;
};

void MakeMapBesidePlain(const std::string& path, int64_t fmin, int64_t fmax, bool isLog, const std::string& out,
                        MapBesidePlain& got) {
    ZCAfile f;
    f.SetFileName(path);
    ASSERT_EQ(f.Open(), 1);
    got.layout = ZcaFrequencyLayout::Make(fmin, fmax, isLog, 300, f);
    ActivityMapGenerator g;
    ASSERT_EQ(g.Generate(f, got.layout, out), ActivityMapGenerator::Done);
    got.map = ReadMap(out);
    got.plain = PlainMapRows(path, got.layout);
}

}  // namespace

// Random nights, some with a dot mask or a damaged record, under layouts
// whose accepted spans are short, long or too long to be tabled: the map
// matches the plain record-by-record form cell by cell.
TEST(ActivityMapGenerator, MatchesThePlainFormOnRandomNights) {
    platform::ScopedVectorLevel vectors;
    qwtest::ScratchDir dir;
    std::mt19937 rng(5);
    struct Case {
        int channels;
        int64_t fmin, fmax;
        bool isLog, masked, damaged;
    };
    const Case cases[] = {
        {8, 10'000'000, 150'000'000, true, false, false},
        {8, 10'000'000, 150'000'000, false, true, false},
        {2, 0, 100'000'000, false, false, true},
        {3, 1, 200'000'000, true, false, false},          // spans up to 8e9 us: not tabled
        {8, 1'000'000, 150'000'000, true, false, false},  // tables of more spans than a minute adds up by span
        {111, 5'000'000, 120'000'000, true, true, true},
    };
    int scored = 0;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const std::string path = dir.File("r" + std::to_string(k) + ".zca");
        {
            ZCAfile w;
            w.SetFileName(path);
            for (int i = 1; i <= c.channels; ++i) {
                ChannelData d;
                d.SetDivisionRatio(int(1 + rng() % 16));
                w.AddChannel(d);
            }
            ASSERT_EQ(w.Create(), 0);
            w.WriteRecordAtTime(kStart);
            for (int i = 0; i < 40000; ++i) {
                uint8_t b[ZCAfile::kMaxRecordBytes];
                int len = 0;
                const int wide = std::min(c.channels, 12);
                for (int ch = 1; ch <= wide; ++ch)
                    if (rng() % 3 == 0) b[len++] = uint8_t(0x80 | (ch + int(rng() % 2) * (c.channels - wide)));
                if (len == 0) b[len++] = uint8_t(0x80 | (1 + rng() % c.channels));
                if (c.damaged && i == 36000) b[len++] = uint8_t(0x80 | (c.channels + 1));  // no such channel
                // Mostly regular steps, now and then a gap of many seconds.
                int64_t d = rng() % 500 == 0 ? int64_t(rng() % 50'000'000) + 1 : 20 + int64_t(rng() % 6) * 50;
                const int64_t delta = d;
                do {
                    b[len++] = uint8_t(d & 0x7F);
                    d >>= 7;
                } while (d);
                ASSERT_EQ(w.AppendRecordBytes(b, len, delta), 1);
            }
            ASSERT_EQ(w.CloseWrite(), 0);
        }
        if (c.masked) {
            ZCAfile e;
            e.SetFileName(path);
            ASSERT_EQ(e.Open(), 1);
            const double first = double(c.channels + 1) * 512, length = e.GetDataLength();
            e.EraseDotsInBox(first + length / 3, first + length / 2, 0, 0);
        }
        // At every vector level of the generator's dots.
        for (int level : {platform::kVectorAvx512, platform::kVectorAvx2, platform::kVectorNone}) {
            SCOPED_TRACE(level);
            vectors.Set(level);
            MapBesidePlain got;
            ASSERT_NO_FATAL_FAILURE(
                MakeMapBesidePlain(path, c.fmin, c.fmax, c.isLog, dir.File("r" + std::to_string(k) + ".vrm"), got));
            const Map& m = got.map;
            auto& plain = got.plain;
            // Minutes after a damaged record up to the file's end are empty.
            ASSERT_LE(plain.size(), size_t(m.rows)) << "case " << k;
            if (!c.damaged) {
                ASSERT_EQ(plain.size(), size_t(m.rows)) << "case " << k;
            }
            plain.resize(size_t(m.rows), std::vector<int64_t>(size_t(got.layout.plotHeight), 0));
            for (size_t r = 0; r < plain.size(); ++r) {
                ASSERT_EQ(m.cells[r], plain[r]) << "case " << k << " row " << r;
                for (int64_t v : plain[r]) scored += v != 0;
            }
        }
    }
    EXPECT_GT(scored, 1000);
}

namespace {

// FNV-1a of a file's bytes.
uint64_t HashOfFile(const std::string& path) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char ch : qwtest::ReadBytes(path)) h = (h ^ ch) * 1099511628211ull;
    return h;
}

}  // namespace

// The map files of generated nights, byte for byte as the generator wrote
// them when these hashes were taken: varied channels and division ratios,
// mostly regular steps with random ones among them, gaps of minutes, a gap
// of more than a day (rows past the axis's end), spans on and past the
// scale's ends and past the table's range, layouts made by hand with
// accepted ranges wider than the plot, untabled or not whole; and Stop in a
// run; at every vector level of the reader (and of the generator's dots).
// Any change of a score, a bin or a row shows.
TEST(ActivityMapGenerator, SameBytesOnGeneratedNights) {
    platform::ScopedVectorLevel vectors;
    qwtest::ScratchDir dir;
    enum LayoutKind { Log, Linear, WideLinear, FewChannels };
    struct Case {
        int channels, records;
        LayoutKind layout;
        bool dayGap;
        int stopAtRow;  // 0: never
        uint64_t hash;  // of the map file; 0 for a stopped run
        int rows;       // progress calls seen
    };
    const Case cases[] = {
        {8, 40000, Log, false, 0, 0x91091f74408da203ull, 1893},
        {8, 40000, Linear, false, 0, 0x911a44a0e398d002ull, 1801},
        {5, 30000, WideLinear, true, 0, 0x899aebdb958f761cull, 2867},
        {111, 20000, FewChannels, false, 0, 0x785977535c6b7204ull, 876},
        {1, 30000, Linear, false, 0, 0xc65c6f07f2c95865ull, 1399},
        {3, 20000, Log, false, 2, 0, 2},   // stopped at once
        {3, 20000, Log, true, 40, 0, 40},  // stopped later
    };
    std::mt19937 rng(11);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k);
        const std::string path = dir.File("n" + std::to_string(k) + ".zca");
        {
            ZCAfile w;
            w.SetFileName(path);
            for (int i = 1; i <= c.channels; ++i) {
                ChannelData d;
                d.SetDivisionRatio(i == 2 ? 32 : int(1 + rng() % 16));
                w.AddChannel(d);
            }
            ASSERT_EQ(w.Create(), 0);
            w.WriteRecordAtTime(kStart);
            const int64_t regular[] = {50, 100, 125, 150, 200, 250, 333, 400};
            for (int i = 0; i < c.records; ++i) {
                uint8_t b[ZCAfile::kMaxRecordBytes];
                int len = 0;
                if (c.channels > 1) {
                    for (int ch = 1; ch <= std::min(c.channels, 10); ++ch)
                        if (rng() % 2 == 0) b[len++] = uint8_t(0x80 | (ch + (c.channels > 10 ? int(rng() % 101) : 0)));
                    if (len == 0) b[len++] = uint8_t(0x80 | (1 + rng() % c.channels));
                    // Now and then a channel twice in a record (one dot).
                    if (i % 1009 == 500) b[len++] = b[0];
                }
                const unsigned pick = rng() % 1000;
                int64_t d = pick < 700   ? regular[rng() % 8] + int64_t(rng() % 3) - 1
                            : pick < 970 ? 1 + int64_t(rng() % 40000)
                            : pick < 999 ? int64_t(rng() % 150'000'000) + 1
                                         : int64_t(rng() % 1'200'000'000) + 1;
                if (c.dayGap && i == c.records - 50) d = 25LL * 3600 * 1'000'000 + 12'345;
                const int64_t delta = d;
                const int first = len;
                do {
                    b[len++] = uint8_t(d & 0x7F);
                    d >>= 7;
                } while (d);
                if (c.channels == 1) b[first] |= 0x80;
                ASSERT_EQ(w.AppendRecordBytes(b, len, delta), 1);
            }
            ASSERT_EQ(w.CloseWrite(), 0);
        }
        for (int level : {platform::kVectorAvx512, platform::kVectorAvx2, platform::kVectorNone}) {
            SCOPED_TRACE(level);
            vectors.Set(level);
            ZCAfile f;
            f.SetFileName(path);
            ASSERT_EQ(f.Open(), 1);
            ZcaFrequencyLayout layout;
            switch (c.layout) {
            case Log: layout = ZcaFrequencyLayout::Make(10'000'000, 150'000'000, true, 400, f); break;
            case Linear: layout = ZcaFrequencyLayout::Make(0, 100'000'000, false, 100, f); break;
            case WideLinear:
                // Rows run past the plot at both ends (to h + 11.6 at the long
                // end); one channel's range is too long for a table, one is not
                // whole microseconds, one ends inside a table's reach.
                layout = ZcaFrequencyLayout::Make(10'000'000, 100'000'000, false, 100, f);
                layout.channels[1] = {8, 1, 2'000'000};
                layout.channels[2] = {32, 5.5, 3000.5};
                layout.channels[3] = {8, 1, 65'536};
                layout.channels[4] = {4, 100, 50'000};
                break;
            case FewChannels:
                layout = ZcaFrequencyLayout::Make(5'000'000, 120'000'000, true, 300, f);
                layout.channels.resize(60);
                break;
            }
            std::atomic<bool> stop{false};
            int rows = 0;
            ActivityMapGenerator g;
            const std::string map = dir.File("n" + std::to_string(k) + ".vrm");
            const auto result = g.Generate(f, layout, map, &stop, [&](int r, int) {
                rows = r;
                if (r == c.stopAtRow) stop = true;
            });
            ASSERT_EQ(result, c.stopAtRow ? ActivityMapGenerator::Stopped : ActivityMapGenerator::Done);
            EXPECT_EQ(c.stopAtRow ? 0 : HashOfFile(map), c.hash);
            EXPECT_EQ(rows, c.rows);
        }
    }
}

// A one-channel night of one-byte steps puts hundreds of one channel's dots
// into each block and thousands into a run of blocks: every dot of a long
// run scores as it does alone, at every vector level.
TEST(ActivityMapGenerator, LongRunsOfOneChannel) {
    platform::ScopedVectorLevel vectors;
    qwtest::ScratchDir dir;
    const std::string path = dir.File("one.zca");
    {
        ZCAfile w;
        w.SetFileName(path);
        ChannelData d;
        d.SetDivisionRatio(8);
        w.AddChannel(d);
        ASSERT_EQ(w.Create(), 0);
        w.WriteRecordAtTime(kStart);
        std::mt19937 rng(3);
        for (int i = 0; i < 60000; ++i) {
            // Mostly steady steps of 60..62 us: many threes score.
            const int64_t delta = rng() % 8 == 0 ? 20 + int64_t(rng() % 100) : 60 + int64_t(rng() % 3);
            const uint8_t b = uint8_t(0x80 | delta);
            ASSERT_EQ(w.AppendRecordBytes(&b, 1, delta), 1);
        }
        ASSERT_EQ(w.CloseWrite(), 0);
    }
    int scored = 0;
    for (int level : {platform::kVectorAvx512, platform::kVectorAvx2, platform::kVectorNone}) {
        SCOPED_TRACE(level);
        vectors.Set(level);
        MapBesidePlain got;
        ASSERT_NO_FATAL_FAILURE(MakeMapBesidePlain(path, 10'000'000, 150'000'000, false, dir.File("one.vrm"), got));
        const Map& m = got.map;
        const auto& plain = got.plain;
        ASSERT_EQ(plain.size(), size_t(m.rows));
        for (size_t r = 0; r < plain.size(); ++r) {
            ASSERT_EQ(m.cells[r], plain[r]) << "row " << r;
            for (int64_t v : plain[r]) scored += v != 0;
        }
    }
    EXPECT_GT(scored, 30);
}

// Three channels, two of them alike: on a usual plot the alike ones' dots
// land on the same rows and the third's on its own ratio's, and on a plot
// taller than 65536 rows the bins past 16 bits land on their own rows, at
// every vector level.
TEST(ActivityMapGenerator, ChannelsOfOneRatioAndATallPlot) {
    platform::ScopedVectorLevel vectors;
    qwtest::ScratchDir dir;
    const std::string path = dir.File("tall.zca");
    {
        ZCAfile w;
        w.SetFileName(path);
        for (int ratio : {8, 8, 16}) {
            ChannelData d;
            d.SetDivisionRatio(ratio);
            w.AddChannel(d);
        }
        ASSERT_EQ(w.Create(), 0);
        w.WriteRecordAtTime(kStart);
        std::mt19937 rng(7);
        for (int i = 0; i < 30000; ++i) {
            uint8_t b[ZCAfile::kMaxRecordBytes];
            int len = 0;
            for (int ch = 1; ch <= 3; ++ch)
                if (rng() % 2 == 0) b[len++] = uint8_t(0x80 | ch);
            if (len == 0) b[len++] = 0x81;
            const int64_t delta = 100 + int64_t(rng() % 4) * 100;
            b[len++] = uint8_t(delta & 0x7F);
            b[len++] = uint8_t(delta >> 7);
            ASSERT_EQ(w.AppendRecordBytes(b, len, delta), 1);
        }
        ASSERT_EQ(w.CloseWrite(), 0);
    }
    int scored = 0, past16Bits = 0;
    for (int height : {300, 70000}) {
        for (int level : {platform::kVectorAvx512, platform::kVectorAvx2, platform::kVectorNone}) {
            SCOPED_TRACE(testing::Message() << height << " rows, level " << level);
            vectors.Set(level);
            ZCAfile f;
            f.SetFileName(path);
            ASSERT_EQ(f.Open(), 1);
            const auto layout = ZcaFrequencyLayout::Make(5'000'000, 150'000'000, true, height, f);
            ActivityMapGenerator g;
            ASSERT_EQ(g.Generate(f, layout, dir.File("tall.vrm")), ActivityMapGenerator::Done);
            const Map m = ReadMap(dir.File("tall.vrm"));
            const auto plain = PlainMapRows(path, layout);
            ASSERT_EQ(plain.size(), size_t(m.rows));
            for (size_t r = 0; r < plain.size(); ++r) {
                ASSERT_EQ(m.cells[r], plain[r]) << "row " << r;
                for (size_t x = 0; x < plain[r].size(); ++x) (x < 0x10000 ? scored : past16Bits) += plain[r][x] != 0;
            }
        }
    }
    EXPECT_GT(scored, 100);
    EXPECT_GT(past16Bits, 10);
}

// An eight-channel night of many batches, the last channel (always the
// second thread's) in nearly every record and the first in few, with gaps
// of minutes and gaps past the gathered times' reach: the map with a second
// thread taking a share of the channels is the same bytes as on one
// thread, at both vector levels of the channel passes; a stop in the
// middle leaves no map on either.
TEST(ActivityMapGenerator, SecondThreadWritesTheSameBytes) {
    platform::ScopedVectorLevel vectors;
    qwtest::ScratchDir dir;
    const std::string path = dir.File("busy.zca");
    {
        ZCAfile w;
        w.SetFileName(path);
        for (int i = 1; i <= 8; ++i) {
            ChannelData d;
            d.SetDivisionRatio(i % 3 == 0 ? 16 : 8);
            w.AddChannel(d);
        }
        ASSERT_EQ(w.Create(), 0);
        w.WriteRecordAtTime(kStart);
        std::mt19937 rng(23);
        // Percent of the records each channel is in.
        const unsigned share[] = {1, 2, 5, 10, 20, 30, 60, 95};
        const int64_t regular[] = {100, 125, 200, 250, 400};
        for (int i = 0; i < 160000; ++i) {
            uint8_t b[ZCAfile::kMaxRecordBytes];
            int len = 0;
            for (int ch = 1; ch <= 8; ++ch)
                if (rng() % 100 < share[ch - 1]) b[len++] = uint8_t(0x80 | ch);
            if (len == 0) b[len++] = 0x81;
            int64_t d = rng() % 10 < 8 ? regular[rng() % 5] + int64_t(rng() % 3) - 1 : 20 + int64_t(rng() % 2000);
            if (i % 6000 == 5999) d = 10'000'000 + int64_t(rng() % 80'000'000);  // minutes on
            // Past the gathered times' reach: the record goes on its own.
            if (i % 9001 == 9000) {
                d = 540'000'000 + int64_t(rng() % 100'000'000);
                if (b[len - 1] != 0x88) b[len++] = 0x88;
            }
            const int64_t delta = d;
            do {
                b[len++] = uint8_t(d & 0x7F);
                d >>= 7;
            } while (d);
            ASSERT_EQ(w.AppendRecordBytes(b, len, delta), 1);
        }
        ASSERT_EQ(w.CloseWrite(), 0);
    }
    for (int level : {platform::kVectorAvx512, platform::kVectorAvx2}) {
        SCOPED_TRACE(level);
        vectors.Set(level);
        std::vector<uint8_t> bytes[2];
        int rows[2] = {};
        for (int two = 0; two < 2; ++two) {
            for (int stopAt : {0, 12}) {
                ZCAfile f;
                f.SetFileName(path);
                ASSERT_EQ(f.Open(), 1);
                const auto layout = ZcaFrequencyLayout::Make(10'000'000, 150'000'000, true, 300, f);
                ActivityMapGenerator g;
                g.SetThreads(two ? ActivityMapGenerator::Threads::Two : ActivityMapGenerator::Threads::One);
                const std::string map = dir.File(stopAt ? "stopped.vrm" : "busy.vrm");
                std::atomic<bool> stop{false};
                int seen = 0;
                const auto result = g.Generate(f, layout, map, &stop, [&](int r, int) {
                    seen = r;
                    if (r == stopAt) stop = true;
                });
                if (stopAt) {
                    EXPECT_EQ(result, ActivityMapGenerator::Stopped);
                    EXPECT_EQ(seen, stopAt);
                    EXPECT_FALSE(fs::exists(map));
                } else {
                    ASSERT_EQ(result, ActivityMapGenerator::Done);
                    bytes[two] = qwtest::ReadBytes(map);
                    rows[two] = seen;
                }
            }
        }
        EXPECT_GT(rows[0], 100);
        EXPECT_EQ(rows[1], rows[0]);
        ASSERT_EQ(bytes[1].size(), bytes[0].size());
        EXPECT_TRUE(bytes[1] == bytes[0]);
        const Map m = ReadMap(dir.File("busy.vrm"));
        int scored = 0;
        for (const auto& row : m.cells)
            for (int64_t v : row) scored += v != 0;
        EXPECT_GT(scored, 1000);
    }
}
