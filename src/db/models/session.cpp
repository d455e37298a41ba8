/*
 * Reads and writes rows of the sessions table and turns session errors into text. The queries that
 * return sessions share one column list, and the two lookups by workspace share one ordering, so
 * the latest session is the head of the full list. Both statements that write an executor pass it
 * through canonical_executor first, so the part after a colon is not stored.
 */
#include "db/models/session.h"

#include "db/query.h"

namespace zq::db::models {

using utils::Uuid;

// The argument must be a string literal, because it is joined to each name at compile time: "s."
// gives "s.id, s.workspace_id" and so on, and "" gives bare names.
#define ZQ_SESSION_FIELDS(p) \
  p "id, " p "workspace_id, " p "executor, " p "parent_session_id, " p "created_at, " p "updated_at"

// A session's last use compares a process's time (the program's RFC 3339 text)
// with the session's own (the database's form); only instants compare right
// across the two forms.
#define ZQ_SESSIONS_BY_LAST_USE \
  "SELECT " ZQ_SESSION_FIELDS("s.") " FROM sessions s WHERE s.workspace_id = ?"                    \
  " ORDER BY COALESCE((SELECT MAX(julianday(ep.created_at)) FROM execution_processes ep"           \
  "                    WHERE ep.session_id = s.id AND ep.run_reason != 'devserver' AND ep.dropped = FALSE)," \
  "                   julianday(s.created_at)) DESC"

// std::visit needs a match for every alternative, so a new error kind in Value also needs an
// overload here.
std::string SessionError::to_string() const {
  struct Visitor {
    std::string operator()(const DbError& e) const { return e.message(); }
    std::string operator()(const NotFound&) const { return "Session not found"; }
    std::string operator()(const WorkspaceNotFound&) const { return "Workspace not found"; }
    std::string operator()(const ExecutorMismatch& e) const {
      return "Executor mismatch: session uses " + e.expected + " but request specified " + e.actual;
    }
  };
  return std::visit(Visitor{}, value);
}

// In "CLAUDE_CODE:ROUTER" the colon is at index 11, so the first 11 characters are kept. Without a
// colon find gives npos and substr keeps the whole text.
std::string Session::canonical_executor(std::string_view executor) {
  return std::string(executor.substr(0, executor.find(':')));
}

std::expected<std::optional<Session>, DbError> Session::find_by_id(Executor ex, const Uuid& id) {
  return fetch_optional<Session>(ex, "SELECT " ZQ_SESSION_FIELDS("") " FROM sessions WHERE id = ?", id);
}

std::expected<std::vector<Session>, DbError> Session::find_by_workspace_id(Executor ex, const Uuid& workspace_id) {
  // MAX gives NULL when no process counts, and COALESCE then falls back to the session's creation
  // time.
  return fetch_all<Session>(ex, ZQ_SESSIONS_BY_LAST_USE, workspace_id);
}

std::expected<std::optional<Session>, DbError> Session::find_latest_by_workspace_id(Executor ex,
                                                                                    const Uuid& workspace_id) {
  return fetch_optional<Session>(ex, ZQ_SESSIONS_BY_LAST_USE " LIMIT 1", workspace_id);
}

std::expected<Session, DbError> Session::create(Executor ex, const std::optional<std::string>& executor, const Uuid& id,
                                                const Uuid& workspace_id) {
  return create_with_parent(ex, executor, id, workspace_id, std::nullopt);
}

std::expected<Session, DbError> Session::create_with_parent(Executor ex, const std::optional<std::string>& executor,
                                                            const Uuid& id, const Uuid& workspace_id,
                                                            const std::optional<Uuid>& parent_session_id) {
  // Stays empty when no executor is given, which stores NULL rather than an empty text.
  std::optional<std::string> stored;
  if (executor) stored = canonical_executor(*executor);
  // RETURNING hands back the times the database filled in, without a second query. An unknown
  // workspace or parent fails here as a foreign key violation.
  return fetch_one<Session>(ex,
                            "INSERT INTO sessions (id, workspace_id, executor, parent_session_id) VALUES (?, ?, ?, ?)"
                            " RETURNING " ZQ_SESSION_FIELDS(""),
                            id, workspace_id, stored, parent_session_id);
}

// Succeeds even when no session has this id, as the number of changed rows is not reported.
// CURRENT_TIMESTAMP has whole seconds only.
std::expected<void, DbError> Session::update_executor(Executor ex, const Uuid& id, std::string_view executor) {
  return execute_void(ex, "UPDATE sessions SET executor = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                      canonical_executor(executor), id);
}

}  // namespace zq::db::models
