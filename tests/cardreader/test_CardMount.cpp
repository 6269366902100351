// The card writers refuse a device that the mount table lists as mounted
// (itself or a partition of it): writing sectors under a mounted file
// system corrupts it. The tests give an image file and a mount table of
// their own; nothing is mounted.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "cardreader/CardEraser.h"
#include "cardreader/CardInitialiser.h"
#include "cardreader/CardMount.h"
#include "cardreader/SamplingStrategy.h"
#include "cardreader/SamplingTableWriter.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::CardSector;

// A mount table line of /proc/self/mountinfo with `source` mounted on
// `point` (blanks written as the table writes them, "\040").
std::string MountLine(const std::string& source, const std::string& point)
{
    return "36 25 7:0 / " + point + " rw,relatime shared:1 - ext4 " + source + " rw\n";
}

struct CardWriter {
    const char* what;
    // Writes the card at path; the message it ends with.
    std::function<std::string(const std::string& path, const platform::VolumeSources& mounts)> write;
};

const card::CardTimeFields kMountTimes{0x00030507u, 0x06000000u, 0x12000000u, -300};

const CardWriter kCardWriters[] = {
    {"Set", [](const std::string& path, const platform::VolumeSources& mounts) {
         return CardEraser::SetTimes(path, kMountTimes, mounts).message;
     }},
    {"Erase", [](const std::string& path, const platform::VolumeSources& mounts) {
         std::atomic<int> stop{0};
         return CardEraser::Erase(path, kMountTimes, stop, {}, mounts).message;
     }},
    {"Initialise CF", [](const std::string& path, const platform::VolumeSources& mounts) {
         std::uint8_t s0[512];
         CardInitialiser::BuildSignature(s0, 64, {});
         std::atomic<int> stop{0};
         const std::string root = path.substr(0, path.size() - std::string("DATA.DAT").size());
         return CardInitialiser::Write(root, s0, 64, 0, stop, {}, mounts).message;
     }},
    {"Sampling tables", [](const std::string& path, const platform::VolumeSources& mounts) {
         SamplingStrategy s;
         s.SetTotalPreset(SamplingStrategy::kTodayOnly);
         s.SetSessionPreset(1);
         s.SetCapacity(1000);
         std::string error;
         return WriteSamplingTables(path, 16897, 0, s, error, mounts) ? std::string("written") : error;
     }},
};

}  // namespace

TEST(CardMount, WritersRefuseAMountedDevice)
{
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

TEST(CardMount, PartitionsAndOtherDevices)
{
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
        EXPECT_EQ(card::MountedRefusal(dir.path() + c.path, mounts).empty(), !c.mounted);
    }
    // A partition given, its whole disk mounted.
    platform::VolumeSources mounts;
    mounts.mountInfo = dir.Write("mountinfo", MountLine(sd, "/media/card"));
    EXPECT_FALSE(card::MountedRefusal(dir.Write("sdb1"), mounts).empty());
}
