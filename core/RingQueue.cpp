/*
 * Puts and takes ints at two wrapping indices; the flags tell apart the two cases, empty and full,
 * in which the indices are equal.
 */
#include "core/RingQueue.h"

void RingQueue::Reset() {
    std::vector<int>(kCapacity, 0).swap(values);
    writeIndex = readIndex = 0;
    empty = 1;
    full = 0;
}

int RingQueue::Put(int v) {
    values[static_cast<std::size_t>(writeIndex)] = v;
    // The mask wraps the index: 16383 + 1 gives 0.
    writeIndex = (writeIndex + 1) & kMask;
    empty = 0;
    if (full) {
        readIndex = (readIndex + 1) & kMask;  // the oldest value is lost
        return 1;
    }
    if (writeIndex == readIndex) {
        full = 1;
        return 1;
    }
    return 0;
}

int RingQueue::Get(int& v) {
    if (empty) return 0;
    v = values[static_cast<std::size_t>(readIndex)];
    full = 0;
    readIndex = (readIndex + 1) & kMask;
    if (readIndex == writeIndex) empty = 1;
    return 1;
}
