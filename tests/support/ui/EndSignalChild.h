#pragma once
// Ending a whole program by a signal, in a process of its own: the test
// program runs again as a child that runs one test with a marker variable
// set; that test's branch for the marker starts the program as main does,
// says it is ready and runs until the signal ends it.
#include <QString>

#include <string>

namespace qwtest {

// The child's side. The end signals (SIGTERM, SIGINT, SIGHUP) as a program
// started from a desktop or a terminal finds them, whatever the test runner
// left ignored: call before the program's set-up.
void DefaultEndSignals();
// Says the child is ready for the signal (a line on its output).
void SayEndSignalChildReady();

// The parent's side.
struct ChildEnd {
    bool ready = false;       // the child said it was ready
    bool normalExit = false;  // it ended by itself, not by a signal
    int exitCode = -1;
    std::string output;       // what it wrote, for failure messages
};
// Starts the test `test` (a gtest filter) of this program as a child with
// marker = value in its environment, waits for it to be ready, sends it
// `signal` and waits for its end. A child that does not end within ms is
// killed: nothing outlives the call.
ChildEnd EndChildBySignal(const QString& test, const QString& marker, const QString& value, int signal,
                          int ms = 60000);

}  // namespace qwtest
