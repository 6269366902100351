#pragma once
// What a later start of the program sends its running instance over the
// single-instance socket: the handshake line ("ViretaAreYouMe_" + GUID),
// then one request line, empty (come to the front) or "open " and the
// percent-encoded bytes of an absolute path (come to the front and open it).
// The running instance answers with the handshake line; to a request that
// named a file, the later start that got the answer while it still waited
// replies with the go-ahead line, which leaves the file to the running one.
// Percent-encoding keeps every byte but letters, digits and "-._~" out of the
// line, so the path cannot end the line or carry a control character.
//
// The running instance takes only a whole, well-formed request of bounded
// size; what it names is only ever opened as a file.
#include <cstddef>
#include <string>

namespace platform {

// The longest request taken: a path of PATH_MAX bytes, every byte encoded.
inline constexpr std::size_t kMaxInstanceRequest = 16 * 1024;

// The handshake line, with its line end.
std::string InstanceHandshake();

// The request for path (empty: come to the front only).
std::string InstanceRequestText(const std::string& path);

// The go-ahead line, with its line end: the whole of what follows the
// answer to a request that named a file.
std::string InstanceGoAhead();

// True when message is exactly one whole request; path gets the file it
// names (empty when none): absolute, without NUL or line end.
bool ParseInstanceRequest(const std::string& message, std::string& path);

}  // namespace platform
