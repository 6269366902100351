#include "display/AlignedAlloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
constexpr std::size_t kAlign = 64;
// Room for the alignment slack plus the word that remembers the heap block.
constexpr std::size_t kExtra = kAlign + sizeof(void*);
}  // namespace

void* AlignedAlloc(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max() - kExtra) return nullptr;
    void* raw = std::malloc(bytes + kExtra);
    if (raw == nullptr) return nullptr;
    // (start + kExtra) rounded down to 64 lies between sizeof(void*) + 1 and
    // kExtra bytes into the block, so the word before it is always ours.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kExtra) & ~static_cast<std::uintptr_t>(kAlign - 1);
    unsigned char* result = reinterpret_cast<unsigned char*>(aligned);
    std::memcpy(result - sizeof(void*), &raw, sizeof(void*));
    return result;
}

void AlignedFree(void* block) {
    if (block == nullptr) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(block) - sizeof(void*), sizeof(void*));
    std::free(raw);
}
