/*
 * Holds the queries of the cron_jobs table, with shared text for the column list, the newest-first
 * order and the test for a scheduled job. A job is inserted with defaults for absent fields, found
 * by `find_due_jobs` once its time has come, and moved on by `mark_run`, which stores the next
 * time or clears it. `find_due_jobs` and `earliest_next_run` share one filter, so they agree on
 * which jobs count as scheduled.
 */
#include "db/models/cron_job.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

#define CRON_JOB_COLUMNS                                                                                         \
  "id, name, description, schedule_kind, schedule_value, handler_kind, payload_json, enabled, last_run_at, "     \
  "next_run_at, run_count, max_retries, created_at, updated_at"

// Rows made in the same millisecond keep their insertion order.
#define CRON_JOB_NEWEST_FIRST " ORDER BY created_at DESC, rowid DESC"

// Clients store `next_run_at` in any offset and the seed without one, so
// times meet as instants; julianday() is null for text that is no time.
#define CRON_JOB_SCHEDULED " WHERE enabled = 1 AND julianday(next_run_at) IS NOT NULL"

std::expected<std::vector<CronJob>, DbError> CronJob::find_all(Executor ex) {
  return fetch_all<CronJob>(ex, "SELECT " CRON_JOB_COLUMNS " FROM cron_jobs" CRON_JOB_NEWEST_FIRST);
}

std::expected<std::optional<CronJob>, DbError> CronJob::find_by_id(Executor ex, std::string_view id) {
  return fetch_optional<CronJob>(ex, "SELECT " CRON_JOB_COLUMNS " FROM cron_jobs WHERE id = ?", id);
}

std::expected<std::vector<CronJob>, DbError> CronJob::find_by_handler(Executor ex, std::string_view handler_kind) {
  return fetch_all<CronJob>(
      ex, "SELECT " CRON_JOB_COLUMNS " FROM cron_jobs WHERE handler_kind = ?" CRON_JOB_NEWEST_FIRST, handler_kind);
}

// Ties on the instant fall back to insertion order through rowid. If `now` is no time, julianday
// gives null, the comparison is not true for any row and the list is empty.
std::expected<std::vector<CronJob>, DbError> CronJob::find_due_jobs(Executor ex, std::string_view now) {
  return fetch_all<CronJob>(ex,
                            "SELECT " CRON_JOB_COLUMNS " FROM cron_jobs" CRON_JOB_SCHEDULED
                            " AND julianday(next_run_at) <= julianday(?) ORDER BY julianday(next_run_at), rowid",
                            now);
}

// Sorts by instant but returns the text as written, offset included, so a caller has to parse it.
// The shared filter removes null times, so an empty result means that no job is scheduled.
std::expected<std::optional<std::string>, DbError> CronJob::earliest_next_run(Executor ex) {
  return fetch_optional<std::string>(ex, "SELECT next_run_at AS earliest_next_run FROM cron_jobs" CRON_JOB_SCHEDULED
                                         " ORDER BY julianday(next_run_at) LIMIT 1");
}

// Id, run count and timestamps are left to the table's defaults, and RETURNING is how the caller
// learns them. An absent next_run_at is stored as null, which makes the job never due.
std::expected<CronJob, DbError> CronJob::create(Executor ex, const CreateCronJob& data) {
  return fetch_one<CronJob>(ex,
                            "INSERT INTO cron_jobs (name, description, schedule_kind, schedule_value, handler_kind,"
                            " payload_json, enabled, max_retries, next_run_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
                            " RETURNING " CRON_JOB_COLUMNS,
                            data.name, data.description.value_or(""), data.schedule_kind, data.schedule_value,
                            data.handler_kind, data.payload_json.value_or("{}"), data.enabled.value_or(true),
                            data.max_retries.value_or(0), data.next_run_at);
}

std::expected<std::optional<CronJob>, DbError> CronJob::update(Executor ex, std::string_view id,
                                                               const UpdateCronJob& data) {
  auto stored = find_by_id(ex, id);
  // Passes on both a database error and an empty result, so a missing job ends here without a
  // write.
  if (!stored || !*stored) return stored;
  // Refers into `stored`, which has to stay alive until the UPDATE has bound its values. The
  // statement writes every editable column, so an absent field is written back with the value just
  // read. next_run_at uses a conditional instead of value_or because the stored side may itself be
  // null.
  const CronJob& s = **stored;
  return fetch_optional<CronJob>(
      ex,
      "UPDATE cron_jobs SET name = ?, description = ?, schedule_kind = ?, schedule_value = ?, payload_json = ?,"
      " enabled = ?, max_retries = ?, next_run_at = ?, updated_at = " ZQ_SQL_NOW_MS
      " WHERE id = ? RETURNING " CRON_JOB_COLUMNS,
      data.name.value_or(s.name), data.description.value_or(s.description),
      data.schedule_kind.value_or(s.schedule_kind), data.schedule_value.value_or(s.schedule_value),
      data.payload_json.value_or(s.payload_json), data.enabled.value_or(s.enabled),
      data.max_retries.value_or(s.max_retries), data.next_run_at ? data.next_run_at : s.next_run_at, id);
}

std::expected<void, DbError> CronJob::mark_run(Executor ex, std::string_view id, std::string_view last_run_at,
                                               const std::optional<std::string>& next_run_at) {
  // Unlike `update`, this writes next_run_at even when it is absent, which clears it. The count is
  // raised inside the statement, so no earlier read is needed.
  auto done = execute(ex,
                      "UPDATE cron_jobs SET last_run_at = ?, next_run_at = ?, run_count = run_count + 1,"
                      " updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?",
                      last_run_at, next_run_at, id);
  // Drops the row count, so an unknown id is reported as success.
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<std::int64_t, DbError> CronJob::delete_(Executor ex, std::string_view id) {
  return execute(ex, "DELETE FROM cron_jobs WHERE id = ?", id);
}

}  // namespace zq::db::models
