#pragma once
// The refusal of the card writers (Erase, Set, Initialise CF, the sampling
// tables) to write a card that something uses: a card data file may be the
// card's raw device or an image file of one, and writing its sectors under
// a file system that is mounted on it - directly, on a partition of it, or
// through a device stacked on it such as a loop device - corrupts that file
// system. A file on a mounted card is no device and passes.
#include <string>

#include "platform/Volume.h"

namespace card {

// Why path must not be written, empty when nothing uses it
// (platform::Volume::UseOf):
//   "<path> is mounted on <mount point> - unmount it first"
//   "<path> is mounted on <mount point> through <device> - unmount it first"
//   "<path> is in use by <device> - free it first"
std::string InUseRefusal(const std::string& path, const platform::VolumeSources& mounts = {});

// Opens the card data file at path to be written in place; access is O_RDWR
// or O_WRONLY. Only a regular file or a block device is taken, and never
// waited on (a FIFO); a block device is opened with O_EXCL, which the
// kernel refuses while a file system or a holder claims it. Returns the
// descriptor (blocking), or -1: `refusal` then holds the message when the
// card is in use (InUseRefusal, or "<path> is in use - free it first" for
// the kernel's refusal), and is empty when it could not be opened or is
// neither kind of file.
int OpenCardToWrite(const std::string& path, int access, const platform::VolumeSources& mounts, std::string& refusal);

}  // namespace card
