/*
 * Reads plan trees from JSON and checks defaults, optional members and exact error texts. The
 * tests go from the smallest accepted document, through a nested one, to inputs that must be
 * refused. Expected errors include the path to the bad value, such as nodes[0].children[0], which
 * shows that the rules also hold inside nested nodes and edges.
 */
#include "executors/sdd/tree.h"

#include <gtest/gtest.h>

#include "utils/json/record.h"

namespace zq::executors::sdd {
namespace {

using utils::json::from_json;

// The other four members are optional keys and keep their empty defaults; the unknown key is
// skipped together with its array value.
TEST(SddTreeJson, ATitleAloneIsAnEmptyPlan) {
  auto tree = from_json<SddTreeJson>(R"({"title": "Ship it", "unknown": [1, 2]})");
  // Stops the test before the dereferences below, which need a value. The error is read only when
  // the assertion fails.
  ASSERT_TRUE(tree) << tree.error().to_string();
  EXPECT_EQ(tree->title, "Ship it");
  EXPECT_EQ(tree->description, "");
  EXPECT_TRUE(tree->constitution.empty());
  EXPECT_TRUE(tree->nodes.empty());
  EXPECT_TRUE(tree->edges.empty());
}

TEST(SddTreeJson, ReadsNestedNodesWithDefaultsAndNulls) {
  auto tree = from_json<SddTreeJson>(R"({
    "title": "T", "description": "D", "constitution": ["P1", "P2"],
    "nodes": [
      {"id": "g", "parent_id": null, "title": "Group", "description": null, "node_type": "group",
       "priority": 0, "sort_order": -3, "estimated_minutes": null, "sdd_phase": "plan",
       "children": [
         {"id": "t1", "title": "Task", "children": null},
         {"id": "t2", "parent_id": "elsewhere", "title": "Odd", "node_type": "no-such-type",
          "estimated_minutes": 9223372036854775807}
       ]}
    ],
    "edges": [{"from": "t1", "to": "t2"}, {"from": "t2", "to": "missing", "type": "related"}]
  })");
  ASSERT_TRUE(tree) << tree.error().to_string();
  EXPECT_EQ(tree->constitution, (std::vector<std::string>{"P1", "P2"}));
  ASSERT_EQ(tree->nodes.size(), 1u);
  const SddTreeNode& group = tree->nodes[0];
  EXPECT_EQ(group.node_type, "group");
  EXPECT_EQ(group.parent_id, std::nullopt);
  EXPECT_EQ(group.description, std::nullopt);
  EXPECT_EQ(group.priority, 0);
  // Negative orders are accepted; the number is not range-checked.
  EXPECT_EQ(group.sort_order, -3);
  EXPECT_EQ(group.sdd_phase, "plan");
  ASSERT_TRUE(group.children);
  ASSERT_EQ(group.children->size(), 2u);
  const SddTreeNode& t1 = (*group.children)[0];
  EXPECT_EQ(t1.node_type, "task");
  // A null list reads as absent, which is distinct from a present but empty list.
  EXPECT_EQ(t1.children, std::nullopt);
  const SddTreeNode& t2 = (*group.children)[1];
  EXPECT_EQ(t2.node_type, "no-such-type");
  // Kept as written, although the node is nested under "g": nesting and `parent_id` are not
  // reconciled.
  EXPECT_EQ(t2.parent_id, "elsewhere");
  // The largest 64-bit value must arrive exactly; a detour through a double would round it to
  // 9223372036854775808.
  EXPECT_EQ(t2.estimated_minutes, INT64_MAX);
  ASSERT_EQ(tree->edges.size(), 2u);
  // The first edge has no "type" key, so the default stands. The JSON key carries no trailing
  // underscore, unlike the member.
  EXPECT_EQ(tree->edges[0].type_, "blocks");
  EXPECT_EQ(tree->edges[1].type_, "related");
  EXPECT_EQ(tree->edges[1].to, "missing");
}

TEST(SddTreeJson, RefusesWhatTheReadingRulesRefuse) {
  // An optional key may be missing but not null: the tree's `description` and a node's `node_type`
  // are plain strings, so null is refused. Numbers are not converted either: "P0" and 1.5 both
  // fail as i64.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"nodes": []})", "missing field `title`"},
      {R"({"title": "T", "description": null})", "description: invalid type: null, expected a string"},
      {R"({"title": "T", "constitution": null})", "constitution: invalid type: null, expected a sequence"},
      {R"({"title": "T", "title": "U"})", "duplicate field `title`"},
      {R"({"title": "T", "nodes": [{"title": "no id"}]})", "nodes[0]: missing field `id`"},
      {R"({"title": "T", "nodes": [{"id": "a", "title": "A", "node_type": null}]})",
       "nodes[0].node_type: invalid type: null, expected a string"},
      {R"({"title": "T", "nodes": [{"id": "a", "title": "A", "priority": "P0"}]})",
       "nodes[0].priority: invalid type: string \"P0\", expected i64"},
      {R"({"title": "T", "nodes": [{"id": "a", "title": "A", "sort_order": 1.5}]})",
       "nodes[0].sort_order: invalid type: floating point `1.5`, expected i64"},
      {R"({"title": "T", "nodes": [{"id": "a", "title": "A", "children": [{"id": "b"}]}]})",
       "nodes[0].children[0]: missing field `title`"},
      {R"({"title": "T", "edges": [{"from": "a"}]})", "edges[0]: missing field `to`"},
      {R"({"title": "T", "edges": [{"from": "a", "to": "b", "type": null}]})",
       "edges[0].type: invalid type: null, expected a string"},
      {R"(["T"])", "invalid type: sequence, expected a map"},
  };
  for (auto [json, want] : cases) {
    auto tree = from_json<SddTreeJson>(json);
    ASSERT_FALSE(tree) << json;
    EXPECT_EQ(tree.error().to_string(), want) << json;
  }
}

}  // namespace
}  // namespace zq::executors::sdd
