#pragma once
// The card download tests' means of holding a download of a card with
// damage to the truth its writer knows: what the recordings are handed, a
// download into a scratch folder, a card written from its sectors, and the
// checks of a damaged card's recordings and call files against the times
// of every interval the card's writer wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cardreader/CardDownload.h"
#include "cardreader/DownloadRecorder.h"
#include "formats/ZcFileHeader.h"
#include "formats/vyrFile.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/cardreader/DownloadBasics.h"

namespace damaged_sectors {

using qwtest::CardSector;

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kHour = 3600 * kSecond;
constexpr std::int64_t kT = 10 * kHour;  // 2000-01-01 22:00:00

inline VRT64 At(std::int64_t us) { return VRT64(2000, 1, 1, 12, 0, 0, 0) + us; }

// What the recording outputs are handed, in order, and the time each
// interval ends at (counted from the restart before it).
struct Sink : RecordingSink {
    struct Crossing {
        std::int64_t t, v;
    };
    struct Recording {
        RestartCause cause;
        std::vector<Crossing> crossings;
    };
    std::vector<std::int64_t> intervals;
    std::vector<VRT64> restarts;
    std::vector<Recording> recordings;
    std::int64_t clock = 0;
    std::vector<std::string> waves;
    int samples = 0, waveEnds = 0;
    bool Restart(const std::string&, VRT64 at, RestartCause cause, bool) override {
        restarts.push_back(at);
        recordings.push_back({cause, {}});
        clock = at.GetValue();
        return true;
    }
    bool Interval(std::int64_t us) override {
        intervals.push_back(us);
        if (us > 0) clock += us;
        if (!recordings.empty()) recordings.back().crossings.push_back({clock, us});
        return true;
    }
    void WaveStart(const std::string& path) override { waves.push_back(path.substr(path.rfind('/') + 1)); }
    void WaveSample(std::int16_t) override { ++samples; }
    bool WaveEnd(const std::string&, VRT64) override {
        ++waveEnds;
        return true;
    }
};

// One download into out/ with recordings and wave files, or (`recordings`
// false) with the text files alone, where the data clock takes the
// intervals' sums without handing them on.
struct Download {
    qwtest::ScratchDir dir{"damaged"};
    PontrixDlgValues v;
    Asker ask;
    Sink sink;
    std::string result, status;

    explicit Download(const std::string& card, bool recordings = true) {
        v.filePath = card;
        v.batCallPath = dir.Folder("out") + "/";
        v.timeZone = "0";
        v.makeVireta = recordings ? 1 : 0;
        v.makeOther = 1;
        v.makeStatus = 1;
        v.doSaveDataFile = 0;
        CardDownload engine(v, ask, recordings ? &sink : nullptr);
        std::atomic<int> stop{0};
        result = engine.Run(stop);
        status = qwtest::ReadFile(engine.StatusPath());
    }
    // The status file without the settings that differ between the two
    // kinds of download (the recordings asked for, the output folder).
    std::string Decoded() const {
        std::istringstream in(status);
        std::string kept;
        for (std::string line; std::getline(in, line);)
            if (line.find("Make Vireta") == std::string::npos && line.find("Output Folder") == std::string::npos)
                kept += line + '\n';
        return kept;
    }
    // The names of the files the download left whose names end in `tail`.
    std::vector<std::string> Files(const std::string& tail) const {
        std::vector<std::string> names;
        for (const std::string& name : qwtest::FilesIn(dir.path() + "out"))
            if (name.ends_with(tail)) names.push_back(name);
        return names;
    }
    int Lines(const std::string& part) const { return CountLines(status, part); }
};

// The card: the signature, the sectors (each CRC sector sealed unless it
// already carries a CRC, so that a damaged one keeps its broken one) and a
// free sector.
inline std::string Card(qwtest::ScratchDir& dir, std::vector<CardSector> sectors) {
    for (CardSector& s : sectors)
        if (s.b[5] == 0xF1 && s.b[510] == 0xFF && s.b[511] == 0xFF) s.SealCrc();
    sectors.insert(sectors.begin(), CardSector::Signature(0));
    sectors.resize(sectors.size() + 1);
    const std::string path = dir.File("CARD.DAT");
    qwtest::WriteCardImage(path, sectors);
    return path;
}

// A generated card whose clock records carry the true time of the data,
// whole and with damage at `places` places (sectors whose CRC no longer
// holds, sectors stepped over, sectors with a header inside them), each of
// which ends a recording that the next good sector takes up again.
struct DamagedCard {
    std::string whole, damaged;
    std::vector<Sink::Crossing> truth;  // every interval the writer wrote, at its time
    std::uint64_t sectors = 0;          // in the file, all written
    std::set<std::uint64_t> unopened;   // the sectors no download can open
    int places = 0;
    // The intervals the damaged card's recordings get, when known (0: not
    // checked).
    std::size_t kept = 0;
    // The span of the card's clock records as its writer wrote them, which
    // the renamed files give in their names.
    std::string span;
};

// How early the data after the damage were placed, over all downloads
// checked: by the next sector's clock record, or (that sector lost too)
// by the one of the sector they resumed in.
struct Placing {
    int byNext = 0, byOwn = 0;
    std::int64_t worst = 0, worstOwn = 0;
};

// Downloads both cards at the vector level in force and holds the damaged
// card's download to the truth: every interval of a recording the card's
// own records began comes at its true time exactly, and each recording
// that goes on after damage holds the intervals the module measured at
// their true times to within the clock record's resolution (1.25 ms);
// every sector that can be opened is opened in the status file once.
// Without recordings the data clock takes whole stretches of codes (worked
// out ahead on the reader's thread): the status file and the file names
// come out as with them. `status` receives the damaged card's status file.
inline void CheckAgainstTruth(const DamagedCard& card, const std::string& where, Placing& placing,
                              std::string& status) {
    Download a(card.whole), b(card.damaged);
    ASSERT_EQ(a.result, "Finished");
    ASSERT_EQ(b.result, "Finished");
    status = b.status;
    EXPECT_TRUE(b.ask.questions.empty()) << where << ": " << b.ask.questions.front();
    const std::vector<Sink::Crossing>& truth = card.truth;
    std::vector<Sink::Crossing> read;
    for (const Sink::Recording& r : a.sink.recordings) read.insert(read.end(), r.crossings.begin(), r.crossings.end());
    ASSERT_EQ(read.size(), truth.size()) << where;
    for (std::size_t k = 0; k < truth.size(); ++k)
        ASSERT_TRUE(read[k].t == truth[k].t && read[k].v == truth[k].v) << where << ", interval " << k;
    const auto firstAt = [&truth](std::int64_t t) {
        return std::lower_bound(truth.begin(), truth.end(), t,
                                [](const Sink::Crossing& c, std::int64_t at) { return c.t < at; });
    };
    // Each "Restart after damaged sector" line, and whether the next
    // sector's clock record placed the data (its line follows) or, that
    // sector being lost too, the resumed sector's own did; and how often
    // each sector opened.
    std::vector<bool> byNextClock;
    std::map<unsigned long, int> opened;
    {
        std::istringstream in(b.status);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (lines[k].find("Restart after damaged sector") != std::string::npos)
                byNextClock.push_back(k + 1 < lines.size() && lines[k + 1].find("Open Sector") != std::string::npos);
            if (const std::size_t at = lines[k].find("Open Sector "); at != std::string::npos)
                ++opened[std::stoul(lines[k].substr(at + 12))];
        }
    }
    for (std::uint64_t n = 1; n < card.sectors; ++n)
        ASSERT_EQ(opened[static_cast<unsigned long>(n)], card.unopened.count(n) ? 0 : 1)
            << where << ": the lines opening sector " << n << "\n"
            << b.status;
    // Every restart the card's own records make comes at the time it does
    // on the whole card, and the intervals after it up to the damage at
    // their true times.
    std::vector<std::int64_t> recordRestarts;
    for (std::size_t k = 0; k < a.sink.recordings.size(); ++k)
        if (a.sink.recordings[k].cause == RestartCause::Record) recordRestarts.push_back(a.sink.restarts[k].GetValue());
    std::sort(recordRestarts.begin(), recordRestarts.end());
    for (std::size_t k = 0; k < b.sink.recordings.size(); ++k) {
        if (b.sink.recordings[k].cause != RestartCause::Record) continue;
        ASSERT_TRUE(std::binary_search(recordRestarts.begin(), recordRestarts.end(), b.sink.restarts[k].GetValue()))
            << where << ": a restart at " << b.sink.restarts[k].Format("YYYY-MM-DD hh:mm:ss")
            << " the whole card has not";
        for (const Sink::Crossing& c : b.sink.recordings[k].crossings) {
            const auto j = firstAt(c.t);
            ASSERT_TRUE(j != truth.end() && j->t == c.t && j->v == c.v)
                << where << ": an interval of " << c.v << " us ending at " << VRT64(c.t).Format("YYYY-MM-DD hh:mm:ss")
                << " the card's writer did not write there\n"
                << b.status;
        }
    }
    int resumed = 0;
    for (std::size_t index = 0; index < b.sink.recordings.size(); ++index) {
        const Sink::Recording& r = b.sink.recordings[index];
        if (r.cause != RestartCause::Damage || r.crossings.empty()) continue;
        ASSERT_LT(static_cast<std::size_t>(resumed), byNextClock.size()) << b.status;
        const bool placed = byNextClock[static_cast<std::size_t>(resumed++)];
        // The data came at the same intervals no earlier than they are
        // placed: the clock records are cut to their resolution, and the
        // resumed sector's own clock record comes before the changes that
        // were dropped, so data can be placed early, never late; by the
        // next clock record, 1.25 ms early at most.
        const Sink::Crossing& first = r.crossings.front();
        auto j = firstAt(first.t);
        const std::int64_t most = placed ? 1250 : 10 * kSecond;
        for (; j != truth.end() && j->t <= first.t + most; ++j) {
            bool same = truth.end() - j >= static_cast<std::ptrdiff_t>(r.crossings.size());
            for (std::size_t k = 0; same && k < r.crossings.size(); ++k) same = j[k].v == r.crossings[k].v;
            if (same) break;
        }
        ASSERT_TRUE(j != truth.end() && j->t <= first.t + most)
            << where << ": no match for the data resumed at " << VRT64(first.t).Format("YYYY-MM-DD hh:mm:ss")
            << (placed ? "" : " (placed by its own sector)") << "\n"
            << b.status;
        const std::int64_t error = j->t - first.t;
        // The recording's restart stands no later than the true start of
        // its first interval, and early by no more than its data.
        const std::int64_t trueStart = j->t - j->v, restart = b.sink.restarts[index].GetValue();
        ASSERT_LE(restart, trueStart) << where << ": a restart placed late";
        ASSERT_LE(trueStart - restart, most) << where;
        (placed ? placing.worst : placing.worstOwn) = std::max(placed ? placing.worst : placing.worstOwn, error);
        placed ? ++placing.byNext : ++placing.byOwn;
        for (std::size_t k = 0; k < r.crossings.size(); ++k)
            ASSERT_EQ(j[k].t - r.crossings[k].t, error) << where << ", crossing " << k;
    }
    // Each damage place ends a recording that the next good sector takes
    // up again.
    EXPECT_EQ(resumed, card.places) << where << "\n" << b.status;
    if (card.kept) {
        EXPECT_EQ(b.sink.intervals.size(), card.kept) << where;
    }
    EXPECT_EQ(b.Lines("Restart after damaged sector"), resumed);
    Download c(card.damaged, false);
    ASSERT_EQ(c.result, "Finished");
    EXPECT_TRUE(c.Decoded() == b.Decoded()) << where;
    EXPECT_EQ(c.Files(".txt"), b.Files(".txt")) << where;
    const std::vector<std::string> statusFiles = c.Files(" status.txt");
    ASSERT_EQ(statusFiles.size(), 1u) << where;
    EXPECT_NE(statusFiles[0].find(card.span), std::string::npos) << statusFiles[0] << " lacks" << card.span;
}

// The call files the real recorder writes of `cardPath`, read back by the
// real reader, against what the card's writer wrote (`truth`): each file is
// named by its start time, and its points are crossings the writer wrote,
// in their order, never later than their true time. On a card without
// damage (`places` 0) every file is at its true time exactly; after damage
// the data are placed by a clock record, early by less than its resolution
// (1.25 ms), or, at most once a damage place, by as much more as the changes
// dropped there (the bound of the recordings above).
inline void CheckCallFilesAgainstTruth(const std::string& cardPath, const std::vector<Sink::Crossing>& truth,
                                       int places, const std::string& where) {
    qwtest::ScratchDir dir("damaged-calls");
    PontrixDlgValues v;
    v.filePath = cardPath;
    v.batCallPath = dir.Folder("out") + "/";
    v.timeZone = "0";
    v.makeVireta = 1;
    v.makeZCA = 0;
    v.makeStatus = 1;
    v.doSaveDataFile = 0;
    Asker ask;
    DownloadRecorder recorder;
    std::atomic<int> stop{0};
    {
        CardDownload engine(v, ask, &recorder);
        ASSERT_EQ(engine.Run(stop), "Finished") << where;
    }
    int files = 0, beyondClock = 0;
    std::int64_t worst = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() + "out")) {
        if (e.path().extension() != ".zc") continue;
        const std::string folder = e.path().parent_path().string() + "/", name = e.path().filename().string();
        vyrFile f;
        ASSERT_EQ(f.LoadFile(folder, name), 0) << where << ": " << name;
        ASSERT_GT(f.GetPointCount(), 0) << where << ": " << name;
        ++files;
        // The name of its start time (numbered where two start in one
        // second).
        const std::string named = ZcFileHeader::MakeFileName(f.GetStartTime(), true);
        const std::string stem = named.substr(0, named.rfind('.'));
        EXPECT_TRUE(name == named || name.starts_with(stem + "_"))
            << where << ": " << name << " starts at " << f.GetStartTime().Format("YYYY-MM-DD hh:mm:ss");
        // The crossings the file's points are, from its first point's time on.
        const std::int64_t first = (f.GetStartTime() + f.GetTime(0)).GetValue();
        const auto fits = [&](std::vector<Sink::Crossing>::const_iterator at) {
            if (truth.end() - at < f.GetPointCount()) return false;
            for (int i = 1; i < f.GetPointCount(); ++i)
                if (at[i].t - at[0].t != f.GetTime(i) - f.GetTime(0)) return false;
            return true;
        };
        auto j = std::lower_bound(truth.begin(), truth.end(), first,
                                  [](const Sink::Crossing& c, std::int64_t at) { return c.t < at; });
        while (j != truth.end() && j->t <= first + 10 * kSecond && !fits(j)) ++j;
        ASSERT_TRUE(j != truth.end() && j->t <= first + 10 * kSecond)
            << where << ": " << name << " holds points the card's writer did not write from "
            << VRT64(first).Format("YYYY-MM-DD hh:mm:ss");
        const std::int64_t early = j->t - first;
        if (places == 0) {
            EXPECT_EQ(early, 0) << where << ": " << name;
        }
        worst = std::max(worst, early);
        beyondClock += early >= 1250;
    }
    EXPECT_GT(files, 0) << where;
    EXPECT_LE(beyondClock, places) << where;
    std::printf("%s: %d call files, never late, %d early by 1.25 ms or more, the most %lld us\n", where.c_str(), files,
                beyondClock, static_cast<long long>(worst));
}

}  // namespace damaged_sectors
