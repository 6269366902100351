#pragma once
// The size of a card sector: the unit the storage module writes, a card data
// file is laid out in, and a card's raw volume is read by.

namespace platform {

inline constexpr int kSectorBytes = 512;

}  // namespace platform
