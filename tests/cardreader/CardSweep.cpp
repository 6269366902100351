#include "tests/cardreader/CardSweep.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "cardreader/CardSectorDecoder.h"
#include "cardreader/FixedRecords.h"
#include "tests/cardreader/DatedDownload.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace card_sweep {

using clock_bound::kSecond;
using clock_bound::kTick;
constexpr std::int64_t kMinute = 60 * kSecond;

std::vector<SweepCard> Cards() {
    qwtest::NightsCardSpec base;
    base.sectors = 300;
    base.crc = false;
    base.damagedPerMillion = 0;
    // Nights of an hour or so, a pass a minute or two, short waves: a
    // few nights a card, with every kind of record among the calls.
    base.nightMinutesLow = 50;
    base.nightMinutesHigh = 80;
    base.passesPerHourLow = 20;
    base.passesPerHourHigh = 60;
    base.callsLow = 3;
    base.callsHigh = 12;
    base.intervalsLow = 30;
    base.intervalsHigh = 150;
    base.waveEvery = 25 * kMinute;
    base.waveSamplesLow = 1500;
    base.waveSamplesHigh = 3000;
    std::vector<SweepCard> cards;
    {
        // The clock runs fast and is set back 0.2 s every two minutes.
        SweepCard c{"pairs-back", base, 0};
        c.spec.seed = 3;
        c.spec.timePairEvery = 2 * kMinute;
        c.spec.timePairStep = 200'000;
        cards.push_back(c);
    }
    {
        // The clock runs slow and is set forward 0.3 s every three
        // minutes; each night ends with a data end, the last one on a
        // card whose sectors after it are free.
        SweepCard c{"pairs-forward", base, 0};
        c.spec.seed = 4;
        c.spec.timePairEvery = 3 * kMinute;
        c.spec.timePairStep = -300'000;
        c.spec.nightEnd = 0xF2;
        c.spec.nights = 3;
        cards.push_back(c);
    }
    {
        // A QX2's clock records, every seventh 0.9 s ahead of its clock.
        SweepCard c{"qx2", base, kSecond};
        c.spec.seed = 5;
        c.spec.firmware = "V40505";
        c.spec.moveClockEvery = 7;
        c.spec.moveClockBy = 900'000;
        cards.push_back(c);
    }
    {
        // A few passes a night, whole nights a month apart: sectors of
        // many minutes.
        SweepCard c{"sparse", base, 0};
        c.spec.seed = 6;
        c.spec.nightMinutesLow = 8 * 60;
        c.spec.nightMinutesHigh = 10 * 60;
        c.spec.passesPerHourLow = 2;
        c.spec.passesPerHourHigh = 6;
        c.spec.callsLow = 2;
        c.spec.callsHigh = 6;
        c.spec.intervalsLow = 20;
        c.spec.intervalsHigh = 80;
        c.spec.waveEvery = 3 * 60 * kMinute;
        c.spec.daysBetweenNights = 30;
        cards.push_back(c);
    }
    {
        // A busy site: part of one night, its calls running to the end
        // of the card's last sector.
        SweepCard c{"busy", base, 0};
        c.spec.seed = 7;
        c.spec.nightMinutesLow = 8 * 60;
        c.spec.nightMinutesHigh = 10 * 60;
        c.spec.passesPerHourLow = 100;
        c.spec.passesPerHourHigh = 200;
        c.spec.callsLow = 5;
        c.spec.callsHigh = 40;
        c.spec.intervalsLow = 50;
        c.spec.intervalsHigh = 400;
        cards.push_back(c);
    }
    return cards;
}

namespace {

const char* KindName(int event) {
    switch (event) {
    case SectorEvent::Restart: return "restart";
    case SectorEvent::DataEnd: return "data end";
    case SectorEvent::Overflow: return "overflow";
    case SectorEvent::Powerdown: return "power-down";
    case SectorEvent::ClockCheck: return "clock record";
    case SectorEvent::TimePair: return "time pair";
    case SectorEvent::WaveStart: return "wave start";
    case SectorEvent::WaveEnd: return "wave end";
    case SectorEvent::Id: return "id";
    case SectorEvent::TwoValues: return "two values";
    case SectorEvent::DivisionRatio: return "division ratio";
    case SectorEvent::Text: return "text";
    case SectorEvent::Version: return "version";
    case SectorEvent::OneValue: return "one value";
    case SectorEvent::ReadingTime: return "reading time";
    case SectorEvent::TempHumidity: return "temp/humidity";
    case SectorEvent::Voltage: return "voltage";
    default: return nullptr;
    }
}

bool FillerFrom(const std::uint8_t* s, int at) {
    for (int k = at; k < 512; ++k)
        if (s[k] != 0xFF) return false;
    return true;
}

}  // namespace

std::vector<Site> Sites(const std::string& bytes, std::vector<std::uint64_t>* intervalSectors,
                        std::vector<std::uint64_t>* waveSectors) {
    std::vector<Site> sites;
    CardSectorDecoder d;
    const std::uint64_t sectors = bytes.size() / 512;
    bool attached = false;
    for (std::uint64_t n = 1; n < sectors; ++n) {
        const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data() + n * 512);
        if (s[0] != RecordCode::SectorHeader) continue;
        if (!attached) {
            d.AttachSector(s);
            attached = true;
        }
        d.buffer = s;
        d.readIndex = 0;
        int previous = -1;          // the event before
        Site lastInterval;          // the sector's last interval code
        bool intervalLast = false;  // and nothing but filler after it
        while (d.readIndex < 512) {
            const int from = d.readIndex;
            const int e = d.NextEvent();
            const int to = d.readIndex;
            if (to <= from) break;
            if (e == SectorEvent::Interval) {
                if (intervalSectors) intervalSectors->push_back(n);
                const Site here{n, from, to - from, "", {}};
                if (previous == SectorEvent::ClockCheck || previous == SectorEvent::TimePair) {
                    Site s2 = here;
                    s2.kind = previous == SectorEvent::ClockCheck ? "interval after clock" : "interval after pair";
                    sites.push_back(s2);
                }
                lastInterval = here;
                intervalLast = FillerFrom(s, to);
            } else if (const char* kind = KindName(e)) {
                Site site{n, from, to - from, kind, {}};
                if (const FixedRecords::Kind* k = FixedRecords::Of(s + from, 512 - from))
                    for (const FixedRecords::Field& f : k->fields)
                        if (f.check == FixedRecords::Check::Stamp) site.dayBytes.push_back(f.at + 5);
                if (e != SectorEvent::ClockCheck && FillerFrom(s, to)) site.kind += " on the filler";
                sites.push_back(site);
                if (e == SectorEvent::WaveStart && waveSectors) waveSectors->push_back(n);
            }
            if (e != SectorEvent::Filler && e != SectorEvent::WaveSample) previous = e;
        }
        if (intervalLast) {
            lastInterval.kind = "interval before clock";
            sites.push_back(lastInterval);
        }
    }
    return sites;
}

std::vector<std::pair<std::string, std::uint8_t>> Values(std::uint8_t old, bool dayByte) {
    std::vector<std::pair<std::string, std::uint8_t>> values = {{"+1", static_cast<std::uint8_t>(old + 1)},
                                                                {"-1", static_cast<std::uint8_t>(old - 1)},
                                                                {"^40", static_cast<std::uint8_t>(old ^ 0x40)},
                                                                {"00", 0x00},
                                                                {"FF", 0xFF}};
    if (dayByte) values.emplace_back("day+16", static_cast<std::uint8_t>(old + 16));
    std::vector<std::pair<std::string, std::uint8_t>> kept;
    for (const auto& v : values)
        if (v.second != old &&
            std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return k.second == v.second; }))
            kept.push_back(v);
    return kept;
}

void Result::Add(const Result& other) {
    cases += other.cases;
    for (const auto& [kind, t] : other.byKind) {
        Tally& mine = byKind[kind];
        mine.cases += t.cases;
        mine.failed += t.failed;
        for (const auto& [check, n] : t.byCheck) mine.byCheck[check] += n;
    }
    for (const auto& [check, n] : other.byCheck) byCheck[check] += n;
    failures.insert(failures.end(), other.failures.begin(), other.failures.end());
    for (const std::string& f : other.baselineFaults)
        if (std::find(baselineFaults.begin(), baselineFaults.end(), f) == baselineFaults.end())
            baselineFaults.push_back(f);
}

namespace {

std::string At(std::int64_t t) { return VRT64(t).Format("YYYY-MM-DD hh:mm:ss.ddd"); }

bool Has(const std::vector<std::string>& list, const std::string& x) {
    return list.empty() || std::find(list.begin(), list.end(), x) != list.end();
}

struct Baseline {
    clock_bound::Dated dated;
    std::map<std::int64_t, std::int64_t> fileAt;  // truth index -> first point
    std::vector<std::string> wavs;                // in time order
};

// What one changed card's download did against the unchanged card's:
// each check that failed, with what failed.
std::vector<std::pair<std::string, std::string>> Judge(const SweepCard& card, const Site& site,
                                                       const std::vector<qwtest::TrueInterval>& truth,
                                                       const std::vector<std::uint64_t>& intervalSectors,
                                                       const std::vector<std::uint64_t>& waveSectors,
                                                       const Baseline& base, const clock_bound::Dated& c,
                                                       std::int64_t allowance, bool intervalBytes) {
    const clock_bound::Dated& b = base.dated;
    std::vector<std::pair<std::string, std::string>> failed;
    if (c.result != "Finished") failed.emplace_back("finished", c.result);
    if (c.late > b.late) failed.emplace_back("late call", c.firstLateCall);
    if (c.lateLines > b.lateLines) failed.emplace_back("late line", c.firstLateLine);
    if (c.beyondCard + c.beforeCard > b.beyondCard + b.beforeCard) failed.emplace_back("outside span", c.firstOutside);
    // The sectors the change touches: its own, and the next where the
    // change can carry into its intervals (each one-byte code is a change
    // from the interval before).
    std::set<std::uint64_t> touched{site.sector};
    if (intervalBytes) touched.insert(site.sector + 1);
    std::vector<bool> covered(truth.size(), false);
    for (const clock_bound::DatedCallFile& f : c.callList)
        for (std::int64_t k = f.coveredFrom; k < f.coveredTo && k < static_cast<std::int64_t>(truth.size()); ++k)
            covered[static_cast<std::size_t>(k)] = true;
    long lost = 0;
    std::string firstLost;
    for (const clock_bound::DatedCallFile& f : b.callList) {
        if (f.truthIndex < 0) continue;
        const auto from = static_cast<std::size_t>(f.truthIndex),
                   to = std::min(truth.size(), from + static_cast<std::size_t>(f.points));
        if (to > intervalSectors.size()) continue;
        bool near = false;
        for (std::size_t k = from; k < to && !near; ++k) near = touched.count(intervalSectors[k]) > 0;
        if (near) continue;
        long here = 0;
        for (std::size_t k = from; k < to; ++k) here += !covered[k];
        if (here > 0 && firstLost.empty())
            firstLost = std::to_string(here) + " of the " + std::to_string(f.points) + " points of " + f.name +
                        " (sector " + std::to_string(intervalSectors[from]) + ")";
        lost += here;
    }
    if (lost > 0) failed.emplace_back("points lost", std::to_string(lost) + " points: " + firstLost);
    // Outputs that moved: a call file further from where the unchanged
    // card's download (or the writer) put its points than the changed
    // sector's allowance, a WAV, ZCA file or folder the unchanged card's
    // download did not write.
    std::string moved;
    for (const clock_bound::DatedCallFile& f : c.callList) {
        if (f.truthIndex < 0) continue;
        const auto it = base.fileAt.find(f.truthIndex);
        const std::int64_t ref = it != base.fileAt.end()
                                     ? it->second
                                     : clock_bound::kEpoch + truth[static_cast<std::size_t>(f.truthIndex)].end;
        if (std::llabs(f.first - ref) > allowance) {
            moved = f.name + " at " + At(f.first) + " for " + At(ref);
            break;
        }
    }
    std::vector<std::string> newWavs;
    for (const auto& [name, t] : c.others) {
        if (b.others.count(name)) continue;
        if (name.ends_with(".wav")) newWavs.push_back(name);
        bool near = false;
        for (const auto& [other, u] : b.others)
            near = near || (other.substr(other.size() >= 4 ? other.size() - 4 : 0) ==
                                name.substr(name.size() >= 4 ? name.size() - 4 : 0) &&
                            std::llabs(t - u) <= allowance + kSecond);
        if (!near && moved.empty()) moved = name + " not written from the unchanged card";
    }
    if (!moved.empty() && c.damageLines + c.lostSectorLines <= b.damageLines + b.lostSectorLines)
        failed.emplace_back("silent move", moved);
    // WAV files of waves that start outside the touched sectors.
    if (base.wavs.size() == waveSectors.size() && newWavs.empty()) {
        for (std::size_t k = 0; k < base.wavs.size(); ++k)
            if (!touched.count(waveSectors[k]) && !c.others.count(base.wavs[k])) {
                failed.emplace_back(
                    "wav lost", base.wavs[k] + " (its wave starts in sector " + std::to_string(waveSectors[k]) + ")");
                break;
            }
    }
    (void)card;
    return failed;
}

}  // namespace

Result Sweep(const Options& options) {
    Result result;
    qwtest::ScratchDir dir("card-sweep");
    for (SweepCard card : Cards()) {
        if (!Has(options.cards, card.name)) continue;
        if (options.sectors > 0) card.spec.sectors = options.sectors;
        const std::string path = dir.File(card.name + ".dat"), changed = dir.File(card.name + "-changed.dat");
        std::vector<qwtest::TrueInterval> truth;
        const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(path, card.spec, &truth);
        if (made.sectors != card.spec.sectors) {
            result.baselineFaults.push_back(card.name + ": the card could not be written");
            continue;
        }
        const std::string bytes = qwtest::ReadFile(path);
        std::vector<std::uint64_t> intervalSectors, waveSectors;
        const std::vector<Site> sites = Sites(bytes, &intervalSectors, &waveSectors);
        if (intervalSectors.size() != truth.size())
            result.baselineFaults.push_back(card.name + ": the decoder walks " +
                                            std::to_string(intervalSectors.size()) + " intervals of the writer's " +
                                            std::to_string(truth.size()));
        std::vector<std::uint64_t> places;
        const std::vector<std::int64_t> clocks = clock_bound::ClockRecords(path, &places);
        clock_bound::DatedOptions dated;
        dated.keepOutputs = true;
        dated.loose = true;
        dated.slack = card.slack;
        Baseline base;
        base.dated = clock_bound::DownloadDated(path, truth, dated);
        {
            const clock_bound::Dated& b = base.dated;
            std::string fault;
            if (b.result != "Finished") fault += " ends \"" + b.result + "\";";
            if (b.late + b.lateLines + b.beyondCard + b.beforeCard > 0) fault += " " + b.firstLate + ";";
            if (b.damageLines + b.lostSectorLines > 0) {
                fault += " " + std::to_string(b.damageLines + b.lostSectorLines) + " damage lines:";
                std::istringstream in(b.status);
                for (std::string line; std::getline(in, line);)
                    if (line.find("Bad ") != std::string::npos || line.find("Lost sector") != std::string::npos)
                        fault += " \"" + line.substr(0, line.find_last_not_of("\r") + 1) + "\"";
                fault += ";";
            }
            if (b.matched < b.callFiles)
                fault += " " + std::to_string(b.callFiles - b.matched) + " call files unmatched;";
            if (!fault.empty()) result.baselineFaults.push_back(card.name + " unchanged:" + fault);
            for (const clock_bound::DatedCallFile& f : b.callList)
                if (f.truthIndex >= 0) base.fileAt[f.truthIndex] = f.first;
            for (const auto& [name, t] : b.others)
                if (name.ends_with(".wav")) base.wavs.push_back(name);
        }
        if (options.progress)
            options.progress(card.name + ": " + std::to_string(made.sectors) + " sectors, " +
                             std::to_string(made.nights) + " nights, " + std::to_string(sites.size()) + " sites, " +
                             std::to_string(base.dated.callFiles) + " call files, " +
                             std::to_string(made.timePairs.size()) + " time pairs, " + std::to_string(made.waves) +
                             " waves");
        dated.truthCard = path;
        // The cases of each kind on this card, and every how many of them
        // are taken where a few a kind are asked for.
        std::map<std::string, long> ofKind, taken;
        for (const Site& site : sites)
            for (int k = 0; k < site.length; ++k) {
                const auto old =
                    static_cast<std::uint8_t>(bytes[site.sector * 512 + static_cast<std::size_t>(site.offset + k)]);
                const bool day = std::find(site.dayBytes.begin(), site.dayBytes.end(), k) != site.dayBytes.end();
                ofKind[site.kind] += static_cast<long>(Values(old, day).size());
            }
        long index = -1;
        for (const Site& site : sites) {
            if (!Has(options.kinds, site.kind)) continue;
            // The changed sector's allowance: its ticks and drift, and the
            // clock records' own slack.
            std::int64_t allowance = 3 * kTick + card.slack;
            const auto own = std::find(places.begin(), places.end(), site.sector);
            if (own != places.end() && own + 1 != places.end()) {
                const std::size_t i = static_cast<std::size_t>(own - places.begin());
                allowance += std::max<std::int64_t>(clocks[i + 1] - clocks[i], 0) / 90;
            }
            for (int k = 0; k < site.length; ++k) {
                const std::size_t at = site.sector * 512 + static_cast<std::size_t>(site.offset + k);
                const auto old = static_cast<std::uint8_t>(bytes[at]);
                const bool day = std::find(site.dayBytes.begin(), site.dayBytes.end(), k) != site.dayBytes.end();
                for (const auto& [how, to] : Values(old, day)) {
                    ++index;
                    if (options.perKind > 0) {
                        const long every = std::max(1L, ofKind[site.kind] / options.perKind);
                        if (taken[site.kind]++ % every != every / 2) continue;
                    }
                    if (index % options.stride != options.first % options.stride) continue;
                    if (index % options.jobs != options.job) continue;
                    if (options.maxCases > 0 && result.cases >= options.maxCases) break;
                    const bool replay = options.sector >= 0;
                    if (replay && (static_cast<std::uint64_t>(options.sector) != site.sector ||
                                   options.offset != site.offset + k || options.value != to))
                        continue;
                    std::string copy = bytes;
                    copy[at] = static_cast<char>(to);
                    qwtest::WriteFile(changed, copy);
                    dated.damaged = {site.sector};
                    const clock_bound::Dated c = clock_bound::DownloadDated(changed, truth, dated);
                    const bool intervalBytes = site.kind.starts_with("interval") || to < 0xF0;
                    const auto failed =
                        Judge(card, site, truth, intervalSectors, waveSectors, base, c, allowance, intervalBytes);
                    ++result.cases;
                    if (replay && options.progress) {
                        std::istringstream in(c.status);
                        for (std::string line; std::getline(in, line);)
                            if (line.find("Bad ") != std::string::npos || line.find("Lost") != std::string::npos ||
                                line.find("Conflict") != std::string::npos ||
                                line.find("Restart") != std::string::npos || line.find("Resynch") != std::string::npos)
                                options.progress("  " + line.substr(0, line.find_last_not_of("\r") + 1));
                    }
                    Tally& t = result.byKind[site.kind];
                    ++t.cases;
                    t.failed += !failed.empty();
                    for (const auto& [check, what] : failed) {
                        ++t.byCheck[check];
                        ++result.byCheck[check];
                        result.failures.push_back(
                            {card.name, site.kind, how, site.sector, site.offset + k, old, to, check, what});
                    }
                    if (options.progress && result.cases % 500 == 0)
                        options.progress(std::to_string(result.cases) + " cases, " +
                                         std::to_string(result.failures.size()) + " failed checks");
                }
            }
        }
    }
    return result;
}

std::string Report(const Result& result, int listed) {
    std::ostringstream out;
    char line[512];
    std::snprintf(line, sizeof line, "%-32s %8s %8s", "kind", "cases", "failed");
    out << line;
    for (const char* check : kChecks)
        out << " " << std::string(12 - std::min<std::size_t>(12, std::string(check).size()), ' ') << check;
    out << "\n";
    for (const auto& [kind, t] : result.byKind) {
        std::snprintf(line, sizeof line, "%-32s %8ld %8ld", kind.c_str(), t.cases, t.failed);
        out << line;
        for (const char* check : kChecks) {
            const auto it = t.byCheck.find(check);
            std::snprintf(line, sizeof line, " %12ld", it == t.byCheck.end() ? 0L : it->second);
            out << line;
        }
        out << "\n";
    }
    long failedCases = 0;
    for (const auto& [kind, t] : result.byKind) failedCases += t.failed;
    std::snprintf(line, sizeof line, "%-32s %8ld %8ld", "all", result.cases, failedCases);
    out << line;
    for (const char* check : kChecks) {
        const auto it = result.byCheck.find(check);
        std::snprintf(line, sizeof line, " %12ld", it == result.byCheck.end() ? 0L : it->second);
        out << line;
    }
    out << "\n";
    for (const std::string& f : result.baselineFaults) out << "baseline: " << f << "\n";
    int n = 0;
    for (const Failure& f : result.failures) {
        if (n++ >= listed) {
            out << "... and " << result.failures.size() - static_cast<std::size_t>(listed) << " more failed checks\n";
            break;
        }
        std::snprintf(line, sizeof line, "FAIL %s sector %llu offset %d %02X->%02X (%s, %s): %s: ", f.card.c_str(),
                      static_cast<unsigned long long>(f.sector), f.offset, f.from, f.to, f.kind.c_str(),
                      f.value.c_str(), f.check.c_str());
        out << line << f.what << "\n";
    }
    return out.str();
}

std::string Serialise(const Result& result) {
    std::ostringstream out;
    out << "cases\t" << result.cases << "\n";
    for (const auto& [kind, t] : result.byKind) {
        out << "kind\t" << kind << "\t" << t.cases << "\t" << t.failed << "\n";
        for (const auto& [check, n] : t.byCheck) out << "kindcheck\t" << kind << "\t" << check << "\t" << n << "\n";
    }
    for (const auto& [check, n] : result.byCheck) out << "check\t" << check << "\t" << n << "\n";
    for (const Failure& f : result.failures)
        out << "fail\t" << f.card << "\t" << f.kind << "\t" << f.value << "\t" << f.sector << "\t" << f.offset << "\t"
            << f.from << "\t" << f.to << "\t" << f.check << "\t" << f.what << "\n";
    for (const std::string& f : result.baselineFaults) out << "baseline\t" << f << "\n";
    return out.str();
}

Result Parse(const std::string& text) {
    Result r;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> p;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            p.push_back(line.substr(from, tab - from));
        p.push_back(line.substr(from));
        if (p[0] == "cases" && p.size() == 2) {
            r.cases = std::stol(p[1]);
        } else if (p[0] == "kind" && p.size() == 4) {
            r.byKind[p[1]].cases = std::stol(p[2]);
            r.byKind[p[1]].failed = std::stol(p[3]);
        } else if (p[0] == "kindcheck" && p.size() == 4) {
            r.byKind[p[1]].byCheck[p[2]] = std::stol(p[3]);
        } else if (p[0] == "check" && p.size() == 3) {
            r.byCheck[p[1]] = std::stol(p[2]);
        } else if (p[0] == "fail" && p.size() == 10) {
            r.failures.push_back(
                {p[1], p[2], p[3], std::stoull(p[4]), std::stoi(p[5]), std::stoi(p[6]), std::stoi(p[7]), p[8], p[9]});
        } else if (p[0] == "baseline" && p.size() == 2) {
            r.baselineFaults.push_back(p[1]);
        }
    }
    return r;
}

}  // namespace card_sweep
