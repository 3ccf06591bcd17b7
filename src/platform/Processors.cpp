#include "platform/Processors.h"

#include <pthread.h>
#include <sched.h>

#include <thread>

namespace qvx::platform {

int32_t UsableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 0 ? static_cast<int32_t>(processors) : 1;
}

void MakeThisThreadHelper() {
  // The batch policy keeps the thread's nice value and takes away its wake-up preemption.
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

}  // namespace qvx::platform
