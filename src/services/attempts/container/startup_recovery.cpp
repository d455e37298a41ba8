// The repairs of the records after every start of the application: runs the
// previous run left "running", repository states without a start commit, and
// repositories still carrying the migration's placeholder name.
#include <spdlog/spdlog.h>

#include "db/models/execution_process_group.h"
#include "db/models/execution_process_repo_state.h"
#include "db/models/task.h"
#include "git/service/git_service.h"
#include "services/attempts/container/container_service.h"
#include "utils/async/runtime.h"
#include "utils/process/process_identity.h"

namespace zq::services::container {

namespace {

using db::models::ExecutionProcess;
using db::models::ExecutionProcessRepoState;
using db::models::ExecutionProcessRunReason;
using db::models::TaskStatus;
using utils::run_blocking;

// The repository HEADs of an orphan's worktrees become its end commits.
void record_after_heads(const db::Pool& pool, const git::GitService& git_service, const ExecutionProcess& process) {
  // Both exits are quiet: if the context can't be loaded, or the workspace has no container
  // directory, there is no worktree to read and the repository states stay as they are.
  auto context = ExecutionProcess::load_context(pool, process.id);
  if (!context || !context->workspace.container_ref) return;
  const std::filesystem::path dir = *context->workspace.container_ref;
  for (const auto& repo : context->repos) {
    // A worktree lies in the container directory under its repository's name, so container `/w`
    // and repository `demo` are read at `/w/demo`. If one HEAD can't be read, the loop goes on and
    // the other repositories still get their end commit.
    auto head = git_service.get_head_info(dir / repo.name);
    if (!head) continue;
    if (auto set = ExecutionProcessRepoState::update_after_head_commit(pool, process.id, repo.id, head->oid); !set)
      spdlog::warn("Failed to update after_head_commit for repo {} on process {}: {}", repo.id.to_string(),
                   process.id.to_string(), set.error().message());
  }
}

// A killed backend leaves its runs' process groups behind: an agent and what
// it started would work on unwatched. Ends what is left of the recorded group.
void end_left_group(const db::Pool& pool, const ExecutionProcess& process) {
  // The result has two layers: an error means the lookup itself failed, an empty value means no
  // group was recorded for this run. In both cases nothing is signalled and no record is
  // forgotten.
  auto group = db::models::ExecutionProcessGroup::find(pool, process.id);
  if (!group) {
    spdlog::warn("Failed to read the process group of orphaned execution process {}: {}", process.id.to_string(),
                 group.error().message());
    return;
  }
  if (!*group) return;
  // The count decides just whether a line is logged. The record is dropped afterwards even when
  // nothing was left to end, as it has then served its purpose.
  if (utils::kill_identified_group(**group) > 0)
    spdlog::info("Ended process group {} left running by execution process {}", (*group)->group,
                 process.id.to_string());
  (void)db::models::ExecutionProcessGroup::forget(pool, process.id);
}

// An interrupted set-up, clean-up or agent run leaves its task for review.
void move_interrupted_task(const db::Pool& pool, const ExecutionProcess& process) {
  // A run with another reason, such as a dev server, says nothing about how far the task's work
  // has come, so the task keeps its status.
  if (process.run_reason != ExecutionProcessRunReason::setupscript &&
      process.run_reason != ExecutionProcessRunReason::cleanupscript &&
      process.run_reason != ExecutionProcessRunReason::codingagent)
    return;
  auto parents = process.parent_workspace_and_session(pool);
  if (!parents || !*parents) return;
  auto task = db::models::Task::find_by_id(pool, (*parents)->first.task_id);
  if (!task || !*task) return;
  // A task that is already done or cancelled has been decided on; a leftover run must not bring it
  // back to review.
  if ((*task)->status == TaskStatus::done || (*task)->status == TaskStatus::cancelled) return;
  if (auto moved = db::models::Task::update_status(pool, (*task)->id, TaskStatus::inreview); !moved)
    spdlog::error("Failed to update task status to InReview for orphaned session: {}", moved.error().message());
}

}  // namespace

// Repairs the runs one after another inside a single blocking job. The lambda borrows the pool,
// the git service and `started_at` from this coroutine's frame, which is sound because the
// coroutine awaits the job before it returns. An error comes back just when the list of running
// processes can't be read; trouble with a single run is logged and the loop goes on. `started_at`
// separates the previous run's processes from those this run has started meanwhile.
awaitable<ContainerResult<void>> ContainerService::cleanup_orphan_executions(utils::Timestamp started_at) {
  const db::Pool& pool = db().pool();
  const git::GitService& git_service = git();
  auto repairing = run_blocking([&]() -> ContainerResult<void> {
    auto running = ExecutionProcess::find_running(pool, started_at);
    if (!running) return std::unexpected(ContainerError(std::move(running.error())));
    for (const auto& process : *running) {
      spdlog::info("Found orphaned execution process {} for session {}", process.id.to_string(),
                   process.session_id.to_string());
      // Must come before HEAD is read below: an agent still at work could otherwise commit after
      // its end commit was recorded. It also precedes the marking, because a run marked failed is
      // no longer listed as running, and a second start would not look for its group.
      end_left_group(pool, process);
      // No exit code is known for a run whose end nobody watched, so it stays empty. If the row
      // can't be updated, the commits and the task are left alone too, and the run remains for a
      // later start to find.
      if (auto marked = ExecutionProcess::update_completion(pool, process.id,
                                                            db::models::ExecutionProcessStatus::failed, std::nullopt,
                                                            std::nullopt);
          !marked) {
        spdlog::error("Failed to update orphaned execution process {} status: {}", process.id.to_string(),
                      marked.error().message());
        continue;
      }
      record_after_heads(pool, git_service, process);
      spdlog::info("Marked orphaned execution process {} as failed", process.id.to_string());
      move_interrupted_task(pool, process);
    }
    return {};
  });
  co_return co_await std::move(repairing);
}

// Fills each gap with the end commit of the preceding process, or with the target branch's tip
// where there is none. With end commits `aaa` and `bbb` on two successive runs that both lack a
// start commit, the first gets the branch tip and the second gets `aaa`. Rows are handled
// independently, so a failure on one is logged and the next is tried.
awaitable<ContainerResult<void>> ContainerService::backfill_before_head_commits() {
  const db::Pool& pool = db().pool();
  const git::GitService& git_service = git();
  auto filling = run_blocking([&]() -> ContainerResult<void> {
    auto rows = ExecutionProcess::list_missing_before_context(pool);
    if (!rows) return std::unexpected(ContainerError(std::move(rows.error())));
    for (const auto& row : *rows) {
      std::string commit;
      if (row.prev_after_head_commit) {
        commit = *row.prev_after_head_commit;
      } else {
        // This is the tip at the time of the repair, used because no earlier run recorded where
        // the repository stood.
        auto tip = git_service.get_branch_oid(row.repo_path.value_or(""), row.target_branch);
        if (!tip) {
          spdlog::warn("Backfill: Failed to resolve base branch OID for workspace {} (branch {}): {}",
                       row.workspace_id.to_string(), row.target_branch, tip.error().to_string());
          // The row keeps its gap rather than getting a made-up commit, so a later start can try
          // again, for instance once the branch exists.
          continue;
        }
        commit = std::move(*tip);
      }
      if (auto set = ExecutionProcessRepoState::update_before_head_commit(pool, row.id, row.repo_id, commit); !set)
        spdlog::warn("Backfill: Failed to update before_head_commit for process {}: {}", row.id.to_string(),
                     set.error().message());
    }
    return {};
  });
  co_return co_await std::move(filling);
}

// Unlike the two repairs above, this one stops at the first update that fails and returns its
// error. Names written before that stay, since the updates go through the pool one by one and not
// through a common transaction.
awaitable<ContainerResult<void>> ContainerService::backfill_repo_names() {
  const db::Pool& pool = db().pool();
  auto naming = run_blocking([&]() -> ContainerResult<void> {
    auto repos = db::models::Repo::list_needing_name_fix(pool);
    if (!repos) return std::unexpected(ContainerError(std::move(repos.error())));
    if (!repos->empty()) spdlog::info("Backfilling {} repo names", repos->size());
    for (const auto& repo : *repos) {
      // The name is the path's last component, so `/work/proj` gives `proj`. The path `/` has
      // none, and the repository's id is used as text instead, which is why the id is passed
      // along.
      const auto name = db::models::Repo::name_for_path(repo.path, repo.id);
      if (auto set = db::models::Repo::update_name(pool, repo.id, name, name); !set)
        return std::unexpected(ContainerError(std::move(set.error())));
    }
    return {};
  });
  co_return co_await std::move(naming);
}

// Awaits the three repairs in turn, logging a failed one and going on to the next, so the caller
// learns of failures from the log alone. The order matters: the clean-up records end commits,
// which the backfill can then use as start commits of the runs that followed. The shared pointer
// is held by value to keep the service alive across the awaits.
awaitable<void> run_startup_tasks(std::shared_ptr<ContainerService> container, utils::Timestamp started_at) {
  auto cleaning = container->cleanup_orphan_executions(started_at);
  if (auto done = co_await std::move(cleaning); !done)
    spdlog::warn("Failed to cleanup orphan executions: {}", done.error().to_string());
  auto filling = container->backfill_before_head_commits();
  if (auto done = co_await std::move(filling); !done)
    spdlog::warn("Failed to backfill before head commits: {}", done.error().to_string());
  auto naming = container->backfill_repo_names();
  if (auto done = co_await std::move(naming); !done)
    spdlog::warn("Failed to backfill repo names: {}", done.error().to_string());
  spdlog::info("Background startup tasks completed");
}

}  // namespace zq::services::container
