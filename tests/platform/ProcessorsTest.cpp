#include <gtest/gtest.h>
#include <sched.h>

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

}  // namespace
}  // namespace qvx::platform
