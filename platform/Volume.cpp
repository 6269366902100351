#include "platform/Volume.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdlib>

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

bool ParseMountLine(const std::string& line, MountLine& m)
{
    std::istringstream fields(line);
    std::string id, parent, root, mountPoint, word;
    if (!(fields >> id >> parent >> m.devNumbers >> root >> mountPoint))
        return false;
    while (fields >> word && word != "-") {
    }
    std::string source;
    if (word != "-" || !(fields >> m.fileSystem >> source))
        return false;
    m.mountPoint = Volume::DecodeMountField(mountPoint);
    m.source = Volume::DecodeMountField(source);
    return true;
}

// The path with its links resolved, or as given when it cannot be.
std::string Resolved(const std::string& path)
{
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return ec ? path : real.string();
}

// "sdb" and "sdb1", "mmcblk0" and "mmcblk0p1": a name and a partition of it.
bool IsPartitionName(const std::string& disk, const std::string& part)
{
    if (disk.empty() || part.size() <= disk.size() || part.compare(0, disk.size(), disk) != 0)
        return false;
    std::size_t i = disk.size();
    if (std::isdigit(static_cast<unsigned char>(disk.back())) && part[i++] != 'p')
        return false;
    if (i >= part.size())
        return false;
    for (; i < part.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(part[i])))
            return false;
    return true;
}

// The kernel's folder of a block device (major:minor) with links resolved,
// ending in '/'; empty when it has none.
std::string DeviceFolder(const std::string& devNumbers, const std::string& sysDevBlock)
{
    std::error_code ec;
    const fs::path real = fs::canonical(sysDevBlock + devNumbers, ec);
    return ec ? std::string() : real.string() + '/';
}

bool IsPrefixFolder(const std::string& mount, const std::string& path)
{
    if (mount == "/")
        return true;
    return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

}  // namespace

std::string Volume::DecodeMountField(const std::string& field)
{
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

Volume Volume::Of(const std::string& path, const VolumeSources& sources)
{
    Volume v;
    std::error_code ec;
    fs::path where = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
    while (!ec && !fs::exists(where, ec) && where.has_relative_path())
        where = where.parent_path();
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
        if (!ParseMountLine(line, m))
            continue;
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

    struct statvfs st{};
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

std::string Volume::MountPointOf(const std::string& path, const VolumeSources& sources)
{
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
        if (!ParseMountLine(line, m))
            continue;
        if (m.source.empty() || m.source[0] != '/')
            continue;  // "tmpfs", "proc": no device
        const std::string source = Resolved(m.source);
        const fs::path sourcePath(source);
        bool same = source == device ||
                    (sourcePath.parent_path() == fs::path(device).parent_path() &&
                     (IsPartitionName(deviceName, sourcePath.filename().string()) ||
                      IsPartitionName(sourcePath.filename().string(), deviceName)));
        if (!same && block) {
            // A partition's folder lies in its disk's folder.
            const std::string theirs = DeviceFolder(m.devNumbers, sources.sysDevBlock);
            same = m.devNumbers == numbers ||
                   (!folder.empty() && !theirs.empty() &&
                    (theirs.compare(0, folder.size(), folder) == 0 || folder.compare(0, theirs.size(), theirs) == 0));
        }
        if (same)
            return m.mountPoint;
    }
    return {};
}

}  // namespace platform
