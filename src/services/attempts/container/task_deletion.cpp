/*
 * Deletes a task in three stages: its processes are stopped, its row is removed in a transaction,
 * and its directories are cleaned up in the background. What the last stage needs, the directories
 * and the repositories, is collected before the row goes, because it can't be looked up
 * afterwards. The caller gets its answer once the transaction has committed and the clean-up has
 * been spawned.
 */
#include "services/attempts/container/task_deletion.h"

#include <spdlog/spdlog.h>

#include <boost/asio/this_coro.hpp>

#include "db/models/repo.h"
#include "db/models/workspace_repo.h"
#include "db/transaction.h"
#include "utils/async/runtime.h"

namespace zq::services::container {

namespace {

using db::DbError;
using db::models::Repo;
using db::models::Task;
using db::models::Workspace;

// Owns its arguments by value because it runs on after the request that spawned it has returned.
// Failures end up in the log, as nobody is waiting for a result.
awaitable<void> clean_up_deleted_task(std::shared_ptr<ContainerService> containers, utils::Uuid task_id,
                                      std::vector<std::string> dirs, std::vector<Repo> repos) {
  const auto id = task_id.to_string();
  spdlog::info("Starting background cleanup for task {} ({} workspaces, {} repos)", id, dirs.size(), repos.size());
  for (const auto& dir : dirs) {
    // A directory that can't be cleaned up doesn't hold back the others, nor the removal of
    // orphaned repository records below.
    auto cleaning = containers->cleanup_workspace(dir, repos);
    auto cleaned = co_await std::move(cleaning);
    if (!cleaned)
      spdlog::error("Background workspace cleanup failed for task {} at {}: {}", id, dir, cleaned.error().to_string());
  }
  const auto& pool = containers->db().pool();
  auto op = utils::run_blocking([&] { return Repo::delete_orphaned(pool); });
  auto orphans = co_await std::move(op);
  if (!orphans) spdlog::error("Failed to delete orphaned repos: {}", orphans.error().to_string());
  else if (*orphans > 0) spdlog::info("Deleted {} orphaned repo records", *orphans);
  spdlog::info("Background cleanup completed for task {}", id);
}

}  // namespace

awaitable<std::expected<DeletedTask, db::models::WorkspaceError>> delete_task_and_its_runs(
    std::shared_ptr<ContainerService> containers, utils::TaskGroup& background, Task task) {
  const auto& pool = containers->db().pool();
  auto fetch = utils::run_blocking([&] { return Workspace::fetch_all(pool, task.id); });
  auto workspaces = co_await std::move(fetch);
  if (!workspaces) {
    spdlog::error("Failed to fetch task attempts for task {}: {}", task.id.to_string(), workspaces.error().to_string());
    co_return std::unexpected(std::move(workspaces.error()));
  }
  for (const auto& ws : *workspaces) {
    // `true` includes the dev servers. This has to precede the deletion, since `try_stop` finds
    // the processes through the workspace's session rows.
    auto stopping = containers->try_stop(ws, true);
    co_await std::move(stopping);
  }

  struct Removed {
    std::vector<Repo> repos;  // the repositories its workspaces used
    std::int64_t children = 0;
  };
  auto op = utils::run_blocking([&]() -> std::expected<Removed, DbError> {
    Removed out;
    // Read while the task's workspaces still have their rows, which link them to the repositories.
    auto repos = db::models::WorkspaceRepo::find_unique_repos_for_task(pool, task.id);
    if (!repos) return std::unexpected(repos.error());
    out.repos = std::move(*repos);
    auto tx = db::Transaction::begin(pool);
    if (!tx) return std::unexpected(tx.error());
    for (const auto& ws : *workspaces) {
      // Clears the references in the same transaction as the deletion, so a rollback restores
      // them. Two workspaces with two and one child tasks give a total of 3.
      auto n = Task::nullify_children_by_workspace_id(*tx, ws.id);
      if (!n) return std::unexpected(n.error());
      out.children += *n;
    }
    auto deleted = Task::delete_(*tx, task.id);
    if (!deleted) return std::unexpected(deleted.error());
    if (*deleted == 0) return std::unexpected(DbError::row_not_found());  // the transaction rolls back
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return out;
  });
  auto removed = co_await std::move(op);
  if (!removed) co_return std::unexpected(std::move(removed.error()));
  if (removed->children > 0)
    spdlog::info("Nullified {} child task references before deleting task {}", removed->children, task.id.to_string());

  // A workspace without a container directory has nothing to remove on disk, but still counts as
  // an attempt: of three workspaces with one such, two directories are cleaned up and `attempts`
  // is 3.
  std::vector<std::string> dirs;
  for (const auto& ws : *workspaces)
    if (ws.container_ref) dirs.push_back(*ws.container_ref);
  auto executor = co_await boost::asio::this_coro::executor;
  // Spawned after the commit, so a failed deletion leaves the worktrees in place. The repositories
  // are moved out of `removed`, while `children` stays readable for the result below.
  background.spawn(executor,
                   clean_up_deleted_task(std::move(containers), task.id, std::move(dirs), std::move(removed->repos)),
                   "task clean-up");
  co_return DeletedTask{workspaces->size(), removed->children};
}

}  // namespace zq::services::container
