#pragma once
// The rows of a recording's dots as ComputeRows gives them, made a block at
// a time when first read, so that a long recording of which a little is
// shown never holds a row for every dot. Bind takes a copy of the table
// and the times' place; the rows come from the times as they are when a
// block is first read (the painter binds again whenever the times change).
// Rows may also be set whole (the live strip). Past the bound dots, and
// before any binding, a row reads -1. Not thread-safe.
#include "display/DotRowTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class DotRows {
public:
    static constexpr int kBlockBits = 16;

    // n rows of -1 (n >= 0); the binding ends.
    void Reset(int n);
    // Rows of dots 0..count-1 from now on (count <= size()).
    void Bind(const DotRowTable& table, const std::int32_t* times, int count, int stride, int fmin);
    // The given rows, held as they are; the size stays at least what it was.
    DotRows& operator=(std::vector<int> rows);

    std::size_t size() const { return static_cast<std::size_t>(size_); }
    int operator[](std::size_t i) const {
        if (!bound_) return i < held_.size() ? held_[i] : -1;
        if (i >= static_cast<std::size_t>(count_)) return -1;
        const int* block = blocks_[i >> kBlockBits].get();
        if (block == nullptr) block = MakeBlock(i >> kBlockBits);
        return block[i & ((1u << kBlockBits) - 1)];
    }
    // Rows first..end-1 (0 <= first <= end <= size()) into out.
    void CopyRows(int first, int end, std::vector<int>& out) const;
    // Blocks made since the last binding (for tests and measurements).
    int BlocksMade() const;

private:
    const int* MakeBlock(std::size_t block) const;

    int size_ = 0;
    std::vector<int> held_;
    bool bound_ = false;
    DotRowTable table_;
    const std::int32_t* times_ = nullptr;
    int count_ = 0;
    int stride_ = 1;
    int fmin_ = 0;
    mutable std::vector<std::unique_ptr<int[]>> blocks_;
};
