// Sectors whose CRC no longer holds, among good ones: the download reports
// each and goes on with what the good sectors after them hold, whether
// that is zero-crossing data or wave data whose start or end was lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cardreader/CardDownload.h"
#include "cardreader/CardSectorDecoder.h"
#include "cardreader/DownloadRecorder.h"
#include "formats/ZcFileHeader.h"
#include "formats/vyrFile.h"
#include "platform/CpuFeatures.h"
#include "tests/cardreader/DamagedCards.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/NightsCard.h"
#include "tests/support/ScratchDir.h"

// A namespace of its own: the card tests are built together.
namespace damaged_sectors {

using qwtest::CardSector;

// A CRC sector: header, clock record, the CRC-mode setting; the cursor at 19.
CardSector Crc(std::uint32_t number, std::int64_t clock) {
    return CardSector::Data(number, 0xF1, false).At(6).Record(0xF6, clock).At(19);
}

// A CRC sector of wave data: samples from 15 on.
CardSector WaveSector(std::uint32_t number, std::int64_t clock) {
    return CardSector::Data(number, 0xF1, false).At(6).Record(0xF6, clock).At(15).Put({0x90, 0x70, 0x90, 0x70});
}

// Sealed, then a byte changed: the CRC no longer holds.
CardSector Damage(CardSector s) {
    s.SealCrc();
    s.b[300] ^= 0x01;
    return s;
}

TEST(CardDamagedSectors, IntervalsGoOnFromTheFirstWholeCodeAfterTheDamage) {
    qwtest::ScratchDir dir("damaged-card");
    const std::string card = Card(dir, {
                                           Crc(1, kT).Record(0xF1, kT).Interval(1000, 2).Interval(2000, 2),
                                           Damage(Crc(2, kT + kSecond).Interval(3000, 2)),
                                           // A change on the lost interval before the first whole code: dropped;
                                           // what follows is counted back from the next clock record.
                                           Crc(3, kT + 10 * kSecond).Put({0x03}).Interval(4000, 2).Put({0x05}),
                                           Crc(4, kT + 20 * kSecond).Interval(6000, 3).Record(0xF2, kT + 21 * kSecond),
                                       });
    Download r(card);
    EXPECT_EQ(r.result, "Finished");
    // The damaged sector's number is no break in the order of the sectors.
    EXPECT_TRUE(r.ask.questions.empty()) << r.ask.questions.front();
    // Recording goes on at the crossing the whole code ends at.
    EXPECT_EQ(r.sink.intervals, (std::vector<std::int64_t>{1000, 2000, 4005, 6000}));
    ASSERT_EQ(r.sink.restarts.size(), 2u);
    EXPECT_EQ(r.sink.restarts[1].GetValue(), At(kT + 20 * kSecond - 4005).GetValue());
    EXPECT_EQ(r.Lines("Bad Checksum, sector# 2"), 1) << r.status;
    EXPECT_EQ(r.Lines("Restart after damaged sector"), 1) << r.status;
}

TEST(CardDamagedSectors, AGpsSectorAfterTheDamageIsNoWaveData) {
    qwtest::ScratchDir dir("damaged-card");
    CardSector gps = CardSector::GpsV1(3, kT + 10 * kSecond, kT + 10 * kSecond, "WGS 84", "010100",
                                       "220010.00,5130.0000N00010.0000W52,12.5 ");
    gps.b[5] = 0xF1;
    gps.At(216).Interval(4000, 2).Put({0x05});
    const std::string card = Card(dir, {
                                           Crc(1, kT).Record(0xF1, kT).Interval(1000, 2),
                                           Damage(Crc(2, kT + kSecond).Interval(3000, 2)),
                                           gps,
                                           Crc(4, kT + 20 * kSecond).Record(0xF2, kT + 21 * kSecond),
                                       });
    Download r(card);
    EXPECT_EQ(r.result, "Finished");
    EXPECT_TRUE(r.sink.waves.empty());
    EXPECT_EQ(r.sink.intervals, (std::vector<std::int64_t>{1000, 4005}));
    EXPECT_EQ(r.Lines("Bad Command"), 0) << r.status;
}

// A plain card whose sector 2 holds a gap and a call, with bytes written
// over the call's first code (a two-byte one at 19): each ends the sector's
// data where the passes meet it, with its line, and the data of sector 3
// go on, placed by its clock record; nothing read after the error moves a
// clock or asks a question.
TEST(CardDamagedSectors, AnErrorInsideASectorIsDamage) {
    const struct {
        void (*write)(CardSector&);
        std::string line;  // the second pass's
    } cases[] = {
        // A sector header at the code's first byte, and at its second.
        {[](CardSector& s) {
             s.At(19).Put({0xF0, 0x02, 0x00, 0x00, 0x00, 0xFF});
         },
         "Bad Command, Sector 2 Offset 25"},
        {[](CardSector& s) {
             s.At(20).Put({0xF0, 0x02, 0x00, 0x00, 0x00, 0xFF});
         },
         "Bad Transition Data, Sector 2 Offset 21 Value -126"},
        // The header of a CRC sector: its type byte and the bytes after it
        // read as a restart record of the year 2179.
        {[](CardSector& s) {
             s.At(20).Put({0xF0, 0x02, 0x00, 0x00, 0x00, 0xF1});
         },
         "Bad Transition Data, Sector 2 Offset 21 Value -126"},
        // A clock record after the error, a second before sector 1's.
        {[](CardSector& s) { s.At(20).Put({0xF0}).Record(0xF6, kT - kSecond); },
         "Bad Transition Data, Sector 2 Offset 21 Value -126"},
        // A restart record whose closing byte a sector header's first took;
        // a setting of no known kind.
        {[](CardSector& s) {
             s.At(19).Put({0xF1}).Stamp(kT, false).Put({0xF0, 0x02, 0x00, 0x00, 0x00, 0xFF});
         },
         "Bad Command, Sector 2 Offset 28"},
        {[](CardSector& s) {
             s.At(19).Put({0xFA, 0x07, 0x01, 0x02, 0x03, 0xFF});
         },
         "Bad Command, Sector 2 Offset 25"},
    };
    constexpr std::int64_t kCall = kT + 1000 + 2 * kSecond;  // where sector 2's call begins
    constexpr std::int64_t kSector3 = kCall + 10 * 300;
    for (const auto& c : cases) {
        qwtest::ScratchDir dir("damaged-card");
        CardSector s2 = CardSector::Data(2, 0xFF, false).At(6).Record(0xF6, kT + 1000);
        s2.Interval(2 * kSecond, 4).Interval(300, 2).Put({0, 0, 0, 0, 0, 0, 0, 0, 0});
        c.write(s2);
        CardSector s3 = CardSector::Data(3, 0xFF, false).At(6).Record(0xF6, kSector3);
        s3.Interval(kSecond, 4).Interval(400, 2);
        for (int k = 0; k < 19; ++k) s3.Put({0x00});
        s3.Record(0xF2, kSector3 + kSecond + 20 * 400);
        const std::string card = Card(
            dir, {CardSector::Data(1, 0xFF, false).At(6).Record(0xF6, kT).Record(0xF1, kT).Interval(1000, 2), s2, s3});
        Download r(card);
        const std::string where = c.line + "\n" + r.status;
        EXPECT_EQ(r.result, "Finished");
        EXPECT_TRUE(r.ask.questions.empty()) << where;
        std::vector<std::int64_t> kept = {1000, 2 * kSecond};
        kept.resize(kept.size() + 20, 400);
        EXPECT_EQ(r.sink.intervals, kept) << where;
        // The clock record holds sector 3's start to 1.25 ms: recording goes
        // on at the end of its gap, that much early.
        std::vector<std::int64_t> restarts;
        for (const VRT64& t : r.sink.restarts) restarts.push_back(t.GetValue());
        EXPECT_EQ(restarts,
                  (std::vector<std::int64_t>{At(kT).GetValue(), At(kSector3 / 1250 * 1250 + kSecond).GetValue()}))
            << where;
        EXPECT_EQ(r.Lines("Restart"), 2) << where;
        EXPECT_EQ(r.Lines("Restart after damaged sector"), 1) << where;
        // The line stays; each pass reports the error, and nothing after it.
        EXPECT_GE(CountLinesEnding(r.status, c.line), 1) << where;
        EXPECT_EQ(r.Lines("Bad "), 2) << where;
        EXPECT_EQ(r.Lines("Open Sector"), 3) << where;
    }
}

TEST(CardDamagedSectors, WaveDataWhoseStartWasLostGoIntoTheirOwnFile) {
    qwtest::ScratchDir dir("damaged-card");
    // Samples that would read as records: a sector header of another
    // number, and one of a type no sector has.
    CardSector samples = WaveSector(3, kT + 2 * kSecond);
    samples.Put({0xF0, 0x09, 0x01, 0x01, 0x01, 0xF1, 0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x80, 0x00});
    samples.Record(0xFD, kT + 3 * kSecond).Interval(5000, 3).Put({0x01});
    const std::string card =
        Card(dir, {
                      Crc(1, kT).Record(0xF1, kT).Interval(1000, 2),
                      Damage(Crc(2, kT + kSecond).Record(0xFC, kT + kSecond).At(100).Put({0x80, 0x81})),
                      samples,
                      Crc(4, kT + 4 * kSecond).Interval(7000, 3).Record(0xF2, kT + 5 * kSecond),
                  });
    Download r(card);
    EXPECT_EQ(r.result, "Finished");
    EXPECT_TRUE(r.ask.questions.empty()) << r.ask.questions.front();
    // The file is named by the first sample kept; every one up to the 0x00.
    EXPECT_EQ(r.sink.waves, (std::vector<std::string>{"20000101 2200 02.wav"}));
    EXPECT_EQ(r.sink.samples, 4 + 13);
    EXPECT_EQ(r.sink.waveEnds, 1);
    EXPECT_EQ(r.sink.intervals, (std::vector<std::int64_t>{1000, 5000, 5001, 7000}));
    EXPECT_EQ(r.Lines("Bad Command"), 0) << r.status;
}

TEST(CardDamagedSectors, WaveDataWhoseEndWasLostAreWrittenAndTheDataAfterThemTaken) {
    qwtest::ScratchDir dir("damaged-card");
    CardSector start = Crc(1, kT).Record(0xF1, kT).Interval(1000, 2).Record(0xFC, kT + kSecond);
    start.Put({0x90, 0x70});
    const std::string card = Card(
        dir, {
                 start,
                 WaveSector(2, kT + 2 * kSecond),
                 Damage(WaveSector(3, kT + 3 * kSecond).Put({0x00}).Record(0xFD, kT + 3 * kSecond).Interval(900, 2)),
                 Crc(4, kT + 4 * kSecond).Interval(4000, 2).Put({0x02}).Record(0xF2, kT + 5 * kSecond),
             });
    Download r(card);
    EXPECT_EQ(r.result, "Finished");
    EXPECT_EQ(r.sink.waves.size(), 1u);
    EXPECT_EQ(r.sink.samples, 2 + 4);
    EXPECT_EQ(r.sink.waveEnds, 1);
    // No clock record after them: the sector's own places them.
    EXPECT_EQ(r.sink.intervals, (std::vector<std::int64_t>{1000, 4002}));
    ASSERT_EQ(r.sink.restarts.size(), 2u);
    EXPECT_EQ(r.sink.restarts[1].GetValue(), At(kT + 4 * kSecond + 4000).GetValue());
}

// A few nights of the generated card, with every wave start, a sector in
// the middle of a burst and two among the calls damaged, against the same
// card whole.
TEST(CardDamagedSectors, NightsCardKeepsWhatFollowsEachDamagedSector) {
    qwtest::ScratchDir dir("damaged-nights");
    qwtest::NightsCardSpec spec;
    spec.sectors = 2048;
    spec.seed = 7;
    spec.passesPerHourLow = 2;
    spec.passesPerHourHigh = 4;
    spec.waveEvery = 2LL * 3600'000'000;
    spec.damagedPerMillion = 0;
    const std::string whole = dir.File("whole/DATA.DAT");
    const qwtest::NightsCardCounts w = qwtest::WriteNightsCard(whole, spec);
    ASSERT_EQ(w.sectors, spec.sectors);
    spec.damageWaveStarts = true;
    spec.damageSectors = {300, 400, 1100};  // in a burst, among calls, among calls
    const std::string damaged = dir.File("damaged/DATA.DAT");
    const qwtest::NightsCardCounts c = qwtest::WriteNightsCard(damaged, spec);
    ASSERT_EQ(c.damaged, w.waves + 3);

    Download a(whole), b(damaged);
    EXPECT_EQ(b.result, "Finished");
    EXPECT_TRUE(b.ask.questions.empty()) << b.ask.questions.front();
    EXPECT_EQ(b.Lines("Bad Checksum"), static_cast<int>(c.damaged));
    // Each burst still gives its file, the first samples lost; each night
    // its recording to its end.
    EXPECT_EQ(b.sink.waves.size(), a.sink.waves.size());
    EXPECT_EQ(b.sink.waveEnds, a.sink.waveEnds);
    EXPECT_GT(b.sink.samples, a.sink.samples * 9 / 10);
    EXPECT_EQ(b.Lines("Restart after damaged sector"), 2) << b.status;
    EXPECT_EQ(b.Lines("Data Ends") + b.Lines("Powerdown"), a.Lines("Data Ends") + a.Lines("Powerdown"));
    // Only the intervals of the damaged sectors and the changes after them
    // up to a whole code are missing.
    EXPECT_GT(b.sink.intervals.size(), a.sink.intervals.size() * 98 / 100);
    EXPECT_LT(b.sink.intervals.size(), a.sink.intervals.size());
}

// What the whole card holds at each sector, as it decodes: the last
// interval the sector ends with; the offset at or after 200 where an
// interval code begins (0 where none does), a place a record could stand;
// and each interval code (where it begins, its length) of a sector that
// holds no record but those that open it.
struct SectorPlaces {
    struct Code {
        int at, bytes;
    };
    std::vector<std::int64_t> last;
    std::vector<int> codeAt;
    std::vector<std::vector<Code>> codes;  // empty where the sector holds other records
};

SectorPlaces Places(const std::string& card) {
    const std::string bytes = qwtest::ReadFile(card);
    const std::size_t sectors = bytes.size() / 512;
    SectorPlaces places{std::vector<std::int64_t>(sectors, 0), std::vector<int>(sectors, 0),
                        std::vector<std::vector<SectorPlaces::Code>>(sectors)};
    CardSectorDecoder d;
    std::uint8_t sector[512];
    d.AttachSector(sector);
    for (std::size_t n = 1; n < sectors; ++n) {
        std::memcpy(sector, bytes.data() + n * 512, sizeof sector);
        d.readIndex = 0;
        bool records = false;
        while (sector[0] == 0xF0 && d.readIndex < 512) {
            const int at = d.readIndex;
            const int e = d.NextEvent();
            if (d.readIndex == 0) break;  // a sector the decoder leaves
            if (e == SectorEvent::Interval) {
                places.codes[n].push_back({at, d.readIndex - at});
                if (at >= 200 && at <= 480 && places.codeAt[n] == 0) places.codeAt[n] = at;
            } else if (e != SectorEvent::SectorHeader && e != SectorEvent::ClockCheck && e != SectorEvent::CrcMode &&
                       e != SectorEvent::Filler) {
                records = true;
            }
        }
        if (records) places.codes[n].clear();
        places.last[n] = d.previousInterval;
    }
    return places;
}

// The generated card of `seed`, whole, with its truth: two of long calls,
// or with `fmShare` of a season's mix of species, whose short calls make
// most codes of a sector longer ones.
DamagedCard TrueTimeCard(qwtest::ScratchDir& dir, std::uint32_t seed, double fmShare, qwtest::NightsCardSpec& spec) {
    DamagedCard card;
    spec.sectors = 1024;
    spec.seed = seed;
    spec.fmPassShare = fmShare;
    spec.waveEvery = 1000LL * 3600'000'000;  // none
    spec.damagedPerMillion = 0;
    card.whole = dir.File("whole/DATA.DAT");
    card.damaged = dir.File("damaged/DATA.DAT");
    std::vector<qwtest::TrueInterval> written;
    const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card.whole, spec, &written);
    card.sectors = made.sectors;
    for (const qwtest::TrueInterval& i : written) card.truth.push_back({At(i.end).GetValue(), i.us});
    card.span = " " + At(made.firstClock).Format("YYMMDD-hhmm") + " " + At(made.lastClock).Format("YYMMDD-hhmm") + " ";
    return card;
}

// Generated cards with sectors damaged among the calls (their CRC no
// longer holds): every recording that goes on after the damage holds the
// intervals the module measured at their true times (as the card's writer
// counted them), whether the damage fell in a call or at a gap between
// calls, at every vector level; the whole card gives every interval at
// its true time exactly.
TEST(CardDamagedSectors, DataAfterTheDamageKeepTheirTrueTime) {
    platform::ScopedVectorLevel vectors;
    int atGap = 0, inCall = 0;
    Placing placing;
    for (const auto& [seed, fmShare] : {std::pair{11u, 0.0}, std::pair{12u, 0.0}, std::pair{13u, 0.93}}) {
        qwtest::ScratchDir dir("damaged-times");
        qwtest::NightsCardSpec spec;
        DamagedCard card = TrueTimeCard(dir, seed, fmShare, spec);
        ASSERT_EQ(card.sectors, spec.sectors);
        // Sectors among calls, and the first few after a sector that ends
        // with a gap between calls.
        const std::vector<std::int64_t> last = Places(card.whole).last;
        int gaps = 0;
        for (std::uint64_t n = 20; n + 10 < spec.sectors; ++n) {
            const bool gap = last[n - 1] >= 5000 && gaps < 8;
            if (n % 29 == 0 || gap) {
                spec.damageSectors.push_back(n);
                (last[n - 1] >= 5000 ? atGap : inCall)++;
                gaps += gap;
                ++n;  // one at a time
            }
        }
        const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(card.damaged, spec);
        ASSERT_EQ(made.damaged, spec.damageSectors.size());
        card.unopened.insert(spec.damageSectors.begin(), spec.damageSectors.end());
        card.places = static_cast<int>(spec.damageSectors.size());
        for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
            vectors.Set(level);
            std::string status;
            ASSERT_NO_FATAL_FAILURE(CheckAgainstTruth(
                card, "seed " + std::to_string(seed) + ", level " + std::to_string(level), placing, status));
            EXPECT_EQ(CountLines(status, "Bad Checksum"), card.places);
        }
        CheckCallFilesAgainstTruth(card.whole, card.truth, 0, "seed " + std::to_string(seed) + ", whole");
        CheckCallFilesAgainstTruth(card.damaged, card.truth, card.places, "seed " + std::to_string(seed));
    }
    EXPECT_GT(atGap, 0);
    EXPECT_GT(inCall, 0);
    EXPECT_GT(placing.byNext, 0);
    std::printf(
        "after damage, data placed early by at most %lld us by the next clock record (%d times) and %lld us "
        "by their own sector's (%d times); %d at a gap, %d in a call\n",
        static_cast<long long>(placing.worst), placing.byNext, static_cast<long long>(placing.worstOwn), placing.byOwn,
        atGap, inCall);
}

// Generated cards with sectors the first pass steps over (their header
// lost; runs of one and of two, the last run remembered by the first pass
// and the earlier ones not) and sectors with a well-formed sector header
// inside them (of either type, where an interval code stood, as if the
// module had begun a sector there): each lost sector is named in the
// status file, each header inside a sector is reported where it stands,
// and both end the recording, which goes on after them with the data at
// their true times; nothing after a header inside a sector is decoded on
// the intervals before it.
TEST(CardDamagedSectors, LostSectorsAndHeadersInsideSectorsAreDamage) {
    platform::ScopedVectorLevel vectors;
    Placing placing;
    for (const auto& [seed, fmShare] : {std::pair{21u, 0.0}, std::pair{13u, 0.93}}) {
        qwtest::ScratchDir dir("damaged-lost");
        qwtest::NightsCardSpec spec;
        DamagedCard card = TrueTimeCard(dir, seed, fmShare, spec);
        ASSERT_EQ(card.sectors, spec.sectors);
        const SectorPlaces places = Places(card.whole);
        std::vector<std::uint8_t> bytes = qwtest::ReadBytes(card.whole);
        std::vector<std::uint64_t> lost;
        struct Inside {
            std::uint64_t sector;
            int at;
        };
        std::vector<Inside> inside;
        int kind = 0;  // a run of one, of two, a header of type 0xF1 inside, of type 0xFF
        for (std::uint64_t n = 23; n + 10 < spec.sectors; n += 23) {
            std::uint8_t* s = bytes.data() + n * 512;
            if (kind % 4 < 2) {
                for (std::uint64_t k = 0; k <= static_cast<std::uint64_t>(kind % 4); ++k) {
                    bytes[(n + k) * 512] = 0x13;
                    lost.push_back(n + k);
                }
            } else {
                const int at = places.codeAt[n];
                if (at == 0) continue;
                // The next sector's header, sealed in: the CRC holds.
                CardSector sealed;
                std::memcpy(sealed.b.data(), s, 512);
                sealed.At(at).Put({0xF0}).U32(static_cast<std::uint32_t>(n + 1)).Put({kind % 4 == 2 ? 0xF1 : 0xFF});
                sealed.SealCrc();
                std::memcpy(s, sealed.b.data(), 512);
                inside.push_back({n, at});
            }
            ++kind;
        }
        ASSERT_GE(kind, 8);
        qwtest::WriteBytes(card.damaged, bytes);
        card.unopened.insert(lost.begin(), lost.end());
        card.places = kind;
        for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
            vectors.Set(level);
            const std::string where = "seed " + std::to_string(seed) + ", level " + std::to_string(level);
            std::string status;
            ASSERT_NO_FATAL_FAILURE(CheckAgainstTruth(card, where, placing, status));
            for (std::uint64_t n = 1; n < card.sectors; ++n)
                EXPECT_EQ(CountLinesEnding(status, "Lost sector, sector# " + std::to_string(n)),
                          static_cast<int>(std::count(lost.begin(), lost.end(), n)))
                    << where << ", sector " << n;
            EXPECT_EQ(CountLines(status, "Lost sector"), static_cast<int>(lost.size())) << where;
            // Both passes report it where it ends.
            for (const Inside& i : inside)
                EXPECT_EQ(CountLinesEnding(status, "Bad Command, Sector " + std::to_string(i.sector) + " Offset " +
                                                       std::to_string(i.at + 6)),
                          2)
                    << where;
            EXPECT_EQ(CountLines(status, "Bad Command"), 2 * static_cast<int>(inside.size())) << where;
        }
        CheckCallFilesAgainstTruth(card.damaged, card.truth, card.places, "seed " + std::to_string(seed));
    }
    EXPECT_GT(placing.byNext, 0);
}

// Generated cards, with CRC and plain, with a sector header (the next
// sector's, of the card's type) written over an interval code from its
// first, second, third or fourth byte on, as if the module had begun a
// sector there. At a later byte the code reads as broken and the bytes
// after it as what they are not (a CRC sector's type byte as a restart
// record); either way each pass reports the error where it ends, the
// recording ends there as damage and goes on from the next sector with the
// data at their true times. The intervals lost are those of the codes from
// the header on and the next sector's changes up to its first whole code,
// no more.
TEST(CardDamagedSectors, AHeaderOverAnyByteOfACodeIsDamage) {
    platform::ScopedVectorLevel vectors;
    Placing placing;
    for (const auto& [seed, fmShare, crc] : {std::tuple{31u, 0.0, true}, std::tuple{32u, 0.93, false}}) {
        qwtest::ScratchDir dir("damaged-codes");
        qwtest::NightsCardSpec spec;
        spec.crc = crc;
        DamagedCard card = TrueTimeCard(dir, seed, fmShare, spec);
        ASSERT_EQ(card.sectors, spec.sectors);
        const SectorPlaces places = Places(card.whole);
        std::vector<std::uint8_t> bytes = qwtest::ReadBytes(card.whole);
        struct Header {
            std::uint64_t sector;
            SectorPlaces::Code code;
            int byte;  // of the code, from 1, where the header starts
        };
        std::vector<Header> headers;
        std::size_t lost = 0;
        int byte = 1;
        // Sectors of interval codes alone, followed by another.
        for (std::uint64_t n = 20; n + 10 < spec.sectors; ++n) {
            const std::vector<SectorPlaces::Code>& codes = places.codes[n];
            const std::vector<SectorPlaces::Code>& next = places.codes[n + 1];
            const auto code = std::find_if(codes.begin(), codes.end(), [byte](const SectorPlaces::Code& c) {
                return c.bytes >= std::max(byte, 2) && c.at + byte - 1 + 6 <= 504;
            });
            const auto whole =
                std::find_if(next.begin(), next.end(), [](const SectorPlaces::Code& c) { return c.bytes > 1; });
            if (code == codes.end() || whole == next.end()) continue;
            const int start = code->at + byte - 1;
            CardSector sealed;
            std::memcpy(sealed.b.data(), bytes.data() + n * 512, 512);
            sealed.At(start).Put({0xF0}).U32(static_cast<std::uint32_t>(n + 1)).Put({crc ? 0xF1 : 0xFF});
            if (crc) sealed.SealCrc();
            std::memcpy(bytes.data() + n * 512, sealed.b.data(), 512);
            lost += static_cast<std::size_t>(std::count_if(
                codes.begin(), codes.end(), [start](const SectorPlaces::Code& c) { return c.at + c.bytes > start; }));
            lost += static_cast<std::size_t>(whole - next.begin()) + 1;
            headers.push_back({n, *code, byte});
            byte = byte % 4 + 1;
            n += 22;
        }
        ASSERT_GE(headers.size(), 8u);
        qwtest::WriteBytes(card.damaged, bytes);
        card.places = static_cast<int>(headers.size());
        card.kept = card.truth.size() - lost;
        for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
            vectors.Set(level);
            const std::string where =
                "seed " + std::to_string(seed) + (crc ? ", CRC" : ", plain") + ", level " + std::to_string(level);
            std::string status;
            ASSERT_NO_FATAL_FAILURE(CheckAgainstTruth(card, where, placing, status));
            for (const Header& h : headers) {
                const std::string sector = "Sector " + std::to_string(h.sector) + " Offset ";
                if (h.byte == 1) {
                    EXPECT_EQ(CountLinesEnding(status, "Bad Command, " + sector + std::to_string(h.code.at + 6)), 2)
                        << where;
                    continue;
                }
                const std::string end = std::to_string(h.code.at + h.code.bytes);
                const int first = static_cast<std::int8_t>(bytes[h.sector * 512 + static_cast<std::size_t>(h.code.at)]);
                EXPECT_EQ(CountLinesEnding(status, "Bad Command, " + sector + end), 1) << where;
                EXPECT_EQ(CountLinesEnding(status,
                                           "Bad Transition Data, " + sector + end + " Value " + std::to_string(first)),
                          1)
                    << where;
            }
            EXPECT_EQ(CountLines(status, "Bad "), 2 * card.places) << where;
        }
        CheckCallFilesAgainstTruth(card.damaged, card.truth, card.places,
                                   "seed " + std::to_string(seed) + (crc ? ", CRC" : ", plain"));
        for (int b = 1; b <= 4; ++b)
            EXPECT_GE(std::count_if(headers.begin(), headers.end(), [b](const Header& h) { return h.byte == b; }), 2)
                << "seed " << seed << ", headers at byte " << b;
    }
    EXPECT_GT(placing.byNext, 0);
}

// The first pass steps over runs of up to two sectors that are no data
// sectors at all; the second, over each of them, not only the last, and
// what follows each is placed as after a damaged sector: the changes on the
// lost intervals are dropped, recording goes on at the end of the first
// whole code.
TEST(CardDamagedSectors, EveryRunTheFirstPassSteppedOverTheSecondStepsOverToo) {
    qwtest::ScratchDir dir("damaged-card");
    CardSector bad;
    bad.b.fill(0x00);
    bad.b[0] = 0x13;
    const std::string card =
        Card(dir, {
                      Crc(1, kT).Record(0xF1, kT).Interval(1000, 2),
                      bad,
                      Crc(3, kT + 2 * kSecond).Put({0x05}).Interval(2000, 2).Put({0x01}),
                      bad,
                      Crc(5, kT + 4 * kSecond).Put({0x02}).Interval(3000, 2).Put({0x03}).Record(0xF2, kT + 5 * kSecond),
                  });
    Download r(card);
    EXPECT_EQ(r.sink.intervals, (std::vector<std::int64_t>{1000, 2001, 3003})) << r.status;
    ASSERT_EQ(r.sink.restarts.size(), 3u);
    EXPECT_EQ(r.sink.restarts[1].GetValue(), At(kT + 2 * kSecond + 2000).GetValue());
    EXPECT_EQ(r.sink.restarts[2].GetValue(), At(kT + 4 * kSecond + 3000).GetValue());
}

// Every sector the first pass stepped over is named in the status file, by
// its place on the card, in a run of one or of two, whether its run is the
// last (which the first pass remembers) or an earlier one.
TEST(CardDamagedSectors, EverySectorSteppedOverIsNamed) {
    for (const std::set<std::uint32_t>& lost : {std::set<std::uint32_t>{2, 4, 5}, std::set<std::uint32_t>{2, 3, 5}}) {
        qwtest::ScratchDir dir("damaged-card");
        CardSector bad;
        bad.b.fill(0x00);
        bad.b[0] = 0x13;
        std::vector<CardSector> sectors;
        for (std::uint32_t n = 1; n <= 7; ++n) {
            CardSector s = Crc(n, kT + n * kSecond);
            if (n == 1) s.Record(0xF1, kT + n * kSecond);
            s.Interval(1000 + n, 2).Put({0x01});
            if (n == 7) s.Record(0xF2, kT + 8 * kSecond);
            sectors.push_back(lost.count(n) ? bad : s);
        }
        Download r(Card(dir, sectors));
        EXPECT_EQ(r.result, "Finished");
        for (std::uint32_t n = 1; n <= 7; ++n)
            EXPECT_EQ(CountLinesEnding(r.status, "Lost sector, sector# " + std::to_string(n)), lost.count(n) ? 1 : 0)
                << "sector " << n << "\n"
                << r.status;
        EXPECT_EQ(r.Lines("Lost sector"), 3);
        // Recording goes on after each run.
        EXPECT_EQ(r.Lines("Restart after damaged sector"), 2) << r.status;
    }
}

}  // namespace damaged_sectors

namespace damaged_sectors {

enum class Fault { BrokenCode, CrcFailure, UnknownType };
enum class Opener { DataEnd, Restart, TimePair, Interval };

// The true times of the card below: sector 2 holds a 2-s gap and a call of
// 142 intervals of 300 us; sector 3 starts inside the call with five
// changes of the lost intervals (355 us each), then a 5-ms interval and 120
// of 400 us.
constexpr std::int64_t kResumedClock = kT + 1000 + 2 * kSecond + 142 * 300;
constexpr std::int64_t kDropped = 5 * 355;
constexpr std::int64_t kResumedAt = kResumedClock + kDropped + 5000;
constexpr std::int64_t kLastCrossing = kResumedAt + 120 * 400;
// As on the plain card of the report, whose restart was written at
// 22:00:03.049500 (the next clock record, less the held intervals).
static_assert(kResumedAt == kT + 2'050'375);

// A data sector opened by its clock record (and, with a CRC, the CRC-mode
// setting).
CardSector Opened(std::uint32_t number, bool crc, std::int64_t clock) {
    return crc ? Crc(number, clock) : CardSector::Data(number, 0xFF, false).At(6).Record(0xF6, clock);
}

// Damage in sector 2, the data resumed in sector 3 and sector 4 opened by a
// record 1 s after the last crossing (the data end, a restart, a time
// pair), or by an interval (the control): each clock record holds the true
// time of its sector's first event. The clock record of a sector opened by
// a record holds that record's time, not the crossing before the pause: the
// data resumed are placed by their own sector's clock record, early by the
// changes dropped and the clock's resolution at most; by the next sector's
// clock record only when an interval opens it, early by its resolution at
// most. Never late, at every vector level; the status file says the same
// without recordings.
TEST(CardDamagedSectors, DataAfterTheDamageAreNeverLateWhateverOpensTheNextSector) {
    platform::ScopedVectorLevel vectors;
    const struct {
        Fault fault;
        bool crc;
    } cards[] = {{Fault::BrokenCode, false},
                 {Fault::BrokenCode, true},
                 {Fault::CrcFailure, true},
                 {Fault::UnknownType, false},
                 {Fault::UnknownType, true}};
    const char* const damageNames[] = {"broken code", "CRC failure", "unknown type"};
    const char* const openerNames[] = {"data end", "restart", "time pair", "interval"};
    for (const auto& c : cards) {
        for (const Opener opener : {Opener::DataEnd, Opener::Restart, Opener::TimePair, Opener::Interval}) {
            qwtest::ScratchDir dir("damaged-opener");
            CardSector s1 = Opened(1, c.crc, kT).Record(0xF1, kT).Interval(1000, 2);
            CardSector s2 = Opened(2, c.crc, kT + 1000).Interval(2 * kSecond, 4).Interval(300, 2);
            for (int k = 0; k < 141; ++k) s2.Put({0x00});
            // Inside the call, whose changes reach to 161 (plain) or 165.
            if (c.fault == Fault::BrokenCode) s2.At(100).Put({0x80, 0x80});
            if (c.fault == Fault::CrcFailure) s2 = Damage(s2);
            if (c.fault == Fault::UnknownType) s2.b[5] ^= 0x02;
            CardSector s3 = Opened(3, c.crc, kResumedClock).Put({55, 0, 0, 0, 0}).Interval(5000, 3).Interval(400, 2);
            for (int k = 0; k < 119; ++k) s3.Put({0x00});
            // The crossings after the restart, at their true times.
            std::vector<std::int64_t> truth;
            for (int k = 1; k <= 120; ++k) truth.push_back(kResumedAt + 400 * k);
            const std::int64_t recordAt = kLastCrossing + kSecond;
            CardSector s4 = Opened(4, c.crc, opener == Opener::Interval ? kLastCrossing : recordAt);
            switch (opener) {
            case Opener::DataEnd: s4.Record(0xF2, recordAt); break;
            case Opener::Restart: s4.Record(0xF1, recordAt).Interval(1000, 2).Record(0xF2, recordAt + kSecond); break;
            case Opener::TimePair:
                s4.Put({0xF7})
                    .Stamp(recordAt, false)
                    .Stamp(recordAt)
                    .Interval(kSecond + 1000, 4)
                    .Record(0xF2, recordAt + kSecond);
                truth.push_back(recordAt + 1000);
                break;
            case Opener::Interval:
                s4.Interval(400, 2);
                for (int k = 0; k < 19; ++k) s4.Put({0x00});
                for (int k = 1; k <= 20; ++k) truth.push_back(kLastCrossing + 400 * k);
                s4.Record(0xF2, kLastCrossing + 20 * 400 + kSecond);
                break;
            }
            const std::string card = Card(dir, {s1, s2, s3, s4});
            // By the next clock record, or by the resumed sector's own.
            const std::int64_t most = opener == Opener::Interval ? 1250 : kDropped + 1250;
            for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
                vectors.Set(level);
                const std::string where = std::string(damageNames[static_cast<int>(c.fault)]) +
                                          (c.crc ? ", CRC" : ", plain") + ", sector 4 opened by " +
                                          openerNames[static_cast<int>(opener)] + ", level " + std::to_string(level);
                Download r(card);
                ASSERT_EQ(r.result, "Finished") << where;
                EXPECT_TRUE(r.ask.questions.empty()) << where;
                ASSERT_GE(r.sink.recordings.size(), 2u) << where << "\n" << r.status;
                const Sink::Recording& resumed = r.sink.recordings[1];
                ASSERT_EQ(resumed.cause, RestartCause::Damage) << where;
                const std::int64_t restart = r.sink.restarts[1].GetValue();
                EXPECT_LE(restart, At(kResumedAt).GetValue()) << where << ": the restart placed late";
                EXPECT_LE(At(kResumedAt).GetValue() - restart, most) << where << "\n" << r.status;
                ASSERT_EQ(resumed.crossings.size(), truth.size()) << where;
                // How early the crossings come: the least and the most.
                std::int64_t least = INT64_MAX, largest = INT64_MIN;
                for (std::size_t k = 0; k < truth.size(); ++k) {
                    const std::int64_t early = At(truth[k]).GetValue() - resumed.crossings[k].t;
                    least = std::min(least, early);
                    largest = std::max(largest, early);
                }
                EXPECT_GE(least, 0) << where << ": crossings placed late";
                EXPECT_LE(largest, most) << where;
                // The restart's line at its time, before sector 4 opens;
                // the same without recordings.
                const std::string line =
                    "@ " + r.sink.restarts[1].Format("YYYY/MM/DD hh:mm:ss.dddddd") + "  Restart after damaged sector\n";
                const std::size_t at = r.status.find(line);
                ASSERT_NE(at, std::string::npos) << where << ": no line " << line << r.status;
                EXPECT_EQ(r.status.compare(at + line.size(), 21, "  Open Sector       4"), 0) << where << "\n"
                                                                                              << r.status;
                Download plain(card, false);
                EXPECT_TRUE(plain.Decoded() == r.Decoded()) << where << "\n" << plain.status << "\n" << r.status;
            }
        }
    }
}

// An overflow, then damage, then data the next good sector resumes and a
// restart record: recording goes on after the damage, and the restart
// record is still the overflow's, in the status file and for the outputs.
TEST(CardDamagedSectors, TheOverflowCauseSurvivesARestartAfterDamage) {
    qwtest::ScratchDir dir("damaged-overflow");
    const std::string card =
        Card(dir, {
                      Crc(1, kT).Record(0xF1, kT).Interval(1000, 2).Record(0xF3, kT + 2000),
                      Damage(Crc(2, kT + kSecond).Interval(3000, 2)),
                      Crc(3, kT + 2 * kSecond).Put({0x03}).Interval(4000, 2).Put({0x05}).Record(0xF1, kT + 3 * kSecond),
                      Crc(4, kT + 3 * kSecond).Interval(5000, 3).Record(0xF2, kT + 4 * kSecond),
                  });
    Download r(card);
    EXPECT_EQ(r.result, "Finished");
    std::vector<RestartCause> causes;
    for (const Sink::Recording& recording : r.sink.recordings) causes.push_back(recording.cause);
    EXPECT_EQ(causes, (std::vector<RestartCause>{RestartCause::Record, RestartCause::Damage, RestartCause::Overflow}));
    std::string lines;
    std::istringstream in(r.status.substr(r.status.find("Pass 2")));
    for (std::string line; std::getline(in, line);)
        if (line.find("Restart") != std::string::npos || line.find("Overflow") != std::string::npos)
            lines += line.substr(line.find("  ") + 2) + "\n";
    EXPECT_EQ(lines, "Restart\nOverflow\nRestart after damaged sector\nOverflow Restart\n") << r.status;
}

}  // namespace damaged_sectors
