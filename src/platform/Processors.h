// The number of processors this process may run on, and the calling thread's place among the
// process's threads. Safe to call from any thread.
#pragma once

#include <cstdint>

namespace qvx::platform {

// The processors in the process's affinity mask (a container or taskset may allow fewer than
// the machine has); the machine's count when the mask cannot be read; at least 1.
int32_t UsableProcessorCount();

// Makes the calling thread a helper of the process's main work: a helper woken by the thread the
// whole run waits for no longer takes that thread's processor from it (it waits for the next
// scheduling tick or a free processor instead). Its share of processor time stays as it was.
// Needs no privilege; a refusal is ignored (the thread then runs as before).
void MakeThisThreadHelper();

}  // namespace qvx::platform
