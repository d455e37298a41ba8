/*
 * Keeps one process-wide set of limits without a lock, so setting them must not overlap with
 * reading.
 */
#include "executors/agents/opencode/server_limits.h"

namespace zq::executors::agents::opencode {

namespace {
ServerLimits current_server_limits;
}  // namespace

const ServerLimits& server_limits() { return current_server_limits; }

void set_server_limits(const ServerLimits& limits) { current_server_limits = limits; }

}  // namespace zq::executors::agents::opencode
