#pragma once
// A window that can be posted to, as seen from code that must not know Qt
// (workers, engines).
//
// A WindowHandle is a shared reference to a MessageTarget; the window layer
// (platform/ui/WindowMessage.h, WindowHandleOf) makes one for a QObject. The
// handle stays valid after its window is destroyed: posting to it then fails
// and the payload is freed by the poster. A null handle is "no window".
#include "platform/MessagePayload.h"
#include "platform/RegisteredMessages.h"

#include <cstdint>
#include <memory>

namespace platform {

// One message: the registered id, the word and long parameters and an owned
// payload (empty for messages that carry only integers).
struct PostedMessage {
    MessageId id = 0;
    std::uintptr_t word = 0;
    std::intptr_t param = 0;
    MessagePayload payload;
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;

    // Queues the message for the window's thread and returns true, or returns
    // false when the window is gone. On false the message, payload included,
    // is destroyed before returning. Must be callable from any thread and must
    // never wait for the window's thread.
    virtual bool Post(PostedMessage message) = 0;
};

using WindowHandle = std::shared_ptr<MessageTarget>;

// Posts to target. False (payload freed) when target is null, the id is 0 or
// the window is gone. Any thread.
bool PostMessage(const WindowHandle& target, MessageId id, std::uintptr_t word, std::intptr_t param,
                 MessagePayload payload = {});

}  // namespace platform
