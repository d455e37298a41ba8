// The time limits of a private OpenCode server: reading its address, its
// health, the pause between health checks and the wait for an abort's answer.
// Read from any thread; tests shorten them once, before any server starts.
#pragma once

#include <chrono>

namespace zq::executors::agents::opencode {

struct ServerLimits {
  std::chrono::milliseconds url_wait{180'000};
  std::chrono::milliseconds health_wait{20'000};
  std::chrono::milliseconds health_pause{150};
  std::chrono::milliseconds abort_head{800};
};

const ServerLimits& server_limits();
// Tests only.
void set_server_limits(const ServerLimits& limits);

}  // namespace zq::executors::agents::opencode
