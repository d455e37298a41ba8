/*
 * Runs the workspace_repos queries against the fixture's database and reads the rows back. Set-up
 * builds a project, a task, a workspace and two repositories but no links, so each database test
 * adds its own through create_many. The expectations cover which rows a query picks, their order,
 * and what a failed or unmatched write leaves behind.
 */
#include "db/models/workspace_repo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/models/model_test_support.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using utils::Uuid;

TEST(WorktreeStatusText, OnlyExactReferenceIsAReference) {
  EXPECT_EQ(worktree_status_from_text("reference"), WorktreeStatus::reference);
  // Covers a wrong case, an empty text and an unknown word, which all fall back to active.
  for (const char* text : {"active", "", "Reference", "linked"})
    EXPECT_EQ(worktree_status_from_text(text), WorktreeStatus::active) << text;
}

// GoogleTest builds a new fixture object and runs SetUp for each test, so the ids below are not
// shared between tests.
class WorkspaceRepoTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The order matters: the task needs the project's id and the workspace needs the task's.
    project_ = project();
    task_ = task(project_);
    workspace_ = workspace(task_, "/ws/1");
    repo_a_ = repo("/src/a", "alpha");
    // The capital B makes byte order differ from alphabetical order: "Beta" comes before "alpha".
    repo_b_ = repo("/src/b", "Beta");
  }
  Uuid project_, task_, workspace_, repo_a_, repo_b_;
};

TEST_F(WorkspaceRepoTest, CreateManyIsAllOrNothing) {
  auto none = WorkspaceRepo::create_many(pool(), workspace_, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // The first item leaves its status out and the second gives one, so both the default and an
  // explicit value are covered.
  auto created =
      WorkspaceRepo::create_many(pool(), workspace_, {{repo_a_, "main", std::nullopt}, {repo_b_, "dev", "reference"}});
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_EQ(created->size(), 2u);
  EXPECT_EQ((*created)[0].repo_id, repo_a_);
  EXPECT_EQ((*created)[0].worktree_status, "active");
  EXPECT_EQ((*created)[1].worktree_status, "reference");
  EXPECT_EQ((*created)[1].target_branch, "dev");
  // Compares whole records, so the row returned by the insert must equal a later read in its id
  // and timestamps as well.
  EXPECT_EQ(*WorkspaceRepo::find_by_workspace_and_repo_id(pool(), workspace_, repo_b_), (*created)[1]);
  EXPECT_EQ(*WorkspaceRepo::find_by_workspace_and_repo_id(pool(), workspace_, Uuid::new_v4()), std::nullopt);

  // A repository already linked fails the call and leaves no new row.
  const Uuid repo_c = repo("/src/c", "c");
  // The new repository comes first on purpose: its insert succeeds before repo_a_ hits the
  // existing link. A count still at 2 then proves that the first insert was undone.
  auto twice =
      WorkspaceRepo::create_many(pool(), workspace_, {{repo_c, "main", std::nullopt}, {repo_a_, "main", std::nullopt}});
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().is_unique_violation());
  EXPECT_EQ(WorkspaceRepo::find_by_workspace_id(pool(), workspace_)->size(), 2u);
}

TEST_F(WorkspaceRepoTest, RepositoryViewsByDisplayName) {
  const Uuid repo_c = repo("/src/c", "charlie");
  // Linked in the order alpha, Beta, charlie, which differs from the expected order, so insertion
  // order cannot pass for sorting.
  ASSERT_TRUE(WorkspaceRepo::create_many(
      pool(), workspace_,
      {{repo_a_, "main", std::nullopt}, {repo_b_, "dev", std::nullopt}, {repo_c, "main", "reference"}}));
  auto ids = [](const auto& repos) {
    std::vector<Uuid> out;
    for (const auto& r : repos) out.push_back(r.id);
    return out;
  };
  // Byte order: an upper-case initial sorts before every lower-case one.
  EXPECT_EQ(ids(*WorkspaceRepo::find_repos_for_workspace(pool(), workspace_)),
            (std::vector<Uuid>{repo_b_, repo_a_, repo_c}));
  // charlie is linked as a reference and therefore drops out.
  EXPECT_EQ(ids(*WorkspaceRepo::find_active_repos_for_workspace(pool(), workspace_)),
            (std::vector<Uuid>{repo_b_, repo_a_}));
  EXPECT_TRUE(WorkspaceRepo::find_repos_for_workspace(pool(), Uuid::new_v4())->empty());

  auto with_branch = WorkspaceRepo::find_repos_with_target_branch_for_workspace(pool(), workspace_);
  ASSERT_TRUE(with_branch) << with_branch.error().message();
  ASSERT_EQ(with_branch->size(), 3u);
  // Index 0 is Beta, linked with "dev"; index 2 is charlie, the reference.
  EXPECT_EQ((*with_branch)[0].target_branch, "dev");
  EXPECT_EQ((*with_branch)[2].worktree_status, "reference");
  EXPECT_EQ((*with_branch)[2].path, "/src/c");
  // ordered_json keeps the keys as written, whereas plain nlohmann::json would sort them and hide
  // a wrong order.
  auto doc = nlohmann::ordered_json::parse(utils::json::to_json((*with_branch)[0]));
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "name", "display_name", "setup_script", "cleanup_script",
                                            "archive_script", "copy_files", "parallel_setup_script",
                                            "dev_server_script", "default_target_branch", "default_working_dir",
                                            "created_at", "updated_at", "target_branch", "worktree_status"}));

  // A repository used by three workspaces of the task comes once.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(WorkspaceRepo::create_many(pool(), workspace(task_), {{repo_a_, "main", std::nullopt}}));
  EXPECT_EQ(ids(*WorkspaceRepo::find_unique_repos_for_task(pool(), task_)),
            (std::vector<Uuid>{repo_b_, repo_a_, repo_c}));
}

TEST_F(WorkspaceRepoTest, UpdatesAndCopyFiles) {
  ASSERT_TRUE(WorkspaceRepo::create_many(pool(), workspace_, {{repo_a_, "main", "reference"}}));
  run("UPDATE repos SET copy_files = '.env, config/local.json' WHERE id = ?", repo_a_);
  // The link is still a reference at this point, so this query must not filter by worktree status.
  EXPECT_EQ(*WorkspaceRepo::find_repos_with_copy_files(pool(), workspace_),
            (std::vector<RepoWithCopyFiles>{{repo_a_, "/src/a", "alpha", ".env, config/local.json"}}));

  ASSERT_TRUE(WorkspaceRepo::update_worktree_status(pool(), workspace_, repo_a_, WorktreeStatus::active));
  ASSERT_TRUE(WorkspaceRepo::update_target_branch(pool(), workspace_, repo_a_, "release"));
  // repo_b_ is not linked here: the update matches no row, still succeeds, and must leave
  // repo_a_'s branch alone.
  ASSERT_TRUE(WorkspaceRepo::update_target_branch(pool(), workspace_, repo_b_, "nobody"));
  // The first star unwraps the expected, the second the optional.
  auto row = **WorkspaceRepo::find_by_workspace_and_repo_id(pool(), workspace_, repo_a_);
  EXPECT_EQ(row.worktree_status, "active");
  EXPECT_EQ(row.target_branch, "release");
  // The table holds one row, so no WHERE is needed. 19 is the length of a date, a space and a time
  // in whole seconds: 10 + 1 + 8.
  EXPECT_EQ(one<std::string>("SELECT updated_at FROM workspace_repos").size(), 19u);
}

TEST_F(WorkspaceRepoTest, ChildWorkspacesFollowARenamedBranch) {
  // Only child_task names workspace_ as its parent; the unrelated task shares just the project.
  const Uuid child_task = task(project_, "todo", workspace_);
  const Uuid child_ws = workspace(child_task);
  const Uuid unrelated_ws = workspace(task(project_));
  // "zq/old-2" starts with the old name, so a prefix match instead of equality would wrongly
  // change it.
  ASSERT_TRUE(WorkspaceRepo::create_many(pool(), child_ws, {{repo_a_, "zq/old", {}}, {repo_b_, "zq/old-2", {}}}));
  ASSERT_TRUE(WorkspaceRepo::create_many(pool(), unrelated_ws, {{repo_a_, "zq/old", {}}}));

  EXPECT_EQ(WorkspaceRepo::update_target_branch_for_child_workspaces(pool(), workspace_, "zq/old", "zq/new"), 1);
  EXPECT_EQ((**WorkspaceRepo::find_by_workspace_and_repo_id(pool(), child_ws, repo_a_)).target_branch, "zq/new");
  EXPECT_EQ((**WorkspaceRepo::find_by_workspace_and_repo_id(pool(), child_ws, repo_b_)).target_branch, "zq/old-2");
  EXPECT_EQ((**WorkspaceRepo::find_by_workspace_and_repo_id(pool(), unrelated_ws, repo_a_)).target_branch, "zq/old");
  // No child row targets the old branch any more, so the repeated call finds nothing.
  EXPECT_EQ(WorkspaceRepo::update_target_branch_for_child_workspaces(pool(), workspace_, "zq/old", "zq/new"), 0);
}

TEST_F(WorkspaceRepoTest, ActiveContainerRefForRepo) {
  EXPECT_EQ(*WorkspaceRepo::find_active_container_ref_for_repo(pool(), repo_a_), std::nullopt);
  // Only the first two entries qualify, and by text "/ws/old" would win, since T sorts above a
  // space. The last three are dated a day later, so each would win if its own filter (archived,
  // reference or null directory) were missing.
  struct Candidate {
    const char* dir;
    const char* updated_at;
    bool archived;
    const char* status;
  } candidates[] = {
      {"/ws/old", "2026-03-01T10:00:00+00:00", false, "active"},
      {"/ws/newest-db-form", "2026-03-01 15:00:00.000", false, "active"},
      {"/ws/archived", "2026-03-02 10:00:00.000", true, "active"},
      {"/ws/reference", "2026-03-02 10:00:00.000", false, "reference"},
      {nullptr, "2026-03-02 10:00:00.000", false, "active"},
  };
  for (const auto& c : candidates) {
    const Uuid ws = workspace(task_, c.dir ? std::optional<std::string>(c.dir) : std::nullopt);
    run("UPDATE workspaces SET updated_at = ?, archived = ? WHERE id = ?", c.updated_at, c.archived, ws);
    ASSERT_TRUE(WorkspaceRepo::create_many(pool(), ws, {{repo_a_, "main", c.status}}));
  }
  EXPECT_EQ(*WorkspaceRepo::find_active_container_ref_for_repo(pool(), repo_a_), "/ws/newest-db-form");
}

}  // namespace
}  // namespace zq::db::models
