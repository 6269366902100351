/*
 * Runs one thread per watched folder, each blocking in poll on its own inotify descriptor and on
 * an eventfd shared by the set. Start prepares the descriptor and hands it to the thread, which
 * closes it on leaving its loop. StopAll writes the eventfd once, which wakes every thread, and
 * joins them.
 */
#include "platform/FolderWatchers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

// IN_ONLYDIR makes inotify_add_watch fail when the path is not a folder, and Start then returns
// false.
constexpr std::uint32_t kEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR;

// Reads every queued event; true when the folder itself is gone.
bool Drain(int fd) {
    bool gone = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue ends the loop with -1 instead of
        // hanging the thread.
        if (n <= 0) return gone;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) gone = true;
            // Records vary in length: the name after the header takes len bytes, padding included.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

void Watch(int inotifyFd, int stopFd, int index, const std::function<void(int)>& changed) {
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Stop is tested first, so changes pending at that moment are dropped without a callback.
        if (fds[0].revents) break;
        if (fds[1].revents) {
            const bool gone = Drain(inotifyFd);
            changed(index);
            if (gone) break;
        }
    }
    ::close(inotifyFd);
}

}  // namespace

FolderWatchers::~FolderWatchers() { StopAll(); }

bool FolderWatchers::Start(const std::string& folder, int index, std::function<void(int)> changed) {
    if (Count() >= kMaxWatchers || !changed) return false;
    if (stopFd_ < 0) {
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd_ < 0) return false;
    }
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    if (::inotify_add_watch(fd, folder.c_str(), kEvents) < 0) {
        ::close(fd);
        return false;
    }
    try {
        threads_.emplace_back(Watch, fd, stopFd_, index, std::move(changed));
    } catch (...) {
        ::close(fd);
        // Watch never ran in this case, so the descriptor still belongs to Start.
        return false;
    }
    return true;
}

void FolderWatchers::StopAll() {
    if (stopFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(stopFd_, &one, sizeof one);
    // Joining comes before the close because the threads still poll stopFd_.
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    ::close(stopFd_);
    // The old eventfd stays raised, so the next Start must make a new one.
    stopFd_ = -1;
}

}  // namespace platform
