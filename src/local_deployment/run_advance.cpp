// After a kept run: its work committed, then the chain's next action; a coding
// agent that changed nothing ends the chain without its clean-up script.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "db/models/execution_process_repo_state.h"
#include "local_deployment/after_run_stages.h"
#include "local_deployment/local_container_service.h"
#include "utils/async/runtime.h"

namespace zq::local_deployment {

namespace {

using db::models::ExecutionContext;
using db::models::ExecutionProcessRunReason;

}  // namespace

// Returns ended in one case only: a coding agent's run with nothing committed and no head known to
// have moved. A run whose work isn't kept, a failed commit and a failed start of the next action
// all return went_on.
boost::asio::awaitable<ChainStep> commit_and_advance(LocalContainerService& service, ExecutionContext context,
                                                     std::optional<std::int64_t> exit_code) {
  if (!LocalContainerService::keeps_work(context.execution_process, exit_code)) co_return ChainStep::went_on;

  // Passes a copy, as the context is needed again for the check and for the next action.
  auto committing = service.try_commit_changes(context);
  auto committed = co_await std::move(committing);
  if (!committed) {
    // Only logged: the chain goes on to its next action with the changes still uncommitted.
    spdlog::error("Failed to commit changes after execution: {}", committed.error().to_string());
  } else if (!*committed && context.execution_process.run_reason == ExecutionProcessRunReason::codingagent) {
    // Nothing to commit doesn't prove that nothing was done. The agent may have committed by
    // itself, which leaves a clean worktree but a moved head.
    auto checking = heads_changed_since_start(service, context, context.execution_process.id);
    auto changed = co_await std::move(checking);
    // A check that fails counts as no change.
    if (!changed || !*changed) {
      spdlog::info("Skipping cleanup script for workspace {} - no changes made by coding agent",
                   context.workspace.id.to_string());
      co_return ChainStep::ended;
    }
  }

  auto starting = service.try_start_next_action(std::move(context));
  if (auto started = co_await std::move(starting); !started)
    spdlog::error("Failed to start next action after completion: {}", started.error().to_string());
  co_return ChainStep::went_on;
}

// Compares each repository's head with the one recorded for the run and stops at the first
// difference. The arguments are references, so the caller must keep them alive until the result
// has been awaited.
boost::asio::awaitable<std::expected<bool, db::DbError>> heads_changed_since_start(
    const LocalContainerService& service, const ExecutionContext& context, utils::Uuid execution_process_id) {
  const auto& pool = service.db().pool();
  auto checking = utils::run_blocking([&]() -> std::expected<bool, db::DbError> {
    auto states = db::models::ExecutionProcessRepoState::find_by_execution_process_id(pool, execution_process_id);
    if (!states) return std::unexpected(std::move(states.error()));
    const auto dir = service.workspace_to_current_dir(context.workspace);
    for (const auto& repo : context.repos) {
      const auto path = dir / repo.name;
      // On an error this yields false, so a missing entry is not skipped but goes on to the head
      // lookup.
      std::error_code ec;
      // A repository only linked into the workspace is not the run's to move.
      if (std::filesystem::is_symlink(path, ec)) continue;
      auto head_info = service.git().get_head_info(path);
      // A head that can't be read becomes nullopt. Against a recorded commit that counts as a
      // change.
      const auto head = head_info ? std::optional(head_info->oid) : std::nullopt;
      auto state = std::ranges::find(*states, repo.id, &db::models::ExecutionProcessRepoState::repo_id);
      // Without a recorded commit any readable head is a change, and no head on either side is
      // none.
      if (state != states->end() && state->before_head_commit) {
        if (head != state->before_head_commit) return true;
      } else if (head) {
        return true;
      }
    }
    return false;
  });
  co_return co_await std::move(checking);
}

}  // namespace zq::local_deployment
