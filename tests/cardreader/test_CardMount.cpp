// The card writers refuse a device that the mount table lists as mounted
// (itself or a partition of it) or that another block device uses: writing
// sectors under a mounted file system corrupts it. The tests give an image
// file, a mount table and sysfs entries of their own; nothing is mounted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cardreader/CardEraser.h"
#include "cardreader/CardInitialiser.h"
#include "cardreader/CardMount.h"
#include "cardreader/SamplingStrategy.h"
#include "cardreader/SamplingTableWriter.h"
#include "tests/support/CardImage.h"
#include "tests/support/FakeBlockDevices.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::CardSector;

// A mount table line of /proc/self/mountinfo with `source` mounted on
// `point` (blanks written as the table writes them, "\040").
std::string MountLine(const std::string& source, const std::string& point) {
    return "36 25 7:0 / " + point + " rw,relatime shared:1 - ext4 " + source + " rw\n";
}

struct CardWriter {
    const char* what;
    // Writes the card at path; the message it ends with.
    std::function<std::string(const std::string& path, const platform::VolumeSources& mounts)> write;
};

const card::CardTimeFields kMountTimes{0x00030507u, 0x06000000u, 0x12000000u, -300};

const CardWriter kCardWriters[] = {
    {"Set",
     [](const std::string& path, const platform::VolumeSources& mounts) {
         return CardEraser::SetTimes(path, kMountTimes, mounts).message;
     }},
    {"Erase",
     [](const std::string& path, const platform::VolumeSources& mounts) {
         std::atomic<int> stop{0};
         return CardEraser::Erase(path, kMountTimes, stop, {}, mounts).message;
     }},
    {"Initialise CF",
     [](const std::string& path, const platform::VolumeSources& mounts) {
         std::uint8_t s0[512];
         CardInitialiser::BuildSignature(s0, 64, {});
         std::atomic<int> stop{0};
         const std::string root = path.substr(0, path.size() - std::string("DATA.DAT").size());
         return CardInitialiser::Write(root, s0, 64, 0, stop, {}, mounts).message;
     }},
    {"Sampling tables",
     [](const std::string& path, const platform::VolumeSources& mounts) {
         SamplingStrategy s;
         s.SetTotalPreset(SamplingStrategy::kTodayOnly);
         s.SetSessionPreset(1);
         s.SetCapacity(1000);
         std::string error;
         return WriteSamplingTables(path, 16897, 0, s, error, mounts) ? std::string("written") : error;
     }},
};

}  // namespace

TEST(CardMount, WritersRefuseAMountedDevice) {
    for (const CardWriter& w : kCardWriters) {
        SCOPED_TRACE(w.what);
        qwtest::ScratchDir dir;
        const std::string path = dir.File("DATA.DAT");
        qwtest::WriteCardImage(path, {CardSector::Signature(3), CardSector::Data(1), CardSector()});
        const std::vector<std::uint8_t> before = qwtest::ReadBytes(path);
        platform::VolumeSources mounts;
        mounts.sysDevBlock = dir.path() + "none/";
        mounts.mountInfo = dir.Write("mountinfo", MountLine("/dev/sda2", "/") + MountLine(path, "/mnt/card\\040one"));
        EXPECT_EQ(w.write(path, mounts), path + " is mounted on /mnt/card one - unmount it first");
        EXPECT_EQ(qwtest::ReadBytes(path), before);
    }
}

TEST(CardMount, PartitionsAndOtherDevices) {
    qwtest::ScratchDir dir;
    const std::string disk = dir.Write("mmcblk0"), sd = dir.Write("sdb");
    const struct {
        const char* path;
        std::string source;
        bool mounted;
    } cases[] = {
        {"mmcblk0", dir.path() + "mmcblk0p1", true},
        {"mmcblk0", dir.path() + "mmcblk01", false},
        {"sdb", dir.path() + "sdb2", true},
        {"sdb", dir.path() + "sdbx", false},
        {"sdb", dir.path() + "sdc1", false},
        {"sdb", "/elsewhere/sdb1", false},
        {"sdb", "tmpfs", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        platform::VolumeSources mounts;
        mounts.sysDevBlock = dir.path() + "none/";
        mounts.mountInfo = dir.Write("mountinfo", MountLine(c.source, "/media/card"));
        EXPECT_EQ(card::InUseRefusal(dir.path() + c.path, mounts).empty(), !c.mounted);
    }
    // A partition given, its whole disk mounted.
    platform::VolumeSources mounts;
    mounts.mountInfo = dir.Write("mountinfo", MountLine(sd, "/media/card"));
    EXPECT_FALSE(card::InUseRefusal(dir.Write("sdb1"), mounts).empty());
}

// A card device whose file system is mounted through a loop device over it
// (or over a region of it, as a partition is), an image file that a mounted
// loop device reads, a card device that device mapper holds: each writer
// refuses and leaves every byte. The card's node is named DATA.DAT so that
// Initialise CF, which writes that name, gets it too.
TEST(CardMount, WritersRefuseACardThatAStackedDeviceUses) {
    using qwtest::FakeBlockDevices;
    const struct {
        const char* what;
        bool device;  // the card is a device with its entry in sysfs, else an image file
        std::function<void(FakeBlockDevices& m, const std::string& card)> stack;
        std::string refusal;  // after the card's path; '@' stands for the device folder
    } cases[] = {
        {"a loop device over the card device, mounted", true,
         [](FakeBlockDevices& m, const std::string& card) { m.Mount(m.Loop("loop1", card), "/mnt/card"); },
         " is mounted on /mnt/card through @loop1 - unmount it first"},
        {"the card image of a mounted loop device", false,
         [](FakeBlockDevices& m, const std::string& card) { m.Mount(m.Loop("loop0", card), "/mnt/image"); },
         " is mounted on /mnt/image through @loop0 - unmount it first"},
        {"a loop device over the card loop device's image at 1 MiB, mounted", true,
         [](FakeBlockDevices& m, const std::string&) {
             const std::string image = m.Image("card.img");
             m.BackLoop("DATA.DAT", image);
             m.Mount(m.Loop("loop1", image, 1 << 20), "/mnt/part");
         },
         " is mounted on /mnt/part through @loop1 - unmount it first"},
        {"a second loop device over the card loop device's whole image, mounted", true,
         [](FakeBlockDevices& m, const std::string&) {
             const std::string image = m.Image("card.img");
             m.BackLoop("DATA.DAT", image);
             m.Mount(m.Loop("loop1", image), "/mnt/image");
         },
         " is mounted on /mnt/image through @loop1 - unmount it first"},
        {"a second loop device over the card loop device's image, deleted since, mounted", true,
         [](FakeBlockDevices& m, const std::string&) {
             const std::string image = m.Image("card.img");
             m.BackLoop("DATA.DAT", image);
             m.Mount(m.Loop("loop1", image), "/mnt/image");
             std::filesystem::remove(image);
             m.ShowBacking("DATA.DAT", image + " (deleted)");
             m.ShowBacking("loop1", image + " (deleted)");
         },
         " is mounted on /mnt/image through @loop1 - unmount it first"},
        {"device mapper on a partition of the card device", true,
         [](FakeBlockDevices& m, const std::string&) {
             m.Partition("DATA.DAT", "DATA.DAT1");
             m.Device("dm-0");
             m.Hold("DATA.DAT1", "dm-0");
         },
         " is in use by @dm-0 - free it first"},
    };
    for (const CardWriter& w : kCardWriters) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(w.what) + ", " + c.what);
            qwtest::ScratchDir dir;
            FakeBlockDevices machine(dir);
            const std::string path = c.device ? machine.Device("DATA.DAT") : machine.Node("DATA.DAT");
            qwtest::WriteCardImage(path, {CardSector::Signature(3), CardSector::Data(1), CardSector()});
            const std::vector<std::uint8_t> before = qwtest::ReadBytes(path);
            c.stack(machine, path);
            std::string refusal = c.refusal;
            refusal.replace(refusal.find('@'), 1, machine.Node(""));
            EXPECT_EQ(w.write(path, machine.Sources()), path + refusal);
            EXPECT_EQ(qwtest::ReadBytes(path), before);
        }
    }
}

// Two loop devices over one image file share the bytes where their spans
// (offset, size limit) meet: the other one is a user of the card where it
// overlaps the card's span, mounted or not, and only there. The file is
// the same by device and inode as the kernel holds them, whatever name
// sysfs prints for it (one with a line break, one whose file is deleted or
// hidden since). Where the kernel does not answer, the name stands in, and
// a name that does not lead to the file leaves the file unknown: refused.
TEST(CardMount, LoopDevicesOverOneFile) {
    using qwtest::FakeBlockDevices;
    constexpr std::uint64_t kMiB = 1 << 20;
    const struct {
        const char* what;
        // Makes the card and what else the machine holds; returns the card.
        std::function<std::string(FakeBlockDevices& m, const std::string& image)> setup;
        std::string refusal;  // after the card's path, '@' for the device folder; empty: not in use
    } cases[] = {
        {"the other one mounted at 1 MiB",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Mount(m.Loop("loop1", image, kMiB), "/mnt/part");
             return m.Loop("loop0", image);
         },
         " is mounted on /mnt/part through @loop1 - unmount it first"},
        {"the other one held, not mounted",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Loop("loop1", image, kMiB);
             return m.Loop("loop0", image);
         },
         " is in use by @loop1 - free it first"},
        {"a partition of the other one mounted",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Loop("loop1", image);
             m.Mount(m.Partition("loop1", "loop1p1", 2048, 2048), "/mnt/part");
             return m.Loop("loop0", image, kMiB);
         },
         " is mounted on /mnt/part through @loop1 - unmount it first"},
        {"the card's span ends where the other's begins",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Mount(m.Loop("loop1", image, kMiB), "/mnt/part");
             return m.Loop("loop0", image, 0, kMiB);
         },
         ""},
        {"the other's span ends where the card's begins",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Mount(m.Loop("loop1", image, 0, kMiB), "/mnt/head");
             return m.Loop("loop0", image, kMiB);
         },
         ""},
        {"the other's span ends a sector into the card's",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Mount(m.Loop("loop1", image, 0, kMiB + 512), "/mnt/head");
             return m.Loop("loop0", image, kMiB);
         },
         " is mounted on /mnt/head through @loop1 - unmount it first"},
        {"the other one over another file",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Mount(m.Loop("loop1", m.Image("other.img")), "/mnt/other");
             return m.Loop("loop0", image);
         },
         ""},
        {"the other one over a hard link of the file",
         [](FakeBlockDevices& m, const std::string& image) {
             const std::string link = image + ".link";
             std::filesystem::create_hard_link(image, link);
             m.Mount(m.Loop("loop1", link, kMiB), "/mnt/part");
             return m.Loop("loop0", image);
         },
         " is mounted on /mnt/part through @loop1 - unmount it first"},
        {"a partition of a loop device, the other one over its bytes",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Loop("loop0", image);
             m.Mount(m.Loop("loop1", image, kMiB + 4096, 4096), "/mnt/part");
             return m.Partition("loop0", "loop0p1", 2048, 2048);
         },
         " is mounted on /mnt/part through @loop1 - unmount it first"},
        {"a partition of a loop device, the other one past its bytes",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Loop("loop0", image);
             m.Mount(m.Loop("loop1", image, 2 * kMiB), "/mnt/part");
             return m.Partition("loop0", "loop0p1", 2048, 2048);
         },
         ""},
        {"the image file itself",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Mount(m.Loop("loop1", image, kMiB), "/mnt/part");
             return image;
         },
         " is mounted on /mnt/part through @loop1 - unmount it first"},
        {"the other one mounted, the file deleted since",
         [](FakeBlockDevices& m, const std::string& image) {
             const std::string card = m.Loop("loop0", image);
             m.Mount(m.Loop("loop1", image), "/mnt/image");
             std::filesystem::remove(image);
             m.ShowBacking("loop0", image + " (deleted)");
             m.ShowBacking("loop1", image + " (deleted)");
             return card;
         },
         " is mounted on /mnt/image through @loop1 - unmount it first"},
        {"the other one mounted, a line break in the file's name",
         [](FakeBlockDevices& m, const std::string&) {
             const std::string image = m.Image("card\n.img");
             m.Mount(m.Loop("loop1", image), "/mnt/image");
             return m.Loop("loop0", image);
         },
         " is mounted on /mnt/image through @loop1 - unmount it first"},
        {"the other one mounted, the file's folder covered since (its name finds nothing)",
         [](FakeBlockDevices& m, const std::string& image) {
             const std::string card = m.Loop("loop0", image);
             m.Mount(m.Loop("loop1", image), "/mnt/image");
             std::filesystem::rename(image, image + ".covered");
             return card;
         },
         " is mounted on /mnt/image through @loop1 - unmount it first"},
        {"the image file itself, a line break in its name",
         [](FakeBlockDevices& m, const std::string&) {
             const std::string image = m.Image("card\n.img");
             m.Mount(m.Loop("loop1", image), "/mnt/image");
             return image;
         },
         " is mounted on /mnt/image through @loop1 - unmount it first"},
        {"the kernel not answering for the other one, a line break in the file's name",
         [](FakeBlockDevices& m, const std::string&) {
             const std::string image = m.Image("card\n.img");
             m.Mount(m.Loop("loop1", image), "/mnt/image");
             m.Unanswering("loop1");
             return m.Loop("loop0", image);
         },
         " is mounted on /mnt/image through @loop1 - unmount it first"},
        {"the kernel not answering for the other one, its file deleted and another made at its name",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Loop("loop1", m.Image("old.img"));
             m.Unanswering("loop1");
             m.ShowBacking("loop1", image + " (deleted)");
             return m.Loop("loop0", image);
         },
         " is in use by @loop1 - free it first"},
        {"the kernel not answering for the other one, over another file",
         [](FakeBlockDevices& m, const std::string& image) {
             m.Mount(m.Loop("loop1", m.Image("other.img")), "/mnt/other");
             m.Unanswering("loop1");
             return m.Loop("loop0", image);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qwtest::ScratchDir dir;
        FakeBlockDevices machine(dir);
        const std::string card = c.setup(machine, machine.Image("card.img"));
        std::string refusal = c.refusal;
        if (!refusal.empty()) refusal = card + refusal.replace(refusal.find('@'), 1, machine.Node(""));
        EXPECT_EQ(card::InUseRefusal(card, machine.Sources()), refusal);
    }
}

// A block device that something has claimed - as the kernel claims one with
// a file system mounted on it - is refused on the device's own word: the
// writers open it with O_EXCL. The test claims a loop device that has no
// backing file (nothing can be read or written through it) and is skipped
// where it can open none (no loop devices, no permission).
TEST(CardMount, WritersOpenADeviceExclusively) {
    int claim = -1;
    std::string device;
    for (int n = 0; n < 8 && claim < 0; ++n) {
        device = "/dev/loop" + std::to_string(n);
        std::error_code ec;
        if (std::filesystem::exists("/sys/block/loop" + std::to_string(n) + "/loop", ec))
            continue;  // in use: someone's
        claim = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    }
    if (claim < 0) GTEST_SKIP() << "no free loop device can be claimed here";
    for (const CardWriter& w : kCardWriters) {
        if (std::string(w.what) != "Set" && std::string(w.what) != "Erase")
            continue;  // Initialise CF writes a file; the sampling tables read the card first
        SCOPED_TRACE(w.what);
        EXPECT_EQ(w.write(device, {}), device + " is in use - free it first");
    }
    ::close(claim);
}

namespace {

// This thread in a mount namespace of its own while the object lives: what
// is mounted there is no other process's to see, and goes with the
// namespace should the test die.
class PrivateMounts {
public:
    PrivateMounts() : home_(::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC)) {
        unshared_ = home_ >= 0 && ::unshare(CLONE_NEWNS) == 0;
        ok_ = unshared_ && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    ~PrivateMounts() {
        if (unshared_) ::setns(home_, CLONE_NEWNS);
        if (home_ >= 0) ::close(home_);
    }
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;
    bool Ok() const { return ok_; }

private:
    int home_;
    bool unshared_ = false, ok_ = false;
};

// Loop devices over files and mounts in a scratch folder, all undone when
// it goes: unmounted last first, then the loop devices let go (they are
// set to free themselves once nothing holds them), then the folder removed.
class LoopMachine {
public:
    LoopMachine() = default;
    LoopMachine(const LoopMachine&) = delete;
    LoopMachine& operator=(const LoopMachine&) = delete;
    ~LoopMachine() {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
        for (const int fd : loops_) ::close(fd);
    }

    // A free loop device over the file; its node, empty when none could be
    // had. Another process may take the free one first: a new one is made.
    std::string Attach(const std::string& file) {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int backing = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        std::string node;
        for (int attempt = 0; attempt < 8 && node.empty() && control >= 0 && backing >= 0; ++attempt) {
            const int n = attempt == 0 ? ::ioctl(control, LOOP_CTL_GET_FREE) : ::ioctl(control, LOOP_CTL_ADD, -1);
            if (n < 0) continue;
            const std::string path = "/dev/loop" + std::to_string(n);
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            loop_config config{};
            config.fd = static_cast<std::uint32_t>(backing);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (fd >= 0 && ::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
                loops_.push_back(fd);
                node = path;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        if (backing >= 0) ::close(backing);
        if (control >= 0) ::close(control);
        return node;
    }
    bool Mount(const std::string& source, const std::string& point, const char* type) {
        if (::mount(source.c_str(), point.c_str(), type, 0, nullptr) != 0) return false;
        mounts_.push_back(point);
        return true;
    }

    qwtest::ScratchDir dir;  // goes after what is mounted in it

private:
    std::vector<int> loops_;
    std::vector<std::string> mounts_;
};

}  // namespace

// The machine's own loop devices: a card loop device whose twin (a second
// loop device over the same file) has a file system mounted, or the file
// itself given, after the name sysfs prints for the file has stopped
// leading to it. The gate refuses, and Set with it, whatever the name. Run
// as root only, in a mount namespace of its own; skipped where loop
// devices, ext4 or mkfs.ext4 are missing.
TEST(CardMount, TwinLoopDevicesOnThisMachine) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices are made by root only";
    if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.ext4 not installed";
    qwtest::ScratchDir templates;
    const std::string ext4 = templates.Write("ext4.img", std::string(4 << 20, '\0'));
    if (std::system(("mkfs.ext4 -q -F " + ext4 + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mkfs.ext4 cannot make a file system here";
    PrivateMounts ns;
    if (!ns.Ok()) GTEST_SKIP() << "no mount namespace of its own here";

    enum class After { kNothing, kDelete, kCover };
    const struct {
        const char* what;
        std::string name;  // of the image in the scratch folder
        After after;
        bool fileGiven;  // the card is the image file, else the card loop device
    } forms[] = {
        {"the image deleted after attaching", "card.img", After::kDelete, false},
        {"a line break in the image's name", "card\n.img", After::kNothing, false},
        {"the image's folder covered by another mount", "under/card.img", After::kCover, false},
        {"the image file given, a line break in its name", "card\n.img", After::kNothing, true},
    };
    platform::VolumeSources sources;
    sources.mountInfo = "/proc/thread-self/mountinfo";  // this thread's namespace
    for (const auto& f : forms) {
        SCOPED_TRACE(f.what);
        LoopMachine machine;
        const std::string root = std::filesystem::canonical(machine.dir.path()).string() + "/";
        const std::string image = machine.dir.File(f.name);
        std::filesystem::copy_file(ext4, image);
        const std::string card = machine.Attach(image), twin = machine.Attach(image);
        if (card.empty() || twin.empty()) GTEST_SKIP() << "no loop devices to be had here";
        // The kernel's word for the file is stat's, the device encoded alike.
        platform::LoopStatus status;
        struct stat st {};
        ASSERT_EQ(platform::AskLoopDevice(card, status), 0);
        ASSERT_EQ(::stat(image.c_str(), &st), 0);
        EXPECT_EQ(status.device, st.st_dev);
        EXPECT_EQ(status.inode, st.st_ino);
        machine.dir.Folder("mnt");
        if (!machine.Mount(twin, root + "mnt", "ext4")) GTEST_SKIP() << "ext4 cannot be mounted here";
        if (f.after == After::kDelete) std::filesystem::remove(image);
        if (f.after == After::kCover) {
            ASSERT_TRUE(machine.Mount("tmpfs", root + "under", "tmpfs"));
        }

        const std::string given = f.fileGiven ? image : card;
        const std::string refusal = given + " is mounted on " + root + "mnt through " + twin + " - unmount it first";
        EXPECT_EQ(card::InUseRefusal(given, sources), refusal);
        EXPECT_EQ(CardEraser::SetTimes(given, kMountTimes, sources).message, refusal);
    }
}
