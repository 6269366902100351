/*
 * Checks that a filter result survives copying and that clearing it resets all but a few fields.
 * Filled builds a result with known values, and SameFields compares two results member by member,
 * so a failure says that something differs but not which member. Both tests start from a filled
 * object and compare it with a copy, or with an expected object built by hand.
 */
#include <gtest/gtest.h>

#include "formats/VRfilterResult.h"

namespace {

// Gives every field a distinct non-zero value.
VRfilterResult Filled() {
    VRfilterResult r;
    // Filled numbers these in order, so Passed becomes 1, st 8 and H3Dur 36. Distinct values
    // expose a copy that swaps two members. An integer added to the result belongs here and in
    // SameFields, or a copy that loses it still passes.
    std::int32_t* ints[] = {&r.Passed,    &r.TestsPassed, &r.Decided, &r.N,           &r.Ntbc,        &r.FirstDot,
                            &r.LastDot,   &r.st,          &r.Dur,     &r.Fc,          &r.Tc,          &r.Sc,
                            &r.Dc,        &r.Fknee,       &r.Tknee,   &r.Fmean,       &r.Fmin,        &r.Fmax,
                            &r.Sweep,     &r.S1,          &r.Pmc,     &r.Line1Height, &r.Line2Height, &r.TBC,
                            &r.Prev,      &r.Next,        &r.Qual,    &r.Qk,          &r.HasH2,       &r.H2FirstDot,
                            &r.H2LastDot, &r.H2Dur,       &r.HasH3,   &r.H3FirstDot,  &r.H3LastDot,   &r.H3Dur};
    std::int32_t v = 1;
    for (auto* p : ints) *p = v++;
    r.FileName = "20200715_213045.zc";
    r.StartTime = VRT64(std::int64_t{1'594'848'645'000'000});
    r.EndTime = VRT64(std::int64_t{1'594'848'645'004'000});
    return r;
}

bool SameFields(const VRfilterResult& a, const VRfilterResult& b) {
    return a.Passed == b.Passed && a.TestsPassed == b.TestsPassed && a.Decided == b.Decided &&
           a.FileName == b.FileName && a.N == b.N && a.Ntbc == b.Ntbc && a.FirstDot == b.FirstDot &&
           a.LastDot == b.LastDot && a.st == b.st && a.StartTime == b.StartTime && a.EndTime == b.EndTime &&
           a.Dur == b.Dur && a.Fc == b.Fc && a.Tc == b.Tc && a.Sc == b.Sc && a.Dc == b.Dc && a.Fknee == b.Fknee &&
           a.Tknee == b.Tknee && a.Fmean == b.Fmean && a.Fmin == b.Fmin && a.Fmax == b.Fmax && a.Sweep == b.Sweep &&
           a.S1 == b.S1 && a.Pmc == b.Pmc && a.Line1Height == b.Line1Height && a.Line2Height == b.Line2Height &&
           a.TBC == b.TBC && a.Prev == b.Prev && a.Next == b.Next && a.Qual == b.Qual && a.Qk == b.Qk &&
           a.HasH2 == b.HasH2 && a.H2FirstDot == b.H2FirstDot && a.H2LastDot == b.H2LastDot && a.H2Dur == b.H2Dur &&
           a.HasH3 == b.HasH3 && a.H3FirstDot == b.H3FirstDot && a.H3LastDot == b.H3LastDot && a.H3Dur == b.H3Dur;
}

}  // namespace

TEST(VRfilterResult, CopyAndAssignCopyEveryField) {
    const VRfilterResult src = Filled();
    VRfilterResult copy(src);
    EXPECT_TRUE(SameFields(copy, src));
    VRfilterResult assigned;
    assigned.Assign(src);
    EXPECT_TRUE(SameFields(assigned, src));
    VRfilterResult op;
    op = src;
    EXPECT_TRUE(SameFields(op, src));
    // Guards the helpers: if SameFields ignored its input, the checks above would pass for
    // nothing.
    EXPECT_FALSE(SameFields(VRfilterResult(), src));
}

TEST(VRfilterResult, ClearKeepsTheFieldsTheEngineSetsPerCall) {
    VRfilterResult r = Filled();
    const VRfilterResult before = r;
    r.Clear();
    VRfilterResult expected;  // constructed: all zero, empty name
    // Clear must leave these five as they were, here st 8, the line heights 22 and 23, and the
    // last dots 31 and 35. Anything else must equal a newly constructed object.
    expected.st = before.st;
    expected.Line1Height = before.Line1Height;
    expected.Line2Height = before.Line2Height;
    expected.H2LastDot = before.H2LastDot;
    expected.H3LastDot = before.H3LastDot;
    EXPECT_TRUE(SameFields(r, expected));
    EXPECT_TRUE(r.FileName.empty());
    EXPECT_EQ(r.StartTime, 0);
    EXPECT_EQ(r.EndTime, 0);
}
