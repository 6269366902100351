#pragma once
// A machine's block devices, made up in a scratch folder for the checks
// that read the mount table and sysfs: device nodes (plain files in "dev/"),
// their entries by name in "sys/class/block/" (a partition inside its
// disk's entry, linked beside it as the kernel does), the holders of a
// device, the backing files of loop devices (as sysfs prints their names
// and as the kernel holds them) and the mount table. Nothing is mounted and
// no real device is touched. One thread at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/Volume.h"
#include "tests/support/ScratchDir.h"

namespace qwtest {

class FakeBlockDevices {
public:
    // Everything is made below dir, which must outlive this object.
    explicit FakeBlockDevices(const ScratchDir& dir);

    // A disk named name with its node holding bytes; returns the node.
    std::string Device(const std::string& name, const std::string& bytes = "x");
    // A partition of a disk made by Device; returns its node. With a size,
    // it starts `start` and holds `size` units of 512 bytes (sysfs's "start"
    // and "size"); without, sysfs does not say.
    std::string Partition(const std::string& disk, const std::string& part, std::uint64_t start = 0,
                          std::uint64_t size = 0);
    // holder (made by Device or Loop) holds the device named name.
    void Hold(const std::string& name, const std::string& holder);
    // A loop device named name whose backing file is the path given (which
    // exists), showing its bytes from offset on (sizelimit of them, 0 = to
    // its end); returns its node. The kernel holds the file by its device
    // and inode, sysfs prints its name.
    std::string Loop(const std::string& name, const std::string& backing, std::uint64_t offset = 0,
                     std::uint64_t sizelimit = 0);
    // Makes the device named name (made by Device) a loop device as Loop
    // does; its node keeps its bytes.
    void BackLoop(const std::string& name, const std::string& backing, std::uint64_t offset = 0,
                  std::uint64_t sizelimit = 0);
    // What sysfs prints as the name of the file of the loop device named
    // name, for what has become of the file since (" (deleted)" after it).
    void ShowBacking(const std::string& name, const std::string& text);
    // The kernel does not answer for the loop device named name (this user
    // may not open it): only sysfs tells of its file.
    void Unanswering(const std::string& name);
    // A file outside the machine's folders (an image file for a loop
    // device); returns its path.
    std::string Image(const std::string& name);
    // A line of the mount table: source mounted on point.
    void Mount(const std::string& source, const std::string& point);

    std::string Node(const std::string& name) const { return sources_.dev + name; }
    const platform::VolumeSources& Sources() const { return sources_; }

private:
    const ScratchDir& dir_;
    std::string mounts_;
    platform::VolumeSources sources_;
    // The kernel's answers by node; a node not here answers EACCES.
    std::shared_ptr<std::map<std::string, platform::LoopStatus>> loops_;
};

}  // namespace qwtest
