#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "filtering/VRscanRun.h"
#include "formats/VRfileVNL.h"
#include "formats/VRfileVPL.h"
#include "formats/ZcFileHeader.h"
#include "platform/CpuFeatures.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/core/FileSizeLimit.h"

using namespace filtertest;
namespace fs = std::filesystem;

namespace {

const VRT64 kStart(2021, 7, 14, 22, 30, 0, 0);

// Two high calls (80 kHz falling to 45 kHz) around one low 44.9 kHz tone,
// with uneven filler between them that never makes a call.
Train Recording() {
    auto filler = [](Train& t) { t.Add(1, 300, 1).Add(1, 700, 1).Add(1, 200, 1); };
    Train t;
    filler(t);
    t.Add(1, 50, 1).Sweep(30, 50, 1.02).Add(1, 50000);
    filler(t);
    t.Add(30, 89).Add(1, 50000);
    filler(t);
    t.Sweep(30, 50, 1.02).Add(1, 20000);
    filler(t);
    return t;
}

// Only the low tone: no call passes the "high" filter.
Train Quiet() {
    Train t;
    t.Add(1, 300, 1).Add(1, 700, 1).Add(30, 89).Add(1, 50000).Add(1, 200, 1);
    return t;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(qwtest::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> f;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        f.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) return f;
        from = tab + 1;
    }
}

// A tree of recordings of both namings with filters and scans beside it:
//   tree/a/r1.00#  r2.00#  <now>     (<now>: this year's default name, "*.zc")
//   tree/a/b/r3.00#
//   tree/c/bad.00#                   (cannot be read)
//   tree/d/only.zc                   (no call passes "high")
struct ScanTree {
    qwtest::ScratchDir dir{"scan"};
    std::string tree = dir.path() + "tree/";
    std::string filters = dir.path() + "filters/";
    std::string out = dir.path() + "out/";
    std::string now = ZcFileHeader::MakeFileName(VRT64(2026, 6, 14, 22, 30, 5, 0), true);
    ScanTree() {
        fs::create_directories(tree + "a/b");
        fs::create_directories(tree + "c");
        fs::create_directories(tree + "d");
        fs::create_directories(filters);
        fs::create_directories(out);
        for (const std::string& name :
             {std::string("a/r1.00#"), std::string("a/r2.00#"), "a/" + now, std::string("a/b/r3.00#")})
            EXPECT_EQ(qwtest::WriteTrain(tree + name, Recording(), 8, kStart), "");
        EXPECT_EQ(qwtest::WriteTrain(tree + "d/only.zc", Quiet(), 8, kStart), "");
        dir.Write("tree/c/bad.00#", "not a recording");
        const std::string s = "smooth= 64\r\n";
        WriteFilter(filters + "high.vrf", s + "useFmax= 1\r\nminFmax= 70000000\r\n");
        WriteFilter(filters + "low.vrf", s + "useFmax= 1\r\nmaxFmax= 60000000\r\n");
        WriteFilter(filters + "all.vrf", s);
    }
    VRscanSettings FilterRun(const std::string& filter = "high.vrf") const {
        VRscanSettings st;
        st.inTree = tree;
        st.useFilter = 1;
        st.filterFile = filters + filter;
        st.outSpec = out + "S";
        st.outType = 15;
        return st;
    }
    VRscanSettings ScanRun(const std::vector<std::string>& steps) const {
        VRscanSettings st = FilterRun();
        st.useFilter = 0;
        st.scanFile = WriteScan(filters + "scan.vrs", steps);
        return st;
    }
};

// The list file's records: path -> counts.
std::map<std::string, std::vector<int>> ListRecords(const std::string& path, int* fields = nullptr) {
    std::map<std::string, std::vector<int>> records;
    VRfileVNL list;
    EXPECT_TRUE(list.OpenListForRead(path));
    if (fields) *fields = list.GetFieldCount();
    while (list.ReadRecord() == 1) {
        std::vector<int>& v = records[list.GetPath()];
        for (int i = 0; i < list.GetFieldCount(); ++i) v.push_back(list.GetFieldValue(i));
    }
    return records;
}

// Measure lines per recording name.
std::map<std::string, int> MeasureLines(const std::string& path) {
    std::map<std::string, int> n;
    for (const std::string& line : Lines(path)) {
        if (line.empty() || line[0] == '!' || line.find("Filename") != std::string::npos ||
            line == "Vireta Measurements File")
            continue;
        std::string name = Split(line)[0];
        name.erase(0, name.find_first_not_of(' '));
        ++n[name];
    }
    return n;
}

}  // namespace

TEST(VRscanRun, FilterRunOverTreeWritesFourConsistentFiles) {
    ScanTree t;
    ASSERT_EQ(t.now.substr(t.now.size() - 3), ".zc") << t.now;
    VRscanRun run;
    std::vector<std::string> seen;
    ASSERT_EQ(run.Run(t.FilterRun(), nullptr, [&](const std::string& p, int) { seen.push_back(p); }),
              VRscanRun::Outcome::Done)
        << run.GetMessage();
    // Sorted pre-order, both namings, the unreadable file tried but left out.
    EXPECT_EQ(seen, (std::vector<std::string>{t.tree + "a/" + t.now, t.tree + "a/r1.00#", t.tree + "a/r2.00#",
                                              t.tree + "a/b/r3.00#", t.tree + "c/bad.00#", t.tree + "d/only.zc"}));
    EXPECT_EQ(run.GetFilesScanned(), 5);
    EXPECT_EQ(run.GetFilesPassed(), 4);
    EXPECT_EQ(run.GetUnreadCount(), 1);
    ASSERT_EQ(run.GetWarnings().size(), 1u);
    EXPECT_NE(run.GetWarnings()[0].find("bad.00#"), std::string::npos);
    for (const char* name : {"S_high_VML.txt", "S_VPL.txt", "S_VFL.txt", "S.vnl"})
        EXPECT_TRUE(fs::exists(t.out + name)) << name;
    EXPECT_FALSE(fs::exists(t.out + "S_VML.txt"));

    int fields = 0;
    const auto list = ListRecords(t.out + "S.vnl", &fields);
    EXPECT_EQ(fields, 1);
    const std::map<std::string, std::vector<int>> wantList = {{t.tree + "a/r1.00#", {2}},
                                                              {t.tree + "a/r2.00#", {2}},
                                                              {t.tree + "a/" + t.now, {2}},
                                                              {t.tree + "a/b/r3.00#", {2}},
                                                              {t.tree + "d/only.zc", {0}}};
    EXPECT_EQ(list, wantList);
    // Each recording's count is its number of measure lines.
    EXPECT_EQ(MeasureLines(t.out + "S_high_VML.txt"),
              (std::map<std::string, int>{{"r1.00#", 2}, {"r2.00#", 2}, {t.now, 2}, {"r3.00#", 2}}));

    // Folder file: one line per folder with something scanned; totals agree.
    int folderSum = 0;
    std::vector<std::string> folderNames;
    for (const std::string& line : Lines(t.out + "S_VFL.txt")) {
        if (line.empty() || line[0] == '$' || line[0] == '!' || line.find("Vireta") == 0) continue;
        const auto f = Split(line);
        ASSERT_EQ(f.size(), 3u) << line;
        folderNames.push_back(f[0]);
        EXPECT_EQ(f[1], f[2]) << line;  // total and the one field
        folderSum += std::stoi(f[1]);
    }
    EXPECT_EQ(folderNames.size(), 3u);
    EXPECT_EQ(folderSum, 8);

    // Period file: the calls of every interval add up to the same total.
    VRfileVPL periods;
    ASSERT_EQ(periods.OpenPeriodForRead(t.out + "S_VPL.txt"), 1);
    int periodSum = 0;
    do {
        periodSum += periods.GetFieldCalls(1);
    } while (periods.ReadRecord() == 1);
    EXPECT_EQ(periodSum, 8);
}

// A scan whose steps have no label gives a list without fields, which
// holds no records: the user is told once, with that reason.
TEST(VRscanRun, AListWithoutFieldsIsNamedWithTheReason) {
    ScanTree t;
    VRscanSettings st = t.ScanRun({"Reload\thigh.vrf\t\tNone", "Reload\tlow.vrf\t\tNone"});
    st.outType = VRscanSettings::kList;
    VRscanRun run;
    ASSERT_EQ(run.Run(st), VRscanRun::Outcome::Done) << run.GetMessage();
    EXPECT_EQ(run.GetFilesPassed(), 5);
    const std::vector<std::string> expected = {
        "List line not written for " + t.tree + "a/" + t.now + ": A list without fields holds no records",
        "Cannot read " + t.tree + "c/bad.00#: ",
    };
    const std::vector<std::string>& warnings = run.GetWarnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], expected[0]);
    EXPECT_EQ(warnings[1].rfind(expected[1], 0), 0u) << warnings[1];
    EXPECT_EQ(qwtest::ReadFile(t.out + "S.vnl"), "Vireta List File\r\n!" + t.tree + "\r\n$Path\tDate\tTime\r\n");
}

TEST(VRscanRun, ScanRunHasOneFieldPerLabelledStep) {
    ScanTree t;
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        int listFields;
        std::vector<int> counts;  // per recording
        std::vector<int> quiet;   // of the recording without high calls
    };
    const Case cases[] = {
        {"two labelled steps", {"Reload\thigh.vrf\tHigh\tNone", "Reload\tlow.vrf\tLow\tNone"}, 2, {2, 1}, {0, 1}},
        {"an unlabelled step has no field", {"Reload\thigh.vrf\t\tNone", "Reload\tlow.vrf\tLow\tNone"}, 1, {1}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VRscanSettings st = t.ScanRun(c.steps);
        st.outType = VRscanSettings::kList | VRscanSettings::kMeasures;
        VRscanRun run;
        ASSERT_EQ(run.Run(st), VRscanRun::Outcome::Done) << run.GetMessage();
        EXPECT_EQ(run.GetFieldCount(), static_cast<int>(c.steps.size()));
        EXPECT_TRUE(fs::exists(t.out + "S_VML.txt"));
        int fields = -1;
        const auto list = ListRecords(t.out + "S.vnl", &fields);
        EXPECT_EQ(fields, c.listFields);
        ASSERT_EQ(list.size(), 5u);
        for (const auto& [path, counts] : list)
            EXPECT_EQ(counts, path == t.tree + "d/only.zc" ? c.quiet : c.counts) << path;
        EXPECT_EQ(run.GetFilesPassed(), 5);  // the low tone passes a step
    }
}

// The filter's name is the base name of its file by the path rules: a
// backslash is part of a Linux file name, so a\high.vrf is the filter
// a\high and writes its own measures file, beside that of "high.vrf".
TEST(VRscanRun, AFilterNameKeepsItsBackslash) {
    ScanTree t;
    fs::copy_file(t.filters + "high.vrf", t.filters + "a\\high.vrf");
    VRscanRun run;
    ASSERT_EQ(run.Run(t.FilterRun("a\\high.vrf")), VRscanRun::Outcome::Done) << run.GetMessage();
    const std::string measures = t.out + "S_a\\high_VML.txt";
    EXPECT_EQ(MeasureLines(measures).size(), 4u);
    EXPECT_FALSE(fs::exists(t.out + "S_high_VML.txt"));
    int fields = 0;
    ListRecords(t.out + "S.vnl", &fields);
    EXPECT_EQ(fields, 1);
    EXPECT_NE(qwtest::ReadFile(t.out + "S.vnl").find("a\\high"), std::string::npos);
    ASSERT_EQ(run.Run(t.FilterRun("high.vrf")), VRscanRun::Outcome::Done) << run.GetMessage();
    EXPECT_TRUE(fs::exists(t.out + "S_high_VML.txt"));
    EXPECT_EQ(MeasureLines(measures).size(), 4u);  // not replaced by the other filter's
}

TEST(VRscanRun, SingleFileWritesOnlyMeasuresWhateverItsName) {
    ScanTree t;
    // A file picked on its own is scanned whatever its name.
    ASSERT_EQ(qwtest::WriteTrain(t.tree + "picked.zca", Recording(), 8, kStart), "");
    VRscanSettings st = t.FilterRun();
    st.inputIsFile = 1;
    st.inFile = t.tree + "picked.zca";
    st.outType = VRscanSettings::kList;  // the measures file is forced on
    VRscanRun run;
    ASSERT_EQ(run.Run(st), VRscanRun::Outcome::Done) << run.GetMessage();
    EXPECT_EQ(run.GetFilesScanned(), 1);
    EXPECT_EQ(MeasureLines(t.out + "S_high_VML.txt"), (std::map<std::string, int>{{"picked.zca", 2}}));
    for (const char* name : {"S_VPL.txt", "S_VFL.txt", "S.vnl"}) EXPECT_FALSE(fs::exists(t.out + name)) << name;
}

// A run that cannot start says why in one message (the engine's notes on a
// filter or scan that did not load are part of it, not warnings after it),
// naming a filter or scan file that cannot be read.
TEST(VRscanRun, RunsThatCannotStartTouchNoFile) {
    ScanTree t;
    const std::string old = t.dir.Write("out/S.vnl", "an earlier result");
    const std::string head = "Rodorir Scanfile version 2.0\r\nby file\r\n";
    t.dir.Write("filters/bad.vrs", head + "nonsense\r\n");
    t.dir.Write("filters/lost.vrs", head + "Reload\tgone.vrf\tG\tNone\r\n");
    ASSERT_EQ(::mkfifo((t.filters + "pipe.vrs").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::function<void(VRscanSettings&)> change;
        std::string message;
        bool namesOutputs = false;  // the four outputs that could not be opened are named apart
    };
    const auto scan = [&](const std::string& name) {
        return [&t, name](VRscanSettings& s) {
            s.useFilter = 0;
            s.scanFile = t.filters + name;
        };
    };
    const Case cases[] = {
        {"no input tree", [](VRscanSettings& s) { s.inTree.clear(); }, "No input tree specified"},
        {"no input file", [](VRscanSettings& s) { s.inputIsFile = 1; }, "No input file specified"},
        {"no output", [](VRscanSettings& s) { s.outType = 0; }, "No output filetype checked"},
        {"no stem", [](VRscanSettings& s) { s.outSpec.clear(); }, "No ouput file specified\n\nFilter file cannot load"},
        {"no stem for a scan",
         [](VRscanSettings& s) {
             s.outSpec.clear();
             s.useFilter = 0;
         },
         "No ouput file specified\n\nScan file did not compile"},
        {"missing filter", [&](VRscanSettings& s) { s.filterFile = t.filters + "gone.vrf"; },
         "Filter file could not be loaded\n\n" + t.filters + "gone.vrf: No such file or directory"},
        {"not a filter", [&](VRscanSettings& s) { s.filterFile = t.filters + "notes.txt"; },
         "Filter file could not be loaded\n\nFilter file cannot load"},
        {"missing scan", scan("gone.vrs"),
         "Cannot load Scan File\n\n" + t.filters + "gone.vrs: No such file or directory"},
        {"scan that is a FIFO", scan("pipe.vrs"),
         "Cannot load Scan File\n\n" + t.filters + "pipe.vrs is not a regular file"},
        {"scan with a bad line", scan("bad.vrs"),
         "Cannot load Scan File\nCouldn't load scan\n\nScan file did not compile"},
        {"scan of a missing filter", scan("lost.vrs"),
         "Cannot load Scan File\nCouldn't load filter\nCouldn't load scan\n\nScan file did not compile"},
        {"tree gone", [&](VRscanSettings& s) { s.inTree = t.dir.path() + "nowhere/"; }, "Error in startpath"},
        {"no output can be opened", [&](VRscanSettings& s) { s.outSpec = t.dir.path() + "no/such/folder/S"; },
         "Cannot continue!\n\n Check output files not open elsewhere.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VRscanSettings st = t.FilterRun();
        c.change(st);
        VRscanRun run;
        EXPECT_EQ(run.Run(st), VRscanRun::Outcome::Failed);
        EXPECT_EQ(run.GetMessage(), c.message);
        EXPECT_TRUE(run.GetWarnings().empty());
        EXPECT_EQ(run.GetNotWritten().size(), c.namesOutputs ? 4u : 0u);
        EXPECT_EQ(qwtest::ReadFile(old), "an earlier result");
        EXPECT_FALSE(fs::exists(t.out + "S_high_VML.txt"));
    }
}

TEST(VRscanRun, ATreeWithoutZcFilesSaysSoAndTouchesNoFile) {
    ScanTree t;
    const std::string old = t.dir.Write("out/S.vnl", "an earlier result");
    fs::create_directories(t.dir.path() + "empty/night");
    t.dir.Write("empty/night/notes.txt", "no recordings here");
    VRscanSettings st = t.FilterRun();
    st.inTree = t.dir.path() + "empty/";
    VRscanRun run;
    EXPECT_EQ(run.Run(st), VRscanRun::Outcome::NothingFound);
    EXPECT_EQ(run.GetMessage(), "No ZC files found in " + st.inTree);
    EXPECT_EQ(run.GetFilesScanned(), 0);
    EXPECT_EQ(qwtest::ReadFile(old), "an earlier result");
    EXPECT_FALSE(fs::exists(t.out + "S_high_VML.txt"));
}

// Fault: a tree given relative to the working folder gave lists and folder
// counts holding only their title lines. Tree, filter and outputs are all
// given relative here.
TEST(VRscanRun, ARelativeTreeScansAsItsWholePath) {
    ScanTree t;
    VRscanRun whole;
    ASSERT_EQ(whole.Run(t.FilterRun()), VRscanRun::Outcome::Done);
    const std::string wholeList = qwtest::ReadFile(t.out + "S.vnl"),
                      wholeFolders = qwtest::ReadFile(t.out + "S_VFL.txt");

    const fs::path before = fs::current_path();
    fs::current_path(t.dir.path());
    VRscanSettings st = t.FilterRun();
    st.inTree = "tree/";
    st.outSpec = "out/R";
    st.filterFile = "filters/high.vrf";
    VRscanRun relative;
    const auto outcome = relative.Run(st);
    fs::current_path(before);
    ASSERT_EQ(outcome, VRscanRun::Outcome::Done) << relative.GetMessage();
    EXPECT_EQ(relative.GetFilesScanned(), 5);
    EXPECT_EQ(qwtest::ReadFile(t.out + "R.vnl"), wholeList);
    EXPECT_EQ(qwtest::ReadFile(t.out + "R_VFL.txt"), wholeFolders);
}

TEST(VRscanRun, StopEndsBeforeTheNextFileWithCompleteFiles) {
    ScanTree t;
    std::atomic<bool> stop{false};
    VRscanRun run;
    const auto outcome = run.Run(t.FilterRun(), &stop, [&](const std::string&, int done) {
        if (done == 1) stop = true;  // while the second recording runs
    });
    EXPECT_EQ(outcome, VRscanRun::Outcome::Stopped);
    EXPECT_EQ(run.GetFilesScanned(), 2);
    EXPECT_EQ(ListRecords(t.out + "S.vnl").size(), 2u);
    EXPECT_EQ(MeasureLines(t.out + "S_high_VML.txt").size(), 2u);
    VRfileVPL periods;
    EXPECT_EQ(periods.OpenPeriodForRead(t.out + "S_VPL.txt"), 1);
}

// A measure file that cannot be written to its end (here: the process's
// file size limit) is not named among the outputs but among those not
// written, with the system's reason; its old contents stay, and the files
// that were written whole are named.
TEST(VRscanRun, AMeasureFileThatFailsMidRunIsNotReportedAsWritten) {
    ScanTree t;
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(qwtest::WriteTrain(t.tree + "a/m" + std::to_string(i) + ".00#", Recording(), 8, kStart), "");
    VRscanSettings st = t.FilterRun("all.vrf");
    const std::string measures = t.out + "S_all_VML.txt";
    t.dir.Write("out/S_all_VML.txt", "earlier results\r\n");

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignored as the programs ignore it from their start (their own path
    // under the limit is tested with their executables).
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100 * 1024;  // more than the other files, less than the measures
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    VRscanRun run;
    run.Run(st, nullptr, nullptr);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    const auto& paths = run.GetOutputPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), measures), 0);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), t.out + "S.vnl"), 1);
    ASSERT_EQ(run.GetNotWritten().size(), 1u);
    EXPECT_EQ(run.GetNotWritten()[0].rfind(measures + ": ", 0), 0u) << run.GetNotWritten()[0];
    EXPECT_NE(run.GetNotWritten()[0].find(std::strerror(EFBIG)), std::string::npos) << run.GetNotWritten()[0];
    EXPECT_TRUE(qwtest::ReadFile(measures) == "earlier results\r\n");
}

// Result files that cannot be written are named with the reason, never
// counted as written: all four on a full disk (the process's file size
// limit makes every write fail as ENOSPC would), or one whose name is taken
// by a FIFO, a folder or a link that leads nowhere. The other files of the
// run are written, and every earlier file stays as it was.
TEST(VRscanRun, OutputsThatCannotBeWrittenAreNamedWithTheReason) {
    ScanTree t;
    const std::string list = t.out + "S.vnl";
    const std::vector<std::string> all = {t.out + "S_high_VML.txt", t.out + "S_VPL.txt", t.out + "S_VFL.txt", list};
    struct Case {
        const char* what;
        std::function<void()> make;  // makes the list's name unusable, or nothing
        bool fullDisk;
        std::string reason;  // in the list file's entry
    };
    const Case cases[] = {
        {"full disk", [] {}, true, std::strerror(EFBIG)},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }, false, list + " is not a regular file"},
        {"folder", [&] { fs::create_directory(list); }, false, list + " is not a regular file"},
        {"link loop", [&] { fs::create_symlink("S.vnl", list); }, false, "Cannot follow the links of " + list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& path : all) fs::remove_all(path);
        t.dir.Write("out/S_VPL.txt", "earlier periods\r\n");
        c.make();
        VRscanRun run;
        VRscanRun::Outcome outcome;
        {
            std::optional<FileSizeLimit> full;
            if (c.fullDisk) {
                full.emplace(16);
                ASSERT_TRUE(full->ok());
            }
            outcome = run.Run(t.FilterRun());
        }
        EXPECT_EQ(outcome, VRscanRun::Outcome::Done) << run.GetMessage();  // every recording was scanned
        EXPECT_EQ(run.GetFilesScanned(), 5);
        const std::vector<std::string> missing = c.fullDisk ? all : std::vector<std::string>{list};
        ASSERT_EQ(run.GetNotWritten().size(), missing.size());
        for (std::size_t i = 0; i < missing.size(); ++i) {
            const std::string& entry = run.GetNotWritten()[i];
            EXPECT_EQ(entry.rfind(missing[i] + ": ", 0), 0u) << entry;
            EXPECT_NE(entry.find(c.reason), std::string::npos) << entry;
        }
        for (const std::string& path : all) {
            const auto& written = run.GetOutputPaths();
            const bool isMissing = std::count(missing.begin(), missing.end(), path) > 0;
            EXPECT_EQ(std::count(written.begin(), written.end(), path), isMissing ? 0 : 1) << path;
        }
        EXPECT_EQ(qwtest::ReadFile(t.out + "S_VPL.txt") == "earlier periods\r\n", c.fullDisk);
        for (const auto& entry : fs::directory_iterator(t.out))  // no temporary file left
            EXPECT_TRUE(std::count(all.begin(), all.end(), entry.path().string()) == 1) << entry.path();
    }
}

// Folders whose names hold a line break cannot be named on the period,
// measures or list files' lines. Their recordings are left out of every
// output, each such folder named in a warning; the rest of the tree is
// written whole, and no row lands under another folder's heading (a folder
// before each holds a recording of the same name).
TEST(VRscanRun, AFolderWithALineBreakIsLeftOutAndNamed) {
    ScanTree t;
    for (const char* name : {"a\nb/r3.00#", "a\nb/sub/r1.00#", "d\re/x.00#"}) {
        fs::create_directories(fs::path(t.tree + name).parent_path());
        ASSERT_EQ(qwtest::WriteTrain(t.tree + name, Recording(), 8, kStart), "");
    }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        VRscanSettings st = t.FilterRun();
        st.threads = threads;
        VRscanRun run;
        ASSERT_EQ(run.Run(st), VRscanRun::Outcome::Done) << run.GetMessage();
        EXPECT_EQ(run.GetFilesScanned(), 8);
        // Each folder left out is named, its line break shown as such.
        std::vector<std::string> named;
        for (const std::string& w : run.GetWarnings()) {
            EXPECT_EQ(w.find("a\nb"), std::string::npos) << w;
            EXPECT_EQ(w.find("d\re"), std::string::npos) << w;
            if (w.find("line break") != std::string::npos && w.find("tree/") != std::string::npos)
                named.push_back(w.substr(w.find("tree/")));
        }
        EXPECT_EQ(named, (std::vector<std::string>{"tree/a\\nb/", "tree/a\\nb/sub/", "tree/d\\re/"}));
        ASSERT_EQ(run.GetOutputPaths().size(), 4u);

        EXPECT_EQ(ListRecords(t.out + "S.vnl").size(), 5u);
        // The measures rows under each heading: only that folder's.
        std::map<std::string, std::map<std::string, int>> rows;
        std::string heading;
        for (const std::string& line : Lines(t.out + "S_high_VML.txt")) {
            if (!line.empty() && line[0] == '!') {
                heading = line.substr(1);
                rows[heading];
            } else if (line.find(".00#") != std::string::npos || line.find(".zc") != std::string::npos) {
                std::string name = Split(line)[0];
                ++rows[heading][name.erase(0, name.find_first_not_of(' '))];
            }
        }
        const std::map<std::string, std::map<std::string, int>> wantRows = {
            {t.tree + "a/", {{"r1.00#", 2}, {"r2.00#", 2}, {t.now, 2}}},
            {t.tree + "a/b/", {{"r3.00#", 2}}},
            {t.tree + "c/", {}},
            {t.tree + "d/", {}}};
        EXPECT_EQ(rows, wantRows);

        // The period file holds the other folders, numbered without gaps,
        // and every call counted in them.
        VRfileVPL periods;
        ASSERT_EQ(periods.OpenPeriodForRead(t.out + "S_VPL.txt"), 1);
        int periodSum = 0;
        std::set<std::string> periodFolders;
        do {
            periodSum += periods.GetFieldCalls(1);
            periodFolders.insert(periods.GetFolderPath());
        } while (periods.ReadRecord() == 1);
        EXPECT_EQ(periodSum, 8);
        EXPECT_EQ(periodFolders, (std::set<std::string>{t.tree + "a/", t.tree + "a/b/", t.tree + "d/"}));
        int folderLines = 0;
        for (const std::string& line : Lines(t.out + "S_VPL.txt")) folderLines += !line.empty() && line[0] == '!';
        EXPECT_EQ(folderLines, 4);  // a, a/b, c, d

        int folderSum = 0;
        for (const std::string& line : Lines(t.out + "S_VFL.txt")) {
            const auto f = Split(line);
            if (f.size() == 3 && line[0] != '$' && line[0] != '!') folderSum += std::stoi(f[1]);
        }
        EXPECT_EQ(folderSum, 8);
    }
}

TEST(VRscanRun, PeriodLengths) {
    const std::pair<int, std::int64_t> cases[] = {{0, 60000000LL},    {1, 300000000LL}, {5, 3600000000LL},
                                                  {6, 86400000000LL}, {7, 60000000LL},  {-1, 60000000LL}};
    for (const auto& [index, us] : cases) EXPECT_EQ(VRscanRun::GetPeriodLength(index).GetValue(), us) << index;
    EXPECT_EQ(VRscanRun::PeriodNames().size(), 7u);
}

// Several threads write the same bytes as one.
TEST(VRscanRun, ThreadsWriteTheSameBytesAsOne) {
    ScanTree t;
    fs::create_directories(t.tree + "e");
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(qwtest::WriteSweepCalls(t.tree + "e/x" + std::to_string(100 + i) + ".00#", 3 + i % 5, 40 + i, 60000,
                                          kStart + VRT64(std::int64_t{90000000} * i)),
                  "");
    for (const bool scan : {false, true}) {
        SCOPED_TRACE(scan ? "scan" : "filter");
        std::map<std::string, std::string> first;
        for (const int threads : {1, 4}) {
            VRscanSettings st = scan ? t.ScanRun({"Reload\thigh.vrf\tHigh\tNone", "Subset\tall.vrf\tAll\tNone",
                                                  "Exclude\tlow.vrf\tLow\tNone"})
                                     : t.FilterRun();
            st.threads = threads;
            st.storeFiles = st.storeVFLFiles = 1;
            VRscanRun run;
            ASSERT_EQ(run.Run(st), VRscanRun::Outcome::Done) << run.GetMessage();
            EXPECT_EQ(run.GetFilesScanned(), 45);
            ASSERT_EQ(run.GetOutputPaths().size(), 4u);
            for (const std::string& path : run.GetOutputPaths()) {
                if (threads == 1)
                    first[path] = qwtest::ReadFile(path);
                else
                    EXPECT_EQ(qwtest::ReadFile(path), first[path]) << path;
            }
        }
    }
}

namespace {

// FNV-1a of a result file with the scratch folder's path replaced by "<root>/",
// so that the hash does not depend on where the test runs.
std::uint64_t Fingerprint(const std::string& path, const std::string& root) {
    std::string text = qwtest::ReadFile(path);
    for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "<root>/");
    std::uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// Every output of the built-in filter 3 over a tree, on one thread.
VRscanSettings BuiltinTreeRun(const std::string& tree, const std::string& outSpec) {
    VRscanSettings s;
    s.inTree = tree;
    s.outSpec = outSpec;
    s.outType = 15;
    s.useFilter = 1;
    s.filterFile = "Builtin 3";
    s.threads = 1;
    return s;
}

}  // namespace

// The result files of a varied tree, byte for byte, on one thread and on
// four: hashes of what the scan wrote before its writers, loading and feed
// were made faster. Any change to a number's text, a line's order or a
// count shows here.
TEST(VRscanRun, OutputsKeepTheirBytes) {
    ScanTree t;
    // The recordings the hashes were taken over: the tree's "*.??#" files.
    fs::remove(t.tree + "a/" + t.now);
    fs::remove(t.tree + "d/only.zc");
    for (int i = 0; i < 30; ++i) {
        const std::string folder = t.tree + "f" + std::to_string(i / 7) + "/";
        fs::create_directories(folder);
        ASSERT_EQ(qwtest::WriteSweepCalls(folder + "z" + std::to_string(i) + ".01#", 2 + i % 9, 25 + (i * 7) % 50,
                                          30000 + (i % 4) * 15000, kStart + VRT64(std::int64_t{47000000} * i * i),
                                          90000 - (i % 5) * 6000, 30000 + (i % 3) * 9000, i % 3 == 0 ? 16 : 8),
                  "");
    }
    struct Case {
        const char* name;
        bool scan;
        const char* filter;
        int period;
        std::array<std::uint64_t, 4> hashes;  // measures, periods, folders, list
    };
    const Case cases[] = {
        {"builtin 3",
         false,
         "Builtin 3",
         0,
         {3880749232107128987ULL, 3141481718798978003ULL, 11850629133779243937ULL, 17212311323969216389ULL}},
        {"builtin 7",
         false,
         "Builtin 7",
         2,
         {5641448811285052463ULL, 16936277732373472154ULL, 14993918480775125071ULL, 16469061530042325797ULL}},
        {"filter file",
         false,
         "all.vrf",
         5,
         {9435865012667933703ULL, 1513343837749440266ULL, 13960294103316631566ULL, 14534488487679455522ULL}},
        {"scan",
         true,
         "",
         1,
         {11429873635222064452ULL, 1903678260528193109ULL, 10074883956957511888ULL, 13451351634728903816ULL}},
    };
    // The same bytes from the plain loops as from the machine's vector ones
    // at each level.
    platform::ScopedVectorLevel vectors;
    for (const int level : {platform::kVectorAvx512, platform::kVectorAvx2, platform::kVectorNone})
        for (const auto& [c, threads] : {std::pair{cases[0], 1}, std::pair{cases[0], 4}, std::pair{cases[1], 1},
                                         std::pair{cases[2], 1}, std::pair{cases[3], 1}, std::pair{cases[3], 4}}) {
            vectors.Set(level);
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) + ", vector level " +
                         std::to_string(level));
            VRscanSettings st = c.scan ? t.ScanRun({"Reload\thigh.vrf\tHigh\tNone", "Subset\tall.vrf\tAll\tNone",
                                                    "Exclude\tlow.vrf\tLow\tNone"})
                                       : t.FilterRun();
            if (!c.scan)
                st.filterFile = std::string(c.filter).rfind("Builtin", 0) == 0 ? c.filter : t.filters + c.filter;
            st.periodIndex = c.period;
            st.threads = threads;
            st.storeFiles = st.storeVFLFiles = 1;
            VRscanRun run;
            ASSERT_EQ(run.Run(st), VRscanRun::Outcome::Done) << run.GetMessage();
            ASSERT_EQ(run.GetOutputPaths().size(), 4u);
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_EQ(Fingerprint(run.GetOutputPaths()[i], t.dir.path()), c.hashes[i])
                    << run.GetOutputPaths()[i] << "\n"
                    << qwtest::ReadFile(run.GetOutputPaths()[i]).substr(0, 1500);
        }
}

// The list's and the period file's times are VRT64::Format's of each
// recording's start and of the minute round it, also for starts on either
// side of a midnight, of a new year and of a leap day.
TEST(VRscanRun, ListAndPeriodTimesAreThoseOfFormat) {
    qwtest::ScratchDir dir;
    const std::string tree = dir.path() + "tree/";
    fs::create_directories(tree + "n/");
    fs::create_directories(dir.path() + "out/");
    const VRT64 starts[] = {VRT64(2021, 12, 31, 23, 59, 0, 0), VRT64(2021, 12, 31, 23, 59, 59, 0),
                            VRT64(2022, 1, 1, 0, 0, 30, 0),    VRT64(2022, 1, 1, 0, 1, 59, 0),
                            VRT64(2022, 1, 2, 13, 5, 7, 0),    VRT64(2024, 2, 29, 23, 59, 59, 0),
                            VRT64(2024, 3, 1, 9, 0, 0, 0)};
    for (std::size_t i = 0; i < std::size(starts); ++i)
        ASSERT_EQ(qwtest::WriteSweepCalls(tree + "n/r" + std::to_string(i) + ".00#", 2, 40, 20000, starts[i]), "");
    const VRscanSettings s = BuiltinTreeRun(tree, dir.path() + "out/S");
    VRscanRun run;
    ASSERT_EQ(run.Run(s), VRscanRun::Outcome::Done) << run.GetMessage();
    std::vector<std::string> listTimes, periodTimes, wantList, wantPeriods;
    for (const std::string& line : Lines(dir.path() + "out/S.vnl"))
        if (line.rfind(tree, 0) == 0) {
            const auto f = Split(line);
            ASSERT_GE(f.size(), 3u) << line;
            listTimes.push_back(f[1] + "\t" + f[2]);
        }
    for (const std::string& line : Lines(dir.path() + "out/S_VPL.txt")) {
        const auto f = Split(line);
        if (f.size() >= 3 && f[1].size() == 16 && f[1][4] == '-') periodTimes.push_back(f[1] + "\t" + f[2]);
    }
    for (const VRT64& t : starts) {
        wantList.push_back(t.Format("YYYY-MM-DD") + "\t" + t.Format("hh:mm:ss"));
        VRT64 minute = t;
        minute.TruncateToSpan(60000000);
        const std::string period =
            minute.Format("YYYY-MM-DD hh:mm") + "\t" + (minute + VRT64(std::int64_t{60000000})).Format("hh:mm");
        if (wantPeriods.empty() || wantPeriods.back() != period) wantPeriods.push_back(period);  // one a minute
    }
    EXPECT_EQ(listTimes, wantList);
    EXPECT_EQ(periodTimes, wantPeriods);
}

// Recordings longer than the pieces the built-in filter is fed in (4,096
// dots; here up to three pieces, the last of any length) give every call
// once, and the same bytes at every vector level.
TEST(VRscanRun, LongRecordingsKeepEveryCallAtEveryLevel) {
    qwtest::ScratchDir dir;
    const std::string tree = dir.path() + "tree/";
    fs::create_directories(tree + "n/");
    fs::create_directories(dir.path() + "out/");
    const int calls[] = {130, 70, 58};
    const int dots[] = {70, 61, 70};  // 9,230, 4,340 and 4,118 dots with the gaps
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(qwtest::WriteSweepCalls(tree + "n/r" + std::to_string(i) + ".00#", calls[i], dots[i], 30000,
                                          kStart + VRT64(std::int64_t{600000000} * i)),
                  "");
    const VRscanSettings s = BuiltinTreeRun(tree, dir.path() + "out/S");
    platform::ScopedVectorLevel vectors;
    std::vector<std::string> plain;
    for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
        SCOPED_TRACE("vector level " + std::to_string(level));
        vectors.Set(level);
        VRscanRun run;
        ASSERT_EQ(run.Run(s), VRscanRun::Outcome::Done) << run.GetMessage();
        std::vector<std::string> outputs;
        for (const std::string& path : run.GetOutputPaths()) outputs.push_back(qwtest::ReadFile(path));
        if (plain.empty()) {
            plain = outputs;
            std::vector<std::string> counts;
            for (const std::string& line : Lines(dir.path() + "out/S.vnl"))
                if (line.rfind(tree, 0) == 0) counts.push_back(Split(line).at(3));
            EXPECT_EQ(counts, (std::vector<std::string>{"130", "70", "58"}));
        }
        EXPECT_EQ(outputs, plain);
    }
}
