#pragma once
// A whole program in a process of its own: the test program runs again as a
// child that runs one test with a marker variable set; that test's branch
// for the marker starts the program as main does. For an end by a signal
// it says it is ready and runs until the signal ends it.
#include <QProcess>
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

// This test program run again as a child that runs the one test `test` (a
// gtest filter) with marker = value in its environment, in folder (empty:
// this program's own), its output and errors merged. A child still running
// when this goes is killed and waited for: nothing outlives the test.
class TestChild {
public:
    TestChild(const QString& test, const QString& marker, const QString& value, const QString& folder = {});
    QProcess& Process() { return child_; }

private:
    QProcess child_;  // its destructor kills a child still running and waits for it
};

struct ChildEnd {
    bool ready = false;       // the child said it was ready
    bool normalExit = false;  // it ended by itself, not by a signal
    int exitCode = -1;
    std::string output;  // what it wrote, for failure messages
};
// Starts the test `test` (a gtest filter) of this program as a child with
// marker = value in its environment, waits for it to be ready, sends it
// `signal` and waits for its end. A child that does not end within ms is
// killed: nothing outlives the call.
ChildEnd EndChildBySignal(const QString& test, const QString& marker, const QString& value, int signal, int ms = 60000);

}  // namespace qwtest
