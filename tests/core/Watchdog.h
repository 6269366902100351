#pragma once
// Ends the test process when a call that must return at once blocks: a
// reader that waits on a FIFO then fails its test instead of hanging the
// run. Seconds are generous; the calls guarded take milliseconds.
#include <unistd.h>

class Watchdog {
public:
    explicit Watchdog(unsigned seconds = 60) { ::alarm(seconds); }
    ~Watchdog() { ::alarm(0); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};
