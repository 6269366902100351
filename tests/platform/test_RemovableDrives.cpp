/*
 * Checks which mounted file systems count as removable drives and whether a path lies on one. The
 * fixture writes a mount table and a small tree of disk entries into a scratch folder, then points
 * the sources at them, so the tests do not depend on the host's disks. The two sides are joined by
 * device numbers: a mount row names 8:17, and the entry whose dev file holds 8:17 tells which disk
 * it belongs to.
 */
#include "platform/RemovableDrives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using platform::RemovableDrive;
using platform::RemovableDrives;
using platform::RemovableDriveSources;

// A machine in a folder: a fixed disk (root), a USB card reader with a card
// (two partitions, one mounted under a name with a blank), a built-in SD slot
// (says not removable, but its device is an SD card), an eMMC chip (fixed),
// a stick mounted and then covered by a mount of the fixed disk, and a tmpfs.
class RemovableDrivesTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Made canonical so that a link in the temporary path cannot make the expected roots
        // differ from resolved ones.
        root = fs::canonical(dir.path()).string() + "/";
        for (const char* f : {"media/FENNICK 1", "media/SDSLOT", "media/emmc", "media/stick", "run"}) dir.Folder(f);
        Disk("sda", "0", "", "8:0", {{"sda1", "8:1"}});
        Disk("sdb", "1", "", "8:16", {{"sdb1", "8:17"}, {"sdb2", "8:18"}});
        Disk("mmcblk0", "0", "SD", "179:0", {{"mmcblk0p1", "179:1"}});
        Disk("mmcblk1", "0", "MMC", "179:32", {{"mmcblk1p1", "179:33"}});
        Disk("sdc", "1", "", "8:32", {});
        // In FENNICK\0401 the escape takes three octal digits, 040 for the blank, and the 1 after
        // it belongs to the name. Row 44 mounts over row 43 at the same place, so the fixed disk
        // hides the stick. The damaged line and the relative mount point must be passed over
        // without losing the good rows.
        dir.Write("mountinfo",
                  "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "40 22 8:17 / " +
                      root +
                      "media/FENNICK\\0401 rw,nosuid shared:7 - vfat /dev/sdb1 rw\n"
                      "41 22 179:1 / " +
                      root +
                      "media/SDSLOT rw - exfat /dev/mmcblk0p1 rw\n"
                      "42 22 179:33 / " +
                      root +
                      "media/emmc rw - ext4 /dev/mmcblk1p1 rw\n"
                      "43 22 8:32 / " +
                      root +
                      "media/stick rw - vfat /dev/sdc rw\n"
                      "44 22 8:1 / " +
                      root +
                      "media/stick rw - ext4 /dev/sda1 rw\n"
                      "45 22 0:45 / " +
                      root +
                      "run rw,nosuid - tmpfs tmpfs rw\n"
                      "a damaged line\n"
                      "46 22 8:18 / relative rw - vfat /dev/sdb2 rw\n");
        sources.mountInfo = root + "mountinfo";
        sources.sysBlock = root + "sys/block/";
    }
    // Writes one disk entry with its partitions as subfolders. An empty type leaves device/type
    // out, and an empty list of parts describes a disk that is mounted whole, as sdc is.
    void Disk(const std::string& disk, const std::string& removable, const std::string& type,
              const std::string& numbers, std::initializer_list<std::pair<std::string, std::string>> parts) {
        const std::string d = "sys/block/" + disk + "/";
        dir.Write(d + "removable", removable + "\n");
        dir.Write(d + "dev", numbers + "\n");
        if (!type.empty()) dir.Write(d + "device/type", type + "\n");
        for (const auto& [name, n] : parts) {
            dir.Write(d + name + "/partition", "1\n");
            dir.Write(d + name + "/dev", n + "\n");
        }
    }

    qwtest::ScratchDir dir;
    std::string root;
    RemovableDriveSources sources;
};

TEST_F(RemovableDrivesTable, ListsTheMountedRemovableDrivesOnly) {
    const auto drives = RemovableDrives::Mounted(sources);
    // Two of the rows remain. sda1 and the eMMC chip are fixed, the stick is covered, the tmpfs
    // has no disk entry, and sdb2 has a relative mount point although its disk is removable.
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].root, root + "media/FENNICK 1/");
    EXPECT_EQ(drives[0].device, "/dev/sdb1");
    EXPECT_EQ(drives[0].fileSystem, "vfat");
    EXPECT_EQ(drives[0].name, "FENNICK 1");
    EXPECT_EQ(drives[1].root, root + "media/SDSLOT/");
    EXPECT_EQ(drives[1].name, "SDSLOT");
}

TEST_F(RemovableDrivesTable, TellsWhetherAPathLiesOnARemovableDrive) {
    dir.Folder("media/FENNICK 1/log");
    // The link itself lies on the fixed disk, so the answer is right only if the path is resolved
    // before it is matched to a mount.
    fs::create_directory_symlink(root + "media/FENNICK 1", root + "cardlink");
    const struct {
        std::string path;
        bool removable;
    } cases[] = {
        {root + "media/FENNICK 1/", true},
        {root + "media/FENNICK 1/log/x.csv", true},  // a file not there: its folder decides
        {root + "cardlink/log", true},               // through a link
        {root + "media/SDSLOT", true},
        {root + "media/emmc/", false},
        {root + "media/stick/", false},  // covered by a fixed disk's mount
        {root + "run/", false},
        {root, false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(RemovableDrives::IsOnRemovable(c.path, sources), c.removable) << c.path;
}

TEST_F(RemovableDrivesTable, NoMountTableNoDrives) {
    sources.mountInfo = root + "missing";
    EXPECT_TRUE(RemovableDrives::Mounted(sources).empty());
    EXPECT_FALSE(RemovableDrives::IsOnRemovable(root + "media/FENNICK 1/", sources));
    sources.mountInfo = root + "mountinfo";
    // With the table back but no disk entries, no mount can be shown to be removable, so the list
    // stays empty.
    sources.sysBlock = root + "nosys/";
    EXPECT_TRUE(RemovableDrives::Mounted(sources).empty());
}

}  // namespace
