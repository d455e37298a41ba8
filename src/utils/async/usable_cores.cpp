/*
 * Counts the CPUs in the calling thread's affinity mask, falling back to the hardware thread
 * count, or 1 if unknown.
 */
#include "utils/async/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace zq::utils {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace zq::utils
