/*
 * Keeps the identity of the process group that belongs to an execution process, so it can be
 * looked up later by the process id. record stores it, find rebuilds it and forget deletes it.
 */
#include "db/models/execution_process_group.h"

#include <tuple>

#include "db/query.h"

namespace zq::db::models {

std::expected<void, DbError> ExecutionProcessGroup::record(Executor ex, const utils::Uuid& execution_process_id,
                                                           const utils::GroupIdentity& identity) {
  // A row that conflicts on a unique key is replaced instead of causing an error. The group id is
  // widened to 64 bits for storage, and find narrows it back to pid_t.
  return execute_void(ex,
                      "INSERT OR REPLACE INTO execution_process_groups"
                      " (execution_process_id, process_group, start_ticks, boot_id) VALUES (?, ?, ?, ?)",
                      execution_process_id, static_cast<std::int64_t>(identity.group), identity.start_ticks,
                      identity.boot_id);
}

std::expected<std::optional<utils::GroupIdentity>, DbError> ExecutionProcessGroup::find(
    Executor ex, const utils::Uuid& execution_process_id) {
  auto row = fetch_optional<std::tuple<std::int64_t, std::int64_t, std::string>>(
      ex, "SELECT process_group, start_ticks, boot_id FROM execution_process_groups WHERE execution_process_id = ?",
      execution_process_id);
  if (!row) return std::unexpected(row.error());
  // No recorded group is an ordinary empty result, distinct from a failed query.
  if (!*row) return std::nullopt;
  auto& [group, start, boot] = **row;
  return utils::GroupIdentity{static_cast<pid_t>(group), start, std::move(boot)};
}

std::expected<void, DbError> ExecutionProcessGroup::forget(Executor ex, const utils::Uuid& execution_process_id) {
  return execute_void(ex, "DELETE FROM execution_process_groups WHERE execution_process_id = ?",
                      execution_process_id);
}

}  // namespace zq::db::models
