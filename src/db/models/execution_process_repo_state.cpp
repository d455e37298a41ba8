/*
 * Writes and reads the commits each repository had around one execution process, one row per
 * process and repository. create_many inserts the rows, and the two update functions later fill in
 * a single commit column through the shared set_commit, which also renews updated_at. Nothing here
 * opens a transaction, so the caller's executor decides whether several inserts stand or fall
 * together.
 */
#include "db/models/execution_process_repo_state.h"

#include "db/query.h"

namespace zq::db::models {

using utils::Uuid;

namespace {

// The placeholders are bound in the order commit, time, process, repository, which is not the
// order of the parameters. Each statement passed in must number its question marks that way. A
// pair without a row changes nothing and still counts as success.
std::expected<void, DbError> set_commit(Executor ex, std::string_view sql, const Uuid& execution_process_id,
                                        const Uuid& repo_id, std::string_view commit) {
  return execute_void(ex, sql, commit, utils::now_utc(), execution_process_id, repo_id);
}

}  // namespace

std::expected<void, DbError> ExecutionProcessRepoState::create_many(
    Executor ex, const Uuid& execution_process_id, const std::vector<CreateExecutionProcessRepoState>& items) {
  // Read once before the loop, so that rows of one call share the same time and created_at equals
  // updated_at.
  const auto now = utils::now_utc();
  for (const auto& item : items) {
    auto inserted = execute_void(ex,
                                 "INSERT INTO execution_process_repo_states (id, execution_process_id, repo_id,"
                                 " before_head_commit, after_head_commit, merge_commit, created_at, updated_at)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                 Uuid::new_v4(), execution_process_id, item.repo_id, item.before_head_commit,
                                 item.after_head_commit, item.merge_commit, now, now);
    // Later items are not tried after a failure. An empty list never enters the loop and succeeds.
    if (!inserted) return inserted;
  }
  return {};
}

// Rows written by one create_many call have equal times, so the order among them is not fixed;
// callers should match on repo_id.
std::expected<std::vector<ExecutionProcessRepoState>, DbError> ExecutionProcessRepoState::find_by_execution_process_id(
    Executor ex, const Uuid& execution_process_id) {
  return fetch_all<ExecutionProcessRepoState>(
      ex,
      "SELECT id, execution_process_id, repo_id, before_head_commit, after_head_commit, merge_commit, created_at,"
      " updated_at FROM execution_process_repo_states WHERE execution_process_id = ? ORDER BY created_at ASC",
      execution_process_id);
}

std::expected<void, DbError> ExecutionProcessRepoState::update_before_head_commit(Executor ex,
                                                                                  const Uuid& execution_process_id,
                                                                                  const Uuid& repo_id,
                                                                                  std::string_view commit) {
  // Only this column and updated_at change; the after and merge commits keep their values.
  return set_commit(ex,
                    "UPDATE execution_process_repo_states SET before_head_commit = ?, updated_at = ?"
                    " WHERE execution_process_id = ? AND repo_id = ?",
                    execution_process_id, repo_id, commit);
}

std::expected<void, DbError> ExecutionProcessRepoState::update_after_head_commit(Executor ex,
                                                                                 const Uuid& execution_process_id,
                                                                                 const Uuid& repo_id,
                                                                                 std::string_view commit) {
  return set_commit(ex,
                    "UPDATE execution_process_repo_states SET after_head_commit = ?, updated_at = ?"
                    " WHERE execution_process_id = ? AND repo_id = ?",
                    execution_process_id, repo_id, commit);
}

}  // namespace zq::db::models
