#pragma once
// The refusal of the card writers (Erase, Set, Initialise CF, the sampling
// tables) to write to a device that is mounted: a card data file may be the
// card's raw device, and writing sectors under a mounted file system
// corrupts it. A file on a mounted card is no device and passes.
#include <string>

#include "platform/Volume.h"

namespace card {

// "<path> is mounted on <mount point> - unmount it first" when path is a
// device (or a partition or disk of one) that the mount table lists; empty
// when it is not mounted.
std::string MountedRefusal(const std::string& path, const platform::VolumeSources& mounts = {});

}  // namespace card
