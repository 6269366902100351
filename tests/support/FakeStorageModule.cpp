/*
 * Simulates a serial device with one background thread that polls the terminal, passes received
 * bytes one by one to a command parser and writes out a queue of timed replies. Tests change the
 * prepared replies and settings from outside; the parser reads them when a command arrives, so a
 * setter must run before the command it is meant for. One mutex covers this state, and Queue and
 * Handle expect the caller to hold it. Replies leave in queue order, so a delayed entry also holds
 * back those behind it.
 */
#include "tests/support/FakeStorageModule.h"

#include "core/VRT64.h"
#include "core/VRTkorvo.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace qwtest {

FakeStorageModule::FakeStorageModule() {
    identityReply = "\rDEMO-MODULE-0001 SN001234\r";
    pty.Open();
    // Started in the body, not in an initialiser: the thread member is declared before the mutex
    // and the queue, which Run uses at once.
    thread = std::thread([this] { Run(); });
}

FakeStorageModule::~FakeStorageModule() {
    {
        // The lock must be released before the join, because Run takes the same mutex to see stop.
        // The terminal is closed last, when the thread no longer polls it.
        std::lock_guard lock(mutex);
        stop = true;
    }
    pty.Wake();
    thread.join();
    pty.Close();
}

void FakeStorageModule::Queue(const std::string& bytes, int delayMs, bool stream) {
    // An empty reply queues nothing, which is how a test switches a single answer off.
    if (bytes.empty()) return;
    out.push_back({Clock::now() + std::chrono::milliseconds(delayMs), bytes, stream});
    // The thread may be asleep in poll with a time-out worked out before this entry existed.
    pty.Wake();
}

void FakeStorageModule::SetProbeReply(const std::string& bytes, int delayMs, const std::string& later, int laterMs) {
    std::lock_guard lock(mutex);
    probeReply = bytes;
    probeDelayMs = delayMs;
    probeLater = later;
    probeLaterMs = laterMs;
}
void FakeStorageModule::SetVersionReply(const std::string& bytes) {
    std::lock_guard lock(mutex);
    versionReply = bytes;
}
void FakeStorageModule::SetIdentityReply(const std::string& bytes) {
    std::lock_guard lock(mutex);
    identityReply = bytes;
}
void FakeStorageModule::SetSensitivity(int value) {
    std::lock_guard lock(mutex);
    sensitivity = value;
}
void FakeStorageModule::SetDivRatio(int value) {
    std::lock_guard lock(mutex);
    divRatio = value;
}
void FakeStorageModule::SetSilent(bool on) {
    std::lock_guard lock(mutex);
    silent = on;
}
void FakeStorageModule::SetSetReply(const std::string& bytes) {
    std::lock_guard lock(mutex);
    setReply = bytes;
}
void FakeStorageModule::SetClockOffset(std::int64_t microseconds) {
    std::lock_guard lock(mutex);
    clockOffset = microseconds;
}
std::string FakeStorageModule::SetTimeDigits() const {
    std::lock_guard lock(mutex);
    return setTimeDigits;
}
void FakeStorageModule::SetTimeReply(const std::string& bytes) {
    std::lock_guard lock(mutex);
    setTimeReply = bytes;
}
void FakeStorageModule::QueueBurst(const std::string& bytes) {
    std::lock_guard lock(mutex);
    bursts.push_back(bytes);
}
void FakeStorageModule::Send(const std::string& bytes) {
    std::lock_guard lock(mutex);
    Queue(bytes, 0, false);
}
std::string FakeStorageModule::Received() const {
    std::lock_guard lock(mutex);
    return received;
}
bool FakeStorageModule::WaitForReceived(std::size_t n, int ms) const {
    // Counts from construction on, so n is a total and not the number of new bytes.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return received.size() >= n; });
}
bool FakeStorageModule::WaitUntilSent(int ms) const {
    // Delayed entries count as unsent until written, so ms has to cover their delays too.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return out.empty(); });
}
bool FakeStorageModule::Streaming() const {
    std::lock_guard lock(mutex);
    return streaming;
}
int FakeStorageModule::Sensitivity() const {
    std::lock_guard lock(mutex);
    return sensitivity;
}
int FakeStorageModule::DivRatio() const {
    std::lock_guard lock(mutex);
    return divRatio;
}
int FakeStorageModule::StartCount() const {
    std::lock_guard lock(mutex);
    return starts;
}

// Called with the mutex held.
void FakeStorageModule::Handle(std::uint8_t byte) {
    received.push_back(static_cast<char>(byte));
    if (!command.empty() && command[0] == 'T') {
        command.push_back(static_cast<char>(byte));
        // The letter and 12 digits make 13 characters. The digits are stored unchecked, and until
        // they are complete even a 'g' is taken as one of them.
        if (command.size() == 13) {
            setTimeDigits = command.substr(1);
            timeSetPending = true;
            if (!silent) Queue(setTimeReply, 0, false);
            command.clear();
        }
        return;
    }
    if (!command.empty()) {
        command.push_back(static_cast<char>(byte));
        // "K30" is complete at three characters and sets the sensitivity to 0x30, that is 48.
        // Where sscanf finds no hex number, the old value stays and no reply goes out.
        if (command.size() == 3) {
            unsigned value = 0;
            if (std::sscanf(command.c_str() + 1, "%2x", &value) == 1) {
                (command[0] == 'K' ? sensitivity : divRatio) = static_cast<int>(value);
                if (!silent) Queue(setReply, 0, false);
            }
            command.clear();
        }
        return;
    }
    // 'g' and 'G' get through even when silent, so Streaming() and StartCount() keep following the
    // program.
    if (silent && byte != 'g' && byte != 'G') return;
    char hex[8];
    switch (byte) {
    case 'g':
        streaming = false;
        // Replies to other commands stay queued. A burst already partly written loses its
        // remainder.
        for (auto it = out.begin(); it != out.end();) it = it->stream ? out.erase(it) : it + 1;
        break;
    case 'G':
        streaming = true;
        ++starts;
        // Queued ahead of the burst, so the program reads this CR before any stream bytes.
        if (timeSetPending) {
            timeSetPending = false;
            Queue("\r", 0, false);
        }
        if (!bursts.empty()) {
            Queue(bursts.front(), 0, true);
            bursts.pop_front();
        }
        break;
    case '\r':
        Queue(probeReply, probeDelayMs, false);
        Queue(probeLater, probeLaterMs, false);
        break;
    case 'v': Queue(versionReply, 0, false); break;
    case 'i':
    case 'I': Queue(identityReply, 0, false); break;
    case 't': {
        VRTkorvo k;
        k.SetFromMicroseconds(VRT64().SetToNow().GetValue() + clockOffset);
        char digits[32];
        // Each field takes two hex digits, so hour 23 goes out as "17".
        std::snprintf(digits, sizeof digits, "T%02X%02X%02X%02X%02X%02X\r", unsigned(k.block), unsigned(k.day),
                      unsigned(k.hour), unsigned(k.minute), unsigned(k.second), unsigned(k.tenths));
        Queue(digits, 0, false);
        break;
    }
    case 'T':
        // A non-empty command makes the next bytes go to the collecting branches above instead of
        // this switch.
        command.assign(1, 'T');
        Queue("t", 0, false);
        break;
    case 'k':
        // The mask keeps the reply to two digits: a value of 0x130 set by a test is sent as "30".
        std::snprintf(hex, sizeof hex, "%02X\r", sensitivity & 0xFF);
        Queue(hex, 0, false);
        break;
    case 'l':
        std::snprintf(hex, sizeof hex, "%02X\r", divRatio & 0xFF);
        Queue(hex, 0, false);
        break;
    case 'K':
    case 'L': command.assign(1, static_cast<char>(byte)); break;
    default: break;
    }
}

void FakeStorageModule::Run() {
    std::uint8_t buffer[4096];
    for (;;) {
        int timeout = 50;
        bool wantOut = false;
        {
            std::lock_guard lock(mutex);
            if (stop) return;
            if (!out.empty()) {
                // The cast drops fractions. With 4.7 ms left, wait is 4 and the time-out 5, so
                // poll does not return just short of the due time. With 0.7 ms left, wait is 0 and
                // POLLOUT is already asked for, but the due check before the write still holds the
                // bytes back.
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(out.front().due - Clock::now());
                if (wait.count() <= 0) {
                    wantOut = true;
                    timeout = 50;
                } else {
                    timeout = static_cast<int>(wait.count()) + 1;
                }
            }
        }
        // POLLOUT is requested just when an entry is due; a writable terminal would otherwise end
        // each poll at once and keep the loop spinning.
        pollfd p[2] = {{master, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {wake[0], POLLIN, 0}};
        if (::poll(p, 2, timeout) < 0 && errno != EINTR) return;
        if (p[1].revents & POLLIN)
            while (::read(wake[0], buffer, sizeof buffer) > 0) {
            }
        std::lock_guard lock(mutex);
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) Handle(buffer[i]);
        }
        // The queue is looked at again because the mutex was free during poll and Handle may just
        // have dropped stream entries.
        if (!out.empty() && out.front().due <= Clock::now() && (p[0].revents & POLLOUT)) {
            std::string& bytes = out.front().bytes;
            const ssize_t n = ::write(master, bytes.data(), bytes.size());
            // After a short write the rest stays at the front, already due, and goes out in a
            // later round.
            if (n > 0) bytes.erase(0, static_cast<std::size_t>(n));
            if (bytes.empty()) out.pop_front();
        }
        changed.notify_all();
    }
}

}  // namespace qwtest
