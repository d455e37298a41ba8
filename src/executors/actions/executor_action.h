// Starting an executor action: each kind of request, and a chain's first
// link. The records themselves are in records/actions/. Stateless; safe from
// any runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <expected>
#include <filesystem>
#include <memory>

#include "executors/actions/coding_agent_follow_up.h"
#include "executors/actions/coding_agent_initial.h"
#include "executors/actions/review.h"
#include "executors/actions/script.h"
#include "records/actions/executor_action.h"

namespace zq::executors {

// What every action offers: starting it in a workspace directory with the
// run's approvals and environment, returning once the child has started.
template <class A>
concept Executable = requires(const A& action, std::filesystem::path current_dir,
                              std::shared_ptr<ExecutorApprovalService> approvals, ExecutionEnv env) {
  {
    spawn_action(action, current_dir, approvals, env)
  } -> std::same_as<boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>>>;
};

// Starts this link's request only; the next link is the orchestration's to
// start. Keep the chain alive until the result is in.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_action(
    const ExecutorAction& action, std::filesystem::path current_dir, std::shared_ptr<ExecutorApprovalService> approvals,
    ExecutionEnv env);

static_assert(Executable<CodingAgentInitialRequest> && Executable<CodingAgentFollowUpRequest> &&
              Executable<ScriptRequest> && Executable<ReviewRequest> && Executable<ExecutorAction>);

}  // namespace zq::executors
