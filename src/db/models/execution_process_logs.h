// The durable copy of an execution process's output: one LogMsg as a JSON line
// per row, appended as messages arrive and replayed after a restart. Stateless;
// the queries run on the shared pool from any thread.
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/async/log_msg.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

struct ExecutionProcessLogs {
  utils::Uuid execution_id;
  std::string logs;  // JSON lines, each ending in "\n"
  std::int64_t byte_size = 0;
  utils::Timestamp inserted_at;

  bool operator==(const ExecutionProcessLogs&) const = default;

  // Stores the text as given (the caller adds the final line feed).
  static std::expected<void, DbError> append_log_line(Executor ex, const utils::Uuid& execution_id,
                                                      std::string_view line);
  // Every row of the process, oldest first.
  static std::expected<std::vector<ExecutionProcessLogs>, DbError> find_by_execution_id(
      Executor ex, const utils::Uuid& execution_id);
  // A bounded run of the process's rows in the same order, so that a long log
  // is read a page at a time: at most `limit` rows after the row whose rowid
  // is `after` (none: from the first).
  struct Page {
    std::vector<ExecutionProcessLogs> rows;
    std::optional<std::int64_t> last;  // the rowid of the page's last row, where the next page starts after
  };
  static std::expected<Page, DbError> find_page_by_execution_id(Executor ex, const utils::Uuid& execution_id,
                                                                std::optional<std::int64_t> after,
                                                                std::size_t limit);
  // The messages of the rows in order; the first line that is not a LogMsg
  // fails the whole call.
  static std::expected<std::vector<utils::LogMsg>, std::string> parse_logs(
      const std::vector<ExecutionProcessLogs>& records);
};
BOOST_DESCRIBE_STRUCT(ExecutionProcessLogs, (), (execution_id, logs, byte_size, inserted_at))

}  // namespace zq::db::models
