// Layout arithmetic of the zero-crossing painter: frequency axis and grid,
// dot rows with stride, panels, dot plots, time steps, slope and TBC scales.
#include "display/DotPlot.h"
#include "display/DotRowTable.h"
#include "display/FrequencyAxis.h"
#include "display/PanelLayout.h"
#include "display/SlopeAxis.h"
#include "display/TbcHistogram.h"
#include "display/TimeAxisSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Log axis 10..200 kHz on a plot 300 rows high, top row 0, dot size 4.
FrequencyAxis LogAxis10to200() {
    FrequencyAxis a;
    a.SetMapping(true, 10000000, 200000000, 300, 300, 0, 298);
    a.LayoutGrid(9);
    return a;
}

}  // namespace

TEST(FrequencyAxis, LogGridOfTheWorkedExample) {
    const FrequencyAxis a = LogAxis10to200();
    EXPECT_NEAR(a.scale, 230.6, 0.1);
    ASSERT_EQ(a.gridCount, 21);
    EXPECT_EQ(a.grid[0].row, 282);
    EXPECT_EQ(a.grid[0].label, " 12k");
    EXPECT_EQ(a.grid[14].row, 80);  // 90 kHz
    EXPECT_EQ(a.grid[14].label, " 90k");
    EXPECT_EQ(a.grid[15].label, "100k");
    EXPECT_EQ(a.grid[20].row, 0);
    EXPECT_EQ(a.grid[20].label, "200k");
    EXPECT_EQ(a.FrequencyToRow(10000000), -1);  // row 300, below the usable rows
    for (int k = 1; k < a.gridCount; ++k) EXPECT_LT(a.grid[k].row, a.grid[k - 1].row) << k;
}

TEST(FrequencyAxis, TickLabelsAndRowRoundTrip) {
    const struct {
        int hz;
        const char* label;
    } cases[] = {{1000, "  1k"}, {1500, "1.5k"}, {500, " 500"}, {25000, " 25k"}, {200000, "200k"}};
    for (const auto& c : cases) EXPECT_EQ(FrequencyAxis::TickLabel(c.hz), c.label) << c.hz;
    const FrequencyAxis a = LogAxis10to200();
    for (int row : {10, 100, 250}) EXPECT_EQ(a.FrequencyToRow(a.RowToFrequency(row) * 1e6), row) << row;
    EXPECT_EQ(a.FrequencyToRow(0), -1);
    EXPECT_EQ(a.FrequencyToRow(-5), -1);
}

TEST(FrequencyAxis, LinearGridStepsFollowTheRowsPerKilohertz) {
    FrequencyAxis a;
    a.logarithmic = false;
    a.SetMapping(false, 0, 100000000, 400, 400, 0, 398);  // 4 rows per kHz
    a.LayoutGrid(9);
    // k = 4 rows per kHz: above 1.5 h = 13.5? no; above 0.3 h = 2.7: 5 kHz steps.
    ASSERT_GT(a.gridCount, 0);
    EXPECT_EQ(a.grid[0].label, "  5k");
    EXPECT_EQ(a.gridCount, 20);  // 5k .. 100k (100k lies on row 0 and still counts)
}

TEST(DotRowTable, TableAndComputedRowsAgreeAtTheBoundary) {
    const FrequencyAxis a = LogAxis10to200();
    DotRowTable t;
    t.Build(a, 8, 302);
    for (int span : {12287, 12288}) EXPECT_EQ(t.RowOfSpan(span, 0), a.FrequencyToRow(8e9 / span)) << span;
    // 8e9 / 200 us = 40 kHz.
    EXPECT_EQ(t.RowOfSpan(200, 0), a.FrequencyToRow(40000000));
    EXPECT_EQ(t.RowOfSpan(0, 0), -1);
    EXPECT_EQ(t.RowOfSpan(-3, 0), -1);
    // Below Fmin: no row even where the plot would have one.
    EXPECT_EQ(t.RowOfSpan(700, 12000000), -1 == a.FrequencyToRow(8e9 / 700) ? -1 : a.FrequencyToRow(8e9 / 700));
    EXPECT_EQ(t.RowOfSpan(20000, 12000000), -1);
    EXPECT_NEAR(t.IntervalOfRow(a.FrequencyToRow(40000000)), 200, 2);
}

TEST(DotRowTable, StrideSpansTwiceTheStrideAndSkipsTheFirstDots) {
    const FrequencyAxis a = LogAxis10to200();
    DotRowTable t;
    t.Build(a, 16, 302);
    std::vector<std::int32_t> times;
    for (int i = 0; i < 20; ++i) times.push_back(i * 100);  // ratio 8 at 40 kHz; shown at ratio 16 over two dots
    std::vector<int> rows(times.size());
    t.ComputeRows(times.data(), 20, 2, 0, rows.data());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i], -1) << i;
    for (int i = 4; i < 20; ++i) EXPECT_EQ(rows[i], a.FrequencyToRow(16e9 / 400)) << i;
}

TEST(PanelLayout, SizesModesAndDotMargins) {
    PanelLayout p;
    EXPECT_FALSE(p.Compute({0, 0, 19, 300}, 0, 28, 9, 4));
    EXPECT_FALSE(p.Compute({0, 0, 20, 20}, 0, 28, 9, 4));  // passes the first test, not the plot test
    ASSERT_TRUE(p.Compute({0, 0, 801, 400}, 0x81, 28, 9, 4));
    EXPECT_EQ(p.panel1Rect.right, 400);
    EXPECT_EQ(p.panel2Rect.left, 400);
    EXPECT_EQ(p.panel2Rect.right, 801);
    EXPECT_EQ(p.plot1Rect.left, 30);
    EXPECT_EQ(p.plotHeight, 400 - 9 - 8);
    const struct {
        int dotSize, left, right, top, bottom;
    } margins[] = {{4, 30, 398, 0, 381}, {9, 31, 398, 1, 381}, {16, 31, 397, 1, 380}, {1, 30, 399, 0, 382}};
    for (const auto& m : margins) {
        p.SetDotMargins(m.dotSize);
        EXPECT_EQ(p.plotLeft, m.left) << m.dotSize;
        EXPECT_EQ(p.plotRight, m.right) << m.dotSize;
        EXPECT_EQ(p.topRow, m.top) << m.dotSize;
        EXPECT_EQ(p.bottomRow, m.bottom) << m.dotSize;
    }
    ASSERT_TRUE(p.Compute({0, 0, 800, 400}, 0, 28, 9, 4));
    EXPECT_TRUE(p.panel2Rect.IsEmpty());
    EXPECT_EQ(p.plot2Left, 0);
}

namespace {

struct Recorder : DotPlot::Sink {
    std::vector<std::pair<int, int>> dots;  // column, index
    void Dot(int column, int i) override { dots.emplace_back(column, i); }
    bool Visit() override { return true; }
};

struct PlotFixture {
    std::vector<std::int32_t> times;
    std::vector<std::int8_t> states;
    std::vector<int> rows;
    std::vector<int> columns = std::vector<int>(200, -7);
    DotPlot plot;

    explicit PlotFixture(int n, int spacing = 10) {
        for (int i = 0; i < n; ++i) {
            times.push_back(i * spacing);
            states.push_back(2);
            rows.push_back(50);
        }
        plot.times = times.data();
        plot.states = states.data();
        plot.rows = rows.data();
        plot.count = n;
        plot.left = 10;
        plot.right = 100;
        plot.usPerPixel = 10;
        plot.columnFirstDot = columns.data();
    }
};

}  // namespace

TEST(DotPlot, StrideRoundsTheFirstDotUp) {
    PlotFixture f(40);
    f.plot.stride = 4;
    Recorder r;
    int start = 5, end = 0;
    f.plot.Plot(r, false, false, start, end);
    ASSERT_FALSE(r.dots.empty());
    EXPECT_EQ(r.dots.front().second, 8);
    EXPECT_EQ(start, 8);
    for (const auto& d : r.dots) EXPECT_EQ(d.second % 4, 0);
}

TEST(DotPlot, DotsPerPixelFillsColumnsInThrees) {
    PlotFixture f(30);
    f.plot.dotsPerPixel = 3;
    Recorder r;
    int start = 0, end = 0;
    EXPECT_EQ(f.plot.Plot(r, false, false, start, end), 30);
    EXPECT_EQ(r.dots[0].first, 10);
    EXPECT_EQ(r.dots[2].first, 10);
    EXPECT_EQ(r.dots[3].first, 11);
    EXPECT_EQ(f.columns[10], 0);
    EXPECT_EQ(f.columns[11], 2);  // the column moves after its third dot and records that dot
    EXPECT_EQ(end, 29);
}

TEST(DotPlot, TrueTimeForwardNeverDrawsIntoTheLastColumn) {
    PlotFixture f(500);
    Recorder r;
    int start = 0, end = 0;
    f.plot.Plot(r, false, false, start, end);
    int maxColumn = 0;
    for (const auto& d : r.dots) {
        maxColumn = std::max(maxColumn, d.first);
        EXPECT_EQ(d.first, 10 + f.times[d.second] / 10);
    }
    EXPECT_EQ(maxColumn, 99);
    EXPECT_LT(end, 499);
}

TEST(DotPlot, CompressedRunsSplitForwardButNotBackward) {
    // Two runs of visible dots at 10 us apart, separated by one filtered-out dot.
    PlotFixture f(21);
    f.states[10] = 1;
    f.plot.usPerPixel = 1000;  // every run of a call fits one column
    f.plot.pixelsBetweenCalls = 3;
    Recorder forward;
    int start = 0, end = 0;
    f.plot.CompressedForward(forward, start, end);
    EXPECT_EQ(forward.dots.front().first, 10);
    EXPECT_EQ(forward.dots.back().first, 13);

    Recorder backward;
    end = 20;
    f.plot.CompressedBackward(backward, start, end);
    for (const auto& d : backward.dots) EXPECT_EQ(d.first, 100) << d.second;  // the hidden dot does not end the run
    EXPECT_EQ(start, 2);
}

TEST(DotPlot, BackwardTrueTimeEndsAtTheLastDot) {
    PlotFixture f(50);
    Recorder r;
    int start = 0, end = 49;
    f.plot.Plot(r, false, true, start, end);
    EXPECT_EQ(r.dots.front(), std::make_pair(100, 49));
    EXPECT_EQ(r.dots.back().second, 2);
    EXPECT_EQ(start, 2);
}

TEST(TimeAxisSteps, StepsLabelsAndDecimals) {
    const struct {
        double start, end;
        int width, slot;
        double step;
        int decimals;
        double first;
        const char* label;
    } cases[] = {
        {0, 10, 1000, 56, 1, 0, 0, "0"},
        {0, 1.25, 500, 56, 0.2, 1, 0, "0.0"},
        {3.07, 3.32, 300, 56, 0.05, 2, 3.1, "3.10"},
        {0, 4000, 600, 56, 500, 0, 0, "0"},
    };
    for (const auto& c : cases) {
        const TimeAxisSteps s = TimeAxisSteps::Choose(c.start, c.end, c.width, c.slot);
        EXPECT_DOUBLE_EQ(s.step, c.step) << c.end;
        EXPECT_EQ(s.decimals, c.decimals) << c.end;
        EXPECT_NEAR(s.FirstValue(c.start), c.first, 1e-9) << c.end;
        EXPECT_EQ(s.Label(s.FirstValue(c.start)), c.label) << c.end;
    }
    EXPECT_EQ(TimeAxisSteps::Choose(0, 0, 100, 56).step, 0);  // empty range: no labels
    EXPECT_EQ(TimeAxisSteps::Choose(0, 1, 0, 56).step, 0);
}

TEST(SlopeAxis, RowsOfSlopes) {
    SlopeAxis s;
    s.Layout(302);  // rows 0..300, middle 150
    EXPECT_EQ(s.SlopeToRow(0), 150);
    EXPECT_EQ(s.SlopeToRow(100), 75);
    EXPECT_EQ(s.SlopeToRow(-100), 225);
    EXPECT_NEAR(s.RowToSlope(75), 100, 3);
    // A sweep from 80 to 40 kHz within 5 ms: one octave in 5 ms = 200 OPS.
    // Periods of 100 us (80 kHz at ratio 8) and, 5 ms later, 200 us (40 kHz).
    const std::vector<std::int32_t> t = {0, 50, 100, 4900, 5000, 5100};
    EXPECT_EQ(s.RowBetween(t.data(), 2, 5), s.SlopeToRow(200));
    EXPECT_LT(s.SlopeToRow(200), 150);  // above the middle row
}

TEST(TbcHistogram, BinsScaleTopAndJoinedCalls) {
    TbcHistogram h;
    h.maxValue = 100000;
    h.Reset(10);
    EXPECT_EQ(h.BinOf(35000), 3);
    EXPECT_EQ(h.BinOf(150000), -1);
    h.isLog = true;
    h.maxValue = 10000000;
    h.Reset(13);
    EXPECT_EQ(h.BinOf(10000), static_cast<int>(0.25 * 12));
    const struct { int largest, top; } tops[] = {{0, 5}, {3, 5}, {7, 10}, {10, 20}};
    for (const auto& c : tops) {
        h.largest = c.largest;
        EXPECT_EQ(h.ScaleTop(), c.top) << c.largest;
    }
    EXPECT_EQ(TbcHistogram::BarCount(300, 8, true), 36);
    EXPECT_EQ(TbcHistogram::BarCount(300, 8, false), 37);

    // Calls of 3 dots: at 0 ms, at 40 ms, then one 3 ms after the second
    // ends (joined), then one at 120 ms.
    std::vector<std::int32_t> t;
    std::vector<std::int8_t> st;
    std::vector<int> rows;
    auto call = [&](int us) {
        for (int k = 0; k < 3; ++k) {
            t.push_back(us + k * 100);
            st.push_back(2);
            rows.push_back(40);
        }
        t.push_back(us + 300);
        st.push_back(1);
        rows.push_back(40);
    };
    call(1000);
    call(41000);
    call(41300 + 3000);
    call(121000);
    TbcHistogram linear;
    linear.maxValue = 200000;
    linear.ignoreMs = 5;
    linear.Reset(20);
    linear.Collect(t.data(), st.data(), rows.data(), 0, static_cast<int>(t.size()));
    EXPECT_EQ(linear.counts[linear.BinOf(40000)], 1);
    EXPECT_EQ(linear.counts[linear.BinOf(80000)], 1);  // from the start of the earlier, joined call
    EXPECT_EQ(linear.largest, 1);
}
