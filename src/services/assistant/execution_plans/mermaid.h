// Plan diagrams as Mermaid text: a mind map of the node tree by parent links,
// and a flowchart of the nodes and their dependency edges. Pure functions of
// their inputs; thread-safe.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/plan_edge.h"
#include "db/models/plan_node.h"

namespace zq::services::execution_plans {

// The nodes of each parent (none: the roots), in input order.
using MindmapChildren = std::map<std::optional<std::string>, std::vector<const db::models::PlanNode*>>;

// Quotation marks, parentheses and square brackets as character references,
// so that a title never closes a shape; everything else unchanged.
std::string escape_mermaid_label(std::string_view text);

std::string generate_mindmap(std::string_view plan_title, const std::vector<db::models::PlanNode>& nodes);

// Appends a line for each child of `parent` at `depth` (two blanks a level),
// each followed by its own descendants. Walks with an explicit stack, so a
// stored parent chain of any length cannot exhaust the call stack; a cycle
// of parent links is never reached from the roots.
void append_mindmap_children(const MindmapChildren& children, const std::optional<std::string>& parent,
                             std::size_t depth, std::vector<std::string>& lines);

std::string generate_flowchart(const std::vector<db::models::PlanNode>& nodes,
                               const std::vector<db::models::PlanEdge>& edges);

}  // namespace zq::services::execution_plans
