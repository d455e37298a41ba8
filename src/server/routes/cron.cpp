/*
 * Serves stored cron jobs and their run logs, and runs a job on demand. Handlers do their database
 * work through blocking() and turn its errors into ApiError replies. Creating or updating a job
 * checks the schedule before writing and wakes the cron service afterwards. A manual run opens a
 * log row, runs the handler, then closes the row and prunes old ones, in that order.
 */
#include "server/routes/cron.h"

#include "db/models/cron_job.h"
#include "db/models/cron_run_log.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "services/planning/cron/cron_service.h"
#include "services/planning/cron/next_run.h"

#include <nlohmann/json.hpp>

namespace zq::server::routes::cron {

using boost::asio::awaitable;
using db::models::CronJob;
using db::models::CronRunLog;
using services::cron::CronRunResult;
using services::cron::CronRunStatus;
using services::cron::CronService;

namespace {

// Job ids are text keys, taken as given.
std::string cron_job_id(const http::Request& req) { return std::string(req.param("id").value_or("")); }

// The cron service may be absent; changes are then stored without waking anything.
void wake(const AppState& state) {
  if (state.cron) state.cron->wake();
}

awaitable<http::Response> list_jobs(const AppState& state, http::Request&) {
  auto op = blocking([&] { return CronJob::find_all(state.db.pool()); });
  auto jobs = co_await std::move(op);
  if (!jobs) co_return ApiError(jobs.error()).into_response();
  co_return ok(std::move(*jobs));
}

awaitable<http::Response> create_job(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateCronJob>(req);
  if (!body) co_return std::move(body.error());
  // Checked before the insert, so a refused schedule leaves no row behind.
  if (auto refused = services::cron::schedule_error(body->schedule_kind, body->schedule_value, utils::now_utc()))
    co_return ApiError::bad_request(std::move(*refused)).into_response();
  auto op = blocking([&] { return CronJob::create(state.db.pool(), *body); });
  auto job = co_await std::move(op);
  if (!job) co_return ApiError(job.error()).into_response();
  // Comes after the write, so a woken service can already find the new row.
  wake(state);
  co_return ok(std::move(*job));
}

// An id that matches nothing is no error here: the lookup succeeds with an empty optional, and
// that is what ok() is given.
awaitable<http::Response> get_job(const AppState& state, http::Request& req) {
  const std::string id = cron_job_id(req);
  auto op = blocking([&] { return CronJob::find_by_id(state.db.pool(), id); });
  auto job = co_await std::move(op);
  if (!job) co_return ApiError(job.error()).into_response();
  co_return ok(std::move(*job));
}

awaitable<http::Response> update_job(const AppState& state, http::Request& req) {
  const std::string id = cron_job_id(req);
  auto body = http::json_body<db::models::UpdateCronJob>(req);
  if (!body) co_return std::move(body.error());
  // The read, the schedule check and the write share one blocking job. Its three outcomes are an
  // error reply, an empty optional when the job does not exist, and the updated job.
  auto op = blocking([&]() -> std::expected<std::optional<CronJob>, ApiError> {
    // A new kind or value is checked against what the job will then hold.
    if (body->schedule_kind || body->schedule_value) {
      auto stored = CronJob::find_by_id(state.db.pool(), id);
      if (!stored) return std::unexpected(ApiError(stored.error()));
      if (!*stored) return std::nullopt;
      // With only schedule_value in the body, the new value is checked against the stored kind;
      // with only schedule_kind, the stored value is checked against the new kind.
      const auto& kind = body->schedule_kind ? *body->schedule_kind : (*stored)->schedule_kind;
      const auto& value = body->schedule_value ? *body->schedule_value : (*stored)->schedule_value;
      if (auto refused = services::cron::schedule_error(kind, value, utils::now_utc()))
        return std::unexpected(ApiError::bad_request(std::move(*refused)));
    }
    // Reached directly when the body touches neither schedule field, so such an update needs no
    // earlier read.
    auto updated = CronJob::update(state.db.pool(), id, *body);
    if (!updated) return std::unexpected(ApiError(updated.error()));
    return std::move(*updated);
  });
  auto job = co_await std::move(op);
  if (!job) co_return job.error().into_response();
  wake(state);
  co_return ok(std::move(*job));
}

awaitable<http::Response> delete_job(const AppState& state, http::Request& req) {
  const std::string id = cron_job_id(req);
  auto op = blocking([&] { return CronJob::delete_(state.db.pool(), id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  // Passes on the value delete_ reports, so the caller learns the result from the body and not
  // from the status.
  co_return ok(*deleted);
}

// Runs the job's handler inside the request, whether or not the job is
// enabled or due, and leaves its schedule alone; the outcome is in the run log.
awaitable<http::Response> run_job(const AppState& state, http::Request& req) {
  const std::string id = cron_job_id(req);
  const db::Pool& pool = state.db.pool();
  auto reading = blocking([&] { return CronJob::find_by_id(pool, id); });
  auto job = co_await std::move(reading);
  if (!job) co_return ApiError(job.error()).into_response();
  // Unlike in get_job, a missing job is refused, and this happens before a run row is opened.
  if (!*job) co_return ApiError::bad_request("Cron job not found").into_response();

  const std::string started_at = utils::format_rfc3339_offset(utils::now_utc());
  // The row is opened before the handler runs, so a run in progress is already in the log and its
  // id is known for closing it.
  auto opening = blocking([&] { return CronRunLog::create_running(pool, id, started_at); });
  auto log = co_await std::move(opening);
  if (!log) co_return ApiError(log.error()).into_response();

  auto handler = state.cron ? state.cron->handler((*job)->handler_kind) : nullptr;
  // Stands as the outcome when no handler is found, so that run too is closed in the log as an
  // error. The text is built before the job is moved from below.
  CronRunResult result{CronRunStatus::error, std::nullopt,
                       "No handler registered for kind: " + (*job)->handler_kind};
  if (handler) {
    // Gives the job away; the later steps use only id, log and result.
    auto handling = CronService::run_handler(std::move(handler), std::move(**job));
    result = co_await std::move(handling);
  }

  auto finishing = blocking([&]() -> std::expected<void, db::DbError> {
    // Closes the row first and prunes after; if closing fails, pruning is skipped and the error
    // becomes the reply.
    auto finished = CronRunLog::finish(pool, log->id, services::cron::status_text(result.status),
                                       utils::format_rfc3339_offset(utils::now_utc()), result.result_json,
                                       result.error_message);
    if (!finished) return finished;
    return CronRunLog::prune(pool, id);
  });
  auto finished = co_await std::move(finishing);
  if (!finished) co_return ApiError(finished.error()).into_response();
  // Replies with the run's log id even when the result is an error, so the caller has to read the
  // logs for the status.
  co_return ok(std::move(log->id));
}

awaitable<http::Response> get_job_logs(const AppState& state, http::Request& req) {
  const std::string id = cron_job_id(req);
  auto op = blocking([&] { return CronRunLog::find_by_job_id(state.db.pool(), id, CronRunLog::kKeptRuns); });
  auto logs = co_await std::move(op);
  if (!logs) co_return ApiError(logs.error()).into_response();
  co_return ok(std::move(*logs));
}

}  // namespace

http::Router router(const AppState& state) {
  // Paths here are relative to the nest below: /{id}/run is served as /cron/jobs/{id}/run.
  http::Router jobs;
  jobs.get("/", bind<list_jobs>(state))
      .post("/", bind<create_job>(state))
      .get("/{id}", bind<get_job>(state))
      .put("/{id}", bind<update_job>(state))
      .del("/{id}", bind<delete_job>(state))
      .post("/{id}/run", bind<run_job>(state))
      .get("/{id}/logs", bind<get_job_logs>(state));
  http::Router r;
  r.nest("/cron/jobs", std::move(jobs));
  return r;
}

}  // namespace zq::server::routes::cron
