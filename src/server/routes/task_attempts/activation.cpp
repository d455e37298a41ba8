/*
 * Turns a workspace's reference repo into an active one. The handler looks up the repo's row,
 * makes sure the workspace's container exists, activates the repo in it and records the new status
 * last. A repo whose status is not "reference" is answered as active at once, with no container
 * work.
 */
#include "db/models/repo.h"
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/repo_lookup.h"
#include "server/routes/task_attempts/requests.h"
#include "services/attempts/container/container_service.h"

namespace zq::server::routes::task_attempts {

using db::DbError;
using namespace db::models;

struct ActivateRepoResponse {
  utils::Uuid repo_id;
  std::string worktree_status;  // always "active"
};
BOOST_DESCRIBE_STRUCT(ActivateRepoResponse, (), (repo_id, worktree_status))

awaitable<http::Response> activate_repo(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<ActivateRepoRequest>(req);
  if (!body) co_return std::move(body.error());
  const ActivateRepoResponse active{body->repo_id, "active"};
  const auto& pool = state.db.pool();

  // Three outcomes: an error when the lookup fails, an empty optional when there is nothing to
  // activate, and the row with its repo when there is.
  auto loading = blocking([&]() -> std::expected<std::optional<std::pair<WorkspaceRepo, Repo>>, ApiError> {
    auto found = find_workspace_repo(pool, workspace.id, body->repo_id);
    if (!found) return std::unexpected(std::move(found.error()));
    if (found->first.worktree_status != "reference") return std::nullopt;
    return std::move(*found);
  });
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return loaded.error().into_response();
  if (!*loaded) co_return ok(active);
  const WorkspaceRepo& row = (*loaded)->first;
  const Repo& repo = (*loaded)->second;

  auto ensuring = state.containers->ensure_container_exists(workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return ApiError(std::move(dir.error())).into_response();
  auto activating = state.containers->activate_repo(*dir, repo, workspace, row);
  auto activated = co_await std::move(activating);
  if (!activated) co_return ApiError::internal("Failed to activate repo: " + activated.error().to_string()).into_response();

  // Recorded only once activation has succeeded. After a failure the row still says "reference",
  // so a repeated request tries again instead of taking the early answer.
  auto recording = blocking(
      [&] { return WorkspaceRepo::update_worktree_status(pool, workspace.id, body->repo_id, WorktreeStatus::active); });
  auto recorded = co_await std::move(recording);
  if (!recorded) co_return ApiError(std::move(recorded.error())).into_response();
  co_return ok(active);
}

}  // namespace zq::server::routes::task_attempts
