/*
 * Exchanges single-letter commands and short replies with the module, and polls its stream one
 * byte at a time. OpenPort comes first, then any queries, then Start; the streaming flag set there
 * makes QuerySettings, SetSettings and Close refuse until the stream is stopped. QuerySettings and
 * SetSettings lengthen the read time-out for their exchanges and then restore the short one that
 * ReadStream polls with. Received bytes pass from the block buffer through the decoder to the
 * OnValue and OnInfoByte hooks, which fill the queues that PopValue and PopInfoByte empty.
 */
#include "devices/Monitor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/DataLog.h"

namespace {
constexpr int kBaud = 115200;
constexpr int kStreamTimeoutMs = 1;
constexpr int kQueryTimeoutMs = 100;
constexpr int kRestartQuietMs = 10;
}  // namespace

Monitor::~Monitor() {
    // Not virtual dispatch: a subclass is gone by now.
    Monitor::StopAndClose();
}

void Monitor::Purge() {
    // Clearing only the port would leave the rest of the last block for NextByte to hand out as
    // fresh data.
    port.Purge();
    blockLength = blockNext = 0;
}

bool Monitor::NextByte(std::uint8_t& b) {
    // The port is read only when the block is used up, so a burst costs one port read for up to
    // 256 bytes. Zero and negative results both count as no byte.
    if (blockNext >= blockLength) {
        blockNext = 0;
        blockLength = port.GetAvailable(block, static_cast<int>(sizeof block));
        if (blockLength <= 0) {
            blockLength = 0;
            return false;
        }
    }
    b = block[blockNext++];
    return true;
}

int Monitor::OpenPort(int portNumber) {
    decoder.Reset();
    blockLength = blockNext = 0;
    if (port.IsOpen()) return Fail("Port already open");
    for (int i = 0; i < 3 && !port.IsOpen(); ++i) port.Open(portNumber, kBaud);
    if (!port.IsOpen()) return Fail("Port open failed");
    port.SetReadTimeout(kStreamTimeoutMs);
    return 1;
}

int Monitor::Close() {
    // Refuses while streaming, so that the module is not left sending into a closed port;
    // StopAndClose handles that state.
    if (streaming || !port.IsOpen()) return 0;
    port.Close();
    blockLength = blockNext = 0;
    return 1;
}

int Monitor::StopAndClose() {
    if (streaming) {
        if (!port.IsOpen()) return Fail("Serial port not open to stop recording");
        // Even when the stop command cannot be sent, the port is closed and streaming cleared, so
        // the object can be opened again.
        if (!Send('g')) {
            statusText = "Send g failed stopping recording";
            port.Close();
            streaming = false;
            return 0;
        }
        streaming = false;
        port.Close();
        return 1;
    }
    if (!port.IsOpen()) return 0;
    port.Close();
    return 1;
}

int Monitor::Probe() {
    if (!port.IsOpen()) return Fail("Serial port not open");
    // Silences a module that may still be streaming before the input is purged; otherwise stream
    // bytes would be read as the answer to the carriage return.
    if (!Send('g')) return Fail("Send g failed");
    port.SetReadTimeout(kQueryTimeoutMs);
    Purge();
    port.ClearErrors();
    int result = 0;
    std::uint8_t reply[4] = {};
    if (!Send('\r')) {
        result = Fail("Send CR failed");
    } else {
        int n = port.GetBytes(reply, 4);
        // Only complete silence earns the longer second wait; a partial reply is judged as it
        // stands.
        if (n == 0) {
            port.SetReadTimeout(300);
            n = port.GetBytes(reply, 4);
        }
        if (n == 4 && reply[0] == '?' && reply[1] == '\r') {
            result = 1;
        } else if (n == 2) {
            // Two bytes pass as "?\r", or as some byte followed by '?' whose CR has not been read
            // yet. Any other pair is treated as leftover input ahead of the prompt, and
            // ProbeSecondTry reads on.
            if ((reply[0] == '?' && reply[1] == '\r') || reply[1] == '?')
                result = 1;
            else
                result = ProbeSecondTry();
        } else if (n == 1 && reply[0] == '?') {
            result = 1;
        } else {
            result = Fail("Bad return to CR, too few chars for 2nd try");
        }
    }
    port.SetReadTimeout(kStreamTimeoutMs);
    return result;
}

int Monitor::ProbeSecondTry() {
    port.SetReadTimeout(500);
    std::uint8_t buffer[64];
    int total = port.GetBytes(buffer, 64);
    int m = total;
    // A full buffer means more may follow. The last two bytes move to the front so that a prompt
    // split across two reads is still found at the end: after 64 bytes and then 10, m is 12 while
    // total is 74.
    while (m == 64) {
        buffer[0] = buffer[62];
        buffer[1] = buffer[63];
        const int more = port.GetBytes(buffer + 2, 62);
        total += more;
        m = 2 + more;
    }
    char text[80];
    if (m == 0) {
        std::snprintf(text, sizeof text, "Received %d chars on 2nd try", total);
        return Fail(text);
    }
    if (m == 1 && buffer[0] == '?') return 1;
    if (m >= 2 && ((buffer[m - 2] == '?' && buffer[m - 1] == '\r') || buffer[m - 1] == '?')) return 1;
    std::snprintf(text, sizeof text, "No valid reply in %d chars on 2nd try", total);
    return Fail(text);
}

int Monitor::QueryVersion() {
    if (!Send('v')) return Fail("Send v failed");
    std::uint8_t reply[7];
    if (port.GetBytes(reply, 7) != 7 || reply[0] != 'V') return Fail("No valid response to v");
    // The seventh byte is either the closing CR, which is left out, or the last character of a
    // longer version.
    settings.version.assign(reinterpret_cast<const char*>(reply), reply[6] == '\r' ? 6 : 7);
    return 1;
}

int Monitor::QueryIdentity() {
    if (!Send('i')) return Fail("Send i failed");
    std::uint8_t reply[27];
    const int n = port.GetBytes(reply, 27);
    const char* r = reinterpret_cast<const char*>(reply);
    // Long form: CR, 16 characters at index 1 to 16, one unchecked byte at 17, 8 characters at 18
    // to 25, CR at 26.
    if (n == 27 && reply[0] == '\r' && reply[26] == '\r') {
        settings.identity.assign(r + 1, 16);
        settings.secondIdentity.assign(r + 18, 8);
        return 1;
    }
    // Short form: 8 characters and a CR. The first identity becomes 16 blanks so that it keeps its
    // width.
    if (n == 9 && reply[8] == '\r') {
        settings.identity.assign(16, ' ');
        settings.secondIdentity.assign(r, 8);
        return 1;
    }
    return Fail("No valid response to i");
}

int Monitor::QuerySensitivityAndDivRatio() {
    // One two-digit hexadecimal reply; 0 with the message set on failure.
    auto ask = [this](std::uint8_t command, const char* sendFailed, const char* badReply, const char* badNumber,
                      int& out) {
        if (!Send(command)) return Fail(sendFailed);
        std::uint8_t reply[4] = {};
        if (port.GetBytes(reply, 3) != 3 || reply[2] != '\r') return Fail(badReply);
        // The CR gives way to the terminator sscanf needs. The %c must stay unmatched: "1F" makes
        // one conversion and gives 31, while "1G" makes two, 1 and then G, and is refused.
        reply[2] = 0;
        unsigned value = 0;
        char extra = 0;
        if (std::sscanf(reinterpret_cast<const char*>(reply), "%x%c", &value, &extra) != 1) return Fail(badNumber);
        out = static_cast<int>(value);
        return 1;
    };
    int sensitivity = 0, divRatio = 0;
    if (!ask('k', "Send k failed", "Invalid reply to k", "Not a valid sensitivity", sensitivity)) return 0;
    if (!ask('l', "Send l failed", "Invalid reply to l", "Not a valid divratio", divRatio)) return 0;
    // Stored only once both replies are good, so a failure leaves the earlier pair unchanged.
    settings.sensitivity = sensitivity;
    settings.divisionRatio = divRatio;
    return 1;
}

int Monitor::QuerySettings() {
    settings.valid = 0;
    if (streaming) return Fail("Recording");
    if (!port.IsOpen()) return Fail("Serial Port not open");
    if (!Probe()) return Fail("No KORVO found");
    port.SetReadTimeout(kQueryTimeoutMs);
    // The chain stops at the first failing query, whose message stays in statusText. Fields read
    // before the failure keep their new values, so valid has to be checked before settings are
    // relied on.
    const int ok = QueryVersion() && QueryIdentity() && QuerySensitivityAndDivRatio();
    port.SetReadTimeout(kStreamTimeoutMs);
    settings.valid = ok;
    return ok;
}

int Monitor::GetSettings(int& divisionRatio, int& sensitivity) {
    if (!QuerySettings()) return 0;
    divisionRatio = settings.divisionRatio;
    sensitivity = settings.sensitivity;
    return 1;
}

int Monitor::SetSettings(int divisionRatio, int sensitivity) {
    if (streaming) return Fail("Still recording");
    if (!port.IsOpen()) return Fail("Serial port not open");
    if (!Probe()) return Fail("No KORVO found");
    port.SetReadTimeout(kQueryTimeoutMs);
    // Sends a letter and two hexadecimal digits, such as K1F for 31. text holds exactly these and
    // the terminator, so value must not pass 255; the clamps in the calls below see to that.
    auto set = [this](char command, int value, const char* sendFailed, const char* noReply, const char* badReply) {
        char text[4];
        std::snprintf(text, sizeof text, "%c%02X", command, static_cast<unsigned>(value));
        if (!port.SendBytesSlowly(reinterpret_cast<const std::uint8_t*>(text), 3, 50)) return Fail(sendFailed);
        std::uint8_t reply = 0;
        if (!port.GetByte(reply)) return Fail(noReply);
        if (reply != '\r') return Fail(badReply);
        return 1;
    };
    const int ok =
        set('K', std::clamp(sensitivity, 0, 255), "Send K failed", "No reply from K", "Incorrect reply to K") &&
        set('L', std::clamp(divisionRatio, 1, 64), "Send L failed", "No reply to L", "Incorrect reply to L");
    port.SetReadTimeout(kStreamTimeoutMs);
    return ok;
}

int Monitor::Start() {
    if (streaming) return Fail("Already recording");
    if (!port.IsOpen()) return Fail("Serial port not open");
    port.SetReadTimeout(kStreamTimeoutMs);
    // An overflow left over from an earlier stream must not set off a restart in this one.
    restartPending = false;
    if (!Send('G')) return Fail("Send G failed");
    streaming = true;
    return 1;
}

int Monitor::Stop() {
    if (!streaming) return Fail("Already not recording");
    if (!port.IsOpen()) return Fail("Serial port not open");
    if (!Send('g')) return Fail("Send g failed");
    streaming = false;
    return 1;
}

int Monitor::ReadStream() {
    if (!port.IsOpen()) return kPortClosed;
    std::uint8_t byte = 0;
    if (NextByte(byte)) {
        switch (decoder.Decode(byte)) {
        case LiveStreamDecoder::Event::Value:
            LogDataBlock(decoder.GetValue());
            OnValue(decoder.GetValue());
            return kValue;
        case LiveStreamDecoder::Event::Info: OnInfoByte(decoder.GetInfoByte()); return kInfoByte;
        case LiveStreamDecoder::Event::HalfFull:
            LogDataText("INFO half full");
            OnHalfFull();
            return kHalfFull;
        case LiveStreamDecoder::Event::Overflow:
            LogDataText("INFO overflow");
            // The restart waits until a read finds nothing for 10 ms. Bytes still arriving until
            // then are decoded as usual and return their normal codes.
            restartPending = true;
            port.SetReadTimeout(kRestartQuietMs);
            return kOverflow;
        case LiveStreamDecoder::Event::DroppedValue:
            LogDataText("INFO value of more than 31 bits dropped");
            return kByteTaken;
        case LiveStreamDecoder::Event::None: return kByteTaken;
        }
    }
    if (!restartPending) return kNoByte;
    // The module has been quiet for the restart time-out since the overflow.
    restartPending = false;
    // The hook runs before G is sent, so that a subclass can finish with the old data before the
    // new stream begins.
    OnOverflow();
    port.SetReadTimeout(kStreamTimeoutMs);
    if (!Send('G')) {
        statusText = "Send G failed";
        return kRestartSendFailed;
    }
    return kRestarted;
}

int Monitor::PopValue() {
    int v = 0;
    if (!values.Get(v)) return 0;
    return v == 0 ? 1 : v;
}

int Monitor::PopInfoByte() {
    if (infoBytes.empty()) return 0;
    const int b = infoBytes.front();
    infoBytes.pop_front();
    return b;
}

// The decoder reports no value above 2^31 - 1, so the cast cannot turn negative.
void Monitor::OnValue(std::uint32_t value) { values.Put(static_cast<int>(value)); }

void Monitor::OnInfoByte(std::uint8_t byte) {
    // Room is made first, so the queue stays within its limit even when PopInfoByte is not called.
    if (infoBytes.size() >= kInfoQueueLimit) infoBytes.pop_front();
    infoBytes.push_back(byte);
}
