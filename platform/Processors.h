#pragma once
// How many processors this process may run on: the processors of its
// affinity mask (taskset, a container's cpuset), not every processor
// online. Work that starts one thread per processor asks here, so that a
// process held to two cores does not start eight threads that take turns.
//
// Always at least 1. Any thread.
namespace platform {

int UsableProcessorCount();

}  // namespace platform
