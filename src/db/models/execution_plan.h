// Execution plans (table `execution_plans`): a project's task graph with its
// phase, type, run mode and principles. The stored row, its creation and
// update bodies and the queries of the table. Phases, types and modes are
// text as stored; only the table's checks limit them. Ids are 32 lower-case
// hex digits compared as opaque text. Records are plain values; the queries
// hold no state.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

// Optional fields stay absent here; `ExecutionPlan::create` applies the defaults.
struct CreateExecutionPlan {
  std::string project_id;
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> phase;
  std::optional<std::string> project_type;
  std::optional<std::string> run_mode;
  std::optional<std::string> constitution_json;  // a JSON array as text, not parsed here
  std::optional<std::string> source_prompt;
  std::optional<std::string> trigger_type;
  std::optional<std::string> trigger_ref;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateExecutionPlan";
};
BOOST_DESCRIBE_STRUCT(CreateExecutionPlan, (),
                      (project_id, title, description, phase, project_type, run_mode, constitution_json,
                       source_prompt, trigger_type, trigger_ref))

// Absent and null both keep the stored value, so nothing can be cleared.
struct UpdateExecutionPlan {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> phase;
  std::optional<std::string> run_mode;
  std::optional<std::string> constitution_json;
  std::optional<std::string> source_prompt;
  std::optional<std::string> mermaid_cache;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateExecutionPlan";
};
BOOST_DESCRIBE_STRUCT(UpdateExecutionPlan, (),
                      (title, description, phase, run_mode, constitution_json, source_prompt, mermaid_cache))

struct ExecutionPlan {
  std::string id;
  std::string project_id;  // names a project; no key ties it to one
  std::string title;
  std::string description;
  std::string phase;
  std::string project_type;
  std::string run_mode;
  std::string constitution_json;
  std::optional<std::string> source_prompt;
  std::optional<std::string> trigger_type;
  std::optional<std::string> trigger_ref;
  std::optional<std::string> mermaid_cache;
  std::string created_at;
  std::string updated_at;

  // Newest first.
  static std::expected<std::vector<ExecutionPlan>, DbError> find_all(Executor ex);
  static std::expected<std::vector<ExecutionPlan>, DbError> find_by_project(Executor ex, std::string_view project_id);
  static std::expected<std::optional<ExecutionPlan>, DbError> find_by_id(Executor ex, std::string_view id);
  static std::expected<ExecutionPlan, DbError> create(Executor ex, const CreateExecutionPlan& data);
  // Merges the body over the stored plan and moves `updated_at`, reading and
  // writing in one transaction so that a concurrent update is not overwritten
  // with stale values; none (and nothing written) when there is no such plan.
  static std::expected<std::optional<ExecutionPlan>, DbError> update(Executor ex, std::string_view id,
                                                                     const UpdateExecutionPlan& data);
  // Rows deleted (0 or 1); the plan's nodes and edges go with it, and so do
  // its scheduler jobs (handler "plan_scheduler" naming the plan), which
  // would otherwise fail every 30 s for ever.
  static std::expected<std::uint64_t, DbError> delete_(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(ExecutionPlan, (),
                      (id, project_id, title, description, phase, project_type, run_mode, constitution_json,
                       source_prompt, trigger_type, trigger_ref, mermaid_cache, created_at, updated_at))

}  // namespace zq::db::models
