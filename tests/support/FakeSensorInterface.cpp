/*
 * Plays an eight-channel sensor interface on a pseudo-terminal, served by its own thread. Run
 * reads the program's bytes, Handle acts on them one at a time and queues answers in out, and Run
 * writes them back. The tests change settings and read counters from their own thread, so the
 * shared state is guarded by mutex; Run lets go of it while it waits in poll.
 */
#include "tests/support/FakeSensorInterface.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace qwtest {

namespace {
// The sensors' CRC-8, written out here from the polynomial so that the
// stand-in does not share the code under test.
int SensorCrc(int command, int high, int low) {
    int reg = 0;
    for (int byte : {command, high, low})
        for (int bit = 7; bit >= 0; --bit) {
            // The top bit is compared before the shift drops it.
            const bool mix = ((reg >> 7) & 1) != ((byte >> bit) & 1);
            reg = (reg << 1) & 0xFF;
            if (mix) reg ^= 0x31;
        }
    // The register is sent mirrored, bit 7 for bit 0: 0x31 becomes 0x8C.
    int out = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (reg & (1 << bit)) out |= 0x80 >> bit;
    return out;
}
}  // namespace

// The low byte is printed before the high one, but the CRC runs over command, high, low. A
// temperature of 6400 (0x1900) starts the text with 0019. The result is 12 hex digits.
std::string FakeSensorInterface::Digits(int t, int h, bool badTemperatureCrc) {
    const int tl = t & 0xFF, th = (t >> 8) & 0xFF, hl = h & 0xFF, hh = (h >> 8) & 0xFF;
    int tc = SensorCrc(3, th, tl);
    // One flipped bit is enough for a certain mismatch.
    if (badTemperatureCrc) tc ^= 1;
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", tl, th, tc, hl, hh, SensorCrc(5, hh, hl));
    return text;
}

FakeSensorInterface::FakeSensorInterface() {
    // Each channel gets its own values, so a mixed-up channel shows: channel 3 reads 6430 and
    // 1560.
    for (int i = 0; i < 8; ++i) {
        sot[i] = 6400 + 10 * i;
        sorh[i] = 1536 + 8 * i;
        initialised[i] = true;
    }
    // The terminal must be open before the thread starts, since Run polls its descriptors at once.
    pty.Open();
    thread = std::thread([this] { Run(); });
}

FakeSensorInterface::~FakeSensorInterface() {
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    // The wake-up ends a waiting poll so that stop is seen promptly. Closing comes after the join,
    // while no thread uses the descriptors.
    pty.Wake();
    thread.join();
    pty.Close();
}

void FakeSensorInterface::SetRaw(int channel, int t, int h) {
    std::lock_guard lock(mutex);
    sot.at(channel) = t;
    sorh.at(channel) = h;
}
void FakeSensorInterface::SetRefusing(int channel, bool on) {
    std::lock_guard lock(mutex);
    refusing.at(channel) = on;
}
void FakeSensorInterface::SetInitialised(int channel, bool on) {
    std::lock_guard lock(mutex);
    initialised.at(channel) = on;
}
// Queued lines answer R commands in order, one each, ahead of the normal reply and even on an
// uninitialised channel. Reply adds the carriage return.
void FakeSensorInterface::QueueReadReply(int channel, const std::string& line) {
    std::lock_guard lock(mutex);
    scripted.at(channel).push_back(line);
}
// Bytes are still recorded, counted and acted on; only the answers are dropped, a queued read line
// included.
void FakeSensorInterface::SetSilent(bool on) {
    std::lock_guard lock(mutex);
    silent = on;
}
std::string FakeSensorInterface::Received() const {
    std::lock_guard lock(mutex);
    return received;
}
int FakeSensorInterface::InitCount(int channel) const {
    std::lock_guard lock(mutex);
    return inits.at(channel);
}
int FakeSensorInterface::ReadCount(int channel) const {
    std::lock_guard lock(mutex);
    return reads.at(channel);
}
int FakeSensorInterface::ProbeCount() const {
    std::lock_guard lock(mutex);
    return probes;
}

// Called with the mutex held.
void FakeSensorInterface::Reply(const std::string& line) {
    if (silent) return;
    out += line;
    out += '\r';
}

// Called with the mutex held.
void FakeSensorInterface::Handle(char byte) {
    received.push_back(byte);
    const char letter = static_cast<char>('a' + selected);
    if (byte >= 'a' && byte <= 'h') {
        selected = byte - 'a';
        Reply(std::string(1, byte));
        return;
    }
    switch (byte) {
    case '\r':
        ++probes;
        if (!silent) out += "?\r";
        break;
    case 'T': Reply("Y"); break;
    case 'I':
        ++inits[selected];
        initialised[selected] = !refusing[selected];
        Reply(std::string(1, refusing[selected] ? 'N' : 'Y') + letter);
        break;
    case 'R':
        ++reads[selected];
        if (!scripted[selected].empty()) {
            Reply(scripted[selected].front());
            scripted[selected].pop_front();
        } else if (!initialised[selected]) {
            Reply(std::string("N") + letter);
        } else {
            Reply(std::string("S") + letter + Digits(sot[selected], sorh[selected]) + "s");
        }
        break;
    default: break;
    }
}

void FakeSensorInterface::Run() {
    char buffer[256];
    for (;;) {
        bool wantOut = false;
        {
            std::lock_guard lock(mutex);
            if (stop) return;
            // POLLOUT is asked for only with output waiting; otherwise a writable terminal would
            // end each poll at once and the loop would spin.
            wantOut = !out.empty();
        }
        pollfd p[2] = {{master, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {wake[0], POLLIN, 0}};
        // The 50 ms limit has stop looked at even without a wake-up. After EINTR both revents are
        // still 0, so nothing is read.
        if (::poll(p, 2, 50) < 0 && errno != EINTR) return;
        if (p[1].revents & POLLIN)
            while (::read(wake[0], buffer, sizeof buffer) > 0) {
            }
        std::lock_guard lock(mutex);
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) Handle(buffer[i]);
        }
        if (!out.empty()) {
            // Answers go out in the same round that made them. What the terminal does not take
            // stays in out for the next round.
            const ssize_t n = ::write(master, out.data(), out.size());
            if (n > 0) out.erase(0, static_cast<std::size_t>(n));
        }
    }
}

}  // namespace qwtest
