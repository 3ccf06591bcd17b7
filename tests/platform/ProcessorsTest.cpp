#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "platform/Processors.h"

namespace qvx::platform {
namespace {

// A process limited to fewer processors (taskset, a container's cpuset) counts only those.
TEST(Processors, CountFollowsTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(UsableProcessorCount(), CPU_COUNT(&saved));

  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int32_t limited = UsableProcessorCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(limited, 1);
}

// A helper thread loses its wake-up preemption (batch policy) but keeps its nice value; the
// thread that started it keeps its own policy.
TEST(Processors, HelperPolicyChangesOnlyTheCallingThread) {
  const int mainPolicy = sched_getscheduler(0);
  int helperPolicy = -1;
  int niceBefore = 0;
  int niceAfter = 0;
  std::thread([&] {
    niceBefore = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    MakeThisThreadHelper();
    helperPolicy = sched_getscheduler(0);
    niceAfter = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  }).join();
  EXPECT_EQ(helperPolicy, SCHED_BATCH);
  EXPECT_EQ(niceAfter, niceBefore);
  EXPECT_EQ(sched_getscheduler(0), mainPolicy);
}

}  // namespace
}  // namespace qvx::platform
