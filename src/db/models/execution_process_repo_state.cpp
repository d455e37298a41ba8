#include "db/models/execution_process_repo_state.h"

#include "db/query.h"

namespace zq::db::models {

using utils::Uuid;

namespace {

template <class E>
std::expected<void, DbError> insert_states(E& ex, const Uuid& execution_process_id,
                                           const std::vector<CreateExecutionProcessRepoState>& items) {
  const auto now = utils::now_utc();
  for (const auto& item : items) {
    auto inserted = execute(ex,
                            "INSERT INTO execution_process_repo_states (id, execution_process_id, repo_id,"
                            " before_head_commit, after_head_commit, merge_commit, created_at, updated_at)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                            Uuid::new_v4(), execution_process_id, item.repo_id, item.before_head_commit,
                            item.after_head_commit, item.merge_commit, now, now);
    if (!inserted) return std::unexpected(inserted.error());
  }
  return {};
}

std::expected<void, DbError> set_commit(const Pool& pool, std::string_view sql, const Uuid& execution_process_id,
                                        const Uuid& repo_id, std::string_view commit) {
  auto changed = execute(pool, sql, commit, utils::now_utc(), execution_process_id, repo_id);
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace

ExecutionProcessRepoState ExecutionProcessRepoState::from_row(Row& r) {
  return ExecutionProcessRepoState{
      .id = r.get<Uuid>(0),
      .execution_process_id = r.get<Uuid>(1),
      .repo_id = r.get<Uuid>(2),
      .before_head_commit = r.get<std::optional<std::string>>(3),
      .after_head_commit = r.get<std::optional<std::string>>(4),
      .merge_commit = r.get<std::optional<std::string>>(5),
      .created_at = r.get<utils::Timestamp>(6),
      .updated_at = r.get<utils::Timestamp>(7),
  };
}

std::expected<void, DbError> ExecutionProcessRepoState::create_many(
    const Pool& pool, const Uuid& execution_process_id, const std::vector<CreateExecutionProcessRepoState>& items) {
  // One connection for the whole list, without a transaction: rows before a
  // failure stay.
  auto conn = pool.acquire();
  if (!conn) return std::unexpected(conn.error());
  return insert_states(*conn, execution_process_id, items);
}

std::expected<void, DbError> ExecutionProcessRepoState::create_many(
    Transaction& tx, const Uuid& execution_process_id, const std::vector<CreateExecutionProcessRepoState>& items) {
  return insert_states(tx, execution_process_id, items);
}

std::expected<std::vector<ExecutionProcessRepoState>, DbError> ExecutionProcessRepoState::find_by_execution_process_id(
    const Pool& pool, const Uuid& execution_process_id) {
  return fetch_all<ExecutionProcessRepoState>(
      pool,
      "SELECT id, execution_process_id, repo_id, before_head_commit, after_head_commit, merge_commit, created_at,"
      " updated_at FROM execution_process_repo_states WHERE execution_process_id = ? ORDER BY created_at ASC",
      execution_process_id);
}

std::expected<void, DbError> ExecutionProcessRepoState::update_before_head_commit(const Pool& pool,
                                                                                  const Uuid& execution_process_id,
                                                                                  const Uuid& repo_id,
                                                                                  std::string_view commit) {
  return set_commit(pool,
                    "UPDATE execution_process_repo_states SET before_head_commit = ?, updated_at = ?"
                    " WHERE execution_process_id = ? AND repo_id = ?",
                    execution_process_id, repo_id, commit);
}

std::expected<void, DbError> ExecutionProcessRepoState::update_after_head_commit(const Pool& pool,
                                                                                 const Uuid& execution_process_id,
                                                                                 const Uuid& repo_id,
                                                                                 std::string_view commit) {
  return set_commit(pool,
                    "UPDATE execution_process_repo_states SET after_head_commit = ?, updated_at = ?"
                    " WHERE execution_process_id = ? AND repo_id = ?",
                    execution_process_id, repo_id, commit);
}

}  // namespace zq::db::models
