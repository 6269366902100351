#pragma once
// A stand-in for the storage module on a pseudo-terminal: the program under
// test opens DevicePath() as its serial port; a thread of ours on the other
// side answers the module's commands and streams the bytes a test queues.
//
// Commands answered: 'g' stop streaming (queued stream bytes not yet sent are
// dropped), CR probe, 'v' version, 'i' identity, 'k'/'l' sensitivity and
// division ratio as two hex digits, "Kxx"/"Lxx" set them (reply CR), 'G'
// start streaming: sends the next queued burst, if any. Every byte received
// is kept for the test to check. A silent module answers nothing.
// The card reader's clock commands: 't' answers 'T', the module's clock as
// 12 hex digits (block, day, hour, minute, second, tenths from 2000-01-01
// 12:00:00) and CR; 'T' answers 't', takes 12 digits and answers 't'
// again, and the 'G' that follows answers CR. 'I' answers as 'i'.
//
// Threads: the setters and getters may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "tests/support/FakeDevicePty.h"
#include <thread>

namespace qwtest {

class FakeStorageModule {
public:
    FakeStorageModule();
    ~FakeStorageModule();
    FakeStorageModule(const FakeStorageModule&) = delete;
    FakeStorageModule& operator=(const FakeStorageModule&) = delete;

    // The pseudo-terminal's device, for VRserial::SetDevicePattern.
    const std::string& DevicePath() const { return devicePath; }

    // Reply to a CR, sent after delayMs, and optionally more bytes after
    // laterMs (a module that answers in two pieces). Default "?\r".
    void SetProbeReply(const std::string& bytes, int delayMs = 0, const std::string& later = {}, int laterMs = 0);
    // Full replies to 'v' and 'i'. Defaults "V1.04b\r" and the 27-byte form.
    void SetVersionReply(const std::string& bytes);
    void SetIdentityReply(const std::string& bytes);
    void SetSensitivity(int value);
    void SetDivRatio(int value);
    void SetSilent(bool silent);
    // Reply to each 'K'/'L' command ("\r" by default; empty answers nothing).
    void SetSetReply(const std::string& bytes);
    // The module's clock runs this many microseconds ahead of the local
    // wall clock (negative: behind).
    void SetClockOffset(std::int64_t microseconds);
    // The 12 digits of the last 'T' command, and the reply to the digits
    // ("t" by default).
    std::string SetTimeDigits() const;
    void SetTimeReply(const std::string& bytes);

    // Bytes sent by the next 'G' (one burst per 'G', in queue order).
    void QueueBurst(const std::string& bytes);
    // Bytes sent now, whatever the state.
    void Send(const std::string& bytes);

    std::string Received() const;
    // Waits until the program has sent at least n bytes; false on time-out.
    bool WaitForReceived(std::size_t n, int ms) const;
    // Waits until everything queued for sending has gone to the terminal.
    bool WaitUntilSent(int ms) const;
    bool Streaming() const;
    int Sensitivity() const;
    int DivRatio() const;
    int StartCount() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::string bytes;
        bool stream;
    };
    void Run();
    void Handle(std::uint8_t byte);
    void Queue(const std::string& bytes, int delayMs, bool stream);

    FakeDevicePty pty;
    int& master = pty.master;
    int (&wake)[2] = pty.wake;
    std::string& devicePath = pty.path;
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stop = false;
    std::string received;
    std::deque<Pending> out;
    std::deque<std::string> bursts;
    std::string probeReply = "?\r";
    int probeDelayMs = 0;
    std::string probeLater;
    int probeLaterMs = 0;
    std::string versionReply = "V1.04b\r";
    std::string identityReply;
    std::string setReply = "\r";
    int sensitivity = 0x30;
    int divRatio = 8;
    bool silent = false;
    bool streaming = false;
    int starts = 0;
    // "K", "L" or "T" and the hex digits so far while a set command comes in.
    std::string command;
    std::int64_t clockOffset = 0;
    std::string setTimeDigits;
    std::string setTimeReply = "t";
    bool timeSetPending = false;
};

}  // namespace qwtest
