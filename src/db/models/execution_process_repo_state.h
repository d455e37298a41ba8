// The HEAD commit of each repository before and after one execution process.
// Record, JSON form and queries; stateless, the queries run on the shared pool
// (or a caller's transaction) from any thread.
#pragma once

#include <boost/describe/class.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

struct CreateExecutionProcessRepoState {
  utils::Uuid repo_id;
  std::optional<std::string> before_head_commit;
  std::optional<std::string> after_head_commit;
  std::optional<std::string> merge_commit;
};

struct ExecutionProcessRepoState {
  utils::Uuid id;
  utils::Uuid execution_process_id;
  utils::Uuid repo_id;
  std::optional<std::string> before_head_commit;
  std::optional<std::string> after_head_commit;
  std::optional<std::string> merge_commit;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  bool operator==(const ExecutionProcessRepoState&) const = default;

  // One row per item, all with the same creation time; stops at the first
  // failed insert. Rows before it stay unless the executor is a transaction
  // that is not committed.
  static std::expected<void, DbError> create_many(Executor ex, const utils::Uuid& execution_process_id,
                                                  const std::vector<CreateExecutionProcessRepoState>& items);
  static std::expected<std::vector<ExecutionProcessRepoState>, DbError> find_by_execution_process_id(
      Executor ex, const utils::Uuid& execution_process_id);
  static std::expected<void, DbError> update_before_head_commit(Executor ex, const utils::Uuid& execution_process_id,
                                                                const utils::Uuid& repo_id, std::string_view commit);
  static std::expected<void, DbError> update_after_head_commit(Executor ex, const utils::Uuid& execution_process_id,
                                                               const utils::Uuid& repo_id, std::string_view commit);
};

BOOST_DESCRIBE_STRUCT(ExecutionProcessRepoState, (),
                      (id, execution_process_id, repo_id, before_head_commit, after_head_commit, merge_commit,
                       created_at, updated_at))

}  // namespace zq::db::models
