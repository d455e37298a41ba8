#include "db/models/ai_assistant_execution.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

#define AI_EXECUTION_COLUMNS                                                                                  \
  "id, assistant_id, cron_job_id, trigger_type, status, prompt_used, result_json, tokens_used, tools_called," \
  " error_message, started_at, finished_at, created_at, updated_at"

std::expected<AiAssistantExecution, DbError> AiAssistantExecution::create(Executor ex, const CreateExecution& d) {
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
  return execute_void(ex,
                      "UPDATE ai_assistant_executions SET status = ?, result_json = ?, error_message = ?,"
                      " tokens_used = ?, tools_called = ?, finished_at = " ZQ_SQL_NOW_MS
                      ", updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?",
                      status, result_json, error_message, tokens_used, tools_called, id);
}

std::expected<void, DbError> AiAssistantExecution::update_status(Executor ex, std::string_view id,
                                                                 std::string_view status) {
  return execute_void(
      ex, "UPDATE ai_assistant_executions SET status = ?, updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?", status, id);
}

}  // namespace zq::db::models
