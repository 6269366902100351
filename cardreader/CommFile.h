#pragma once
// The card reader's serial port to the storage module: 8N1, no flow
// control, bytes read and written one at a time.
//
// Reads have no time-out of their own: they wait until the byte comes, the
// port fails or is closed, or Stop is called. While waiting, the owner's
// pump runs between short waits for input (poll, 20 ms), so that a window
// stays usable and its buttons can call Stop or close; nothing spins.
//
// Port number n opens the device VRserial's device pattern names for it.
// Results follow the old port class: init 0 open / 1 failed; reads and
// writes -1 failure, -2 stopped; the reason is in GetLastErrorText().
// One thread; the pump may re-enter Stop, close and IsOpen.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/VRserial.h"

class CommFile {
public:
    using Pump = std::function<void()>;

    CommFile() = default;
    virtual ~CommFile() = default;
    CommFile(const CommFile&) = delete;
    CommFile& operator=(const CommFile&) = delete;

    // Closes first; opens port n at the baud rate. 0 open, 1 failed.
    int init(Pump pump, int port, int baud);
    // 1 a byte; -1 not open or failed; -2 stopped.
    int ComReadByte(std::uint8_t& byte);
    // Reads up to a carriage return (not kept); text gets the last len
    // characters received (len below 2048). The count received (at most
    // 2048), -1 failure, -2 stopped.
    int ComReadLine(std::string& text, int len);
    // Number written (fewer when a write timed out), -1 failure, -2 stopped.
    int ComWriteBytes(const std::uint8_t* data, int count);
    void close();
    void Stop() { stop_ = 1; }
    bool IsOpen() const { return port_.IsOpen(); }
    const std::string& GetLastErrorText() const { return lastError_; }

private:
    // 1 a byte, 0 none yet, -1 failure (text set with the operation's name).
    int WaitByte(std::uint8_t& byte, const char* operation);

    VRserial port_;
    Pump pump_;
    std::atomic<int> stop_{0};
    std::string lastError_;
    int baud_ = 0;
};
