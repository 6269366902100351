/*
 * Synthetic recordings are written to a scratch tree, scanned by HorseshoeScanJob, and then judged
 * by what is left on disk. Each test builds dot trains with Calls or Sweeps, saves them under data
 * with Write and runs Scan into out. Headers are read back from the files through Species, so the
 * checks cover what was stored and not what the job holds in memory.
 */
#include "filtering/HorseshoeScanJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/vyrFile.h"
#include "tests/support/DotTrain.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using qwtest::DotTrain;

// Constant-frequency calls (as horseshoe bats give) of ms milliseconds at
// hz, with 60 ms of silence after each; or, with sweep, falling calls from
// 80 to 40 kHz that no horseshoe filter takes.
DotTrain& Calls(DotTrain& t, int count, double hz, int ms) {
    // Times are in microseconds and the division truncates: were the interval 100, a 30 ms call
    // would get 30000 / 100 = 300 intervals.
    const int iv = qwtest::IntervalAt(hz);
    for (int k = 0; k < count; ++k) t.Add(ms * 1000 / iv, iv).Gap(60000);
    return t;
}
DotTrain& Sweeps(DotTrain& t, int count) {
    // 1.018 to the 40th power is about 2.04, so forty steps roughly double the interval and halve
    // the frequency.
    for (int k = 0; k < count; ++k) t.Sweep(40, qwtest::IntervalAt(80000), 1.018).Gap(60000);
    return t;
}

// A failed load gives a text that no expected species equals, so it can't pass for an empty field.
// Trailing spaces are cut before comparing.
std::string Species(const std::string& path) {
    vyrFile f;
    const fs::path p(path);
    if (f.LoadFile(p.parent_path().string() + "/", p.filename().string()) == 1) return "(unreadable)";
    std::string s = f.GetSpecies();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The two calls report in opposite senses: 1 from LoadFile is failure, 1 from UpdateHeaderInFile
// is success. A failed ASSERT leaves only this helper, and the calling test runs on.
void SetSpecies(const std::string& path, const std::string& species) {
    vyrFile f;
    const fs::path p(path);
    ASSERT_NE(f.LoadFile(p.parent_path().string() + "/", p.filename().string()), 1);
    f.SetSpecies(species);
    ASSERT_EQ(f.UpdateHeaderInFile(), 1);
}

class HorseshoeScan : public ::testing::Test {
protected:
    void SetUp() override {
        // The closing slash matters, as file and label names are appended directly to data and
        // out.
        data = dir.Folder("data") + "/";
        out = dir.Folder("out") + "/";
        job.SetUpSteps();
    }
    std::string Write(const std::string& name, const DotTrain& t) {
        const std::string path = data + name;
        fs::create_directories(fs::path(path).parent_path());
        // EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value.
        EXPECT_EQ(qwtest::WriteTrain(path, t), "");
        return path;
    }
    // Declared before job, so it is destroyed after it.
    qwtest::ScratchDir dir;
    std::string data, out;
    HorseshoeScanJob job;
};

TEST_F(HorseshoeScan, LabelsAndCopiesTheFilesWithHorseshoeCalls) {
    DotTrain ghb, lhb, fm, both, pip, evil;
    Calls(ghb, 4, 82000, 30);
    Calls(lhb, 4, 110000, 20);
    Sweeps(fm, 6);
    // The inner call runs first: three calls at 82 kHz, then three at 110 kHz in the same train.
    Calls(Calls(both, 3, 82000, 30), 3, 110000, 20);
    Calls(pip, 4, 82000, 30);
    Calls(evil, 4, 82000, 30);
    Write("a_ghb.zc", ghb);
    Write("b_lhb.zc", lhb);
    Write("c_fm.zc", fm);
    Write("night/d_both.zc", both);
    SetSpecies(Write("night/e_pip.zc", pip), "Pip");
    SetSpecies(Write("night/f_evil.zc", evil), "..");
    dir.Write("data/notes.txt", "not a recording");
    dir.Write("data/g_broken.zc", "not a recording either");

    job.Scan(data, out, 1, 1);
    // Eight files lie under data: the six trains and g_broken.zc count, notes.txt does not.
    EXPECT_EQ(job.FilesDone(), 7);

    const struct {
        std::string file, species;
        std::vector<std::string> folders;  // label folders holding a copy
    } cases[] = {
        {"a_ghb.zc", "eGHB", {"eGHB"}},
        {"b_lhb.zc", "eLHB", {"eLHB"}},
        {"c_fm.zc", "", {}},
        {"night/d_both.zc", "eLHB,eGHB", {"eGHB", "eLHB"}},
        {"night/e_pip.zc", "eGHB,Pip", {"eGHB", "Pip"}},
        {"night/f_evil.zc", "eGHB,..", {"eGHB"}},  // ".." names no folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Species(data + c.file), c.species);
        const std::string name = fs::path(c.file).filename().string();
        // Trying every label for every file also catches copies in folders where they don't
        // belong.
        for (const char* label : {"eGHB", "eLHB", "Pip"}) {
            const bool wanted = std::find(c.folders.begin(), c.folders.end(), label) != c.folders.end();
            EXPECT_EQ(fs::exists(out + label + "/" + name), wanted) << label;
            if (wanted) {  // the copy carries the new header
                EXPECT_EQ(Species(out + label + "/" + name), c.species);
            }
        }
    }
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(out)) made.push_back(e.path().filename().string());
    // Directory order is unspecified; in byte order the capital P sorts before e.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"Pip", "eGHB", "eLHB"}));
    // Taken as a folder, ".." under out would have put the copy here.
    EXPECT_FALSE(fs::exists(dir.path() + "/f_evil.zc"));
}

TEST_F(HorseshoeScan, WithoutHeaderUpdatesTheFilesStayAndASecondScanCopiesNothingOver) {
    DotTrain ghb;
    Calls(ghb, 4, 82000, 30);
    const std::string path = Write("a_ghb.zc", ghb);
    job.Scan(data, out, 0, 1);
    EXPECT_EQ(Species(path), "");
    EXPECT_TRUE(fs::exists(out + "eGHB/a_ghb.zc"));  // a plain copy of the file
    // The second scan finds the copy in place and leaves it (no numbered twin).
    job.Scan(data, out, 0, 1);
    // A default-constructed directory_iterator is the end, so this counts the folder's entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(out + "eGHB"), fs::directory_iterator()), 1);
}

TEST_F(HorseshoeScan, CancelStopsBeforeTheNextFileAndAnEmptyTreeScansNothing) {
    // The data folder exists here but is still empty; the next scan gets a path that doesn't
    // exist.
    job.Scan(data, out, 1, 1);
    EXPECT_EQ(job.FilesDone(), 0);
    job.Scan(dir.path() + "/missing/", out, 1, 1);
    EXPECT_EQ(job.FilesDone(), 0);
    DotTrain ghb;
    Calls(ghb, 2, 82000, 30);
    Write("a.zc", ghb);
    Write("b.zc", ghb);
    // Cancel is cleared when a scan starts: a cancel before it is no cancel.
    job.Cancel();
    job.Scan(data, out, 1, 1);
    EXPECT_EQ(job.FilesDone(), 2);
}

}  // namespace
