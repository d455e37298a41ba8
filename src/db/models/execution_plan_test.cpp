/*
 * Checks the plan queries against a migrated database: defaults, the table's own value checks,
 * merging updates, ordering, id matching and what a deletion takes along. The fixture creates
 * plans from the shared form and counts rows with raw SQL. Update bodies are mostly parsed from
 * JSON text, so the tests also cover how absent and null fields arrive. Rejected writes are
 * followed by a look at the table to show that nothing changed.
 */
#include "db/models/execution_plan.h"

#include <gtest/gtest.h>

#include "db/models/plan_edge.h"
#include "db/models/plan_node.h"
#include "db/query.h"
#include "db/models/plan_test_forms.h"
#include "tests/support/json_body.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using test::json_body;
using testing::edge_form;
using testing::node_form;
using testing::plan_form;

class ExecutionPlanTest : public test::MigratedDbTest {
 protected:
  // EXPECT lets the test go on after a failed create, so a blank plan is returned instead of
  // dereferencing an error.
  ExecutionPlan plan(const std::string& project = "p", const std::string& title = "t") {
    auto created = ExecutionPlan::create(pool(), plan_form(project, title));
    EXPECT_TRUE(created) << created.error().message();
    return created.value_or(ExecutionPlan{});
  }
  // Dereferences without a check, so the statement must be valid and yield one integer, as
  // count(*) does even on an empty table.
  std::int64_t count(std::string_view sql) { return *fetch_one<std::int64_t>(pool(), sql); }
};

// The project id names no row anywhere, and creation still has to succeed.
TEST_F(ExecutionPlanTest, CreateAppliesTheDefaultsForAProjectNobodyHas) {
  const ExecutionPlan p = plan("no-such-project");
  EXPECT_EQ(p.id.size(), 32u);
  EXPECT_EQ(p.id.find_first_not_of("0123456789abcdef"), std::string::npos) << p.id;
  EXPECT_EQ(p.description, "");
  EXPECT_EQ(p.phase, "specify");
  EXPECT_EQ(p.project_type, "coding");
  EXPECT_EQ(p.run_mode, "collaborative");
  EXPECT_EQ(p.constitution_json, "[]");
  EXPECT_EQ(p.trigger_type, "user");
  EXPECT_EQ(p.source_prompt, std::nullopt);
  EXPECT_EQ(p.trigger_ref, std::nullopt);
  EXPECT_EQ(p.mermaid_cache, std::nullopt);
  // One insert fills both timestamps, so a new plan starts with them equal.
  EXPECT_EQ(p.created_at, p.updated_at);
  EXPECT_EQ(p.created_at.size(), 23u) << p.created_at;  // "YYYY-MM-DD HH:MM:SS.SSS"
  const std::string json = utils::json::to_json(p);
  // Position 1 is right after the opening brace, so id must be the first field written. The next
  // check wants an absent prompt written as null, not left out.
  EXPECT_EQ(json.find(R"("id":)"), 1u) << json;
  EXPECT_NE(json.find(R"("source_prompt":null)"), std::string::npos) << json;
}

TEST_F(ExecutionPlanTest, ValuesOutsideTheirSetsFailOnTheTableAndStoreNothing) {
  // The unary plus turns each lambda into a plain function pointer; without it the four would have
  // different types and couldn't share one list. Each edit spoils a single field of an otherwise
  // valid form, so the violation can only come from that field.
  for (auto edit : {+[](CreateExecutionPlan& c) { c.phase = "finished"; },
                    +[](CreateExecutionPlan& c) { c.project_type = "art"; },
                    +[](CreateExecutionPlan& c) { c.run_mode = "solo"; },
                    +[](CreateExecutionPlan& c) { c.trigger_type = "webhook"; }}) {
    CreateExecutionPlan c = plan_form("p", "t");
    edit(c);
    auto created = ExecutionPlan::create(pool(), c);
    ASSERT_FALSE(created);
    EXPECT_TRUE(created.error().is_check_violation()) << created.error().message();
  }
  EXPECT_EQ(count("SELECT count(*) FROM execution_plans"), 0);
}

TEST_F(ExecutionPlanTest, UpdateKeepsAbsentAndNullFieldsAndRefusesAPhaseOutsideTheSeven) {
  CreateExecutionPlan c = plan_form("p", "t");
  c.source_prompt = "prompt";
  const ExecutionPlan p = *ExecutionPlan::create(pool(), c);
  // The outer dereference unwraps the expected, so this asserts an empty result for an unknown id,
  // not an error.
  EXPECT_EQ(*ExecutionPlan::update(pool(), "no-such-plan", {}), std::nullopt);

  auto kept = ExecutionPlan::update(pool(), p.id, json_body<UpdateExecutionPlan>(R"({"source_prompt":null})"));
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->source_prompt, "prompt");
  EXPECT_EQ((*kept)->title, "t");
  // Greater or equal, because create and update may fall in the same millisecond. Comparing as
  // text works since the format has a fixed width and runs from year to millisecond.
  EXPECT_GE((*kept)->updated_at, p.updated_at);

  auto cached = ExecutionPlan::update(pool(), p.id, json_body<UpdateExecutionPlan>(R"({"mermaid_cache":"X"})"));
  EXPECT_EQ((*cached)->mermaid_cache, "X");

  // A valid title travels with the invalid phase. Both are set by one statement, so its failure
  // must leave the title at "t", which the lookup at the end confirms.
  auto bad = ExecutionPlan::update(pool(), p.id, json_body<UpdateExecutionPlan>(R"({"phase":"done","title":"u"})"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is_check_violation());
  EXPECT_EQ((*ExecutionPlan::find_by_id(pool(), p.id))->title, "t");
}

// The three plans may share a millisecond, in which case only the rowid tie-break puts "c" before
// "b" before "a".
TEST_F(ExecutionPlanTest, ListsNewestFirstAndIdsMatchOnlyAsStored) {
  const ExecutionPlan a = plan("p", "a");
  plan("q", "b");
  const ExecutionPlan c = plan("p", "c");
  auto titles = [](const std::vector<ExecutionPlan>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.title);
    return out;
  };
  EXPECT_EQ(titles(*ExecutionPlan::find_all(pool())), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(titles(*ExecutionPlan::find_by_project(pool(), "p")), (std::vector<std::string>{"c", "a"}));
  EXPECT_TRUE(ExecutionPlan::find_by_project(pool(), "none")->empty());
  std::string upper = c.id;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(*ExecutionPlan::find_by_id(pool(), upper), std::nullopt);
  // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12. The same digits with hyphens are
  // different text, so the lookup must find nothing.
  const std::string hyphenated = a.id.substr(0, 8) + "-" + a.id.substr(8, 4) + "-" + a.id.substr(12, 4) + "-" +
                                 a.id.substr(16, 4) + "-" + a.id.substr(20);
  EXPECT_EQ(*ExecutionPlan::find_by_id(pool(), hyphenated), std::nullopt);
}

// Nodes and edges vanish with the plan, but a task dependency outlives it: the row stays and only
// its plan_id becomes null, so one such row is expected afterwards.
TEST_F(ExecutionPlanTest, DeleteTakesNodesAndEdgesAndClearsTaskDependencies) {
  const ExecutionPlan p = plan();
  const PlanNode a = *PlanNode::create(pool(), node_form(p.id, "a"));
  const PlanNode b = *PlanNode::create(pool(), node_form(p.id, "b"));
  ASSERT_TRUE(PlanEdge::create(pool(), edge_form(p.id, a.id, b.id)));
  ASSERT_TRUE(execute(pool(), "INSERT INTO task_dependencies (from_task_id, to_task_id, plan_id) VALUES ('x', 'y', ?)",
                      p.id));

  EXPECT_EQ(*ExecutionPlan::delete_(pool(), p.id), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM plan_nodes"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM plan_edges"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM task_dependencies WHERE plan_id IS NULL"), 1);
  // Deleting again isn't an error; it reports 0 rows.
  EXPECT_EQ(*ExecutionPlan::delete_(pool(), p.id), 0u);
}

}  // namespace
}  // namespace zq::db::models
