#include "display/VRfileSynth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Crossings = std::vector<std::pair<int, int>>;  // (time, state)

Crossings RunOf(const VRfileSynth& s) {
    Crossings run;
    for (const synthdat& d : s.Pulses()) run.emplace_back(d.Time, d.State);
    return run;
}

// Copied-dot text as the copy command writes it.
std::string CopiedText(const std::string& ratioLine, const std::vector<std::pair<double, double>>& dots,
                       const char* heading = "         Time\t  Frequency") {
    std::string text = "Vireta ZCA Data\r\n" + ratioLine +
                       "\r\nFrom file: /data/a.zc @ st = 12\r\n"
                       "Data starts @ 20240501 2130 05123456\r\n" +
                       heading + "\r\n";
    for (const auto& [seconds, hertz] : dots) {
        char line[64];
        std::snprintf(line, sizeof line, "%13.6f\t %10.3f\r\n", seconds, hertz);
        text += line;
    }
    return text;
}

// The empty synthesised file: six points 10 us apart, then room to grow.
struct SynthFile {
    std::vector<int32_t> times = std::vector<int32_t>(VRfileSynth::kMaxPoints + 8, 0);
    std::vector<uint8_t> states = std::vector<uint8_t>(VRfileSynth::kMaxPoints + 8, 0);
    int count = 6;
    SynthFile() {
        for (int i = 0; i < 6; ++i) {
            times[i] = 10 * i;
            states[i] = 1;
        }
    }
    std::vector<int32_t> Times() const { return {times.begin(), times.begin() + count}; }
};

}  // namespace

TEST(VRfileSynth, RecognisesSynthesisedFiles) {
    const int32_t fresh[6] = {0, 10, 20, 30, 40, 50};
    const int32_t grown[8] = {0, 10, 20, 30, 40, 50, 250, 260};
    const int32_t recorded[6] = {0, 10, 20, 30, 40, 51};
    EXPECT_EQ(VRfileSynth::IsSynthesisedFile(fresh, 6), 1);
    EXPECT_EQ(VRfileSynth::IsSynthesisedFile(grown, 8), 1);
    EXPECT_EQ(VRfileSynth::IsSynthesisedFile(fresh, 5), 0);
    EXPECT_EQ(VRfileSynth::IsSynthesisedFile(recorded, 6), 0);
}

TEST(VRfileSynth, PastedDotsBecomeCycles) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> dots;
        Crossings run;
    };
    const Case cases[] = {
        {"one dot", {{0.0, 40000}}, {{0, 1}, {100, 1}, {200, 2}}},
        {"touching", {{0.0, 40000}, {0.0002, 40000}}, {{0, 1}, {100, 1}, {200, 2}, {300, 1}, {400, 2}}},
        {"overlapping", {{0.0, 40000}, {0.0001, 40000}}, {{0, 1}, {100, 2}, {200, 2}, {300, 2}}},
        {"apart", {{0.0, 40000}, {0.001, 40000}}, {{0, 1}, {100, 1}, {200, 2}, {1000, 1}, {1100, 1}, {1200, 2}}},
        // A start time that the decimal text cannot hold exactly (0.000249 s)
        // still lands on its microsecond.
        {"inexact decimal",
         {{0.0, 40000}, {0.000249, 40000}},
         {{0, 1}, {100, 1}, {200, 2}, {249, 1}, {349, 1}, {449, 2}}},
        {"zero frequency skipped",
         {{0.0, 40000}, {0.0001, 0}, {0.0002, 40000}},
         {{0, 1}, {100, 1}, {200, 2}, {300, 1}, {400, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRfileSynth synth(10, 8);
        ASSERT_EQ(synth.ParseClipboardText(CopiedText("Divratio = 8", c.dots)), 1);
        EXPECT_EQ(RunOf(synth), c.run);
    }
}

TEST(VRfileSynth, RefusesTextsItCannotUse) {
    const std::vector<std::pair<double, double>> dot = {{0.0, 40000}};
    const std::pair<const char*, std::string> cases[] = {
        {"other ratio shown", CopiedText("Divratio Original = 8  Shown at 16", dot)},
        {"not first on line 5", CopiedText("Divratio = 8", dot, "   Dot Time\t  Frequency")},
        {"ratio not convertible", CopiedText("Divratio = 32", dot)},
        {"not Vireta", "Hello\r\nDivratio = 8\r\n\r\n\r\nTime\r\n0.0 40000\r\n"},
        {"too short", "Vireta ZCA Data\r\nDivratio = 8\r\n"},
        {"no usable dot", CopiedText("Divratio = 8", {{0.0, 0.0}})},
        {"no data lines", CopiedText("Divratio = 8", {})},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        VRfileSynth synth(10, 8);
        EXPECT_EQ(synth.ParseClipboardText(text), 0);
    }
}

TEST(VRfileSynth, OtherRatiosAreRetimedForRatioEight) {
    // Ratio 16: consecutive dots 400 us apart at 40 kHz stand for cycles of
    // 200 us each, so the run is a chain of touching ratio-8 cycles.
    VRfileSynth from16(10, 8);
    ASSERT_EQ(from16.ParseClipboardText(CopiedText("Divratio = 16", {{0.0, 40000}, {0.0004, 40000}})), 1);
    EXPECT_EQ(RunOf(from16),
              (Crossings{{0, 1}, {100, 1}, {200, 2}, {300, 1}, {400, 2}, {500, 1}, {600, 2}, {700, 1}, {800, 2}}));

    // Ratio 4: dots 100 us apart; every second one makes a ratio-8 cycle.
    VRfileSynth from4(10, 8);
    ASSERT_EQ(from4.ParseClipboardText(CopiedText(
                  "Divratio = 4", {{0.0, 40000}, {0.0001, 40000}, {0.0002, 40000}, {0.0003, 40000}, {0.0004, 40000}})),
              1);
    EXPECT_EQ(RunOf(from4), (Crossings{{0, 1}, {100, 1}, {200, 2}, {300, 1}, {400, 2}, {500, 1}, {600, 2}}));
}

TEST(VRfileSynth, InsertingARunAndRemovingItAgain) {
    SynthFile file;
    VRfileSynth synth(10, 8);
    ASSERT_EQ(synth.ParseClipboardText(CopiedText("Divratio = 8", {{0.0, 40000}})), 1);

    // Append a first run after the six points, then insert a second in front of it.
    ASSERT_EQ(synth.InsertPulses(6, file.times[5] + 10, file.times.data(), file.states.data(), file.count), 1);
    EXPECT_EQ(file.Times(), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 160, 260}));
    ASSERT_EQ(synth.InsertPulses(6, file.times[5] + 10, file.times.data(), file.states.data(), file.count), 1);
    EXPECT_EQ(file.Times(), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 160, 260, 270, 370, 470}));
    EXPECT_EQ(file.states[8], 2);
    EXPECT_EQ(file.states[9], 1);
    EXPECT_EQ(VRfileSynth::IsSynthesisedFile(file.times.data(), file.count), 1);

    // Inside the first six points nothing goes.
    EXPECT_EQ(VRfileSynth::RemoveBlock(file.times.data(), file.states.data(), file.count, 0, 5), 0);
    // Removing the first run closes the second up to where the first began.
    const int removed = VRfileSynth::RemoveBlock(file.times.data(), file.states.data(), file.count, 7, 8);
    EXPECT_EQ(removed, 3);
    file.count -= removed;
    EXPECT_EQ(file.Times(), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 160, 260}));
    EXPECT_EQ(file.states[8], 2);
    // Removing the last run counts from its gap to the end and moves nothing.
    EXPECT_EQ(VRfileSynth::RemoveBlock(file.times.data(), file.states.data(), file.count, 7, 20), 3);
    EXPECT_EQ(file.times[8], 260);
}

TEST(VRfileSynth, InsertionThatWouldGrowTooFarChangesNothing) {
    SynthFile file;
    VRfileSynth synth(10, 8);
    ASSERT_EQ(synth.ParseClipboardText(CopiedText("Divratio = 8", {{0.0, 40000}})), 1);
    file.count = VRfileSynth::kMaxPoints - 3;  // + 3 crossings would reach the limit
    for (int i = 6; i < file.count; ++i) file.times[i] = 50 + 10 * (i - 5);
    const std::vector<int32_t> before = file.Times();
    EXPECT_EQ(synth.InsertPulses(6, 60, file.times.data(), file.states.data(), file.count), 0);
    EXPECT_EQ(file.count, VRfileSynth::kMaxPoints - 3);
    EXPECT_EQ(file.Times(), before);

    // An index outside the file is refused too.
    SynthFile small;
    EXPECT_EQ(synth.InsertPulses(7, 60, small.times.data(), small.states.data(), small.count), 0);
    EXPECT_EQ(small.count, 6);
}

TEST(VRfileSynth, IsWithinTruncatesTheDifference) {
    EXPECT_EQ(VRfileSynth::IsWithin(200, 202.9, 2), 1);
    EXPECT_EQ(VRfileSynth::IsWithin(200, 197.0, 2), 0);
    EXPECT_EQ(VRfileSynth::IsWithin(0, 1e30, 2), 0);
}
