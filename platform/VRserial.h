#pragma once
// A serial port in blocking calls with time-outs, on POSIX termios: raw 8N1,
// no flow control, DTR and RTS held low where the device has them. Waiting is
// done with poll(), never in a sleep loop.
//
// Port numbers: port N opens the device that the process-wide device pattern
// names for it (SetDevicePattern). The pattern is a path in which "%d" stands
// for N - 1, so the default "/dev/ttyUSB%d" maps port 1 to /dev/ttyUSB0; a
// pattern without "%d" names one device for every port (a test's
// pseudo-terminal, or a fixed /dev/serial/by-id/... link).
//
// Results: 1 success, 0 failure (GetLine: -1) with the reason in
// GetErrorText(); system failures read "<operation>() LastError <errno>:
// <message>\n". An earlier failure's text stays until the next failure.
// Read time-outs are not failures.
//
// Threads: one thread at a time per object; no lock. The device pattern is
// set once at program start, before any port opens.
#include <cstdint>
#include <string>

class VRserial {
public:
    static constexpr const char* kDefaultDevicePattern = "/dev/ttyUSB%d";

    static void SetDevicePattern(const std::string& pattern);
    static std::string GetDevicePattern();
    // The device path of port N under the current pattern.
    static std::string DevicePath(int port);

    VRserial() = default;
    // Closes the port when still open.
    ~VRserial();
    VRserial(const VRserial&) = delete;
    VRserial& operator=(const VRserial&) = delete;

    // Opens port N at the baud rate, raw 8N1, reads returning at once. A
    // port that is already open is closed and the call fails.
    int Open(int port, int baud);
    void Close();
    bool IsOpen() const { return fd >= 0; }

    // One byte under the read time-out in force: 1, or 0 when none came.
    int GetByte(std::uint8_t& byte);
    // One read of up to count bytes: with a read time-out set, waits until
    // count bytes came or the time-out has passed in total; with reads
    // returning at once, takes what is queued. Number of bytes read.
    int GetBytes(std::uint8_t* buffer, int count);
    // Up to count bytes, returning as soon as any are queued: waits up to
    // the read time-out for the first. The stream reader's block read.
    int GetAvailable(std::uint8_t* buffer, int count);
    // Reads up to maximum characters (below 2047) until a carriage return
    // (not stored) or timeoutMs have passed; the text ends with a zero.
    // Count of characters, or -1 on failure.
    int GetLine(char* buffer, int maximum, int timeoutMs);

    // Discards what has come in and not been read (tcflush), after the
    // bytes already written have gone out (tcdrain): written bytes are never
    // thrown away.
    void Purge();
    // Nothing to clear on this platform: termios keeps no error state.
    void ClearErrors() {}

    int SendByteWithTimeout(std::uint8_t byte);
    int SendBytesWithTimeout(const std::uint8_t* bytes, int count);
    // 0 for an empty string.
    int SendStringWithTimeout(const std::string& text);
    // Pause, then each byte after a pause, then a pause: 1 when every byte
    // was written (also for a count of 0).
    int SendBytesSlowly(const std::uint8_t* bytes, int count, int pauseMs);

    int SetReadReturnsImmediately();
    // A read waits up to ms milliseconds in total.
    int SetReadTimeout(int ms);

    const std::string& GetErrorText() const { return errorText; }
    // Grows by one with every failure: tells a failed read from one that
    // found nothing, which both return 0.
    unsigned FailureCount() const { return failures; }
    // Milliseconds a write may take per byte: max(50, ceil(100000 / baud)).
    int GetWriteTimeoutPerByte() const { return writeTimeoutPerByte; }

private:
    int setState();
    int setTimeouts(bool returnImmediately, int readTotalMs);
    void SystemError(const char* prefix, int error);
    // Waits up to ms for the descriptor to be ready; false on time-out or
    // failure (errno kept).
    bool WaitReady(short events, int ms);
    int Read(std::uint8_t* buffer, int count, const char* prefix);
    int WriteAll(const std::uint8_t* bytes, int count, int timeoutMs, int& written);

    std::string errorText;
    unsigned failures = 0;
    int fd = -1;
    int baud = 0;
    int port = 0;
    int writeTimeoutPerByte = 50;
    bool readImmediate = true;
    int readTotalMs = 0;
};
