#pragma once
// The filter engine's smoothness test of three pair sums, shared by the
// dot-at-a-time steps and the loops over stretches of dots.
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace smoothing {

inline int Saturate(std::int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The test of three pair sums (oldest first) with tolerance t; mid,
// deviation and limit saturated into the int range.
struct Result {
    int mid, deviation, limit;
    bool smooth;
};

inline Result Test(std::int64_t s1, std::int64_t s2, std::int64_t s3, int t) {
    const std::int64_t mid = (s1 + s3) >> 1;
    const std::int64_t dev = std::llabs(s2 - mid) << 6;
    const std::int64_t lim = (mid * t) >> 4;
    return {Saturate(mid), Saturate(dev), Saturate(lim), dev < lim};
}

// Test's answer alone.
inline bool IsSmoothEnough(std::int64_t s1, std::int64_t s2, std::int64_t s3, int t) {
    const std::int64_t mid = (s1 + s3) >> 1;
    return (std::llabs(s2 - mid) << 6) < ((mid * t) >> 4);
}

}  // namespace smoothing
