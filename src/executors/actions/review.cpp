/*
 * Starts a review by way of prepare_agent and the agent's spawn_review, passing the request's
 * prompt exactly as it stands, with no injection step.
 */
#include "executors/actions/review.h"

#include "executors/actions/agent_setup.h"

namespace zq::executors {

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_action(
    const ReviewRequest& request, std::filesystem::path current_dir, std::shared_ptr<ExecutorApprovalService> approvals,
    ExecutionEnv env) {
  auto preparing = prepare_agent(std::move(current_dir), request.working_dir, request.executor_profile_id,
                                 std::move(approvals), env);
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));

  // The agent lives in `prepared`, in this frame, so the start is awaited here before the frame
  // goes away.
  auto starting =
      prepared->agent.spawn_review(std::move(prepared->run_dir), request.prompt, request.session_id, std::move(env));
  co_return co_await std::move(starting);
}

}  // namespace zq::executors
