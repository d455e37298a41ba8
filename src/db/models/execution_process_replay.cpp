/*
 * Keeps the rebuilt conversation of a run in two tables: a header row with what it was built from
 * and the number of entries, and one row per entry with its position. A caller can compare the
 * source that find returns with current_logs to see whether the output has changed since. keep
 * replaces header and entries together and so needs a transaction, while entries reads back a
 * slice by position.
 */
#include "db/models/execution_process_replay.h"

#include <tuple>

#include "db/query.h"

namespace zq::db::models {

using utils::Uuid;

// Sums up the stored output in two numbers without reading its text: rows with rowids 4, 7 and 9
// give {3, 9}.
std::expected<ReplayedLogs, DbError> ExecutionProcessReplay::current_logs(Executor ex, const Uuid& execution_id) {
  // An aggregate without GROUP BY returns one row even when nothing matches. max is then NULL, and
  // coalesce turns it into 0, so a process without output reads as {0, 0}.
  auto read = fetch_one<std::tuple<std::int64_t, std::int64_t>>(
      ex, "SELECT count(*), coalesce(max(rowid), 0) FROM execution_process_logs WHERE execution_id = ?", execution_id);
  if (!read) return std::unexpected(read.error());
  return ReplayedLogs{std::get<0>(*read), std::get<1>(*read)};
}

std::expected<std::optional<ExecutionProcessReplay>, DbError> ExecutionProcessReplay::find(Executor ex,
                                                                                           const Uuid& execution_id) {
  using Row = std::tuple<std::int64_t, std::int64_t, std::string, std::string, std::int64_t>;
  auto row = fetch_optional<Row>(ex,
                                 "SELECT log_rows, last_log_rowid, normalize_dir, app_version, entry_count"
                                 " FROM execution_process_replays WHERE execution_id = ?",
                                 execution_id);
  if (!row) return std::unexpected(row.error());
  // No kept replay is a normal answer, distinct from the query error above.
  if (!*row) return std::nullopt;
  auto& [rows, last_rowid, dir, version, entry_count] = **row;
  return ExecutionProcessReplay{{{rows, last_rowid}, std::move(dir), std::move(version)}, entry_count};
}

std::expected<void, DbError> ExecutionProcessReplay::keep(Executor ex, const Uuid& execution_id,
                                                          const ReplaySource& source,
                                                          const std::vector<std::string>& entries) {
  // An earlier replay's entries go with it (the key cascades).
  if (auto dropped = execute_void(ex, "DELETE FROM execution_process_replays WHERE execution_id = ?", execution_id);
      !dropped)
    return dropped;
  // The header goes in before the entries because their key refers to it.
  auto kept = execute_void(ex,
                           "INSERT INTO execution_process_replays (execution_id, log_rows, last_log_rowid,"
                           " normalize_dir, app_version, entry_count) VALUES (?, ?, ?, ?, ?, ?)",
                           execution_id, source.logs.rows, source.logs.last_rowid, source.normalize_dir,
                           source.app_version, static_cast<std::int64_t>(entries.size()));
  if (!kept) return kept;
  // The index becomes the position, so positions run from 0 without gaps up to entry_count - 1.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (auto added = execute_void(ex,
                                  "INSERT INTO execution_process_replay_entries (execution_id, position, entry)"
                                  " VALUES (?, ?, ?)",
                                  execution_id, static_cast<std::int64_t>(i), entries[i]);
        !added)
      return added;
  return {};
}

// The end is exclusive: start 2 and end 5 give positions 2, 3 and 4. A range past the last entry
// gives fewer rows or none, not an error.
std::expected<std::vector<std::string>, DbError> ExecutionProcessReplay::entries(Executor ex, const Uuid& execution_id,
                                                                                 std::int64_t start, std::int64_t end) {
  return fetch_all<std::string>(ex,
                                "SELECT entry FROM execution_process_replay_entries WHERE execution_id = ?"
                                " AND position >= ? AND position < ? ORDER BY position ASC",
                                execution_id, start, end);
}

}  // namespace zq::db::models
