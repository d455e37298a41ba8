/*
 * Stores and looks up one yes-or-no answer per directory, matching the directory as exact text, so
 * callers must use the same spelling for writing and reading.
 */
#include "db/models/workspace_plugin_consent.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

std::expected<bool, DbError> WorkspacePluginConsent::is_allowed(Executor ex, std::string_view workspace_dir) {
  auto allowed = fetch_optional<bool>(ex, "SELECT allowed FROM workspace_plugin_consents WHERE workspace_dir = ?",
                                      workspace_dir);
  // A failed query is reported as an error and not as a refusal; only a missing row turns into
  // false below.
  if (!allowed) return std::unexpected(allowed.error());
  return allowed->value_or(false);
}

std::expected<WorkspacePluginConsent, DbError> WorkspacePluginConsent::set(Executor ex,
                                                                          std::string_view workspace_dir,
                                                                          bool allowed) {
  // The conflict clause relies on workspace_dir being unique. A repeated call overwrites the
  // answer and renews updated_at; a first insert leaves that column to the table's default.
  return fetch_one<WorkspacePluginConsent>(
      ex,
      "INSERT INTO workspace_plugin_consents (workspace_dir, allowed) VALUES (?, ?)"
      " ON CONFLICT (workspace_dir) DO UPDATE SET allowed = excluded.allowed,"
      " updated_at = " ZQ_SQL_NOW_MS
      " RETURNING workspace_dir, allowed, updated_at",
      workspace_dir, allowed);
}

std::expected<std::vector<WorkspacePluginConsent>, DbError> WorkspacePluginConsent::find_all(Executor ex) {
  return fetch_all<WorkspacePluginConsent>(
      ex, "SELECT workspace_dir, allowed, updated_at FROM workspace_plugin_consents ORDER BY workspace_dir");
}

}  // namespace zq::db::models
