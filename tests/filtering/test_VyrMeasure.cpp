/*
 * Checks how Measure splits dot times into smooth sections and how MarkCallDots turns those into
 * one byte per dot. Both return 1 on success and 0 on refusal, with the reason in GetErrorText,
 * and MarkCallDots is refused until a Measure has succeeded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filtering/VyrMeasure.h"

namespace {

// Writes equal neighbours as first-last:value and a lone dot as index:value, so {1, 1, 16} becomes
// "0-1:1 2:16".
std::string Runs(const std::vector<std::uint8_t>& m) {
    std::string out;
    for (std::size_t i = 0; i < m.size();) {
        std::size_t j = i;
        while (j + 1 < m.size() && m[j + 1] == m[i]) ++j;
        if (!out.empty()) out += ' ';
        out += std::to_string(i) + (j > i ? "-" + std::to_string(j) : "") + ":" + std::to_string(m[i]);
        i = j + 1;
    }
    return out;
}

}  // namespace

TEST(VyrMeasure, SmoothSections) {
    // 22 dots evenly spaced from dot 0 to dot 20, dot 21 three spacings on;
    // the times start near the top of the 32-bit range and wrap.
    std::vector<std::int32_t> t22;
    // Unsigned arithmetic keeps the wrap well defined: dot 6 is 0xFFFFFFF0 and dot 7 is 0x18,
    // still 40 apart.
    for (int i = 0; i <= 20; ++i) t22.push_back(static_cast<std::int32_t>(0xFFFFFF00u + 40u * i));
    t22.push_back(static_cast<std::int32_t>(0xFFFFFF00u + 40u * 23));
    // Without the irregular last dot nothing closes the run, so no section is expected.
    std::vector<std::int32_t> t21(t22.begin(), t22.end() - 1);
    // Two sections: an irregular dot in the middle closes the first.
    std::vector<std::int32_t> two;
    // Gaps are 100 except 350 before dot 10 and 450 before dot 20, so the sections end at dots 9
    // and 19.
    for (int i = 0; i < 10; ++i) two.push_back(100 * i);
    for (int i = 0; i < 10; ++i) two.push_back(1250 + 100 * i);
    two.push_back(2600);

    struct Case {
        const char* what;
        const std::vector<std::int32_t>* times;
        std::vector<VyrMeasureData> sections;
        const char* marks;
    };
    const std::vector<std::int32_t> four = {0, 10, 20, 30};
    const Case cases[] = {
        {"22 dots: one section", &t22, {{0, 2, 20}}, "0-1:1 2-20:16 21:1"},
        {"21 dots: the run reaches the last dot", &t21, {}, "0-20:1"},
        {"fewer than five dots", &four, {}, "0-3:1"},
        {"two sections", &two, {{0, 2, 9}, {10, 12, 19}}, "0-1:1 2-9:16 10-11:1 12-19:16 20:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VyrMeasure m;
        const int n = static_cast<int>(c.times->size());
        ASSERT_EQ(m.Measure(c.times->data(), n, n + 10, 8), 1);
        ASSERT_EQ(m.GetSections().size(), c.sections.size());
        for (std::size_t k = 0; k < c.sections.size(); ++k) {
            EXPECT_EQ(m.GetSections()[k].start, c.sections[k].start);
            EXPECT_EQ(m.GetSections()[k].firstMarked, c.sections[k].firstMarked);
            EXPECT_EQ(m.GetSections()[k].last, c.sections[k].last);
        }
        // 77 is not an expected mark, so a dot left unwritten shows up in the text.
        std::vector<std::uint8_t> marks(static_cast<std::size_t>(n), 77);
        ASSERT_EQ(m.MarkCallDots(marks.data()), 1);
        EXPECT_EQ(Runs(marks), c.marks);
    }
}

TEST(VyrMeasure, RefusedInput) {
    VyrMeasure m;
    std::uint8_t marks[4] = {};
    EXPECT_EQ(m.MarkCallDots(marks), 0);
    EXPECT_EQ(m.GetErrorText(), "Invalid");
    const std::int32_t t[] = {0, 10, 20, 30, 40, 50};
    struct Case {
        const std::int32_t* times;
        int count, capacity, divRatio;
    };
    // Each case spoils one argument; the last has six dots for a capacity of five.
    for (const Case c :
         {Case{nullptr, 6, 6, 8}, Case{t, 0, 6, 8}, Case{t, 6, 0, 8}, Case{t, 6, 6, 0}, Case{t, 6, 5, 8}}) {
        EXPECT_EQ(m.Measure(c.times, c.count, c.capacity, c.divRatio), 0);
        EXPECT_EQ(m.GetErrorText(), "Invalid input data");
        EXPECT_EQ(m.IsValid(), 0);
    }
    // The same object measures again after the refusals, with count equal to capacity.
    ASSERT_EQ(m.Measure(t, 6, 6, 8), 1);
    EXPECT_EQ(m.MarkCallDots(nullptr), 0);
    EXPECT_EQ(m.GetErrorText(), "Invalid");
}
