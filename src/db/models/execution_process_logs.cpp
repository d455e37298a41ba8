/*
 * Stores the log output of an execution process as rows of text and reads it back, whole or in
 * pages. Both reads order by insertion time and then rowid, and a page's last rowid is the after
 * of the next call. parse_logs turns the stored text into messages, taking each row as
 * newline-separated JSON.
 */
#include "db/models/execution_process_logs.h"

#include "db/query.h"
#include "db/sql_time.h"

#include <iterator>
#include <string>
#include <tuple>

namespace zq::db::models {

std::expected<void, DbError> ExecutionProcessLogs::append_log_line(Executor ex, const utils::Uuid& execution_id,
                                                                   std::string_view line) {
  // byte_size counts bytes, not characters: an "é" in UTF-8 followed by a newline is 3.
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

std::expected<ExecutionProcessLogs::Page, DbError> ExecutionProcessLogs::find_page_by_execution_id(
    Executor ex, const utils::Uuid& execution_id, std::optional<std::int64_t> after, std::size_t limit) {
  using Row = std::tuple<std::int64_t, utils::Uuid, std::string, std::int64_t, utils::Timestamp>;
  constexpr std::string_view kSelect =
      "SELECT rowid, execution_id, logs, byte_size, inserted_at FROM execution_process_logs WHERE execution_id = ?";
  // Two index seeks, the rest of `after`'s millisecond and then the later
  // ones: one condition on the pair would scan the millisecond's rows for
  // every page, and a bulk of rows may share one.
  const auto count = static_cast<std::int64_t>(limit);
  // With after, this covers only its own millisecond. If rows 7, 8 and 9 share one and after is 7
  // with a limit of 100, it returns 8 and 9, and the query below asks for the other 98.
  auto rows = after ? fetch_all<Row>(ex,
                                     std::string(kSelect) +
                                         " AND inserted_at = (SELECT inserted_at FROM execution_process_logs"
                                         " WHERE rowid = ?) AND rowid > ? ORDER BY rowid ASC LIMIT ?",
                                     execution_id, *after, *after, count)
                    : fetch_all<Row>(ex, std::string(kSelect) + " ORDER BY inserted_at ASC, rowid ASC LIMIT ?",
                                     execution_id, count);
  // Runs only while the page has room; a page already filled from the same millisecond must not
  // take later rows yet.
  if (rows && after && rows->size() < limit) {
    auto later = fetch_all<Row>(ex,
                                std::string(kSelect) +
                                    " AND inserted_at > (SELECT inserted_at FROM execution_process_logs WHERE rowid = ?)"
                                    " ORDER BY inserted_at ASC, rowid ASC LIMIT ?",
                                execution_id, *after, static_cast<std::int64_t>(limit - rows->size()));
    if (!later) return std::unexpected(later.error());
    rows->insert(rows->end(), std::make_move_iterator(later->begin()), std::make_move_iterator(later->end()));
  }
  if (!rows) return std::unexpected(rows.error());
  Page page;
  page.rows.reserve(rows->size());
  for (auto& [rowid, id, logs, byte_size, inserted_at] : *rows) {
    page.rows.push_back({id, std::move(logs), byte_size, inserted_at});
    // Ends as the rowid of the final row, the point where the next page continues.
    page.last = rowid;
  }
  return page;
}

// The first line that fails to parse fails the whole call, and messages already read are not
// returned. Rows are parsed separately, so a message must not span two of them.
std::expected<std::vector<utils::LogMsg>, std::string> ExecutionProcessLogs::parse_logs(
    const std::vector<ExecutionProcessLogs>& records) {
  std::vector<utils::LogMsg> out;
  for (const auto& record : records) {
    std::string_view rest = record.logs;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // Without a newline the rest of the row is the last line, and emptying rest ends the loop.
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      // Strips the carriage return of a CRLF ending, so "a\r\nb" gives "a" and "b"; a final line
      // without a newline is left as it is.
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
