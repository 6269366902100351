/*
 * Keeps view states in a deque with the newest at the front.
 */
#include "display/ViewUndoList.h"

void ViewUndoList::Push(const VRviewstate& state) {
    while (states_.size() >= kDepth) states_.pop_back();
    states_.push_front(state);
}

std::optional<VRviewstate> ViewUndoList::Pop() {
    if (states_.empty()) return std::nullopt;
    // Moved out first, because pop_front destroys the element.
    VRviewstate head = std::move(states_.front());
    states_.pop_front();
    return head;
}
