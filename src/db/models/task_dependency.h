// Task dependencies: directed edges between tasks (table `task_dependencies`),
// optionally owned by an execution plan, and their queries. Every field is text
// as stored: the database makes the id, tasks are named by the caller's text
// and `created_at` is the stored time text. Plain values; queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

// The kinds the table accepts.
inline constexpr std::array<std::string_view, 3> kDependencyTypes{"blocks", "requires", "related"};
inline bool is_dependency_type(std::string_view type) { return std::ranges::find(kDependencyTypes, type) != kDependencyTypes.end(); }

struct CreateTaskDependency {
  std::string from_task_id;
  std::string to_task_id;
  std::optional<std::string> dependency_type;  // "blocks", "requires" or "related"; none: "blocks"
  std::optional<std::string> plan_id;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(CreateTaskDependency, (), (from_task_id, to_task_id, dependency_type, plan_id))

struct TaskDependency {
  std::string id;
  std::string from_task_id;
  std::string to_task_id;
  std::string dependency_type;
  std::optional<std::string> plan_id;
  std::string created_at;  // "YYYY-MM-DD HH:MM:SS.SSS", UTC, as stored

  static std::expected<TaskDependency, DbError> create(Executor ex, const CreateTaskDependency& data);
  // Edges starting or ending at the task, oldest first.
  static std::expected<std::vector<TaskDependency>, DbError> find_by_task(Executor ex, const std::string& task_id);
  // The plan's edges, oldest first.
  static std::expected<std::vector<TaskDependency>, DbError> find_by_plan(Executor ex, const std::string& plan_id);
  // Rows deleted (0 or 1).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, const std::string& id);
};
BOOST_DESCRIBE_STRUCT(TaskDependency, (), (id, from_task_id, to_task_id, dependency_type, plan_id, created_at))

}  // namespace zq::db::models
