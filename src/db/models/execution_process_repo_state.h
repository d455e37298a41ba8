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
#include "db/pool.h"
#include "db/transaction.h"
#include "utils/time.h"
#include "utils/uuid.h"

namespace zq::db {
class Row;
}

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
  static ExecutionProcessRepoState from_row(Row& row);

  // One row per item, all with the same creation time; stops at the first
  // failed insert. On a transaction the caller decides what stays.
  static std::expected<void, DbError> create_many(const Pool& pool, const utils::Uuid& execution_process_id,
                                                  const std::vector<CreateExecutionProcessRepoState>& items);
  static std::expected<void, DbError> create_many(Transaction& tx, const utils::Uuid& execution_process_id,
                                                  const std::vector<CreateExecutionProcessRepoState>& items);
  static std::expected<std::vector<ExecutionProcessRepoState>, DbError> find_by_execution_process_id(
      const Pool& pool, const utils::Uuid& execution_process_id);
  static std::expected<void, DbError> update_before_head_commit(const Pool& pool,
                                                                const utils::Uuid& execution_process_id,
                                                                const utils::Uuid& repo_id, std::string_view commit);
  static std::expected<void, DbError> update_after_head_commit(const Pool& pool,
                                                               const utils::Uuid& execution_process_id,
                                                               const utils::Uuid& repo_id, std::string_view commit);
};

BOOST_DESCRIBE_STRUCT(ExecutionProcessRepoState, (),
                      (id, execution_process_id, repo_id, before_head_commit, after_head_commit, merge_commit,
                       created_at, updated_at))

}  // namespace zq::db::models
