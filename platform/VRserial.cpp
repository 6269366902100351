/*
 * Drives a serial device through a non-blocking descriptor: transfers try read() or write() first
 * and wait in poll() when that gives nothing. Read(), GetLine() and WriteAll() measure their waits
 * against a deadline taken at the start of the call. Open() turns the port number into a path,
 * claims the device, sets up the line and puts reads back to returning at once, so a read time-out
 * has to be set after each Open(). WaitReady() hands its reason to callers in errno, where 0 means
 * the time ran out. Objects share the device pattern behind a mutex; their other state is their
 * own and unlocked.
 */
#include "platform/VRserial.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex patternMutex;
// Built on first use, so it is ready even when called during static initialization. It returns a
// reference to the shared string: hold patternMutex for as long as that reference is used.
std::string& Pattern() {
    static std::string pattern = VRserial::kDefaultDevicePattern;
    return pattern;
}

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so 0.9 ms left counts as 0 and the caller's loop ends. Past
// deadlines also give 0, because a negative time would make poll() wait without end.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// termios takes B... codes, not plain rates, hence the table. An unlisted rate leaves speed
// unchanged and returns false, which setState() reports as EINVAL.
bool BaudToSpeed(int baud, speed_t& speed) {
    static const struct {
        int baud;
        speed_t speed;
    } kRates[] = {
        {1200, B1200},   {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& r : kRates)
        if (r.baud == baud) {
            speed = r.speed;
            return true;
        }
    return false;
}

void SleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void VRserial::SetDevicePattern(const std::string& pattern) {
    std::lock_guard lock(patternMutex);
    Pattern() = pattern.empty() ? std::string(kDefaultDevicePattern) : pattern;
}

std::string VRserial::GetDevicePattern() {
    std::lock_guard lock(patternMutex);
    return Pattern();
}

// Works on a copy of the pattern, so the lock is not held while the path is built. The first "%d"
// is replaced: port 3 under the default pattern gives /dev/ttyUSB2.
std::string VRserial::DevicePath(int port) {
    const std::string pattern = GetDevicePattern();
    const auto at = pattern.find("%d");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + std::to_string(port - 1) + pattern.substr(at + 2);
}

VRserial::~VRserial() {
    if (fd >= 0) ::close(fd);
}

// The prefix must bring its own trailing space. Callers pass errno as an argument, so it is taken
// before the formatting here can change it.
void VRserial::SystemError(const char* prefix, int error) {
    char text[64];
    std::snprintf(text, sizeof text, "LastError %d: ", error);
    errorText = std::string(prefix) + text + std::strerror(error) + "\n";
    ++failures;
}

int VRserial::Open(int portNumber, int baudRate) {
    port = portNumber;
    baud = baudRate;
    // Common failure exit: closes whatever is open and marks the object closed. A null text keeps
    // the message that SystemError() has just stored.
    auto fail = [this](const char* text) {
        if (text) errorText = text;
        if (fd >= 0) ::close(fd);
        fd = -1;
        return 0;
    };
    if (fd >= 0) return fail("Open() Handle already open");
    writeTimeoutPerByte = 50;
    if (baud > 0) {
        // Rounded-up division: 1200 baud gives 101199 / 1200 = 84 ms, while 2400 gives 42 and so
        // stays at the floor of 50. At ten bits per 8N1 byte this is about ten times the time on
        // the wire.
        const int perByte = static_cast<int>((100000LL + baud - 1) / baud);
        if (perByte > writeTimeoutPerByte) writeTimeoutPerByte = perByte;
    }
    const std::string path = DevicePath(port);
    // O_NOCTTY keeps the device from becoming the process's controlling terminal. O_NONBLOCK stays
    // set for the life of the descriptor; the waiting loops rely on read() and write() returning
    // at once.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SystemError(("Open() " + path + " ").c_str(), errno);
        return fail(nullptr);
    }
    // Not shared: further opens of the device are refused while we hold it.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        SystemError("Open() ", errno);
        return fail(nullptr);
    }
    if (!setState()) return fail("Open() setState failed");
    if (!SetReadReturnsImmediately()) return fail("Open() SetReadReturnsImmediately failed");
    return 1;
}

void VRserial::Close() {
    if (fd < 0) {
        errorText = "Close() Handle invalid";
        return;
    }
    ::close(fd);
    // Marks the port closed so the destructor does not close the number again, which may by then
    // belong to another file.
    fd = -1;
}

int VRserial::setState() {
    if (fd < 0) {
        errorText = "setState() Invalid handle";
        return 0;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        SystemError("setState() ", errno);
        return 0;
    }
    speed_t speed = B115200;
    if (!BaudToSpeed(baud, speed)) {
        SystemError("setState() ", EINVAL);
        return 0;
    }
    ::cfmakeraw(&tio);
    // CSIZE is a multi-bit field and must be cleared before CS8 is set. Without HUPCL, closing the
    // port does not drop the modem lines; CLOCAL below makes the driver ignore carrier detect.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        SystemError("setState() ", errno);
        return 0;
    }
    // DTR and RTS low; a device without modem lines (a pseudo-terminal) has
    // nothing to clear.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIC, &lines);
    return 1;
}

// Stores the mode for later reads and touches nothing on the device. It fails on a closed port. A
// negative time counts as 0, which makes a read behave as if it returned at once.
int VRserial::setTimeouts(bool immediate, int totalMs) {
    if (fd < 0) {
        errorText = "setTimeouts() Handle invalid";
        return 0;
    }
    readImmediate = immediate;
    readTotalMs = totalMs < 0 ? 0 : totalMs;
    return 1;
}

int VRserial::SetReadReturnsImmediately() { return setTimeouts(true, 0); }

int VRserial::SetReadTimeout(int ms) { return setTimeouts(false, ms); }

// On false, errno tells the cases apart: 0 for a time-out, otherwise the error. Callers must look
// at it before making another system call.
bool VRserial::WaitReady(short events, int ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, ms);
        if (r > 0) {
            if (p.revents & (POLLERR | POLLNVAL)) {
                // poll() itself succeeded here and set no errno, so one is supplied; a stale 0
                // would pass for a time-out.
                errno = EIO;
                return false;
            }
            // A hang-up with data still queued reads the data first.
            return true;
        }
        if (r == 0) {
            errno = 0;
            return false;
        }
        if (errno != EINTR) return false;
    }
}

int VRserial::GetByte(std::uint8_t& byte) {
    if (fd < 0) {
        errorText = "GetByte() Handle invalid";
        return 0;
    }
    return Read(&byte, 1, "GetByte() ") == 1 ? 1 : 0;
}

int VRserial::GetBytes(std::uint8_t* buffer, int count) {
    if (fd < 0) {
        errorText = "GetBytes() Handle invalid";
        return 0;
    }
    return Read(buffer, count, "GetBytes() ");
}

int VRserial::GetAvailable(std::uint8_t* buffer, int count) {
    if (fd < 0) {
        errorText = "GetBytes() Handle invalid";
        return 0;
    }
    if (count <= 0) return 0;
    // At most two reads: one for what is queued, one after the wait. With 3 bytes queued and count
    // 64 it returns 3 without waiting.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t r = ::read(fd, buffer, static_cast<size_t>(count));
        if (r > 0) return static_cast<int>(r);
        if (r < 0 && errno != EAGAIN && errno != EINTR) {
            SystemError("GetBytes() ", errno);
            return 0;
        }
        // Reached with nothing read: give up after the second try, or at once when no waiting is
        // allowed.
        if (attempt == 1 || readImmediate || readTotalMs == 0) return 0;
        if (!WaitReady(POLLIN, readTotalMs)) {
            if (errno != 0) SystemError("GetBytes() ", errno);
            return 0;
        }
    }
    return 0;
}

// Collects bytes until count is reached or the deadline passes, and returns a partial count in the
// other cases. For count 10 with 4 bytes queued and a 100 ms time-out, it takes the 4 and then
// waits for the other 6 within the same 100 ms.
int VRserial::Read(std::uint8_t* buffer, int count, const char* prefix) {
    if (count <= 0) return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(readImmediate ? 0 : readTotalMs);
    int got = 0;
    bool woken = false;
    for (;;) {
        // Raw mode with VMIN = VTIME = 0: an empty queue reads 0 (or EAGAIN).
        const ssize_t r = ::read(fd, buffer + got, static_cast<size_t>(count - got));
        if (r > 0) {
            got += static_cast<int>(r);
            if (got == count) return got;
        } else if (r < 0 && errno != EAGAIN && errno != EINTR) {
            // A pseudo-terminal whose other side has gone reads EIO: nothing
            // more will come, which a caller sees as silence plus the reason.
            SystemError(prefix, errno);
            return got;
        } else if (woken) {
            return got;  // ready but empty: the line hung up
        }
        if (readImmediate) return got;
        const int left = MsLeft(deadline);
        if (left == 0) return got;
        // Remembered for the next pass: after a hang-up poll() reports ready at once every time,
        // so without this flag an empty read would spin until the deadline.
        woken = WaitReady(POLLIN, left);
        if (!woken) {
            if (errno != 0) SystemError(prefix, errno);
            return got;
        }
    }
}

// Uses its own timeoutMs, not the read time-out in force. The buffer needs maximum + 1 bytes,
// since the closing zero can land at buffer[maximum]. A time-out returns the characters so far,
// just as a carriage return does.
int VRserial::GetLine(char* buffer, int maximum, int timeoutMs) {
    if (buffer) buffer[0] = 0;
    if (maximum >= 2047) {
        errorText = "GetLine() Asking too many bytes";
        return -1;
    }
    if (fd < 0) {
        errorText = "GetLine() Handle invalid";
        return -1;
    }
    // Collected here first, so a failure midway leaves the caller's buffer as the empty string set
    // above. The limit on maximum keeps stored within this array.
    char line[2048];
    int stored = 0;
    bool woken = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (stored < maximum) {
        std::uint8_t byte = 0;
        // One byte at a time, so that whatever follows the carriage return stays queued for the
        // next call. A line feed is stored like any other character.
        const ssize_t r = ::read(fd, &byte, 1);
        if (r == 1) {
            // The continue below skips the next wait, so the flag must be reset here; otherwise
            // the first empty read after a byte would pass for a hang-up.
            woken = false;
            if (byte == 13) break;
            line[stored++] = static_cast<char>(byte);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR) {
            SystemError("GetLine() ", errno);
            return -1;
        }
        if (woken) break;  // ready but empty: the line hung up
        const int left = MsLeft(deadline);
        if (left == 0) break;
        woken = WaitReady(POLLIN, left);
        if (!woken && errno != 0) {
            SystemError("GetLine() ", errno);
            return -1;
        }
    }
    std::memcpy(buffer, line, static_cast<size_t>(stored));
    buffer[stored] = 0;
    return stored;
}

// Input is flushed after the drain, so replies arriving while output is still going out are
// discarded too. The call blocks until the drain ends.
void VRserial::Purge() {
    if (fd < 0) {
        errorText = "Purge() Handle invalid";
        return;
    }
    // Bytes already handed to write() were sent on purpose (a stop command
    // right before a purge) and must reach the device: they are drained, not
    // discarded (on a pseudo-terminal an output flush would even discard
    // them from the other side's input). What has come in is discarded.
    ::tcdrain(fd);
    ::tcflush(fd, TCIFLUSH);
}

// Returns an errno value, or 0 both when all is written and when time ran out. Callers therefore
// have to compare written with count as well.
int VRserial::WriteAll(const std::uint8_t* bytes, int count, int timeoutMs, int& written) {
    written = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (written < count) {
        const ssize_t r = ::write(fd, bytes + written, static_cast<size_t>(count - written));
        if (r > 0) {
            written += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR) return errno;
        const int left = MsLeft(deadline);
        if (left == 0) return 0;
        // On a time-out errno is 0, so this too returns 0 with written short.
        if (!WaitReady(POLLOUT, left)) return errno;
    }
    return 0;
}

int VRserial::SendByteWithTimeout(std::uint8_t byte) {
    if (fd < 0) {
        errorText = "SendByteWithTimeout() Handle invalid";
        return 0;
    }
    int written = 0;
    if (const int e = WriteAll(&byte, 1, 2 * writeTimeoutPerByte, written); e != 0) {
        SystemError("SendByteWithTimeout() ", e);
        return 0;
    }
    if (written != 1) {
        errorText = "SendByteWithTimeout() Failed to write any bytes";
        return 0;
    }
    return 1;
}

int VRserial::SendBytesWithTimeout(const std::uint8_t* bytes, int count) {
    if (fd < 0) {
        errorText = "SendBytesWithTimeout() Handle invalid";
        return 0;
    }
    int written = 0;
    // One byte's allowance more than the data needs: 10 bytes at 9600 baud get 50 * 11 = 550 ms.
    if (const int e = WriteAll(bytes, count, writeTimeoutPerByte * (count + 1), written); e != 0) {
        SystemError("SendBytesWithTimeout() ", e);
        return 0;
    }
    if (written != count) {
        errorText = "SendBytesWithTimeout() Failed to write correct number of bytes";
        return 0;
    }
    return 1;
}

int VRserial::SendStringWithTimeout(const std::string& text) {
    if (text.empty()) {
        errorText = "SendStringWithTimeout() String empty";
        return 0;
    }
    return SendBytesWithTimeout(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
}

// Each byte gets its own write time-out. With count 3 and pauseMs 10 there are five pauses, at
// least 50 ms in all.
int VRserial::SendBytesSlowly(const std::uint8_t* bytes, int count, int pauseMs) {
    if (fd < 0) {
        errorText = "SendBytesSlowly() Handle invalid";
        SleepMs(pauseMs);
        return 0;
    }
    SleepMs(pauseMs);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        SleepMs(pauseMs);
        int written = 0;
        if (const int e = WriteAll(bytes + i, 1, 2 * writeTimeoutPerByte, written); e != 0) {
            SystemError("SendBytesSlowly() ", e);
            ok = false;
            break;
        }
        if (written != 1) {
            errorText = "SendBytesSlowly() Incorrect number of bytes written";
            ok = false;
            break;
        }
    }
    // Also runs after a failed write, so the closing pause is kept either way.
    SleepMs(pauseMs);
    return ok ? 1 : 0;
}
