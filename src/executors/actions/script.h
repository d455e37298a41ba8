// The action that runs a user's or a repository's script (setup, clean-up,
// archive, development server, tool installation) in the user's shell or in
// python3, once the workspace's security policy allows its text. An immutable
// value; spawn is safe from any runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>

#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"
#include "records/actions/script.h"

namespace zq::executors {

class ExecutorApprovalService;

// Judged by the policy of `current_dir` (the workspace directory, whatever
// `working_dir` says); a script it does not allow starts nothing and fails
// with SecurityBlocked. The approvals handle is not used. The child leads
// its own group, reads /dev/null and ends the run when it exits.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_action(
    const ScriptRequest& request, std::filesystem::path current_dir, std::shared_ptr<ExecutorApprovalService> approvals,
    ExecutionEnv env);

}  // namespace zq::executors
