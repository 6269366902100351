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
// included); nor do cards whose module's clock is set back and forward by
// time pairs, a QX2's whose records stand up to a second ahead, or cards
// with a clock record read off by one byte, while a misread among them is
// still caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cardreader/FixedRecords.h"
#include "core/VRTkorvo.h"
#include "formats/LeBytes.h"
#include "tests/cardreader/DamagedCards.h"
#include "tests/cardreader/CardSweep.h"
#include "tests/cardreader/DatedDownload.h"
#include "tests/support/NightsCard.h"

namespace clock_bound {

using damaged_sectors::CountLines;
using damaged_sectors::CountLinesEnding;

// The download dated against the writer's truth (DatedDownload.h); every
// test's download finishes, on a card with clock records.
Dated Download(const std::string& card, const std::vector<qwtest::TrueInterval>& truth, const std::string& where,
               bool keepCalls = false, const std::vector<std::uint64_t>& damaged = {}) {
    DatedOptions options;
    options.keepCalls = keepCalls;
    options.damaged = damaged;
    Dated dated = DownloadDated(card, truth, options);
    EXPECT_GT(dated.clockRecords, 0) << where;
    EXPECT_EQ(dated.result, "Finished") << where;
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
    // opens with a GPS block, whose clock record follows the block; seed
    // 18 a misread of 1.46 s in a sector of 123 s, more than 1/90 of it
    // and less than 1/64.
    for (const Case c :
         {Case{54, 3000}, Case{7, 3000}, Case{5, 20'000}, Case{6, 20'000}, Case{20, 20'000}, Case{18, 20'000}}) {
        const std::string where =
            "seed " + std::to_string(c.seed) + ", " + std::to_string(c.perMillion) + " per million";
        SCOPED_TRACE(where);
        const std::string card = dir.File("card-" + std::to_string(c.seed) + ".dat");
        std::vector<qwtest::TrueInterval> truth;
        const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, PlainCard(c.seed, c.perMillion), &truth);
        ASSERT_EQ(made.sectors, kSectors);
        const Dated d = Download(card, truth, where, false, made.damagedSectors);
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

// The cards below are small: a few hours of one night.
constexpr std::uint64_t kSmallCard = 1200;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kTicks = 3 * kTick;  // more than a record's cut and the bound's two ticks

qwtest::NightsCardSpec SmallCard() {
    qwtest::NightsCardSpec spec = PlainCard(11, 0);
    spec.sectors = kSmallCard;
    return spec;
}

std::uint8_t* SectorOf(std::string& bytes, std::uint64_t n) {
    return reinterpret_cast<std::uint8_t*>(bytes.data()) + n * 512;
}

// The length of the interval code whose first byte is `lead`; 0 where a
// record or the filler begins.
int CodeLength(std::uint8_t lead) {
    return lead < 0x80 ? 1 : lead < 0xA0 ? 2 : lead < 0xC0 ? 3 : lead < 0xE0 ? 4 : lead < 0xF0 ? 5 : 0;
}

// The offsets of the interval codes of `sector` from `from` on, up to the
// first record or the filler.
std::vector<int> CodesFrom(const std::uint8_t* sector, int from) {
    std::vector<int> at;
    for (int k = from; k < 512 && CodeLength(sector[k]) > 0 && k + CodeLength(sector[k]) <= 512;
         k += CodeLength(sector[k]))
        at.push_back(k);
    return at;
}

// A sector of interval codes alone after its header and clock record, then
// the filler: its count runs from its record to the next one's unbroken.
bool IntervalsOnly(const std::uint8_t* sector) {
    if (sector[0] != 0xF0 || !FixedRecords::ClockAt(sector)) return false;
    const std::vector<int> codes = CodesFrom(sector, 15);
    if (codes.empty()) return false;
    for (int k = codes.back() + CodeLength(sector[codes.back()]); k < 512; ++k)
        if (sector[k] != 0xFF) return false;
    return true;
}

// The lines of a status file that hold `part`, for a failure's message.
std::string LinesWith(const std::string& status, const std::string& part) {
    std::istringstream in(status);
    std::string found;
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found += line + "\n";
    return found;
}

// The first call file that two downloads wrote differently (or one alone);
// empty when they wrote the same files.
std::string FirstDifference(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end()) return name + " written by the first download alone";
        if (other->second != bytes) return name + " differs";
    }
    for (const auto& [name, bytes] : b)
        if (!a.contains(name)) return name + " written by the second download alone";
    return {};
}

// The call files that two downloads of cards of the same intervals wrote
// with other numbers of points, or starting further apart than `most`, in
// time order (all, where the numbers of files differ). The last file of
// the second may hold fewer points: its card, holding records the first
// does not, ends sooner.
std::vector<std::string> Moved(const std::vector<std::pair<std::int64_t, int>>& a,
                               const std::vector<std::pair<std::int64_t, int>>& b, std::int64_t most) {
    if (a.size() != b.size()) return {std::to_string(a.size()) + " call files against " + std::to_string(b.size())};
    std::vector<std::string> moved;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::llabs(a[k].first - b[k].first) > most ||
            (k + 1 < a.size() ? a[k].second != b[k].second : a[k].second < b[k].second))
            moved.push_back("the file of " + std::to_string(a[k].second) + " points at " +
                            VRT64(a[k].first).Format("YYYY-MM-DD hh:mm:ss.dddddd") + " against " +
                            std::to_string(b[k].second) + " at " +
                            VRT64(b[k].first).Format("YYYY-MM-DD hh:mm:ss.dddddd"));
    return moved;
}

// The module's clock set every five minutes, after it ran fast (and is set
// back) or slow (set forward) by up to 1.5 s, 1/200 of the span: the count
// of each sector goes on from the time set and the first interval after
// the pair is not counted, so nothing is taken for damage, and every pair
// is logged. As the pairs tie the clock to the intervals, the call files
// are those of the same card without pairs: the same points, starting
// within the tick the pairs' times are cut to (the queue scales the
// intervals between two pairs to the span of their times); so too on a
// card whose clock read 2000 until the first pair set it (its first time
// far out of the range of a set clock, the second right), the GPS fix
// before the pair correcting the stamps.
TEST(CardClockBound, TimePairsSetTheCountToTheClockAsSet) {
    qwtest::ScratchDir dir("clock-pairs");
    std::vector<qwtest::TrueInterval> truth;
    const std::string plain = dir.File("plain.dat");
    ASSERT_EQ(qwtest::WriteNightsCard(plain, SmallCard(), &truth).sectors, kSmallCard);
    const Dated without = Download(plain, truth, "no time pairs");
    ASSERT_GT(without.callFiles, 100);
    struct Case {
        std::int64_t step, offset;
    };
    // 2000-05-01 for 2024-05-01.
    const std::int64_t unset = VRT64(2000, 5, 1, 0, 0, 0, 0).GetValue() - VRT64(2024, 5, 1, 0, 0, 0, 0).GetValue();
    for (const Case c : {Case{0, 0}, Case{50'000, 0}, Case{100'000, 0}, Case{300'000, 0}, Case{1'500'000, 0},
                         Case{-100'000, 0}, Case{-1'500'000, 0}, Case{0, unset}}) {
        const std::string where =
            "a step of " + std::to_string(c.step) + " us" + (c.offset ? ", the clock unset until the first pair" : "");
        SCOPED_TRACE(where);
        qwtest::NightsCardSpec spec = SmallCard();
        spec.timePairEvery = 5 * kMinute;
        spec.timePairStep = c.step;
        spec.clockOffset = c.offset;
        const std::string card = dir.File("pairs.dat");
        std::vector<qwtest::TrueInterval> written;
        const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, spec, &written);
        ASSERT_EQ(made.sectors, kSmallCard);
        ASSERT_GT(made.timePairs.size(), 10u);
        const Dated d = Download(card, written, where);
        std::printf("%s: %d time pairs, %d resynch lines, %d call files, %d clock conflicts\n", where.c_str(),
                    static_cast<int>(made.timePairs.size()), d.resynchLines, d.callFiles, d.clockConflicts);
        EXPECT_EQ(d.damageLines, 0) << LinesWith(d.status, "Bad ");
        EXPECT_EQ(d.damageRestarts, 0);
        EXPECT_EQ(d.resynchLines, static_cast<int>(made.timePairs.size()));
        // The pair that sets the unset clock lies beyond the queue's
        // correction: the recording it falls in ends with the pair's own
        // interval, a crossing fewer.
        const std::vector<std::string> moved = Moved(without.starts, d.starts, kTick);
        EXPECT_LE(moved.size(), c.offset ? 1u : 0u) << moved.front();
    }
}

// A clock that ran slow is set forward 1.5 s, and in the pair's sector a
// gap between calls after the pair's own interval reads a third of a
// second or more longer (one byte of its code changed): counted on from the
// time set, the sector's data pass the next clock record, as they would not
// counted from the sector's own record, which the slow clock wrote 1.5 s
// early.
TEST(CardClockBound, AMisreadAfterATimePairIsCaught) {
    qwtest::ScratchDir dir("clock-pair-misread");
    qwtest::NightsCardSpec spec = SmallCard();
    spec.timePairEvery = 5 * kMinute;
    spec.timePairStep = -1'500'000;
    // Passes seconds apart: a pair, which follows a silence, then stands
    // in a sector of seconds, whose bound allows little drift.
    spec.passesPerHourLow = 400;
    spec.passesPerHourHigh = 600;
    const std::string card = dir.File("card.dat");
    std::vector<qwtest::TrueInterval> truth;
    const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, spec, &truth);
    ASSERT_EQ(made.sectors, spec.sectors);
    std::string bytes = qwtest::ReadFile(card);
    std::uint64_t sector = 0;
    std::int64_t longer = 0;
    for (const qwtest::NightsCardCounts::Place& p : made.timePairs) {
        std::uint8_t* s = SectorOf(bytes, p.sector);
        ASSERT_EQ(s[p.offset], 0xF7);
        const auto own = FixedRecords::ClockAt(s), next = FixedRecords::ClockAt(SectorOf(bytes, p.sector + 1));
        if (!own || !next) continue;
        const std::vector<int> codes = CodesFrom(s, p.offset + 16);
        // A gap in three bytes after the pair's own interval, the code
        // after it no change (which would build on the gap): its lead
        // byte's low bits count 2^14 us.
        for (std::size_t i = 1; i < codes.size() && sector == 0; ++i) {
            const int k = codes[i];
            if (CodeLength(s[k]) != 3 || (i + 1 < codes.size() && CodeLength(s[codes[i + 1]]) == 1)) continue;
            const int more = 0x1F - (s[k] & 0x1F);
            longer = std::int64_t{more} << 14;
            if (longer < kSecond / 3 || longer <= 2 * (kTicks + (*next - *own) / 90)) continue;
            s[k] = static_cast<std::uint8_t>(s[k] + more);
            sector = p.sector;
        }
        if (sector != 0) break;
    }
    ASSERT_GT(sector, 0u) << "no gap after a time pair in its sector";
    qwtest::WriteFile(card, bytes);
    const std::string where = "sector " + std::to_string(sector) + ", a gap " + std::to_string(longer) + " us longer";
    const Dated d = Download(card, truth, where);
    std::printf("%s\n", where.c_str());
    EXPECT_EQ(CountLines(d.status, "Bad Transition Time, Sector " + std::to_string(sector) + " Offset "), 2)
        << LinesWith(d.status, "Bad ");
    EXPECT_EQ(d.damageLines, 2) << LinesWith(d.status, "Bad ");
    EXPECT_EQ(d.damageRestarts, 1);
}

// A QX2 (firmware V40505) writes a clock record a second off its clock now
// and then: every 50th record ahead by up to 0.9 s is no damage, nor does
// the next one, stepping back by as much, make a clock conflict; an interval
// of a silence read 2.1 s long (one byte of its code changed) still carries
// the count past the second the records are allowed.
TEST(CardClockBound, AQx2sClockRecordsMayStandASecondAhead) {
    qwtest::ScratchDir dir("clock-qx2");
    struct Case {
        std::int64_t by;
        bool misread;
    };
    for (const Case c : {Case{100'000, false}, Case{300'000, false}, Case{900'000, false}, Case{900'000, true}}) {
        const std::string where =
            "records " + std::to_string(c.by) + " us ahead" + (c.misread ? ", a silence misread" : "");
        SCOPED_TRACE(where);
        qwtest::NightsCardSpec spec = SmallCard();
        spec.firmware = "V40505";
        spec.moveClockEvery = 50;
        spec.moveClockBy = c.by;
        const std::string card = dir.File("card.dat");
        std::vector<qwtest::TrueInterval> truth;
        const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, spec, &truth);
        ASSERT_EQ(made.sectors, kSmallCard);
        ASSERT_GT(made.movedClocks, 20u);
        std::uint64_t misread = 0;
        if (c.misread) {
            // A silence coded in four bytes in a sector of less than a
            // minute, whose records and neighbours' stand where the clock
            // does: one more in its lead byte adds 2^21 us.
            std::string bytes = qwtest::ReadFile(card);
            for (std::uint64_t n = 60; n + 2 < kSmallCard && misread == 0; ++n) {
                if (n % 50 < 2 || n % 50 == 49 || !IntervalsOnly(SectorOf(bytes, n))) continue;
                std::uint8_t* s = SectorOf(bytes, n);
                const auto own = FixedRecords::ClockAt(s), next = FixedRecords::ClockAt(SectorOf(bytes, n + 1));
                if (!next || *next - *own > kMinute) continue;
                for (const int k : CodesFrom(s, 15)) {
                    const std::int64_t us = (s[k] & 0x1F) << 21 | s[k + 1] << 14 | s[k + 2] << 7 | s[k + 3];
                    if (CodeLength(s[k]) == 4 && us >= kSecond && s[k] < 0xDF) {
                        ++s[k];
                        misread = n;
                        break;
                    }
                }
            }
            ASSERT_GT(misread, 0u) << "no silence to misread";
            qwtest::WriteFile(card, bytes);
        }
        const Dated d = Download(card, truth, where);
        EXPECT_EQ(CountLines(d.status, "QX2 was first device found"), 1);
        EXPECT_EQ(d.clockConflicts, 0) << LinesWith(d.status, "Clock Conflict");
        if (!c.misread) {
            EXPECT_EQ(d.damageLines, 0) << LinesWith(d.status, "Bad ");
            EXPECT_EQ(d.damageRestarts, 0);
            EXPECT_EQ(d.matched, d.callFiles);
        } else {
            EXPECT_EQ(CountLines(d.status, "Bad Transition Time, Sector " + std::to_string(misread) + " Offset "), 2)
                << LinesWith(d.status, "Bad ");
            EXPECT_EQ(d.damageLines, 2) << LinesWith(d.status, "Bad ");
            EXPECT_EQ(d.damageRestarts, 1);
        }
    }
}

// A sector's clock record read earlier or later than the module wrote it,
// one byte of its time changed (its ticks, tenths or seconds), still
// between the records on either side: the count of the sector before, or
// of its own, passes the bound the record gives, which the record's
// neighbours show to be the record's fault. The data keep their times: no
// line, no restart, and the call files of the undamaged card byte for
// byte. All the changes on one card, sectors apart, each in a stretch of
// sectors holding intervals alone, and each larger than the ticks and the
// drift of the sectors on either side of the record (the bound alone would
// take it for damaged data; a smaller one the neighbours cannot tell from
// the drift).
TEST(CardClockBound, AClockRecordReadOffByOneByteKeepsItsData) {
    qwtest::ScratchDir dir("clock-record-byte");
    const std::string card = dir.File("card.dat"), changed = dir.File("changed.dat");
    std::vector<qwtest::TrueInterval> truth;
    ASSERT_EQ(qwtest::WriteNightsCard(card, SmallCard(), &truth).sectors, kSmallCard);
    std::string bytes = qwtest::ReadFile(card);
    struct Case {
        int at;  // the byte of the sector: ticks at 7, tenths 8, seconds 9
        std::int64_t by;
    };
    std::vector<std::uint64_t> used;
    std::string where;
    for (const Case c : {Case{7, 5'000}, Case{7, -6'250}, Case{8, 300'000}, Case{8, -300'000}, Case{9, 2 * kSecond},
                         Case{9, -2 * kSecond}, Case{9, 20 * kSecond}, Case{9, -20 * kSecond}}) {
        std::uint64_t found = 0;
        for (std::uint64_t n = 10; n + 2 < kSmallCard && found == 0; ++n) {
            const auto near = [n](std::uint64_t u) { return u + 8 > n && n + 8 > u; };
            if (std::any_of(used.begin(), used.end(), near)) continue;
            bool plain = true;
            for (std::uint64_t k = n - 2; k <= n + 1; ++k) plain = plain && IntervalsOnly(SectorOf(bytes, k));
            if (!plain) continue;
            const std::uint8_t* s = SectorOf(bytes, n);
            const std::int64_t before = *FixedRecords::ClockAt(SectorOf(bytes, n - 1)), own = *FixedRecords::ClockAt(s),
                               after = *FixedRecords::ClockAt(SectorOf(bytes, n + 1)), moved = own + c.by;
            if (moved <= before + kTicks || moved + kTicks >= after) continue;
            // More than the ticks and drift either sector beside the record
            // allows: later, the sector's own data run past the next record
            // by more than its bound, and the sector before ends short of
            // the record by as much; earlier, the other way round.
            if (std::llabs(c.by) <= kTicks + std::max(own - before, after - std::min(own, moved)) / 90) continue;
            qwtest::CardSector stamp;
            stamp.Stamp(moved - kEpoch, false);
            int differ = 0;
            for (int k = 0; k < 7; ++k) differ += stamp.b[static_cast<std::size_t>(k)] != s[7 + k];
            if (differ != 1 || stamp.b[static_cast<std::size_t>(c.at - 7)] == s[c.at]) continue;
            SectorOf(bytes, n)[c.at] = stamp.b[static_cast<std::size_t>(c.at - 7)];
            found = n;
        }
        ASSERT_GT(found, 0u) << "no sector for " << c.by << " us at byte " << c.at;
        used.push_back(found);
        where += "sector " + std::to_string(found) + ": " + std::to_string(c.by) + " us; ";
    }
    SCOPED_TRACE(where);
    qwtest::WriteFile(changed, bytes);
    const Dated whole = Download(card, truth, "whole", true), d = Download(changed, truth, where, true);
    std::printf("%s%d call files (%d matched)\n", where.c_str(), d.callFiles, d.matched);
    EXPECT_EQ(d.damageLines, 0) << LinesWith(d.status, "Bad ");
    EXPECT_EQ(d.damageRestarts, 0);
    EXPECT_EQ(d.callFiles, whole.callFiles);
    EXPECT_EQ(FirstDifference(whole.calls, d.calls), "");
}

// The records of event e in a card's sectors from sector `from` on: the
// sector (its place in the file) and the offset just after the record's
// code byte.
std::vector<std::pair<std::uint64_t, int>> RecordsOf(std::string& bytes, int event, std::uint64_t from = 10) {
    std::vector<std::pair<std::uint64_t, int>> found;
    CardSectorDecoder d;
    for (std::uint64_t n = from; (n + 1) * 512 <= bytes.size(); ++n) {
        d.buffer = SectorOf(bytes, n);
        d.readIndex = 0;
        for (int e = d.StartSector(); d.readIndex < 512; e = d.NextEvent())
            if (e == event) found.emplace_back(n, d.recordOffset);
    }
    return found;
}

// A cut loses intervals only. A QX2 (firmware V4.55c) writes the clock
// record of a sector holding a wave start 1.2 s ahead, and the next
// sector's 0.98 s behind it: the clock test sees no conflict, nor does the
// bound, which the clock test's slack holds. On a card of another module
// an interval code before the wave start is read 0.1 s or more longer (its
// lead byte changed), which carries the data past the next clock record:
// both passes cut the data there and read the sector's records on, so the
// wave keeps its WAV file and its sectors are read as wave data, not as
// intervals. Either way no wave is lost and nothing is dated past the
// clock.
TEST(CardClockBound, ACutLosesIntervalsOnly) {
    qwtest::ScratchDir dir("clock-cut");
    struct Case {
        const char* firmware;
        bool misread;
    };
    for (const Case c : {Case{"V4.55c", false}, Case{"V31020", true}}) {
        qwtest::NightsCardSpec spec = PlainCard(13, 0);
        spec.sectors = kSmallCard;
        spec.firmware = c.firmware;
        const std::string card = dir.File("card.dat");
        std::vector<qwtest::TrueInterval> truth;
        const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, spec, &truth);
        ASSERT_EQ(made.sectors, kSmallCard);
        ASSERT_GT(made.waves, 0u);
        std::string bytes = qwtest::ReadFile(card);
        std::uint64_t sector = 0;
        std::string where = c.firmware;
        for (const auto& [n, at] : RecordsOf(bytes, SectorEvent::WaveStart)) {
            std::uint8_t* s = SectorOf(bytes, n);
            if (!c.misread) {
                const std::int64_t own = *FixedRecords::ClockAt(s) + 1'200'000;
                for (const auto& [k, t] : {std::pair{n, own}, std::pair{n + 1, own - 980'000}}) {
                    qwtest::CardSector stamp;
                    stamp.Stamp(t - kEpoch, false);
                    std::copy(stamp.b.begin(), stamp.b.begin() + 7, SectorOf(bytes, k) + 7);
                }
                sector = n;
                where += ", sector " + std::to_string(n) + " 1.2 s ahead, the next 0.98 s behind it";
                break;
            }
            // A code of three bytes or more before the wave start, whose
            // lead can count 0.1 s more.
            for (const int k : CodesFrom(s, 15)) {
                const int length = CodeLength(s[k]);
                if (k >= at || length < 3) continue;
                const int more = 0x1F - (s[k] & 0x1F);
                const std::int64_t longer = std::int64_t{more} << (7 * (length - 1));
                if (longer < kSecond / 10) continue;
                s[k] = static_cast<std::uint8_t>(s[k] + more);
                sector = n;
                where += ", sector " + std::to_string(n) + " offset " + std::to_string(k) + " read " +
                         std::to_string(longer) + " us longer before its wave start at " + std::to_string(at);
                break;
            }
            if (sector != 0) break;
        }
        ASSERT_GT(sector, 0u) << where;
        SCOPED_TRACE(where);
        qwtest::WriteFile(card, bytes);
        const Dated d = Download(card, truth, where, false,
                                 c.misread ? std::vector<std::uint64_t>{sector} : std::vector<std::uint64_t>{});
        std::printf("%s: %d waves, %d WAV files, %d damage lines\n", where.c_str(), static_cast<int>(made.waves),
                    d.waveFiles, d.damageLines);
        EXPECT_EQ(d.clockConflicts, 0) << LinesWith(d.status, "Clock Conflict");
        EXPECT_EQ(d.waveFiles, static_cast<int>(made.waves));
        EXPECT_EQ(CountLines(d.status, "Bad Command") + CountLines(d.status, "Bad Transition Data"), 0)
            << LinesWith(d.status, "Bad ");
        EXPECT_EQ(d.damageLines, c.misread ? 2 : 0) << LinesWith(d.status, "Bad ");
        EXPECT_EQ(CountLines(d.status, "Bad Transition Time, Sector " + std::to_string(sector) + " Offset "),
                  c.misread ? 2 : 0);
        if (!c.misread) {
            EXPECT_EQ(d.matched, d.callFiles);
        }
        EXPECT_EQ(d.late, 0) << d.firstLate;
        EXPECT_EQ(d.lateLines, 0) << d.firstLate;
        EXPECT_EQ(d.beyondCard, 0) << d.firstLate;
    }
}

// The most a call file of `d` starts after the call file of `whole` (the
// same card undamaged) of as many points nearest it: how late the damage
// made the calls it kept.
std::int64_t LatestAgainst(const Dated& whole, const Dated& d) {
    std::int64_t worst = 0;
    for (const auto& [start, points] : d.starts) {
        std::int64_t nearest = INT64_MAX;
        for (const auto& [other, count] : whole.starts)
            if (count == points && std::llabs(start - other) < std::llabs(nearest)) nearest = start - other;
        if (nearest != INT64_MAX) worst = std::max(worst, nearest);
    }
    return worst;
}

// A night whose module's clock is set back 0.2 s at a time pair about every
// tenth sector, one byte of a pair's second time changed: the clock records
// after the pair contradict the time it sets (256 or 128 days, or an hour,
// off), so both passes name it as damage and neither takes its time; the
// data go on through it on the clock as it stood, and every call file
// stands where it stands on the undamaged card. A pair whose second time
// lies out of the range of a set clock (2113) and whose first time is the
// clock the records after it follow (a card whose clock is set to what it
// read) is the pair of a module whose setting was wrong: the count goes on
// from its first time, and nothing is damage (the interval queue takes the
// second time as it stands).
TEST(CardClockBound, ATimePairTheClockAfterItContradictsIsDamage) {
    qwtest::ScratchDir dir("clock-pair-contradicted");
    struct Case {
        const char* name;
        int at;  // the byte of the pair: its second time's hour at 12, day at 13 and 14
        int add, flip;
        bool contradicted;
        // The clock set back at each pair (else set to what it read, both
        // times one), and the pair's first time the clock as set.
        bool setBack = true, firstAsSet = false;
    };
    for (const Case c :
         {Case{"its day/256 byte one lower", 14, -1, 0, true}, Case{"its hour byte one lower", 12, -1, 0, true},
          Case{"its day byte changed", 13, 0, 0x80, true}, Case{"its hour byte one higher", 12, 1, 0, true},
          Case{"its second time in 2113", 14, 0x7F, 0, false, false, true}}) {
        SCOPED_TRACE(c.name);
        qwtest::NightsCardSpec spec = SmallCard();
        spec.timePairEvery = 18 * kSecond;
        spec.timePairStep = c.setBack ? 200'000 : 0;
        const std::string card = dir.File("card.dat"), changed = dir.File("changed.dat");
        std::vector<qwtest::TrueInterval> truth;
        const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, spec, &truth);
        ASSERT_EQ(made.sectors, kSmallCard);
        ASSERT_GT(made.timePairs.size(), kSmallCard / 15);
        const Dated whole = Download(card, truth, "whole");
        ASSERT_EQ(whole.damageLines, 0);
        const qwtest::NightsCardCounts::Place pair = made.timePairs[made.timePairs.size() / 2];
        std::string bytes = qwtest::ReadFile(card);
        std::uint8_t* s = SectorOf(bytes, pair.sector);
        ASSERT_EQ(s[pair.offset], 0xF7);
        // Where the clock is set to what it read, both times are one.
        if (c.firstAsSet) {
            ASSERT_TRUE(std::equal(s + pair.offset + 1, s + pair.offset + 8, s + pair.offset + 8));
        }
        s[pair.offset + c.at] = static_cast<std::uint8_t>((s[pair.offset + c.at] + c.add) ^ c.flip);
        qwtest::WriteFile(changed, bytes);
        const Dated d = Download(changed, truth, c.name);
        std::printf("%s: %d call files, %d late, %d past the card, %d damage lines\n", c.name, d.callFiles, d.late,
                    d.beyondCard, d.damageLines);
        const std::string line =
            "Bad Command, Sector " + std::to_string(pair.sector) + " Offset " + std::to_string(pair.offset + 16);
        EXPECT_EQ(CountLinesEnding(d.status, line), c.contradicted ? 2 : 0) << LinesWith(d.status, "Bad ");
        EXPECT_EQ(d.damageLines, c.contradicted ? 2 : 0) << LinesWith(d.status, "Bad ");
        EXPECT_EQ(d.damageRestarts, 0);
        EXPECT_EQ(d.resynchLines, whole.resynchLines - (c.contradicted ? 1 : 0));
        EXPECT_EQ(d.late, 0) << d.firstLate;
        EXPECT_EQ(d.lateLines, 0) << d.firstLate;
        EXPECT_EQ(d.beyondCard, 0) << d.firstLate;
        const std::vector<std::string> moved = Moved(whole.starts, d.starts, 2 * kTick);
        EXPECT_TRUE(moved.empty()) << moved.front();
    }
}

// A module whose clock runs 0.3 % fast, set back at a time pair every five
// minutes, one pair's second time read in 2001 or 2113 (its day/256 byte
// changed): out of the range of a set clock, it sets nothing, and the pair
// is no damage. The interval queue ties the data to the clock at the pairs
// on either side of it, whose second times the clock held after them: the
// calls around it start where they start on the undamaged card, within a
// few ticks, not spread by the 0.9 s the clock had run fast.
TEST(CardClockBound, APairWhoseSecondTimeIsImplausibleMovesNoCall) {
    qwtest::ScratchDir dir("clock-pair-implausible");
    qwtest::NightsCardSpec spec = SmallCard();
    spec.timePairEvery = 5 * kMinute;
    spec.timePairStep = 900'000;
    const std::string card = dir.File("card.dat"), changed = dir.File("changed.dat");
    std::vector<qwtest::TrueInterval> truth;
    const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, spec, &truth);
    ASSERT_EQ(made.sectors, kSmallCard);
    ASSERT_GT(made.timePairs.size(), 6u);
    const Dated whole = Download(card, truth, "whole");
    ASSERT_EQ(whole.damageLines, 0);
    struct Case {
        const char* name;
        std::uint8_t dayBlock;  // the second time's day/256 byte
    };
    for (const Case c : {Case{"its second time in 2001", 0x01}, Case{"its second time in 2113", 0xA1}}) {
        SCOPED_TRACE(c.name);
        std::string bytes = qwtest::ReadFile(card);
        // A pair past the first few whose clock had run under a second fast:
        // the clock after it stands within a stamp's allowance of its first
        // time too, so nothing contradicts the pair.
        const auto time = [](const std::uint8_t* p) {
            VRTkorvo k;
            k.SetFields(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
            return k.ToVRT64().GetValue();
        };
        std::uint8_t* s = nullptr;
        for (std::size_t k = made.timePairs.size() / 2; k < made.timePairs.size() && !s; ++k) {
            const qwtest::NightsCardCounts::Place p = made.timePairs[k];
            std::uint8_t* r = SectorOf(bytes, p.sector) + p.offset;
            const std::int64_t ahead = time(r + 1) - time(r + 8);
            if (r[0] == 0xF7 && ahead > kSecond / 2 && ahead < kSecond * 95 / 100) s = r;
        }
        ASSERT_NE(s, nullptr);
        s[14] = c.dayBlock;
        qwtest::WriteFile(changed, bytes);
        const Dated d = Download(changed, truth, c.name);
        std::printf("%s: %d call files, %d damage lines\n%s", c.name, d.callFiles, d.damageLines,
                    LinesWith(d.status, "Resynch").c_str());
        EXPECT_EQ(d.damageLines, 0) << LinesWith(d.status, "Bad ");
        EXPECT_EQ(d.late, 0) << d.firstLate;
        EXPECT_EQ(d.beyondCard, 0) << d.firstLate;
        const std::vector<std::string> moved = Moved(whole.starts, d.starts, 4 * kTick);
        EXPECT_TRUE(moved.empty()) << moved.size() << " moved, the first " << moved.front();
    }
}

// A night's restart, a wave's start or its end whose stamp has a byte
// changed, so that it dates what follows an hour or a day off the clock
// records after it: damage ("Bad Command" just after the record, from both
// passes), the data of its sector cut and going on at the next sector's
// clock record (a wave's samples there, its WAV file kept), and nothing
// dated by the changed stamp.
TEST(CardClockBound, ARestartOrWaveStampTheClockAfterItContradictsIsDamage) {
    qwtest::ScratchDir dir("clock-stamp-contradicted");
    struct Case {
        const char* name;
        int event;
        int at;  // the byte of the stamp from the code: the hour at 5, the day at 6
        int add;
    };
    for (const Case c : {Case{"a restart an hour late", SectorEvent::Restart, 5, 1},
                         Case{"a wave end an hour late", SectorEvent::WaveEnd, 5, 1},
                         Case{"a wave end a day early", SectorEvent::WaveEnd, 6, -1},
                         Case{"a wave start a day late", SectorEvent::WaveStart, 6, 1}}) {
        SCOPED_TRACE(c.name);
        const std::string card = dir.File("card.dat"), changed = dir.File("changed.dat");
        std::vector<qwtest::TrueInterval> truth;
        // A card whose night holds wave bursts.
        qwtest::NightsCardSpec spec = PlainCard(13, 0);
        spec.sectors = kSmallCard;
        const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, spec, &truth);
        ASSERT_GT(made.waves, 0u);
        ASSERT_EQ(made.sectors, kSmallCard);
        const Dated whole = Download(card, truth, "whole");
        ASSERT_EQ(whole.damageLines, 0);
        std::string bytes = qwtest::ReadFile(card);
        const auto records = RecordsOf(bytes, c.event, 1);
        ASSERT_FALSE(records.empty());
        const auto [sector, after] = records.front();
        const int code = after - 1;
        std::uint8_t* s = SectorOf(bytes, sector);
        s[code + c.at] = static_cast<std::uint8_t>(s[code + c.at] + c.add);
        qwtest::WriteFile(changed, bytes);
        const Dated d = Download(changed, truth, c.name);
        std::printf("%s (sector %d): %d call files, %d late, %d past the card, %d damage lines\n", c.name,
                    static_cast<int>(sector), d.callFiles, d.late, d.beyondCard, d.damageLines);
        const std::string line =
            "Bad Command, Sector " + std::to_string(sector) + " Offset " + std::to_string(code + 9);
        EXPECT_EQ(CountLinesEnding(d.status, line), 2) << LinesWith(d.status, "Bad ");
        EXPECT_EQ(d.late, 0) << d.firstLate;
        EXPECT_EQ(d.lateLines, 0) << d.firstLate;
        EXPECT_EQ(d.beyondCard, 0) << d.firstLate;
        EXPECT_EQ(d.beforeCard, 0) << d.firstLate;
        EXPECT_EQ(d.waveFiles, whole.waveFiles);
        // A wave goes on from the next sector's clock record, a restart's or
        // a wave end's data with a restart there.
        if (c.event != SectorEvent::WaveStart) {
            EXPECT_GE(d.damageRestarts, 1);
        }
    }
}

// A sector lost to damage (its type byte changed), and the clock record of
// the sector after it read late by a changed byte: the data do not go on
// from that record (an hour, a day or 256 days late), whose two
// neighbours agree it is off, but from the next sector's.
TEST(CardClockBound, DataAfterDamageGoOnFromNoClockRecordReadLate) {
    qwtest::ScratchDir dir("clock-late-record");
    const std::string card = dir.File("card.dat"), changed = dir.File("changed.dat");
    std::vector<qwtest::TrueInterval> truth;
    qwtest::NightsCardSpec spec = SmallCard();
    qwtest::WriteNightsCard(card, spec, &truth);
    const std::string whole = qwtest::ReadFile(card);
    // Sector n + 1 opens with a setting (a reading): the data held since
    // the damage cannot be counted back from its clock record, and are
    // placed from the record they resumed under.
    std::uint64_t n = 400;
    std::string bytes = whole;
    while (!IntervalsOnly(SectorOf(bytes, n - 1)) || !IntervalsOnly(SectorOf(bytes, n)) ||
           SectorOf(bytes, n + 1)[15] != RecordCode::Setting)
        ++n;
    struct Case {
        const char* name;
        int at;  // the clock record's byte: the hour at 11, the day at 12, the day / 256 at 13
    };
    for (const Case c : {Case{"an hour late", 11}, Case{"a day late", 12}, Case{"256 days late", 13}}) {
        SCOPED_TRACE(c.name);
        bytes = whole;
        SectorOf(bytes, n - 1)[5] = 0x77;
        ++SectorOf(bytes, n)[c.at];
        qwtest::WriteFile(changed, bytes);
        const Dated d = Download(changed, truth, c.name);
        EXPECT_EQ(d.clockConflicts, 1) << LinesWith(d.status, "Conflict");
        EXPECT_EQ(d.late, 0) << d.firstLate;
        EXPECT_EQ(d.lateLines, 0) << d.firstLate;
        EXPECT_EQ(d.beyondCard, 0) << d.firstLate;
        EXPECT_EQ(d.damageRestarts, 1) << LinesWith(d.status, "Restart");
    }
}

// A wave whose end was lost with the sector that held it (its type byte
// changed), and the clock record of the sector after it read an hour late,
// which the records around it show: the data do not go on from that
// record, and the wave is written as it stands, its file named as on the
// undamaged card and holding every sample before the lost sector (the
// intervals after it are no samples of it).
TEST(CardClockBound, AWaveWhoseEndWasLostBeforeAClockRecordReadLateIsWrittenAsItStands) {
    qwtest::ScratchDir dir("clock-late-wave");
    const std::string card = dir.File("card.dat"), changed = dir.File("changed.dat");
    std::vector<qwtest::TrueInterval> truth;
    qwtest::NightsCardSpec spec = PlainCard(13, 0);
    spec.sectors = kSmallCard;
    const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, spec, &truth);
    ASSERT_GT(made.waves, 0u);
    std::string bytes = qwtest::ReadFile(card);
    // A wave's end in sector n after some of its samples (the 0x00 that
    // ends them just before the end record), its start two sectors or more
    // before, and intervals alone in the two sectors after n.
    std::uint64_t n = 0;
    int lostSamples = 0;
    const auto starts = RecordsOf(bytes, SectorEvent::WaveStart);
    for (const auto& [w, at] : RecordsOf(bytes, SectorEvent::WaveEnd)) {
        const bool samplesBefore = std::none_of(
            starts.begin(), starts.end(), [w](const auto& start) { return start.first + 1 >= w && start.first <= w; });
        if (samplesBefore && at - 2 > 15 && SectorOf(bytes, w)[at - 2] == 0x00 &&
            IntervalsOnly(SectorOf(bytes, w + 1)) && IntervalsOnly(SectorOf(bytes, w + 2))) {
            n = w;
            lostSamples = at - 2 - 15;
            break;
        }
    }
    ASSERT_GT(n, 0u);
    SCOPED_TRACE("the wave ending in sector " + std::to_string(n));
    DatedOptions options;
    options.keepOutputs = true;
    const Dated whole = DownloadDated(card, truth, options);
    ASSERT_EQ(whole.waveFiles, static_cast<int>(made.waves));
    // The wave's file: the last one named before sector n's clock record.
    const std::int64_t clock = *FixedRecords::ClockAt(SectorOf(bytes, n));
    std::string wave;
    for (const auto& [name, size] : whole.waveBytes)
        if (whole.others.at(name) <= clock && (wave.empty() || whole.others.at(name) > whole.others.at(wave)))
            wave = name;
    ASSERT_FALSE(wave.empty());
    SectorOf(bytes, n)[5] = 0x77;
    ++SectorOf(bytes, n + 1)[11];
    qwtest::WriteFile(changed, bytes);
    options.truthCard = card;
    const Dated d = DownloadDated(changed, truth, options);
    EXPECT_EQ(d.result, "Finished");
    EXPECT_EQ(d.clockConflicts, 1) << LinesWith(d.status, "Conflict");
    EXPECT_EQ(d.waveFiles, whole.waveFiles);
    // 16-bit samples: the wave's file is short by the lost sector's alone.
    for (const auto& [name, size] : whole.waveBytes) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(d.waveBytes.contains(name));
        EXPECT_EQ(d.waveBytes.at(name), size - (name == wave ? 2 * static_cast<std::uintmax_t>(lostSamples) : 0));
    }
    EXPECT_EQ(d.late, 0) << d.firstLate;
    EXPECT_EQ(d.lateLines, 0) << d.firstLate;
    EXPECT_EQ(d.beyondCard, 0) << d.firstLate;
    EXPECT_EQ(d.damageRestarts, 1) << LinesWith(d.status, "Restart");
}

// A busy night with a time pair every five minutes: a clock record whose
// code or closing byte is changed ends the data ("Bad Command", or a data
// end the change made), as does a pair whose closing byte is changed, and
// the data go on at the next pair. They take the pair's time: the calls
// after it start where they start on the undamaged card, not where the data
// clock stood when the data ended (minutes late).
TEST(CardClockBound, DataGoingOnAtATimePairTakeItsTime) {
    qwtest::ScratchDir dir("clock-pair-resume");
    qwtest::NightsCardSpec spec = SmallCard();
    spec.timePairEvery = 5 * kMinute;
    const std::string card = dir.File("card.dat"), changed = dir.File("changed.dat");
    std::vector<qwtest::TrueInterval> truth;
    const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card, spec, &truth);
    ASSERT_EQ(made.sectors, kSmallCard);
    const Dated whole = Download(card, truth, "whole");
    const qwtest::NightsCardCounts::Place pair = made.timePairs[made.timePairs.size() / 2];
    struct Case {
        const char* name;
        std::uint64_t sector;
        int at, value;
    };
    for (const Case c : {Case{"a clock record's closing byte changed", pair.sector - 5, 14, 0x00},
                         Case{"a clock record's code changed into a setting's", pair.sector - 5, 6, 0xFA},
                         Case{"a clock record's code changed into a data end's", pair.sector - 5, 6, 0xF2},
                         Case{"the pair's closing byte changed", pair.sector, pair.offset + 15, 0x7F}}) {
        SCOPED_TRACE(c.name);
        std::string bytes = qwtest::ReadFile(card);
        SectorOf(bytes, c.sector)[c.at] = static_cast<std::uint8_t>(c.value);
        qwtest::WriteFile(changed, bytes);
        const Dated d = Download(changed, truth, c.name);
        const std::int64_t latest = LatestAgainst(whole, d);
        std::printf("%s: %d call files (%d undamaged), %d past the card, the latest %.6f s late\n", c.name, d.callFiles,
                    whole.callFiles, d.beyondCard, static_cast<double>(latest) / kSecond);
        EXPECT_EQ(d.beyondCard, 0) << d.firstLate;
        EXPECT_LE(latest, 2 * kTick);
        EXPECT_GE(d.damageRestarts, 1);
    }
}

// A sparse card: a few short passes an hour, no readings and no waves
// among them, so that sectors of intervals alone span many minutes, and a
// night fills a few hundred sectors.
qwtest::NightsCardSpec SparseCard() {
    qwtest::NightsCardSpec spec = PlainCard(11, 0);
    spec.sectors = 1200;
    spec.passesPerHourLow = 4;
    spec.passesPerHourHigh = 8;
    spec.callsLow = 1;
    spec.callsHigh = 4;
    spec.intervalsLow = 20;
    spec.intervalsHigh = 80;
    spec.readingEvery = spec.waveEvery = 1000LL * 3600'000'000;
    return spec;
}

// The time of the record of a time stamp whose code byte stands at `at`.
std::int64_t StampAt(const std::uint8_t* sector, int at) {
    std::uint8_t clock[512] = {};
    std::copy(sector + at, sector + at + 9, clock + 6);
    clock[6] = 0xF6;
    return FixedRecords::ClockAt(clock).value_or(0);
}

// Nothing bounds the data of a sector by the next sector's clock record
// where none follows: the card's last sector, and the data before a
// night's power-down, whose next clock record is the next night's, hours
// later. The last sector of a card that simply ends is held to the longest
// span of the card's sectors (and its allowance), and data before a record
// that ends them to that record's stamp: an interval misread past either
// is cut as a misread past a clock record is. The card's last sector: one
// byte of a one-byte change made the lead of a five-byte code (0x03 to
// 0xEF: an hour and more, every change after it building on it), which
// dated a call file 12 days past the card's last clock record. Before a
// power-down (and the same record made a data end): a silence before the
// night's last pass read 60 s and more longer, which dated that pass's
// calls in the day between the nights.
TEST(CardClockBound, DataWithNoClockRecordAfterThemAreHeldToTheirEnd) {
    qwtest::ScratchDir dir("clock-ends");
    enum class End { LastSector, Powerdown, DataEnd };
    for (const End end : {End::LastSector, End::Powerdown, End::DataEnd}) {
        qwtest::NightsCardSpec spec = PlainCard(11, 0);
        if (end == End::LastSector)
            spec.sectors = 300;
        else
            spec = SparseCard();
        const std::string card = dir.File("card.dat");
        std::vector<qwtest::TrueInterval> truth;
        ASSERT_EQ(qwtest::WriteNightsCard(card, spec, &truth).sectors, spec.sectors);
        std::string bytes = qwtest::ReadFile(card);
        std::uint64_t sector = 0;
        // The stamp of the record that ends the data and the restart after
        // it: nothing of the night may be dated between the two.
        std::int64_t ended = 0, restart = 0;
        std::string where;
        if (end == End::LastSector) {
            sector = spec.sectors - 1;
            std::uint8_t* s = SectorOf(bytes, sector);
            for (int k = 32; k + 5 < 510 && where.empty(); ++k)
                if (std::all_of(s + k, s + k + 5, [](std::uint8_t b) { return b < 0x80; })) {
                    s[k] = 0xEF;
                    where = "the card's last sector, offset " + std::to_string(k) + " made 0xEF";
                }
        } else {
            for (std::uint64_t n = 20; n + 1 < spec.sectors && sector == 0; ++n) {
                std::uint8_t* s = SectorOf(bytes, n);
                const std::vector<int> codes = CodesFrom(s, 15);
                if (codes.empty() || s[0] != 0xF0 || !FixedRecords::ClockAt(s)) continue;
                const int at = codes.back() + CodeLength(s[codes.back()]);
                if (s[at] != 0xF5 || s[at + 9] != 0xF1) continue;
                // The night's last silence in a five-byte code, a pass's
                // calls after it: its 2^21 us digit raised to add a minute.
                for (auto k = codes.rbegin(); k != codes.rend() && sector == 0; ++k) {
                    if (CodeLength(s[*k]) != 5 || s[*k + 1] + 29 > 0x7F || at - *k < 100) continue;
                    s[*k + 1] = static_cast<std::uint8_t>(s[*k + 1] + 29);
                    if (end == End::DataEnd) s[at] = 0xF2;
                    ended = StampAt(s, at);
                    restart = StampAt(s, at + 9);
                    sector = n;
                    where = std::string(end == End::DataEnd ? "a data end" : "a power-down") + " in sector " +
                            std::to_string(n) + ", a silence at " + std::to_string(*k) + " 60.8 s longer";
                }
            }
        }
        ASSERT_FALSE(where.empty()) << "no place for the change";
        SCOPED_TRACE(where);
        qwtest::WriteFile(card, bytes);
        const Dated d = Download(card, truth, where);
        std::printf("%s: %d call files, %d late, %d past the card, %d lines past the clock\n", where.c_str(),
                    d.callFiles, d.late, d.beyondCard, d.pastClockLines);
        EXPECT_EQ(CountLines(d.status, "Bad Transition Time, Sector " + std::to_string(sector) + " Offset "), 2)
            << LinesWith(d.status, "Bad ");
        EXPECT_EQ(d.damageLines, 2) << LinesWith(d.status, "Bad ");
        EXPECT_EQ(d.late, 0) << d.firstLate;
        EXPECT_EQ(d.beyondCard, 0) << d.firstLate;
        // A call file dated after the night ended (its record's stamp and
        // allowance) and before the next night began.
        int betweenNights = 0;
        for (const auto& [first, points] : d.starts)
            betweenNights +=
                first > LatestOfSector(FixedRecords::SectorClock(SectorOf(bytes, sector)).value_or(0), ended) + kTick &&
                first < restart;
        EXPECT_EQ(betweenNights, 0);
    }
}

// Two misreads side by side look like one clock record read early or late:
// an interval of one sector read longer carries its count past the next
// clock record, and a silence of the sector after it read shorter makes
// that record look early (or one of the sector before read shorter makes
// the sector's own record look late). A record misread by a changed byte
// stands off by the same amount on both sides; here the two sides disagree
// by more than their allowances, and the sector is damage: its line, and
// nothing dated late (the record "read early" kept the data a minute and
// more late). Sparse cards, whose sectors span minutes.
TEST(CardClockBound, TwoMisreadsSideBySideAreDamage) {
    qwtest::ScratchDir dir("clock-two-misreads");
    const qwtest::NightsCardSpec spec = SparseCard();
    const std::string card = dir.File("card.dat");
    std::vector<qwtest::TrueInterval> truth;
    ASSERT_EQ(qwtest::WriteNightsCard(card, spec, &truth).sectors, spec.sectors);
    const std::string whole = qwtest::ReadFile(card);
    // The digit of a silence's code that counts 2^21 us (a four-byte code's
    // lead, a five-byte code's second byte) and how far it may go up and
    // down; none where a one-byte change follows (it would build on the
    // misread).
    struct Digit {
        int at = 0, up = 0, down = 0;
    };
    const auto silences = [](const std::uint8_t* s) {
        std::vector<Digit> found;
        const std::vector<int> codes = CodesFrom(s, 15);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const int k = codes[i], length = CodeLength(s[k]);
            if ((length != 4 && length != 5) || (i + 1 < codes.size() && CodeLength(s[codes[i + 1]]) == 1)) continue;
            const int digit = length == 4 ? s[k] & 0x1F : s[k + 1];
            found.push_back({length == 4 ? k : k + 1, (length == 4 ? 0x1F : 0x7F) - digit, digit});
        }
        return found;
    };
    constexpr std::int64_t kDigit = std::int64_t{1} << 21;
    // early: sector n read longer, n + 1 shorter by more; late: n - 1 read
    // shorter, n longer by less.
    for (const bool early : {true, false}) {
        std::string bytes = whole;
        std::uint64_t cut = 0;
        std::string where;
        for (std::uint64_t n = 20; n + 3 < spec.sectors && cut == 0; ++n) {
            bool plain = true;
            for (std::uint64_t k = n - 2; k <= n + 2; ++k) plain = plain && IntervalsOnly(SectorOf(bytes, k));
            if (!plain) continue;
            std::int64_t clock[4];
            for (int k = 0; k < 4; ++k) clock[k] = *FixedRecords::ClockAt(SectorOf(bytes, n - 1 + k));
            // The allowances of sectors n - 1, n and n + 1.
            const std::int64_t before = 2 * kTick + (clock[1] - clock[0]) / 90,
                               own = 2 * kTick + (clock[2] - clock[1]) / 90,
                               after = 2 * kTick + (clock[3] - clock[2]) / 90;
            // The sector that reads longer, and the one beside it that reads
            // shorter; the larger misread goes beyond the smaller by more
            // than every allowance on both sides.
            const std::uint64_t longer = n, shorter = early ? n + 1 : n - 1;
            const std::int64_t beside = early ? after : before;
            const std::vector<Digit> up = silences(SectorOf(bytes, longer)), down = silences(SectorOf(bytes, shorter));
            for (const Digit& u : up) {
                for (const Digit& w : down) {
                    // Sizes in digits: the longer misread past its own
                    // allowance, the shorter past its neighbour's.
                    const int a = static_cast<int>((own + kTicks) / kDigit) + 1;
                    const int margin = static_cast<int>((2 * (own + before + after) + kTicks) / kDigit) + 1;
                    // The longer misread half a minute past its allowance.
                    const int b = a + static_cast<int>(30 * kSecond / kDigit), c = b + margin;
                    if (u.up < b || w.down < c || c * kDigit <= beside + kTicks || cut != 0) continue;
                    SectorOf(bytes, longer)[u.at] = static_cast<std::uint8_t>(SectorOf(bytes, longer)[u.at] + b);
                    SectorOf(bytes, shorter)[w.at] = static_cast<std::uint8_t>(SectorOf(bytes, shorter)[w.at] - c);
                    cut = n;
                    where = "sector " + std::to_string(longer) + " " + std::to_string(b * kDigit) +
                            " us longer, sector " + std::to_string(shorter) + " " + std::to_string(c * kDigit) +
                            " us shorter";
                }
            }
        }
        ASSERT_GT(cut, 0u) << "no sectors for the misreads";
        SCOPED_TRACE(where);
        qwtest::WriteFile(card, bytes);
        const Dated d = Download(card, truth, where);
        std::printf("%s: %d call files, %d late, %d lines past the clock\n", where.c_str(), d.callFiles, d.late,
                    d.pastClockLines);
        EXPECT_EQ(CountLines(d.status, "Bad Transition Time, Sector " + std::to_string(cut) + " Offset "), 2)
            << LinesWith(d.status, "Bad ");
        EXPECT_EQ(d.damageLines, 2) << LinesWith(d.status, "Bad ");
        EXPECT_EQ(d.late, 0) << d.firstLate;
    }
}

}  // namespace clock_bound

namespace clock_bound {

// A wave's end, its stamp whole, followed by intervals alone up to the
// record that next reads the clock: a time pair in its sector, or the
// next sector's clock record. A byte of that reading changed (the pair's
// first time, or the clock record) makes it contradict the wave end; the
// clock read after it (the time the pair set, the next record that reads
// the clock after the clock record) agrees with the wave end, which is no
// damage: no line names it, its WAV file is kept, and every call file
// stands where it stands on the undamaged card. Where the wave end's own
// stamp is changed, both readings contradict it: both passes name it.
// The cards are small (one to three nights), of a few passes an hour.
TEST(CardClockBound, AChangedReadingBlamesNoGoodStampBeforeIt) {
    qwtest::ScratchDir dir("clock-reading-changed");
    struct Case {
        const char* name;
        bool pair;  // the reading a pair's first time, else the next sector's clock record
        int at;     // the byte of that time from its ticks: the minutes at 3, hours 4, day 5
        int add, set = -1;
        bool stamp = false;  // the wave end's own stamp changed instead
    };
    for (const Case c :
         {Case{"a pair's first time, its hour made 0x19", true, 4, 0, 0x19},
          Case{"a pair's first time a minute later", true, 3, 1}, Case{"a pair's first time a day later", true, 5, 1},
          Case{"the next clock record two minutes later", false, 3, 2},
          Case{"the next clock record an hour later", false, 4, 1},
          Case{"the next clock record a day earlier", false, 5, -1},
          Case{"the wave end an hour later, a pair after it", true, 4, 1, -1, true},
          Case{"the wave end an hour later, a clock record after it", false, 4, 1, -1, true}}) {
        SCOPED_TRACE(c.name);
        // The pair card of seed 3 and the busy sparse card of seed 1: every
        // wave end before a time pair or the end of its sector reads the
        // clock exactly.
        const qwtest::NightsCardSpec spec =
            card_sweep::UndamagedCard(c.pair ? "pairs" : "busy-sparse", c.pair ? 3 : 1).spec;
        const std::string card = dir.File("card.dat"), changed = dir.File("changed.dat");
        std::vector<qwtest::TrueInterval> truth;
        ASSERT_EQ(qwtest::WriteNightsCard(card, spec, &truth).sectors, spec.sectors);
        std::string bytes = qwtest::ReadFile(card);
        // The first wave end whose reading is of the kind asked for, and the
        // time bytes of that reading (its ticks' place in the file).
        std::uint64_t sector = 0;
        std::size_t ticks = 0;
        int stampEnd = 0;
        for (const auto& [n, after] : RecordsOf(bytes, SectorEvent::WaveEnd)) {
            const std::uint8_t* s = SectorOf(bytes, n);
            const int end = after - 1 + 9;
            const std::vector<int> codes = CodesFrom(s, end);
            if (codes.empty()) continue;
            const int next = codes.back() + CodeLength(s[codes.back()]);
            if (c.pair ? next + 16 > 512 || s[next] != 0xF7 || s[next + 15] != 0xFF
                       : std::any_of(s + next, s + 512, [](std::uint8_t b) { return b != 0xFF; }) ||
                             !FixedRecords::ClockAt(SectorOf(bytes, n + 1)))
                continue;
            sector = n;
            stampEnd = end;
            ticks = c.stamp  ? n * 512 + static_cast<std::size_t>(after)
                    : c.pair ? n * 512 + static_cast<std::size_t>(next) + 1
                             : (n + 1) * 512 + 7;
            break;
        }
        ASSERT_GT(sector, 0u) << "no wave end before such a reading";
        auto& byte = reinterpret_cast<std::uint8_t&>(bytes[ticks + static_cast<std::size_t>(c.at)]);
        byte = static_cast<std::uint8_t>(c.set >= 0 ? c.set : byte + c.add);
        qwtest::WriteFile(changed, bytes);
        const Dated whole = Download(card, truth, "whole", true), d = Download(changed, truth, c.name, true);
        std::printf("%s (wave end in sector %d): %d call files of %d, %d WAV files of %d\n%s", c.name,
                    static_cast<int>(sector), d.callFiles, whole.callFiles, d.waveFiles, whole.waveFiles,
                    LinesWith(d.status, "Bad ").c_str());
        const std::string line =
            "Bad Command, Sector " + std::to_string(sector) + " Offset " + std::to_string(stampEnd);
        EXPECT_EQ(CountLinesEnding(d.status, line), c.stamp ? 2 : 0) << LinesWith(d.status, "Bad ");
        if (!c.stamp) {
            EXPECT_EQ(CountLines(d.status, "Bad Command"), 0) << LinesWith(d.status, "Bad ");
            EXPECT_EQ(d.waveFiles, whole.waveFiles);
            const std::vector<std::string> moved = Moved(whole.starts, d.starts, 2 * kTick);
            EXPECT_TRUE(moved.empty()) << moved.front();
        }
    }
}

}  // namespace clock_bound
