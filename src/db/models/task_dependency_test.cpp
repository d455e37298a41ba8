/*
 * These tests run the dependency queries against a migrated database and check the JSON forms of
 * the edge and its create body. Most edges are created from JSON text, so the body's parsing and
 * the insert are exercised together. The constraint cases go by the kind of error the table
 * raises, and the ordering case rewrites created_at to make the order certain.
 */
#include "db/models/task_dependency.h"

#include <gtest/gtest.h>

#include "db/query.h"
#include "tests/support/json_body.h"
#include "tests/support/migrated_db.h"

namespace zq::db::models {
namespace {

using test::json_body;
using utils::json::from_json;
using utils::json::to_json;

class TaskDependencyTest : public test::MigratedDbTest {
 protected:
  // Parses the text as a request body first, so a test can tell an absent field from an explicit
  // null.
  std::expected<TaskDependency, DbError> create(const std::string& json) {
    return TaskDependency::create(pool(), json_body<CreateTaskDependency>(json));
  }
  // Returns the id the database made, for use as an edge's plan_id. The result is dereferenced
  // unchecked, so the insert must succeed.
  std::string plan() {
    return *fetch_one<std::string>(pool(),
                                   "INSERT INTO execution_plans (project_id, title) VALUES ('p', 'plan') RETURNING id");
  }
};

TEST_F(TaskDependencyTest, CreateDefaultsToBlocksAndReturnsTheStoredRow) {
  // The first body leaves dependency_type out and the second sends null; both must end up as
  // "blocks". The pairs differ because a second a to b edge would be refused.
  for (const char* json : {R"({"from_task_id":"a","to_task_id":"b"})",
                           R"({"from_task_id":"c","to_task_id":"d","dependency_type":null})"}) {
    auto edge = create(json);
    ASSERT_TRUE(edge) << edge.error().message();
    EXPECT_EQ(edge->dependency_type, "blocks");
    EXPECT_EQ(edge->plan_id, std::nullopt);
    EXPECT_EQ(edge->id.size(), 32u);
    EXPECT_EQ(edge->id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Ten characters of date, one space and twelve of time with milliseconds make 23, which puts
    // the space at index 10.
    ASSERT_EQ(edge->created_at.size(), 23u) << edge->created_at;
    EXPECT_EQ(edge->created_at[10], ' ');
  }
}

TEST_F(TaskDependencyTest, ConstraintsDecideWhichEdgesExist) {
  ASSERT_TRUE(create(R"({"from_task_id":"a","to_task_id":"b"})"));
  EXPECT_TRUE(create(R"({"from_task_id":"b","to_task_id":"a"})")) << "the reverse edge is another pair";
  EXPECT_TRUE(create(R"({"from_task_id":"a","to_task_id":"a"})")) << "nothing forbids a self edge";
  // The kind is not part of the uniqueness: "related" on a to b collides with the "blocks" edge
  // already there.
  auto same_pair = create(R"({"from_task_id":"a","to_task_id":"b","dependency_type":"related"})");
  ASSERT_FALSE(same_pair);
  EXPECT_TRUE(same_pair.error().is_unique_violation());
  auto bad_type = create(R"({"from_task_id":"x","to_task_id":"y","dependency_type":"depends"})");
  ASSERT_FALSE(bad_type);
  EXPECT_TRUE(bad_type.error().is_check_violation());
  // The task names x and y exist nowhere and are accepted; only the unknown plan is refused.
  auto no_plan = create(R"({"from_task_id":"x","to_task_id":"y","plan_id":"nope"})");
  ASSERT_FALSE(no_plan);
  EXPECT_TRUE(no_plan.error().is_foreign_key_violation());
}

TEST_F(TaskDependencyTest, ListsByTaskInBothDirectionsAndByPlanOldestFirst) {
  const std::string p = plan();
  const std::string body_a = R"({"from_task_id":"a","to_task_id":"b","plan_id":")" + p + "\"}";
  ASSERT_TRUE(create(body_a));
  ASSERT_TRUE(create(R"({"from_task_id":"c","to_task_id":"a","dependency_type":"requires"})"));
  ASSERT_TRUE(create(R"({"from_task_id":"a","to_task_id":"a"})"));
  // The times are set against the order of insertion, so sorting by insertion would fail. The edge
  // a to a needs both conditions in its update, since c to a also ends at "a".
  ASSERT_TRUE(execute(pool(), "UPDATE task_dependencies SET created_at = '2026-01-03 00:00:00.000' WHERE to_task_id = 'b'"));
  ASSERT_TRUE(execute(pool(), "UPDATE task_dependencies SET created_at = '2026-01-01 00:00:00.000' WHERE from_task_id = 'c'"));
  ASSERT_TRUE(execute(pool(), "UPDATE task_dependencies SET created_at = '2026-01-02 00:00:00.000' WHERE to_task_id = 'a' AND from_task_id = 'a'"));

  auto edges = TaskDependency::find_by_task(pool(), "a");
  ASSERT_TRUE(edges);
  std::vector<std::string> pairs;
  for (const auto& e : *edges) pairs.push_back(e.from_task_id + ">" + e.to_task_id);
  // By the times set above: c to a on the 1st, a to a on the 2nd, a to b on the 3rd. The self edge
  // appears once.
  EXPECT_EQ(pairs, (std::vector<std::string>{"c>a", "a>a", "a>b"}));
  EXPECT_EQ(TaskDependency::find_by_task(pool(), "A")->size(), 0u) << "ids compare exactly";
  EXPECT_EQ(TaskDependency::find_by_plan(pool(), p)->size(), 1u);

  // Deleting the plan keeps its edges without a plan.
  ASSERT_TRUE(execute(pool(), "DELETE FROM execution_plans WHERE id = ?", p));
  EXPECT_TRUE(TaskDependency::find_by_plan(pool(), p)->empty());
  // Only the edge a to b touches "b", so the first element is the one that had the plan.
  EXPECT_EQ(TaskDependency::find_by_task(pool(), "b")->at(0).plan_id, std::nullopt);

  const std::string id = edges->at(0).id;
  EXPECT_EQ(*TaskDependency::delete_(pool(), id), 1);
  // Deleting an id that is already gone is a success with a count of 0, not an error.
  EXPECT_EQ(*TaskDependency::delete_(pool(), id), 0);
}

TEST_F(TaskDependencyTest, DeletingATaskLeavesItsEdges) {
  const auto task = add_task(add_project());
  // "other" is never a task, and the edge is still found by it after every task is deleted.
  ASSERT_TRUE(TaskDependency::create(pool(), CreateTaskDependency{task.to_string(), "other", "related", std::nullopt}));
  ASSERT_TRUE(execute(pool(), "DELETE FROM tasks"));
  EXPECT_EQ(TaskDependency::find_by_task(pool(), "other")->size(), 1u);
}

TEST(TaskDependencyJson, WritesStoredTextsAndReadsTheBody) {
  const TaskDependency edge{"0123456789abcdef0123456789abcdef", "a", "b", "blocks", std::nullopt,
                            "2026-02-21 10:00:00.123"};
  EXPECT_EQ(to_json(edge),
            R"({"id":"0123456789abcdef0123456789abcdef","from_task_id":"a","to_task_id":"b",)"
            R"("dependency_type":"blocks","plan_id":null,"created_at":"2026-02-21 10:00:00.123"})");
  // A required field that is left out and a field given twice are both refused, each with a
  // message naming the field.
  EXPECT_EQ(from_json<CreateTaskDependency>(R"({"from_task_id":"a"})").error().message,
            "missing field `to_task_id`");
  EXPECT_EQ(from_json<CreateTaskDependency>(R"({"from_task_id":"a","to_task_id":"b","to_task_id":"c"})")
                .error()
                .message,
            "duplicate field `to_task_id`");
  // A body may also be an array, read by position in the order the fields are described, so the
  // third element is the kind.
  EXPECT_EQ(from_json<CreateTaskDependency>(R"(["a","b","requires",null])")->dependency_type, "requires");
}

}  // namespace
}  // namespace zq::db::models
