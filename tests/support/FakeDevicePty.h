#pragma once
// The pseudo-terminal and wake-up pipe of a simulated serial device: the
// program under test opens `path`; the device's thread serves `master` and
// wakes on `wake[0]`.
#include <string>

namespace qwtest {

struct FakeDevicePty {
    int master = -1;
    int slave = -1;  // kept open so the terminal never hangs up under the program
    int wake[2] = {-1, -1};
    std::string path;

    // Raw mode, non-blocking master; throws std::runtime_error on failure.
    void Open();
    // Wakes the device's thread.
    void Wake() const;
    void Close();
};

}  // namespace qwtest
