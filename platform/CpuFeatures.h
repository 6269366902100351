#pragma once
// The vector units the fast loops may use: the one check of the processor's
// instruction sets and the one switch that limits them.
//
// Every fast loop gives exactly what its plain form gives, at every level;
// tests and benchmarks lower the limit to hold the forms together or to
// measure one of them. A loop written for a level uses only the sets that
// level names, so a new loop asks VectorLevel() and needs no check of its
// own.
namespace platform {

// Plain code; AVX2 with BMI1, BMI2, POPCNT and PCLMUL (carry-less
// multiplication); that and AVX-512 F, BW, VL, VBMI and VBMI2 with VPCLMULQDQ
// (carry-less multiplication on the wide registers, which every processor
// with VBMI2 has).
constexpr int kVectorNone = 0, kVectorAvx2 = 1, kVectorAvx512 = 2;

// The best level this processor has, ignoring the limit.
int MachineVectorLevel();
// The level the fast loops use: the processor's best, at most the limit.
// Any thread.
int VectorLevel();
// Sets the limit (kVectorAvx512 until set): kVectorNone keeps every loop to
// its plain form. Any thread; loops already running finish at their level.
void LimitVectorLevel(int level);
// The limit in force (not lowered to the processor's best).
int VectorLevelLimit();

// Sets the limit for as long as it lives and puts the one in force before it
// back at its end, so a test or benchmark that compares the loop forms
// leaves the level as it found it, even when it stops early.
class ScopedVectorLevel {
public:
    // Keeps the limit in force until Set.
    ScopedVectorLevel() : earlier_(VectorLevelLimit()) {}
    explicit ScopedVectorLevel(int level) : earlier_(VectorLevelLimit()) { LimitVectorLevel(level); }
    ~ScopedVectorLevel() { LimitVectorLevel(earlier_); }
    ScopedVectorLevel(const ScopedVectorLevel&) = delete;
    ScopedVectorLevel& operator=(const ScopedVectorLevel&) = delete;

    // Another limit within the same scope.
    void Set(int level) { LimitVectorLevel(level); }

private:
    int earlier_;
};

}  // namespace platform
