// Migration state: the bookkeeping of the move of local data to the remote
// shared service (table `migration_state`), one row per local entity taken up,
// with its enumerations and queries. No JSON form. Plain values; the queries
// hold no state.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/error.h"
#include "db/executor.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

// prmerge: a pull-request merge record.
enum class EntityType { project, task, prmerge, workspace };
BOOST_DESCRIBE_ENUM(EntityType, project, task, prmerge, workspace)

// `failed` is read but never written.
enum class MigrationStatus { pending, migrated, failed, skipped };
BOOST_DESCRIBE_ENUM(MigrationStatus, pending, migrated, failed, skipped)

struct MigrationState {
  utils::Uuid id;
  EntityType entity_type = EntityType::project;
  utils::Uuid local_id;
  std::optional<utils::Uuid> remote_id;
  MigrationStatus status = MigrationStatus::pending;
  std::optional<std::string> error_message;  // why the entity was skipped
  std::int64_t attempt_count = 0;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  // A new "pending" row, or the existing row with only `updated_at` renewed.
  static std::expected<MigrationState, DbError> upsert(Executor ex, EntityType type, const utils::Uuid& local_id);
  static std::expected<std::optional<MigrationState>, DbError> find(Executor ex, EntityType type,
                                                                    const utils::Uuid& local_id);
  // The remote id of a "migrated" row; nothing for any other row or none.
  static std::expected<std::optional<utils::Uuid>, DbError> get_remote_id(Executor ex, EntityType type,
                                                                          const utils::Uuid& local_id);
  // Sets "migrated" and the remote id and clears the message; no row, no change.
  static std::expected<void, DbError> mark_migrated(Executor ex, EntityType type, const utils::Uuid& local_id,
                                                    const utils::Uuid& remote_id);
  // Sets "skipped" with the reason, keeping any remote id; no row, no change.
  static std::expected<void, DbError> mark_skipped(Executor ex, EntityType type, const utils::Uuid& local_id,
                                                   const std::string& reason);
};
BOOST_DESCRIBE_STRUCT(MigrationState, (),
                      (id, entity_type, local_id, remote_id, status, error_message, attempt_count, created_at,
                       updated_at))

}  // namespace zq::db::models
