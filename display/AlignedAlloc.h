#pragma once
// 64-byte aligned heap blocks for the transform buffers (vector loads).
//
// AlignedAlloc(n) returns n usable bytes at a 64-byte boundary, or nullptr
// when the heap refuses. The address of the underlying heap block is kept in
// the pointer-sized word just before the returned address, so AlignedFree
// needs nothing but the pointer. AlignedFree(nullptr) does nothing.
// Any thread; blocks are plain memory (no constructors run).
#include <cstddef>

void* AlignedAlloc(std::size_t bytes);
void AlignedFree(void* block);
