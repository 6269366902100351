// The measure-file subsampler's run: a readable input gives an output with
// the measure file's first line; an output that is the input is refused
// and the input survives.
#include "tools/VmlSubsampling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/VRfileVML.h"
#include "formats/VRfilterResult.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

std::string WriteMeasures(const std::string& path)
{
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

TEST(VmlSubsampling, RunsAndRefusesItsOwnInput)
{
    qwtest::ScratchDir dir;
    const std::string input = dir.File("site_VML.txt");
    const std::string before = WriteMeasures(input);
    const std::string firstLine = before.substr(0, before.find('\n') + 1);
    ASSERT_EQ(firstLine.rfind("Vireta Measurements File", 0), 0u);
    ASSERT_NE(before, firstLine);

    EXPECT_EQ(VmlSubsampling::Run(input, dir.File("out_VML.txt")), 1);
    EXPECT_EQ(qwtest::ReadFile(dir.File("out_VML.txt")), firstLine);

    // The same file, by its own name, through a link and by another spelling.
    std::filesystem::create_symlink(input, dir.File("link_VML.txt"));
    for (const std::string& out : {input, dir.File("link_VML.txt"), dir.path() + "./site_VML.txt"}) {
        EXPECT_EQ(VmlSubsampling::Run(input, out), -1) << out;
        EXPECT_EQ(qwtest::ReadFile(input), before);
    }

    EXPECT_EQ(VmlSubsampling::Run(dir.File("missing_VML.txt"), dir.File("o_VML.txt")), 0);
    EXPECT_EQ(VmlSubsampling::Run(dir.Write("x.txt", "not measures\n"), dir.File("o_VML.txt")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("o_VML.txt")));
}
