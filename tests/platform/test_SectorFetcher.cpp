/*
 * Checks reading an image file sector by sector, telling whether a path is the opened image, and
 * listing card readers that hold a card. Images carry their own sector numbers, so a sector served
 * from the wrong offset is noticed at once. Fetch sets the position and Next moves on from it;
 * both return null when there is nothing to serve.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SectorFetcher.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using platform::SectorFetcher;

// An image whose sector n holds n in its first four bytes.
std::string NumberedImage(const qwtest::ScratchDir& dir, std::uint32_t sectors, std::size_t extraBytes = 0) {
    // The filler 0xAA differs from zero, and extraBytes can leave a partial sector at the end. The
    // number goes in low byte first.
    std::vector<std::uint8_t> b(std::size_t{sectors} * 512 + extraBytes, 0xAA);
    for (std::uint32_t n = 0; n < sectors; ++n)
        for (int i = 0; i < 4; ++i)
            b[std::size_t{n} * 512 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    const std::string path = dir.path() + "card.img";
    qwtest::WriteBytes(path, b);
    return path;
}

// Only the top byte needs the cast: shifted by 24 as an int, a value from 0x80 up would reach the
// sign bit.
std::uint32_t Number(const std::uint8_t* s) {
    return s[0] | s[1] << 8 | s[2] << 16 | static_cast<std::uint32_t>(s[3]) << 24;
}

TEST(SectorFetcher, ServesEverySectorInOrderAcrossWindows) {
    qwtest::ScratchDir dir;
    // Two full windows and 7 sectors more make the read cross two window edges and end in a partly
    // filled window.
    const std::uint32_t total = 2 * SectorFetcher::kWindowSectors + 7;
    SectorFetcher f;
    ASSERT_EQ(f.Open(NumberedImage(dir, total, 100)), 1);  // a partial last sector is not a sector
    ASSERT_TRUE(f.IsUsable());
    EXPECT_EQ(f.TotalSectors(), total);
    EXPECT_EQ(f.BytesPerSector(), 512u);
    const std::uint8_t* s = f.Fetch(0);
    std::uint32_t n = 0;
    for (; s; s = f.Next(), ++n) {
        ASSERT_EQ(Number(s), n);
        ASSERT_EQ(f.Position(), n);
    }
    EXPECT_EQ(n, total);
    EXPECT_EQ(f.Fetch(total), nullptr);
    ASSERT_NE(f.Fetch(total - 1), nullptr);
    // Fetch moved the position to the last sector, so Next has nowhere to go.
    EXPECT_EQ(f.Next(), nullptr);
    // Back into an earlier window.
    ASSERT_NE(f.Fetch(5), nullptr);
    EXPECT_EQ(Number(f.Fetch(5)), 5u);
    f.Close();
    EXPECT_EQ(f.Fetch(0), nullptr);
    EXPECT_EQ(f.TotalSectors(), 0u);
}

TEST(SectorFetcher, RefusesWhatIsNoVolume) {
    qwtest::ScratchDir dir;
    SectorFetcher f;
    EXPECT_EQ(f.Open(dir.path() + "missing.img"), -1);
    EXPECT_NE(f.Error().find("open() failed"), std::string::npos) << f.Error();
    EXPECT_EQ(f.Open(dir.path()), -1);
    EXPECT_FALSE(f.IsUsable());
    EXPECT_EQ(f.Next(), nullptr);
}

TEST(SectorFetcher, HoldsTheImageItselfOnly) {
    qwtest::ScratchDir dir;
    const std::string image = NumberedImage(dir, 10);
    SectorFetcher f;
    EXPECT_FALSE(f.Holds(image));
    ASSERT_EQ(f.Open(image), 1);
    EXPECT_TRUE(f.Holds(image));
    // Another spelling of the same file counts, while a copy with equal bytes does not: the file's
    // identity decides, not its name or content.
    EXPECT_TRUE(f.Holds(dir.path() + "./card.img"));
    EXPECT_FALSE(f.Holds(dir.path() + "other.dat"));
    EXPECT_FALSE(f.Holds(dir.Write("copy.img", qwtest::ReadFile(image))));
}

TEST(SectorFetcher, ListsRemovableDisksWithACard) {
    qwtest::ScratchDir dir;
    auto disk = [&](const std::string& name, const char* removable, const char* block, const char* size) {
        dir.Write("block/" + name + "/removable", std::string(removable) + "\n");
        dir.Write("block/" + name + "/queue/logical_block_size", std::string(block) + "\n");
        dir.Write("block/" + name + "/size", std::string(size) + "\n");
    };
    // The size is in units of 512 bytes, so 2048 of them make a megabyte and 3905536 / 2048 =
    // 1907. sde differs from this disk only in its 4096-byte blocks and is left out.
    disk("sdc", "1", "512", "3905536");    // 1907 MB card
    disk("sda", "0", "512", "100000000");  // fixed disk
    disk("sdd", "1", "512", "0");          // reader slot without a card
    disk("sde", "1", "4096", "3905536");
    disk("sdb", "1", "512", "2048");
    const auto list = platform::ListRemovableDisks(dir.path() + "block/");
    ASSERT_EQ(list.size(), 2u);
    // sdb comes first although it was written last, so the list is ordered by name and not by
    // creation.
    EXPECT_EQ(list[0].device, "/dev/sdb");
    EXPECT_EQ(list[0].megabytes, 1u);
    EXPECT_EQ(list[1].device, "/dev/sdc");
    EXPECT_EQ(list[1].megabytes, 1907u);
}

}  // namespace
