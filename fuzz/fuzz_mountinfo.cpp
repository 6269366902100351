// The mount table (/proc/self/mountinfo) as the volume lookup reads it: the
// mount point above a path, its device numbers, file system and source;
// and the list of removable drives made from the same table.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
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
    return 0;
}
