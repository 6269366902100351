#include "platform/MessageTarget.h"

namespace platform {

bool PostMessage(const WindowHandle& target, MessageId id, std::uintptr_t word, std::intptr_t param,
                 MessagePayload payload) {
    if (!target || id == 0) return false;  // payload goes out of scope here and is freed
    return target->Post(PostedMessage{id, word, param, std::move(payload)});
}

}  // namespace platform
