/*
 * Runs the queries for plan nodes and plan edges on a migrated database, checking the defaults,
 * the merge on update, and what the tables refuse or clean up themselves. The fixture makes one
 * plan before each test, and its helpers write and read through the pool under that plan. Nodes
 * must be inserted before the edges that name them, since both ends of an edge are foreign keys.
 * Constraint failures are told apart by the kind of DbError rather than by message text.
 */
#include "db/models/plan_node.h"

#include <gtest/gtest.h>

#include "db/models/execution_plan.h"
#include "db/models/plan_edge.h"
#include "db/query.h"
#include "db/transaction.h"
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

class PlanNodeTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, as the insert after it already uses the pool.
    test::MigratedDbTest::SetUp();
    plan_ = ExecutionPlan::create(pool(), plan_form("p", "t"))->id;
  }

  // A failed insert is reported but does not stop the test; the caller then gets an empty node
  // whose id is "". An absent `sort_order` is stored as 0.
  PlanNode node(const std::string& title, std::optional<std::int64_t> sort_order = std::nullopt,
                std::optional<std::string> parent = std::nullopt) {
    CreatePlanNode c = node_form(plan_, title);
    c.sort_order = sort_order;
    c.parent_id = std::move(parent);
    auto created = PlanNode::create(pool(), c);
    EXPECT_TRUE(created) << created.error().message();
    return created.value_or(PlanNode{});
  }
  // Hands back the result unopened, so a test can look at a refusal as well as at a stored edge.
  std::expected<PlanEdge, DbError> edge(const PlanNode& from, const PlanNode& to,
                                        std::optional<std::string> type = std::nullopt) {
    return PlanEdge::create(pool(), edge_form(plan_, from.id, to.id, std::move(type)));
  }
  // Keeps the order of the query, so a comparison checks order and content together.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    const auto nodes = PlanNode::find_by_plan(pool(), plan_);
    for (const auto& n : *nodes) out.push_back(n.title);
    return out;
  }

  std::string plan_;
};

TEST_F(PlanNodeTest, CreateWithATitleAppliesTheDefaultsAndWritesEveryKey) {
  const PlanNode n = node("a");
  EXPECT_EQ(n.id.size(), 32u);
  EXPECT_EQ(n.plan_id, plan_);
  EXPECT_EQ(n.description, "");
  EXPECT_EQ(n.node_type, "spec");
  EXPECT_EQ(n.status, "pending");
  EXPECT_EQ(n.created_in_phase, "specify");
  EXPECT_EQ(n.priority, 0);
  EXPECT_EQ(n.sort_order, 0);
  EXPECT_FALSE(n.needs_clarification);
  // The braced list needs elements of one type, so the optional texts are checked here and the
  // optional number separately below.
  for (const auto& column : {n.parent_id, n.assigned_assistant_id, n.assigned_skill_id, n.task_id,
                             n.clarification_note})
    EXPECT_EQ(column, std::nullopt);
  EXPECT_EQ(n.estimated_minutes, std::nullopt);
  const std::string json = utils::json::to_json(n);
  // An absent optional is written as null rather than left out of the object.
  EXPECT_NE(json.find(R"("parent_id":null)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("needs_clarification":false)"), std::string::npos) << json;
  // The defaulted comparison covers every field, timestamps included, so the row returned by the
  // insert must equal the row read back.
  EXPECT_EQ(*PlanNode::find_by_id(pool(), n.id), n);
}

TEST_F(PlanNodeTest, TheTablesRefuseWhatTheirChecksAndKeysDoNotAdmit) {
  const PlanNode a = node("a");
  // Takes the error test as a member pointer, so one helper serves nodes and edges. The assertion
  // leaves only the lambda, before `error()` is read on a success, and the test goes on with its
  // next case.
  const auto fails = [](const auto& r, bool (DbError::*kind)() const) {
    ASSERT_FALSE(r);
    EXPECT_TRUE((r.error().*kind)()) << r.error().message();
  };
  CreatePlanNode orphan = node_form(plan_, "o");
  orphan.parent_id = "no-such-node";
  fails(PlanNode::create(pool(), orphan), &DbError::is_foreign_key_violation);
  fails(PlanNode::create(pool(), node_form("no-such-plan", "o")),
        &DbError::is_foreign_key_violation);
  CreatePlanNode done = node_form(plan_, "d");
  // The stored word for a finished node is "completed"; "done" is outside the check.
  done.status = "done";
  fails(PlanNode::create(pool(), done), &DbError::is_check_violation);
  CreatePlanNode story = node_form(plan_, "s");
  story.node_type = "user_story";
  fails(PlanNode::create(pool(), story), &DbError::is_check_violation);
  // A self edge is allowed in itself, so only the type can cause this refusal.
  fails(edge(a, a, "implies"), &DbError::is_check_violation);
  fails(PlanEdge::create(pool(), edge_form(plan_, a.id, "no-such-node", std::nullopt)),
        &DbError::is_foreign_key_violation);
  // The phase has no check, so any text is stored.
  CreatePlanNode any_phase = node_form(plan_, "p");
  any_phase.created_in_phase = "whenever";
  EXPECT_TRUE(PlanNode::create(pool(), any_phase));
}

TEST_F(PlanNodeTest, NodesListBySortOrderThenCreationAndEdgesByCreation) {
  // b and c tie on 1 and fall back to creation order, while a with 2 goes last although it was
  // created first: b, c, a.
  const PlanNode a = node("a", 2);
  const PlanNode b = node("b", 1);
  const PlanNode c = node("c", 1);
  EXPECT_EQ(titles(), (std::vector<std::string>{"b", "c", "a"}));
  // The edge from c is stored first although a is the older node, so sorting by the age of the
  // source node would fail below.
  ASSERT_TRUE(edge(c, a));
  ASSERT_TRUE(edge(a, b));
  auto edges = *PlanEdge::find_by_plan(pool(), plan_);
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].from_node_id, c.id);
  EXPECT_EQ(edges[1].from_node_id, a.id);
}

TEST_F(PlanNodeTest, OnePairOnceWhateverTheTypeWhileTheReverseAndASelfEdgeAreStored) {
  const PlanNode a = node("a");
  const PlanNode b = node("b");
  auto first = edge(a, b);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dependency_type, "blocks");
  // The unique key covers the two ends without the type, so "related" collides with the stored
  // "blocks". Direction counts, which is why b to a is accepted afterwards.
  auto again = edge(a, b, "related");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is_unique_violation()) << again.error().message();
  EXPECT_TRUE(edge(b, a));
  EXPECT_TRUE(edge(a, a));
}

TEST_F(PlanNodeTest, UpdateKeepsAbsentAndNullFieldsAndFindsNothingAsNone) {
  const PlanNode root = node("root");
  const PlanNode child = node("child", std::nullopt, root.id);
  auto kept = PlanNode::update(pool(), child.id, json_body<UpdatePlanNode>(R"({"parent_id":null})"));
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->parent_id, root.id);

  auto flagged = PlanNode::update(pool(), child.id, json_body<UpdatePlanNode>(R"({"needs_clarification":true})"));
  EXPECT_TRUE((*flagged)->needs_clarification);
  // False is a present value and must overwrite the stored true; the merge goes by presence, not
  // by truth.
  auto changed = PlanNode::update(pool(), child.id,
                                  json_body<UpdatePlanNode>(R"({"needs_clarification":false,"estimated_minutes":30})"));
  EXPECT_FALSE((*changed)->needs_clarification);
  EXPECT_EQ((*changed)->estimated_minutes, 30);
  EXPECT_EQ((*changed)->title, "child");
  // Not strictly greater, because creation and update can fall in the same clock tick.
  EXPECT_GE((*changed)->updated_at, child.updated_at);

  auto bad = PlanNode::update(pool(), child.id, json_body<UpdatePlanNode>(R"({"status":"done"})"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is_check_violation());
  // A missing node is a success that holds none; the star opens only the outer result.
  EXPECT_EQ(*PlanNode::update(pool(), "no-such-node", {}), std::nullopt);
}

TEST_F(PlanNodeTest, DeletingANodeTakesItsEdgesAndMakesOnlyItsChildrenRoots) {
  // The tree is a over b over c, with d apart. Deleting b removes the edges d to b and b to d and
  // leaves a to d. Node c becomes a root and is not moved up to a.
  const PlanNode a = node("a");
  const PlanNode b = node("b", std::nullopt, a.id);
  const PlanNode c = node("c", std::nullopt, b.id);
  const PlanNode d = node("d");
  ASSERT_TRUE(edge(a, d));
  ASSERT_TRUE(edge(d, b));
  ASSERT_TRUE(edge(b, d));
  EXPECT_EQ(*PlanNode::delete_(pool(), b.id), 1u);
  EXPECT_EQ(*PlanNode::delete_(pool(), b.id), 0u);
  EXPECT_EQ((*PlanNode::find_by_id(pool(), c.id))->parent_id, std::nullopt);
  auto edges = *PlanEdge::find_by_plan(pool(), plan_);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].to_node_id, d.id);
  EXPECT_EQ(*PlanEdge::delete_(pool(), edges[0].id), 1u);
  EXPECT_EQ(*PlanEdge::delete_(pool(), edges[0].id), 0u);
}

TEST_F(PlanNodeTest, TheTransactionalInsertsReadTheRowByNameAndRollBackWithTheTransaction) {
  {
    // The inner block ends the transaction before the titles are read through the pool.
    auto tx = Transaction::begin(pool());
    ASSERT_TRUE(tx);
    CreatePlanNode c = node_form(plan_, "in tx");
    // Differs from the default 0, so the value read back must come from the body; negative
    // priorities are accepted.
    c.priority = -1;
    auto a = PlanNode::create_in_transaction(*tx, c);
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->priority, -1);
    EXPECT_EQ(a->node_type, "spec");
    // The node is not committed yet, but the edge's foreign keys find it because both inserts
    // share the transaction.
    auto e = PlanEdge::create_in_transaction(*tx, edge_form(plan_, a->id, a->id, std::nullopt));
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->dependency_type, "blocks");
  }  // dropped without commit
  EXPECT_TRUE(titles().empty());

  // A row without a column the reader names fails on that column.
  auto missing = fetch_one_with<PlanEdge>(pool(), &PlanEdge::from_row, "SELECT 'x' AS id");
  ASSERT_FALSE(missing);
  // The row does supply `id`, so the reader gets past it and `plan_id` is the first column it
  // misses.
  EXPECT_NE(missing.error().message().find("plan_id"), std::string::npos) << missing.error().message();
}

}  // namespace
}  // namespace zq::db::models
