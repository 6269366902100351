#pragma once
// The one busy state of the card reader: at most one card operation
// (Download, Erase, Initialise CF, Set, Disk Fixer, File Fixer, Bad Resynch
// Times, ...) runs at a time. An operation enters before it starts its work
// and leaves when its work has ended; while one is inside, every other
// attempt to enter is refused at once (nobody waits), so an Erase can never
// start inside a Download.
//
// Threads: any; Enter and Leave are atomic.
#include <mutex>
#include <string>

class CardGate {
public:
    // True when the gate was free: operation now holds it. False (nothing
    // changed) while another operation holds it.
    bool Enter(const std::string& operation);
    // Frees the gate; does nothing when it is free.
    void Leave();

    bool IsBusy() const;
    // The operation holding the gate, empty when free.
    std::string Holder() const;

private:
    mutable std::mutex mutex_;
    bool busy_ = false;
    std::string holder_;
};
