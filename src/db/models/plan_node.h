// Plan nodes (table `plan_nodes`): the specs, groups, tasks and milestones of
// an execution plan, in a tree by parent links. The stored row, its creation
// and update bodies and the queries of the table. Types and statuses are text
// as stored; only the table's checks limit them. Records are plain values;
// the queries hold no state.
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

// Optional fields stay absent here; `PlanNode::create` applies the defaults.
// `plan_id` may be left out (the routes put the plan of the path in), but a
// null there is no plan and fails the read.
struct CreatePlanNode {
  std::string plan_id;
  std::optional<std::string> parent_id;
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> node_type;
  std::optional<std::string> status;
  std::optional<std::string> created_in_phase;
  std::optional<std::int64_t> priority;
  std::optional<std::int64_t> estimated_minutes;
  std::optional<std::string> assigned_assistant_id;
  std::optional<std::string> assigned_skill_id;
  std::optional<std::string> task_id;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> needs_clarification;
  std::optional<std::string> clarification_note;
  static constexpr std::array json_optional_keys{std::string_view("plan_id")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreatePlanNode";
};
BOOST_DESCRIBE_STRUCT(CreatePlanNode, (),
                      (plan_id, parent_id, title, description, node_type, status, created_in_phase, priority,
                       estimated_minutes, assigned_assistant_id, assigned_skill_id, task_id, sort_order,
                       needs_clarification, clarification_note))

// Absent and null both keep the stored value, so nothing can be cleared (a
// node is not made a root again this way); plan and phase of creation stay.
struct UpdatePlanNode {
  std::optional<std::string> parent_id;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> node_type;
  std::optional<std::string> status;
  std::optional<std::int64_t> priority;
  std::optional<std::int64_t> estimated_minutes;
  std::optional<std::string> assigned_assistant_id;
  std::optional<std::string> assigned_skill_id;
  std::optional<std::string> task_id;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> needs_clarification;
  std::optional<std::string> clarification_note;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdatePlanNode";
};
BOOST_DESCRIBE_STRUCT(UpdatePlanNode, (),
                      (parent_id, title, description, node_type, status, priority, estimated_minutes,
                       assigned_assistant_id, assigned_skill_id, task_id, sort_order, needs_clarification,
                       clarification_note))

struct PlanNode {
  std::string id;
  std::string plan_id;
  std::optional<std::string> parent_id;  // none: a root of the plan's tree
  std::string title;
  std::string description;
  std::string node_type;  // "spec", "group", "task" or "milestone"
  std::string status;     // "pending", "in_progress", "completed", "skipped" or "failed"
  std::string created_in_phase;
  std::int64_t priority = 0;
  std::optional<std::int64_t> estimated_minutes;
  std::optional<std::string> assigned_assistant_id;
  std::optional<std::string> assigned_skill_id;
  std::optional<std::string> task_id;
  std::int64_t sort_order = 0;
  bool needs_clarification = false;
  std::optional<std::string> clarification_note;
  std::string created_at;
  std::string updated_at;

  bool operator==(const PlanNode&) const = default;

  // A row by its column names, wherever the statement put them; the first
  // column missing, null where a value is needed, or of another type fails.
  static std::expected<PlanNode, DbError> from_row(Row& r);

  // By `sort_order`, then creation.
  static std::expected<std::vector<PlanNode>, DbError> find_by_plan(Executor ex, std::string_view plan_id);
  static std::expected<std::optional<PlanNode>, DbError> find_by_id(Executor ex, std::string_view id);
  static std::expected<PlanNode, DbError> create(Executor ex, const CreatePlanNode& data);
  // The same insert on the caller's transaction, which rolls back on a failure.
  static std::expected<PlanNode, DbError> create_in_transaction(Transaction& tx, const CreatePlanNode& data);
  // Merges the body over the stored node and moves `updated_at`, reading and
  // writing in one transaction; none (and nothing written) when there is no
  // such node. The plan is not touched.
  static std::expected<std::optional<PlanNode>, DbError> update(Executor ex, std::string_view id,
                                                                const UpdatePlanNode& data);
  // Rows deleted (0 or 1); the edges at both ends go, the children become roots.
  static std::expected<std::uint64_t, DbError> delete_(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(PlanNode, (),
                      (id, plan_id, parent_id, title, description, node_type, status, created_in_phase, priority,
                       estimated_minutes, assigned_assistant_id, assigned_skill_id, task_id, sort_order,
                       needs_clarification, clarification_note, created_at, updated_at))

}  // namespace zq::db::models
