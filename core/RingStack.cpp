/*
 * Pushes and pops ints at one end of a wrapping array; when the two indices are equal, the flags
 * tell empty from full.
 */
#include "core/RingStack.h"

void RingStack::Reset() {
    std::vector<int>(kCapacity, 0).swap(values);
    top = bottom = 0;
    empty = 1;
    full = 0;
}

int RingStack::Push(int v) {
    values[static_cast<std::size_t>(top)] = v;
    top = (top + 1) & kMask;
    empty = 0;
    if (full) {
        bottom = (bottom + 1) & kMask;  // the oldest value is lost
        return 1;
    }
    if (top == bottom) {
        full = 1;
        return 1;
    }
    return 0;
}

int RingStack::Pop(int& v) {
    if (empty) return 0;
    // Steps back to the newest value; from 0 the mask gives 16383.
    top = (top - 1) & kMask;
    v = values[static_cast<std::size_t>(top)];
    full = 0;
    if (top == bottom) empty = 1;
    return 1;
}
