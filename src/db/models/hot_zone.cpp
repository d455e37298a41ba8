/*
 * Keeps per-file counters in `hot_zones` and turns them into a decaying heat score. Recording a
 * read or change only moves counters, the access time and, for a change, the index mark;
 * heat_score stays stale until recalculate_heat_scores runs, and the ranked lists sort by that
 * stored value. Writes that need several statements on `hot_zones` run on one connection inside a
 * transaction that must reach commit. Database errors are handed back to the caller through
 * std::expected.
 */
#include "db/models/hot_zone.h"

#include <cmath>
#include <tuple>

#include "db/query.h"
#include "db/sql_time.h"
#include "db/transaction.h"

namespace zq::db::models {

// A string literal, so it is pasted into the surrounding SQL at compile time. Both list queries
// use it, which keeps their columns the same for reading a HotZone.
#define HOT_ZONE_COLUMNS                                                                                       \
  "id, project_id, file_path, access_count, modify_count, heat_score, scan_source, indexed_at, last_accessed_at," \
  " created_at"

// `project_id IS ?` holds for equal texts and for NULL against NULL: the
// scope rule in one condition.

namespace {

// The update of the file's row, then the insert when it changed none, as one
// transaction: a concurrent first recording waits for it and then updates.
std::expected<void, DbError> record_hot_zone(Executor ex, HotZoneScope project, std::string_view file_path,
                                             const char* update, const char* insert) {
  // Both statements have to run on the connection that holds the transaction, so everything
  // happens inside this callback. Each SQL text must take exactly two placeholders, project first
  // and file path second, since the same arguments are bound to both.
  return ex.with_connection([&](Connection& conn) -> std::expected<void, DbError> {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto updated = execute(*tx, update, project, file_path);
    if (!updated) return std::unexpected(updated.error());
    // Zero changed rows means the file has no row in this scope yet. A first read therefore
    // inserts a count of 1, and a second read finds that row and updates it to 2 without reaching
    // the insert.
    if (*updated == 0) {
      if (auto inserted = execute_void(*tx, insert, project, file_path); !inserted)
        return inserted;
    }
    return tx->commit();
  });
}

}  // namespace

// Leaves indexed_at alone, since a read does not make the indexed content out of date.
std::expected<void, DbError> HotZone::record_access(Executor ex, HotZoneScope project, std::string_view file_path) {
  return record_hot_zone(ex, project, file_path,
                         "UPDATE hot_zones SET access_count = access_count + 1, last_accessed_at = " ZQ_SQL_NOW_MS
                         " WHERE project_id IS ? AND file_path = ?",
                         "INSERT INTO hot_zones (project_id, file_path, access_count, last_accessed_at)"
                         " VALUES (?, ?, 1, " ZQ_SQL_NOW_MS ")");
}

// Clearing indexed_at puts the file back into what find_unindexed returns. The insert need not
// mention that column, as a new row starts without a mark.
std::expected<void, DbError> HotZone::record_modification(Executor ex, HotZoneScope project,
                                                          std::string_view file_path) {
  return record_hot_zone(ex, project, file_path,
                         "UPDATE hot_zones SET modify_count = modify_count + 1, last_accessed_at = " ZQ_SQL_NOW_MS
                         ", indexed_at = NULL WHERE project_id IS ? AND file_path = ?",
                         "INSERT INTO hot_zones (project_id, file_path, modify_count, last_accessed_at)"
                         " VALUES (?, ?, 1, " ZQ_SQL_NOW_MS ")");
}

std::expected<std::uint64_t, DbError> HotZone::recalculate_heat_scores(Executor ex, HotZoneScope project) {
  return ex.with_connection([&](Connection& conn) -> std::expected<std::uint64_t, DbError> {
    // One transaction for the select and every update: one commit instead of one per file.
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    using Row = std::tuple<std::string, std::int64_t, std::int64_t, double>;
    // The difference of two julianday values is a fractional number of days, so the score fades
    // continuously rather than in daily steps. All rows are loaded before the first update, so no
    // read of the table is still open while it is being changed.
    auto rows = fetch_all<Row>(*tx,
                               "SELECT id, modify_count, access_count,"
                               " julianday('now') - julianday(last_accessed_at) AS days_since"
                               " FROM hot_zones WHERE project_id IS ?",
                               project);
    if (!rows) return std::unexpected(rows.error());
    std::uint64_t updated = 0;
    for (const auto& [id, modified, accessed, days_since] : *rows) {
      // The exponent divides by 7.0, giving a half-life of one week. With 2 changes and 1 read, 7
      // days ago, this is (3 × 2 + 1) × 2^-1 = 3.5; after 14 days it is 1.75.
      const double heat = (3.0 * static_cast<double>(modified) + static_cast<double>(accessed)) *
                          std::pow(2.0, -days_since / 7.0);
      if (auto done = execute_void(*tx, "UPDATE hot_zones SET heat_score = ? WHERE id = ?", heat, id); !done)
        return std::unexpected(done.error());
      // Counts every row written, even when the new score equals the old one.
      ++updated;
    }
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return updated;
  });
}

std::expected<std::vector<HotZone>, DbError> HotZone::top_hot_zones(Executor ex, HotZoneScope project,
                                                                    std::int64_t limit) {
  // SQLite reads a negative LIMIT as no limit, while 0 gives an empty list. Files with equal
  // scores come in no fixed order.
  return fetch_all<HotZone>(
      ex, "SELECT " HOT_ZONE_COLUMNS " FROM hot_zones WHERE project_id IS ? ORDER BY heat_score DESC LIMIT ?",
      project, limit);
}

std::expected<std::vector<HotZone>, DbError> HotZone::find_unindexed(Executor ex, HotZoneScope project,
                                                                     std::int64_t limit) {
  return fetch_all<HotZone>(ex,
                            "SELECT " HOT_ZONE_COLUMNS " FROM hot_zones WHERE project_id IS ? AND indexed_at IS NULL"
                            " ORDER BY heat_score DESC LIMIT ?",
                            project, limit);
}

std::expected<std::optional<double>, DbError> HotZone::get_heat_score(Executor ex, HotZoneScope project,
                                                                      std::string_view file_path) {
  // Three outcomes: an error, an empty optional when the scope has no row for the file, or the
  // stored score, which may be older than the latest counts.
  return fetch_optional<double>(ex, "SELECT heat_score FROM hot_zones WHERE project_id IS ? AND file_path = ?",
                                project, file_path);
}

std::expected<std::int64_t, DbError> HotZone::mark_indexed(Executor ex, HotZoneScope project,
                                                           std::string_view file_path) {
  // The `indexed_at IS NULL` condition keeps the first mark's time on a repeated call. A result of
  // 0 can mean either already marked or no such row.
  return execute(ex,
                 "UPDATE hot_zones SET indexed_at = " ZQ_SQL_NOW_MS
                 " WHERE project_id IS ? AND file_path = ? AND indexed_at IS NULL",
                 project, file_path);
}

std::expected<std::int64_t, DbError> HotZone::reset_indexed(Executor ex, HotZoneScope project,
                                                            std::string_view file_path) {
  // Only rows that carry a mark match, so the result counts marks really removed and a second call
  // gives 0.
  return execute(ex,
                 "UPDATE hot_zones SET indexed_at = NULL"
                 " WHERE project_id IS ? AND file_path = ? AND indexed_at IS NOT NULL",
                 project, file_path);
}

std::expected<std::uint64_t, DbError> HotZone::delete_chunks_for_path(Executor ex,
                                                                      std::span<const std::string> paths) {
  // An empty span runs no query and gives 0. A path listed twice adds nothing the second time, as
  // its chunks are already gone. The first error ends the loop and is returned in place of the
  // count.
  std::uint64_t deleted = 0;
  for (const auto& path : paths) {
    auto n = execute(ex, "DELETE FROM memory_chunks WHERE path = ?", path);
    if (!n) return std::unexpected(n.error());
    deleted += static_cast<std::uint64_t>(*n);
  }
  return deleted;
}

std::expected<CoverageStats, DbError> HotZone::coverage_stats(Executor ex, HotZoneScope project) {
  CoverageStats s;
  auto total = fetch_one<std::int64_t>(ex, "SELECT count(*) FROM hot_zones WHERE project_id IS ?",
                                       project);
  if (!total) return std::unexpected(total.error());
  auto indexed = fetch_one<std::int64_t>(
      ex, "SELECT count(*) FROM hot_zones WHERE project_id IS ? AND indexed_at IS NOT NULL",
      project);
  if (!indexed) return std::unexpected(indexed.error());
  auto code = fetch_one<std::int64_t>(ex, "SELECT count(*) FROM memory_chunks WHERE chunk_type = 'code'");
  if (!code) return std::unexpected(code.error());
  auto markdown = fetch_one<std::int64_t>(ex, "SELECT count(*) FROM memory_chunks WHERE chunk_type = 'markdown'");
  if (!markdown) return std::unexpected(markdown.error());
  s.total_hot_files = *total;
  s.indexed_files = *indexed;
  // Without the casts this would be integer division: 1 of 3 would give 0 instead of about 33.33.
  // An empty scope is reported as 0.0, because dividing zero by zero would give NaN.
  s.coverage_percent =
      *total > 0 ? static_cast<double>(*indexed) / static_cast<double>(*total) * 100.0 : 0.0;
  s.total_code_chunks = *code;
  s.total_markdown_chunks = *markdown;
  return s;
}

}  // namespace zq::db::models
