/*
 * Stores the life of an assistant run: `create` inserts it as running, `update_status` changes the
 * status alone, and `finish` writes the outcome and the end time. A second table holds the process
 * group of a run, written by `record_group` and removed by `forget_group`. `find_unfinished` joins
 * the two, so that a caller can find runs that were never closed along with the group recorded for
 * them.
 */
#include "db/models/ai_assistant_execution.h"

#include <tuple>

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

// The order matches the description of AiAssistantExecution; keep both the same when a column is
// added.
#define AI_EXECUTION_COLUMNS                                                                                  \
  "id, assistant_id, cron_job_id, trigger_type, status, prompt_used, result_json, tokens_used, tools_called," \
  " error_message, started_at, finished_at, created_at, updated_at"

std::expected<AiAssistantExecution, DbError> AiAssistantExecution::create(Executor ex, const CreateExecution& d) {
  // The status is fixed in the SQL, not taken from the caller. Absent optionals are bound as they
  // are, so a run without a cron job or prompt has null there.
  return fetch_one<AiAssistantExecution>(
      ex,
      "INSERT INTO ai_assistant_executions (assistant_id, cron_job_id, trigger_type, prompt_used, status, started_at)"
      " VALUES (?, ?, ?, ?, 'running', " ZQ_SQL_NOW_MS ") RETURNING " AI_EXECUTION_COLUMNS,
      d.assistant_id, d.cron_job_id, d.trigger_type, d.prompt_used);
}

std::expected<std::vector<AiAssistantExecution>, DbError> AiAssistantExecution::find_by_assistant(
    Executor ex, std::string_view assistant_id, std::int64_t limit) {
  // Runs made in the same millisecond keep their insertion order.
  return fetch_all<AiAssistantExecution>(ex,
                                         "SELECT " AI_EXECUTION_COLUMNS " FROM ai_assistant_executions"
                                         " WHERE assistant_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?",
                                         assistant_id, limit);
}

std::expected<void, DbError> AiAssistantExecution::finish(Executor ex, std::string_view id, std::string_view status,
                                                          const std::optional<std::string>& result_json,
                                                          const std::optional<std::string>& error_message,
                                                          std::optional<std::int64_t> tokens_used,
                                                          const std::optional<std::string>& tools_called) {
  // Each value is written as given, so an absent one clears what was stored before. The WHERE
  // clause tests only the id: finishing a run twice replaces the first outcome and end time.
  return execute_void(ex,
                      "UPDATE ai_assistant_executions SET status = ?, result_json = ?, error_message = ?,"
                      " tokens_used = ?, tools_called = ?, finished_at = " ZQ_SQL_NOW_MS
                      ", updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?",
                      status, result_json, error_message, tokens_used, tools_called, id);
}

std::expected<void, DbError> AiAssistantExecution::update_status(Executor ex, std::string_view id,
                                                                 std::string_view status) {
  // The end time is left alone, so moving a run to a final status this way does not give it a
  // `finished_at`; `finish` does that.
  return execute_void(
      ex, "UPDATE ai_assistant_executions SET status = ?, updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?", status, id);
}

std::expected<void, DbError> AiAssistantExecution::record_group(Executor ex, std::string_view id,
                                                                const utils::GroupIdentity& identity) {
  // With OR REPLACE, a row that collides on a unique key gives way to the new one instead of
  // failing the insert. The group id is widened to 64 bits for storage and narrowed again in
  // `find_unfinished`.
  return execute_void(ex,
                      "INSERT OR REPLACE INTO ai_assistant_execution_groups"
                      " (execution_id, process_group, start_ticks, boot_id) VALUES (?, ?, ?, ?)",
                      id, static_cast<std::int64_t>(identity.group), identity.start_ticks, identity.boot_id);
}

std::expected<void, DbError> AiAssistantExecution::forget_group(Executor ex, std::string_view id) {
  // Closing a run does not do this: `finish` leaves the group row in place, so the two calls are
  // separate steps.
  return execute_void(ex, "DELETE FROM ai_assistant_execution_groups WHERE execution_id = ?", id);
}

std::expected<std::vector<AiAssistantExecution::Unfinished>, DbError> AiAssistantExecution::find_unfinished(
    Executor ex) {
  using Row = std::tuple<std::string, std::optional<std::int64_t>, std::optional<std::int64_t>,
                         std::optional<std::string>>;
  // The LEFT JOIN keeps runs that have no recorded group; their three group columns come back
  // null, hence the optionals in Row. The oldest run comes first, with rowid settling equal times.
  auto rows = fetch_all<Row>(ex,
                             "SELECT e.id, g.process_group, g.start_ticks, g.boot_id FROM ai_assistant_executions e"
                             " LEFT JOIN ai_assistant_execution_groups g ON g.execution_id = e.id"
                             " WHERE e.status IN ('pending', 'running') ORDER BY e.created_at, e.rowid");
  if (!rows) return std::unexpected(rows.error());
  std::vector<Unfinished> out;
  for (auto& [id, group, start, boot] : *rows) {
    Unfinished u{std::move(id), std::nullopt};
    // A group is set only if all three parts are present. The tests ask for presence, not value,
    // so a `start_ticks` of 0 still counts, while (id, null, null, null) gives an entry without a
    // group.
    if (group && start && boot) u.group = utils::GroupIdentity{static_cast<pid_t>(*group), *start, std::move(*boot)};
    out.push_back(std::move(u));
  }
  return out;
}

}  // namespace zq::db::models
