// The single-instance request a running QuenfelW reads from its socket: what
// is taken names an absolute path without NUL or line end, and writing that
// path again gives a request that reads back the same.
// fuzz-options: -max_len=20000
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/InstanceRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The handshake in front, so that the mutations reach the request line.
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (const std::string& message : {body, platform::InstanceHandshake() + body}) {
        std::string path;
        if (!platform::ParseInstanceRequest(message, path)) continue;
        if (message.size() > platform::kMaxInstanceRequest) std::abort();
        if (path.empty()) continue;
        if (path[0] != '/' || path.find('\0') != std::string::npos || path.find('\n') != std::string::npos)
            std::abort();
        std::string again;
        if (!platform::ParseInstanceRequest(platform::InstanceRequestText(path), again) || again != path) std::abort();
    }
    return 0;
}
