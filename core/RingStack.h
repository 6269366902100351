#pragma once
// A last-in-first-out ring of 16,384 ints that never refuses a value: when
// full, a push drops the oldest value. No locking: one thread at a time.
#include <cstddef>
#include <vector>

class RingStack {
public:
    static constexpr int kCapacity = 16384;

    RingStack() { Reset(); }
    virtual ~RingStack() = default;

    // Empties the stack (storage sized once here; no allocation per value).
    void Reset();
    // Pushes v; returns 1 exactly when the stack is full after the push.
    int Push(int v);
    // 0 when empty; else the newest value into v and 1.
    int Pop(int& v);

    bool IsEmpty() const { return empty != 0; }
    bool IsFull() const { return full != 0; }

private:
    static constexpr int kMask = kCapacity - 1;
    std::vector<int> values;
    int full = 0;
    int empty = 1;
    int top = 0;     // slot the next push writes
    int bottom = 0;  // slot of the oldest value
};
