/*
 * Stores the MCP server registry and the servers installed from it in SQLite, one statement per
 * method. Registry rows are upserted, then listed, looked up or searched through a full-text index
 * tied to them by rowid. Installed servers live in their own table, where installing, switching
 * and reporting calls each update different columns of the same row, so one does not undo another.
 * Call statistics are computed inside the UPDATE itself and not in C++.
 */
#include "db/models/mcp_server.h"

#include "db/fts_query.h"
#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

// These names carry no table prefix, so they suit queries on one table; search_fts writes out its
// own list with the prefix "s.". A new column has to go into both lists, the upsert and the
// record.
#define MCP_SERVER_COLUMNS                                                                                 \
  "server_id, name, description, repository_url, icon_url, category, tags, author, install_command,"      \
  " config_schema, requires_credential, star_count, download_count, cached_at"

#define MCP_INSTALLED_COLUMNS                                                                               \
  "server_id, display_name, installed_at, config_json, has_credential, enabled, total_calls, success_calls," \
  " avg_latency_ms, last_error, last_used_at, quality_score"

// Thirteen values are bound for fourteen columns: `cached_at` comes from the SQL clock, and the
// one in `row` is ignored. The conflict branch updates in place, because the full-text join relies
// on the rowid staying the same.
std::expected<void, DbError> McpServerRow::upsert(Executor ex, const McpServerRow& row) {
  auto done = execute(
      ex,
      "INSERT INTO mcp_servers (server_id, name, description, repository_url, icon_url, category, tags, author,"
      " install_command, config_schema, requires_credential, star_count, download_count, cached_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, " ZQ_SQL_NOW_MS ")"
      " ON CONFLICT (server_id) DO UPDATE SET name = excluded.name, description = excluded.description,"
      " repository_url = excluded.repository_url, icon_url = excluded.icon_url, category = excluded.category,"
      " tags = excluded.tags, author = excluded.author, install_command = excluded.install_command,"
      " config_schema = excluded.config_schema, requires_credential = excluded.requires_credential,"
      " star_count = excluded.star_count, download_count = excluded.download_count,"
      " cached_at = " ZQ_SQL_NOW_MS,
      row.server_id, row.name, row.description, row.repository_url, row.icon_url, row.category, row.tags,
      row.author, row.install_command, row.config_schema, row.requires_credential, row.star_count,
      row.download_count);
  // The success value of execute is dropped; callers learn whether the statement failed, not
  // whether it inserted or updated.
  if (!done) return std::unexpected(done.error());
  return {};
}

// A missing category binds NULL and switches the filter off, while an empty string is a real value
// that matches rows storing "" and not rows storing NULL. With rows b, c, a, d in star order,
// limit -1 and offset 1 give c, a, d; limit 0 gives nothing.
std::expected<std::vector<McpServerRow>, DbError> McpServerRow::find_all(Executor ex,
                                                                          const std::optional<std::string>& category,
                                                                          std::int64_t limit, std::int64_t offset) {
  return fetch_all<McpServerRow>(ex,
                                 "SELECT " MCP_SERVER_COLUMNS " FROM mcp_servers WHERE (?1 IS NULL OR category = ?1)"
                                 " ORDER BY star_count DESC LIMIT ?2 OFFSET ?3",
                                 category, limit, offset);
}

std::expected<std::optional<McpServerRow>, DbError> McpServerRow::find_by_id(Executor ex,
                                                                              std::string_view server_id) {
  return fetch_optional<McpServerRow>(ex, "SELECT " MCP_SERVER_COLUMNS " FROM mcp_servers WHERE server_id = ?",
                                      server_id);
}

// The columns need the "s." prefix because the joined index may have columns of the same name.
// Rank sorts ascending, lower being better in FTS5. The query is turned into quoted words first:
// file system becomes "file" "system", and both must occur.
std::expected<std::vector<McpServerRow>, DbError> McpServerRow::search_fts(Executor ex, std::string_view query,
                                                                            std::int64_t limit,
                                                                            std::int64_t offset) {
  return fetch_all<McpServerRow>(
      ex,
      "SELECT s.server_id, s.name, s.description, s.repository_url, s.icon_url, s.category, s.tags, s.author,"
      " s.install_command, s.config_schema, s.requires_credential, s.star_count, s.download_count, s.cached_at"
      " FROM mcp_servers s JOIN mcp_servers_fts f ON s.rowid = f.rowid WHERE mcp_servers_fts MATCH ?"
      " ORDER BY f.rank LIMIT ? OFFSET ?",
      fts5_phrase_query(query), limit, offset);
}

// The conflict branch names the columns a reinstall may change; adding a switch or a counter there
// would reset it on each reinstall. A first install leaves them to the table's defaults. RETURNING
// reads the row after the write, so the caller sees the kept values too.
std::expected<McpInstalledServer, DbError> McpInstalledServer::insert(Executor ex, std::string_view server_id,
                                                                      std::string_view display_name,
                                                                      std::string_view config_json) {
  return fetch_one<McpInstalledServer>(
      ex,
      "INSERT INTO mcp_installed_servers (server_id, display_name, config_json) VALUES (?, ?, ?)"
      " ON CONFLICT (server_id) DO UPDATE SET display_name = excluded.display_name,"
      " config_json = excluded.config_json, installed_at = " ZQ_SQL_NOW_MS " RETURNING " MCP_INSTALLED_COLUMNS,
      server_id, display_name, config_json);
}

// A reinstalled server moves up the list, since insert renews `installed_at` on conflict.
std::expected<std::vector<McpInstalledServer>, DbError> McpInstalledServer::find_all(Executor ex) {
  // Installs made in the same millisecond: the later one first.
  return fetch_all<McpInstalledServer>(
      ex, "SELECT " MCP_INSTALLED_COLUMNS " FROM mcp_installed_servers ORDER BY installed_at DESC, rowid DESC");
}

std::expected<std::optional<McpInstalledServer>, DbError> McpInstalledServer::find_by_id(Executor ex,
                                                                                          std::string_view server_id) {
  return fetch_optional<McpInstalledServer>(
      ex, "SELECT " MCP_INSTALLED_COLUMNS " FROM mcp_installed_servers WHERE server_id = ?", server_id);
}

// Switches and statistics go with the row, so installing the same id afterwards starts again from
// the defaults, unlike a reinstall over an existing row.
std::expected<void, DbError> McpInstalledServer::delete_(Executor ex, std::string_view server_id) {
  return execute_void(ex, "DELETE FROM mcp_installed_servers WHERE server_id = ?", server_id);
}

std::expected<void, DbError> McpInstalledServer::set_enabled(Executor ex, std::string_view server_id,
                                                             bool enabled) {
  return execute_void(ex, "UPDATE mcp_installed_servers SET enabled = ? WHERE server_id = ?", enabled, server_id);
}

// Stores the flag alone; the credential itself has no column in this table.
std::expected<void, DbError> McpInstalledServer::set_has_credential(Executor ex, std::string_view server_id,
                                                                    bool has_credential) {
  return execute_void(ex, "UPDATE mcp_installed_servers SET has_credential = ? WHERE server_id = ?",
                    has_credential, server_id);
}

// A failed call of 250 ms on a fresh row gives mean 250 and quality 0 / 1 = 0. A successful one of
// 50 ms then gives (250 * 1 + 50) / 2 = 150 and (0 + 1) / 2 = 0.5. Without the CAST that last
// division would be between integers and yield 0. `success` is bound as 1 or 0 because it is added
// to the count. COALESCE means a success without a message leaves the earlier error in place.
// Doing it all in one UPDATE keeps two reports from both counting from the same old total.
std::expected<void, DbError> McpInstalledServer::record_quality(Executor ex, std::string_view server_id,
                                                                bool success, double latency_ms,
                                                                const std::optional<std::string>& error_message) {
  // Every right-hand side reads the row as it was before the statement.
  return execute_void(
      ex,
      "UPDATE mcp_installed_servers SET total_calls = total_calls + 1, success_calls = success_calls + ?2,"
      " avg_latency_ms = CASE WHEN total_calls = 0 THEN ?3"
      " ELSE (avg_latency_ms * total_calls + ?3) / (total_calls + 1) END,"
      " last_error = COALESCE(?4, last_error), last_used_at = " ZQ_SQL_NOW_MS ","
      " quality_score = CASE WHEN total_calls + 1 > 0"
      " THEN CAST(success_calls + ?2 AS REAL) / (total_calls + 1) ELSE 1.0 END"
      " WHERE server_id = ?1",
      server_id, std::int64_t{success ? 1 : 0}, latency_ms, error_message);
}

// An empty optional means the key was never stored; a failed query comes back as the error.
std::expected<std::optional<std::string>, DbError> McpSettings::get(Executor ex, std::string_view key) {
  return fetch_optional<std::string>(ex, "SELECT value FROM mcp_settings WHERE key = ?", key);
}

// The conflict clause needs `key` to be unique in the table, and makes a second set replace the
// value instead of failing.
std::expected<void, DbError> McpSettings::set(Executor ex, std::string_view key, std::string_view value) {
  return execute_void(
      ex, "INSERT INTO mcp_settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      key, value);
}

}  // namespace zq::db::models
