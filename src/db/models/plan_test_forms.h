// For the plan tests: the creation bodies with only their required members
// set. Header-only; pure.
#pragma once

#include <optional>
#include <string>

#include "db/models/execution_plan.h"
#include "db/models/plan_edge.h"
#include "db/models/plan_node.h"

namespace zq::db::models::testing {

inline CreateExecutionPlan plan_form(std::string project_id, std::string title) {
  CreateExecutionPlan c;
  c.project_id = std::move(project_id);
  c.title = std::move(title);
  return c;
}

// Node type, status and sort order stay absent, so the values a test reads back come from the
// defaults of the insert.
inline CreatePlanNode node_form(std::string plan_id, std::string title) {
  CreatePlanNode c;
  c.plan_id = std::move(plan_id);
  c.title = std::move(title);
  return c;
}

// Both ends are plain strings, so swapping them compiles and reverses the edge. Without a type the
// insert stores "blocks".
inline CreatePlanEdge edge_form(std::string plan_id, std::string from, std::string to,
                                std::optional<std::string> type = std::nullopt) {
  CreatePlanEdge c;
  c.plan_id = std::move(plan_id);
  c.from_node_id = std::move(from);
  c.to_node_id = std::move(to);
  c.dependency_type = std::move(type);
  return c;
}

}  // namespace zq::db::models::testing
