// The action that continues an agent's own session with a further prompt,
// optionally resumed only up to one of its messages. Its prompt gets the
// assistant's role prompt and the language preference, never the skill rules
// or the before-start hook's text. An immutable value; spawn is safe from any
// runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>

#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"
#include "records/actions/coding_agent_follow_up.h"

namespace zq::executors {

class ExecutorApprovalService;

// Keep the request alive until the result is in.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_action(
    const CodingAgentFollowUpRequest& request, std::filesystem::path current_dir,
    std::shared_ptr<ExecutorApprovalService> approvals, ExecutionEnv env);

}  // namespace zq::executors
