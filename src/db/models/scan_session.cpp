/*
 * Keeps the database record of a scan from its start through its progress to its end. create
 * stores a session as running; the update calls then overwrite totals, counters and the last path,
 * and a session ends through update_status, complete_if_running or fail_unfinished. The statuses
 * running and paused together count as unfinished, a rule repeated in find_active,
 * complete_if_running and fail_unfinished that has to stay the same in all three. Errors gather in
 * one JSON array column, which both append_error and fail_unfinished extend.
 */
#include "db/models/scan_session.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

// Shared by the insert and both lookups, so that each yields the same columns for a ScanSession.
#define SCAN_SESSION_COLUMNS                                                                                    \
  "id, project_id, workspace_dir, status, total_files, processed_files, total_chunks, embeddings_generated,"   \
  " summaries_generated, total_modules, processed_modules, errors, last_processed_path, config_json, started_at," \
  " completed_at, created_at"

// The id is not passed in; RETURNING brings it back together with the columns the table fills. A
// missing config is stored as an empty JSON object.
std::expected<ScanSession, DbError> ScanSession::create(Executor ex, const CreateScanSession& data) {
  auto row = fetch_optional<ScanSession>(
      ex,
      "INSERT INTO scan_sessions (project_id, workspace_dir, config_json, status, started_at)"
      " VALUES (?, ?, ?, 'running', " ZQ_SQL_NOW_MS ") RETURNING " SCAN_SESSION_COLUMNS,
      data.project_id, data.workspace_dir, data.config_json.value_or("{}"));
  if (!row) return std::unexpected(row.error());
  // Turns an insert that returned no row into an error, so a caller gets either a session or a
  // reason.
  if (!*row) return std::unexpected(DbError::row_not_found());
  return std::move(**row);
}

std::expected<std::optional<ScanSession>, DbError> ScanSession::find_by_id(Executor ex, std::string_view id) {
  return fetch_optional<ScanSession>(ex, "SELECT " SCAN_SESSION_COLUMNS " FROM scan_sessions WHERE id = ?", id);
}

// With nullopt this finds sessions that belong to no project, not sessions of any project. A plain
// = would never match there, because NULL = NULL is not true in SQL. If several are unfinished,
// the newest wins.
std::expected<std::optional<ScanSession>, DbError> ScanSession::find_active(Executor ex,
                                                                          std::optional<std::string_view> project_id) {
  // `IS ?` matches equal texts and NULL against NULL.
  return fetch_optional<ScanSession>(ex,
                                     "SELECT " SCAN_SESSION_COLUMNS
                                     " FROM scan_sessions WHERE project_id IS ? AND status IN ('running', 'paused')"
                                     " ORDER BY created_at DESC LIMIT 1",
                                     project_id);
}

// The numbered ?1 lets one bound status serve both the new value and the CASE. Setting failed
// stamps completed_at; setting paused leaves it as it was. The former status is not checked, so
// this call can also change a finished session; complete_if_running is the guarded way.
std::expected<void, DbError> ScanSession::update_status(Executor ex, std::string_view id, std::string_view status) {
  return execute_void(ex,
                      "UPDATE scan_sessions SET status = ?1, completed_at = CASE WHEN ?1 IN ('completed', 'failed')"
                      " THEN " ZQ_SQL_NOW_MS " ELSE completed_at END WHERE id = ?2",
                      status, id);
}

// The status check sits in the UPDATE itself, so nothing can change the row between test and
// write. A result of false means the session had already ended or the id is unknown, and the row
// is untouched.
std::expected<bool, DbError> ScanSession::complete_if_running(Executor ex, std::string_view id) {
  auto changed = execute(ex,
                         "UPDATE scan_sessions SET status = 'completed', completed_at = " ZQ_SQL_NOW_MS
                         " WHERE id = ? AND status IN ('running', 'paused')",
                         id);
  if (!changed) return std::unexpected(changed.error());
  return *changed > 0;
}

// Covers every unfinished session, not just one, and returns how many it failed. The message is
// added to the errors already there: ["a"] with message b becomes ["a","b"]. Errors that are NULL,
// malformed or not an array are replaced by an empty array first; json_valid is tested before
// json_type, which raises an error on malformed text.
std::expected<std::int64_t, DbError> ScanSession::fail_unfinished(Executor ex, std::string_view message) {
  return execute(ex,
                 "UPDATE scan_sessions SET status = 'failed', completed_at = " ZQ_SQL_NOW_MS ", errors = json_insert("
                 "CASE WHEN json_valid(errors) AND json_type(errors) = 'array' THEN errors ELSE '[]' END,"
                 " '$[#]', ?) WHERE status IN ('running', 'paused')",
                 message);
}

// The numbers are running totals that replace the stored ones, not amounts to add, so repeating a
// call does no harm. A path of nullopt clears the stored path.
std::expected<void, DbError> ScanSession::update_progress(Executor ex, std::string_view id,
                                                          std::int64_t processed_files,
                                                          std::optional<std::string_view> last_processed_path,
                                                          std::int64_t total_chunks, std::int64_t embeddings_generated,
                                                          std::int64_t summaries_generated) {
  return execute_void(ex,
                      "UPDATE scan_sessions SET processed_files = ?, last_processed_path = ?, total_chunks = ?,"
                      " embeddings_generated = ?, summaries_generated = ? WHERE id = ?",
                      processed_files, last_processed_path, total_chunks, embeddings_generated, summaries_generated,
                      id);
}

// Leaves the file, chunk and embedding counters alone, but shares last_processed_path and
// summaries_generated with update_progress. The later call wins, so pass the session's full
// summary count here too.
std::expected<void, DbError> ScanSession::update_module_progress(Executor ex, std::string_view id,
                                                                 std::int64_t processed_modules,
                                                                 std::optional<std::string_view> last_processed_path,
                                                                 std::int64_t summaries_generated) {
  return execute_void(ex,
                      "UPDATE scan_sessions SET processed_modules = ?, last_processed_path = ?,"
                      " summaries_generated = ? WHERE id = ?",
                      processed_modules, last_processed_path, summaries_generated, id);
}

// Moves the path without touching any counter, for callers that have no new totals to store.
std::expected<void, DbError> ScanSession::update_last_processed_path(Executor ex, std::string_view id,
                                                                     std::string_view path) {
  return execute_void(ex, "UPDATE scan_sessions SET last_processed_path = ? WHERE id = ?", path, id);
}

std::expected<void, DbError> ScanSession::update_total_files(Executor ex, std::string_view id,
                                                             std::int64_t total_files) {
  return execute_void(ex, "UPDATE scan_sessions SET total_files = ? WHERE id = ?", total_files, id);
}

std::expected<void, DbError> ScanSession::update_total_modules(Executor ex, std::string_view id,
                                                               std::int64_t total_modules) {
  return execute_void(ex, "UPDATE scan_sessions SET total_modules = ? WHERE id = ?", total_modules, id);
}

// Works whatever the status is and does not change it, so a running session can gather errors and
// go on. The bound message is stored as a JSON string even when it looks like JSON: [1] becomes
// the text "[1]", not a nested array.
std::expected<void, DbError> ScanSession::append_error(Executor ex, std::string_view id, std::string_view message) {
  // json_insert with '$[#]' appends; json_quote stores the message as one string.
  return execute_void(ex,
                      "UPDATE scan_sessions SET errors = json_insert("
                      "CASE WHEN json_valid(errors) AND json_type(errors) = 'array' THEN errors ELSE '[]' END,"
                      " '$[#]', ?) WHERE id = ?",
                      message, id);
}

}  // namespace zq::db::models
