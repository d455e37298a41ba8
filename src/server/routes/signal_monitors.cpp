#include "server/routes/signal_monitors.h"

#include "db/models/signal_event.h"
#include "db/models/signal_monitor.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"

namespace zq::server::routes::signal_monitors {

using boost::asio::awaitable;
using db::models::SignalEvent;
using db::models::SignalMonitor;

namespace {

// One record operation on the blocking pool, its value in the envelope; a
// database failure answers the generic internal error.
template <class F>
awaitable<http::Response> signal_answer(F work) {
  auto op = blocking(std::move(work));
  auto out = co_await std::move(op);
  if (!out) co_return ApiError(out.error()).into_response();
  co_return ok(std::move(*out));
}

awaitable<http::Response> list_monitors(const AppState& state, http::Request& req) {
  auto q = http::query<ListMonitorsQuery>(req);
  if (!q) co_return std::move(q.error());
  auto answering = signal_answer([&state, project_id = q->project_id] {
    return project_id ? SignalMonitor::find_by_project(state.db.pool(), *project_id)
                      : SignalMonitor::find_enabled(state.db.pool());
  });
  co_return co_await std::move(answering);
}

awaitable<http::Response> create_monitor(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateSignalMonitor>(req);
  if (!body) co_return std::move(body.error());
  auto answering = signal_answer([&state, b = *body] { return SignalMonitor::create(state.db.pool(), b); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> get_monitor(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto answering = signal_answer([&state, id = *id] { return SignalMonitor::find_by_id(state.db.pool(), id); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> update_monitor(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::UpdateSignalMonitor>(req);
  if (!body) co_return std::move(body.error());
  auto answering = signal_answer(
      [&state, id = *id, b = *body] { return SignalMonitor::update(state.db.pool(), id, b); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> delete_monitor(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto answering = signal_answer([&state, id = *id] { return SignalMonitor::delete_(state.db.pool(), id); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> list_events(const AppState& state, http::Request& req) {
  auto q = http::query<ListEventsQuery>(req);
  if (!q) co_return std::move(q.error());
  auto answering = signal_answer([&state, q = *q] {
    return q.monitor_id ? SignalEvent::find_by_monitor(state.db.pool(), *q.monitor_id)
                        : SignalEvent::find_by_status(state.db.pool(), q.status.value_or("new"));
  });
  co_return co_await std::move(answering);
}

awaitable<http::Response> create_event(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateSignalEvent>(req);
  if (!body) co_return std::move(body.error());
  auto answering = signal_answer([&state, b = *body] { return SignalEvent::create(state.db.pool(), b); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> get_event(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto answering = signal_answer([&state, id = *id] { return SignalEvent::find_by_id(state.db.pool(), id); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> update_event(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::UpdateSignalEvent>(req);
  if (!body) co_return std::move(body.error());
  auto answering =
      signal_answer([&state, id = *id, b = *body] { return SignalEvent::update(state.db.pool(), id, b); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> delete_event(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto answering = signal_answer([&state, id = *id] { return SignalEvent::delete_(state.db.pool(), id); });
  co_return co_await std::move(answering);
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/signal-monitors", bind<list_monitors>(state)).post("/signal-monitors", bind<create_monitor>(state));
  r.get("/signal-monitors/{id}", bind<get_monitor>(state))
      .put("/signal-monitors/{id}", bind<update_monitor>(state))
      .del("/signal-monitors/{id}", bind<delete_monitor>(state));
  r.get("/signal-events", bind<list_events>(state)).post("/signal-events", bind<create_event>(state));
  r.get("/signal-events/{id}", bind<get_event>(state))
      .put("/signal-events/{id}", bind<update_event>(state))
      .del("/signal-events/{id}", bind<delete_event>(state));
  return r;
}

}  // namespace zq::server::routes::signal_monitors
