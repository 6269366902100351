#include "tests/cardreader/DatedDownload.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "cardreader/CardDownload.h"
#include "cardreader/DownloadRecorder.h"
#include "cardreader/FixedRecords.h"
#include "formats/LeBytes.h"
#include "formats/vyrFile.h"
#include "tests/cardreader/DownloadBasics.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace clock_bound {

using damaged_sectors::CountLines;

std::int64_t LatestOfSector(std::int64_t own, std::int64_t next) {
    return next + 2 * kTick + std::max<std::int64_t>(next - own, 0) / 90;
}

std::int64_t LatestDated(std::int64_t own, std::int64_t next) { return LatestOfSector(own, next) + kTick; }

std::vector<std::int64_t> ClockRecords(const std::string& path, std::vector<std::uint64_t>* places) {
    const std::string bytes = qwtest::ReadFile(path);
    std::vector<std::int64_t> clocks;
    for (std::size_t at = 512; at + 512 <= bytes.size(); at += 512)
        if (const auto c = FixedRecords::SectorClock(reinterpret_cast<const std::uint8_t*>(bytes.data() + at))) {
            clocks.push_back(*c);
            if (places) places->push_back(at / 512);
        }
    return clocks;
}

std::int64_t NameTime(const std::string& text, bool dateOnly) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (dateOnly) {
        const int n = std::sscanf(text.c_str(), "%4d%2d%2d", &y, &mo, &d);
        return n == 3 && y >= 2000 && text.size() == 8 ? VRT64(y, mo, d, 0, 0, 0, 0).GetValue() : 0;
    }
    const int n = std::sscanf(text.c_str(), "%4d%2d%2d %2d%2d %2d", &y, &mo, &d, &h, &mi, &s);
    return n == 6 && y >= 2000 ? VRT64(y, mo, d, h, mi, s, 0).GetValue() : 0;
}

namespace {

// What a misread the rule lets pass may cost the outputs after it: in a
// damaged sector whose data the download kept, an interval may be misread
// by as much as that sector's allowance (its ticks and drift), and the
// running time carries it to every later output, until the data are placed
// afresh (a night's restart, data going on after a cut). For each sector
// (by its place in the file), the allowances of the damaged sectors kept
// before it since then. `truthCard` holds the clock records as written.
std::map<std::uint64_t, std::int64_t> Carried(const std::string& truthCard, const std::vector<std::uint64_t>& damaged,
                                              const std::string& status) {
    std::set<std::uint64_t> cut;
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);) {
        if (line.find("Bad ") == std::string::npos && line.find("Lost sector") == std::string::npos) continue;
        const std::size_t upper = line.find("Sector "), lower = line.find("sector# ");
        unsigned long n = 0;
        if ((upper != std::string::npos && std::sscanf(line.c_str() + upper, "Sector %lu", &n) == 1) ||
            (lower != std::string::npos && std::sscanf(line.c_str() + lower, "sector# %lu", &n) == 1))
            cut.insert(n);
    }
    const std::set<std::uint64_t> kept(damaged.begin(), damaged.end());
    const std::string bytes = qwtest::ReadFile(truthCard);
    std::map<std::uint64_t, std::int64_t> carried;
    std::int64_t carry = 0, previous = 0;
    const std::uint64_t sectors = bytes.size() / 512;
    for (std::uint64_t n = 1; n < sectors; ++n) {
        const auto* sector = reinterpret_cast<const std::uint8_t*>(bytes.data() + n * 512);
        const auto clock = FixedRecords::SectorClock(sector);
        if (!clock) continue;
        // A new night: its restart places the data afresh.
        if (*clock < previous || *clock - previous > 3600 * kSecond) carry = 0;
        previous = *clock;
        carried[n] = carry;
        if (cut.count(n)) {
            carry = 0;  // the data after the cut are placed by the next clock record
        } else if (kept.count(n) && n + 1 < sectors) {
            if (const auto next = FixedRecords::SectorClock(sector + 512))
                carry += LatestOfSector(*clock, *next) - *next;
        }
    }
    return carried;
}

}  // namespace

Dated DownloadDated(const std::string& card, const std::vector<qwtest::TrueInterval>& truth,
                    const DatedOptions& options) {
    const std::string& truthCard = options.truthCard.empty() ? card : options.truthCard;
    const std::int64_t slack = options.slack;
    std::vector<std::uint64_t> places;  // the places of the sectors whose clock records `clocks` holds
    const std::vector<std::int64_t> clocks = ClockRecords(truthCard, &places);
    Dated dated;
    dated.clockRecords = static_cast<int>(clocks.size());
    // Past the last clock record the card's data end where the writer's
    // last interval does, or its last stamped record: the bound of the
    // last sector stands as if the module had written its next record
    // there.
    const std::int64_t firstClock = clocks.empty() ? 0 : clocks.front();
    const std::int64_t lastClock = clocks.empty() ? 0 : clocks.back();
    const std::int64_t lastBound =
        LatestOfSector(lastClock, std::max({lastClock, truth.empty() ? 0 : kEpoch + truth.back().end,
                                            options.lastStamp > 0 ? kEpoch + options.lastStamp : 0})) +
        slack;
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
    // The writer's intervals by their lengths, for the loose match.
    std::vector<std::pair<std::int64_t, std::size_t>> byLength;
    if (options.loose) {
        byLength.reserve(truth.size());
        for (std::size_t j = 0; j < truth.size(); ++j) byLength.emplace_back(truth[j].us, j);
        std::sort(byLength.begin(), byLength.end());
    }
    const auto near = [](std::int64_t read, std::int64_t written) {
        return std::llabs(read - written) <= 1 + std::llabs(written) / 100;
    };
    // Where the file's points from `m` on are the writer's intervals,
    // loosely, every one to the file's end: the truth's index of point m.
    const auto looseAt = [&](const vyrFile& f, int m) -> std::int64_t {
        const int n = f.GetPointCount();
        if (n - m < 5) return -1;
        const std::int64_t first = f.GetTime(m + 1) - f.GetTime(m);
        for (auto it = std::lower_bound(byLength.begin(), byLength.end(),
                                        std::pair<std::int64_t, std::size_t>{first - 1 - std::llabs(first) / 99, 0});
             it != byLength.end() && it->first <= first + 1 + std::llabs(first) / 99; ++it) {
            if (it->second == 0) continue;
            const std::size_t j = it->second - 1;  // the truth's index of point m
            if (!near(first, truth[j + 1].us) || j + static_cast<std::size_t>(n - m) > truth.size()) continue;
            bool same = true;
            for (int i = m + 1; same && i < n; ++i)
                same = near(f.GetTime(i) - f.GetTime(i - 1), truth[j + static_cast<std::size_t>(i - m)].us);
            if (same) return static_cast<std::int64_t>(j);
        }
        return -1;
    };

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
    damaged_sectors::Asker ask;
    DownloadRecorder recorder;
    std::string status;
    {
        CardDownload engine(v, ask, &recorder);
        std::atomic<int> stop{0};
        dated.result = engine.Run(stop);
        status = qwtest::ReadFile(engine.StatusPath());
        dated.statusName = std::filesystem::path(engine.StatusPath()).filename().string();
    }
    dated.status = status;
    const std::map<std::uint64_t, std::int64_t> carried = Carried(truthCard, options.damaged, status);
    const auto carriedTo = [&](std::uint64_t n) {
        const auto it = carried.find(n);
        return it == carried.end() ? std::int64_t{0} : it->second;
    };
    const auto late = [&](const std::string& what, std::int64_t at, std::int64_t bound, std::string& first) {
        if (at <= bound) return false;
        const std::string text = what + " dated " + VRT64(at).Format("YYYY-MM-DD hh:mm:ss.dddddd") + ", " +
                                 std::to_string(at - bound) + " us after its bound";
        if (dated.firstLate.empty()) dated.firstLate = text;
        if (first.empty()) first = text;
        return true;
    };
    // The outputs count module time less the GPS correction, the median of
    // the offsets the first pass lists: none is dated earlier than the card
    // than the largest of them allows.
    std::int64_t gpsAhead = 0;
    for (std::size_t at = status.find("OP-GPS = "); at != std::string::npos; at = status.find("OP-GPS = ", at + 1))
        gpsAhead = std::max(gpsAhead, static_cast<std::int64_t>(std::strtod(status.c_str() + at + 9, nullptr) * 1e6));
    // Earlier than the first clock record, the names' whole seconds (a
    // folder's whole day) cut from it.
    const auto early = [&](const std::string& what, std::int64_t at, std::int64_t cut) {
        const std::int64_t bound = firstClock - gpsAhead - (firstClock - gpsAhead) % cut - slack;
        if (at >= bound) return false;
        const std::string text = what + " dated " + VRT64(at).Format("YYYY-MM-DD hh:mm:ss.dddddd") +
                                 ", before the card's first clock record";
        if (dated.firstLate.empty()) dated.firstLate = text;
        if (dated.firstOutside.empty()) dated.firstOutside = text;
        return true;
    };
    const std::string out = dir.path() + "out";
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        const std::string name = e.path().filename().string();
        const std::string relative = std::filesystem::relative(e.path(), out).string();
        if (e.is_directory()) {
            // A night's folder, named by its date.
            if (const std::int64_t day = NameTime(name, true)) {
                constexpr std::int64_t kDay = 86400 * kSecond;
                dated.beyondCard += late(relative, day, lastBound - lastBound % kDay, dated.firstOutside);
                dated.beforeCard += early(relative, day, kDay);
                if (options.keepOutputs) dated.others[relative] = day;
            }
        } else if (e.path().extension() == ".zc") {
            ++dated.callFiles;
            if (options.keepCalls) dated.calls[relative] = qwtest::ReadFile(e.path().string());
            vyrFile f;
            if (f.LoadFile(e.path().parent_path().string() + "/", name) != 0 || f.GetPointCount() == 0) continue;
            const std::int64_t first = (f.GetStartTime() + f.GetTime(0)).GetValue();
            dated.starts.emplace_back(first, f.GetPointCount());
            DatedCallFile listed{relative, first, f.GetPointCount(), -1};
            dated.beyondCard += late(name, first, lastBound, dated.firstOutside);
            dated.beforeCard += early(name, first, 1);
            if (f.GetPointCount() >= 5) {
                // The place in the writer's intervals whose values the
                // file's points follow, nearest the file's time.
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
                    if (same && (best < 0 || std::llabs(t - first) < std::llabs(best - first))) {
                        best = t;
                        listed.truthIndex = static_cast<std::int64_t>(j);
                    }
                }
                if (best < 0 && options.loose) {
                    if (const std::int64_t j = looseAt(f, 0); j >= 0) {
                        best = kEpoch + truth[static_cast<std::size_t>(j)].end;
                        listed.truthIndex = j;
                    }
                }
                if (best >= 0) {
                    ++dated.matched;
                    // The clock record of the sector after the one the data
                    // end in, and that sector's own.
                    const auto next = std::lower_bound(clocks.begin(), clocks.end(), best);
                    if (next != clocks.end()) {
                        const std::size_t own =
                            next == clocks.begin() ? 0 : static_cast<std::size_t>(next - clocks.begin()) - 1;
                        dated.late +=
                            late(name, first, LatestDated(clocks[own], *next) + carriedTo(places[own]) + slack,
                                 dated.firstLateCall);
                    }
                }
            }
            if (listed.truthIndex >= 0) {
                listed.coveredFrom = listed.truthIndex;
                listed.coveredTo = listed.truthIndex + f.GetPointCount();
            } else if (options.loose) {
                // Points of damage before the writer's: the first point
                // from which the rest are the writer's.
                for (int m = 1; m + 5 <= f.GetPointCount(); ++m)
                    if (const std::int64_t j = looseAt(f, m); j >= 0) {
                        listed.coveredFrom = j;
                        listed.coveredTo = j + f.GetPointCount() - m;
                        break;
                    }
            }
            if (options.keepOutputs) dated.callList.push_back(listed);
        } else if (e.path().extension() == ".wav" || e.path().extension() == ".zca") {
            dated.waveFiles += e.path().extension() == ".wav";
            const std::size_t stamp = name.size() >= 20 ? name.size() - 20 : 0;  // "YYYYMMDD hhmm ss.wav"
            const std::int64_t t = NameTime(name.substr(stamp));
            dated.beyondCard += late(name, t, lastBound, dated.firstOutside);
            dated.beforeCard += early(name, t, kSecond);
            if (options.keepOutputs) dated.others[relative] = t;
            if (options.keepOutputs && e.path().extension() == ".wav") dated.waveBytes[relative] = e.file_size();
        }
    }
    // Each timed line of the second pass against the clock record of the
    // sector after the one open when it was written ("Open Sector n", n the
    // number in the sector's header): its data lie in that sector or before.
    std::map<std::uint32_t, std::int64_t> clockOf;
    const std::string bytes = qwtest::ReadFile(truthCard);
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
            const std::int64_t bound =
                LatestDated(own == clockOf.end() ? next->second : own->second, next->second) + carriedTo(open) + slack;
            if (t > next->second + 2 * kTick && t <= bound) ++dated.lateWithinDrift;
            dated.lateLines += late("status line " + line, t, bound, dated.firstLateLine);
            if (line.ends_with("Restart after damaged sector") && own != clockOf.end() && t < own->second)
                ++dated.earlyRestarts;
        } else {
            dated.beyondCard += late("status line " + line, t, lastBound, dated.firstOutside);
        }
        dated.beforeCard += early("status line " + line, t, 1);
    }
    std::sort(dated.starts.begin(), dated.starts.end());
    dated.pastClockLines = CountLines(status, "Bad Transition Time");
    dated.damageRestarts = CountLines(status, "Restart after damaged sector");
    dated.damageLines = CountLines(status, "Bad ");
    dated.lostSectorLines = CountLines(status, "Lost sector");
    dated.resynchLines = CountLines(status, "Resynch  I,O @");
    dated.clockConflicts = CountLines(status, "Clock Conflict");
    return dated;
}

}  // namespace clock_bound
