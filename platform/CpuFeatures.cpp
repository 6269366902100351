/*
 * Settles the vector level as the smaller of two numbers: what the processor supports, detected
 * once and kept, and a process-wide limit that can change at run time.
 */
#include "platform/CpuFeatures.h"

#include <atomic>

namespace platform {

namespace {

int FindMachineVectorLevel() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                      __builtin_cpu_supports("pclmul");
    // Levels build on each other, so a processor lacking one of these five sets gets kVectorNone
    // whatever else it has.
    if (!avx2) return kVectorNone;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("vpclmulqdq"))
        return kVectorAvx512;
    return kVectorAvx2;
#else
    return kVectorNone;
#endif
}

// Relaxed order is enough for this value because no other data is published through it.
std::atomic<int> vectorLimit{kVectorAvx512};

}  // namespace

int MachineVectorLevel() {
    static const int machine = FindMachineVectorLevel();
    return machine;
}

int VectorLevel() {
    const int machine = MachineVectorLevel();
    const int limit = vectorLimit.load(std::memory_order_relaxed);
    // Works because the constants rise with capability: machine 1 under limit 2 gives 1, machine 2
    // under limit 0 gives 0.
    return machine < limit ? machine : limit;
}

void LimitVectorLevel(int level) { vectorLimit.store(level, std::memory_order_relaxed); }

int VectorLevelLimit() { return vectorLimit.load(std::memory_order_relaxed); }

}  // namespace platform
