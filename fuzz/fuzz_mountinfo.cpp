// The mount table (/proc/self/mountinfo) as the volume lookup reads it: the
// mount point above a path, its device numbers, file system and source;
// the list of removable drives made from the same table; and the use of a
// card device that a loop device is stacked on.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "platform/RemovableDrives.h"
#include "platform/Volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::VolumeSources sources;
    sources.mountInfo = fuzz::WriteFile("mountinfo", data, size);
    sources.sysDevBlock = fuzz::ScratchDir() + "no-sysfs/";
    const platform::Volume v = platform::Volume::Of(fuzz::ScratchDir() + "card/DATA.DAT", sources);
    (void)v.IsRemovable();
    platform::RemovableDriveSources drives;
    drives.mountInfo = sources.mountInfo;
    drives.sysBlock = fuzz::ScratchDir() + "no-sysfs/";
    (void)platform::RemovableDrives::Mounted(drives);
    (void)platform::RemovableDrives::IsOnRemovable(fuzz::ScratchDir() + "card/DATA.DAT", drives);

    // A card device sdb with a partition, and loop0 over it, in a sysfs of
    // our own; whatever the table mounts is looked up through the stack.
    static const bool machine = [] {
        namespace fs = std::filesystem;
        const std::string root = fuzz::ScratchDir();
        fs::create_directories(root + "sys/block/sdb/sdb1/holders");
        fs::create_directories(root + "sys/block/sdb/holders/dm-0");
        fs::create_directories(root + "sys/block/loop0/loop");
        fs::create_directories(root + "dev");
        fuzz::WriteFile("sys/block/sdb/sdb1/partition", "1\n");
        fuzz::WriteFile("sys/block/loop0/loop/backing_file", root + "dev/sdb\n");
        fuzz::WriteFile("dev/sdb", "x");
        fuzz::WriteFile("dev/loop0", "x");
        return true;
    }();
    (void)machine;
    sources.sysBlock = fuzz::ScratchDir() + "sys/block/";
    sources.dev = fuzz::ScratchDir() + "dev/";
    (void)platform::Volume::UseOf(sources.dev + "sdb", sources);
    return 0;
}
