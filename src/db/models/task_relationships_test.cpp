/*
 * These tests build chains of tasks and workspaces in a test database and check the family found
 * for an attempt. They cover a full chain, its two ends, rows that have gone missing and a query
 * that fails. The missing rows need foreign keys switched off, since the deletes must leave
 * dangling references behind.
 */
#include "db/models/task_relationships.h"

#include <gtest/gtest.h>

#include "db/models/model_test_support.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using utils::Uuid;

class TaskRelationshipsTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    project_ = project();
  }

  // Dereferences both the result and the optional, so the id must belong to a stored workspace.
  Workspace load(const Uuid& id) { return **Workspace::find_by_id(pool(), id); }

  Uuid project_;
};

TEST_F(TaskRelationshipsTest, ParentAttemptAndChildren) {
  const Uuid root_task = task(project_);
  const Uuid root_ws = workspace(root_task);
  // The chain is root task, root workspace, middle task, middle workspace, then two children. The
  // third argument is the workspace a task was created from.
  const Uuid middle_task = task(project_, "todo", root_ws);
  const Workspace middle_ws = load(workspace(middle_task));
  const Uuid child_a = task(project_, "todo", middle_ws.id);
  const Uuid child_b = task(project_, "todo", middle_ws.id);
  // Fixed times a day apart make child_b the newer one, so it must come first below.
  run("UPDATE tasks SET created_at = '2026-03-01 10:00:00.000' WHERE id = ?", child_a);
  run("UPDATE tasks SET created_at = '2026-03-02 10:00:00.000' WHERE id = ?", child_b);

  auto family = TaskRelationships::find_for_workspace(pool(), middle_ws);
  ASSERT_TRUE(family) << family.error().message();
  ASSERT_TRUE(family->parent_task);
  EXPECT_EQ(family->parent_task->id, root_task);
  EXPECT_EQ(family->current_workspace, middle_ws);
  ASSERT_EQ(family->children.size(), 2u);
  EXPECT_EQ(family->children[0].id, child_b);

  // The root has no parent; a leaf has no children.
  auto root = TaskRelationships::find_for_workspace(pool(), load(root_ws));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->parent_task, std::nullopt);
  const Workspace leaf = load(workspace(child_a));
  // Checks the JSON key order too: parent_task is written first, as an object when there is a
  // parent and as null when there is none.
  const std::string json = utils::json::to_json(*TaskRelationships::find_for_workspace(pool(), leaf));
  EXPECT_TRUE(json.starts_with(R"({"parent_task":{"id":")")) << json;
  const std::string lone =
      utils::json::to_json(*TaskRelationships::find_for_workspace(pool(), load(workspace(task(project_)))));
  EXPECT_TRUE(lone.starts_with(R"({"parent_task":null,"current_workspace":{)")) << lone;
  EXPECT_TRUE(lone.ends_with(R"(,"children":[]})")) << lone;
}

TEST_F(TaskRelationshipsTest, MissingRowsAndFailures) {
  const Uuid root_ws = workspace(task(project_));
  const Uuid middle_task = task(project_, "todo", root_ws);
  const Workspace middle_ws = load(workspace(middle_task));
  const Uuid child = task(project_, "todo", middle_ws.id);

  // A parent workspace that no longer exists leaves the parent empty.
  auto conn = pool().acquire();
  ASSERT_TRUE(conn);
  // SQLite keeps this setting per connection, so the deletes and lookups up to the end of the test
  // use this one connection rather than the pool.
  ASSERT_TRUE((*conn)->execute_script("PRAGMA foreign_keys = OFF"));
  ASSERT_TRUE(execute(*conn, "DELETE FROM workspaces WHERE id = ?", root_ws));
  // middle_ws was loaded before the delete, and its task still names the removed root workspace.
  // The children are found by the middle workspace's id, so they are unaffected.
  auto orphan = TaskRelationships::find_for_workspace(*conn, middle_ws);
  ASSERT_TRUE(orphan) << orphan.error().message();
  EXPECT_EQ(orphan->parent_task, std::nullopt);
  ASSERT_EQ(orphan->children.size(), 1u);
  EXPECT_EQ(orphan->children[0].id, child);

  // The workspace's own task missing is row-not-found.
  ASSERT_TRUE(execute(*conn, "DELETE FROM tasks WHERE id = ?", middle_task));
  auto no_task = TaskRelationships::find_for_workspace(*conn, middle_ws);
  ASSERT_FALSE(no_task);
  EXPECT_EQ(no_task.error().kind(), DbErrorKind::RowNotFound);
  // Turned back on so that later users of the connection have foreign keys enforced again.
  ASSERT_TRUE((*conn)->execute_script("PRAGMA foreign_keys = ON"));
}

TEST_F(TaskRelationshipsTest, AFailedParentLookupIsAnErrorNotAMissingParent) {
  const Uuid root_ws = workspace(task(project_));
  const Workspace middle_ws = load(workspace(task(project_, "todo", root_ws)));
  // With the table renamed, the parent workspace query itself fails. That must surface as a
  // database error, not as an empty parent_task.
  run("ALTER TABLE workspaces RENAME TO workspaces_gone");
  auto family = TaskRelationships::find_for_workspace(pool(), middle_ws);
  ASSERT_FALSE(family);
  EXPECT_EQ(family.error().kind(), DbErrorKind::Database);
}

}  // namespace
}  // namespace zq::db::models
