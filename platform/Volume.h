#pragma once
// The mounted volume (file system) that holds a path, as the card operations
// need it: its mount root, whether its medium is removable, its size, the
// space free for the user, its sector size and its cluster size.
//
// Facts come from the mount table (/proc/self/mountinfo: the longest mount
// point above the path, the last one mounted there winning), the block
// device's entries in sysfs (/sys/dev/block/<major>:<minor>: "removable" and
// "queue/logical_block_size" of the disk, the parent of a partition) and
// statvfs of the mount root. Tests point the sources at files of their own
// and answer for the loop devices (VolumeSources).
//
// Any thread; nothing is cached.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// What the kernel holds for a loop device bound to a file: the file by
// its device and inode (the device in the encoding of stat's st_dev) and
// the bytes of it the loop device shows.
struct LoopStatus {
    std::uint64_t device = 0, inode = 0;
    std::uint64_t offset = 0, sizeLimit = 0;  // sizeLimit 0: to the file's end
};

// Asks the loop device at node (LOOP_GET_STATUS64, the node opened read
// only): 0 with status filled in, else the errno - ENXIO when nothing is
// bound to it, EACCES when this user may not open it.
int AskLoopDevice(const std::string& node, LoopStatus& status);

struct VolumeSources {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string sysDevBlock = "/sys/dev/block/";  // ends in '/'
    // Block devices by name: sysBlock + "sdb" is the kernel's folder of the
    // device whose node is dev + "sdb". Both end in '/'.
    std::string sysBlock = "/sys/class/block/";
    std::string dev = "/dev/";
    // The kernel's answer for a loop device (AskLoopDevice).
    std::function<int(const std::string& node, LoopStatus& status)> loopStatus = AskLoopDevice;
};

// What keeps a device (or an image file) from being written raw: a file
// system mounted on it, or another block device stacked on it.
struct DeviceUse {
    // Where it, a partition of it or a device stacked on it is mounted;
    // empty when none is.
    std::string mountPoint;
    // The node of the device stacked on it ("/dev/loop1", "/dev/dm-0")
    // through which it is mounted or which holds it; empty when it is
    // mounted itself or nothing holds it.
    std::string through;
};

class Volume {
public:
    // The volume holding path, a file or folder; a path that does not exist
    // (yet) is looked up through its nearest existing folder.
    static Volume Of(const std::string& path, const VolumeSources& sources = {});

    // False when the volume could not be found or measured; Error() says why.
    bool IsValid() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    const std::string& MountRoot() const { return mountRoot_; }    // ends in '/'
    const std::string& Device() const { return device_; }          // e.g. "/dev/sdb1"
    const std::string& FileSystem() const { return fileSystem_; }  // e.g. "vfat"
    // True when the disk's medium can be taken out (a card in a reader, a
    // stick); false for fixed disks and for volumes without a block device.
    bool IsRemovable() const { return removable_; }
    std::uint64_t TotalBytes() const { return totalBytes_; }
    std::uint64_t FreeBytes() const { return freeBytes_; }  // available to this user
    // Logical sector size of the block device in bytes; 0 when the volume
    // has no block device (tmpfs, network) or sysfs does not say.
    std::uint32_t SectorBytes() const { return sectorBytes_; }
    std::uint32_t ClusterBytes() const { return clusterBytes_; }  // the file system's block size

    // Where the device at path is mounted, the device itself or one of its
    // partitions (or, for a partition, its whole disk): the mount point of
    // the first such mount, empty when none is. Matched by the mount
    // table's source names (links resolved, partitions named by the disk's
    // name and a number, "p" between when the name ends in a digit) and, for
    // a block device, by device numbers and the kernel's list of partitions.
    // For the writers that take a raw card device: writing under a mounted
    // file system corrupts it.
    static std::string MountPointOf(const std::string& path, const VolumeSources& sources = {});

    // MountPointOf, and then the devices stacked on the one at path (as
    // mkfs and wipefs look for them): the holders the kernel lists for it
    // and for its partitions (device mapper, md), and the loop devices
    // whose backing file is it, a partition of it or, for an image file,
    // the file itself. Such a device uses it whether mounted or not; where
    // one of them, or one stacked on that in turn, is mounted, the mount
    // point is given with it. A partition also counts its disk's holders
    // and loop devices (they cover its sectors). A loop device, or a
    // partition of one, also counts every other loop device over the same
    // backing file whose bytes (offset, size limit) overlap its own:
    // writing one rewrites what the other shows.
    // A loop device's file is the one the kernel holds (device and inode,
    // whatever has become of its name since: deleted, renamed, its folder
    // covered by another mount); where the kernel cannot be asked, the
    // name sysfs prints stands in, and a loop device whose file that name
    // does not find counts as backed by anything. Nothing here writes or
    // claims a device (loop devices are opened read only to be asked): a
    // writer still opens a block device with O_EXCL, which the kernel
    // refuses while a file system or a holder claims it.
    static DeviceUse UseOf(const std::string& path, const VolumeSources& sources = {});

    // One mount point or root field of the mount table with its octal
    // escapes ("\040" for a blank) decoded.
    static std::string DecodeMountField(const std::string& field);

private:
    std::string error_;
    std::string mountRoot_;
    std::string device_;
    std::string fileSystem_;
    bool removable_ = false;
    std::uint64_t totalBytes_ = 0;
    std::uint64_t freeBytes_ = 0;
    std::uint32_t sectorBytes_ = 0;
    std::uint32_t clusterBytes_ = 0;
};

}  // namespace platform
