#include "cardreader/CardMount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace card {

std::string InUseRefusal(const std::string& path, const platform::VolumeSources& mounts) {
    const platform::DeviceUse use = platform::Volume::UseOf(path, mounts);
    if (use.mountPoint.empty())
        return use.through.empty() ? std::string() : path + " is in use by " + use.through + " - free it first";
    const std::string through = use.through.empty() ? std::string() : " through " + use.through;
    return path + " is mounted on " + use.mountPoint + through + " - unmount it first";
}

int OpenCardToWrite(const std::string& path, int access, const platform::VolumeSources& mounts, std::string& refusal) {
    refusal = InUseRefusal(path, mounts);
    if (!refusal.empty()) return -1;
    // O_EXCL without O_CREAT means something for block devices only.
    struct stat st {};
    const bool device = ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    const int flags = (access & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (device ? O_EXCL : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        if (device && errno == EBUSY) refusal = path + " is in use - free it first";
        return -1;
    }
    // A device put in the place of the file after the stat would be
    // written without O_EXCL: it is refused, as any other kind of file.
    if (::fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) ? device : S_ISREG(st.st_mode)) ||
        ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace card
