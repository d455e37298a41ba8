/*
 * Dispatches an action to the spawn_action overload for the request type its variant holds.
 */
#include "executors/actions/executor_action.h"

namespace zq::executors {

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_action(
    const ExecutorAction& action, std::filesystem::path current_dir, std::shared_ptr<ExecutorApprovalService> approvals,
    ExecutionEnv env) {
  // Not a coroutine itself: it returns the chosen overload's awaitable, which refers to the
  // request inside `action`. Just one alternative is visited, so the arguments are moved once.
  return std::visit(
      [&](const auto& request) {
        return spawn_action(request, std::move(current_dir), std::move(approvals), std::move(env));
      },
      action.typ);
}

}  // namespace zq::executors
