// The time limits of a private OpenCode server: reading its address, its
// health, the pause between health checks, the wait for an abort's answer
// and the event stream's reconnection.
// Read from any thread; tests shorten them once, before any server starts.
#pragma once

#include <chrono>
#include <cstdint>

namespace zq::executors::agents::opencode {

struct ServerLimits {
  std::chrono::milliseconds url_wait{180'000};
  std::chrono::milliseconds health_wait{20'000};
  std::chrono::milliseconds health_pause{150};
  std::chrono::milliseconds abort_head{800};
  // The event stream's first reconnection delay (until the server sets one)
  // and the failures in a row after which the listener gives up.
  std::chrono::milliseconds reconnect_base{3'000};
  std::uint32_t reconnect_attempts = 20;
};

const ServerLimits& server_limits();
// Tests only.
void set_server_limits(const ServerLimits& limits);

}  // namespace zq::executors::agents::opencode
