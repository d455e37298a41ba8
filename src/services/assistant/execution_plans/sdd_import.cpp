/*
 * Flattens an SDD tree into creation forms for a plan's nodes and edges, still keyed by the tree's
 * own ids because no rows exist yet. The id check works on that flat form and reports the first id
 * that cannot be resolved.
 */
#include "services/assistant/execution_plans/sdd_import.h"

#include <set>
#include <utility>

#include "utils/json/record.h"

namespace zq::services::execution_plans {

using executors::sdd::SddTreeNode;

FlatSddTree flatten_sdd_tree(const executors::sdd::SddTreeJson& tree, std::string_view plan_id) {
  FlatSddTree out;
  // Pending nodes, the next on top: children are pushed in reverse so they
  // come out in order, after their parent and before its next sibling.
  std::vector<std::pair<const SddTreeNode*, const SddTreeNode*>> stack;  // node, enclosing node
  for (auto it = tree.nodes.rbegin(); it != tree.nodes.rend(); ++it) stack.emplace_back(&*it, nullptr);
  std::int64_t position = 0;
  while (!stack.empty()) {
    // Copied out before the pop, which destroys the stack's entry; the pointers lead into `tree`
    // and stay valid throughout.
    auto [node, parent] = stack.back();
    stack.pop_back();
    db::models::CreatePlanNode form;
    form.plan_id = std::string(plan_id);
    form.title = node->title;
    form.description = node->description.value_or("");
    form.node_type = node->node_type;
    form.status = "pending";
    form.created_in_phase = node->sdd_phase.value_or("plan");
    form.priority = node->priority.value_or(0);
    form.estimated_minutes = node->estimated_minutes;
    // The fallback is the node's place in the whole walk, not among its siblings: A with children
    // A1 and A2, followed by B, gets 0, 1, 2, 3. A node with its own sort_order still uses up a
    // position.
    form.sort_order = node->sort_order.value_or(position);
    form.needs_clarification = false;
    ++position;
    out.nodes.push_back({node->id, parent ? std::optional<std::string>(parent->id) : std::nullopt, std::move(form)});
    if (node->children)
      for (auto it = node->children->rbegin(); it != node->children->rend(); ++it) stack.emplace_back(&*it, node);
  }
  for (const auto& edge : tree.edges) {
    db::models::CreatePlanEdge form;
    form.plan_id = std::string(plan_id);
    form.dependency_type = edge.type_;
    out.edges.push_back({edge.from, edge.to, std::move(form)});
  }
  return out;
}

// Every node id is gathered before an edge is looked at, so duplicates are reported first. The set
// holds views into `flat`, which outlives it.
std::optional<std::string> sdd_tree_id_error(const FlatSddTree& flat) {
  std::set<std::string_view> ids;
  for (const auto& node : flat.nodes)
    if (!ids.insert(node.tree_id).second) return "Two nodes of the SDD tree have the id " + node.tree_id;
  for (const auto& edge : flat.edges)
    for (const std::string& end : {edge.from_tree_id, edge.to_tree_id})
      if (!ids.contains(end)) return "An edge of the SDD tree names the id " + end + ", which no node has";
  return std::nullopt;
}

std::string sdd_constitution_json(const std::vector<std::string>& constitution) {
  return utils::json::to_json(constitution);
}

}  // namespace zq::services::execution_plans
