/*
 * Turns HTTP requests under /ai-logs into calls on the stored interaction log. The handlers share
 * one path: extract the query, path value or body and return the extractor's own response if that
 * fails, run the database call through blocking and await it, then answer with an ApiError or with
 * the value wrapped by ok. They keep no state between requests and share only the pool in
 * AppState. router binds them to their paths and puts them under one prefix.
 */
#include "server/routes/ai_logs.h"

#include "db/models/ai_interaction_log.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"

namespace zq::server::routes::ai_logs {

using boost::asio::awaitable;
using db::models::AiInteractionLog;
using db::models::CreateAiInteractionLog;

// Left out, task_id makes the counts cover the whole log; ?task_id=X narrows them to the rows of
// that task.
struct AiLogStatsQuery {
  std::optional<std::string> task_id;
};
// Boost.Describe sees just the members listed here, so a new field must be added to the list as
// well.
BOOST_DESCRIBE_STRUCT(AiLogStatsQuery, (), (task_id))

struct CleanupQuery {
  // Not an optional, so a cleanup request that omits it is refused with 400 and never reaches the
  // delete.
  std::string before;  // compared with the stored times as text
};
BOOST_DESCRIBE_STRUCT(CleanupQuery, (), (before))

namespace {

awaitable<http::Response> list_logs(const AppState& state, http::Request& req) {
  auto q = http::query<db::models::AiLogQuery>(req);
  if (!q) co_return std::move(q.error());
  // The lambda borrows q from the coroutine frame, which stays alive while the co_await below is
  // suspended.
  auto op = blocking([&] { return AiInteractionLog::list(state.db.pool(), *q); });
  auto logs = co_await std::move(op);
  if (!logs) co_return ApiError(logs.error()).into_response();
  co_return ok(std::move(*logs));
}

awaitable<http::Response> create_log(const AppState& state, http::Request& req) {
  auto body = http::json_body<CreateAiInteractionLog>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return AiInteractionLog::create(state.db.pool(), *body); });
  auto log = co_await std::move(op);
  if (!log) co_return ApiError(log.error()).into_response();
  co_return ok(std::move(*log));
}

awaitable<http::Response> get_stats(const AppState& state, http::Request& req) {
  auto q = http::query<AiLogStatsQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return AiInteractionLog::stats(state.db.pool(), q->task_id); });
  auto stats = co_await std::move(op);
  if (!stats) co_return ApiError(stats.error()).into_response();
  co_return ok(std::move(*stats));
}

awaitable<http::Response> get_trace(const AppState& state, http::Request& req) {
  // The name must equal the {trace_id} placeholder in router. A trace nobody logged is an empty
  // list with 200, not a 404.
  auto trace_id = http::path_text(req, "trace_id");
  if (!trace_id) co_return std::move(trace_id.error());
  auto op = blocking([&] { return AiInteractionLog::find_by_trace(state.db.pool(), *trace_id); });
  auto logs = co_await std::move(op);
  if (!logs) co_return ApiError(logs.error()).into_response();
  co_return ok(std::move(*logs));
}

awaitable<http::Response> create_batch(const AppState& state, http::Request& req) {
  auto body = http::json_body<std::vector<CreateAiInteractionLog>>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return AiInteractionLog::create_batch(state.db.pool(), *body); });
  auto stored = co_await std::move(op);
  if (!stored) co_return ApiError(stored.error()).into_response();
  // The reply carries the number of rows stored, 3 for three events, not the rows themselves.
  co_return ok(*stored);
}

awaitable<http::Response> cleanup(const AppState& state, http::Request& req) {
  auto q = http::query<CleanupQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return AiInteractionLog::delete_before(state.db.pool(), q->before); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(*deleted);
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router logs;
  logs.get("/", bind<list_logs>(state))
      .post("/", bind<create_log>(state))
      .get("/stats", bind<get_stats>(state))
      .get("/trace/{trace_id}", bind<get_trace>(state))
      .post("/batch", bind<create_batch>(state))
      .del("/cleanup", bind<cleanup>(state));
  http::Router r;
  // The prefix is added here, so "/stats" above is served as /ai-logs/stats; logs is moved from
  // and must not be used afterwards.
  r.nest("/ai-logs", std::move(logs));
  return r;
}

}  // namespace zq::server::routes::ai_logs
