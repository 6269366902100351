#pragma once
// A rectangle in pixels (left, top, right, bottom); right and bottom are
// exclusive, as in the window system's rectangles.
#include <cstdint>

struct VRRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    // Empty when it has no area (also when right < left or bottom < top).
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const VRRect&) const = default;
};
