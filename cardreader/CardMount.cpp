#include "cardreader/CardMount.h"

namespace card {

std::string MountedRefusal(const std::string& path, const platform::VolumeSources& mounts)
{
    const std::string point = platform::Volume::MountPointOf(path, mounts);
    return point.empty() ? std::string() : path + " is mounted on " + point + " - unmount it first";
}

}  // namespace card
