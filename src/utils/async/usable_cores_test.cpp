/*
 * Narrows a scratch thread's affinity to one allowed CPU, then two, and checks that the count
 * follows each time.
 */
#include "utils/async/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace zq::utils {
namespace {

// Affinity is per thread, so the pinning stays inside the thread that asks.
TEST(UsableCores, FollowThePinningNotTheMachine) {
  unsigned pinned_to_one = 0;
  unsigned pinned_to_two = 0;
  std::thread([&] {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
    int first = -1, second = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu) {
      if (!CPU_ISSET(cpu, &all)) continue;
      (first < 0 ? first : second) = cpu;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(set), &set), 0);
    pinned_to_one = usable_cores();
    if (second >= 0) {
      CPU_SET(second, &set);
      ASSERT_EQ(::sched_setaffinity(0, sizeof(set), &set), 0);
      pinned_to_two = usable_cores();
    }
  }).join();
  EXPECT_EQ(pinned_to_one, 1u);
  // Zero means the thread had no second CPU to add, so there is nothing to compare.
  if (pinned_to_two != 0) {
    EXPECT_EQ(pinned_to_two, 2u);
  }
}

}  // namespace
}  // namespace zq::utils
