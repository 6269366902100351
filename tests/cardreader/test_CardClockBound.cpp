// The module writes a clock record at the start of every sector, the time
// of the sector's first event: nothing a download dates from a sector's data
// may lie later than the next sector's clock record, give or take the
// record's resolution and the drift between the module's interval counter
// and its clock. Generated cards without a CRC, with one byte changed in
// some sectors, are downloaded with the real recorder, and every output's
// time is held to the clock records the card's writer wrote: the call files
// (matched to the intervals the writer wrote), the WAV and ZCA files and the
// status lines. Undamaged cards, and cards whose intervals run up to 1 %
// faster or slower than their clock, lose nothing to the rule (waves among
// their calls, during which the count stands still behind the clock,
// included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cardreader/FixedRecords.h"
#include "formats/LeBytes.h"
#include "tests/cardreader/DamagedCards.h"
#include "tests/support/NightsCard.h"

namespace clock_bound {

using damaged_sectors::Asker;
using damaged_sectors::CountLines;
using damaged_sectors::kSecond;

const std::int64_t kEpoch = VRT64(2000, 1, 1, 12, 0, 0, 0).GetValue();
constexpr std::int64_t kTick = 1250;  // a clock record's resolution

// The latest time the data of a sector whose clock record reads `own` may
// be dated at when the next sector's reads `next`: that record, two of its
// ticks (each record is cut to its tick) and the drift a module's counter
// and clock may show over the span between the two (1 %, and a ninth of
// that beyond). Held to microseconds: call files and status lines carry
// them, and the names of WAV and ZCA files whole seconds cut, never rounded
// up.
std::int64_t LatestOfSector(std::int64_t own, std::int64_t next) {
    return next + 2 * kTick + std::max<std::int64_t>(next - own, 0) / 90;
}

// What one download dated, against the card's clock records.
struct Dated {
    int callFiles = 0;
    int matched = 0;  // call files whose points are intervals the writer wrote, in a row
    // Call files dated later than their sector's bound (LatestOfSector),
    // and outputs of any kind dated later than the last sector's.
    int late = 0, beyondCard = 0;
    // Status lines of the second pass dated later than their sector's
    // bound, and restarts after damage dated before the clock record of
    // the sector they resume in. Lines later than the next clock record
    // and its ticks but within the drift a long sector allows are counted
    // apart.
    int lateLines = 0, lateWithinDrift = 0, earlyRestarts = 0;
    int pastClockLines = 0, damageRestarts = 0, damageLines = 0;
    std::string firstLate;  // what the first late output was
};

// The card's clock records (VRT64 values), in the order of its sectors.
std::vector<std::int64_t> ClockRecords(const std::string& path) {
    const std::string bytes = qwtest::ReadFile(path);
    std::vector<std::int64_t> clocks;
    for (std::size_t at = 512; at + 512 <= bytes.size(); at += 512)
        if (const auto c = FixedRecords::SectorClock(reinterpret_cast<const std::uint8_t*>(bytes.data() + at)))
            clocks.push_back(*c);
    return clocks;
}

// The time in an output's name ("YYYYMMDD hhmm ss"), as a VRT64 value; 0
// when none stands at `text`.
std::int64_t NameTime(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const int n = std::sscanf(text.c_str(), "%4d%2d%2d %2d%2d %2d", &y, &mo, &d, &h, &mi, &s);
    return n == 6 && y >= 2000 ? VRT64(y, mo, d, h, mi, s, 0).GetValue() : 0;
}

Dated Download(const std::string& card, const std::vector<qwtest::TrueInterval>& truth, const std::string& where) {
    const std::vector<std::int64_t> clocks = ClockRecords(card);
    EXPECT_FALSE(clocks.empty()) << where;
    // Past the last clock record the card's data end where the writer's
    // last interval does: the bound of the last sector stands as if the
    // module had written its next record there.
    const std::int64_t lastClock = clocks.empty() ? 0 : clocks.back();
    const std::int64_t lastBound =
        LatestOfSector(lastClock, std::max(lastClock, truth.empty() ? 0 : kEpoch + truth.back().end));
    // Every four intervals the writer wrote in a row, by their values.
    std::vector<std::pair<std::uint64_t, std::size_t>> byValues;
    const auto key = [](std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
        return static_cast<std::uint64_t>(a) * 0x9E3779B97F4A7C15ULL ^
               static_cast<std::uint64_t>(b) * 0xC2B2AE3D27D4EB4FULL ^
               static_cast<std::uint64_t>(c) * 0x165667B19E3779F9ULL ^ static_cast<std::uint64_t>(d);
    };
    byValues.reserve(truth.size());
    for (std::size_t j = 0; j + 4 < truth.size(); ++j)
        byValues.emplace_back(key(truth[j + 1].us, truth[j + 2].us, truth[j + 3].us, truth[j + 4].us), j);
    std::sort(byValues.begin(), byValues.end());

    qwtest::ScratchDir dir("clock-bound");
    PontrixDlgValues v;
    v.filePath = card;
    v.batCallPath = dir.Folder("out") + "/";
    v.timeZone = "0";
    v.makeVireta = 1;
    v.makeZCA = 1;
    v.makeOther = 1;
    v.makeStatus = 1;
    v.doSaveDataFile = 0;
    Asker ask;
    DownloadRecorder recorder;
    std::string status;
    {
        CardDownload engine(v, ask, &recorder);
        std::atomic<int> stop{0};
        EXPECT_EQ(engine.Run(stop), "Finished") << where;
        status = qwtest::ReadFile(engine.StatusPath());
    }
    Dated dated;
    const auto late = [&](const std::string& what, std::int64_t at, std::int64_t bound) {
        if (at <= bound) return false;
        if (dated.firstLate.empty())
            dated.firstLate = what + " dated " + VRT64(at).Format("YYYY-MM-DD hh:mm:ss.dddddd") + ", " +
                              std::to_string(at - bound) + " us after its bound";
        return true;
    };
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() + "out")) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".zc") {
            ++dated.callFiles;
            vyrFile f;
            if (f.LoadFile(e.path().parent_path().string() + "/", name) != 0 || f.GetPointCount() == 0) continue;
            const std::int64_t first = (f.GetStartTime() + f.GetTime(0)).GetValue();
            dated.beyondCard += late(name, first, lastBound);
            if (f.GetPointCount() < 5) continue;
            // The place in the writer's intervals whose values the file's
            // points follow, nearest the file's time.
            const std::uint64_t k = key(f.GetTime(1) - f.GetTime(0), f.GetTime(2) - f.GetTime(1),
                                        f.GetTime(3) - f.GetTime(2), f.GetTime(4) - f.GetTime(3));
            std::int64_t best = -1;
            for (auto it = std::lower_bound(byValues.begin(), byValues.end(), std::pair{k, std::size_t{0}});
                 it != byValues.end() && it->first == k; ++it) {
                const std::size_t j = it->second;
                bool same = j + static_cast<std::size_t>(f.GetPointCount()) <= truth.size();
                for (int i = 1; same && i < f.GetPointCount(); ++i)
                    same = truth[j + static_cast<std::size_t>(i)].us == f.GetTime(i) - f.GetTime(i - 1);
                const std::int64_t t = kEpoch + truth[j].end;
                if (same && (best < 0 || std::llabs(t - first) < std::llabs(best - first))) best = t;
            }
            if (best < 0) continue;
            ++dated.matched;
            // The clock record of the sector after the one the data end in,
            // and that sector's own.
            const auto next = std::lower_bound(clocks.begin(), clocks.end(), best);
            if (next != clocks.end())
                dated.late += late(name, first, LatestOfSector(next == clocks.begin() ? *next : next[-1], *next));
        } else if (e.path().extension() == ".wav" || e.path().extension() == ".zca") {
            const std::size_t stamp = name.size() >= 20 ? name.size() - 20 : 0;  // "YYYYMMDD hhmm ss.wav"
            dated.beyondCard += late(name, NameTime(name.substr(stamp)), lastBound);
        }
    }
    // Each timed line of the second pass against the clock record of the
    // sector after the one open when it was written ("Open Sector n", n the
    // number in the sector's header): its data lie in that sector or before.
    std::map<std::uint32_t, std::int64_t> clockOf;
    const std::string bytes = qwtest::ReadFile(card);
    for (std::size_t at = 512; at + 512 <= bytes.size(); at += 512) {
        const auto* sector = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        if (const auto c = FixedRecords::SectorClock(sector)) clockOf[le::U32(sector + 1)] = *c;
    }
    std::istringstream in(status);
    std::uint32_t open = 0;
    bool secondPass = false;
    for (std::string line; std::getline(in, line);) {
        secondPass = secondPass || line == "Pass 2";
        unsigned n = 0;
        if (std::sscanf(line.c_str(), " Open Sector %u", &n) == 1 ||
            std::sscanf(line.c_str(), " Open Wave Sector %u", &n) == 1)
            open = n;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, us = 0;
        if (!secondPass ||
            std::sscanf(line.c_str(), "@ %4d/%2d/%2d %2d:%2d:%2d.%6d", &y, &mo, &d, &h, &mi, &sec, &us) != 7)
            continue;
        const std::int64_t t = VRT64(y, mo, d, h, mi, sec, 0).GetValue() + us;
        const auto next = clockOf.upper_bound(open);
        if (next != clockOf.end()) {
            // Without a whole record of its own the sector is allowed no
            // drift.
            const auto own = clockOf.find(open);
            const std::int64_t bound = LatestOfSector(own == clockOf.end() ? next->second : own->second, next->second);
            if (t > next->second + 2 * kTick && t <= bound) ++dated.lateWithinDrift;
            dated.lateLines += late("status line " + line, t, bound);
            if (line.ends_with("Restart after damaged sector") && own != clockOf.end() && t < own->second)
                ++dated.earlyRestarts;
        } else {
            dated.beyondCard += late("status line " + line, t, lastBound);
        }
    }
    dated.pastClockLines = CountLines(status, "Bad Transition Time");
    dated.damageRestarts = CountLines(status, "Restart after damaged sector");
    dated.damageLines = CountLines(status, "Bad ");
    return dated;
}

constexpr std::uint64_t kSectors = 6000;

qwtest::NightsCardSpec PlainCard(std::uint32_t seed, int damagedPerMillion) {
    qwtest::NightsCardSpec spec;
    spec.sectors = kSectors;
    spec.seed = seed;
    spec.crc = false;
    spec.damagedPerMillion = damagedPerMillion;
    return spec;
}

// One byte changed in 3 sectors a thousand, and in 2 of a hundred: no output
// is dated later than the clock records allow, and at least some changes
// carried the count past a clock record (the rule does something).
TEST(CardClockBound, DamagedCardsDateNothingPastTheClock) {
    qwtest::ScratchDir dir("clock-cards");
    struct Case {
        std::uint32_t seed;
        int perMillion;
    };
    int lines = 0;
    // Seed 20 holds a changed byte among the intervals of a sector that
    // opens with a GPS block, whose clock record follows the block.
    for (const Case c : {Case{54, 3000}, Case{7, 3000}, Case{5, 20'000}, Case{6, 20'000}, Case{20, 20'000}}) {
        const std::string where =
            "seed " + std::to_string(c.seed) + ", " + std::to_string(c.perMillion) + " per million";
        SCOPED_TRACE(where);
        const std::string card = dir.File("card-" + std::to_string(c.seed) + ".dat");
        std::vector<qwtest::TrueInterval> truth;
        const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, PlainCard(c.seed, c.perMillion), &truth);
        ASSERT_EQ(made.sectors, kSectors);
        const Dated d = Download(card, truth, where);
        std::printf(
            "%s: %d damaged sectors, %d call files (%d matched), %d late, %d late status lines (%d more within "
            "a long sector's drift), %d past the card, %d lines past the clock, %d restarts after damage (%d before "
            "their sector's clock)\n",
            where.c_str(), static_cast<int>(made.damaged), d.callFiles, d.matched, d.late, d.lateLines,
            d.lateWithinDrift, d.beyondCard, d.pastClockLines, d.damageRestarts, d.earlyRestarts);
        EXPECT_GT(d.matched, d.callFiles * 8 / 10);
        EXPECT_EQ(d.late, 0) << d.firstLate;
        EXPECT_EQ(d.lateLines, 0) << d.firstLate;
        EXPECT_EQ(d.beyondCard, 0) << d.firstLate;
        lines += d.pastClockLines;
    }
    EXPECT_GT(lines, 0);
}

// Undamaged cards, and cards whose interval counter runs 1 % fast or slow
// against the module's clock: nothing is taken for damage, and every call
// file holds intervals the writer wrote.
TEST(CardClockBound, UndamagedAndDriftingCardsLoseNothing) {
    qwtest::ScratchDir dir("clock-drift");
    for (const double rate : {1.0, 1 / 1.01, 1 / 0.99}) {
        const std::string where = "clock rate " + std::to_string(rate);
        SCOPED_TRACE(where);
        qwtest::NightsCardSpec spec = PlainCard(11, 0);
        spec.clockRate = rate;
        const std::string card = dir.File("card.dat");
        std::vector<qwtest::TrueInterval> truth;
        ASSERT_EQ(qwtest::WriteNightsCard(card, spec, &truth).sectors, kSectors);
        const Dated d = Download(card, truth, where);
        EXPECT_EQ(d.damageLines, 0);  // records the module closed with the filler among them
        EXPECT_EQ(d.damageRestarts, 0);
        EXPECT_EQ(d.matched, d.callFiles);
        if (rate == 1.0) {
            EXPECT_EQ(d.late, 0) << d.firstLate;
            EXPECT_EQ(d.lateLines, 0) << d.firstLate;
            EXPECT_EQ(d.beyondCard, 0) << d.firstLate;
        }
    }
}

}  // namespace clock_bound
