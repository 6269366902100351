#include "platform/Processors.h"

#include <sched.h>

#include <cerrno>

#include <algorithm>
#include <memory>
#include <thread>

namespace platform {

int UsableProcessorCount() {
    // The mask may have to hold more processors than a cpu_set_t does on a
    // large machine: grow it until the kernel takes it.
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<unsigned>(size));
        if (!set) break;
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> owned(set, [](cpu_set_t* s) { CPU_FREE(s); });
        const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<unsigned>(size));
        CPU_ZERO_S(bytes, set);
        if (::sched_getaffinity(0, bytes, set) == 0) return std::max(1, CPU_COUNT_S(bytes, set));
        if (errno != EINVAL) break;
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace platform
