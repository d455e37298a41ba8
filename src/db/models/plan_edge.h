// Plan edges (table `plan_edges`): one node blocks, requires or relates to
// another. The stored row, its creation body and the queries of the table;
// there is no update. One edge per ordered pair of nodes. Records are plain
// values; the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/row.h"

namespace zq::db {
class Transaction;
}

namespace zq::db::models {

// `plan_id` as in CreatePlanNode; the type is "blocks" when absent.
struct CreatePlanEdge {
  std::string plan_id;
  std::string from_node_id;
  std::string to_node_id;
  std::optional<std::string> dependency_type;
  static constexpr std::array json_optional_keys{std::string_view("plan_id")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreatePlanEdge";
};
BOOST_DESCRIBE_STRUCT(CreatePlanEdge, (), (plan_id, from_node_id, to_node_id, dependency_type))

struct PlanEdge {
  std::string id;
  std::string plan_id;
  std::string from_node_id;
  std::string to_node_id;
  std::string dependency_type;  // "blocks", "requires" or "related"
  std::string created_at;

  // As PlanNode::from_row.
  static std::expected<PlanEdge, DbError> from_row(Row& r);

  // In creation order.
  static std::expected<std::vector<PlanEdge>, DbError> find_by_plan(Executor ex, std::string_view plan_id);
  static std::expected<PlanEdge, DbError> create(Executor ex, const CreatePlanEdge& data);
  static std::expected<PlanEdge, DbError> create_in_transaction(Transaction& tx, const CreatePlanEdge& data);
  // Rows deleted (0 or 1).
  static std::expected<std::uint64_t, DbError> delete_(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(PlanEdge, (), (id, plan_id, from_node_id, to_node_id, dependency_type, created_at))

}  // namespace zq::db::models
