/*
 * Builds a small sysfs, device folder and mount table out of plain files, and answers loop queries
 * from a map in memory. Sources() hands the paths and the query function to the code under test.
 * Device makes a disk's entry first; Partition, Hold and BackLoop then add to it. A loop device is
 * described twice, in its sysfs files and in loops_, so a test can make the two disagree.
 */
#include "tests/support/FakeBlockDevices.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace qwtest {

namespace fs = std::filesystem;

FakeBlockDevices::FakeBlockDevices(const ScratchDir& dir)
    : dir_(dir), loops_(std::make_shared<std::map<std::string, platform::LoopStatus>>()) {
    // Links in the scratch path are resolved once, so the nodes that key loops_ are real absolute
    // paths.
    const std::string root = fs::canonical(dir.path()).string() + "/";
    sources_.dev = root + "dev/";
    sources_.sysBlock = root + "sys/class/block/";
    sources_.sysDevBlock = root + "sys/dev/block/";
    sources_.mountInfo = root + "mountinfo";
    dir.Folder("dev");
    dir.Folder("sys/class/block");
    dir.Folder("sys/dev/block");
    dir.Write("mountinfo", "");
    // The function shares the map instead of pointing at this object, so copies of the sources see
    // later BackLoop and Unanswering calls. It returns an errno value, 0 for success.
    sources_.loopStatus = [loops = loops_](const std::string& node, platform::LoopStatus& status) {
        const auto it = loops->find(node);
        if (it == loops->end()) return EACCES;
        status = it->second;
        return 0;
    };
}

std::string FakeBlockDevices::Device(const std::string& name, const std::string& bytes) {
    // An empty holders folder means that nothing holds the device.
    dir_.Folder("sys/class/block/" + name + "/holders");
    return dir_.Write("dev/" + name, bytes);
}

std::string FakeBlockDevices::Partition(const std::string& disk, const std::string& part, std::uint64_t start,
                                        std::uint64_t size) {
    const std::string entry = "sys/class/block/" + disk + "/" + part + "/";
    dir_.Write(entry + "partition", "1\n");
    if (size > 0) {
        dir_.Write(entry + "start", std::to_string(start) + "\n");
        dir_.Write(entry + "size", std::to_string(size) + "\n");
    }
    dir_.Folder(entry + "holders");
    // The target is relative to the link's own folder: sda1 points to sda/sda1. Making the same
    // partition twice throws, because the link exists.
    fs::create_directory_symlink(disk + "/" + part, sources_.sysBlock + part);
    return dir_.Write("dev/" + part);
}

// Resolving the entry follows a partition's link into its disk's folder, and throws when name has
// no entry.
void FakeBlockDevices::Hold(const std::string& name, const std::string& holder) {
    // The kernel links the holder's own entry there; its name is what counts.
    fs::create_directories(fs::canonical(sources_.sysBlock + name) / "holders" / holder);
}

std::string FakeBlockDevices::Loop(const std::string& name, const std::string& backing, std::uint64_t offset,
                                   std::uint64_t sizelimit) {
    const std::string node = Device(name);
    BackLoop(name, backing, offset, sizelimit);
    return node;
}

void FakeBlockDevices::BackLoop(const std::string& name, const std::string& backing, std::uint64_t offset,
                                std::uint64_t sizelimit) {
    const std::string loop = "sys/class/block/" + name + "/loop/";
    dir_.Write(loop + "backing_file", backing + "\n");
    dir_.Write(loop + "offset", std::to_string(offset) + "\n");
    dir_.Write(loop + "sizelimit", std::to_string(sizelimit) + "\n");
    struct stat st {};
    // Device and inode are taken now, so the answer in loops_ stays with this file even if its
    // path is later renamed or removed.
    if (::stat(backing.c_str(), &st) != 0) throw std::runtime_error("no backing file " + backing);
    (*loops_)[Node(name)] = {st.st_dev, st.st_ino, offset, sizelimit};
}

// Only the sysfs text changes; loops_ still gives the device and inode.
void FakeBlockDevices::ShowBacking(const std::string& name, const std::string& text) {
    dir_.Write("sys/class/block/" + name + "/loop/backing_file", text + "\n");
}

void FakeBlockDevices::Unanswering(const std::string& name) { loops_->erase(Node(name)); }

std::string FakeBlockDevices::Image(const std::string& name) { return dir_.Write("images/" + name); }

void FakeBlockDevices::Mount(const std::string& source, const std::string& point) {
    // The ids and 7:0 are the same in each line, so only source and point tell mounts apart. Both
    // go in as they stand: a space must already be written as \040, as the kernel does.
    mounts_ += "36 25 7:0 / " + point + " rw,relatime shared:1 - ext4 " + source + " rw\n";
    dir_.Write("mountinfo", mounts_);
}

}  // namespace qwtest
