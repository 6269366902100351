// Dot rows made a block at a time against the plain form (every row at
// once through DotRowTable::ComputeRows), on random recordings.
#include "display/DotRows.h"
#include "display/FrequencyAxis.h"
#include "display/TbcHistogram.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<std::int32_t> RandomTimes(std::mt19937& rng, int n) {
    std::vector<std::int32_t> t(static_cast<size_t>(n));
    std::int64_t now = 0;
    for (int i = 1; i < n; ++i) {
        const unsigned pick = rng() % 100;
        now += pick == 0 ? 1000 + rng() % 200000 : pick == 1 ? 0 : 5 + rng() % 90;
        t[static_cast<size_t>(i)] = static_cast<std::int32_t>(static_cast<std::uint32_t>(now));
    }
    return t;
}

TEST(DotRows, EveryRowAsComputeRowsGivesItInAnyOrder) {
    std::mt19937 rng(42);
    struct Case {
        bool log;
        int n, stride, fmin, size;
    };
    const Case cases[] = {
        {true, 1, 1, 0, 1},         {true, 70000, 1, 0, 70000},          {false, 140000, 2, 15000000, 150000},
        {true, 65536, 3, 0, 65537}, {true, 200000, 1, 20000000, 262144}, {false, 5, 4, 0, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " stride " + std::to_string(c.stride));
        FrequencyAxis a;
        a.SetMapping(c.log, 10000000, 200000000, 300, 300, 0, 298);
        DotRowTable table;
        table.Build(a, 8, 302);
        const std::vector<std::int32_t> t = RandomTimes(rng, c.n);
        std::vector<int> plain(static_cast<size_t>(c.n));
        table.ComputeRows(t.data(), c.n, c.stride, c.fmin, plain.data());

        DotRows rows;
        rows.Reset(c.size);
        EXPECT_EQ(rows[0], -1);  // nothing bound yet
        rows.Bind(table, t.data(), c.n, c.stride, c.fmin);
        // The table may change after binding; the rows keep the bound one.
        DotRowTable other;
        other.Build(a, 16, 302);
        table = other;
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.size));
        // A random window first, then everything backward, then past the dots.
        const int from = static_cast<int>(rng() % static_cast<unsigned>(c.n));
        std::vector<int> window;
        rows.CopyRows(from, c.n, window);
        EXPECT_EQ(window, std::vector<int>(plain.begin() + from, plain.end()));
        EXPECT_LE(rows.BlocksMade(), (c.n - from) / 65536 + 2);
        for (int i = c.n - 1; i >= 0; --i) ASSERT_EQ(rows[static_cast<size_t>(i)], plain[static_cast<size_t>(i)]) << i;
        for (int i = c.n; i < c.size; ++i) ASSERT_EQ(rows[static_cast<size_t>(i)], -1) << i;

        // The call histogram over the rows reads them as over the array.
        TbcHistogram h1, h2;
        for (TbcHistogram* h : {&h1, &h2}) {
            h->Reset(40);
            h->maxValue = 1000000;
        }
        std::vector<std::int8_t> states(static_cast<size_t>(c.n));
        for (auto& s : states) s = static_cast<std::int8_t>(rng() % 8 ? 2 : 1);
        h1.Collect(t.data(), states.data(), plain.data(), 0, c.n);
        h2.Collect(t.data(), states.data(), rows, 0, c.n);
        EXPECT_EQ(h1.counts, h2.counts);
    }
}

TEST(DotRows, HeldRowsAndResets) {
    DotRows rows;
    rows.Reset(10);
    rows = std::vector<int>{5, 6, 7};
    EXPECT_EQ(rows.size(), 10u);  // the room stays
    EXPECT_EQ(rows[1], 6);
    EXPECT_EQ(rows[3], -1);
    rows = std::vector<int>(12, 3);
    EXPECT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[11], 3);
    rows.Reset(4);
    EXPECT_EQ(rows[0], -1);
    EXPECT_EQ(rows.BlocksMade(), 0);
}

}  // namespace
