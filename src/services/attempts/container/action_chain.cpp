// What follows the end of an execution process: the next link of its chain,
// and whether the task's work has ended with it.
#include <spdlog/spdlog.h>

#include "db/models/task.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/container/required_row.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"

namespace zq::services::container {

namespace {

using db::models::ExecutionContext;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using executors::ExecutorAction;

bool is_script(const ExecutorAction& action) { return std::holds_alternative<executors::ScriptRequest>(action.typ); }

// Looks at the status alone: a process that completed with a non-zero exit code does not count as
// badly ended here.
bool ended_badly(const db::models::ExecutionProcess& process) {
  return process.status == ExecutionProcessStatus::failed || process.status == ExecutionProcessStatus::killed;
}

}  // namespace

// Exit code 0 counts only together with `completed`, and an absent code never equals 0. A clean-up
// script needs merely to have ended: one that failed with code 1 gives true, while an agent run
// that completed with code 1 gives false.
bool ContainerService::keeps_work(const db::models::ExecutionProcess& process, std::optional<std::int64_t> exit_code) {
  if (process.status == ExecutionProcessStatus::completed && exit_code == 0) return true;
  return process.run_reason == ExecutionProcessRunReason::cleanupscript &&
         process.status != ExecutionProcessStatus::running;
}

awaitable<ContainerResult<void>> ContainerService::try_start_next_action(ExecutionContext context) {
  auto read = context.execution_process.get_executor_action();
  if (!read) co_return std::unexpected(ContainerError::other(read.error()));
  const ExecutorAction& current = **read;
  // The end of the chain is a success, so the result does not tell the caller whether anything was
  // started.
  if (!current.next_action) {
    spdlog::debug("No next action configured");
    co_return ContainerResult<void>{};
  }
  const ExecutorAction& next = *current.next_action;

  // A script after a script continues its chain's kind; after the agent it is a clean-up.
  ExecutionProcessRunReason run_reason = ExecutionProcessRunReason::codingagent;
  // A script after a setup script stays `setupscript`, a script after the agent becomes
  // `cleanupscript`, and whatever is no script runs as `codingagent`.
  if (is_script(next))
    run_reason = is_script(current) ? context.execution_process.run_reason : ExecutionProcessRunReason::cleanupscript;

  std::optional<std::string> display_prompt;
  // Only an agent's initial request that follows a script gets the task's text to display; in the
  // other cases the prompt stays empty.
  if (is_script(current) && std::holds_alternative<executors::CodingAgentInitialRequest>(next.typ)) {
    const db::Pool& pool = db().pool();
    // The references stay valid because this coroutine's frame waits for the load. It must come
    // before the start below, which moves the workspace away.
    auto loading = utils::run_blocking(
        [&] { return required_row(db::models::Task::find_by_id(pool, context.workspace.task_id)); });
    auto task = co_await std::move(loading);
    if (!task) co_return std::unexpected(std::move(task.error()));
    display_prompt = task->to_prompt();
  }

  // Moves only the workspace and the session out of the context; the process the action was read
  // from stays, as `next` is still logged afterwards.
  auto starting = start_execution_with_hint(std::move(context.workspace), std::move(context.session), next, run_reason,
                                            std::nullopt, std::move(display_prompt));
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(std::move(started.error()));
  spdlog::debug("Started next action: {}", utils::json::to_json(next));
  co_return ContainerResult<void>{};
}

bool ContainerService::should_finalize(const ExecutionContext& context) {
  const auto& process = context.execution_process;
  // Tested before the action is read, so a dev server never finalizes, not even when it failed or
  // its action is unreadable.
  if (process.run_reason == ExecutionProcessRunReason::devserver) return false;
  auto read = process.get_executor_action();
  if (!read) {
    // Whether the chain goes on is unknown: only a run that broke off ends it.
    spdlog::warn("Cannot tell whether execution process {} ends its chain: {}", process.id.to_string(), read.error());
    // With an unreadable action a killed run gives true and a completed one false.
    return ended_badly(process);
  }
  const bool has_next = (*read)->next_action != nullptr;
  // A setup script with nothing after it never finalizes, even if it failed; one that failed with
  // a next action falls through and does.
  if (process.run_reason == ExecutionProcessRunReason::setupscript && !has_next) return false;
  // A failed agent run finalizes although a clean-up script was to follow, while a completed one
  // with a next action leaves the end to that action.
  return ended_badly(process) || !has_next;
}

}  // namespace zq::services::container
