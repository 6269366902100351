/*
 * Checks two questions about storage: which mounted volume a path lies on, with its disk's
 * properties, and what is using a device or image file. The first is tested with a mount table and
 * sysfs tree written into a scratch folder: the table gives the mount, its device numbers lead
 * through a link to the disk, and sizes come from the real file system. The second builds a small
 * machine of fake devices for each case. The last test uses the host's own tables.
 */
#include "platform/Volume.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/FakeBlockDevices.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using platform::Volume;
using platform::VolumeSources;

// A machine in a folder: a mount table, the sysfs entries of three disks
// (a fixed one, a card reader with a card, a whole-disk volume with 4096-byte
// sectors) and the folders mounted from them.
class VolumeTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Made canonical, since mount points in the table are compared with resolved paths; a link
        // in the temporary path would otherwise keep them from matching.
        root = fs::canonical(dir.path()).string() + "/";
        dir.Folder("media/card one/DCIM");
        dir.Folder("media/card one2");
        dir.Write("media/card one/DATA.DAT", std::string(4 * 512, '\xff'));  // a small card image
        dir.Folder("big");
        dir.Folder("run");
        Disk("sda", "0", "512", "sda1", "8:1");
        Disk("sdb", "1", "512", "sdb1", "8:17");
        Disk("sdc", "0", "4096", "", "8:32");
        // Rows 42 and 43 mount at the same folder, so the later one must win. The damaged line at
        // the end must not spoil the rows before it.
        dir.Write("mountinfo",
                  "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "40 22 8:17 / " +
                      Escaped(root + "media/card one") +
                      " rw,nosuid shared:7 - vfat /dev/sdb1 rw,fmask=0022\n"
                      "41 22 8:32 / " +
                      root +
                      "big rw - ext4 /dev/sdc rw\n"
                      "42 22 0:45 / " +
                      root +
                      "run rw,nosuid - tmpfs tmpfs rw\n"
                      "43 22 0:46 / " +
                      root +
                      "run rw - tmpfs second rw\n"
                      "a damaged line\n");
        sources.mountInfo = root + "mountinfo";
        sources.sysDevBlock = root + "sys/dev/block/";
    }
    // A disk with its "removable" and sector size, and optionally one
    // partition; dev/block/<numbers> links to the device holding the volume.
    void Disk(const std::string& disk, const std::string& removable, const std::string& sector,
              const std::string& partition, const std::string& numbers) {
        // The removable flag and the sector size belong to the disk, not to its partition. For
        // 8:17 the link leads to sdb/sdb1, where the partition file tells the reader to look one
        // folder up for them; for 8:32 it leads to the disk itself.
        const std::string d = "sys/devices/" + disk + "/";
        dir.Write(d + "removable", removable + "\n");
        dir.Write(d + "queue/logical_block_size", sector + "\n");
        // Relative to the folder of the link: from sys/dev/block, two steps up reach sys, so the
        // tree works wherever the scratch folder lies.
        std::string target = "../../devices/" + disk;
        if (!partition.empty()) {
            dir.Write(d + partition + "/partition", "1\n");
            target += "/" + partition;
        }
        // The folder must exist before the link is made in it, as creating a link makes no parent
        // folders.
        dir.Folder("sys/dev/block");
        fs::create_directory_symlink(target, root + "sys/dev/block/" + numbers);
    }
    // Writes blanks as the mount table does, in octal, because a raw blank would end the field.
    static std::string Escaped(const std::string& path) {
        std::string out;
        for (char c : path) out += c == ' ' ? std::string("\\040") : std::string(1, c);
        return out;
    }

    qwtest::ScratchDir dir;
    std::string root;
    VolumeSources sources;
};

TEST_F(VolumeTable, FindsTheMountAndItsDisk) {
    // Paths and mount roots are relative to the scratch root, apart from "/", which means the real
    // root.
    struct Case {
        std::string path;
        std::string mountRoot;
        std::string device;
        bool removable;
        std::uint32_t sector;
    };
    const Case cases[] = {
        {"media/card one/DCIM", "media/card one/", "/dev/sdb1", true, 512},
        {"media/card one/DATA.DAT", "media/card one/", "/dev/sdb1", true, 512},
        {"media/card one/DCIM/DATA.DAT", "media/card one/", "/dev/sdb1", true, 512},  // not made yet
        {"media/card one", "media/card one/", "/dev/sdb1", true, 512},
        {"media/card one2", "/", "/dev/sda1", false, 512},  // a longer name is another folder
        {"big/x/y.dat", "big/", "/dev/sdc", false, 4096},   // a whole disk, no partition
        {"run", "run/", "second", false, 0},                // the later mount covers the earlier
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Volume v = Volume::Of(root + c.path, sources);
        // Paths not made yet still give a valid volume, so a caller can ask before creating a
        // file.
        ASSERT_TRUE(v.IsValid()) << v.Error();
        EXPECT_EQ(v.MountRoot(), c.mountRoot == "/" ? "/" : root + c.mountRoot);
        EXPECT_EQ(v.Device(), c.device);
        EXPECT_EQ(v.IsRemovable(), c.removable);
        // The tmpfs has no entry under dev/block, so its sector size is 0 and must not be used as
        // a divisor.
        EXPECT_EQ(v.SectorBytes(), c.sector);
    }
    const Volume card = Volume::Of(root + "media/card one/DCIM", sources);
    EXPECT_EQ(card.FileSystem(), "vfat");
    // The word struct is needed because statvfs is also the name of the function.
    struct statvfs st {};
    ASSERT_EQ(::statvfs((root + "media/card one").c_str(), &st), 0);
    // f_blocks counts units of f_frsize, not of f_bsize, which is the cluster size checked below.
    EXPECT_EQ(card.TotalBytes(), std::uint64_t(st.f_blocks) * st.f_frsize);
    EXPECT_GT(card.TotalBytes(), 0u);
    // Only compared with the total, as other programs may change the free space between two calls.
    EXPECT_LE(card.FreeBytes(), card.TotalBytes());
    EXPECT_EQ(card.ClusterBytes(), st.f_bsize);
}

TEST_F(VolumeTable, FailuresSayWhy) {
    VolumeSources noTable = sources;
    noTable.mountInfo = root + "missing";
    EXPECT_NE(Volume::Of(root + "big", noTable).Error().find("mount table"), std::string::npos);

    // This table has no row for "/", so the media folder lies under no mount at all; with a root
    // row every absolute path would find one.
    dir.Write("only-big", "41 22 8:32 / " + root + "big rw - ext4 /dev/sdc rw\n");
    VolumeSources partial = sources;
    partial.mountInfo = root + "only-big";
    const Volume none = Volume::Of(root + "media", partial);
    EXPECT_FALSE(none.IsValid());
    EXPECT_NE(none.Error().find("No mounted volume"), std::string::npos);
}

// What uses a device or an image file: a file system on it, on a partition
// of it, or on a device stacked on it (a loop device over it or over a
// region of it, a device-mapper or md device holding it or a partition of
// it, and so on up the stack); a stacked device holds it also unmounted.
TEST(Volume, UseOfSeesDevicesStackedOnIt) {
    using qwtest::FakeBlockDevices;
    struct Case {
        const char* what;
        // Builds the devices for one case and returns the path to ask about, which may be a whole
        // disk, a partition, a loop device or the image file.
        std::function<std::string(FakeBlockDevices& m, const std::string& image)> make;  // the path asked about
        // Empty when nothing is mounted from it, even if another device holds it.
        std::string mountPoint;
        // The device stacked directly on the one asked about, empty when it is used directly or
        // not at all.
        std::string through;  // a device's name
    };
    const Case cases[] = {
        {"nothing on it", [](FakeBlockDevices& m, const std::string&) { return m.Device("sdb"); }, "", ""},
        {"mounted itself",
         [](FakeBlockDevices& m, const std::string&) {
             m.Mount(m.Device("sdb"), "/media/card");
             return m.Node("sdb");
         },
         "/media/card", ""},
        {"a loop device on it, mounted",
         [](FakeBlockDevices& m, const std::string&) {
             // The calls nest from the bottom of the stack up: sdb is made, loop1 is put on it,
             // and loop1 is mounted.
             m.Mount(m.Loop("loop1", m.Device("sdb")), "/mnt/img");
             return m.Node("sdb");
         },
         "/mnt/img", "loop1"},
        {"a loop device over a region of a loop device, mounted",
         [](FakeBlockDevices& m, const std::string& image) {
             // The question is about loop0 in the middle of the stack, so the answer looks up to
             // loop1 and not down to the image.
             m.Mount(m.Loop("loop1", m.Loop("loop0", image)), "/mnt/part");
             return m.Node("loop0");
         },
         "/mnt/part", "loop1"},
        {"the backing file of a mounted loop device",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Mount(m.Loop("loop0", image), "/mnt/img");
             return image;
         },
         "/mnt/img", "loop0"},
        {"the backing file of a loop device not mounted",
         [](FakeBlockDevices& m, const std::string& image) {
             // Nothing is mounted, but the loop device still holds the file. A caller that tests
             // only mountPoint would take the image for unused.
             m.Loop("loop0", image);
             return image;
         },
         "", "loop0"},
        {"a file no loop device is backed by",
         [](FakeBlockDevices& m, const std::string& image) {
             // A loop device exists but is backed by another file, so its mere presence must not
             // count.
             m.Loop("loop0", m.Image("other.img"));
             return image;
         },
         "", ""},
        {"a partition of a loop device mounted",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Loop("loop2", image);
             // The mount is on the partition loop2p1, yet the answer names loop2, the device that
             // sits on the image.
             m.Mount(m.Partition("loop2", "loop2p1"), "/mnt/p1");
             return image;
         },
         "/mnt/p1", "loop2"},
        {"device mapper on a partition of it, mounted",
         [](FakeBlockDevices& m, const std::string&) {
             m.Device("sdb");
             m.Partition("sdb", "sdb1");
             m.Mount(m.Device("dm-0"), "/home");
             // The holder is recorded on the partition, so a question about the whole disk has to
             // look through its partitions too.
             m.Hold("sdb1", "dm-0");
             return m.Node("sdb");
         },
         "/home", "dm-0"},
        {"held by md, not mounted",
         [](FakeBlockDevices& m, const std::string&) {
             m.Device("sdb");
             m.Device("md0");
             m.Hold("sdb", "md0");
             return m.Node("sdb");
         },
         "", "md0"},
        {"a loop device on device mapper on it, mounted",
         [](FakeBlockDevices& m, const std::string&) {
             m.Device("sdb");
             m.Hold("sdb", "dm-1");
             // The mount is two levels up, on loop3, but through names dm-1, the first step from
             // sdb towards it.
             m.Mount(m.Loop("loop3", m.Device("dm-1")), "/mnt/deep");
             // md0 also holds sdb but leads to no mount; the holder that does is the one reported.
             m.Device("md0");
             m.Hold("sdb", "md0");
             return m.Node("sdb");
         },
         "/mnt/deep", "dm-1"},
        {"a partition given, a loop device on its disk",
         [](FakeBlockDevices& m, const std::string&) {
             // The loop device covers the whole disk and so the partition as well, which makes the
             // partition in use.
             m.Loop("loop4", m.Device("sdb"));
             return m.Partition("sdb", "sdb1");
         },
         "", "loop4"},
        {"a partition given, another partition held",
         [](FakeBlockDevices& m, const std::string&) {
             m.Device("sdb");
             m.Partition("sdb", "sdb2");
             m.Device("dm-0");
             // Only the sibling sdb2 is held. It shares no sectors with sdb1, so sdb1 is free.
             m.Hold("sdb2", "dm-0");
             return m.Partition("sdb", "sdb1");
         },
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder and machine for each case keep the devices of one from showing up in the
        // next.
        qwtest::ScratchDir dir;
        FakeBlockDevices machine(dir);
        const std::string path = c.make(machine, dir.Write("card.img"));
        const platform::DeviceUse use = Volume::UseOf(path, machine.Sources());
        EXPECT_EQ(use.mountPoint, c.mountPoint);
        // The table gives a bare name, but UseOf answers with the device's path, so the name is
        // turned into one before comparing.
        EXPECT_EQ(use.through, c.through.empty() ? "" : machine.Node(c.through));
    }
}

TEST(Volume, TheRealMachineAnswers) {
    // Without sources the host's own tables are read, so only facts that hold on any machine are
    // checked.
    const Volume v = Volume::Of(fs::temp_directory_path().string());
    ASSERT_TRUE(v.IsValid()) << v.Error();
    EXPECT_EQ(v.MountRoot().back(), '/');
    EXPECT_GT(v.TotalBytes(), 0u);
    // Each escape is a backslash and three octal digits: \040 gives a blank and \134 a backslash,
    // which is not decoded again with the c after it. The last \0 has too few digits and stays as
    // it is.
    EXPECT_EQ(Volume::DecodeMountField("/media/a\\040b\\134c\\0"), "/media/a b\\c\\0");
}

}  // namespace
