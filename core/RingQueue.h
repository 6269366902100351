#pragma once
// A first-in-first-out ring of 16,384 ints that never refuses a value: when
// full, a put drops the oldest value. No locking: one thread at a time.
#include <cstddef>
#include <vector>

class RingQueue {
public:
    static constexpr int kCapacity = 16384;

    RingQueue() { Reset(); }
    virtual ~RingQueue() = default;

    // Empties the queue (storage sized once here; no allocation per value).
    void Reset();
    // Appends v; returns 1 exactly when the queue is full after the put.
    int Put(int v);
    // 0 when empty; else the oldest value into v and 1.
    int Get(int& v);

    bool IsEmpty() const { return empty != 0; }
    bool IsFull() const { return full != 0; }

private:
    static constexpr int kMask = kCapacity - 1;
    std::vector<int> values;
    int full = 0;
    int empty = 1;
    int writeIndex = 0;  // slot the next put writes
    int readIndex = 0;   // slot of the oldest value
};
