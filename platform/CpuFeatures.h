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
// multiplication); that and AVX-512 F, BW, VL, VBMI and VBMI2.
constexpr int kVectorNone = 0, kVectorAvx2 = 1, kVectorAvx512 = 2;

// The best level this processor has, ignoring the limit.
int MachineVectorLevel();
// The level the fast loops use: the processor's best, at most the limit.
// Any thread.
int VectorLevel();
// Sets the limit (kVectorAvx512 until set): kVectorNone keeps every loop to
// its plain form. Any thread; loops already running finish at their level.
void LimitVectorLevel(int level);

}  // namespace platform
