/*
 * Checks how a view-state record travels through text and how its values are adjusted before use.
 * Write puts the fields out as key~value pairs, each closed by a TAB, and Read takes such pairs
 * back into a record, leaving fields whose key is absent as they were. Read also sets ScaleChanged
 * afresh on each call. The later tests call ApplyChangeDivrat and ClampForDrawing on records that
 * were filled by hand or by Read, and compare the resulting fields with tables of expected
 * numbers.
 */
#include "display/VRviewstate.h"

#include "core/VRconfiguration.h"
#include "core/VersionInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every field that the text carries, for comparing two records.
std::string Fields(const VRviewstate& s) {
    // Write runs on a copy, so the record being compared stays untouched.
    VRviewstate copy = s;
    return copy.Write();
}

}  // namespace

TEST(VRviewstate, DefaultRecordRoundTripsThroughText) {
    std::string description, comments, legal, version, product;
    GetVersionInfo(description, comments, legal, version, product);
    VRviewstate written;
    EXPECT_EQ(written.Version, version);
    EXPECT_TRUE(written.Version.starts_with("Version "));
    written.Path = "/data/bats/night 1/a~b.zc";  // a "~" inside a value stays in it
    written.RectFrame = {10, 20, 630, 470};
    written.Fmin = 10000000;
    written.Fmax = 120000000;
    written.FreqIsLog = 0;
    written.Colour[6] = 123456;
    written.ShowChannel[2] = 0;
    written.FilterString = "Smooth  12";
    written.FSon = 9;
    written.AttribColor[3] = 42;  // not read back
    written.UseAllBats = 1;       // not written
    // The last argument counts microseconds and is padded to six digits in the text: 123456 gives
    // .123456, while the 7 below gives .000007.
    written.StartTime = VRT64(2024, 5, 1, 21, 30, 5, 123456);
    written.EndTime = VRT64(2024, 5, 1, 21, 30, 9, 7);
    const std::string text = written.Write();
    EXPECT_TRUE(text.starts_with("Version~" + version + "\tPath~/data/bats/night 1/a~b.zc\tStartIndex~0\t"));
    EXPECT_NE(text.find("\tRectFrame~10,20,630,470\t"), std::string::npos);
    EXPECT_NE(text.find("\tStartTime~2024/05/01 21:30:05.123456\t"), std::string::npos);
    EXPECT_NE(text.find("\tEndTime~2024/05/01 21:30:09.000007\t"), std::string::npos);
    // The closing TAB matters, because Read ignores a last pair that has none.
    EXPECT_EQ(text.back(), '\t');
    EXPECT_EQ(text.find("UseAllBats"), std::string::npos);

    VRviewstate read;
    read.Read(text);
    // Fmin went from its default 3500000 to 10000000, which is enough to set the flag.
    EXPECT_EQ(read.ScaleChanged, 1);
    EXPECT_EQ(read.Path, written.Path);
    EXPECT_EQ(read.RectFrame, written.RectFrame);
    EXPECT_EQ(read.StartTime, written.StartTime);
    EXPECT_EQ(read.EndTime, written.EndTime);
    EXPECT_EQ(read.AttribColor[3], 33023);  // the default stays
    EXPECT_EQ(read.UseAllBats, 0);
    // Read left this colour at its default, so it is set by hand; otherwise the two texts could
    // not be equal.
    read.AttribColor[3] = 42;
    EXPECT_EQ(Fields(read), text);

    // Reading the same text again changes no scale value.
    read.Read(text);
    EXPECT_EQ(read.ScaleChanged, 0);
}

TEST(VRviewstate, FallBacks) {
    // The member pointer lets one loop check a different field in each row.
    struct Case {
        const char* pair;
        int VRviewstate::*field;
        int expected;
    };
    // A value that is no whole number or lies outside its range gives the field's fall-back, not a
    // partial result: "3.5k" becomes 3500000 and not 3, and 101 for TBCIgnore becomes 5. A number
    // too large for an int is held at the largest one, 2147483647.
    const Case cases[] = {
        {"Fmin~3.5k", &VRviewstate::Fmin, 3500000},
        {"StartIndex~", &VRviewstate::StartIndex, 0},
        {"TBCMax~5", &VRviewstate::TBCMax, 1000000},
        {"TBCPixelsPerBar~0", &VRviewstate::TBCPixelsPerBar, 8},
        {"TBCIgnore~101", &VRviewstate::TBCIgnore, 5},
        {"TBCIsFreq~2", &VRviewstate::TBCIsFreq, 0},
        {"FSon~x", &VRviewstate::FSon, 2},
        {"ShowChannelBar~no", &VRviewstate::ShowChannelBar, 0},
        {"DivratOriginal~-", &VRviewstate::DivratOriginal, 0},
        {"EndIndex~99999999999", &VRviewstate::EndIndex, 2147483647},
        {"UseAllBats~1", &VRviewstate::UseAllBats, 1},
        {"SlopeTransitions~160", &VRviewstate::SlopeTransitions, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        VRviewstate s;
        // A start value other than 0 shows that an empty value really resets StartIndex.
        s.StartIndex = 77;
        s.Read(std::string(c.pair) + "\t");
        EXPECT_EQ(s.*c.field, c.expected);
    }
    VRviewstate s;
    // LinkViews comes last on purpose: its 1 proves that the bad values and the unknown key before
    // it did not end the reading.
    s.Read("ShowChannel3~yes\tRectFrame~1,2,3\tAttribColor20~5\tNoSuchKey~1\tLinkViews~1\t");
    EXPECT_EQ(s.ShowChannel[2], 0);
    EXPECT_EQ(s.RectFrame, VRRect{});
    EXPECT_EQ(s.AttribColor[4], 32896);
    EXPECT_EQ(s.LinkViews, 1);
    // A trailing comma does not count as a fourth number, so the rectangle is still all zero.
    s.Read("RectFrame~1,2,3,\t");
    EXPECT_EQ(s.RectFrame, VRRect{});
    s.Read("RectFrame~-1,2,3,4\t");
    EXPECT_EQ(s.RectFrame, (VRRect{-1, 2, 3, 4}));
}

// HasTitle is 1 by default and each of the first three texts offers 0 for it, so a 1 afterwards
// shows that its pair was not taken. Pairs read before the stop keep their effect.
TEST(VRviewstate, ReadStopsWhereThePairsEnd) {
    VRviewstate s;
    s.Read("DotSize~9\tFmax~1\tHasTitle~0");  // the last pair has no TAB after it
    EXPECT_EQ(s.DotSize, 9);
    EXPECT_EQ(s.Fmax, 1);
    EXPECT_EQ(s.HasTitle, 1);

    VRviewstate noTilde;
    noTilde.Read("DotSize~9\tQMagF\tHasTitle~0\t");
    EXPECT_EQ(noTilde.DotSize, 9);
    EXPECT_EQ(noTilde.HasTitle, 1);

    VRviewstate twoTabs;
    // The second TAB makes an empty pair, which has no "~" and ends the reading too.
    twoTabs.Read("DotSize~9\t\tHasTitle~0\t");
    EXPECT_EQ(twoTabs.HasTitle, 1);

    VRviewstate twice;
    // When a key is repeated, the later value wins.
    twice.Read("DotSize~9\tDotSize~16\t");
    EXPECT_EQ(twice.DotSize, 16);
}

// The flag compares the scale values before and after one Read. Naming a scale key with the value
// it already has leaves it 0, and so does a change to another field such as DotSize.
TEST(VRviewstate, ScaleChangedFollowsTheScaleKeys) {
    VRviewstate s;
    s.Read("Fmin~3500000\tFmax~210000000\tFreqIsLog~1\tDotSize~1\t");
    EXPECT_EQ(s.ScaleChanged, 0);
    s.Read("Fmax~200000000\t");
    EXPECT_EQ(s.ScaleChanged, 1);
    s.Read("DotSize~4\t");
    EXPECT_EQ(s.ScaleChanged, 0);
    s.FreqIsLog = 0;
    s.Read("FreqIsLog~x\t");  // the fall-back 1 differs from 0
    EXPECT_EQ(s.ScaleChanged, 1);
    EXPECT_EQ(s.FreqIsLog, 1);
}

TEST(VRviewstate, ConfigurationDefaultText) {
    const std::string text = VRconfiguration::kDefaultViewState;
    VRviewstate s;
    s.Read(text);
    EXPECT_EQ(s.EndIndex, 9111);
    EXPECT_EQ(s.DivratOriginal, 8);
    EXPECT_EQ(s.DivratDisplay, 8);
    EXPECT_EQ(s.MicrosecondsPerPixelAltComp, 625);  // absent: the default stays
    EXPECT_EQ(s.ColourOffDots, 33023);
    EXPECT_EQ(s.StartTime, 0);
    EXPECT_EQ(s.Version, "Version 3.8n   15 December 2010");
    EXPECT_EQ(s.ScaleChanged, 0);

    // Written back, every pair of the default text comes out unchanged and in
    // the same order.
    const std::string written = s.Write();
    // The search for each pair starts behind the previous match, so a pair that is written out of
    // order is not found.
    size_t from = 0;
    for (size_t pos = 0; pos < text.size();) {
        // The pair keeps its TAB, so a value cannot match the beginning of a longer one. This
        // relies on the default text ending in a TAB: without it, tab + 1 would wrap to 0 and the
        // loop would start over.
        const size_t tab = text.find('\t', pos);
        const std::string pair = text.substr(pos, tab + 1 - pos);
        const size_t at = written.find(pair, from);
        ASSERT_NE(at, std::string::npos) << pair;
        // A match must begin the text or follow a TAB, or it could be the tail of a longer key.
        EXPECT_TRUE(at == 0 || written[at - 1] == '\t') << pair;
        from = at + pair.size();
        pos = tab + 1;
    }
}

TEST(VRviewstate, DivisionRatioRule) {
    struct Case {
        int change, original, display, factor;
    };
    // In each row display is original times factor, and factor is a power of two. The rows for
    // change 1 reach at least 16, those for 2 at least 8 and those for 3 at least 10; 0 and 7
    // leave the ratio alone. Example: with change 1, 5 doubles to 10, still below 16, then to 20,
    // so the factor is 4.
    const Case cases[] = {
        {0, 8, 8, 1},   {1, 1, 16, 16}, {1, 2, 16, 8},  {1, 4, 16, 4}, {1, 5, 20, 4},  {1, 8, 16, 2},
        {1, 10, 20, 2}, {2, 1, 8, 8},   {2, 5, 10, 2},  {2, 8, 8, 1},  {2, 10, 10, 1}, {3, 5, 10, 2},
        {3, 8, 16, 2},  {3, 10, 10, 1}, {1, 16, 16, 1}, {7, 4, 4, 1},
    };
    for (const Case& c : cases) {
        VRviewstate s;
        s.ChangeDivrat = c.change;
        s.DivratOriginal = c.original;
        s.ApplyChangeDivrat();
        EXPECT_EQ(s.DivratDisplay, c.display) << c.change << " " << c.original;
        EXPECT_EQ(s.DivratFactor, c.factor) << c.change << " " << c.original;
    }
}

TEST(VRviewstate, PainterValuesAreClampedToADrawableRange) {
    struct Case {
        const char* text;
        int fmin, fmax, isLog;
    };
    // Bounds that contradict each other are both replaced by the defaults, even if only one was
    // given: Fmax 0 lies below the default Fmin 3500000. A single bound out of range is moved to
    // its limit and the other one stays.
    const Case cases[] = {
        {"Fmin~3500000\tFmax~210000000\tFreqIsLog~1\t", 3500000, 210000000, 1},  // valid: unchanged
        {"Fmin~50000000\tFmax~10000000\t", 3500000, 210000000, 1},               // Fmax <= Fmin
        {"Fmin~50000000\tFmax~50000000\t", 3500000, 210000000, 1},
        {"Fmax~0\t", 3500000, 210000000, 1},
        {"Fmin~0\tFreqIsLog~1\t", VRviewstate::kLogFminFloor, 210000000, 1},  // log scale from 0
        {"Fmin~-5\tFreqIsLog~0\t", 0, 210000000, 0},
        {"Fmin~0\tFreqIsLog~0\t", 0, 210000000, 0},
        {"Fmax~2000000000\t", 3500000, VRviewstate::kDrawableFmax, 1},
        {"FreqIsLog~7\t", 3500000, 210000000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VRviewstate s;
        s.Read(c.text);
        s.ClampForDrawing();
        EXPECT_EQ(s.Fmin, c.fmin);
        EXPECT_EQ(s.Fmax, c.fmax);
        EXPECT_EQ(s.FreqIsLog, c.isLog);
        // Strictly less, so the frequency range to draw is never empty.
        EXPECT_LT(s.Fmin, s.Fmax);
    }
    VRviewstate s;
    // Zero or negative scales and ratios and an oversized dot return to usable values; none of
    // them is kept or merely raised to 1.
    s.Read("MicrosecondsPerPixel~0\tDivratOriginal~0\tDivratDisplay~-3\tDotSize~25\tSlopeTransitions~0\t");
    s.ClampForDrawing();
    EXPECT_EQ(s.MicrosecondsPerPixel, 25000);
    EXPECT_EQ(s.DivratOriginal, 16);
    EXPECT_EQ(s.DivratDisplay, 16);
    EXPECT_EQ(s.DotSize, 4);
    EXPECT_EQ(s.SlopeTransitions, 80);
}
