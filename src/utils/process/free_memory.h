// Handing the allocator's free pages back to the system after work that
// freed much (the start's, a run's end): glibc keeps what each thread's
// arena freed for that thread otherwise, and the process stays at its peak.
#pragma once

#include "utils/async/runtime.h"

namespace zq::utils {

// A moment later, on the blocking pool; calls meanwhile share that one return.
void return_free_memory_later(const Executor& ex);

}  // namespace zq::utils
