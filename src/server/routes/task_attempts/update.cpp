/*
 * Updates a workspace's row and links it to, or unlinks it from, the shared API. An update saves
 * the row first; mirroring then runs in the background and a failed archiving is only logged, so
 * neither turns the saved change into an error. Link and unlink wait for the shared API and pass
 * its failures on. Update and link need a loader to have put the workspace into the request's
 * extensions; unlink reads the bare id.
 */
#include "db/models/workspace.h"
#include "deployment/deployment_error.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/requests.h"
#include "services/attempts/container/container_service.h"
#include "services/live/diff_stream/diff_stats.h"
#include "services/remote/remote_client/workspace_sync.h"

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::task_attempts {

using db::DbError;
using namespace db::models;
using services::remote_client::RemoteClientError;

namespace {

ApiError no_remote_client() { return ApiError(deployment::DeploymentError::remote_client_not_configured()); }

// Takes the workspace by value, so that the coroutine's frame owns it across the wait. An empty
// result means there are no statistics.
awaitable<std::optional<services::diff_stream::DiffStats>> workspace_diff_stats(const AppState& state,
                                                                                Workspace workspace) {
  auto computing = services::diff_stream::compute_diff_stats(state.db.pool(), state.containers->git(), std::move(workspace));
  co_return co_await std::move(computing);
}

}  // namespace

awaitable<http::Response> update_workspace(const AppState& state, http::Request& req) {
  // A copy from before the update, which the next check compares with.
  const Workspace loaded = *req.extensions.get<Workspace>();
  auto body = http::json_body<UpdateWorkspace>(req);
  if (!body) co_return std::move(body.error());
  // True only for the step from not archived to archived: repeating archived=true gives false, so
  // the archiving below does not run twice.
  const bool archives = body->archived == true && !loaded.archived;

  // Capturing by reference works because this coroutine waits for the result before it leaves the
  // scope. The row is read back for the reply, which shows the fields as stored.
  auto op = blocking([&]() -> std::expected<Workspace, ApiError> {
    const auto& pool = state.db.pool();
    if (auto updated = Workspace::update(pool, loaded.id, body->archived, body->pinned, body->name); !updated)
      return std::unexpected(ApiError(updated.error()));
    auto row = Workspace::find_by_id(pool, loaded.id);
    if (!row) return std::unexpected(ApiError(row.error()));
    // The row was there when the request was loaded but has gone since.
    if (!*row) return std::unexpected(ApiError(WorkspaceError(WorkspaceError::TaskNotFound{})));
    return std::move(**row);
  });
  auto workspace = co_await std::move(op);
  if (!workspace) co_return workspace.error().into_response();

  // Asks whether the fields were given, not what they hold: archived=false and an empty name are
  // both mirrored, a pin alone is not.
  if ((body->archived || body->name) && state.remote_client) {
    auto computing = workspace_diff_stats(state, *workspace);
    auto stats = co_await std::move(computing);
    auto executor = co_await boost::asio::this_coro::executor;
    state.background->spawn(executor,
                            services::remote_client::sync_workspace_to_remote(state.remote_client, workspace->id,
                                                                              body->name, body->archived, stats),
                            "workspace sync");
  }
  if (archives) {
    // The row already says archived, so a failure here does not change the reply.
    auto archiving = state.containers->archive_workspace(workspace->id);
    auto archived = co_await std::move(archiving);
    if (!archived)
      spdlog::error("Failed to archive workspace {}: {}", workspace->id.to_string(), archived.error().to_string());
  }
  co_return ok(std::move(*workspace));
}

awaitable<http::Response> link_workspace(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<LinkWorkspaceRequest>(req);
  if (!body) co_return std::move(body.error());
  if (!state.remote_client) co_return no_remote_client().into_response();

  auto computing = workspace_diff_stats(state, workspace);
  auto stats = co_await std::move(computing);
  // The three trailing fields are the statistics, left empty unless some were computed.
  remote_records::CreateWorkspaceRequest request{
      body->project_id, workspace.id, body->issue_id, workspace.name, workspace.archived, {}, {}, {}};
  if (stats) {
    request.files_changed = stats->files_changed;
    request.lines_added = stats->lines_added;
    request.lines_removed = stats->lines_removed;
  }
  auto creating = state.remote_client->create_workspace(std::move(request));
  auto created = co_await std::move(creating);
  if (!created) co_return ApiError(std::move(created.error())).into_response();
  co_return ok(utils::Unit{});
}

awaitable<http::Response> unlink_workspace(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "id");
  if (!id) co_return std::move(id.error());
  if (!state.remote_client) co_return no_remote_client().into_response();
  auto deleting = state.remote_client->delete_workspace({.local_workspace_id = *id});
  auto deleted = co_await std::move(deleting);
  // A 404 means there is nothing left to unlink, so repeating the request succeeds.
  if (!deleted && !(deleted.error().kind == RemoteClientError::Kind::Http && deleted.error().status == 404))
    co_return ApiError(std::move(deleted.error())).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace zq::server::routes::task_attempts
