// The number of processors this process may run on. Safe to call from any thread.
#pragma once

#include <cstdint>

namespace qvx::platform {

// The processors in the process's affinity mask (a container or taskset may allow fewer than
// the machine has); the machine's count when the mask cannot be read; at least 1.
int32_t UsableProcessorCount();

}  // namespace qvx::platform
