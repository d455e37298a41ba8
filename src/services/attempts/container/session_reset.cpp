// Rolling a session back to the moment before one of its processes ran.
#include <spdlog/spdlog.h>

#include "db/models/execution_process_repo_state.h"
#include "git/service/git_service.h"
#include "services/attempts/container/container_service.h"
#include "utils/async/runtime.h"

namespace zq::services::container {

namespace {

using db::models::ExecutionProcess;
using db::models::ExecutionProcessRepoState;
using utils::run_blocking;

// What the reset reads before it touches anything.
struct ResetPlan {
  db::models::Workspace workspace;
  std::vector<db::models::Repo> repos;  // by display name
  // Rows of the target process only; their before_head_commit is where a worktree goes back to.
  std::vector<ExecutionProcessRepoState> states;
};

// Looks up process, session and workspace in turn, each from the one before, and only reads. A
// database failure keeps its own error, while a missing row gets a message that names what was
// missing.
ContainerResult<ResetPlan> load_reset_plan(const db::Pool& pool, const utils::Uuid& session_id,
                                           const utils::Uuid& process_id) {
  auto process = ExecutionProcess::find_by_id(pool, process_id);
  if (!process) return std::unexpected(ContainerError(std::move(process.error())));
  if (!*process) return std::unexpected(ContainerError::other("Process not found"));
  // Without this check a process of another session would set the point from which this session's
  // processes are dropped.
  if ((*process)->session_id != session_id)
    return std::unexpected(ContainerError::other("Process does not belong to this session"));
  auto session = db::models::Session::find_by_id(pool, session_id);
  if (!session) return std::unexpected(ContainerError(std::move(session.error())));
  if (!*session) return std::unexpected(ContainerError::other("Session not found"));
  auto workspace = db::models::Workspace::find_by_id(pool, (*session)->workspace_id);
  if (!workspace) return std::unexpected(ContainerError(std::move(workspace.error())));
  if (!*workspace) return std::unexpected(ContainerError::other("Workspace not found"));
  auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(pool, (*workspace)->id);
  if (!repos) return std::unexpected(ContainerError(std::move(repos.error())));
  auto states = ExecutionProcessRepoState::find_by_execution_process_id(pool, process_id);
  if (!states) return std::unexpected(ContainerError(std::move(states.error())));
  return ResetPlan{std::move(**workspace), std::move(*repos), std::move(*states)};
}

}  // namespace

// Goes through a fixed order: read the plan, make sure the worktrees exist, stop the runs, check
// for changes, reset each repository, drop the processes. The drop takes place even when the git
// reset is not wanted or is skipped for a dirty worktree.
awaitable<ContainerResult<void>> ContainerService::reset_session_to_process(utils::Uuid session_id,
                                                                            utils::Uuid process_id,
                                                                            bool perform_git_reset,
                                                                            bool force_when_dirty) {
  const db::Pool& pool = db().pool();
  auto planning = run_blocking([&] { return load_reset_plan(pool, session_id, process_id); });
  auto plan = co_await std::move(planning);
  if (!plan) co_return std::unexpected(std::move(plan.error()));

  // Comes before the stop, so that a workspace whose directory cannot be made fails with its runs
  // untouched. The directory returned is the parent of the worktrees used below.
  auto ensuring = ensure_container_exists(plan->workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return std::unexpected(std::move(dir.error()));

  // Stopped before anything is checked or reset, so that a run still going
  // cannot write into a worktree once it has been reset.
  auto stopping = try_stop(plan->workspace, false);
  // Running dev servers are left alone by this stop.
  co_await std::move(stopping);

  auto checking = is_container_clean(plan->workspace);
  auto clean = co_await std::move(checking);
  const bool dirty = clean && !*clean;  // a failed check counts as clean

  // One answer covers the whole workspace, so a change in one worktree marks all of them dirty.
  // Skips are logged only when a reset was asked for.
  const git::WorktreeResetOptions options{.perform_reset = perform_git_reset,
                                          .force_when_dirty = force_when_dirty,
                                          .is_dirty = dirty,
                                          .log_skip_when_dirty = perform_git_reset};
  for (const auto& repo : plan->repos) {
    // The target is the commit recorded before the process ran, or else the end commit of the
    // latest earlier process in this session. If process 2 went from c1 to c2 and process 3
    // recorded nothing, resetting to 2 gives c1 and to 3 gives c2.
    std::optional<std::string> target;
    for (const auto& state : plan->states)
      if (state.repo_id == repo.id && state.before_head_commit) target = state.before_head_commit;
    if (!target) {
      auto finding = run_blocking(
          [&] { return ExecutionProcess::find_prev_after_head_commit(pool, session_id, repo.id, process_id); });
      auto previous = co_await std::move(finding);
      if (!previous) co_return std::unexpected(ContainerError(std::move(previous.error())));
      target = std::move(*previous);
    }
    // No commit is known from before the process, so this worktree stays where it is and the next
    // repository is handled.
    if (!target) continue;
    const auto worktree = std::filesystem::path(*dir) / repo.name;
    const auto& git_service = git();
    auto resetting = run_blocking(
        [&] { return git_service.reconcile_worktree_to_commit(worktree, *target, options); });
    co_await std::move(resetting);
  }

  // Done last: an error return above leaves the processes undropped, so the same reset can be
  // asked for again. The target itself is dropped along with the later ones.
  auto dropping = run_blocking([&] { return ExecutionProcess::drop_at_and_after(pool, session_id, process_id); });
  if (auto dropped = co_await std::move(dropping); !dropped)
    co_return std::unexpected(ContainerError(std::move(dropped.error())));
  co_return ContainerResult<void>{};
}

}  // namespace zq::services::container
