#pragma once
// The removable drives that are mounted now: every mount of the mount table
// (/proc/self/mountinfo) whose block device is a disk with a medium that can
// be taken out. A disk counts when sysfs says "removable" is 1 (card readers
// on USB, sticks) or when it is an SD card in a built-in slot (the slot's
// disk says 0, but its device "type" reads "SD"; an eMMC chip reads "MMC"
// and stays fixed).
//
// Which of the drives hold a detector's card (ZCA, CSV, DAT files) is for
// the callers to decide; this only lists the mounts.
//
// Tests point both roots at files of their own (RemovableDriveSources).
// Any thread; nothing is cached.
#include <string>
#include <vector>

namespace platform {

struct RemovableDriveSources {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string sysBlock = "/sys/block/";  // ends in '/'
};

struct RemovableDrive {
    std::string root;        // mount point, ending in '/'
    std::string device;      // e.g. "/dev/sdb1"
    std::string fileSystem;  // e.g. "vfat"
    std::string name;        // the mount point's own name (usually the volume label), "/" for the root
};

class RemovableDrives {
public:
    // The mounted removable drives, sorted by root. A mount point mounted
    // over again counts with its last mount only. An unreadable mount table
    // gives none.
    static std::vector<RemovableDrive> Mounted(const RemovableDriveSources& sources = {});

    // True when the mount that holds path (the longest mount point above it,
    // after resolving links) is a removable drive. A path that does not
    // exist is looked up through its nearest existing folder; no path
    // (empty) is not removable.
    static bool IsOnRemovable(const std::string& path, const RemovableDriveSources& sources = {});
};

}  // namespace platform
