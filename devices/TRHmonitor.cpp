/*
 * Reads the sensors on channels a to h through a serial interface and turns their raw counts into
 * temperature, humidity and dew point. Measure ties the steps together: it selects a channel,
 * requests a reading, and checks the frame and both CRCs. It sets the sensor up again when the
 * sensor refuses or a CRC fails, and tries to reconnect after a broken exchange. InitChannel,
 * RepeatMeasure and Measure return 1 for success, 0 for a sensor that failed and -1 for failed
 * communication, with the reason in status_. Open has to succeed first.
 */
#include "devices/TRHmonitor.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace {
constexpr int kBaud = 115200;
constexpr int kReplyLength = 15;  // 'S', letter, 12 digits, 's'

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

int TRHmonitor::Open(int port) {
    if (serial_.Open(port, kBaud) == 1) return 1;
    status_ = serial_.GetErrorText();
    return 0;
}

// format must contain exactly one %c, since letter is the only argument passed.
void TRHmonitor::SetStatus(const char* format, char letter) {
    char text[128];
    std::snprintf(text, sizeof text, format, letter);
    status_ = text;
}

int TRHmonitor::SendChar(char c) { return serial_.SendByteWithTimeout(static_cast<std::uint8_t>(c)); }

// maximum must not exceed the 64 bytes of buffer; the callers pass 20 or 45. A result of zero or
// less leaves line empty and is returned as it is.
int TRHmonitor::ReadLine(std::string& line, int maximum, int timeoutMs) {
    char buffer[64] = {};
    const int n = serial_.GetLine(buffer, maximum, timeoutMs);
    line.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    return n;
}

int TRHmonitor::MonitorReconnect() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (SendChar('\r') != 1) {
            char text[80];
            std::snprintf(text, sizeof text, "MonitorReconnect send CR failed try %d", attempt);
            status_ = text;
            return 0;
        }
        serial_.SetReadTimeout(1000);
        // Up to 45 bytes within the second; the prompt "?\r" ends the wait
        // early so that a healthy interface does not cost a second a try.
        std::string got;
        // The deadline is fixed once for each try and every read gets only the time left, so bytes
        // trickling in cannot stretch a try much beyond a second.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (got.size() < 45) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            serial_.SetReadTimeout(static_cast<int>(left.count()));
            std::uint8_t buffer[45];
            const int n = serial_.GetAvailable(buffer, static_cast<int>(45 - got.size()));
            if (n <= 0) break;
            got.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
            if (got.size() > 1 && got.compare(got.size() - 2, 2, "?\r") == 0) break;
        }
        serial_.SetReadTimeout(1000);
        if (got.size() > 1 && got.compare(got.size() - 2, 2, "?\r") == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached after three tries even without a prompt: the Y in answer to T decides whether the
    // link works.
    if (SendChar('T') != 1) {
        status_ = "MonitorReconnect send T failed";
        return 0;
    }
    std::string line;
    if (ReadLine(line, 45, 1000) <= 0) {
        status_ = "MonitorReconnect no response to T";
        return 0;
    }
    if (line[0] != 'Y') {
        status_ = "MonitorReconnect T response not Y";
        return 0;
    }
    return 1;
}

int TRHmonitor::SelectChannel(char letter) {
    if (!serial_.IsOpen()) {
        SetStatus("Ch %c comm not opem", letter);
        return 0;
    }
    if (SendChar(letter) != 1) {
        SetStatus("Ch %c send failed", letter);
        return 0;
    }
    std::string line;
    ReadLine(line, 20, 500);
    // The channel counts as selected only when the reply is its own letter and nothing else.
    if (line.size() == 1 && line[0] == letter) return 1;
    SetStatus(line.size() == 1 ? "Ch %c got wrong sensor" : "Ch %c got not 1 char", letter);
    return 0;
}

int TRHmonitor::InitChannel(char letter) {
    if (!serial_.IsOpen()) {
        SetStatus("Chan %c comm not opem", letter);
        return -1;
    }
    if (SelectChannel(letter) != 1) return -1;
    if (SendChar('I') != 1) {
        SetStatus("Chan %c send I failed", letter);
        return -1;
    }
    std::string line;
    ReadLine(line, 20, 500);
    if (line.size() != 2) {
        SetStatus("Chan %c return != 2", letter);
        return -1;
    }
    // A good reply is Y and then the letter, such as "Ya". The letter is checked first, so that 0,
    // meaning the sensor refused, is returned only when the right channel answered.
    if (line[1] != letter) {
        SetStatus("Chan %c return wrong sensor", letter);
        return -1;
    }
    if (line[0] != 'Y') {
        SetStatus("Chan %c return Y failed", letter);
        return 0;
    }
    return 1;
}

int TRHmonitor::InitAllChannels() {
    for (char c = 'a'; c <= 'h'; ++c)
        if (InitChannel(c) != 1) return 0;
    return 1;
}

int TRHmonitor::CommunicationFailure() {
    // MonitorReconnect overwrites status_ when it fails. The first reason is put back if the link
    // recovers, otherwise the reconnect's own message stands; the result is -1 either way, as
    // there is still no reading.
    const std::string reason = status_;
    if (MonitorReconnect() == 1) status_ = reason;
    return -1;
}

// Sets the sensor up again and requests one reading. A result of 1 guarantees a reply of exactly
// 15 characters, which CheckFrame and the substr calls in Measure depend on.
int TRHmonitor::RepeatMeasure(char letter, std::string& reply) {
    const int init = InitChannel(letter);
    if (init != 1) return init;
    if (SendChar('R') != 1) {
        SetStatus("Ch %c retry sending R", letter);
        return -1;
    }
    ReadLine(reply, 20, 1000);
    if (reply.size() == kReplyLength) return 1;
    if (reply.size() == 2 && reply[0] == 'N' && reply[1] == letter) {
        SetStatus("Ch %c retry returns N", letter);
        return 0;
    }
    SetStatus("Ch %c retry Getlne", letter);
    return -1;
}

// reply must already be known to hold 15 characters, as index 14 is read without a length check.
// The three formats let Measure word the first and the repeated attempt differently.
bool TRHmonitor::CheckFrame(char letter, const std::string& reply, const char* notS, const char* wrong,
                            const char* notSmall) {
    if (reply[0] != 'S') {
        SetStatus(notS, letter);
        return false;
    }
    if (reply[1] != letter) {
        SetStatus(wrong, letter);
        return false;
    }
    if (reply[14] != 's') {
        SetStatus(notSmall, letter);
        return false;
    }
    return true;
}

int TRHmonitor::Measure(char letter, TRHreading& reading) {
    reading.SetFailed();
    if (!serial_.IsOpen()) {
        SetStatus("Ch %c measuring comm not open", letter);
        return -1;
    }
    if (SelectChannel(letter) != 1) {
        status_ += "measuring";
        return -1;
    }
    if (SendChar('R') != 1) {
        SetStatus("Ch %c measuring sending R", letter);
        return -1;
    }
    std::string reply;
    ReadLine(reply, 20, 1000);
    if (reply.size() == 2 && reply[0] == 'N' && reply[1] == letter) {
        // The sensor lost its set-up: initialise it and measure again.
        const int repeat = RepeatMeasure(letter, reply);
        if (repeat == 0) return 0;
        if (repeat < 0) return CommunicationFailure();
    } else if (reply.size() != kReplyLength) {
        SetStatus("Ch %c measuring GetLine", letter);
        return CommunicationFailure();
    }
    if (!CheckFrame(letter, reply, "Ch %c measuring return not S", "Ch %c measuring return wrong",
                    "Ch %c measuring return not s"))
        return CommunicationFailure();
    // Skips 'S' and the channel letter and leaves out the closing 's', which gives the 12 digits.
    if (DecodeReading(std::string_view(reply).substr(2, 12), reading) == 1) return 1;

    // A CRC did not match: measure once more.
    const int repeat = RepeatMeasure(letter, reply);
    if (repeat == 0) {
        SetStatus("Ch %c measuring sensor failure", letter);
        return 0;
    }
    if (repeat < 0) return CommunicationFailure();
    if (!CheckFrame(letter, reply, "Ch %c measuring CRC not S", "Ch %c measuring CRC wrong",
                    "Ch %c measuring CRC not s"))
        return CommunicationFailure();
    if (DecodeReading(std::string_view(reply).substr(2, 12), reading) == 1) return 1;
    // A second CRC mismatch counts as a sensor failure, without a reconnect, because the frame
    // itself arrived well formed.
    SetStatus("Ch %c measuring SetValues failure", letter);
    return 0;
}

int TRHmonitor::HexByte(std::string_view pair) {
    // A malformed pair gives 0, which the caller cannot tell from "00". "1f" gives 1 * 16 + 15 =
    // 31.
    if (pair.size() != 2) return 0;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const int high = HexDigit(lower(pair[0]));
    const int low = HexDigit(lower(pair[1]));
    if (high < 0 || low < 0) return 0;
    return high * 16 + low;
}

// Bit 0 changes places with bit 7, bit 1 with bit 6 and so on: 0x06 becomes 0x60.
int TRHmonitor::ReverseBits8(int value) {
    int out = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (value & (1 << bit)) out |= 0x80 >> bit;
    return out;
}

int TRHmonitor::Crc8(int status, int command, int high, int low) {
    // The register starts from the low four status bits in reversed order; DecodeReading passes 0,
    // so there it starts empty.
    int reg = ReverseBits8(status & 0x0F);
    for (const int byte : {command, high, low}) {
        for (int bit = 7; bit >= 0; --bit) {
            const int in = (byte >> bit) & 1;
            const int top = (reg >> 7) & 1;
            reg = (reg << 1) & 0xFF;
            // Data bits enter highest first. When the bit shifted out differs from the incoming
            // one, the polynomial x^8 + x^5 + x^4 + 1 (0x31) is applied.
            if (top != in) reg ^= 0x31;
        }
    }
    return ReverseBits8(reg);
}

int TRHmonitor::DecodeReading(std::string_view digits, TRHreading& reading) {
    // Marked failed first, so that an early return leaves no stale values, and so that dewPoint
    // stays not measured when e is not positive.
    reading.SetFailed();
    if (digits.size() != 12) return -1;
    int b[6];
    for (int i = 0; i < 6; ++i) b[i] = HexByte(digits.substr(static_cast<std::size_t>(2 * i), 2));
    // Each quantity arrives as low byte, high byte, CRC. The digits "6419" give 0x1964 = 6500,
    // which is 25.00 degrees in the formula below. The CRC takes the high byte before the low one.
    const int sot = b[1] * 256 + b[0];
    const int sorh = b[4] * 256 + b[3];
    if (b[2] != Crc8(0, 3, b[1], b[0]) || b[5] != Crc8(0, 5, b[4], b[3])) return 0;

    const double t = 0.01 * sot - 40.0;
    // At 1000 counts this is -4 + 40.5 - 2.8 = 33.7 percent. The next line adds a temperature
    // correction that vanishes at 25 degrees.
    const double linear = -4.0 + 0.0405 * sorh - 0.0000028 * sorh * sorh;
    const double rh = (t - 25.0) * (0.01 + 0.00008 * sorh) + linear;
    // es is the saturation vapour pressure at t; scaling it by the relative humidity gives the
    // actual vapour pressure e.
    const double es = std::pow(10.0, 7.5 * t / (t + 237.3) + 0.66077);
    const double e = es * rh / 100.0;
    reading.temperature = t;
    reading.humidity = rh;
    // A humidity at or below zero (a dry or faulty sensor: the formula is not
    // clipped) has no dew point; it is kept as not measured rather than as
    // the NaN or infinity the logarithm would give, which would go into the
    // logger's text files.
    if (e > 0.0) {
        const double l = std::log10(e);
        // Solves the es formula for temperature, with e in place of es; 8.16077 is 7.5 + 0.66077.
        // When l is 0.66077 the dew point is 0 degrees.
        reading.dewPoint = (0.66077 - l) * 237.3 / (l - 8.16077);
    }
    return 1;
}
