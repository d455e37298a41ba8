/*
 * Keeps one row per pair of entity type and local id, recording how far the move of that entity
 * has come. The caller runs upsert first, since mark_migrated and mark_skipped only update an
 * existing row and succeed without effect when there is none. find returns the row in any state,
 * while get_remote_id answers only for a migrated one.
 */
#include "db/models/migration_state.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

#define MIGRATION_STATE_COLUMNS \
  "id, entity_type, local_id, remote_id, status, error_message, attempt_count, created_at, updated_at"

std::expected<MigrationState, DbError> MigrationState::upsert(Executor ex, EntityType type,
                                                              const utils::Uuid& local_id) {
  // A fresh id is bound on every call but is dropped on conflict, where the stored row keeps its
  // own. DO UPDATE matters here: with DO NOTHING, RETURNING would yield no row for an existing
  // entity.
  return fetch_one<MigrationState>(ex,
                                   "INSERT INTO migration_state (id, entity_type, local_id) VALUES (?, ?, ?)"
                                   " ON CONFLICT (entity_type, local_id) DO UPDATE SET updated_at = " ZQ_SQL_NOW_MS
                                   " RETURNING " MIGRATION_STATE_COLUMNS,
                                   utils::Uuid::new_v4(), type, local_id);
}

std::expected<std::optional<MigrationState>, DbError> MigrationState::find(Executor ex, EntityType type,
                                                                           const utils::Uuid& local_id) {
  return fetch_optional<MigrationState>(
      ex, "SELECT " MIGRATION_STATE_COLUMNS " FROM migration_state WHERE entity_type = ? AND local_id = ?", type,
      local_id);
}

std::expected<std::optional<utils::Uuid>, DbError> MigrationState::get_remote_id(Executor ex, EntityType type,
                                                                                 const utils::Uuid& local_id) {
  // Two optionals are nested: the outer is empty when no row matches, the inner when remote_id is
  // NULL.
  auto row = fetch_optional<std::optional<utils::Uuid>>(
      ex,
      "SELECT remote_id FROM migration_state WHERE entity_type = ? AND local_id = ? AND status = 'migrated'",
      type, local_id);
  if (!row) return std::unexpected(row.error());
  // Folds both empty cases into one, so the caller sees either an id or nothing.
  return row->value_or(std::nullopt);
}

std::expected<void, DbError> MigrationState::mark_migrated(Executor ex, EntityType type, const utils::Uuid& local_id,
                                                           const utils::Uuid& remote_id) {
  // Values bind in the order of the placeholders, so remote_id precedes the key.
  return execute_void(ex,
                      "UPDATE migration_state SET status = 'migrated', remote_id = ?, error_message = NULL,"
                      " updated_at = " ZQ_SQL_NOW_MS " WHERE entity_type = ? AND local_id = ?",
                      remote_id, type, local_id);
}

std::expected<void, DbError> MigrationState::mark_skipped(Executor ex, EntityType type, const utils::Uuid& local_id,
                                                          const std::string& reason) {
  // remote_id is not in the SET list, so an earlier one survives, though get_remote_id hides it
  // while the status is 'skipped'.
  return execute_void(ex,
                      "UPDATE migration_state SET status = 'skipped', error_message = ?,"
                      " updated_at = " ZQ_SQL_NOW_MS " WHERE entity_type = ? AND local_id = ?",
                      reason, type, local_id);
}

}  // namespace zq::db::models
