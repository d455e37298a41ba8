/*
 * Writes and reads the run history of cron jobs as single SQL statements on the executor the
 * caller passes in. A run is inserted as 'running' and later updated by its id with an outcome,
 * while a bulk update closes whatever is still 'running'. Pruning and listing share one sort
 * order, and failures come back as the database error.
 */
#include "db/models/cron_run_log.h"

#include "db/query.h"

namespace zq::db::models {

// One list for both RETURNING and SELECT, so a freshly inserted run and a listed one are read from
// the same columns.
#define CRON_RUN_LOG_COLUMNS "id, job_id, started_at, finished_at, status, result_json, error_message, created_at"

// The insert names three columns only; id and created_at are filled in by the table and read back
// through RETURNING, so the caller gets the id that finish needs.
std::expected<CronRunLog, DbError> CronRunLog::create_running(Executor ex, std::string_view job_id,
                                                              std::string_view started_at) {
  return fetch_one<CronRunLog>(ex,
                               "INSERT INTO cron_run_logs (job_id, started_at, status) VALUES (?, ?, 'running')"
                               " RETURNING " CRON_RUN_LOG_COLUMNS,
                               job_id, started_at);
}

// The row is matched by id alone, whatever its status. An empty result_json or error_message
// overwrites the column too, as both are always in the SET list.
std::expected<void, DbError> CronRunLog::finish(Executor ex, std::string_view id, std::string_view status,
                                                std::string_view finished_at,
                                                const std::optional<std::string>& result_json,
                                                const std::optional<std::string>& error_message) {
  auto done = execute(ex,
                      "UPDATE cron_run_logs SET status = ?, finished_at = ?, result_json = ?, error_message = ?"
                      " WHERE id = ?",
                      status, finished_at, result_json, error_message, id);
  if (!done) return std::unexpected(done.error());
  return {};
}

// The inner query picks the rowids to keep and the delete takes the job's others: with 103 runs
// and a limit of 100, the 3 oldest go; with 100 or fewer, none. ?1 is bound once and used twice,
// so both halves concern the same job.
std::expected<void, DbError> CronRunLog::prune(Executor ex, std::string_view job_id) {
  // The history's own order (find_by_job_id), so what is kept is what it shows.
  return execute_void(ex,
                      "DELETE FROM cron_run_logs WHERE job_id = ?1 AND rowid NOT IN (SELECT rowid FROM cron_run_logs"
                      " WHERE job_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2)",
                      job_id, kKeptRuns);
}

std::expected<std::int64_t, DbError> CronRunLog::close_running(Executor ex, std::string_view finished_at,
                                                               std::string_view message) {
  auto done = execute(ex,
                      "UPDATE cron_run_logs SET status = 'error', finished_at = ?, error_message = ?"
                      " WHERE status = 'running'",
                      finished_at, message);
  if (!done) return std::unexpected(done.error());
  // The count comes from the update itself, so 0 means no run was open.
  return static_cast<std::int64_t>(*done);
}

std::expected<std::vector<CronRunLog>, DbError> CronRunLog::find_by_job_id(Executor ex, std::string_view job_id,
                                                                           std::int64_t limit) {
  // Runs made in the same millisecond keep their insertion order.
  return fetch_all<CronRunLog>(ex,
                               "SELECT " CRON_RUN_LOG_COLUMNS " FROM cron_run_logs WHERE job_id = ?"
                               " ORDER BY created_at DESC, rowid DESC LIMIT ?",
                               job_id, limit);
}

}  // namespace zq::db::models
