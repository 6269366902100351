// Dispersal of labelled recordings by species: folders and copies made,
// moves, the list file, and species codes that must never name a folder.
#include "tools/FileDispersal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "formats/VRfileVNL.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

// Every regular file below root, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> out;
    // Constructing recursive_directory_iterator on a missing path throws, so a root that was never
    // created counts as empty instead of ending the test.
    if (!fs::exists(root)) return out;
    // The iterator lists symlinks to folders but does not enter them by default, so files behind a
    // link never show up here and have to be looked for at the link's target.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
    return out;
}

// Fixture with a fresh scratch tree for each test. The destination is only a path at first; no
// folder is made for it, so its presence after a run is the job's doing unless the test created
// it.
class Dispersal : public ::testing::Test {
protected:
    // A recording with its species field; each call of a differing `dots`
    // gives different bytes.
    std::string Recording(const std::string& relative, const std::string& species, int dots = 20) {
        // Times are multiples of 50, so 20 dots run from 0 to 950. Another dot count changes the
        // content, which decides between "identical copy, leave alone" and "clash, number the
        // name".
        std::vector<std::int32_t> times;
        for (int i = 0; i < dots; ++i) times.push_back(i * 50);
        const std::string path = dir.File(relative);
        EXPECT_EQ(qwtest::WritePoints(path, times, {}, species), "");
        return path;
    }
    // Runs a job to its end; the number of steps taken.
    int Run(FileDispersal& job, const DispersalOptions& o) {
        // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(job.Begin(o)) << job.ErrorText();
        int steps = 0;
        while (job.Step()) ++steps;
        // The closing call of Step that returned false is not counted.
        return steps;
    }
    // Reads source and dest at the time of the call, so a test that changes dest must do so before
    // asking for options.
    DispersalOptions Options(int action, bool subfolders = false) {
        DispersalOptions o;
        o.source = source;
        o.destination = dest;
        o.action = action;
        o.includeSubfolders = subfolders;
        return o;
    }

    // dir has to stay declared before source and dest: members are initialised in declaration
    // order and both paths are derived from it.
    qwtest::ScratchDir dir{"disperse"};
    std::string source = dir.Folder("night") + "/";
    std::string dest = dir.path() + "sorted/";
};

// In these cases the leading "e" goes only when prefixes are ignored and a capital follows: "eMyo"
// gives "Myo", while "e" and "em" stay whole. "..." is an ordinary folder name, but "." and ".."
// would step to another folder, and separators and control characters are refused.
TEST(DispersalNames, SpeciesCodesBecomeFolderNamesOnlyWhenTheyStayOneFolder) {
    struct Case {
        const char* code;
        bool ignorePrefixes;
        bool ok;
        const char* name;
    } cases[] = {
        {"Myo", false, true, "Myo"},     {"eMyo", true, true, "Myo"}, {"eMyo", false, true, "eMyo"},
        {"eM", true, true, "M"},         {"e", true, true, "e"},      {"em", true, true, "em"},
        {"Myo.d", false, true, "Myo.d"}, {"...", false, true, "..."}, {"", false, false, ""},
        {".", false, false, ""},         {"..", false, false, ""},    {"a/b", false, false, ""},
        {"/", false, false, ""},         {"a\\b", false, false, ""},  {"a\tb", false, false, ""},
        {"ab\x7f", false, false, ""},    {"x\x01", false, false, ""},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(FileDispersal::FolderNameForCode(c.code, c.ignorePrefixes, name), c.ok) << c.code;
        if (c.ok) {
            EXPECT_EQ(name, c.name) << c.code;
        }
    }
}

// The comparison has to work on resolved path components, not on text.
// "/d/sorted/Myo/../../x/a.zc" starts with the folder's text but resolves to "/d/x/a.zc", and
// "/d/sortedX" merely shares the leading letters. The folder itself does not count as inside.
TEST(DispersalNames, ATargetLiesInsideOnlyBelowTheFolder) {
    struct Case {
        const char* folder;
        const char* path;
        bool inside;
    } cases[] = {
        {"/d/sorted/", "/d/sorted/Myo/a.zc", true}, {"/d/sorted", "/d/sorted/./Myo/a.zc", true},
        {"/d/sorted/", "/d/sorted/../a.zc", false}, {"/d/sorted/", "/d/sorted/Myo/../../x/a.zc", false},
        {"/d/sorted/", "/d/sortedX/a.zc", false},   {"/d/sorted/", "/d/sorted/", false},
        {"/d/sorted/", "relative/a.zc", false},     {"/", "/a.zc", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDispersal::LiesInside(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

TEST_F(Dispersal, CopyPutsEachLabelledFileIntoEveryFolderOfItsCodes) {
    Recording("night/a.zc", "Myo,Pip");
    // 21 dots keep b's bytes different from a's, though both end up in Pip.
    Recording("night/b.zc", "Pip", 21);
    Recording("night/c.zc", "");
    Recording("night/deep/d.zc", "Nyc");

    FileDispersal job;
    Run(job, Options(DispersalOptions::kCopy));
    EXPECT_EQ(job.Files(), 2);  // a counted once for its two copies; c has no code
    // Counts source folders gone through, not species folders made: this run made Myo and Pip but
    // reports 1. With subfolders on, "night" and "night/deep" give 2.
    EXPECT_EQ(job.Folders(), 1);
    EXPECT_EQ(FilesBelow(dest), (std::set<std::string>{"Myo/a.zc", "Pip/a.zc", "Pip/b.zc"}));
    EXPECT_EQ(FilesBelow(source).size(), 4u);  // copies leave the sources

    Run(job, Options(DispersalOptions::kCopy, true));
    // Files() starts afresh with each Begin, so the two files of the first run are not added in.
    EXPECT_EQ(job.Files(), 1);  // only d is new: identical copies are left alone
    EXPECT_EQ(job.Folders(), 2);
    EXPECT_EQ(FilesBelow(dest), (std::set<std::string>{"Myo/a.zc", "Pip/a.zc", "Pip/b.zc", "Nyc/d.zc"}));
}

TEST_F(Dispersal, ADifferentFileOfTheSameNameGetsANumberedName) {
    Recording("night/a.zc", "Myo");
    FileDispersal job;
    Run(job, Options(DispersalOptions::kCopy));
    // Rewrites the source in place. The copy from the first run still holds the 20-dot version, so
    // the job can neither skip the file as identical nor overwrite what is there.
    Recording("night/a.zc", "Myo", 30);  // other bytes, same name
    Run(job, Options(DispersalOptions::kCopy));
    EXPECT_EQ(job.Files(), 1);
    EXPECT_EQ(FilesBelow(dest), (std::set<std::string>{"Myo/a.zc", "Myo/a_0001.zc"}));
}

// The source of a may go only after both its copies exist. A file without codes is copied nowhere,
// so deleting it would lose the recording.
TEST_F(Dispersal, MoveDeletesOnlyTheFilesCopiedSomewhere) {
    Recording("night/a.zc", "Myo,Pip");
    Recording("night/c.zc", "");
    FileDispersal job;
    Run(job, Options(DispersalOptions::kMove));
    EXPECT_EQ(job.Files(), 1);
    EXPECT_EQ(FilesBelow(dest), (std::set<std::string>{"Myo/a.zc", "Pip/a.zc"}));
    EXPECT_EQ(FilesBelow(source), (std::set<std::string>{"c.zc"}));
}

TEST_F(Dispersal, HostileCodesAreRefusedAndNothingLandsOutsideTheDestination) {
    // ".." and "." are species-label characters, so a header can hold them.
    Recording("night/a.zc", "..,.,Myo");
    // b has no usable code at all, so even a move must leave it in place, whereas a still goes to
    // Myo despite its two refused codes.
    Recording("night/b.zc", "..");
    // A species folder that links out of the destination is not used.
    const std::string outside = dir.Folder("outside");
    fs::create_directories(dest);
    fs::create_directory_symlink(outside, dest + "Pip");
    // "Pip" is a valid folder name; the refusal comes from where the existing folder leads, which
    // the name check alone cannot tell.
    Recording("night/c.zc", "Pip");

    FileDispersal job;
    Run(job, Options(DispersalOptions::kMove));
    EXPECT_EQ(job.Files(), 1);  // only a, into Myo
    EXPECT_EQ(FilesBelow(dest), (std::set<std::string>{"Myo/a.zc"}));
    EXPECT_TRUE(FilesBelow(outside).empty());
    // Looks at the whole scratch tree, since a ".." that got through would put a.zc beside
    // "sorted" and a "." would put it directly in "sorted".
    EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"sorted/Myo/a.zc", "night/b.zc", "night/c.zc"}));
    std::set<std::string> refused;
    for (const auto& r : job.RefusedCodes()) refused.insert(fs::path(r.path).filename().string() + ":" + r.code);
    EXPECT_EQ(refused, (std::set<std::string>{"a.zc:..", "a.zc:.", "b.zc:..", "c.zc:Pip"}));
}

TEST_F(Dispersal, ADestinationInsideTheSourceTreeIsNotDispersedIntoItself) {
    Recording("night/a.zc", "Myo");
    dest = source + "sorted/";
    FileDispersal job;
    Run(job, Options(DispersalOptions::kCopy, true));
    // The second run begins with sorted/Myo/a.zc already below the source, so a walk that included
    // the destination would meet the job's own copy.
    Run(job, Options(DispersalOptions::kCopy, true));
    EXPECT_EQ(FilesBelow(dest), (std::set<std::string>{"Myo/a.zc"}));
}

// Columns come in byte order, capitals first, which puts "eMyo" after "Pip". With prefixes
// ignored, "eMyo" and "Myo" share one column, so a.zc changes from {0, 1, 1} to {1, 1}. The
// unlabelled c.zc gets no record.
TEST_F(Dispersal, ListModeWritesOneColumnPerCodeAndOneRecordPerLabelledFile) {
    Recording("night/a.zc", "Pip,eMyo");
    Recording("night/b.zc", "Myo");
    Recording("night/c.zc", "");
    Recording("night/sub/d.zc", "Nyc");

    struct Case {
        bool ignorePrefixes;
        bool subfolders;
        std::vector<std::string> columns;
        std::vector<std::pair<std::string, std::vector<int>>> records;
    } cases[] = {
        {false, false, {"Myo", "Pip", "eMyo"}, {{"a.zc", {0, 1, 1}}, {"b.zc", {1, 0, 0}}}},
        {true, false, {"Myo", "Pip"}, {{"a.zc", {1, 1}}, {"b.zc", {1, 0}}}},
        {true, true, {"Myo", "Nyc", "Pip"}, {{"a.zc", {1, 0, 1}}, {"b.zc", {1, 0, 0}}, {"sub/d.zc", {0, 1, 0}}}},
    };
    for (const Case& c : cases) {
        DispersalOptions o = Options(DispersalOptions::kListFile, c.subfolders);
        o.ignorePrefixes = c.ignorePrefixes;
        FileDispersal job;
        Run(job, o);
        EXPECT_EQ(job.Files(), static_cast<int>(c.records.size()));
        // The list goes into the source folder, and its records hold paths relative to that root,
        // such as "sub/d.zc". Each case writes to the same name, so the list is read back before
        // the next run.
        ASSERT_EQ(job.ListPath(), source + "Sorted.vnl");
        VRfileVNL list;
        ASSERT_TRUE(list.OpenListForRead(job.ListPath()));
        EXPECT_EQ(list.GetRootPath(), source);
        std::vector<std::string> columns;
        for (int i = 0; i < list.GetFieldCount(); ++i) columns.push_back(list.GetFieldName(i));
        EXPECT_EQ(columns, c.columns);
        std::vector<std::pair<std::string, std::vector<int>>> records;
        while (list.ReadRecord() == 1) {
            std::vector<int> values;
            for (int i = 0; i < list.GetFieldCount(); ++i) values.push_back(list.GetFieldValue(i));
            records.emplace_back(list.GetPath(), values);
        }
        EXPECT_EQ(records, c.records);
        EXPECT_TRUE(dest.empty() || !fs::exists(dest));  // list mode copies nothing
    }
}

TEST_F(Dispersal, ListModeWithoutLabelledFilesLeavesOnlyTheHeadLines) {
    Recording("night/c.zc", "");
    FileDispersal job;
    Run(job, Options(DispersalOptions::kListFile));
    // Without any code there is no column line either, just the kind and root lines, both ending
    // in CR LF.
    const std::string text = qwtest::ReadFile(source + "Sorted.vnl");
    EXPECT_EQ(text, "Vireta List File\r\n!" + source + "\r\n");
}

TEST_F(Dispersal, AStoppedJobKeepsWhatItDidAndAMissingSourceIsRefused) {
    Recording("night/a.zc", "Myo");
    Recording("night/b.zc", "Myo", 21);
    FileDispersal job;
    // Steps are driven by hand because Run would go on to the end. One step handles a.zc, so b.zc
    // is still waiting when the job is stopped.
    ASSERT_TRUE(job.Begin(Options(DispersalOptions::kCopy)));
    EXPECT_TRUE(job.Step());
    job.Stop();
    EXPECT_FALSE(job.Running());
    EXPECT_FALSE(job.Step());
    EXPECT_EQ(FilesBelow(dest), (std::set<std::string>{"Myo/a.zc"}));

    DispersalOptions missing = Options(DispersalOptions::kCopy);
    missing.source = dir.path() + "nothing/";
    EXPECT_FALSE(job.Begin(missing));
    EXPECT_EQ(job.ErrorText(), "Cannot initialise FTM");
    DispersalOptions blocked = Options(DispersalOptions::kCopy);
    // A regular file stands where a parent folder would be needed, so the destination cannot be
    // created and Begin fails before any step.
    blocked.destination = dir.Write("plain") + "/sorted/";  // below a file
    EXPECT_FALSE(job.Begin(blocked));
    EXPECT_EQ(job.ErrorText(), "Cannot create the destination folder " + blocked.destination);
}

}  // namespace
