#include "platform/Volume.h"

#include <sys/statvfs.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs file, or empty.
std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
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
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, devNumbers, root, mountPoint, word;
        if (!(fields >> id >> parent >> devNumbers >> root >> mountPoint))
            continue;
        while (fields >> word && word != "-") {
        }
        std::string fsType, source;
        if (word != "-" || !(fields >> fsType >> source))
            continue;
        const std::string mount = DecodeMountField(mountPoint);
        // Longest mount point above the path; a later mount on the same point
        // covers the earlier one.
        if (!mount.empty() && mount[0] == '/' && IsPrefixFolder(mount, target) && mount.size() >= bestMount.size()) {
            bestMount = mount;
            bestDevNumbers = devNumbers;
            v.device_ = DecodeMountField(source);
            v.fileSystem_ = fsType;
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

}  // namespace platform
