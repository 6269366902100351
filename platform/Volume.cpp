#include "platform/Volume.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/SystemFiles.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// One line of the mount table, its fields decoded; false for a line that is
// not one.
struct MountLine {
    std::string devNumbers, mountPoint, fileSystem, source;
};

bool ParseMountLine(const std::string& line, MountLine& m) {
    std::istringstream fields(line);
    std::string id, parent, root, mountPoint, word;
    if (!(fields >> id >> parent >> m.devNumbers >> root >> mountPoint)) return false;
    while (fields >> word && word != "-") {
    }
    std::string source;
    if (word != "-" || !(fields >> m.fileSystem >> source)) return false;
    m.mountPoint = Volume::DecodeMountField(mountPoint);
    m.source = Volume::DecodeMountField(source);
    return true;
}

// The path with its links resolved, or as given when it cannot be.
std::string Resolved(const std::string& path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return ec ? path : real.string();
}

// "sdb" and "sdb1", "mmcblk0" and "mmcblk0p1": a name and a partition of it.
bool IsPartitionName(const std::string& disk, const std::string& part) {
    if (disk.empty() || part.size() <= disk.size() || part.compare(0, disk.size(), disk) != 0) return false;
    std::size_t i = disk.size();
    if (std::isdigit(static_cast<unsigned char>(disk.back())) && part[i++] != 'p') return false;
    if (i >= part.size()) return false;
    for (; i < part.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(part[i]))) return false;
    return true;
}

// The kernel's folder of a block device (major:minor) with links resolved,
// ending in '/'; empty when it has none.
std::string DeviceFolder(const std::string& devNumbers, const std::string& sysDevBlock) {
    std::error_code ec;
    const fs::path real = fs::canonical(sysDevBlock + devNumbers, ec);
    return ec ? std::string() : real.string() + '/';
}

bool IsPrefixFolder(const std::string& mount, const std::string& path) {
    if (mount == "/") return true;
    return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

// The names in a folder; none when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// Two names of one file, or two nodes of one block device.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa = {}, sb = {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    if (S_ISBLK(sa.st_mode) && S_ISBLK(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The decimal number that the first line of a sysfs file holds; 0 when
// it holds none.
std::uint64_t ReadNumber(const std::string& file) {
    const std::string text = ReadFirstLine(file);
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && end && *end == '\0' ? n : 0;
}

// A span of bytes [begin, end) of a file; end is the largest value when
// the span runs to the file's end.
struct ByteSpan {
    std::uint64_t begin = 0, end = std::numeric_limits<std::uint64_t>::max();
    // The span of length bytes from begin; 0 = to the file's end.
    static ByteSpan From(std::uint64_t begin, std::uint64_t length) {
        ByteSpan s;
        s.begin = begin;
        if (length > 0 && length <= s.end - begin) s.end = begin + length;
        return s;
    }
    bool Overlaps(const ByteSpan& o) const { return begin < o.end && o.begin < end; }
};

// The kernel's name of the block device at path ("sdb", "dm-0" for a
// /dev/mapper link), empty when it is none: a node in the device folder
// that sysfs knows by its name, or a block device node elsewhere, known
// by its numbers.
std::string BlockName(const std::string& path, const VolumeSources& s) {
    const fs::path real(Resolved(path));
    const std::string name = real.filename().string();
    std::error_code ec;
    if (!name.empty() && real.parent_path().string() == Resolved(s.dev) && fs::is_directory(s.sysBlock + name, ec))
        return name;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    const std::string folder =
        DeviceFolder(std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)), s.sysDevBlock);
    return folder.empty() ? std::string() : fs::path(folder).parent_path().filename().string();
}

// The block devices stacked on others, as sysfs lists them, and the files
// behind the loop devices, as the kernel holds them.
class DeviceStack {
public:
    explicit DeviceStack(const VolumeSources& sources) : s_(sources) {
        for (const std::string& name : FolderNames(s_.sysBlock)) {
            const std::string folder = s_.sysBlock + name + "/loop/";
            std::error_code ec;
            if (!fs::is_directory(folder, ec)) continue;  // not a loop device, or none bound to it
            Loop loop;
            loop.name = name;
            // The name may hold line ends too.
            loop.backing = ReadWholeValue(folder + "backing_file");
            LoopStatus status;
            const int error = s_.loopStatus ? s_.loopStatus(s_.dev + name, status) : ENOTTY;
            if (error == ENXIO) continue;  // freed since sysfs listed it
            if (error == 0) {
                loop.known = true;
                loop.device = status.device;
                loop.inode = status.inode;
                loop.span = ByteSpan::From(status.offset, status.sizeLimit);
            } else {
                // Only the name is left to go by, and the kernel marks one
                // whose file is gone from it.
                struct stat st {};
                loop.known = !loop.backing.empty() && !loop.backing.ends_with(" (deleted)") &&
                             ::stat(loop.backing.c_str(), &st) == 0;
                loop.device = st.st_dev;
                loop.inode = st.st_ino;
                loop.span = ByteSpan::From(ReadNumber(folder + "offset"), ReadNumber(folder + "sizelimit"));
            }
            loops_.push_back(loop);
        }
    }

    // The devices stacked on the file or device at node, whose kernel name
    // is name (empty for a file): the holders of it and of its partitions,
    // and the loop devices backed by any of them. withDisk adds those of
    // the disk a partition lies on.
    std::vector<std::string> Users(const std::string& node, const std::string& name, bool withDisk) const {
        std::vector<std::string> covering;  // the devices that share its sectors
        if (!name.empty()) {
            covering.push_back(name);
            std::error_code ec;
            for (const std::string& part : FolderNames(s_.sysBlock + name))
                if (fs::exists(s_.sysBlock + name + "/" + part + "/partition", ec)) covering.push_back(part);
            if (withDisk && fs::exists(s_.sysBlock + name + "/partition", ec)) {
                const fs::path disk = fs::canonical(s_.sysBlock + name, ec).parent_path();
                if (!ec) covering.push_back(disk.filename().string());
            }
        }
        std::vector<std::string> users;
        for (const std::string& c : covering)
            for (const std::string& holder : FolderNames(s_.sysBlock + c + "/holders")) users.push_back(holder);
        for (const Loop& loop : loops_) {
            if (loop.name == name) continue;
            bool backed = Backs(loop, node);
            for (const std::string& c : covering) backed = backed || Backs(loop, s_.dev + c);
            if (backed) users.push_back(loop.name);
        }
        return users;
    }

    // The other loop devices that show bytes of the file behind the loop
    // device named name (or behind the loop device that a partition named
    // name lies on, the partition's bytes only): they alias its sectors,
    // so writing through it rewrites what they show - a file system mounted
    // through one is corrupted as surely as if it were mounted on name.
    std::vector<std::string> Aliases(const std::string& name) const {
        if (name.empty()) return {};
        std::string disk;  // the loop device of a partition
        const Loop* own = Find(name);
        ByteSpan span = own ? own->span : ByteSpan();
        std::error_code ec;
        if (!own && fs::exists(s_.sysBlock + name + "/partition", ec)) {
            disk = fs::canonical(s_.sysBlock + name, ec).parent_path().filename().string();
            own = ec ? nullptr : Find(disk);
            if (own) {
                // Partition start and size are counted in 512-byte units
                // whatever the device's sector size.
                const std::string part = s_.sysBlock + name + "/";
                span =
                    ByteSpan::From(own->span.begin + ReadNumber(part + "start") * 512, ReadNumber(part + "size") * 512);
            }
        }
        std::vector<std::string> aliases;
        if (!own) return aliases;
        for (const Loop& loop : loops_)
            if (loop.name != name && loop.name != disk && loop.span.Overlaps(span) && SameBacking(loop, *own))
                aliases.push_back(loop.name);
        return aliases;
    }

    // Where the device named name is mounted, or one stacked on it; empty
    // when none is. Each device is looked at once: the kernel allows no
    // ring of devices, but a damaged listing, or loop devices whose files
    // are unknown, might show one.
    std::string MountThrough(const std::string& name) const {
        std::vector<std::string> seen;
        return MountThrough(name, seen);
    }

private:
    struct Loop {
        std::string name;
        std::string backing;  // the name of its file as sysfs prints it
        // Whether device and inode are its file's; when not, it may be
        // backed by any file.
        bool known = false;
        std::uint64_t device = 0, inode = 0;
        ByteSpan span;  // the bytes of the backing file it shows
    };

    std::string MountThrough(const std::string& name, std::vector<std::string>& seen) const {
        for (const std::string& s : seen)
            if (s == name) return {};
        seen.push_back(name);
        const std::string node = s_.dev + name;
        const std::string point = Volume::MountPointOf(node, s_);
        if (!point.empty()) return point;
        for (const std::string& user : Users(node, name, false)) {
            const std::string above = MountThrough(user, seen);
            if (!above.empty()) return above;
        }
        return {};
    }
    // Whether the loop device shows bytes of the file or device at path.
    // Same file is same device and inode, whatever the paths; the name
    // sysfs prints counts too where it finds the same file or device.
    static bool Backs(const Loop& loop, const std::string& path) {
        struct stat st {};
        return !loop.known || (::stat(path.c_str(), &st) == 0 && st.st_dev == loop.device && st.st_ino == loop.inode) ||
               SameFile(loop.backing, path);
    }
    static bool SameBacking(const Loop& a, const Loop& b) {
        return !a.known || !b.known || (a.device == b.device && a.inode == b.inode) || SameFile(a.backing, b.backing);
    }
    const Loop* Find(const std::string& name) const {
        for (const Loop& loop : loops_)
            if (loop.name == name) return &loop;
        return nullptr;
    }
    const VolumeSources& s_;
    std::vector<Loop> loops_;
};

}  // namespace

int AskLoopDevice(const std::string& node, LoopStatus& status) {
    // Only a block device is opened: opening some other kinds of file has
    // effects of its own.
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) return errno;
    if (!S_ISBLK(st.st_mode)) return ENOTTY;
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    loop_info64 info{};
    const int error = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0) return error;
    // The kernel gives the device in its 32-bit encoding (12 bits of major,
    // 20 of minor, the minor's low byte lowest); stat's st_dev is makedev's.
    const std::uint64_t d = info.lo_device;
    status.device =
        makedev(static_cast<unsigned>((d >> 8) & 0xfff), static_cast<unsigned>((d & 0xff) | ((d >> 12) & 0xfff00)));
    status.inode = info.lo_inode;
    status.offset = info.lo_offset;
    status.sizeLimit = info.lo_sizelimit;
    return 0;
}

std::string Volume::DecodeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

Volume Volume::Of(const std::string& path, const VolumeSources& sources) {
    Volume v;
    std::error_code ec;
    fs::path where = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
    while (!ec && !fs::exists(where, ec) && where.has_relative_path()) where = where.parent_path();
    const fs::path real = ec ? fs::path() : fs::canonical(where, ec);
    if (ec || real.empty()) {
        v.error_ = "Cannot find the volume of " + path;
        return v;
    }
    const std::string target = real.string();

    std::ifstream table(sources.mountInfo);
    if (!table) {
        v.error_ = "Cannot read the mount table " + sources.mountInfo;
        return v;
    }
    std::string line, bestMount, bestDevNumbers;
    MountLine m;
    while (std::getline(table, line)) {
        if (!ParseMountLine(line, m)) continue;
        const std::string& mount = m.mountPoint;
        // Longest mount point above the path; a later mount on the same point
        // covers the earlier one.
        if (!mount.empty() && mount[0] == '/' && IsPrefixFolder(mount, target) && mount.size() >= bestMount.size()) {
            bestMount = mount;
            bestDevNumbers = m.devNumbers;
            v.device_ = m.source;
            v.fileSystem_ = m.fileSystem;
        }
    }
    if (bestMount.empty()) {
        v.error_ = "No mounted volume holds " + target;
        return v;
    }
    v.mountRoot_ = bestMount == "/" ? bestMount : bestMount + '/';

    // The block device: a partition's disk is its parent entry.
    const std::string dev = sources.sysDevBlock + bestDevNumbers + '/';
    if (bestDevNumbers.rfind("0:", 0) != 0 && fs::exists(dev, ec)) {
        const std::string disk = fs::exists(dev + "partition", ec) ? dev + "../" : dev;
        v.removable_ = ReadFirstLine(disk + "removable") == "1";
        const std::string size = ReadFirstLine(disk + "queue/logical_block_size");
        char* end = nullptr;
        const unsigned long n = std::strtoul(size.c_str(), &end, 10);
        if (!size.empty() && end && *end == '\0' && n > 0 && n <= 1u << 20)
            v.sectorBytes_ = static_cast<std::uint32_t>(n);
    }

    struct statvfs st {};
    if (::statvfs(bestMount.c_str(), &st) != 0) {
        v.error_ = "Cannot determine the free space of " + v.mountRoot_;
        return v;
    }
    const std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    v.totalBytes_ = static_cast<std::uint64_t>(st.f_blocks) * unit;
    v.freeBytes_ = static_cast<std::uint64_t>(st.f_bavail) * unit;
    v.clusterBytes_ = static_cast<std::uint32_t>(st.f_bsize);
    return v;
}

std::string Volume::MountPointOf(const std::string& path, const VolumeSources& sources) {
    const std::string device = Resolved(path);
    const std::string deviceName = fs::path(device).filename().string();
    struct stat st {};
    const bool block = ::stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    const std::string numbers =
        block ? std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) : std::string();
    const std::string folder = block ? DeviceFolder(numbers, sources.sysDevBlock) : std::string();

    std::ifstream table(sources.mountInfo);
    std::string line;
    MountLine m;
    while (std::getline(table, line)) {
        if (!ParseMountLine(line, m)) continue;
        if (m.source.empty() || m.source[0] != '/') continue;  // "tmpfs", "proc": no device
        const std::string source = Resolved(m.source);
        const fs::path sourcePath(source);
        bool same = source == device || (sourcePath.parent_path() == fs::path(device).parent_path() &&
                                         (IsPartitionName(deviceName, sourcePath.filename().string()) ||
                                          IsPartitionName(sourcePath.filename().string(), deviceName)));
        if (!same && block) {
            // A partition's folder lies in its disk's folder.
            const std::string theirs = DeviceFolder(m.devNumbers, sources.sysDevBlock);
            same = m.devNumbers == numbers ||
                   (!folder.empty() && !theirs.empty() &&
                    (theirs.compare(0, folder.size(), folder) == 0 || folder.compare(0, theirs.size(), theirs) == 0));
        }
        if (same) return m.mountPoint;
    }
    return {};
}

DeviceUse Volume::UseOf(const std::string& path, const VolumeSources& sources) {
    DeviceUse use;
    use.mountPoint = MountPointOf(path, sources);
    if (!use.mountPoint.empty()) return use;
    const DeviceStack stack(sources);
    const std::string name = BlockName(path, sources);
    std::vector<std::string> users = stack.Users(path, name, true);
    for (const std::string& alias : stack.Aliases(name)) users.push_back(alias);
    for (const std::string& user : users) {
        const std::string point = stack.MountThrough(user);
        if (use.through.empty() || !point.empty()) use.through = sources.dev + user;
        if (!point.empty()) {
            use.mountPoint = point;
            break;
        }
    }
    return use;
}

}  // namespace platform
