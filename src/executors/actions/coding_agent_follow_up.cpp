/*
 * Continues an agent session: prepare_agent yields the run directory and agent, the prompt is
 * wrapped in two steps, and the agent's spawn_follow_up gets it with the session id and the
 * optional message to reset to. A failed preparation returns its error before the prompt is
 * assembled.
 */
#include "executors/actions/coding_agent_follow_up.h"

#include <spdlog/spdlog.h>

#include "executors/actions/agent_setup.h"
#include "executors/prompt/butler_context.h"
#include "executors/prompt/language_preference.h"

namespace zq::executors {

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_action(
    const CodingAgentFollowUpRequest& request, std::filesystem::path current_dir,
    std::shared_ptr<ExecutorApprovalService> approvals, ExecutionEnv env) {
  // `env` is lent by reference here and moved only into spawn_follow_up, after its last use for
  // the prompt.
  auto preparing = prepare_agent(std::move(current_dir), request.working_dir, request.get_executor_profile_id(),
                                 std::move(approvals), env);
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));

  spdlog::debug("Follow-up request: skill context and agent context injection skipped (initial-only) (session_id={})",
                request.session_id);
  std::string assembled = inject_butler_context(request.prompt, env);
  assembled = inject_language_preference(assembled, env.commit_language);

  // Awaited in this coroutine instead of being handed back, so `prepared`, which owns the agent
  // the call is made on, stays alive until the start has finished.
  auto starting = prepared->agent.spawn_follow_up(std::move(prepared->run_dir), std::move(assembled),
                                                  request.session_id, request.reset_to_message_id, std::move(env));
  co_return co_await std::move(starting);
}

}  // namespace zq::executors
