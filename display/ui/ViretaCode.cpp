/*
 * Sends a view-state change as one msgViewState message.
 */
#include "display/ui/ViretaCode.h"

#include "platform/RegisteredMessages.h"

std::intptr_t SendViewState(QObject* view, const ViewStateChange& change) {
    platform::MessagePayload payload;
    // With a null state the payload stays empty; code and value still go.
    if (change.state) payload = platform::MessagePayload::Of<const VRviewstate*>(change.state);
    return platform::SendMessage(view, msgViewState, static_cast<std::uintptr_t>(change.code), change.value,
                                 std::move(payload));
}
