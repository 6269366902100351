#include "zca/ZCAjoiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "tests/core/Watchdog.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/zca/ZcaTestSupport.h"

using namespace zcatest;
namespace fs = std::filesystem;

namespace {

const VRT64 kEight(2024, 7, 3, 20, 0, 0, 0);

std::vector<Rec> Every(int count, int64_t step, int64_t from, std::vector<int> channels) {
    std::vector<Rec> r;
    for (int i = 0; i < count; ++i) r.push_back({from + step * i, channels});
    return r;
}

// The dots a join must give: each input's dots at their absolute times, the
// later inputs' channels numbered after the earlier ones'.
Dots Expected(const std::vector<std::pair<std::string, int>>& inputs) {
    Dots all;
    int shift = 0;
    for (const auto& [path, channels] : inputs) {
        for (auto [t, c] : ReadDots(path)) all.emplace_back(t, c + shift);
        shift += channels;
    }
    std::sort(all.begin(), all.end());
    return all;
}

bool HasTemporaryFiles(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".qwtmp") != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(ZCAjoiner, KeepsAbsoluteTimesAndAllChannelsAndMergesEqualInstants) {
    qwtest::ScratchDir dir("join");
    // Input 2 starts five seconds later; its record at 5 s + 1000 us meets
    // input 1's record at 5'001'000 us.
    const std::string a =
        WriteZca(dir.File("a.zca"), 2, kEight, {{400, {1}}, {5'001'000, {1, 2}}, {6'000'000, {2}}}, 60, "a");
    const std::string b =
        WriteZca(dir.File("b.zca"), 1, kEight + int64_t(5'000'000), Every(5, 1000, 1000, {1}), 0, "b");
    const std::string out = dir.File("out.zca");
    ZCAjoiner j;
    ASSERT_EQ(j.Join({a, b}, out), ZCAjoiner::kDone) << j.GetErrorText();
    EXPECT_NE(j.GetWarningText().find("Timezones of input files different"), std::string::npos);

    int channels = 0;
    VRT64 start;
    const Dots got = ReadDots(out, &channels, &start);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(start, kEight);
    EXPECT_EQ(got, Expected({{a, 2}, {b, 1}}));
    ZCAfile f;
    f.SetFileName(out);
    ASSERT_EQ(f.Open(), 1);
    EXPECT_EQ(f.GetUtcOffset(), 60);
    EXPECT_EQ(f.GetChannel(2).Name.substr(0, 2), "a2");
    EXPECT_EQ(f.GetChannel(3).Name.substr(0, 2), "b1");
    // The shared instant is one record with the channels of both.
    int records = 0;
    bool merged = false;
    while (f.ReadRecord() > 0) {
        ++records;
        if (f.GetCurrentTime() == kEight + int64_t(5'001'000))
            merged = f.RecordHasChannel(1) && f.RecordHasChannel(2) && f.RecordHasChannel(3);
    }
    EXPECT_TRUE(merged);
    EXPECT_EQ(records, 3 + 5 - 1);
}

TEST(ZCAjoiner, JoinsInputsInTurnUpToTheFirstEmptyOne) {
    qwtest::ScratchDir dir("join");
    const std::string a = WriteZca(dir.File("a.zca"), 1, kEight, Every(3, 700, 100, {1}));
    const std::string b = WriteZca(dir.File("b.zca"), 1, kEight + int64_t(50), Every(3, 900, 100, {1}));
    const std::string c = WriteZca(dir.File("c.zca"), 2, kEight - int64_t(30), Every(4, 300, 10, {2}));
    const std::string d = WriteZca(dir.File("d.zca"), 1, kEight, Every(2, 500, 10, {1}));
    const std::string out = dir.File("out.zca");
    std::vector<int> steps;
    ZCAjoiner j;
    ASSERT_EQ(j.Join({a, b, c}, out, [&](int k) { steps.push_back(k); }), ZCAjoiner::kDone) << j.GetErrorText();
    EXPECT_EQ(steps, (std::vector<int>{2, 3}));
    VRT64 start;
    EXPECT_EQ(ReadDots(out, nullptr, &start), Expected({{a, 1}, {b, 1}, {c, 2}}));
    EXPECT_EQ(start, kEight - int64_t(30));

    // An empty third input ends the list: the fourth is not used.
    steps.clear();
    ASSERT_EQ(j.Join({a, b, "", d}, out, [&](int k) { steps.push_back(k); }), ZCAjoiner::kDone);
    EXPECT_EQ(steps, (std::vector<int>{2}));
    EXPECT_EQ(ReadDots(out), Expected({{a, 1}, {b, 1}}));
    EXPECT_FALSE(HasTemporaryFiles(dir.path()));
}

TEST(ZCAjoiner, RefusalsLeaveTheOutputAsItWas) {
    qwtest::ScratchDir dir("join");
    const std::string c60 = WriteZca(dir.File("c60.zca"), 60, kEight, {{100, {1, 60}}});
    const std::string c51 = WriteZca(dir.File("c51.zca"), 51, kEight, {{100, {51}}});
    const std::string c52 = WriteZca(dir.File("c52.zca"), 52, kEight, {{100, {52}}});
    const std::string empty = WriteZca(dir.File("empty.zca"), 1, kEight, {});
    fs::remove(empty);
    ZCAfile e;  // header and channel blocks only: no data block
    e.SetFileName(empty);
    e.AddChannel(ChannelData());
    ASSERT_EQ(e.Create(), 0);
    ASSERT_EQ(e.CloseWrite(), 0);
    const std::string damaged = WriteZca(dir.File("damaged.zca"), 2, kEight, Every(300, 10, 10, {1}));
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(3 * 512 + 48);
        f.put(char(0x80 | 9));  // channel 9 of a two-channel file
    }
    const std::string out = dir.Write("out.zca", "old output");

    struct Case {
        std::vector<std::string> inputs;
        std::string output;
        const char* message;
    } cases[] = {
        {{c60, c52}, out, "Too many channels\n Total channels must not exceed 111"},
        {{empty, c51}, out, "1st input file is empty"},
        {{c51, dir.File("missing.zca")}, out, "Cannot open 2nd input file\n Make sure none of the files is open"},
        {{c51, damaged}, out, "Error in 2nd input file"},
        {{c51, ""}, out, "Need at least two files to combine"},
        {{c51, c60}, "", "Need an output file specified"},
    };
    for (const Case& k : cases) {
        ZCAjoiner j;
        EXPECT_EQ(j.Join(k.inputs, k.output), ZCAjoiner::kFailed) << k.message;
        EXPECT_EQ(j.GetErrorText(), k.message);
        EXPECT_EQ(qwtest::ReadFile(out), "old output") << k.message;
    }
    EXPECT_FALSE(HasTemporaryFiles(dir.path()));

    ZCAjoiner j;
    ASSERT_EQ(j.Join({c60, c51}, out), ZCAjoiner::kDone) << j.GetErrorText();
    int channels = 0;
    EXPECT_EQ(ReadDots(out, &channels), Expected({{c60, 60}, {c51, 51}}));
    EXPECT_EQ(channels, 111);
}

// Times that do not fit: a block start time whose text is no time, a record
// so far after the start that its time passes what 64 bits hold, and records
// whose running time passes it only as their deltas add up. The join ends
// with the input named, never loops, overflows or writes such times.
TEST(ZCAjoiner, AbsurdTimesAreRefused) {
    qwtest::ScratchDir dir("join");
    const std::string good = WriteZca(dir.File("good.zca"), 1, kEight, Every(20, 100, 100, {1}));
    const std::string noTime = WriteZca(dir.File("notime.zca"), 2, kEight, Every(20, 100, 100, {1}));
    {
        std::fstream f(noTime, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(3 * 512 + 16);
        f.write("99", 2);  // hour 99 in the first data block's start time
    }
    // Its first record lies so far after its start, five seconds after the
    // other's, that its time from the joined start does not fit.
    const std::string far = WriteZca(dir.File("far.zca"), 1, kEight + int64_t(5'000'000), {{INT64_MAX - 1000, {1}}});
    const std::string huge = WriteDeltas(dir.File("huge.zca"), kEight, {INT64_MAX, INT64_MAX, INT64_MAX});
    // Each record alone fits; the third's time does not.
    const std::string adding = WriteDeltas(dir.File("adding.zca"), kEight, {100, INT64_MAX / 2, INT64_MAX / 2});
    ASSERT_FALSE(huge.empty());
    ASSERT_FALSE(adding.empty());
    const struct {
        std::string first, second;
        const char* message;
    } cases[] = {
        {noTime, good, "Error in 1st input file"},   {good, noTime, "Error in 2nd input file"},
        {good, far, "Error in 2nd input file"},      {huge, good, "Error in 1st input file"},
        {huge, huge, "Error in 1st input file"},     {good, adding, "Error in 2nd input file"},
        {adding, adding, "Error in 1st input file"},
    };
    Watchdog watchdog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ZCAjoiner j;
        EXPECT_EQ(j.JoinTwo(c.first, c.second, dir.File("out.zca")), ZCAjoiner::kFailed);
        EXPECT_EQ(j.GetErrorText(), c.message);
        EXPECT_FALSE(fs::exists(dir.File("out.zca")));
    }
}

// The joined file's header text is the first input's, as a section or a
// purged copy keeps its source's.
TEST(ZCAjoiner, KeepsTheFirstInputsHeaderText) {
    qwtest::ScratchDir dir("join");
    const std::string text = "Meadow north, array 2";
    ZCAfile w;
    w.SetFileName(dir.File("a.zca"));
    w.AddChannel(ChannelData());
    w.SetHeaderText(text);
    ASSERT_EQ(w.Create(), 0);
    w.WriteRecordAtTime(kEight);
    ASSERT_EQ(w.WriteRecordDelta(500), 1);
    ASSERT_EQ(w.CloseWrite(), 0);
    const std::string b = WriteZca(dir.File("b.zca"), 1, kEight, Every(3, 100, 100, {1}));
    ZCAjoiner j;
    ASSERT_EQ(j.Join({dir.File("a.zca"), b}, dir.File("out.zca")), ZCAjoiner::kDone) << j.GetErrorText();
    ZCAfile out;
    out.SetFileName(dir.File("out.zca"));
    ASSERT_EQ(out.Open(), 1);
    EXPECT_EQ(out.GetHeaderText().substr(0, text.size()), text);
    EXPECT_EQ(out.GetHeaderText().find_first_not_of(' ', text.size()), std::string::npos);
}

TEST(ZCAjoiner, StopLeavesTheStepsBeforeAndNoTemporaryFile) {
    qwtest::ScratchDir dir("join");
    const std::string a = WriteZca(dir.File("a.zca"), 1, kEight, Every(2000, 300, 100, {1}));
    const std::string b = WriteZca(dir.File("b.zca"), 1, kEight, Every(2000, 310, 100, {1}));
    const std::string c = WriteZca(dir.File("c.zca"), 1, kEight, Every(2000, 320, 100, {1}));
    const std::string out = dir.File("out.zca");
    std::atomic<bool> stop{false};
    ZCAjoiner j;
    j.SetStopFlag(&stop);
    // Stop during the second step.
    j.SetProgress([&](double done, double) {
        if (done > 0 && fs::exists(out)) stop = true;
    });
    EXPECT_EQ(j.Join({a, b, c}, out), ZCAjoiner::kStopped);
    EXPECT_EQ(ReadDots(out), Expected({{a, 1}, {b, 1}}));
    EXPECT_FALSE(HasTemporaryFiles(dir.path()));
}

TEST(ZCAjoiner, OutputMayBeAnInputAndLosesTheReplacedFilesDotMask) {
    qwtest::ScratchDir dir("join");
    const std::string a = WriteZca(dir.File("a.zca"), 1, kEight, Every(20, 300, 100, {1}));
    const std::string b = WriteZca(dir.File("b.zca"), 1, kEight, Every(20, 310, 100, {1}));
    const Dots want = Expected({{a, 1}, {b, 1}});
    dir.Write("a.zcd", "mask of the old a.zca");
    ZCAjoiner j;
    ASSERT_EQ(j.Join({a, b}, a), ZCAjoiner::kDone) << j.GetErrorText();
    EXPECT_EQ(ReadDots(a), want);
    EXPECT_FALSE(fs::exists(dir.File("a.zcd")));
}
