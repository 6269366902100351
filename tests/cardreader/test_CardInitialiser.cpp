/*
 * Checks how a card is sized, vetted, signed and filled, first rule by rule and then in one full
 * run on a FAT16 image. The full run follows the order a real job needs: volume check, space
 * check, sector count and reserve from the free bytes, signature sector, then the write. The
 * sector count ties these steps together, since it goes into the signature, sets the length of
 * DATA.DAT and appears in the closing message. The remaining tests cover a stop part way through
 * and a DATA.DAT that cannot be opened. Files go into scratch folders, so no real card is touched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cardreader/CardInitialiser.h"
#include "cardreader/SignatureSector.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using V = CardInitialiser::VolumeFacts;
// Being 64 bits wide keeps products such as 257 * 1024 * kMB from overflowing.
constexpr std::uint64_t kMB = 1 << 20;

// Besides the reserve, each uncapped count leaves out a further 2304 sectors: 60'000 - 2048 - 2304
// = 55'648, and 4000 would go negative, so it gives 0. At the cap, 8'388'600 sectors plus the
// signature sector make 4'294'963'712 bytes, just under 2^32. A positive limit counts 2048 sectors
// to the megabyte, so 100 gives 204'800, and fractions work too.
TEST(CardInitialiser, SectorCountLeavesTheReserveAndStaysBelowFourGigabytes) {
    const struct {
        std::uint64_t freeSectors;
        double limitMb;
        std::uint32_t n;
    } cases[] = {
        {3'900'000, 0, 3'864'928},         // 2 GB card: reserve 32 768
        {60'000, 0, 55'648},               // 32 MB card: reserve 2048
        {1'048'576, 0, 1'048'576 - 4352},  // exactly 512 MB free: the small reserve
        {125'000'000, 0, 8'388'600},       // 64 GB card: capped
        {3'900'000, 100, 204'800},         // -d100
        {3'900'000, 0.5, 1024},
        {3'900'000, -3, 3'864'928},  // a limit of 0 or less changes nothing
        {4000, 0, 0},                // never below 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardInitialiser::SectorCount(c.freeSectors * 512, c.limitMb), c.n) << c.freeSectors;
}

TEST(CardInitialiser, ChecksRefuseWhatCannotBeACard) {
    qwtest::ScratchDir dir;
    // In order: removable, free space known, sector size, total bytes, free bytes. Each row below
    // spoils one of these facts, so its message shows which check refused.
    const V good{true, true, 512, 2000 * kMB, 1900 * kMB};
    EXPECT_FALSE(CardInitialiser::CheckVolume(good).refused());
    EXPECT_FALSE(CardInitialiser::CheckSpace(good, dir.path()).refused());

    const struct {
        V v;
        const char* message;
    } volumes[] = {
        {{false, true, 512, 2000 * kMB, 1900 * kMB}, "ERROR - Drive not removable"},
        {{true, false, 0, 0, 0}, "ERROR - cannot get free space (1)"},
        {{true, true, 4096, 2000 * kMB, 1900 * kMB}, "ERROR - illegal Disk sector size"},
        {{true, true, 512, 15 * kMB, 15 * kMB}, "ERROR - illegal Disk Drive size"},
        {{true, true, 512, 257 * 1024 * kMB, kMB}, "ERROR - illegal Disk Drive size"},
    };
    for (const auto& c : volumes) EXPECT_EQ(CardInitialiser::CheckVolume(c.v).message, c.message);

    // The total size is acceptable here and only the free bytes are too few, which CheckVolume
    // does not look at in its 257 GB row.
    EXPECT_EQ(CardInitialiser::CheckSpace({true, true, 512, 2000 * kMB, 15 * kMB}, dir.path()).message,
              "ERROR - Insufficient free space");
    // This folder alone still counts as an empty card; the next file added is what brings the
    // refusal.
    dir.Folder("System Volume Information");
    EXPECT_FALSE(CardInitialiser::CheckSpace(good, dir.path()).refused());
    dir.Write("old.txt");
    const auto refusal = CardInitialiser::CheckSpace(good, dir.path());
    EXPECT_EQ(refusal.message, "ERROR - CF card not empty");
    EXPECT_EQ(refusal.box, "ERROR\nThe CF card contains data.\nFormat card before initialisation.\n");
    // A folder that cannot be listed counts as not empty, so a wrong path is never taken for a
    // blank card.
    EXPECT_FALSE(CardInitialiser::IsCardRootEmpty(dir.path() + "missing/"));
}

TEST(CardInitialiser, SignatureSectorCarriesCountAndTimesButNoZone) {
    std::uint8_t s[512];
    // The three times have distinct bytes so that the checks below show place and byte order. They
    // are stored low byte first from offset 36: 0x00010203 puts 0x03 at 36, 0x06000000 puts 0x06
    // at 43, and 0x12000000 puts 0x12 at 47. The -300 must leave no trace, so the bytes from 49 on
    // stay blanks.
    CardInitialiser::BuildSignature(s, 55'648, {0x00010203u, 0x06000000u, 0x12000000u, -300});
    EXPECT_TRUE(card::HasFullSignature(s));
    const card::SignatureSector f = card::SignatureSector::Read(s);
    EXPECT_EQ(f.sectorCount, 55'648u);
    EXPECT_EQ(f.madeCount, 55'648u);
    EXPECT_EQ(s[36], 0x03);
    EXPECT_EQ(s[43], 0x06);
    EXPECT_EQ(s[47], 0x12);
    EXPECT_EQ(s[48], 1);
    for (int i : {49, 50, 51, 56, 57, 58, 511}) EXPECT_EQ(s[i], 0x20) << i;
}

// Error output is merged in and a nonzero status is appended, so a comparison with "ok\n" fails on
// any trouble and prints the tool's own words.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int status = ::pclose(p);
        if (status != 0) out += "\n(exit " + std::to_string(status) + ")";
    }
    return out;
}

// A card formatted with mkfs.vfat, measured and filled as Initialise CF does,
// the files put onto it with mtools: they must fit the free space the card
// reports, and the file system must stay sound.
TEST(CardInitialiser, FillsAFreshVfatCardAndLeavesItSound) {
    // The shell returns nonzero when any one of the three tools is missing, and the test is then
    // skipped, not failed.
    if (std::system(
            "command -v mkfs.vfat >/dev/null && command -v fsck.vfat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "dosfstools or mtools missing (scripts/install-deps.sh installs them)";
    qwtest::ScratchDir dir;
    const std::string image = dir.path() + "card.img";
    ASSERT_EQ(Shell("truncate -s 20M '" + image + "' && mkfs.vfat -F 16 -n CARD '" + image + "' >/dev/null && echo ok"),
              "ok\n");
    const std::string listing = Shell("mdir -i '" + image + "' ::");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listing, m, std::regex(R"(([\d ]+) bytes free)"))) << listing;
    // mdir groups the digits with blanks, which the pattern lets through; they must go before
    // stoull, which would stop at the first one.
    std::string digits;
    for (char ch : m[1].str())
        if (ch != ' ') digits += ch;
    const V facts{true, true, 512, 20 * kMB, std::stoull(digits)};
    ASSERT_FALSE(CardInitialiser::CheckVolume(facts).refused());
    // Write joins file names straight onto the root, so the trailing slash is needed.
    const std::string root = dir.Folder("root") + "/";
    ASSERT_FALSE(CardInitialiser::CheckSpace(facts, root).refused());

    const std::uint32_t n = CardInitialiser::SectorCount(facts.freeBytes, 0);
    const std::uint32_t reserve = CardInitialiser::ReserveSectors(facts.freeBytes);
    EXPECT_EQ(reserve, 2048u);
    // The count is worked out again from the image's own free space, tying the fixed 2304 and the
    // reserve to a real file system.
    EXPECT_EQ(n, facts.freeBytes / 512 - 2304 - 2048);
    std::uint8_t s0[512];
    CardInitialiser::BuildSignature(s0, n, {});
    std::atomic<int> stop{0};
    std::vector<std::string> progress;
    const CardInitialiser::Result r =
        CardInitialiser::Write(root, s0, n, reserve, stop, [&](const std::string& t) { progress.push_back(t); });
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.written, n);
    EXPECT_EQ(r.message, "Done: " + std::to_string(n) + " free sectors written");
    // Fatal on purpose: front() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "Free Sector       1024 written\n");
    EXPECT_EQ(qwtest::FilesIn(root), (std::vector<std::string>{"Backup.log", "DATA.DAT", "log"}));
    EXPECT_TRUE(qwtest::FilesIn(root + "log").empty());
    EXPECT_EQ(qwtest::ReadFile(root + "Backup.log"), std::string(32, ' '));

    const std::string i = " -i '" + image + "' ";
    // mtools works on the image directly, so no mount or root rights are needed. DATA.DAT goes
    // first, and mcopy fails if the computed size does not fit.
    ASSERT_EQ(Shell("mcopy" + i + "'" + root + "DATA.DAT' ::DATA.DAT && mmd" + i + "::log && mcopy" + i + "'" + root +
                    "Backup.log' ::Backup.log && echo ok"),
              "ok\n");
    // With -n fsck only reads; it exits nonzero on errors, so "sound" is printed only for an
    // intact file system.
    EXPECT_EQ(Shell("fsck.vfat -n '" + image + "' >/dev/null && echo sound"), "sound\n");
    const std::string copy = dir.path() + "back.dat";
    ASSERT_EQ(Shell("mcopy" + i + "::DATA.DAT '" + copy + "' && echo ok"), "ok\n");
    const auto bytes = qwtest::ReadBytes(copy);
    // One sector more than n, because the signature sector stands ahead of the n blank ones.
    ASSERT_EQ(bytes.size(), (std::size_t{n} + 1) * 512);
    EXPECT_TRUE(std::equal(s0, s0 + 512, bytes.begin()));
    EXPECT_EQ(std::count(bytes.begin() + 512, bytes.end(), 0x20), static_cast<long>(n) * 512);
    EXPECT_NE(Shell("mdir -b" + i + "::"), "");
}

TEST(CardInitialiser, StopLeavesAShortFileAndNoLogFolder) {
    qwtest::ScratchDir dir;
    std::uint8_t s0[512];
    // The 1000 only goes into the signature; how much is written follows the 5000 passed to Write.
    CardInitialiser::BuildSignature(s0, 1000, {});
    std::atomic<int> stop{0};
    int calls = 0;
    const CardInitialiser::Result r = CardInitialiser::Write(dir.path(), s0, 5000, 2048, stop, [&](const std::string&) {
        // Progress comes every 1024 sectors, so the second call falls at 2048. Write sees the stop
        // before the next sector goes out, leaving 1 + 2048 sectors. That 2048 is two progress
        // steps, not the reserve argument.
        if (++calls == 2) stop = 1;
    });
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.message, "Aborted by user - card cannot be used");
    EXPECT_EQ(r.box, "Aborted by user\nCard cannot be used");
    EXPECT_EQ(qwtest::ReadBytes(dir.path() + "DATA.DAT").size(), (1 + 2048) * 512u);
    EXPECT_EQ(qwtest::FilesIn(dir.path()), std::vector<std::string>{"DATA.DAT"});
}

// A DATA.DAT that cannot be made is named, with the reason, and whatever
// stands at the name is left as it was.
TEST(CardInitialiser, WriteThatCannotOpenNamesTheFileAndWhy) {
    // Both link rows expect the same reason, although the second link leads to a good file: a link
    // at this name is refused, not followed.
    const struct {
        const char* what;
        std::function<void(const std::string& path)> make;  // puts something at the card's DATA.DAT
        std::string reason;
    } cases[] = {
        {"a link to itself", [](const std::string& path) { std::filesystem::create_symlink(path, path); },
         ": Too many levels of symbolic links"},
        {"a link to a file", [](const std::string& path) { std::filesystem::create_symlink(path + ".old", path); },
         ": Too many levels of symbolic links"},
        {"a write-protected file",
         [](const std::string& path) {
             // The content has to be written before the permissions drop to read-only.
             qwtest::WriteFile(path, "old");
             std::filesystem::permissions(path, std::filesystem::perms::owner_read);
         },
         ": Permission denied"},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         " is not a regular file"},
    };
    std::uint8_t s0[512] = {};
    std::atomic<int> stop{0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "a write-protected file" && ::geteuid() == 0) continue;  // root writes anyway
        qwtest::ScratchDir dir;
        const std::string path = dir.path() + "DATA.DAT";
        // Made in each case, as the target of the link row; it has to exist before the link is
        // tried, so that a write through the link would show in its content.
        qwtest::WriteFile(path + ".old", "old");
        c.make(path);
        EXPECT_EQ(CardInitialiser::Write(dir.path(), s0, 10, 2048, stop, {}).message,
                  "ERROR - can't open output file - " + path + c.reason);
        EXPECT_EQ(qwtest::ReadFile(path + ".old"), "old");
    }
    // With the folder itself missing, the open fails the same way and no folder is created for it.
    EXPECT_EQ(CardInitialiser::Write("/nonexistent-card-root/", s0, 10, 2048, stop, {}).message,
              "ERROR - can't open output file - /nonexistent-card-root/DATA.DAT: No such file or directory");
}

}  // namespace
