/*
 * Checks how a scale picks tick steps, places labels without overlap, formats numbers and times,
 * and draws the result. MakeScale sets the geometry, number format, spacing and tick length before
 * a Layout call fills the tick list, which the tests then read directly or through Labels. Drawing
 * goes to RecordingDC, which turns calls into strings so that coordinates, colours and order can
 * be compared. Formatting is tested on its own as well, because a text that comes back empty
 * leaves its tick without a label.
 */
#include "display/VRHorScale.h"
#include "display/VRVertScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Reduces the ticks to those with a label, meaning a text or a reserved extent on either side. The
// result keeps the order in which ticks were created, which need not follow position; the
// logarithmic test relies on this.
std::vector<std::pair<int, std::string>> Labels(const VRScale& scale) {
    std::vector<std::pair<int, std::string>> labels;
    for (const VRScaleElement& t : scale.Ticks())
        if (t.extentBefore != 0 || t.extentAfter != 0 || !t.text.empty()) labels.emplace_back(t.position, t.text);
    return labels;
}

// A horizontal scale over columns first..last with a label spacing each way.
VRHorScale MakeScale(int first, int last, int spacing) {
    VRHorScale s;
    // The offsets -20, 5, 2 and 20 place the label box around a tick: at position 30 it spans 10
    // to 32 across and 5 to 20 down. The 7 is the character width used for fitted labels, and grid
    // lines run from 0 to 100.
    s.SetHorizontalLayout({first, 0, last, 40}, {first, 0, last, 1}, -20, 5, 2, 20, 7, 0, 100);
    s.SetNumberFormat(5, 0, 0, 0);
    s.SetLabelSpacing(spacing, spacing, 0);
    s.SetTickLength(4, 1, 0);
    return s;
}

// Records what a scale draws.
class RecordingDC : public VRDrawContext {
public:
    std::vector<std::string> calls;
    VRPen pen;
    VRFont font;
    // Returns the previously selected pen, as SelectFont does for fonts, so that the drawing code
    // can put it back afterwards.
    VRPen SelectPen(const VRPen& p) override {
        VRPen old = pen;
        pen = p;
        return old;
    }
    VRFont SelectFont(const VRFont& f) override {
        VRFont old = font;
        font = f;
        return old;
    }
    uint32_t SetTextColour(uint32_t) override { return 0; }
    uint32_t SetBkColour(uint32_t) override { return 0; }
    int SetBkMode(int) override { return BKMODE_OPAQUE; }
    void MoveTo(int x, int y) override { at = {x, y}; }
    // Logs the whole segment with the pen colour in force, then advances the current point so that
    // a following LineTo continues from there.
    void LineTo(int x, int y) override {
        calls.push_back("line " + std::to_string(at.first) + "," + std::to_string(at.second) + " " + std::to_string(x) +
                        "," + std::to_string(y) + " colour " + std::to_string(pen.colour));
        at = {x, y};
    }
    void FillSolidRect(const VRRect& r, uint32_t) override {
        calls.push_back("fill " + std::to_string(r.left) + "," + std::to_string(r.top));
    }
    // Logs the box and flags as received and leaves r unchanged. The returned height is a
    // constant, so results do not depend on installed fonts.
    int DrawText(const std::string& text, VRRect& r, unsigned format) override {
        calls.push_back("text '" + text + "' " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                        std::to_string(r.right) + "," + std::to_string(r.bottom) + " flags " + std::to_string(format));
        return 9;
    }
    int TextWidth(const std::string& text) override { return 7 * static_cast<int>(text.size()); }

private:
    std::pair<int, int> at;
};

}  // namespace

TEST(VRScale, LinearLayoutChoosesRoundStepsAndKeepsLabelsApart) {
    // 0..1000 over 301 pixels, 15 + 15 spacing: 10 slots, step 100 every 30
    // pixels; neighbours 30 apart share a pixel, so every other one is placed.
    VRHorScale wide = MakeScale(0, 300, 15);
    wide.LayoutLinear(0, 0, 300, 1000);
    // The ends 0 and 1000 have no label, because 15 pixels on each side of positions 0 and 300
    // would leave the map.
    EXPECT_EQ(Labels(wide), (std::vector<std::pair<int, std::string>>{
                                {30, "100"}, {90, "300"}, {150, "500"}, {210, "700"}, {270, "900"}}));
    EXPECT_EQ(wide.MinDecimals(), 0);

    // Over 151 pixels: 5 slots, step 200.
    VRHorScale narrow = MakeScale(0, 150, 15);
    narrow.LayoutLinear(0, 0, 150, 1000);
    EXPECT_EQ(Labels(narrow), (std::vector<std::pair<int, std::string>>{{30, "200"}, {90, "600"}}));

    // Falling values along the axis (a vertical scale with the low value at
    // the bottom row) give the same ticks mirrored.
    VRVertScale vertical;
    vertical.SetVerticalLayout({0, 0, 40, 301}, {39, 0, 40, 301}, 0, -5, 36, 5, 7, 40, 400);
    vertical.SetNumberFormat(5, 0, 0, 0);
    vertical.SetLabelSpacing(15, 15, 0);
    vertical.LayoutLinear(300, 0, 0, 1000);
    EXPECT_EQ(Labels(vertical), (std::vector<std::pair<int, std::string>>{
                                    {270, "100"}, {210, "300"}, {150, "500"}, {90, "700"}, {30, "900"}}));

    // Small steps ask for decimals.
    VRHorScale fine = MakeScale(0, 300, 15);
    fine.SetNumberFormat(5, 2, 0, 0);
    fine.LayoutLinear(0, 0, 300, 0.5);
    // Ten slots over 0.5 give a step of 0.05, so the layout raises the minimum from 0 to 2
    // decimals.
    EXPECT_EQ(fine.MinDecimals(), 2);
    EXPECT_EQ(Labels(fine).front(), (std::pair<int, std::string>{30, "0.05"}));
}

TEST(VRScale, LogLayoutLabelsDecadesThenSubdivisions) {
    // The map reaches 20 pixels past both ends of the axis, which gives the outermost decades at 0
    // and 400 room for their 10 pixels of spacing.
    VRHorScale s = MakeScale(-20, 420, 10);
    s.SetNumberFormat(6, 1, 0, 0);
    s.LayoutLog(0, 0.1, 400, 1000);
    const auto labels = Labels(s);
    ASSERT_GE(labels.size(), 5u);
    // 100 pixels per decade, decades first.
    EXPECT_EQ(
        std::vector(labels.begin(), labels.begin() + 5),
        (std::vector<std::pair<int, std::string>>{{0, "0.1"}, {100, "1"}, {200, "10"}, {300, "100"}, {400, "1000"}}));
    // The value 0.2 lies log10(2), about 0.301, of a decade after 0.1, hence pixel 30. That is far
    // enough from the labels at 0 and 100.
    EXPECT_EQ(labels[5], (std::pair<int, std::string>{30, "0.2"}));
    // No two labels closer than the spacing (20 pixels plus the shared one).
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_GT(std::abs(labels[i].first - labels[j].first), 20) << labels[i].second << " " << labels[j].second;
}

TEST(VRScale, FittedLabelsAndEmptyTexts) {
    VRHorScale s = MakeScale(0, 300, 15);
    // The last argument turns on fitted labels, whose extents come from the text width instead of
    // the fixed spacing.
    s.SetLabelSpacing(15, 15, 1);
    s.SetNumberFormat(3, 0, 0, 0);
    s.LayoutLinear(0, 0, 300, 10000);  // 4-digit values do not fit 3 characters
    // A value too wide to print still keeps its tick; only the text and the reserved extents are
    // missing.
    ASSERT_FALSE(s.Ticks().empty());
    for (const VRScaleElement& t : s.Ticks()) {
        EXPECT_EQ(t.text, "");
        EXPECT_EQ(t.extentBefore, 0);
        EXPECT_EQ(t.extentAfter, 0);
    }
    // A fitting label gets a box of its text's width.
    s.Clear();
    // IsFree also remembers the position it accepted, and AddLabel takes it from there, so the two
    // have to be called in this order.
    ASSERT_EQ(s.IsFree(100), 1);
    s.AddLabel("42");
    // Two characters of 7 pixels make 14, of which 2 lie after the tick and 12 before it.
    EXPECT_EQ(s.Ticks().back().extentBefore, 14 - 2);
    EXPECT_EQ(s.Ticks().back().extentAfter, 2);
    // AddLabel without a free position does nothing; near the map's end
    // there is no room.
    EXPECT_EQ(s.IsFree(295), 0);
    s.AddLabel("7");
    EXPECT_EQ(s.Ticks().size(), 1u);
}

TEST(VRScale, NumberFormats) {
    VRScale s;
    // Here 4 is the width limit in characters, suffix included, and the last argument selects the
    // engineering form. Thus 250000 becomes 250K, which just fits.
    s.SetNumberFormat(4, 3, 0, 1);
    for (auto [x, text] : std::vector<std::pair<double, const char*>>{{0.1, "100m"},
                                                                      {1000, "1K"},
                                                                      {2.5, "2.5"},
                                                                      {0.001, "1m"},
                                                                      {0, "0"},
                                                                      {-2000, "-2K"},
                                                                      {250000, "250K"},
                                                                      {1.5e6, "1.5M"},
                                                                      {2e-6, "2u"},
                                                                      {1e15, "1"}})
        EXPECT_EQ(s.FormatEngineering(x), text) << x;

    s.SetNumberFormat(5, 2, 0, 0);
    for (auto [x, text] : std::vector<std::pair<double, const char*>>{{2.5, "2.5"},
                                                                      {1234.5, "1235"},
                                                                      {123456, ""},
                                                                      {-0.25, "-0.25"},
                                                                      {0.125, "0.125"},
                                                                      {3.0, "3"},
                                                                      {99999, "99999"}})
        EXPECT_EQ(s.FormatFixed(x), text) << x;
    // The third argument is the minimum number of decimals. With two of them 12345 would need 8
    // characters where 5 are allowed, so the text is empty rather than shortened.
    s.SetNumberFormat(5, 2, 2, 0);
    EXPECT_EQ(s.FormatFixed(3.0), "3.00");
    EXPECT_EQ(s.FormatFixed(12345), "");  // no room for the minimum decimals

    // The minus sign counts towards the width: -9999 fills all 5 characters and -99999 no longer
    // fits. Halves round away from zero.
    s.SetNumberFormat(5, 0, 0, 0);
    for (auto [x, text] : std::vector<std::pair<double, const char*>>{
             {99999, "99999"}, {100000, ""}, {-9999, "-9999"}, {-99999, ""}, {2.5, "3"}, {-2.5, "-3"}})
        EXPECT_EQ(s.FormatInteger(x), text) << x;
    EXPECT_EQ(s.FormatNumber(1.5e30), "");
}

TEST(VRScale, DegenerateRangesGiveNoTicksAndEnd) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int a;
        double va;
        int c;
        double vc;
        int spacing;
    };
    const Case cases[] = {
        {"empty value range", 0, 5, 300, 5, 15},
        {"no label spacing", 0, 0, 300, 1000, 0},
        {"zero-length axis", 100, 0, 100, 1000, 15},
        {"axis shorter than a slot", 0, 0, 3, 1000, 15},
        {"infinite", 0, 0, 300, inf, 15},
        {"not a number", 0, nan, 300, 1000, 15},
        {"huge", 0, -1e300, 300, 1e300, 15},
        {"tiny", 0, 1e-300, 300, 2e-300, 15},
        {"log from zero", 0, 0, 300, 1000, 15},
        {"log negative", 0, -5, 300, 1000, 15},
        {"log, nearly equal ends", 0, 1.0, 300, 1.0 + 1e-15, 15},
    };
    // Each case goes through both layouts, whichever one its name refers to. Some are ordinary for
    // one of them, such as 0 to 1000 on a linear axis, so the check is a bound on the tick count
    // instead of an empty list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRHorScale s = MakeScale(0, 300, c.spacing);
        s.LayoutLinear(c.a, c.va, c.c, c.vc);
        EXPECT_LE(s.Ticks().size(), 400u);
        s.LayoutLog(c.a, c.va, c.c, c.vc);
        EXPECT_LE(s.Ticks().size(), 400u);
    }
    VRHorScale s = MakeScale(0, 300, 15);
    s.LayoutLinear(0, 5, 300, 5);
    EXPECT_TRUE(s.Ticks().empty());
    s.LayoutLog(0, 0, 300, 1000);
    EXPECT_TRUE(s.Ticks().empty());

    const VRT64 t0(VRT64(2024, 5, 1, 21, 30, 0, 0));
    // A time axis needs an end later than its start; equal and reversed times both leave the list
    // empty.
    s.LayoutTimeAxis(0, t0, 300, t0, 1);
    EXPECT_TRUE(s.Ticks().empty());
    s.LayoutTimeAxis(0, t0 + VRT64::Minute, 300, t0, 1);
    EXPECT_TRUE(s.Ticks().empty());
    s.SetLabelSpacing(0, 0, 0);
    s.LayoutTimeAxis(0, t0, 300, t0 + VRT64::Minute, 1);
    EXPECT_TRUE(s.Ticks().empty());
}

TEST(VRScale, TimeAxisSteps) {
    const VRT64 t0(2024, 5, 1, 21, 30, 0, 0);

    // 10 minutes over 600 pixels with 60-pixel slots: major 1 min, minor 15 s.
    VRHorScale tenMinutes = MakeScale(0, 599, 30);
    tenMinutes.LayoutTimeAxis(0, t0, 599, t0 + 10 * VRT64::Minute, 0);
    // 600 seconds in steps of 15 make 40 intervals, so 41 ticks with both ends included.
    ASSERT_EQ(tenMinutes.Ticks().size(), 41u);
    int labelled = 0;
    for (size_t i = 0; i < tenMinutes.Ticks().size(); ++i) {
        const VRScaleElement& t = tenMinutes.Ticks()[i];
        const VRT64 at = t0 + static_cast<std::int64_t>(i) * 15 * VRT64::Second;
        // Adding one half before the cast rounds to the nearest pixel: tick 4 is a tenth of the
        // way, 59.9 + 0.5 = 60.4, giving 60.
        EXPECT_EQ(t.position, static_cast<int>(599 * at.FractionBetween(t0, t0 + 10 * VRT64::Minute) + 0.5));
        if (i % 4 != 0) {
            EXPECT_EQ(t.gridLine, 0) << i;  // minor ticks take the minor grid flag
            EXPECT_EQ(t.extentAfter, 0);
        } else if (t.extentAfter != 0) {
            ++labelled;
            EXPECT_EQ(t.text, VRScale::FormatTime(at));
        }
    }
    // Minute marks are about 60 pixels apart, just too close for neighbours to both keep a label.
    // Every other one still leaves five, for example at 60, 180, 300, 419 and 539.
    EXPECT_GE(labelled, 5);
    EXPECT_EQ(tenMinutes.Ticks()[4].text, "2131");

    // Two days over 200 pixels with 100-pixel slots: h is exactly one day, so
    // steps of 1 day and 6 h; three days give no ticks.
    VRHorScale days = MakeScale(-100, 400, 50);
    const VRT64 midnight(2024, 5, 1, 0, 0, 0, 0);
    days.LayoutTimeAxis(0, midnight, 200, midnight + 2 * VRT64::Day, 1);
    // 48 hours in steps of 6 make 8 intervals and 9 ticks, 200 / 8 = 25 pixels apart.
    EXPECT_EQ(days.Ticks().size(), 9u);
    EXPECT_EQ(days.Ticks()[1].position, 25);
    days.LayoutTimeAxis(0, midnight, 200, midnight + 3 * VRT64::Day, 1);
    // The same scale held 9 ticks before this call, so a layout that finds no usable step must
    // also discard the old ones.
    EXPECT_TRUE(days.Ticks().empty());
}

TEST(VRScale, TimeLabelsFollowTheFinestUnitUsed) {
    // Offsets are in microseconds. A whole minute prints as hours and minutes; otherwise only the
    // seconds appear, with up to three decimals and no trailing zeros.
    const VRT64 minute(2024, 5, 1, 21, 30, 0, 0);
    for (auto [offset, text] : std::vector<std::pair<std::int64_t, const char*>>{{0, "2130"},
                                                                                 {5000000, "05"},
                                                                                 {5100000, "05.1"},
                                                                                 {5120000, "05.12"},
                                                                                 {5123000, "05.123"},
                                                                                 {5123456, "05.123"}})
        EXPECT_EQ(VRScale::FormatTime(minute + offset), text) << offset;
}

TEST(VRScale, DrawsAxisTicksGridAndLabels) {
    VRHorScale s = MakeScale(0, 300, 15);
    s.SetColours(0xFFFFFF, 0x8080FF, 0, 0x123456, {"Courier", 9, 7, 100});
    s.SetTickLengths(4, 2, 1, 0);
    s.LayoutLinear(0, 0, 300, 1000);
    RecordingDC dc;
    s.Draw(dc);
    ASSERT_GE(dc.calls.size(), 4u);
    // The axis line comes first and the first tick second, starting one pixel below the axis and 4
    // long. Labels and grid lines are searched for anywhere in the record, so their order is left
    // open.
    EXPECT_EQ(dc.calls[0], "line 0,0 300,0 colour " + std::to_string(0x123456));
    EXPECT_EQ(dc.calls[1], "line 30,1 30,5 colour " + std::to_string(0x123456));
    EXPECT_NE(std::find(dc.calls.begin(), dc.calls.end(),
                        "text '100' 10,5,32,20 flags " + std::to_string(DT_RIGHT | DT_VCENTER | DT_SINGLELINE)),
              dc.calls.end());
    EXPECT_NE(std::find(dc.calls.begin(), dc.calls.end(), "line 30,0 30,100 colour " + std::to_string(0x8080FF)),
              dc.calls.end());
    EXPECT_EQ(dc.font, VRFont{});  // the previous font is selected again
}
