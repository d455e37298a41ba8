// Whether a process a test started (or its agent's grandchild) has ended,
// read from /proc. Stateless; thread-safe.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace zq::test {

// True once `pid` is gone or left only as a zombie for its parent to reap;
// false if it still runs after `within`.
bool process_ended(pid_t pid, std::chrono::milliseconds within = std::chrono::seconds(10));

}  // namespace zq::test
