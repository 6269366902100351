#pragma once
// The undo list of a call view: copies of earlier view states, newest first,
// at most kDepth of them. Pushing onto a full list drops the oldest state.
// A plain value owned by one view; UI thread only.
#include "display/VRviewstate.h"

#include <cstddef>
#include <deque>
#include <optional>

class ViewUndoList {
public:
    static constexpr std::size_t kDepth = 32;

    // Adds a copy at the head; when kDepth states are held, the oldest (at
    // the tail) goes first.
    void Push(const VRviewstate& state);
    // Removes the head and returns it; nothing when the list is empty.
    std::optional<VRviewstate> Pop();

    std::size_t Size() const { return states_.size(); }
    bool Empty() const { return states_.empty(); }
    void Clear() { states_.clear(); }

private:
    std::deque<VRviewstate> states_;
};
