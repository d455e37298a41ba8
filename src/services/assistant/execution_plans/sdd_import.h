// An approved SDD tree as the forms of a new plan's nodes and edges: nodes in
// pre-order (each before its children, siblings in order), each with its tree
// id and its enclosing node's, and edges in the tree's order naming tree ids.
// Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/plan_edge.h"
#include "db/models/plan_node.h"
#include "executors/sdd/tree.h"

namespace zq::services::execution_plans {

struct FlatSddNode {
  std::string tree_id;
  std::optional<std::string> parent_tree_id;  // none at the top level
  db::models::CreatePlanNode form;            // `parent_id` is set when the parent's row exists
};

struct FlatSddEdge {
  std::string from_tree_id;
  std::string to_tree_id;
  db::models::CreatePlanEdge form;  // the node ids are set from the rows made for the tree ids
};

struct FlatSddTree {
  std::vector<FlatSddNode> nodes;
  std::vector<FlatSddEdge> edges;
};

// Walks with an explicit stack, so the depth of the tree costs no call stack.
FlatSddTree flatten_sdd_tree(const executors::sdd::SddTreeJson& tree, std::string_view plan_id);

// Why the tree's ids do not resolve (two nodes with one id, an edge naming an
// id no node has), naming the id; none when every id resolves.
std::optional<std::string> sdd_tree_id_error(const FlatSddTree& flat);

// The plan's principles as a compact JSON array of strings.
std::string sdd_constitution_json(const std::vector<std::string>& constitution);

}  // namespace zq::services::execution_plans
