/*
 * Joins two kernel sources: sysfs tells which block devices are removable, the mount table tells
 * which device is mounted where, and the "major:minor" number links them. Mounts makes this join
 * afresh on each call. Both public methods work on its result: Mounted keeps the entries flagged
 * removable, while IsOnRemovable looks for the longest mount point above a path and returns that
 * entry's flag.
 */
#include "platform/RemovableDrives.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/Volume.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be read gives an empty string, which the callers treat as a missing value.
std::string FirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\n')) line.pop_back();
    return line;
}

// "major:minor" of every removable disk and of its partitions.
std::map<std::string, bool> RemovableDevices(const std::string& sysBlock) {
    std::map<std::string, bool> removable;
    std::error_code ec;
    for (fs::directory_iterator disk(sysBlock, ec), end; !ec && disk != end; disk.increment(ec)) {
        const fs::path d = disk->path();
        // Settled once for the disk; its partitions below take over the same value.
        const bool isRemovable = FirstLine(d / "removable") == "1" || FirstLine(d / "device" / "type") == "SD";
        const std::string numbers = FirstLine(d / "dev");
        if (!numbers.empty()) removable[numbers] = isRemovable;
        // Separate from ec, so that a disk folder that cannot be listed does not end the walk over
        // the other disks.
        std::error_code ec2;
        for (fs::directory_iterator part(d, ec2), pend; !ec2 && part != pend; part.increment(ec2)) {
            std::error_code ec3;
            if (!part->is_directory(ec3) || !fs::exists(part->path() / "partition", ec3)) continue;
            const std::string pn = FirstLine(part->path() / "dev");
            if (!pn.empty()) removable[pn] = isRemovable;
        }
    }
    return removable;
}

struct Mount {
    RemovableDrive drive;
    bool removable = false;
};

// The mount table's mounts, a point mounted over again with its last mount.
std::vector<Mount> Mounts(const RemovableDriveSources& sources) {
    std::vector<Mount> mounts;
    std::ifstream table(sources.mountInfo);
    if (!table) return mounts;
    const std::map<std::string, bool> removable = RemovableDevices(sources.sysBlock);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, devNumbers, root, mountPoint, word;
        if (!(fields >> id >> parent >> devNumbers >> root >> mountPoint)) continue;
        // Skips the mount options and the optional fields, whose number varies, up to the lone
        // "-". If the line ends first, word holds something else and the line is dropped below.
        while (fields >> word && word != "-") {
        }
        std::string fsType, source;
        if (word != "-" || !(fields >> fsType >> source)) continue;
        // Decoded only after the split at blanks: the kernel writes a space in a mount point as
        // \040.
        std::string point = Volume::DecodeMountField(mountPoint);
        if (point.empty() || point[0] != '/') continue;
        // The closing '/' keeps prefix tests to whole folder names: "/media/CARD/" does not match
        // "/media/CARD2/a".
        if (point.back() != '/') point += '/';
        Mount m;
        m.drive.root = point;
        m.drive.device = Volume::DecodeMountField(source);
        m.drive.fileSystem = fsType;
        // The closing '/' is cut off first, since filename() of "/media/CARD/" is empty.
        m.drive.name = point == "/" ? "/" : fs::path(point.substr(0, point.size() - 1)).filename().string();
        const auto it = removable.find(devNumbers);
        m.removable = it != removable.end() && it->second;
        // The later mount hides the older one, whose removable flag must no longer count.
        std::erase_if(mounts, [&](const Mount& old) { return old.drive.root == point; });
        mounts.push_back(std::move(m));
    }
    return mounts;
}

}  // namespace

std::vector<RemovableDrive> RemovableDrives::Mounted(const RemovableDriveSources& sources) {
    std::vector<RemovableDrive> drives;
    for (Mount& m : Mounts(sources))
        if (m.removable) drives.push_back(std::move(m.drive));
    std::sort(drives.begin(), drives.end(),
              [](const RemovableDrive& a, const RemovableDrive& b) { return a.root < b.root; });
    return drives;
}

bool RemovableDrives::IsOnRemovable(const std::string& path, const RemovableDriveSources& sources) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::path where = fs::absolute(fs::path(path), ec);
    while (!ec && !fs::exists(where, ec) && where.has_relative_path()) where = where.parent_path();
    const fs::path real = ec ? fs::path() : fs::canonical(where, ec);
    if (ec || real.empty()) return false;
    std::string target = real.string();
    // Lets a path that is itself a mount point match its root, which ends in '/'.
    if (target.back() != '/') target += '/';
    const Mount* best = nullptr;
    const std::vector<Mount> mounts = Mounts(sources);
    // "/" matches every target, so the longest root has to win: for "/media/CARD/a/" it is
    // "/media/CARD/". Roots are unique here, so there are no ties.
    for (const Mount& m : mounts)
        if (target.compare(0, m.drive.root.size(), m.drive.root) == 0 &&
            (!best || m.drive.root.size() > best->drive.root.size()))
            best = &m;
    return best && best->removable;
}

}  // namespace platform
