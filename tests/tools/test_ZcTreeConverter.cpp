#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/PathString.h"
#include "formats/ViretaFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/tools/ZcFixtures.h"
#include "tools/ZcTreeConverter.h"

namespace fs = std::filesystem;
using zcfix::WriteCalls;

namespace {

std::vector<std::string> FilesBelow(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

struct Tool {
    std::atomic<int> cancel{0};
    std::vector<ZcTreeConverter::Counters> reports;
    ZcTreeConverter conv{cancel, [this](const ZcTreeConverter::Counters& c) { reports.push_back(c); }};
};

}  // namespace

TEST(ZcNames, BetweenTheTwoForms) {
    struct Case {
        const char* from;
        const char* dotZc;
        const char* oldStyle;
    } cases[] = {
        {"/a/site7.05#", "site7_05.zc", "site7.00#"},      {"/a/name_05.zc", "name_05_zc.zc", "name.05#"},
        {"/a/name.zc", "name_zc.zc", "name.00#"},          {"/a/name_123.zc", "name_123_zc.zc", "name_123.00#"},
        {"/a/a_b_123.zc", "a_b_123_zc.zc", "a_b_123.00#"}, {"/a/x_Q!.zc", "x_Q!_zc.zc", "x.Q!#"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZcTreeConverter::MakeDotZcName(c.from), c.dotZc) << c.from;
        EXPECT_EQ(ZcTreeConverter::MakeOldStyleName(c.from), c.oldStyle) << c.from;
    }
}

// Renaming a tree both ways; a name that is taken by another recording is
// never replaced.
TEST(ZcTreeConverter, RenamesATreeAndNeverReplacesARecording) {
    qwtest::ScratchDir dir("zcren");
    const std::string src = dir.path();
    WriteCalls(src + "n1/site.05#", 1, 200);
    WriteCalls(src + "n1/deep/site.06#", 1, 300);
    WriteCalls(src + "other_07.zc", 1, 400);
    dir.Write("UPPER.ZC", qwtest::ReadFile(src + "other_07.zc"));
    dir.Write("notes.txt", "keep");
    Tool t;
    ASSERT_TRUE(t.conv.ConvertTree(src, src, true, false, false)) << t.conv.GetErrorText();
    EXPECT_EQ(FilesBelow(src), (std::vector<std::string>{"UPPER.ZC", "n1/deep/site_06.zc", "n1/site_05.zc", "notes.txt",
                                                         "other_07.zc"}));
    EXPECT_EQ(t.conv.GetCounters().files, 4);
    EXPECT_EQ(t.conv.GetCounters().made, 4);  // files already in the form count too
    ASSERT_FALSE(t.reports.empty());

    ASSERT_TRUE(t.conv.ConvertTree(src, src, false, true, false)) << t.conv.GetErrorText();
    // "ZC" in capitals is not the exact "zc" the renaming looks for.
    EXPECT_EQ(FilesBelow(src),
              (std::vector<std::string>{"UPPER.ZC", "n1/deep/site.06#", "n1/site.05#", "notes.txt", "other.07#"}));

    // A different recording holds the new name: the run stops, both stay.
    const std::string mine = src + "n1/site_05.zc";
    WriteCalls(mine, 1, 700);
    const std::string before = qwtest::ReadFile(mine), source = qwtest::ReadFile(src + "n1/site.05#");
    EXPECT_FALSE(t.conv.ConvertTree(src, src, true, false, false));
    EXPECT_NE(t.conv.GetErrorText().find("different recording"), std::string::npos) << t.conv.GetErrorText();
    EXPECT_EQ(qwtest::ReadFile(mine), before);
    EXPECT_EQ(qwtest::ReadFile(src + "n1/site.05#"), source);
    // The same recording under both names: one is kept.
    fs::remove(mine);
    fs::copy_file(src + "n1/site.05#", mine);
    EXPECT_TRUE(t.conv.RenameToConvention(src + "n1/site.05#", true, false)) << t.conv.GetErrorText();
    EXPECT_FALSE(fs::exists(src + "n1/site.05#"));
    EXPECT_EQ(qwtest::ReadFile(mine), source);
}

// Stripping copies the tree: recordings without an extra header block as
// they are, those with one re-encoded without it; every copy gets the new
// naming; the source stays untouched.
TEST(ZcTreeConverter, StripCopiesWithoutExtraBlocks) {
    qwtest::ScratchDir dir("zcstrip");
    const std::string src = dir.Folder("src") + "/", out = dir.Folder("src_Stripped") + "/";
    WriteCalls(src + "plain.05#", 2, 200);
    WriteCalls(src + "sub/guano.07#", 2, 200, "GUANO|Version:1.0\nNote:x\n");
    dir.Write("src/junk.08#", "not a recording");
    const std::vector<std::string> sourceFiles = FilesBelow(src);
    Tool t;
    ASSERT_TRUE(t.conv.ConvertTree(src, out, true, false, true)) << t.conv.GetErrorText();
    EXPECT_EQ(FilesBelow(src), sourceFiles);
    const std::vector<std::string> outputs = FilesBelow(out);
    EXPECT_EQ(qwtest::ReadFile(out + "plain_05.zc"), qwtest::ReadFile(src + "plain.05#"));
    EXPECT_EQ(qwtest::ReadFile(out + "junk_08.zc"), "not a recording");
    int reencoded = 0;
    for (const std::string& f : outputs)
        if (f.rfind("sub/", 0) == 0) {
            ++reencoded;
            ViretaFile z;
            ASSERT_TRUE(z.Load(out + f)) << f;
            EXPECT_TRUE(z.GetGuanoText().empty());
            EXPECT_EQ(PathString(f).GetExtension(), "zc");
        }
    EXPECT_GE(reencoded, 1);
    EXPECT_EQ(t.conv.GetCounters().folders, 2);
    EXPECT_EQ(t.conv.GetCounters().made, int(outputs.size()));
}

// The oversized-file fixer cuts a 40 s recording into files the program
// can show, copies what it cannot re-encode, leaves out what it cannot
// read, and keeps extra header blocks.
TEST(ZcTreeConverter, SplitCutsLongRecordings) {
    qwtest::ScratchDir dir("zcsplit");
    const std::string src = dir.Folder("src") + "/", out = dir.Folder("src_Fixed") + "/";
    WriteCalls(src + "long.05#", 40, 500, "GUANO|Version:1.0\nNote:x\n");
    dir.Write("src/odd.06#", "not a recording");
    fs::create_directory(src + "dir.07#");  // a folder is no file to copy
    Tool t;
    ASSERT_TRUE(t.conv.SplitTree(src, out)) << t.conv.GetErrorText();
    EXPECT_EQ(qwtest::ReadFile(out + "odd.06#"), "not a recording");
    int pieces = 0, points = 0;
    for (const std::string& f : FilesBelow(out)) {
        if (f == "odd.06#") continue;
        ViretaFile z;
        ASSERT_TRUE(z.Load(out + f)) << f;
        EXPECT_LT(z.GetDuration(), 15000000);
        EXPECT_FALSE(z.GetGuanoText().empty());
        ++pieces;
        points += z.GetPointCount();
    }
    EXPECT_GE(pieces, 3);
    EXPECT_GE(points, 80 * 20);  // every call's dots are in one of the pieces
    EXPECT_EQ(t.conv.GetCounters().made, pieces + 1);
}

// Stop ends a run after the current file.
TEST(ZcTreeConverter, StopEndsTheRun) {
    qwtest::ScratchDir dir("zcstop");
    for (const char* n : {"a.05#", "b.05#", "c.05#"}) WriteCalls(dir.path() + n, 1, 200);
    Tool t;
    t.cancel = 1;
    EXPECT_FALSE(t.conv.ConvertTree(dir.path(), dir.path(), true, false, false));
    EXPECT_EQ(t.conv.GetCounters().files, 1);
    EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"a_05.zc", "b.05#", "c.05#"}));
    EXPECT_FALSE(t.conv.ConvertTree(dir.path() + "missing/", dir.path(), true, false, false));
    EXPECT_EQ(t.conv.GetErrorText(), "invalid startpath");
}

// The old-format fixer leaves current files and what it cannot read alone.
TEST(ZcTreeConverter, OldFormatFixerLeavesOthersAlone) {
    qwtest::ScratchDir dir("zcold");
    WriteCalls(dir.path() + "new.05#", 1, 200);
    dir.Write("bad.06#", "not a recording");
    dir.Write("readme.txt", "x");
    const std::string before = qwtest::ReadFile(dir.path() + "new.05#");
    ZcTreeConverter::OldFormatCounts n;
    std::vector<std::string> seen;
    EXPECT_TRUE(ZcTreeConverter::FixOldFormats(dir.path(), n, [&](const auto&, const std::string& name) {
        seen.push_back(name);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"bad.06#", "new.05#"}));
    EXPECT_EQ(n.found, 2);
    EXPECT_EQ(n.failed, 1);
    EXPECT_EQ(n.fixed, 0);
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "new.05#"), before);
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "bad.06#"), "not a recording");
    EXPECT_FALSE(ZcTreeConverter::FixOldFormats(dir.path(), n, [](const auto&, const std::string&) { return false; }));
}
