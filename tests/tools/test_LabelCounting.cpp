// Label counting over a folder tree: per file, per bin counted from noon,
// per night; dummy rows and total-period padding; series restarts; and
// bin counts checked against a tally made independently of the engine.
#include "tools/LabelCounting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"
#include "tests/tools/ZcFixtures.h"

using zcfix::At;

namespace {

// The name carries the time to the second, so two recordings in one folder need different seconds
// or the later one is written to the path of the earlier.
std::string NameOf(const VRT64& t) { return t.Format("YYYYMMDD_hhmmss") + ".zc"; }

// A failed ASSERT leaves only this helper, not the calling test, which then carries on without the
// file.
void Put(const qwtest::ScratchDir& dir, const std::string& folder, const VRT64& t, const std::string& species) {
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File(folder + NameOf(t)), t, species));
}

// Takes the options by value, so setting the folder leaves the caller's copy untouched and a test
// can alter a field and count again. A new counter each time keeps one run's state out of the
// next.
std::string Count(const std::string& folder, LabelCountOptions o) {
    o.startFolder = folder;
    LabelCounting counter;
    std::string table;
    EXPECT_TRUE(counter.Run(o, table));
    return table;
}

}  // namespace

// The bin is the minutes since noon divided by the bin length, rounded down: 21:04 is 544 minutes
// after noon, and 544 / 5 gives 108. 11:59 is the last minute of its night, 1439, giving 287 or
// 23. The night and file formats have no bins and yield -1 and -2.
TEST(LabelCounting, BinsAreCountedFromNoon) {
    struct Case {
        VRT64 t;
        int format;
        int bin;
    } cases[] = {
        {At(2020, 5, 1, 12, 0, 0), LabelCountOptions::k5min, 0},
        {At(2020, 5, 1, 11, 59, 0), LabelCountOptions::k5min, 287},
        {At(2020, 5, 1, 11, 59, 0), LabelCountOptions::k1hour, 23},
        {At(2020, 5, 1, 21, 4, 0), LabelCountOptions::k5min, 108},
        {At(2020, 5, 2, 0, 0, 0), LabelCountOptions::k1min, 720},
        {At(1960, 1, 1, 12, 30, 0), LabelCountOptions::k30min, 1},  // before the epoch
        {At(2020, 5, 1, 21, 4, 0), LabelCountOptions::kNight, -1},
        {At(2020, 5, 1, 21, 4, 0), LabelCountOptions::kFile, -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelCounting::BinNumber(c.t, LabelCounting::BinLength(c.format)), c.bin)
            << c.t.Format("YYYY-MM-DD hh:mm") << " format " << c.format;
}

// A suffix after an underscore is replaced, and a plain ".txt" name gets one added. The underscore
// in the folder "/d_x" must not be taken for a suffix; a last name without an extension falls back
// to "output" in the same folder.
TEST(LabelCounting, SuggestedOutputNames) {
    struct Case {
        const char* last;
        int format;
        const char* name;
    } cases[] = {
        {"/d/site_file.txt", LabelCountOptions::k5min, "/d/site_5min.txt"},
        {"/d/site.txt", LabelCountOptions::kNight, "/d/site_night.txt"},
        {"/d_x/site", LabelCountOptions::kFile, "/d_x/output_file.txt"},
        {"", LabelCountOptions::k1hour, "output_1hour.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(LabelCounting::SuggestOutputName(c.last, c.format), c.name) << c.last;
}

// Only files exactly as deep as the level count are listed: level 1 leaves out both "Top" in the
// start folder and "Deep" two folders down. Labels of one file are sorted, so "Pip,Myo" gives Myo
// first, and the unlabelled file appears as "zzzz".
TEST(LabelCounting, PerFileRowsAndFolderLevels) {
    qwtest::ScratchDir dir;
    Put(dir, "", At(2020, 5, 1, 21, 0), "Top");
    Put(dir, "siteA/", At(2020, 5, 1, 21, 3), "Pip,Myo");
    Put(dir, "siteA/", At(2020, 5, 1, 21, 4), "");
    Put(dir, "siteA/deep/", At(2020, 5, 1, 21, 5), "Deep");

    LabelCountOptions o;
    o.format = LabelCountOptions::kFile;
    o.dummy = LabelCountOptions::kIfNoLabels;
    o.levels = 1;
    EXPECT_EQ(Count(dir.path(), o),
              "Folder1\tFilename\tLabel\n"
              "siteA\t20200501_210300.zc\tMyo\n"
              "siteA\t20200501_210300.zc\tPip\n"
              "siteA\t20200501_210400.zc\tzzzz\n");
    o.levels = 0;
    o.dummy = LabelCountOptions::kNone;
    EXPECT_EQ(Count(dir.path(), o), "Filename\tLabel\n20200501_210000.zc\tTop\n");
}

// By night, Time is the span since noon, so 21:03 and 21:04 fall in the bin written 09:00; by day
// the same bin reads 21:00. NumFiles counts recordings, not labels: 2 here, although the files
// hold three labels.
TEST(LabelCounting, BinRowsByNightAndByDay) {
    qwtest::ScratchDir dir;
    Put(dir, "", At(2020, 5, 1, 21, 3), "Pip");
    Put(dir, "", At(2020, 5, 1, 21, 4), "Pip,Myo");
    LabelCountOptions o;
    o.format = LabelCountOptions::k5min;
    o.dummy = LabelCountOptions::kAlways;
    EXPECT_EQ(Count(dir.path(), o),
              "Night\tTime\tLabel\tNumber\n"
              "2020/05/01\t09:00\tMyo\t1\n"
              "2020/05/01\t09:00\tPip\t2\n"
              "2020/05/01\t09:00\tNumFiles\t2\n");
    o.byDay = true;
    o.dummy = LabelCountOptions::kNone;
    o.usePeriod = true;  // no padding without dummy rows
    o.from = At(2020, 1, 1, 20, 0);
    o.to = At(2020, 1, 1, 23, 0);
    EXPECT_EQ(Count(dir.path(), o),
              "Day\tTime\tLabel\tNumber\n"
              "2020/05/01\t21:00\tMyo\t1\n"
              "2020/05/01\t21:00\tPip\t2\n");
}

// The recording at 03:00 on 2 May belongs to the evening of 1 May, hence Pip 2. Both period limits
// lie before noon, yet the rows run from 05/01 to 05/05: the limits count by their calendar date,
// not by the evening they belong to.
TEST(LabelCounting, NightPeriodPadsWithDummyNights) {
    qwtest::ScratchDir dir;
    Put(dir, "", At(2020, 5, 1, 22, 0), "Pip");
    Put(dir, "", At(2020, 5, 2, 3, 0), "Pip");  // same night
    Put(dir, "", At(2020, 5, 4, 23, 0), "Myo");
    LabelCountOptions o;
    o.format = LabelCountOptions::kNight;
    o.dummy = LabelCountOptions::kAlways;
    o.usePeriod = true;
    o.from = At(2020, 5, 1, 8, 0);
    o.to = At(2020, 5, 5, 8, 0);
    EXPECT_EQ(Count(dir.path(), o),
              "Night\tLabel\tNumber\n"
              "2020/05/01\tPip\t2\n"
              "2020/05/01\tNumFiles\t2\n"
              "2020/05/02\tNumFiles\t0\n"
              "2020/05/03\tNumFiles\t0\n"
              "2020/05/04\tMyo\t1\n"
              "2020/05/04\tNumFiles\t1\n"
              "2020/05/05\tNumFiles\t0\n");
}

TEST(LabelCounting, BinPeriodAndRestartOnEarlierFile) {
    qwtest::ScratchDir dir;
    // Two folders of one level: each begins a series; the second folder's
    // file is earlier than the first's, and its night is not later.
    Put(dir, "a/", At(2020, 5, 1, 21, 20), "Pip");
    // This unlabelled file at 21:05 falls in the 21:00 bin and gives NumFiles 1, while padded bins
    // give 0. Folder a's 21:20 bin has a label, so it gets no NumFiles row.
    Put(dir, "b/", At(2020, 5, 1, 21, 5), "");
    LabelCountOptions o;
    o.levels = 1;
    o.format = LabelCountOptions::k10min;
    o.dummy = LabelCountOptions::kIfNoLabels;
    o.usePeriod = true;
    o.from = At(2020, 5, 1, 21, 0);
    o.to = At(2020, 5, 1, 21, 30);  // bins 21:00, 21:10, 21:20
    EXPECT_EQ(Count(dir.path(), o),
              "Folder1\tNight\tTime\tLabel\tNumber\n"
              "a\t2020/05/01\t09:00\tNumFiles\t0\n"
              "a\t2020/05/01\t09:10\tNumFiles\t0\n"
              "a\t2020/05/01\t09:20\tPip\t1\n"
              "b\t2020/05/01\t09:00\tNumFiles\t1\n"
              "b\t2020/05/01\t09:10\tNumFiles\t0\n"
              "b\t2020/05/01\t09:20\tNumFiles\t0\n");
}

TEST(LabelCounting, BinCountsAgreeWithAnIndependentTally) {
    qwtest::ScratchDir dir;
    // The fixed seed gives the same recordings on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char* kCodes[] = {"Pip", "Myo", "Ept", "Nyc"};
    // (evening date, minutes since noon rounded down to 15) -> label -> count
    std::map<std::pair<std::string, int>, std::map<std::string, int>> tally;
    VRT64 t = At(2021, 6, 10, 19, 0);
    for (int i = 0; i < 60; ++i) {
        // Steps stay under 90 minutes and never go back, so the files form one rising series that
        // runs across midnights and noons.
        t = t + static_cast<std::int64_t>(rng() % (90 * 60)) * VRT64::Second;
        std::string species;
        const int labels = rng() % 3;
        // The same code can be drawn twice for one recording; the tally below then counts it
        // twice.
        for (int k = 0; k < labels; ++k) species += std::string(species.empty() ? "" : ",") + kCodes[rng() % 4];
        Put(dir, "", t, species);
        // Tally by the calendar alone: the evening is the date 12 hours back.
        int y, mo, d, h, mi;
        std::sscanf(t.Format("YYYY MM DD hh mm").c_str(), "%d %d %d %d %d", &y, &mo, &d, &h, &mi);
        // Shifts the clock so that noon is 0: 21:04 gives hour 33 % 24 = 9 and so 544 minutes,
        // 03:10 gives 910.
        const int sinceNoon = ((h + 12) % 24) * 60 + mi;
        VRT64 evening = t;
        evening.SubtractHalfDay();
        // Rounds down to the start of the bin, 544 to 540, which prints as 09:00. The lookup also
        // creates an entry for an unlabelled recording, but its empty label map adds no row.
        std::map<std::string, int>& unit = tally[{evening.Format("YYYY/MM/DD"), sinceNoon / 15 * 15}];
        std::istringstream codes(species);
        for (std::string code; std::getline(codes, code, ',');) ++unit[code];
    }
    std::string expected = "Night\tTime\tLabel\tNumber\n";
    // The map's order is the expected row order: dates written year first sort as time does, then
    // come bins, then labels by name.
    for (const auto& [key, labels] : tally) {
        char time[32];
        std::snprintf(time, sizeof time, "%02d:%02d", key.second / 60, key.second % 60);
        for (const auto& [label, count] : labels)
            expected += key.first + '\t' + time + '\t' + label + '\t' + std::to_string(count) + '\n';
    }
    LabelCountOptions o;
    o.format = LabelCountOptions::k15min;
    EXPECT_EQ(Count(dir.path(), o), expected);
}

TEST(LabelCounting, StopEndsTheRun) {
    qwtest::ScratchDir dir;
    Put(dir, "", At(2020, 5, 1, 21, 0), "Pip");
    LabelCountOptions o;
    o.startFolder = dir.path();
    LabelCounting counter;
    std::string table;
    // Run is called directly because Count expects it to succeed. The callback refuses at once, so
    // the table holds just the heading of the default per-file format.
    EXPECT_FALSE(counter.Run(o, table, [](const std::string&) { return false; }));
    EXPECT_EQ(table, "Filename\tLabel\n");
}
