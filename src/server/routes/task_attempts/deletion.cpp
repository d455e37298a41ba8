/*
 * Deletes a workspace in two stages: its database row goes while the request waits, its worktrees,
 * directory and, if asked for, branches go in a background job. The handler refuses while
 * processes other than dev servers run, then stops the dev servers, and only then touches the
 * rows. The repositories are collected before the row goes, because the background job still needs
 * them. Once the row is gone, failures are logged and no longer change the 202 reply.
 */
#include "db/models/execution_process.h"
#include "db/models/repo.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "git/service/git_service.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/requests.h"
#include "services/attempts/container/container_service.h"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::task_attempts {

using db::DbError;
using namespace db::models;

namespace {

constexpr std::string_view kStillRunning =
    "Cannot delete workspace while processes are running. Stop all processes first.";

// Removes the worktrees and the directory after the reply; failures only reach the log.
awaitable<void> clean_up_deleted_workspace(std::shared_ptr<services::container::ContainerService> containers,
                                           utils::Uuid workspace_id, std::string dir, std::vector<Repo> repos,
                                           std::string branch, bool delete_branches) {
  // The parameters are taken by value, so they live in this coroutine's frame and stay valid after
  // the handler that spawned it has returned.
  const auto id = workspace_id.to_string();
  spdlog::info("Starting background cleanup for workspace {} at {}", id, dir);
  // The worktrees go before the branches, because git does not delete a branch that a worktree
  // still has checked out. If this step fails, the branches are tried all the same.
  auto cleaning = containers->cleanup_workspace(dir, repos);
  auto cleaned = co_await std::move(cleaning);
  if (cleaned) spdlog::info("Background cleanup completed for workspace {}", id);
  else spdlog::error("Background workspace cleanup failed for {} at {}: {}", id, dir, cleaned.error().to_string());
  if (!delete_branches) co_return;
  for (const auto& repo : repos) {
    // The lambda borrows repo and branch, which holds because the result is awaited before the
    // loop moves on. A branch that cannot be deleted does not keep the others from being tried.
    auto op = blocking([&] { return containers->git().delete_branch(repo.path, branch); });
    auto deleted = co_await std::move(op);
    if (deleted) spdlog::info("Deleted branch '{}' from repo {}", branch, repo.path);
    else spdlog::warn("Failed to delete branch '{}' from repo \"{}\": {}", branch, repo.path, deleted.error().to_string());
  }
}

}  // namespace

awaitable<http::Response> delete_workspace(const AppState& state, http::Request& req) {
  // Precondition: the request's extensions already hold the workspace.
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto q = http::query<DeleteWorkspaceQuery>(req);
  if (!q) co_return std::move(q.error());
  const auto& pool = state.db.pool();
  const auto id = workspace.id.to_string();

  // Dev servers are left out of this check because they are stopped below. Any other running
  // process ends the request with a conflict before anything has changed.
  auto checking = blocking([&] { return ExecutionProcess::has_running_non_dev_server_processes(pool, workspace.id); });
  auto running = co_await std::move(checking);
  if (!running) co_return ApiError(std::move(running.error())).into_response();
  if (*running) co_return ApiError::conflict(std::string(kStillRunning)).into_response();

  auto listing = blocking([&] { return ExecutionProcess::find_running_dev_servers_by_workspace(pool, workspace.id); });
  auto dev_servers = co_await std::move(listing);
  if (!dev_servers) co_return ApiError(std::move(dev_servers.error())).into_response();
  // A dev server that cannot be stopped is logged, and the deletion goes on.
  for (const auto& process : *dev_servers) {
    spdlog::info("Stopping dev server {} before deleting workspace {}", process.id.to_string(), id);
    auto stopping = state.containers->stop_execution(process, ExecutionProcessStatus::killed);
    auto stopped = co_await std::move(stopping);
    if (!stopped)
      spdlog::error("Failed to stop dev server {} for workspace {}: {}", process.id.to_string(), id,
                    stopped.error().to_string());
  }

  // The order counts: the repositories are read while the workspace still exists, and child tasks
  // lose their reference to it before the row they point to is deleted.
  auto removing = blocking([&]() -> std::expected<std::vector<Repo>, DbError> {
    auto repos = WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
    if (!repos) return repos;
    auto children = Task::nullify_children_by_workspace_id(pool, workspace.id);
    if (!children) return std::unexpected(children.error());
    if (*children > 0)
      spdlog::info("Nullified {} child task references before deleting workspace {}", *children, id);
    auto deleted = Workspace::delete_(pool, workspace.id);
    if (!deleted) return std::unexpected(deleted.error());
    // Zero deleted rows mean that the workspace vanished after it was loaded. The error ends the
    // request here, so no second clean-up is spawned.
    if (*deleted == 0) return std::unexpected(DbError::row_not_found());
    return repos;
  });
  auto repos = co_await std::move(removing);
  if (!repos) co_return ApiError(std::move(repos.error())).into_response();

  state.analytics.track_if_analytics_allowed(
      "workspace_deleted", {{"workspace_id", id}, {"task_id", workspace.task_id.to_string()}});

  // The local row is already gone at this point, so a remote that fails or is not set up cannot
  // turn the reply into an error.
  if (q->delete_remote) {
    if (state.remote_client) {
      auto deleting = state.remote_client->delete_workspace({.local_workspace_id = workspace.id});
      auto deleted = co_await std::move(deleting);
      if (deleted) spdlog::info("Deleted remote workspace for {}", id);
      else spdlog::warn("Failed to delete remote workspace for {}: {}", id, deleted.error().message());
    } else {
      spdlog::debug("Remote client not available, skipping remote deletion for {}", id);
    }
  }

  // A workspace without a recorded directory gets no clean-up job, and delete_branches then has no
  // effect either.
  if (workspace.container_ref) {
    auto executor = co_await boost::asio::this_coro::executor;
    state.background->spawn(executor,
                            clean_up_deleted_workspace(state.containers, workspace.id, *workspace.container_ref,
                                                       std::move(*repos), workspace.branch, q->delete_branches),
                            "workspace clean-up");
  }
  // Accepted and not simply OK, since the clean-up may still be running.
  co_return http::Response::json(202, utils::json::to_json(utils::ApiResponse<utils::Unit>::success()));
}

}  // namespace zq::server::routes::task_attempts
