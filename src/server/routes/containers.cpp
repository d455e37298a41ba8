/*
 * Turns a directory reference from the query string into workspace data. Both handlers parse the
 * query, check the ref, and then do their database reads through blocking(); one returns three
 * ids, the other goes on to load the full context. An unknown reference gets a not-found answer,
 * and other lookup errors pass through ApiError.
 */
#include "server/routes/containers.h"

#include "db/models/workspace.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/error/api_error.h"
#include "server/routes/handler.h"
#include "server/routes/path_input.h"

namespace zq::server::routes::containers {

using boost::asio::awaitable;
using db::DbError;
using namespace db::models;

struct ContainerQuery {
  std::string ref;
};
BOOST_DESCRIBE_STRUCT(ContainerQuery, (), (ref))

struct ContainerInfoReply {
  utils::Uuid project_id;
  utils::Uuid task_id;
  utils::Uuid attempt_id;
};
BOOST_DESCRIBE_STRUCT(ContainerInfoReply, (), (project_id, task_id, attempt_id))

namespace {

// A reference that names no workspace is the caller's mistake, not ours.
ApiError resolve_error(DbError e) {
  if (e.kind() == db::DbErrorKind::RowNotFound) return ApiError::not_found("Workspace not found.");
  return ApiError(std::move(e));
}

awaitable<http::Response> get_container_info(const AppState& state, http::Request& req) {
  auto q = http::query<ContainerQuery>(req);
  if (!q) co_return std::move(q.error());
  // Runs before the lookup, so a refused ref never reaches the database.
  if (auto refusal = refuse_nul({{"ref", q->ref}})) co_return std::move(*refusal);
  // The lambda borrows q and state, so op has to be awaited before this frame ends.
  auto op = blocking([&] { return Workspace::resolve_container_ref(state.db.pool(), q->ref); });
  auto info = co_await std::move(op);
  if (!info) co_return resolve_error(std::move(info.error())).into_response();
  // The workspace's id goes out under the name attempt_id.
  co_return ok(ContainerInfoReply{info->project_id, info->task_id, info->workspace_id});
}

awaitable<http::Response> get_context(const AppState& state, http::Request& req) {
  auto q = http::query<ContainerQuery>(req);
  if (!q) co_return std::move(q.error());
  if (auto refusal = refuse_nul({{"ref", q->ref}})) co_return std::move(*refusal);
  const auto& pool = state.db.pool();
  // Both reads share one blocking job, as the second needs the id found by the first. The variant
  // records which step failed: ApiError for the reference, WorkspaceError for the context.
  auto op = blocking([&]() -> std::expected<WorkspaceContext, std::variant<ApiError, WorkspaceError>> {
    auto info = Workspace::resolve_container_ref(pool, q->ref);
    if (!info) return std::unexpected(resolve_error(info.error()));
    auto ctx = Workspace::load_context(pool, info->workspace_id);
    if (!ctx) return std::unexpected(std::move(ctx.error()));
    return std::move(*ctx);
  });
  auto ctx = co_await std::move(op);
  if (ctx) co_return ok(std::move(*ctx));
  if (auto* api = std::get_if<ApiError>(&ctx.error())) co_return api->into_response();
  // A missing task and a missing project get their own not-found texts; database errors go to
  // ApiError, and whatever remains becomes an internal error carrying its own text.
  const auto& e = std::get<WorkspaceError>(ctx.error()).value;
  if (std::holds_alternative<WorkspaceError::TaskNotFound>(e))
    co_return ApiError::not_found("Task not found.").into_response();
  if (std::holds_alternative<WorkspaceError::ProjectNotFound>(e))
    co_return ApiError::not_found("Project not found.").into_response();
  if (auto* db = std::get_if<DbError>(&e)) co_return ApiError(*db).into_response();
  co_return ApiError::internal(std::get<WorkspaceError>(ctx.error()).to_string()).into_response();
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/containers/info", bind<get_container_info>(state)).get("/containers/attempt-context", bind<get_context>(state));
  return r;
}

}  // namespace zq::server::routes::containers
