// The card's last sector, which no clock record follows, and a clock record
// off by one changed byte where a wave's end stands before it: cards of a
// few passes an hour, so that a sector spans many minutes, time pairs,
// readings and waves among them, downloaded with the real download and held
// to the writer's truth (DatedDownload.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cardreader/FixedRecords.h"
#include "core/VRT64.h"
#include "tests/cardreader/CardSweep.h"
#include "tests/cardreader/DatedDownload.h"
#include "tests/support/FileBytes.h"
#include "tests/support/NightsCard.h"
#include "tests/support/ScratchDir.h"

namespace last_sector {

using clock_bound::Dated;
using clock_bound::DatedOptions;

// The sweep's undamaged shapes of few passes an hour (the pair card, its
// sparse and busy sparse forms, short nights), and the busy sparse card
// with the pair card's pairs.
enum class Kind { Pairs, Sparse, Busy, BusyPairs, ShortNights };

qwtest::NightsCardSpec FewPassesCard(Kind kind, std::uint32_t seed) {
    static const char* const kShapes[] = {"pairs", "sparse", "busy-sparse", "busy-sparse", "short-nights"};
    qwtest::NightsCardSpec spec = card_sweep::UndamagedCard(kShapes[static_cast<int>(kind)], seed).spec;
    if (kind == Kind::BusyPairs) {
        const qwtest::NightsCardSpec pairs = card_sweep::UndamagedCard("pairs", seed).spec;
        spec.timePairEvery = pairs.timePairEvery;
        spec.timePairStep = pairs.timePairStep;
    }
    return spec;
}

std::string DamageLines(const std::string& status) {
    std::istringstream in(status);
    std::string lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("Bad ") != std::string::npos || line.find("Lost sector") != std::string::npos)
            lines += line + "\n";
    return lines;
}

// Undamaged cards whose last sector spans longer than the card's longest
// sector of intervals alone, or whose records there read the clock far past
// the sector's own clock record: nothing is taken for damage and every pass
// keeps its call file. Each case was cut in its last sector ("Bad
// Transition Time") where that sector was held to its own clock record and
// the longest plain sector's span. And the sweep's card whose clock is set
// back at a pair that closes a sector on the filler: the next sector's
// clock record takes the clock as set.
TEST(CardLastSector, AnUndamagedLastSectorReadsClean) {
    qwtest::ScratchDir dir("last-sector");
    struct Case {
        const char* what;
        qwtest::NightsCardSpec spec;
        int callFiles;
    };
    qwtest::NightsCardSpec pairsBack;
    for (const card_sweep::SweepCard& c : card_sweep::Cards())
        if (c.name == "pairs-back") pairsBack = c.spec;
    const Case cases[] = {
        {"time pairs in the last sector set the clock an hour past its clock record", FewPassesCard(Kind::Pairs, 3),
         56},
        {"the last sector, its intervals alone, spans longer than any sector before it",
         FewPassesCard(Kind::Sparse, 113), 43},
        {"short nights, the last sector the longest", FewPassesCard(Kind::ShortNights, 123), 229},
        {"a busier card with time pairs", FewPassesCard(Kind::BusyPairs, 100), 116},
        {"the last interval a silence of half an hour after a reading, longer than any sector",
         FewPassesCard(Kind::Pairs, 22), 33},
        {"a time pair setting the clock back closes sector 182 on the filler", pairsBack, 152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = dir.File("card.dat");
        std::vector<qwtest::TrueInterval> truth;
        ASSERT_EQ(qwtest::WriteNightsCard(card, c.spec, &truth).sectors, c.spec.sectors);
        DatedOptions options;
        options.loose = true;  // the queue spreads the span between two pairs over their intervals
        const Dated d = clock_bound::DownloadDated(card, truth, options);
        EXPECT_EQ(d.result, "Finished");
        EXPECT_EQ(DamageLines(d.status), "");
        EXPECT_EQ(d.callFiles, c.callFiles);
        EXPECT_EQ(d.matched, d.callFiles);
        EXPECT_EQ(d.late, 0) << d.firstLate;
        EXPECT_EQ(d.lateLines, 0) << d.firstLate;
    }
}

// One byte of a clock record changed where a wave's end closes the sector
// before it (its samples fill that sector from its clock record on): the
// wave's end stands where its sector's clock record and samples place it,
// so it is the record that is off. Nothing is taken for damage (the wave's
// end was, and the data went on from the changed record: a call file of
// 2069, or four dated 4 s late), every call file is as the unchanged
// card's, and the status file is named by the card's last clock record
// that holds.
TEST(CardLastSector, AClockRecordTheWaveEndBeforeItContradictsSetsNoTime) {
    qwtest::ScratchDir dir("apart-clock");
    struct Case {
        const char* what;
        qwtest::NightsCardSpec spec;
        std::uint64_t sector;
        int offset;
        int by;  // added to the byte
    };
    const Case cases[] = {
        {"the card's last clock record 45 years late (its day/256 0x22 to 0x62)", FewPassesCard(Kind::Pairs, 3), 149,
         13, 0x40},
        {"a clock record 4 s late (its seconds)", FewPassesCard(Kind::Sparse, 3), 147, 9, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = dir.File("card.dat"), changed = dir.File("changed.dat");
        std::vector<qwtest::TrueInterval> truth;
        ASSERT_EQ(qwtest::WriteNightsCard(card, c.spec, &truth).sectors, c.spec.sectors);
        std::string bytes = qwtest::ReadFile(card);
        const auto* sectors = reinterpret_cast<const std::uint8_t*>(bytes.data());
        // The fixture: a wave's end closes the sector before the record.
        const std::uint8_t* before = sectors + (c.sector - 1) * 512;
        const std::string tail(reinterpret_cast<const char*>(before) + 400, 112);
        ASSERT_NE(tail.find('\xFD'), std::string::npos);
        const std::int64_t held = *FixedRecords::SectorClock(before);
        bytes[c.sector * 512 + static_cast<std::size_t>(c.offset)] =
            static_cast<char>(bytes[c.sector * 512 + static_cast<std::size_t>(c.offset)] + c.by);
        qwtest::WriteFile(changed, bytes);
        DatedOptions options;
        options.keepCalls = true;
        const Dated whole = clock_bound::DownloadDated(card, truth, options);
        options.truthCard = card;
        options.damaged = {c.sector};
        const Dated d = clock_bound::DownloadDated(changed, truth, options);
        EXPECT_EQ(DamageLines(d.status), "");
        EXPECT_EQ(d.beyondCard, 0) << d.firstOutside;
        EXPECT_EQ(d.late, 0) << d.firstLate;
        EXPECT_EQ(d.calls, whole.calls);
        // The name's last time: the record's own where it holds, else the
        // one before it.
        const bool last = c.sector + 1 == c.spec.sectors;
        const std::string lastHeld =
            VRT64(last ? held : *FixedRecords::SectorClock(sectors + (c.spec.sectors - 1) * 512)).Format("YYMMDD-hhmm");
        EXPECT_NE(d.statusName.find(" " + lastHeld), std::string::npos) << d.statusName;
        if (!last) {
            EXPECT_EQ(d.statusName, whole.statusName);
        }
    }
}

}  // namespace last_sector
