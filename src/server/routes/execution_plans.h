// Execution plan routes under /execution-plans: plans listed, created (also
// whole from an approved SDD tree), read with their nodes and edges, changed,
// advanced and deleted; nodes and edges added, changed and removed, an edge
// refused when it would close a cycle; a plan drawn as Mermaid text.
// Stateless beyond AppState.
#pragma once

#include <boost/describe.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/execution_plan.h"
#include "db/models/plan_edge.h"
#include "db/models/plan_node.h"
#include "executors/sdd/tree.h"
#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::execution_plans {

struct ListPlansQuery {
  std::optional<std::string> project_id;
};
BOOST_DESCRIBE_STRUCT(ListPlansQuery, (), (project_id))

struct MermaidQuery {
  std::optional<std::string> format;  // "flowchart"; anything else is the mind map
};
BOOST_DESCRIBE_STRUCT(MermaidQuery, (), (format))

struct CreateFromSddTreeRequest {
  std::string project_id;
  executors::sdd::SddTreeJson tree_json;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateFromSddTreeRequest";
};
BOOST_DESCRIBE_STRUCT(CreateFromSddTreeRequest, (), (project_id, tree_json))

struct AdvancePhasePayload {
  std::string phase;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "AdvancePhasePayload";
};
BOOST_DESCRIBE_STRUCT(AdvancePhasePayload, (), (phase))

// A plan's keys, then its nodes and edges.
struct FullPlan {
  db::models::ExecutionPlan plan;
  std::vector<db::models::PlanNode> nodes;
  std::vector<db::models::PlanEdge> edges;
  static constexpr std::array json_flatten{std::string_view("plan")};
};
BOOST_DESCRIBE_STRUCT(FullPlan, (), (plan, nodes, edges))

// Whether an edge from `from` to `to` closes a cycle among `edges`: a
// breadth-first search from `to` along the edges' direction for `from`.
bool closes_plan_cycle(const std::vector<db::models::PlanEdge>& edges, std::string_view from, std::string_view to);

http::Router router(const AppState& state);

}  // namespace zq::server::routes::execution_plans
