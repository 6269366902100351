#pragma once
// The score of a dot on the activity map: 10 where the dot lies half way
// between the dots before and after it on its channel, down to 0 a quarter
// of their span off.
#include <cstdint>

namespace activity_map {

// A product kept apart from the sum that follows it: a score is the
// rounding of each step, also where the compiler could fuse the two.
#if defined(__x86_64__) && defined(__GNUC__)
#define MAP_ROUNDED(v) __asm__("" : "+v"(v))
#else
#define MAP_ROUNDED(v) static_cast<void>(v)
#endif

// The score of a dot e from half way of its span (0 <= 4 e <= span):
// toward zero after adding a half, each step rounded as a double. Any
// form of the score gives exactly this.
inline int32_t ScoreOf(double e, double span) {
    double tenths = (1 - 4 * e / span) * 10;
    MAP_ROUNDED(tenths);
    return int32_t(tenths + 0.5);
}

// ScoreOf(twiceE[i] / 2, span[i]) for i below count into value[i], for
// whole microseconds with 0 <= 2 twiceE[i] <= span[i] <= 2^30, at the
// vector level `level` (platform::VectorLevel() or lower; kVectorNone is
// ScoreOf itself). Vector levels read and write whole vectors, up to 15
// values past the count: those are worked out too and mean nothing.
void WholeScores(const int32_t* twiceE, const int32_t* span, int32_t* value, int count, int level);

}  // namespace activity_map
