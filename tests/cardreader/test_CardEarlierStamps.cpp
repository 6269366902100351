// A time a record sets (a time pair's second time, a night's restart, a
// wave's end) with a byte of its date lowered dates what follows it days to
// years before the module's clock: the record that next reads the clock
// after those data stands that much later than they reach. That reading is
// often not a clock record an interval follows: the next sector opens with
// a reading, a GPS block, another pair or a wave, and the clock record was
// read amid the interval that ends after them. Such a stamp is damage
// wherever it stands in its sector (both passes name it, and nothing is
// dated by it), while cards as the module writes them read without a line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cardreader/CardSweep.h"
#include "tests/cardreader/DamagedCards.h"
#include "tests/cardreader/DatedDownload.h"
#include "tests/support/FileBytes.h"
#include "tests/support/NightsCard.h"
#include "tests/support/ScratchDir.h"

namespace earlier_stamps {

using clock_bound::Dated;
using clock_bound::kSecond;
using damaged_sectors::CountLines;
using damaged_sectors::CountLinesEnding;

// The pair card: a time pair every 5 minutes of data setting the clock
// back 0.5 s, a wave every 40 minutes, a few passes an hour.
qwtest::NightsCardSpec PairCard(std::uint32_t seed = 3) { return card_sweep::UndamagedCard("pairs", seed).spec; }

// A pass or two an hour and few waves: most sectors open with a reading.
qwtest::NightsCardSpec ShortNights(std::uint32_t seed = 11) {
    return card_sweep::UndamagedCard("short-nights", seed).spec;
}

// The sweep's sparse card: nights a month apart, each restart after the
// module stood idle.
qwtest::NightsCardSpec SweepCard(const std::string& name) {
    for (const card_sweep::SweepCard& c : card_sweep::Cards())
        if (c.name == name) return c.spec;
    ADD_FAILURE() << "no sweep card " << name;
    return {};
}

// One byte of a stamp lowered: "Bad Command" just after the record from
// both passes, and nothing dated outside the card's clock span or late (a
// pair's time taken would date its data days to years early, or late
// through the resynchronisation at the next pair).
TEST(CardEarlierStamps, AStampSetEarlierThanTheClockAfterItIsDamage) {
    qwtest::ScratchDir dir("earlier-stamps");
    struct Case {
        const char* name;
        qwtest::NightsCardSpec spec;
        std::uint64_t sector;
        int offset;  // the changed byte
        std::uint8_t from, to;
        int after;  // the offset just after the record
    };
    const Case cases[] = {
        {"a pair's second time 128 days earlier, the next sector opening with readings", PairCard(), 76, 419, 0xB8,
         0x38, 422},
        {"a pair's second time 128 days earlier, the next sector opening with a pair", PairCard(), 89, 361, 0xB8, 0x38,
         364},
        {"a pair's second time 128 days earlier, the next sector's readings before a wave", PairCard(), 84, 380, 0xB8,
         0x38, 383},
        {"the card's first restart 256 days earlier", PairCard(), 1, 22, 0x22, 0x21, 24},
        {"a restart amid its sector 256 days earlier, the next sector opening with a GPS block", ShortNights(), 115, 58,
         0x22, 0x21, 60},
        {"a wave end 22 years earlier, the next sector opening with readings", ShortNights(), 139, 411, 0x22, 0x02,
         413},
        {"a wave end 256 days earlier, the count's base lost before the wave", PairCard(105), 125, 485, 0x22, 0x21,
         487},
        {"a wave end 137 days earlier, the next sector's readings before a wave", SweepCard("sparse"), 248, 411, 0x89,
         0x00, 414},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = dir.File("card.dat"), changed = dir.File("changed.dat");
        std::vector<qwtest::TrueInterval> truth;
        ASSERT_EQ(qwtest::WriteNightsCard(card, c.spec, &truth).sectors, c.spec.sectors);
        std::string bytes = qwtest::ReadFile(card);
        const std::size_t at = c.sector * 512 + static_cast<std::size_t>(c.offset);
        ASSERT_EQ(static_cast<std::uint8_t>(bytes[at]), c.from) << "the writer's card changed";
        bytes[at] = static_cast<char>(c.to);
        qwtest::WriteFile(changed, bytes);
        clock_bound::DatedOptions options;
        options.truthCard = card;
        options.damaged = {c.sector};
        const Dated d = clock_bound::DownloadDated(changed, truth, options);
        EXPECT_EQ(d.result, "Finished");
        const std::string line =
            "Bad Command, Sector " + std::to_string(c.sector) + " Offset " + std::to_string(c.after);
        EXPECT_EQ(CountLinesEnding(d.status, line), 2) << d.status;
        EXPECT_EQ(d.beforeCard + d.beyondCard, 0) << d.firstOutside;
        EXPECT_EQ(d.late, 0) << d.firstLate;
    }
}

// Cards as the module writes them, of those shapes and with the clock
// drifting 0.5 % or set back at pairs every minute, and a QX2's: no stamp
// is taken for damage (no "Bad Command"), nothing is dated before the
// card's first clock record.
TEST(CardEarlierStamps, UndamagedCardsNameNoStamp) {
    qwtest::ScratchDir dir("earlier-stamps-whole");
    for (std::uint32_t seed = 1; seed <= 2; ++seed) {
        qwtest::NightsCardSpec sparse = SweepCard("sparse");
        sparse.seed = seed;
        std::vector<std::pair<std::string, qwtest::NightsCardSpec>> shapes = {
            {"pair card", PairCard(seed)}, {"short nights", ShortNights(seed)}, {"sweep's sparse card", sparse}};
        const std::size_t kinds = shapes.size();
        for (std::size_t k = 0; k < kinds; ++k) {
            auto [name, spec] = shapes[k];
            spec.clockRate = 1 / 0.995;
            shapes.emplace_back(name + ", clock 0.5 % fast", spec);
            spec = shapes[k].second;
            spec.timePairEvery = 60 * kSecond;
            spec.timePairStep = 100'000;
            shapes.emplace_back(name + ", pairs every minute", spec);
            spec = shapes[k].second;
            spec.firmware = "V40505";
            spec.moveClockEvery = 7;
            spec.moveClockBy = 900'000;
            shapes.emplace_back(name + ", a QX2's", spec);
        }
        for (const auto& [name, spec] : shapes) {
            const std::string where = name + ", seed " + std::to_string(seed);
            SCOPED_TRACE(where);
            const std::string card = dir.File("card.dat");
            std::vector<qwtest::TrueInterval> truth;
            ASSERT_EQ(qwtest::WriteNightsCard(card, spec, &truth).sectors, spec.sectors);
            clock_bound::DatedOptions options;
            options.slack = spec.firmware == "V40505" ? kSecond : 0;
            const Dated d = clock_bound::DownloadDated(card, truth, options);
            EXPECT_EQ(CountLines(d.status, "Bad Command"), 0) << d.status;
            EXPECT_EQ(d.beforeCard, 0) << d.firstOutside;
        }
    }
}

}  // namespace earlier_stamps
