// The measure-file subsampler's run: up to the chosen number of records of
// each folder, spread over the folder; an output that is the input is
// refused and the input survives.
#include "tools/VmlSubsampling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/VRfileVML.h"
#include "formats/VRfilterResult.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

std::string WriteMeasures(const std::string& path) {
    VRfileVML out;
    EXPECT_EQ(out.OpenForWrite(path), 1);
    EXPECT_EQ(out.WriteHeader("/data/bats/"), 1);
    out.SetFileName("a.zc");
    VRfilterResult r;
    EXPECT_EQ(out.WriteRecord(r), 1);
    EXPECT_TRUE(out.Close());
    return qwtest::ReadFile(path);
}

}  // namespace

TEST(VmlSubsampling, RunsAndRefusesItsOwnInput) {
    qwtest::ScratchDir dir;
    const std::string input = dir.File("site_VML.txt");
    const std::string before = WriteMeasures(input);

    EXPECT_EQ(VmlSubsampling::Run(input, dir.File("out_VML.txt"), 5), 1);
    EXPECT_EQ(qwtest::ReadFile(dir.File("out_VML.txt")), before);  // one record: copied as it was

    // The same file, by its own name, through a link and by another spelling.
    std::filesystem::create_symlink(input, dir.File("link_VML.txt"));
    for (const std::string& out : {input, dir.File("link_VML.txt"), dir.path() + "./site_VML.txt"}) {
        EXPECT_EQ(VmlSubsampling::Run(input, out, 5), -1) << out;
        EXPECT_EQ(qwtest::ReadFile(input), before);
    }

    EXPECT_EQ(VmlSubsampling::Run(dir.File("missing_VML.txt"), dir.File("o_VML.txt"), 5), 0);
    EXPECT_EQ(VmlSubsampling::Run(dir.Write("x.txt", "not measures\n"), dir.File("o_VML.txt"), 5), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("o_VML.txt")));
}

// Folders of 7, 2 and 0 records, 3 per folder: the first folder gives 3
// spread over its 7 (the 1st, 3rd and 5th), the second both, each under its
// own heading with the values it had.
TEST(VmlSubsampling, CopiesTheChosenNumberPerFolderSpreadOverIt) {
    qwtest::ScratchDir dir;
    const std::string input = dir.File("night_VML.txt");
    {
        VRfileVML out;
        ASSERT_EQ(out.OpenForWrite(input), 1);
        const std::pair<const char*, int> folders[] = {{"/bats/n1/", 7}, {"/bats/n2/", 2}, {"/bats/n3/", 0}};
        for (const auto& [folder, n] : folders) {
            ASSERT_EQ(out.WriteHeader(folder), 1);
            for (int i = 0; i < n; ++i) {
                out.SetFileName("r" + std::to_string(i) + ".zc");
                VRfilterResult r;
                r.st = i;
                r.Fmax = 40000000 + 1000000 * i;  // 40 kHz + i
                r.Dur = 1500 + i * 10;
                ASSERT_EQ(out.WriteRecord(r), 1);
            }
        }
        ASSERT_TRUE(out.Close());
    }
    const struct {
        int perFolder;
        std::vector<std::string> want;  // folder|name|st|Fmax
        int copied;
    } cases[] = {
        {3,
         {"/bats/n1/|r0.zc|0|40000000", "/bats/n1/|r2.zc|2|42000000", "/bats/n1/|r4.zc|4|44000000",
          "/bats/n2/|r0.zc|0|40000000", "/bats/n2/|r1.zc|1|41000000"},
         5},
        {1, {"/bats/n1/|r0.zc|0|40000000", "/bats/n2/|r0.zc|0|40000000"}, 2},
        {0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perFolder);
        VmlSubsampling::Counts counts;
        const std::string output = dir.File("sub_VML.txt");
        ASSERT_EQ(VmlSubsampling::Run(input, output, c.perFolder, &counts), 1);
        EXPECT_EQ(counts.folders, 2);
        EXPECT_EQ(counts.records, 9);
        EXPECT_EQ(counts.copied, c.copied);
        VRfileVML in;
        ASSERT_EQ(in.OpenForRead(output), 1);
        std::vector<std::string> got;
        for (VRfilterResult r; in.ReadRecord(r) == 1;) {
            got.push_back(in.GetFolder() + "|" + VRfiletext::TrimWhite(r.FileName) + "|" + std::to_string(r.st) + "|" +
                          std::to_string(r.Fmax));
            EXPECT_EQ(r.Dur, 1500 + r.st * 10);
        }
        EXPECT_EQ(got, c.want);
    }
}
