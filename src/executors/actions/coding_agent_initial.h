// The action that starts a coding agent for the first time in a workspace:
// the prompt, the profile to run with and where below the workspace it runs.
// Starting it assembles the prompt from the assistant's role prompt, the skill
// platform's rules, the before-start hook's text (asked of the local API) and
// the language preference. An immutable value; spawn is safe from any
// runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"
#include "records/actions/coding_agent_initial.h"

namespace zq::executors {

class ExecutorApprovalService;

// Keep the request alive until the result is in.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_action(
    const CodingAgentInitialRequest& request, std::filesystem::path current_dir,
    std::shared_ptr<ExecutorApprovalService> approvals, ExecutionEnv env);

// The text the before-start hooks of the local API put in front of the
// prompt, two line feeds, then the prompt; the prompt as it is when there is
// no API address, no answer within 3 s, or no text in it.
boost::asio::awaitable<std::string> inject_agent_context(std::string prompt, const ExecutionEnv& env);

}  // namespace zq::executors
