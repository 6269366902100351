/*
 * Moves bytes over a serial port one at a time and gives the owner's pump a turn after each short
 * wait and after each byte sent. init stores the pump and opens the port; the read calls then loop
 * over WaitByte, and ComWriteBytes loops over single-byte sends. The pump can end a running call
 * in two ways, through the stop flag or by closing the port. Each read or write clears the flag as
 * it starts, so a Stop counts only for a call in progress.
 */
#include "cardreader/CommFile.h"

int CommFile::init(Pump pump, int port, int baud) {
    close();
    pump_ = std::move(pump);
    if (port_.Open(port, baud) != 1) {
        lastError_ = "CommFile::init - CreateFile failed";
        return 1;
    }
    // Short waits: between them the owner's window is served.
    if (port_.SetReadTimeout(20) != 1) {
        port_.Close();
        lastError_ = "CommFile::init - setTimeouts failed";
        return 1;
    }
    baud_ = baud;
    return 0;
}

void CommFile::close() {
    port_.Close();
    baud_ = 0;
}

int CommFile::WaitByte(std::uint8_t& byte, const char* operation) {
    if (!port_.IsOpen()) {
        // Closed under the wait (the Close button).
        lastError_ = std::string("CommFile::") + operation + " - ReadFile failed";
        return -1;
    }
    // An expired wait and a failed read both give no byte; only a changed failure count tells them
    // apart.
    const unsigned failures = port_.FailureCount();
    const int n = port_.GetAvailable(&byte, 1);
    if (port_.FailureCount() != failures) {
        lastError_ = std::string("CommFile::") + operation + " - ReadFile failed";
        return -1;
    }
    return n == 1 ? 1 : 0;
}

int CommFile::ComReadByte(std::uint8_t& byte) {
    stop_ = 0;
    if (!port_.IsOpen()) {
        lastError_ = "CommFile::ComReadByte - port not initialised";
        return -1;
    }
    for (;;) {
        const int got = WaitByte(byte, "ComReadByte");
        if (got < 0) return -1;
        // The flag is tested before the pump runs, so a Stop made inside the pump takes effect
        // after one more wait, and a byte already received is still returned.
        if (stop_) {
            lastError_ = "CommFile::ComReadByte - stopped by user";
            return -2;
        }
        if (pump_) pump_();
        if (got == 1) return 1;
    }
}

int CommFile::ComReadLine(std::string& text, int len) {
    if (len >= 2048 || len < 0) {
        lastError_ = "CommFile::ComReadLine - must ask for <2048 bytes";
        return -1;
    }
    stop_ = 0;
    if (!port_.IsOpen()) {
        lastError_ = "CommFile::ComReadLine - port not initialised";
        return -1;
    }
    std::string kept;
    int count = 0;
    for (;;) {
        std::uint8_t byte = 0;
        const int got = WaitByte(byte, "ComReadLine");
        if (got < 0) return -1;
        if (stop_) {
            lastError_ = "CommFile::ComReadLine - stopped by user";
            return -2;
        }
        if (pump_) pump_();
        if (got == 0) continue;
        if (byte == 13) {
            text = kept;
            return count;
        }
        if (count < 2048) ++count;
        kept.push_back(static_cast<char>(byte));
        // Keeps a sliding tail: with len 3 and ABCDE received, text becomes CDE while the result
        // is 5.
        if (static_cast<int>(kept.size()) > len) kept.erase(0, 1);
    }
}

int CommFile::ComWriteBytes(const std::uint8_t* data, int count) {
    if (!port_.IsOpen()) {
        lastError_ = "CommFile::ComWriteBytes - port not initialised";
        return -1;
    }
    stop_ = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned failures = port_.FailureCount();
        const int written = port_.SendByteWithTimeout(data[i]);
        if (written != 1) {
            // No new failure on an open port means a time-out, and the bytes sent so far are
            // reported.
            if (port_.FailureCount() != failures || !port_.IsOpen()) {
                lastError_ = "CommFile::ComWriteBytes - WriteFile failed";
                return -1;
            }
            return i;
        }
        if (stop_) {
            lastError_ = "CommFile::ComWriteBytes - stopped by user";
            return -2;
        }
        if (pump_) pump_();
        // The pump may have closed the port; byte i has gone out, so it is counted.
        if (!port_.IsOpen()) return i + 1;
    }
    return count;
}
