/*
 * Holds two handlers for an existing attempt: one stops what runs in it, the other opens its
 * directory, or a path inside it, in an editor. The second checks the form of the path first, then
 * gets the workspace directory, settles the exact path and at last asks for the editor; the first
 * step that fails decides the reply. Both expect the workspace in the request's extensions.
 */
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/open_editor.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/requests.h"
#include "server/routes/task_attempts/workspace_base.h"
#include "services/attempts/container/container_service.h"
#include "utils/fs/path.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::task_attempts {

awaitable<http::Response> stop_task_attempt_execution(const AppState& state, http::Request& req) {
  const auto workspace = *req.extensions.get<db::models::Workspace>();
  auto stopping = state.containers->try_stop(workspace, false);
  // Awaited first, so the event and the reply both follow the attempt to stop.
  co_await std::move(stopping);
  state.analytics.track_if_analytics_allowed("task_attempt_stopped", {{"workspace_id", workspace.id.to_string()}});
  co_return ok(utils::Unit{});
}

awaitable<http::Response> open_task_attempt_in_editor(const AppState& state, http::Request& req) {
  const auto workspace = *req.extensions.get<db::models::Workspace>();
  auto body = http::json_body<OpenEditorRequest>(req);
  if (!body) co_return std::move(body.error());
  // Editors write into what they open: the path stays inside the workspace.
  if (body->file_path && !utils::is_contained_relative_path(*body->file_path))
    co_return ApiError::bad_request("file_path must be a relative path inside the workspace").into_response();

  auto ensuring = ensure_workspace_dir(state, workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return dir.error().into_response();
  // Does the database calls and the choice of path in one blocking job. Without a file path, a
  // workspace with the single repository "api" opens at its "api" directory, while one with two
  // repositories or none opens at the workspace directory itself.
  auto choosing = blocking([&]() -> std::expected<std::filesystem::path, ApiError> {
    if (auto touched = db::models::Workspace::touch(state.db.pool(), workspace.id); !touched)
      return std::unexpected(ApiError(std::move(touched.error())));
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(state.db.pool(), workspace.id);
    if (!repos) return std::unexpected(ApiError(std::move(repos.error())));
    if (!body->file_path) return repos->size() == 1 ? *dir / repos->front().name : *dir;
    // The earlier check saw only the text of the path. This one has the directory at hand and can
    // still refuse.
    auto inside = utils::join_inside(*dir, *body->file_path);
    if (!inside) return std::unexpected(ApiError::bad_request("file_path must be a relative path inside the workspace"));
    return std::move(*inside);
  });
  auto path = co_await std::move(choosing);
  if (!path) co_return path.error().into_response();

  auto opening = open_in_editor(state, body->editor_type, *path);
  auto opened = co_await std::move(opening);
  const auto id = workspace.id.to_string();
  if (!opened) {
    spdlog::error("Failed to open editor for attempt {}: {}", id, opened.error().to_string());
    co_return ApiError(std::move(opened.error())).into_response();
  }
  spdlog::info("Opened editor for task attempt {} at path: {}{}", id, path->string(), remote_mode_suffix(*opened));
  // Recorded only once the editor has opened. A request that named no editor type is recorded with
  // null.
  state.analytics.track_if_analytics_allowed(
      "task_attempt_editor_opened",
      {{"workspace_id", id},
       {"editor_type", body->editor_type ? nlohmann::ordered_json(*body->editor_type) : nullptr},
       {"remote_mode", opened->has_value()}});
  // Moved only here, because the log line and the event above still read it.
  co_return ok(OpenEditorResponse{std::move(*opened)});
}

}  // namespace zq::server::routes::task_attempts
