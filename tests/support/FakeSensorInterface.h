#pragma once
// A stand-in for the eight-channel temperature and humidity sensor interface
// on a pseudo-terminal: the program under test opens DevicePath() as its
// serial port; a thread of ours on the other side answers its commands.
//
// Commands answered: CR "?\r"; 'T' "Y\r"; a letter 'a'..'h' selects that
// channel and echoes it; 'I' initialises the selected channel ("Y" and the
// letter, or "N" and the letter for a refusing sensor); 'R' reads it: 'S',
// letter, 12 hex digits with valid CRCs, 's' - or "N" and the letter while
// the channel is not initialised. Scripted replies queued for a channel's
// 'R' go out first, one per 'R'. Every byte received is kept.
//
// Threads: the setters and getters may be called from any thread.
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "tests/support/FakeDevicePty.h"
#include <thread>

namespace qwtest {

class FakeSensorInterface {
public:
    FakeSensorInterface();
    ~FakeSensorInterface();
    FakeSensorInterface(const FakeSensorInterface&) = delete;
    FakeSensorInterface& operator=(const FakeSensorInterface&) = delete;

    const std::string& DevicePath() const { return devicePath; }

    // The 12 hex digits for raw values, with the CRCs a sensor sends;
    // badTemperatureCrc spoils the temperature CRC.
    static std::string Digits(int sot, int sorh, bool badTemperatureCrc = false);

    // Raw readings of channel index 0..7 ('a'..'h').
    void SetRaw(int channel, int sot, int sorh);
    // A channel whose sensor refuses 'I' ("N" and the letter).
    void SetRefusing(int channel, bool refusing);
    // Whether the channel starts out initialised (default yes).
    void SetInitialised(int channel, bool initialised);
    // The whole reply line (without CR) to the channel's next 'R'.
    void QueueReadReply(int channel, const std::string& line);
    void SetSilent(bool silent);

    std::string Received() const;
    int InitCount(int channel) const;
    int ReadCount(int channel) const;
    int ProbeCount() const;

private:
    void Run();
    void Handle(char byte);
    void Reply(const std::string& line);

    FakeDevicePty pty;
    int& master = pty.master;
    int (&wake)[2] = pty.wake;
    std::string& devicePath = pty.path;
    std::thread thread;

    mutable std::mutex mutex;
    bool stop = false;
    bool silent = false;
    std::string received;
    std::string out;
    int selected = 0;
    int probes = 0;
    std::array<int, 8> sot{};
    std::array<int, 8> sorh{};
    std::array<bool, 8> refusing{};
    std::array<bool, 8> initialised{};
    std::array<int, 8> inits{};
    std::array<int, 8> reads{};
    std::array<std::deque<std::string>, 8> scripted;
};

}  // namespace qwtest
