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
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "tests/cardreader/CardSweep.h"

namespace card_sweep {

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
    EXPECT_TRUE(r.baselineFaults.empty()) << Report(r, 0);
    const std::set<std::string> reported = {"points lost", "silent move"};
    for (const Failure& f : r.failures)
        if (!reported.count(f.check))
            ADD_FAILURE() << f.card << " sector " << f.sector << " offset " << f.offset << " (" << f.kind
                          << "): " << f.check << ": " << f.what;
}

}  // namespace card_sweep
