/*
 * Checks the fixed mappings from command ids and typed characters to view settings, the rectangle
 * arithmetic for placing windows, and the capacity of the undo list. The lookups are static calls
 * through the alias T, so no object has to be set up and the order of the tests does not matter.
 * An id without an entry comes back as 0, false or a default, depending on the lookup. The undo
 * list is the one stateful object here and is filled and emptied within its own test.
 */
#include "display/QuenfelViewTables.h"
#include "display/ViewUndoList.h"

#include <gtest/gtest.h>

using T = QuenfelViewTables;

TEST(QuenfelViewTables, TimeScaleAndDotsPerPixelByCommand) {
    struct Case {
        int id;
        int usPerPixel;
        int dotsPerPixel;
    };
    // An id yields a time scale or a dot density, not both: 36818 gives 63 and 0, 36714 gives 0
    // and 4. The rows with two zeros pin ids that belong to neither table.
    const Case cases[] = {
        {36900, 7500000, 0}, {36910, 7500000, 0}, {36905, 50000, 0}, {36810, 25000, 0},
        {36850, 25000, 0},   {36818, 63, 0},      {36859, 25, 0},    {36907, 5, 0},
        {36917, 5, 0},       {36820, 0, 0},       {36711, 0, 1},     {36714, 0, 4},
        {36721, 0, 1},       {36724, 0, 4},       {36715, 0, 0},     {36720, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(T::MagnificationForId(c.id), c.usPerPixel) << c.id;
        EXPECT_EQ(T::DotsPerPixelForId(c.id), c.dotsPerPixel) << c.id;
    }
    // F1..F10 select 36850..36859 (id + 1349): 1 s per tick down to 1 ms.
    EXPECT_EQ(T::MagnificationForId(35501 + 1349), 25000);
    EXPECT_EQ(T::MagnificationForId(35510 + 1349), 25);
}

TEST(QuenfelViewTables, FrequencyPresets) {
    struct Case {
        int id;
        T::FreqRange range;
    };
    const Case cases[] = {
        {37009, {4000000, 160000000, 1}}, {37018, {80000000, 320000000, 1}},
        {37024, {5000000, 25000000, 0}},  // the caption says 10k
        {37027, {15000000, 80000000, 0}}, {37029, {0, 30000000, 0}},
        {37043, {4000000, 320000000, 1}}, {37054, {10000, 25000000, 1}},
        {37055, {100000, 10000000, 1}},   {37060, {0, 20000000, 0}},
        {37040, {4000000, 220000000, 1}},  // no preset: the default
        {37000, {4000000, 220000000, 1}}, {37069, {4000000, 220000000, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(T::FreqPresetForId(c.id), c.range) << c.id;
}

TEST(QuenfelViewTables, AlternateViewSettings) {
    // Reused for both lookups. The two expected results differ in all three fields, so a value
    // left over from the first call would be noticed.
    T::TbcScale s;
    ASSERT_TRUE(T::TbcScaleForId(34412, s));
    EXPECT_EQ(s.isFreq, 1);
    EXPECT_EQ(s.max, 50000);
    EXPECT_EQ(s.isLog, 0);
    ASSERT_TRUE(T::TbcScaleForId(34517, s));
    EXPECT_EQ(s.isFreq, 0);
    EXPECT_EQ(s.max, 10000000);
    EXPECT_EQ(s.isLog, 1);
    EXPECT_FALSE(T::TbcScaleForId(34418, s));
    EXPECT_EQ(T::TbcIgnoreForId(34614), 100);
    EXPECT_EQ(T::SlopeTransitionsForId(34211), 320);
    EXPECT_EQ(T::AltCompMagnificationForId(34829), 63);
    EXPECT_EQ(T::AltCompMagnificationForId(34830), 0);
    EXPECT_EQ(T::AltTrueMagnificationForId(34801), 25000);
}

TEST(QuenfelViewTables, CharacterKeys) {
    using A = T::CharAction;
    struct Case {
        int ch;
        A action;
        int number;
    };
    // Hex digits carry their value, and upper case makes it negative: 'a' is 10, 'A' is -10. '0'
    // and 'g' lie just outside the accepted digits, and actions other than NumberKey report 0.
    const Case cases[] = {
        {'5', A::NumberKey, 5},    {'a', A::NumberKey, 10},         {'f', A::NumberKey, 15},
        {'A', A::NumberKey, -10},  {'F', A::NumberKey, -15},        {'0', A::None, 0},
        {'g', A::None, 0},         {'\t', A::ActivateNextView, 0},  {' ', A::SpaceKey, 0},
        {'[', A::PreviousFile, 0}, {'q', A::PreviousFile, 0},       {']', A::NextFile, 0},
        {'w', A::NextFile, 0},     {'-', A::PreviousMarkedFile, 0}, {'=', A::NextMarkedFile, 0},
        {'x', A::OffDots, 0},      {'L', A::OpenHere, 0},           {'{', A::PreviousLabelledFile, 0},
    };
    for (const auto& c : cases) {
        const auto e = T::CharActionFor(c.ch);
        EXPECT_EQ(e.action, c.action) << char(c.ch);
        EXPECT_EQ(e.number, c.number) << char(c.ch);
    }
}

TEST(QuenfelViewTables, PlacementAndFrameRectangles) {
    // Right half of a 1000 x 600 area, top third.
    EXPECT_EQ(T::PlacementRect(6, 0, 12, 4, 1000, 600), (VRRect{500, 0, 1000, 200}));
    // Rounding adds one half: 1/12 of 100 = 8.33 -> 8, 7/12 of 100 = 58.3 -> 58.
    EXPECT_EQ(T::PlacementRect(1, 1, 8, 8, 100, 100), (VRRect{8, 8, 66, 66}));
    // A stored 40 by 40 frame grows to 200 by 200 from its top left corner; a large enough one is
    // kept.
    EXPECT_EQ(T::FrameRectFromState(VRRect{10, 10, 50, 50}), (VRRect{10, 10, 210, 210}));
    EXPECT_EQ(T::FrameRectFromState(VRRect{0, 0, 640, 480}), (VRRect{0, 0, 640, 480}));

    // Without a stored rectangle: a share of the area, a step apart, back
    // to the corner when the next would not fit; small areas are filled.
    EXPECT_FALSE(T::HasStoredFrame(VRRect{}));
    EXPECT_TRUE(T::HasStoredFrame(VRRect{10, 10, 50, 50}));
    // Three quarters of 1600 by 880 is 1200 by 660, and each step moves the frame 24 pixels right
    // and down.
    EXPECT_EQ(T::FirstFrameRect(1600, 880, 0), (VRRect{0, 0, 1200, 660}));
    EXPECT_EQ(T::FirstFrameRect(1600, 880, 1), (VRRect{24, 24, 1224, 684}));
    EXPECT_EQ(T::FirstFrameRect(1600, 880, 10), (VRRect{0, 0, 1200, 660}))
        << "9 steps fit below, the 10th starts again";
    // Three quarters would be only 450 by 300 here, but the expected frame is 480 by 320.
    EXPECT_EQ(T::FirstFrameRect(600, 400, 0), (VRRect{0, 0, 480, 320}));
    EXPECT_EQ(T::FirstFrameRect(300, 200, 3), (VRRect{0, 0, 300, 200}));
}

TEST(ViewUndoList, KeepsThe32NewestStates) {
    ViewUndoList list;
    VRviewstate s;
    for (int i = 1; i <= 33; ++i) {
        // One object is changed between pushes, so the list has to hold copies for the numbers to
        // come back distinct.
        s.DotSize = i;
        list.Push(s);
    }
    EXPECT_EQ(list.Size(), 32u);
    for (int i = 33; i >= 2; --i) {
        auto popped = list.Pop();
        ASSERT_TRUE(popped);
        EXPECT_EQ(popped->DotSize, i);
    }
    EXPECT_FALSE(list.Pop());  // the first state was dropped
}
