/*
 * Runs whole recordings through filter files and scans and compares the dot states, the count of
 * each step and the summary text. A small synthetic recording with known calls is written to a
 * scratch folder, then filtered either as a loaded file object or by folder and name, and both
 * ways must agree. Scan steps build on one another, so their order decides which calls a later
 * step sees. The remaining tests cover operations added by hand, scans that fail to load,
 * unreadable recordings and the one-file runner, which reduces a run to a single count.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/core/ScratchFolder.h"
#include "FilterTestSupport.h"
#include "filtering/FileFilterRunner.h"
#include "formats/ViretaFile.h"
#include "formats/vyrFile.h"
#include "tests/support/RecordingMaker.h"

using namespace filtertest;

namespace {

// One fixed start time for the recordings, so that no result depends on the clock.
const VRT64 kStart(2021, 7, 14, 22, 30, 0, 0);

// A recording at divide ratio 8: two high calls (80 kHz falling to 45 kHz)
// around one low call (a 44.9 kHz tone). clearedFirst: the first high call
// was cleared in the recording. The file adds a dot 0 at time 0, so dot i of
// the train is dot i + 1 of the recording.
// Between the calls: uneven intervals that never make a call, whatever
// their states.
Train Recording(bool clearedFirst = false) {
    // Three dots with intervals of 300, 700 and 200 us. Neighbouring pair sums differ so much that
    // the smoothness test fails even if a filter turns the dots on.
    auto filler = [](Train& t) { t.Add(1, 300, 1).Add(1, 700, 1).Add(1, 200, 1); };
    Train t;
    filler(t);
    // The 50 us dot before the sweep matters: it gives the sweep's first dot a normal pair sum, so
    // all 30 dots can pass (recording dots 5-34). The low tone and the second sweep have no such
    // dot and lose their first one: they fill 39-68 and 73-102 but pass as 40-68 and 74-102. The
    // sweep's intervals grow from 50 to about 89 us, hence 8e9 / 100 = 80 kHz down to about 45
    // kHz.
    t.Add(1, 50, 1).Sweep(30, 50, 1.02, clearedFirst ? 1 : 2).Add(1, 50000);
    filler(t);
    // Two intervals of 89 us give 8e9 / 178 = 44.9 kHz. That lies below the 60 kHz ceiling of
    // low.vrf and the 70 kHz floor of high.vrf, so exactly one of the two filters takes this call.
    t.Add(30, 89).Add(1, 50000);
    filler(t);
    t.Sweep(30, 50, 1.02).Add(1, 20000);
    filler(t);
    return t;
}

void WriteRecording(const std::string& path, const Train& t, int divRatio = 8) {
    // An ASSERT leaves only this helper, which is why it returns void. The failure is recorded,
    // but the caller carries on.
    ASSERT_EQ(qwtest::WriteTrain(path, t, divRatio, kStart), "");
}

// Runs of equal states, by dot number: "0-5:1 6-35:2 ...".
std::string StateRuns(const std::uint8_t* s, int n) {
    std::string out;
    // Each pass handles one run: j moves to the last dot equal to s[i], and the next pass starts
    // after it. States {1, 1, 2} give "0-1:1 2:2", a run of one dot is written without a dash, and
    // n = 0 gives an empty string.
    for (int i = 0; i < n;) {
        int j = i;
        while (j + 1 < n && s[j + 1] == s[i]) ++j;
        if (!out.empty()) out += ' ';
        out += std::to_string(i) + (j > i ? "-" + std::to_string(j) : "") + ":" + std::to_string(s[i]);
        i = j + 1;
    }
    return out;
}

// On (2 or 3) / off (1) runs, ignoring the body marks.
std::string OnOff(const std::uint8_t* s, int n) {
    // Works on a copy, so the caller's states stay as they are. States {1, 3, 2} become {1, 2, 2}
    // and read "0:1 1-2:2".
    std::vector<std::uint8_t> v(s, s + n);
    for (auto& x : v) x = x > 1 ? 2 : 1;
    return StateRuns(v.data(), n);
}

// Scratch folder with the filters and the two recordings, built anew for each test. The dir member
// must stay ahead of folder, since members are initialised in the order they are declared and
// folder is taken from dir.
struct Files {
    ScratchFolder dir;
    std::string folder = dir.path();
    Files() {
        // The filters share one smoothness value, so they differ only in their Fmax limits and,
        // for one of them, in keepfilestatus. On this recording high.vrf takes two calls, low.vrf
        // one, all.vrf three and none.vrf no call.
        const std::string s = "smooth= 64\r\n";
        WriteFilter(folder + "high.vrf", s + "useFmax= 1\r\nminFmax= 70000000\r\n");
        WriteFilter(folder + "low.vrf", s + "useFmax= 1\r\nmaxFmax= 60000000\r\n");
        WriteFilter(folder + "all.vrf", s);
        WriteFilter(folder + "none.vrf", s + "useFmax= 1\r\nminFmax= 200000000\r\n");
        WriteFilter(folder + "highkeep.vrf", s + "useFmax= 1\r\nminFmax= 70000000\r\nkeepfilestatus= 1\r\n");
        WriteRecording(folder + "rec.zc", Recording());
        WriteRecording(folder + "cleared.zc", Recording(true));
    }
};

}  // namespace

// Scans over a recording: each combination's final dot states, counts and
// summary.
TEST(FilterPumps, ScanCombinations) {
    Files f;
    // Recording dots: high calls 5-34 and 74-102, the low tone 40-68.
    const std::string highOnly = "0-4:1 5-34:2 35-73:1 74-102:2 103-106:1";
    const std::string allOn = "0-4:1 5-34:2 35-39:1 40-68:2 69-73:1 74-102:2 103-106:1";
    // The states pointers may point into highOnly and allOn, so those strings must outlive the
    // table. The file member has a default, and the last two cases replace it.
    struct Case {
        const char* what;
        // Each step is a line of four tab-separated fields: the operation, the filter file, the
        // label and one more word.
        std::vector<std::string> steps;
        const char* states;
        std::vector<int> counts;
        const char* summary;
        const char* file = "rec.zc";
    };
    // High passes 2 calls and Low 1. Exclude counts its own 1, while Keep counts the total so far,
    // 2 + 1 = 3. With a Subset step of 2 in between, Keep still gives 3 and not 5. A Subset that
    // passes nothing leaves the dots of the first step on, and its 0 is missing from the summary.
    // The second Reload starts again from the whole recording, so it finds the low tone that the
    // first one did not pass.
    const Case cases[] = {
        {"one step", {"Reload\thigh.vrf\tHigh\tNone"}, highOnly.c_str(), {2}, "File\trec.zc\nHigh\t2\n\n"},
        {"Subset sees only what the first step passed",
         {"Reload\thigh.vrf\tHigh\tNone", "Subset\tlow.vrf\tLow\tNone"},
         highOnly.c_str(),
         {2, 0},
         "File\trec.zc\nHigh\t2\n\n"},
        {"Subset of everything counts what it sees",
         {"Reload\thigh.vrf\tHigh\tNone", "Subset\tall.vrf\tAll\tName"},
         highOnly.c_str(),
         {2, 2},
         "File\trec.zc\nHigh\t2\nAll\t2\n\n"},
        {"Exclude sees what the first step did not pass",
         {"Reload\thigh.vrf\tHigh\tNone", "Exclude\tlow.vrf\tLow\tNone"},
         allOn.c_str(),
         {2, 1},
         "File\trec.zc\nHigh\t2\nLow\t1\n\n"},
        {"Keep counts the running total",
         {"Reload\thigh.vrf\tHigh\tNone", "Keep\tlow.vrf\tLow\tNone"},
         allOn.c_str(),
         {2, 3},
         "File\trec.zc\nHigh\t2\nLow\t3\n\n"},
        {"Subset steps are left out of the total",
         {"Reload\thigh.vrf\tHigh\tNone", "Subset\tall.vrf\tAll\tNone", "Keep\tlow.vrf\tLow\tNone"},
         allOn.c_str(),
         {2, 2, 3},
         "File\trec.zc\nHigh\t2\nAll\t2\nLow\t3\n\n"},
        {"nothing counted: empty summary", {"Reload\tnone.vrf\tNone\tNone"}, "0-106:1", {0}, ""},
        {"a step with count 0 is not in the summary",
         {"Reload\tnone.vrf\tNone\tNone", "Reload\tlow.vrf\tLow\tNone"},
         "0-39:1 40-68:2 69-106:1",
         {0, 1},
         "File\trec.zc\nLow\t1\n\n"},
        {"without keepfilestatus a cleared call is filtered again",
         {"Reload\thigh.vrf\tHigh\tNone"},
         highOnly.c_str(),
         {2},
         "File\tcleared.zc\nHigh\t2\n\n",
         "cleared.zc"},
        {"keepfilestatus leaves cleared dots out",
         {"Reload\thighkeep.vrf\tHigh\tNone"},
         "0-73:1 74-102:2 103-106:1",
         {1},
         "File\tcleared.zc\nHigh\t1\n\n",
         "cleared.zc"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A scan file of its own for each case: s1.vrs, s2.vrs and so on.
        const std::string scan = WriteScan(f.folder + "s" + std::to_string(++serial) + ".vrs", c.steps);
        for (int reader = 0; reader < 2; ++reader) {
            SCOPED_TRACE(reader ? "vyrFile" : "ViretaFile");
            // A new engine for each reader, so the second run cannot pass on counts or states left
            // by the first.
            VRfilterSlave e;
            Recorder rec;
            std::vector<int> opOfBatch;
            e.SetResultCallback(&rec, &Recorder::Sink);
            ASSERT_EQ(e.SetFilter(scan), 1);
            ASSERT_EQ(e.GetFilterMode(), -2);
            ASSERT_EQ(e.GetOperationCount(), static_cast<int>(c.steps.size()));
            std::string states;
            if (reader == 0) {
                ViretaFile file;
                ASSERT_EQ(file.Load(f.folder + c.file), 1);
                // Here the engine writes the final states back into the caller's file object, so
                // they are read from there. In the other branch the engine loads the recording
                // itself, and the states come from its own file.
                ASSERT_EQ(e.RunFileData(file, 1), 1);
                states = OnOff(file.GetStatusArray(), file.GetPointCount());
            } else {
                ASSERT_EQ(e.RunFile(f.folder, c.file), 1);
                std::vector<std::uint8_t> s;
                for (int i = 0; i < e.GetFile().GetPointCount(); ++i) s.push_back(e.GetFile().GetStatus(i));
                states = OnOff(s.data(), static_cast<int>(s.size()));
            }
            EXPECT_EQ(states, c.states);
            for (std::size_t k = 0; k < c.counts.size(); ++k)
                EXPECT_EQ(e.GetOperation(static_cast<int>(k)).Count, c.counts[k]) << k;
            EXPECT_EQ(e.GetSummary(), c.summary);
            // The expected label is the text between the second and third tab. In
            // "Reload\thigh.vrf\tHigh\tNone" these tabs are at 15 and 20, so the substring starts
            // at 16 and has 20 - 15 - 1 = 4 characters: "High".
            EXPECT_EQ(e.GetScanLabel(0),
                      c.steps[0].substr(c.steps[0].find('\t', c.steps[0].find('\t') + 1) + 1,
                                        c.steps[0].rfind('\t') - c.steps[0].find('\t', c.steps[0].find('\t') + 1) - 1));
        }
    }
}

TEST(FilterPumps, OneFilterFileAndOperations) {
    Files f;
    VRfilterSlave e;
    // A single filter file is held as a scan of one Reload step. Its label is the file name
    // without folder or extension, and this is what the summary prints.
    ASSERT_EQ(e.SetFilter(f.folder + "high.vrf"), 1);
    ASSERT_EQ(e.GetOperationCount(), 1);
    const VRfilterOperation op = e.GetOperation(0);
    EXPECT_EQ(op.Reload, 1);
    EXPECT_EQ(op.Label, "high");
    EXPECT_EQ(op.FilterFilePath, f.folder + "high.vrf");
    // Indexes outside the list throw instead of giving an empty operation, on both sides of the
    // range.
    EXPECT_THROW(e.GetOperation(1), std::invalid_argument);
    EXPECT_THROW(e.GetOperation(-1), std::invalid_argument);

    ViretaFile file;
    ASSERT_EQ(file.Load(f.folder + "rec.zc"), 1);
    // The recording's own states do not matter without keepfilestatus.
    for (int i = 0; i < file.GetPointCount(); ++i) file.GetStatusArray()[i] = 1;
    ASSERT_EQ(e.RunFileData(file, 0), 1);
    EXPECT_EQ(OnOff(file.GetStatusArray(), file.GetPointCount()), "0-4:1 5-34:2 35-73:1 74-102:2 103-106:1");
    EXPECT_EQ(e.GetSummary(), "File\trec.zc\nhigh\t2\n\n");

    // Operations added by hand: replace makes a single filter, append a scan.
    VRfilterOperation a = op;
    a.Label = "A";
    // The second argument 1 drops the present operations first. One Reload step is left, so the
    // mode is that of a single filter, -1. Appending with 0 below makes two steps and the mode of
    // a scan, -2.
    e.AddOperation(a, 1);
    EXPECT_EQ(e.GetFilterMode(), -1);
    EXPECT_EQ(e.GetOperationCount(), 1);
    a.Label = "B";
    a.Reload = 0;
    a.Subset = 1;
    e.AddOperation(a, 0);
    EXPECT_EQ(e.GetFilterMode(), -2);
    EXPECT_EQ(e.GetOperationCount(), 2);
    EXPECT_EQ(e.GetOperation(1).Label, "B");

    // A divide ratio that leaves the engine inactive releases no dot: the
    // recording keeps its own states.
    struct PumpProbe : VRfilterSlave {
        using VRfilterSlave::Pump;
    } inactive;
    ASSERT_EQ(inactive.SetFilter(f.folder + "high.vrf"), 1);
    const std::int32_t t[] = {0, 50, 100, 150, 200, 250, 300};
    const std::int32_t fr[] = {0, 0, 0, 0, 0, 0, 0};
    std::uint8_t st[] = {2, 1, 3, 2, 2, 1, 2};
    // Returns 1 although nothing was filtered, so the result alone does not show that the states
    // were worked out. The check uses StateRuns, because OnOff would hide a change of dot 2 from 3
    // to 2.
    ASSERT_EQ(inactive.Pump(7, t, st, fr, 0, VRT64(0), "x", "x", 1), 1);
    EXPECT_EQ(StateRuns(st, 7), "0:2 1:1 2:3 3-4:2 5:1 6:2");
    EXPECT_EQ(inactive.GetSummary(), "");
}

TEST(FilterPumps, ScanWithAMissingSecondFilterFailsWhole) {
    Files f;
    const std::string scan =
        WriteScan(f.folder + "broken.vrs", {"Reload\thigh.vrf\tHigh\tNone", "Subset\tgone.vrf\tGone\tNone"});
    VRfilterSlave e;
    std::vector<std::string> shown;
    e.SetNotifier([&shown](const std::string& t) { shown.push_back(t); });
    EXPECT_EQ(e.SetFilter(scan), 0);
    // Both messages arrive in this order, the one for the filter before the one for the scan. The
    // first step loaded well, yet no operation remains: a scan is taken whole or not at all.
    EXPECT_EQ(shown, (std::vector<std::string>{"Couldn't load filter", "Couldn't load scan"}));
    EXPECT_EQ(e.GetFilterMode(), 0);
    EXPECT_EQ(e.GetOperationCount(), 0);
    EXPECT_EQ(e.GetFilter().name, "none");
    EXPECT_EQ(e.GetScanLabel(0), "");
}

// A file that cannot be read is skipped and reported: it never inherits
// the previous file's states, counts, start time or summary.
TEST(FilterPumps, UnreadableFilesAreSkippedAndReported) {
    Files f;
    f.dir.Write("short.zc", "not a recording");
    const std::string scan =
        WriteScan(f.folder + "two.vrs", {"Reload\thigh.vrf\tHigh\tNone", "Exclude\tlow.vrf\tLow\tNone"});
    VRfilterSlave e;
    Recorder rec;
    e.SetResultCallback(&rec, &Recorder::Sink);
    ASSERT_EQ(e.SetFilter(scan), 1);
    // A good recording goes first, so that there are counts and a summary that a failed run could
    // wrongly leave behind.
    ASSERT_EQ(e.RunFile(f.folder, "rec.zc"), 1);
    EXPECT_EQ(e.GetSummary(), "File\trec.zc\nHigh\t2\nLow\t1\n\n");
    for (const char* name : {"missing.zc", "short.zc"}) {
        SCOPED_TRACE(name);
        // Copied before the failing run, so any later call of the callback would show as added
        // text.
        const std::string batches = rec.batches;
        EXPECT_EQ(e.RunFile(f.folder, name), -1);
        EXPECT_FALSE(e.GetRunError().empty());
        EXPECT_EQ(e.GetSummary(), "");
        EXPECT_EQ(e.GetOperation(0).Count, 0);
        EXPECT_EQ(e.GetOperation(1).Count, 0);
        EXPECT_EQ(rec.batches, batches);  // no sink call
    }
    // A failure does not stick: the next readable file runs normally and clears the error text.
    EXPECT_EQ(e.RunFile(f.folder, "rec.zc"), 1);
    EXPECT_EQ(e.GetRunError(), "");

    FileFilterRunner runner;
    runner.SetFilterSpec(f.folder + "high.vrf");
    runner.SetFilePath(f.folder + "rec.zc");
    // Run returns the number of calls found, here 2. For an unreadable file it returns kNotRead,
    // and the count goes back to 0 instead of keeping that 2. The same is checked with a scan
    // below.
    EXPECT_EQ(runner.Run(), 2);
    runner.SetFilePath(f.folder + "missing.zc");
    EXPECT_EQ(runner.Run(), FileFilterRunner::kNotRead);
    EXPECT_EQ(runner.GetCount(), 0);
    EXPECT_FALSE(runner.GetRunError().empty());
    runner.SetFilterSpec(scan);
    runner.SetFilePath(f.folder + "short.zc");
    EXPECT_EQ(runner.Run(), FileFilterRunner::kNotRead);
    EXPECT_EQ(runner.GetCount(), 0);
}

TEST(FilterPumps, OneFileRunner) {
    Files f;
    FileFilterRunner runner;
    runner.SetFilePath(f.folder + "rec.zc");
    // The folder keeps its trailing separator, so folder and name joined together give the path
    // again.
    EXPECT_EQ(runner.GetFolder(), f.folder);
    EXPECT_EQ(runner.GetName(), "rec.zc");
    struct Case {
        std::string spec;
        int mode;
        int result;
    };
    // Only filter files and scans, the negative modes, can be run here. A built-in or smoothing
    // mode and the empty spec give -1, which differs from the 0 of a filter that ran and passed no
    // call. The scan in the last case gives its running total, 2 + 1 = 3.
    const Case cases[] = {
        {"Builtin 3", 3, -1},
        {"Smooth  40", 50, -1},
        {"", 0, -1},
        {f.folder + "none.vrf", -1, 0},
        {f.folder + "high.vrf", -1, 2},
        {f.folder + "all.vrf", -1, 3},
        {WriteScan(f.folder + "keep.vrs", {"Reload\thigh.vrf\tHigh\tNone", "Keep\tlow.vrf\tLow\tNone"}), -2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        runner.SetFilterSpec(c.spec);
        EXPECT_EQ(runner.GetFilterMode(), c.mode);
        // A spec that cannot be run is not kept: it reads back empty although the mode still tells
        // which one was set.
        EXPECT_EQ(runner.GetFilterSpec().empty(), c.mode >= 0);
        EXPECT_EQ(runner.Run(), c.result);
        EXPECT_EQ(runner.Run(), c.result);  // the same again: counts restart
        if (c.mode < 0) {
            EXPECT_EQ(runner.GetFilterPath(), c.spec);
        }
    }
    // After Clear there is nothing to run, so the result is -1 as for the empty spec.
    runner.Clear();
    EXPECT_EQ(runner.Run(), -1);
}
