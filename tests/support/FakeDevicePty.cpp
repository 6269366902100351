/*
 * Opens a raw terminal pair and a non-blocking pipe, so that a device thread can poll both and be
 * woken from another thread.
 */
#include "tests/support/FakeDevicePty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace qwtest {

void FakeDevicePty::Open() {
    termios raw{};
    ::cfmakeraw(&raw);
    char name[256] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    path = name;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
}

// A failed write is ignored: a full pipe already holds a wake-up.
void FakeDevicePty::Wake() const { (void)!::write(wake[1], "x", 1); }

void FakeDevicePty::Close() {
    // Resetting to -1 makes a second Close harmless.
    for (int* fd : {&wake[0], &wake[1], &master, &slave})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

}  // namespace qwtest
