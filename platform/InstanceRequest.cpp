/*
 * Writes and reads the text lines that pass over the single-instance socket. InstanceRequestText
 * and ParseInstanceRequest are the two sides of one format and both take the handshake from
 * InstanceHandshake, so a change to it reaches both. The parser takes slightly more than the
 * writer produces, such as lower-case hex digits.
 */
#include "platform/InstanceRequest.h"

#include "platform/RegisteredMessages.h"

namespace platform {

namespace {

constexpr std::string_view kOpen = "open ";

bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string InstanceHandshake() { return MessageName(kAreYouMePrefix) + '\n'; }

std::string InstanceGoAhead() { return "go\n"; }

std::string InstanceRequestText(const std::string& path) {
    std::string line;
    if (!path.empty()) {
        static const char kHex[] = "0123456789ABCDEF";
        line = kOpen;
        for (char c : path) {
            if (Unreserved(c)) {
                line += c;
            } else {
                // Unsigned, so that byte 0xC3 gives the digits C and 3; a negative char would
                // index outside kHex.
                const auto b = static_cast<unsigned char>(c);
                line += '%';
                line += kHex[b >> 4];
                line += kHex[b & 15];
            }
        }
    }
    return InstanceHandshake() + line + '\n';
}

bool ParseInstanceRequest(const std::string& message, std::string& path) {
    // Cleared first, so a refused request leaves path empty.
    path.clear();
    const std::string handshake = InstanceHandshake();
    // A message longer than the handshake has at least one more byte, so the length computed for
    // line below cannot wrap round.
    if (message.size() > kMaxInstanceRequest || message.size() <= handshake.size() ||
        message.compare(0, handshake.size(), handshake) != 0 || message.back() != '\n')
        return false;
    const std::string_view line =
        std::string_view(message).substr(handshake.size(), message.size() - handshake.size() - 1);
    if (line.empty()) return true;
    if (line.substr(0, kOpen.size()) != kOpen) return false;
    std::string decoded;
    const std::string_view encoded = line.substr(kOpen.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (Unreserved(c)) {
            decoded += c;
            continue;
        }
        // Both digits must lie inside encoded: "%2F" passes, a final "%2" is refused.
        if (c != '%' || i + 2 >= encoded.size() || HexValue(encoded[i + 1]) < 0 || HexValue(encoded[i + 2]) < 0)
            return false;
        decoded += static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
        i += 2;
    }
    // Tested after decoding, because "%00" and "%0A" become NUL and line end only there.
    if (decoded.empty() || decoded.front() != '/' || decoded.find('\0') != std::string::npos ||
        decoded.find('\n') != std::string::npos)
        return false;
    path = decoded;
    return true;
}

}  // namespace platform
