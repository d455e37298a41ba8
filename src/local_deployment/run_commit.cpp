// Saving a run's work: one commit in every changed repository of the
// workspace, all with the same message. Every git call and query runs on the
// blocking pool.
#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>

#include "db/models/coding_agent_turn.h"
#include "db/models/workspace_repo.h"
#include "local_deployment/commit_messages.h"
#include "local_deployment/local_container_service.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::local_deployment {

namespace {

namespace fs = std::filesystem;
using db::models::ExecutionContext;
using db::models::ExecutionProcessRunReason;
using services::container::ContainerError;
using services::container::ContainerResult;

// The agent's summary of its turn, else the text of the commit language.
awaitable<std::string> get_commit_message(LocalContainerService& service, const ExecutionContext& context) {
  // Read for each message, so a changed language setting applies from the next commit on.
  auto choosing = service.effective_locale();
  const std::string language = co_await std::move(choosing);
  const auto& process = context.execution_process;
  // Decided before the turn is looked up, so a summary stored for a clean-up run has no effect.
  if (process.run_reason == ExecutionProcessRunReason::cleanupscript)
    co_return fallback_cleanup_commit_message(language, context.workspace.id);

  const auto& pool = service.db().pool();
  auto reading = utils::run_blocking([&] { return db::models::CodingAgentTurn::find_by_execution_process_id(pool, process.id); });
  auto turn = co_await std::move(reading);
  // A failed query, a missing turn and a turn without a summary all lead to the fallback text.
  // None of them keeps the work from being committed.
  if (!turn) {
    spdlog::debug("Failed to retrieve summary for execution process {}: {}", process.id.to_string(),
                  turn.error().to_string());
  } else if (*turn && (*turn)->summary) {
    co_return *(*turn)->summary;
  } else {
    spdlog::debug("No summary found for execution process {}, using default message", process.id.to_string());
  }
  co_return fallback_coding_agent_commit_message(language, context.workspace.id);
}

// Carries a repository from the checking job to the committing job. It owns its strings because
// the list they come from ends with the first job.
struct ChangedRepo {
  std::string name;
  fs::path worktree;
};

}  // namespace

// True means that at least one commit was made, false that none was. Errors come only from the
// steps before the first commit; a commit that fails is logged and the loop goes on.
awaitable<ContainerResult<bool>> LocalContainerService::try_commit_changes(ExecutionContext context) {
  // Only these two kinds of run have their changes committed here; for the others the worktrees
  // aren't even looked at.
  const auto reason = context.execution_process.run_reason;
  if (reason != ExecutionProcessRunReason::cleanupscript && reason != ExecutionProcessRunReason::codingagent)
    co_return false;

  auto composing = get_commit_message(*this, context);
  const std::string message = co_await std::move(composing);
  if (!context.workspace.container_ref) co_return std::unexpected(ContainerError::other("Container reference not found"));
  const fs::path dir = workspace_to_current_dir(context.workspace);

  // Every repository is checked before any is committed: one that cannot be
  // read leaves them all as they are.
  const auto& pool = db().pool();
  // The lambda refers to `pool`, `dir` and `context` in this coroutine's frame, which stays in
  // place while the job is awaited.
  auto checking = utils::run_blocking([&]() -> ContainerResult<std::vector<ChangedRepo>> {
    auto repos = db::models::WorkspaceRepo::find_active_repos_for_workspace(pool, context.workspace.id);
    if (!repos) return std::unexpected(ContainerError(std::move(repos.error())));
    std::vector<ChangedRepo> changed;
    for (const auto& repo : *repos) {
      auto worktree = dir / repo.name;
      std::error_code ec;
      // A linked entry leads to the repository's own source directory. Following it would commit
      // whatever the user has left there.
      if (fs::is_symlink(worktree, ec)) {
        spdlog::debug("Skipping symlinked repo '{}' at {}", repo.name, utils::debug_quoted(worktree.string()));
        continue;
      }
      // The first unreadable status ends the whole job with an error, and the list gathered so far
      // is discarded.
      auto status = git().get_worktree_status(worktree);
      if (!status)
        return std::unexpected(ContainerError::other("Pre-flight check failed for repo '" + repo.name +
                                                     "': " + status.error().to_string()));
      if (status->entries.empty()) spdlog::debug("No changes in repo '{}'", repo.name);
      else changed.push_back({repo.name, std::move(worktree)});
    }
    return changed;
  });
  auto changed = co_await std::move(checking);
  if (!changed) co_return std::unexpected(std::move(changed.error()));
  if (changed->empty()) {
    spdlog::debug("No changes to commit in any repository");
    co_return false;
  }

  // From here on there is no going back: commits already made stay when a later one fails. If a is
  // committed and b fails, the result is still true. If all fail it is false, the same answer as
  // for a clean workspace, and commit_and_advance() then compares the heads of a coding agent's
  // run.
  auto committing = utils::run_blocking([&] {
    bool any = false;
    for (const auto& repo : *changed) {
      spdlog::debug("Committing changes for repo '{}' at {}", repo.name, utils::debug_quoted(repo.worktree.string()));
      if (auto committed = git().commit(repo.worktree, message); committed) {
        spdlog::info("Committed changes in repo '{}'", repo.name);
        any = true;
      } else {
        spdlog::warn("Failed to commit in repo '{}': {}", repo.name, committed.error().to_string());
      }
    }
    return any;
  });
  co_return co_await std::move(committing);
}

}  // namespace zq::local_deployment
