// Listing an attempt's sessions, reading one, and opening an empty one.
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/sessions/handlers.h"

namespace zq::server::routes::sessions {

using db::models::Session;
using db::models::Workspace;

// The id is not optional: a query without it, or with text that is no UUID, is refused with 400.
struct SessionQuery {
  utils::Uuid workspace_id;
};
BOOST_DESCRIBE_STRUCT(SessionQuery, (), (workspace_id))

struct CreateSessionRequest {
  utils::Uuid workspace_id;
  // Stored as given, without a check that such an agent exists. When absent it stays null until
  // the first follow-up records one; when present, a follow-up naming another agent is refused.
  std::optional<std::string> executor;
};
BOOST_DESCRIBE_STRUCT(CreateSessionRequest, (), (workspace_id, executor))

ApiError workspace_not_found() {
  // Wrapped as a validation error of the workspace, which is what makes the answer a 400 and not a
  // 404.
  return ApiError(db::models::WorkspaceError(db::models::WorkspaceError::ValidationError{"Workspace not found"}));
}

// The workspace itself is not looked up, so an unknown id gives an empty list and no error.
awaitable<http::Response> get_sessions(const AppState& state, http::Request& req) {
  auto q = http::query<SessionQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return Session::find_by_workspace_id(state.db.pool(), q->workspace_id); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(std::move(rows.error())).into_response();
  co_return ok(std::move(*rows));
}

// The loading layer has already found the row and answers 404 for an unknown id, so nothing can
// fail here.
awaitable<http::Response> get_session(const AppState&, http::Request& req) {
  co_return ok(*req.extensions.get<Session>());
}

awaitable<http::Response> create_session(const AppState& state, http::Request& req) {
  auto body = http::json_body<CreateSessionRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& pool = state.db.pool();
  // The return type is spelled out because the branches return different types. The lookup comes
  // before the insert, so an unknown workspace gets its own refusal and leaves no row behind.
  auto op = blocking([&]() -> std::expected<Session, ApiError> {
    auto workspace = Workspace::find_by_id(pool, body->workspace_id);
    if (!workspace) return std::unexpected(ApiError(std::move(workspace.error())));
    if (!*workspace) return std::unexpected(workspace_not_found());
    // The id is made here, and the last argument leaves the new session without a parent.
    auto session = Session::create_with_parent(pool, body->executor, utils::Uuid::new_v4(), body->workspace_id,
                                               std::nullopt);
    if (!session) return std::unexpected(ApiError(std::move(session.error())));
    return std::move(*session);
  });
  auto session = co_await std::move(op);
  if (!session) co_return session.error().into_response();
  co_return ok(std::move(*session));
}

}  // namespace zq::server::routes::sessions
