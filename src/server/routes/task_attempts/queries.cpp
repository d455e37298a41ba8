/*
 * Answers the read-only routes over workspaces: the two lists, a single workspace, its
 * repositories and its first prompt. A handler that needs the database passes the query to
 * blocking(), awaits the result in its coroutine and turns a failed query into an ApiError
 * response. The single-workspace handlers take their Workspace from the request's extensions, so
 * the loading layer must have run before them.
 */
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/requests.h"

namespace zq::server::routes::task_attempts {

using namespace db::models;

awaitable<http::Response> get_task_attempts(const AppState& state, http::Request& req) {
  auto q = http::query<TaskAttemptQuery>(req);
  if (!q) co_return std::move(q.error());
  // The lambda refers to q and state by reference; q lives in the coroutine frame, which persists
  // while the co_await below is suspended.
  auto op = blocking([&] { return Workspace::fetch_all(state.db.pool(), q->task_id); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(std::move(rows.error())).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> get_task_attempts_with_status(const AppState& state, http::Request& req) {
  auto q = http::query<TaskAttemptQuery>(req);
  if (!q) co_return std::move(q.error());
  // The plain list passes an absent task_id on as an empty optional; here it is refused, and the
  // dereference in the query below depends on that.
  if (!q->task_id) co_return ApiError::bad_request("task_id is required").into_response();
  auto op = blocking([&] { return Workspace::fetch_all_with_status_for_task(state.db.pool(), *q->task_id); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(std::move(rows.error())).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> get_task_attempt(const AppState&, http::Request& req) {
  // The pointer from the extensions is dereferenced unchecked, so this route has to stay under the
  // loading layer.
  co_return ok(*req.extensions.get<Workspace>());
}

awaitable<http::Response> get_task_attempt_repos(const AppState& state, http::Request& req) {
  const auto id = req.extensions.get<Workspace>()->id;
  auto op = blocking([&] { return WorkspaceRepo::find_repos_with_target_branch_for_workspace(state.db.pool(), id); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(std::move(rows.error())).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> get_first_user_message(const AppState& state, http::Request& req) {
  const auto id = req.extensions.get<Workspace>()->id;
  auto op = blocking([&] { return Workspace::find_first_prompt(state.db.pool(), id); });
  auto prompt = co_await std::move(op);
  if (!prompt) co_return ApiError(std::move(prompt.error())).into_response();
  co_return ok(std::move(*prompt));
}

}  // namespace zq::server::routes::task_attempts
