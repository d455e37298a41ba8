#include "db/models/execution_process_logs.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

std::expected<void, DbError> ExecutionProcessLogs::append_log_line(Executor ex, const utils::Uuid& execution_id,
                                                                   std::string_view line) {
  return execute_void(ex,
                      "INSERT INTO execution_process_logs (execution_id, logs, byte_size, inserted_at)"
                      " VALUES (?, ?, ?, " ZQ_SQL_NOW_MS ")",
                      execution_id, line, static_cast<std::int64_t>(line.size()));
}

std::expected<std::vector<ExecutionProcessLogs>, DbError> ExecutionProcessLogs::find_by_execution_id(
    Executor ex, const utils::Uuid& execution_id) {
  // Rows of one millisecond share inserted_at; rowid keeps them in insertion order.
  return fetch_all<ExecutionProcessLogs>(ex,
                                         "SELECT execution_id, logs, byte_size, inserted_at FROM execution_process_logs"
                                         " WHERE execution_id = ? ORDER BY inserted_at ASC, rowid ASC",
                                         execution_id);
}

std::expected<std::vector<utils::LogMsg>, std::string> ExecutionProcessLogs::parse_logs(
    const std::vector<ExecutionProcessLogs>& records) {
  std::vector<utils::LogMsg> out;
  for (const auto& record : records) {
    std::string_view rest = record.logs;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      if (line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) continue;
      auto msg = utils::LogMsg::from_json(line);
      if (!msg) return std::unexpected(msg.error());
      out.push_back(std::move(*msg));
    }
  }
  return out;
}

}  // namespace zq::db::models
