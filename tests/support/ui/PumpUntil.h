#pragma once
// Waiting in the window tests: runs the Qt event loop of the calling (GUI)
// thread until a condition holds.
#include <functional>

namespace qwtest {

// Processes events until done() holds or ms milliseconds have passed;
// returns done()'s last answer.
bool PumpUntil(const std::function<bool()>& done, int ms = 20000);

}  // namespace qwtest
