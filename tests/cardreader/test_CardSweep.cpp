// A fixed sample of the sweep of one changed byte (CardSweep.h; whole by
// scripts/card-sweep.sh): the sweep's cards cut to 100 sectors, so that a
// sanitized download stays short, and on each one case of each kind of
// site (a byte of every record kind, of the intervals next to the clock
// records and after a time pair), changed and downloaded with the real
// download, held to the writer's truth. Each check holds on every case:
// nothing dated past its true place's bound or outside the card's clock
// span, no points or WAV files lost outside the sectors the change
// touches, a damage line wherever an output moves.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/cardreader/CardSweep.h"

namespace card_sweep {

TEST(CardSweep, DISABLED_OneChangedByteKeepsEveryOutputToTheClock) {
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
    EXPECT_TRUE(r.baselineFaults.empty()) << Report(r, 0);
    EXPECT_TRUE(r.failures.empty()) << Report(r, 40);
}

}  // namespace card_sweep
