// The action that has a coding agent review a workspace's changes: the
// profile, one context entry per repository (for display and history), the
// full prompt and optionally the agent session to continue. An immutable
// value; spawn is safe from any runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>

#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"
#include "records/actions/review.h"

namespace zq::executors {

class ExecutorApprovalService;

// Keep the request alive until the result is in.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_action(
    const ReviewRequest& request, std::filesystem::path current_dir, std::shared_ptr<ExecutorApprovalService> approvals,
    ExecutionEnv env);

}  // namespace zq::executors
