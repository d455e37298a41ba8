/*
 * Serves each signal monitor and event route by reading the path, query or body first, then
 * running one model call on the blocking pool through `signal_answer`. An extractor that fails
 * already holds the finished response, so the handler returns it and no database work starts.
 * Event writes take a longer path: `refuse_unknown_choice` tests the words in the body,
 * `signal_missing_refs` looks up the records it names, and the write follows only when both pass.
 * Work handed to the pool refers to `AppState` by reference and owns copies of its input, so the
 * state must outlive the request.
 */
#include "server/routes/signal_monitors.h"

#include "db/models/execution_plan.h"
#include "db/models/signal_event.h"
#include "db/models/signal_monitor.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/choice_input.h"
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
  // The work moves into the job, so everything it captured by value belongs to it while this
  // coroutine is suspended.
  auto op = blocking(std::move(work));
  auto out = co_await std::move(op);
  // Only a failed call lands here. An empty record or a count of 0 is a value and goes on to the
  // success envelope.
  if (!out) co_return ApiError(out.error()).into_response();
  co_return ok(std::move(*out));
}

// The values the events table's CHECKs admit.
constexpr std::string_view kEventSeverities[] = {"info", "low", "medium", "high", "critical"};
// The refusal message lists these in this order and the route tests compare its whole text, so
// reordering changes an answer. Case counts too: `High` is refused where `high` passes.
constexpr std::string_view kEventStatuses[] = {"new", "triaged", "planned", "executing", "resolved", "ignored"};

// Why a record an event names is not there, checked before the write; none
// when all are.
using SignalRefusal = std::optional<std::string>;

// The result has two layers: the outer error means a lookup failed, the inner string means a
// record is absent, and an empty inner value lets the write go on. A null `monitor_id` or an empty
// `plan_id` skips that lookup.
std::expected<SignalRefusal, db::DbError> signal_missing_refs(const db::Pool& pool, const std::string* monitor_id,
                                                              const std::optional<std::string>& plan_id) {
  if (monitor_id) {
    auto monitor = SignalMonitor::find_by_id(pool, *monitor_id);
    if (!monitor) return std::unexpected(monitor.error());
    // The monitor is looked up first, so an event naming both an unknown monitor and an unknown
    // plan is told only of the monitor.
    if (!*monitor) return SignalRefusal("Signal monitor not found");
  }
  if (plan_id) {
    auto plan = db::models::ExecutionPlan::find_by_id(pool, *plan_id);
    if (!plan) return std::unexpected(plan.error());
    if (!*plan) return SignalRefusal("Execution plan not found");
  }
  return SignalRefusal();
}

// The check, then the write, on the blocking pool: a refusal answers 400.
template <class Check, class Write>
awaitable<http::Response> signal_checked_answer(Check check, Write write) {
  auto checking = blocking(std::move(check));
  auto refusal = co_await std::move(checking);
  // A failed lookup must be told apart before the refusal is read, since dereferencing an expected
  // that holds an error is undefined.
  if (!refusal) co_return ApiError(refusal.error()).into_response();
  // The first star opens the expected, the second the optional: `Execution plan not found` becomes
  // the message of the 400.
  if (*refusal) co_return ApiError::bad_request(**refusal).into_response();
  auto answering = signal_answer(std::move(write));
  // The write starts only at this await, after the check has finished and found nothing to refuse.
  co_return co_await std::move(answering);
}

awaitable<http::Response> list_monitors(const AppState& state, http::Request& req) {
  auto q = http::query<ListMonitorsQuery>(req);
  if (!q) co_return std::move(q.error());
  auto answering = signal_answer([&state, project_id = q->project_id] {
    // Presence decides, not content: `?project_id=` holds an empty string and lists the monitors
    // whose project is empty, while no parameter at all lists the enabled ones.
    return project_id ? SignalMonitor::find_by_project(state.db.pool(), *project_id)
                      : SignalMonitor::find_enabled(state.db.pool());
  });
  co_return co_await std::move(answering);
}

// Neither the project nor the cron job named in the body is looked up, so a monitor may name a job
// that does not exist.
awaitable<http::Response> create_monitor(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateSignalMonitor>(req);
  if (!body) co_return std::move(body.error());
  auto answering = signal_answer([&state, b = *body] { return SignalMonitor::create(state.db.pool(), b); });
  co_return co_await std::move(answering);
}

// An unknown id is no error: the empty record answers 200 with null data.
awaitable<http::Response> get_monitor(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto answering = signal_answer([&state, id = *id] { return SignalMonitor::find_by_id(state.db.pool(), id); });
  co_return co_await std::move(answering);
}

// Fields left out of the body keep their stored values: sending only `enabled` leaves the name
// alone. An unknown id answers null.
awaitable<http::Response> update_monitor(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::UpdateSignalMonitor>(req);
  if (!body) co_return std::move(body.error());
  auto answering = signal_answer(
      [&state, id = *id, b = *body] { return SignalMonitor::update(state.db.pool(), id, b); });
  co_return co_await std::move(answering);
}

// Answers the number of monitors removed, 1 and then 0 when repeated. The monitor's events go with
// it and are not counted.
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
    // The status is not held against `kEventStatuses` here, so an unlisted word gives an empty
    // list where a write would answer 400.
    return q.monitor_id ? SignalEvent::find_by_monitor(state.db.pool(), *q.monitor_id)
                        : SignalEvent::find_by_status(state.db.pool(), q.status.value_or("new"));
  });
  co_return co_await std::move(answering);
}

awaitable<http::Response> create_event(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateSignalEvent>(req);
  if (!body) co_return std::move(body.error());
  // Runs before any pool work. A field left out passes, and the stored event then gets its
  // default, such as `info` for the severity.
  if (auto refusal = refuse_unknown_choice(
          {{"severity", body->severity, kEventSeverities}, {"status", body->status, kEventStatuses}}))
    co_return std::move(*refusal);
  // Both jobs need the body, so each copies what it uses. The pointer passed below is to the
  // check's own copy of the id, which lives as long as the check runs.
  auto answering = signal_checked_answer(
      [&state, monitor_id = body->monitor_id, plan_id = body->plan_id] {
        return signal_missing_refs(state.db.pool(), &monitor_id, plan_id);
      },
      [&state, b = *body] { return SignalEvent::create(state.db.pool(), b); });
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
  if (auto refusal = refuse_unknown_choice(
          {{"severity", body->severity, kEventSeverities}, {"status", body->status, kEventStatuses}}))
    co_return std::move(*refusal);
  // The null pointer means no monitor is looked up on an update. The plan check runs before the
  // event is sought, so an unknown event id with an unknown plan answers 400, not null.
  auto answering = signal_checked_answer(
      [&state, plan_id = body->plan_id] { return signal_missing_refs(state.db.pool(), nullptr, plan_id); },
      [&state, id = *id, b = *body] { return SignalEvent::update(state.db.pool(), id, b); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> delete_event(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto answering = signal_answer([&state, id = *id] { return SignalEvent::delete_(state.db.pool(), id); });
  co_return co_await std::move(answering);
}

}  // namespace

// Paths carry no `/api` here; the tests reach them with that prefix in front.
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
