// A fixed sample of the sweep of one changed byte (CardSweep.h; whole by
// scripts/card-sweep.sh): the sweep's cards cut to 100 sectors, so that a
// sanitized download stays short, and on each one case of each kind of
// site (a byte of every record kind, of the intervals next to the clock
// records and after a time pair), changed and downloaded with the real
// download, held to the writer's truth. The module's clock bounds every
// output on every case: the download finishes, nothing is dated past its
// true place's bound or outside the card's clock span, and no WAV file is
// lost outside the sectors the change touches.
// Two checks are reported, not held: points lost outside the touched
// sectors where the change leaves a record lacking only its closing 0xFF
// or makes a restart read as a data end (the data then end up to the next
// restart or time pair, as the card's error ending has them), or where a
// wave start is damaged; and call files moved earlier than the changed
// sector's allowance without a damage line (the bound holds data to the
// clock only where they run late).
// Besides, the changes of a stamp's day the download catches, every check
// held; and undamaged cards of every shape, each held to the writer's
// truth whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "tests/cardreader/CardSweep.h"

namespace card_sweep {

void ExpectNoFailure(const Result& r, const std::set<std::string>& reported = {}) {
    EXPECT_TRUE(r.baselineFaults.empty()) << Report(r, 0);
    for (const Failure& f : r.failures)
        if (!reported.count(f.check))
            ADD_FAILURE() << f.card
                          << (f.kind == "undamaged" ? " seed " + f.value
                                                    : " sector " + std::to_string(f.sector) + " offset " +
                                                          std::to_string(f.offset) + " (" + f.kind + ")")
                          << ": " << f.check << ": " << f.what;
}

TEST(CardSweep, OneChangedByteKeepsEveryOutputToTheClock) {
    Options options;
    options.perKind = 1;
    options.sectors = 100;
    const Result r = Sweep(options);
    std::printf("%s", Report(r, 40).c_str());
    EXPECT_GT(r.cases, 50);
    // Every kind of site the cards hold is in the sample.
    for (const char* kind : {"clock record", "time pair", "restart", "wave start", "wave end", "reading time",
                             "interval after clock", "interval before clock", "interval after pair"})
        EXPECT_GT(r.byKind.count(kind), 0u) << kind;
    ExpectNoFailure(r, {"points lost", "silent move"});
}

// A time pair's second time set 16 days later or earlier, or 256 days
// earlier, is contradicted by the clock records after it; so is a restart
// that closes its sector on the filler, by the next sector's clock record,
// and a wave end's stamp.
// Each is damage: nothing dated outside its place, nothing moved without a
// line; and a wave end's, whose wave keeps its WAV file. (Without the
// pair's check the data after it go on from the changed time: lines and
// files days off the card's span; without the filler's, the restart's
// night moves days earlier without a line; where the cut at a contradicted
// wave end did not write the wave first, its samples were lost.)
TEST(CardSweep, ChangedDaysOfStampsAreDamage) {
    struct Case {
        std::vector<std::string> cards;
        const char* kind;
        int sites;
        std::uint64_t sectors;
    };
    for (const Case& c : {Case{{"pairs-back", "pairs-forward"}, "time pair", 3, 100},
                          Case{{"sparse"}, "restart on the filler", 1, 0}, Case{{"pairs-back"}, "wave end", 3, 0}}) {
        SCOPED_TRACE(c.kind);
        Options options;
        options.cards = c.cards;
        options.kinds = {c.kind};
        options.dayChanges = c.sites;
        options.sectors = c.sectors;
        const Result r = Sweep(options);
        std::printf("%s", Report(r, 10).c_str());
        EXPECT_EQ(r.cases, static_cast<long>(3 * c.sites * c.cards.size()));
        ExpectNoFailure(r);
    }
}

// Wave starts on cards whose time pairs set the clock. A clock record a
// byte changed after a wave's start is the record off where the one after
// it sides with the wave's stamp: it took the wave's start for damage, and
// read the next sector's 496 samples as as many "Bad Command" lines. And
// where the wave's start is the damage, its line is dated no later than
// the next sector's clock record, though the intervals before it, summed
// since the clock was last set back, run past it.
TEST(CardSweep, WaveStartsHeldToTheClockAfterThem) {
    struct Case {
        const char* card;
        long sector;
        int offset, value;
    };
    for (const Case& c : {Case{"pairs-back", 296, 12, 0xCA}, Case{"pairs-forward", 5, 12, 0xB8},
                          Case{"pairs-back", 295, 500, 0x00}, Case{"pairs-forward", 4, 43, 0xFF}}) {
        SCOPED_TRACE(std::string(c.card) + " " + std::to_string(c.sector) + " " + std::to_string(c.offset));
        Options options;
        options.cards = {c.card};
        options.sector = c.sector;
        options.offset = c.offset;
        options.value = c.value;
        const Result r = Sweep(options);
        EXPECT_EQ(r.cases, 1);
        ExpectNoFailure(r);
    }
}

// Cards as the module writes them, two of each shape: nothing of them is
// damage, and every call and WAV file stands where the writer's clock put
// it (the sweep's --undamaged runs a thousand). Two last sectors once taken
// for damage besides: pair card 3's, whose time pairs set the clock past
// its clock record, and busy card 42's, which holds the card's longest
// silence.
TEST(CardSweep, UndamagedCardsOfEveryShapeReadAsWritten) {
    const std::pair<const char*, std::uint32_t> cards[] = {
        {"pairs", 1},         {"pairs", 2},        {"pairs-back", 1},   {"pairs-back", 2},   {"pairs-forward", 1},
        {"pairs-forward", 2}, {"sparse", 1},       {"sparse", 2},       {"busy-sparse", 1},  {"busy-sparse", 2},
        {"short-nights", 1},  {"short-nights", 2}, {"long-sectors", 1}, {"long-sectors", 2}, {"nights", 3},
        {"nights", 4},        {"busy", 1},         {"busy", 2},         {"qx2", 3},          {"qx2", 4},
        {"crc", 1},           {"crc", 2},          {"drift", 1},        {"drift", 2},        {"pairs", 3},
        {"busy", 42}};
    Result all;
    std::set<std::string> shapes;
    for (const auto& [shape, seed] : cards) {
        Options options;
        options.shape = shape;
        options.seed = seed;
        all.Add(SweepUndamaged(options));
        shapes.insert(shape);
    }
    std::printf("%s", Report(all, 20).c_str());
    EXPECT_EQ(all.cases, static_cast<long>(std::size(cards)));
    EXPECT_EQ(shapes.size(), Shapes().size());
    ExpectNoFailure(all);
}

}  // namespace card_sweep
