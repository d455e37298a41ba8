/*
 * Drives merge_changes and the checkout sync through real worktrees, covering the in-memory route,
 * the route through another worktree, and the refusals. Every test starts with the source
 * repository on main and the task branch at the same commit in its own worktree, so a test has to
 * add commits itself to make the branches differ.
 */
#include <gtest/gtest.h>

#include "git/service/git_service.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

namespace fs = std::filesystem;
using Kind = GitServiceError::Kind;

// The user's checkout on main, and a task worktree on branch "task".
class ServiceSquashMerge : public ::testing::Test {
 protected:
  // The files play different parts in the first test: edit.txt is changed by the task, gone.txt
  // deleted, user.txt changed by both the task and the user, and keep.txt left alone.
  void SetUp() override {
    source.write("keep.txt", "keep\n");
    source.write("edit.txt", "base\n");
    source.write("gone.txt", "delete me\n");
    source.write("user.txt", "base\n");
    base_tip = source.commit_all("base");
    source.git({"branch", "task"});
    source.git({"worktree", "add", "-q", wt.string(), "task"});
  }
  // The returned id still ends in git's newline, which a caller has to strip before passing it on
  // as a commit id.
  std::string task_commit(const std::string& message) const {
    test::run_git(wt, {"add", "-A"});
    test::run_git(wt, {"commit", "-q", "-m", message});
    return test::run_git(wt, {"rev-parse", "HEAD"});
  }

  test::TempDir tmp;
  test::GitRepo source{tmp / "source"};
  fs::path wt = tmp / "wt";
  std::string base_tip;
  GitService svc;
};

TEST_F(ServiceSquashMerge, InMemoryMergeMovesBothBranchesAndSyncsTheUsersCheckout) {
  auto t = test::GitRepo::at(wt);
  t.write("edit.txt", "task\n");
  t.write("user.txt", "task\n");
  t.write("added.txt", "new\n");
  t.remove("gone.txt");
  task_commit("task work");
  source.write("user.txt", "the user's own edit\n");  // a real edit in the user's checkout

  auto id = svc.merge_changes(source.path(), wt, "task", "main", "Squash: task");
  ASSERT_TRUE(id) << id.error().to_string();
  EXPECT_EQ(source.rev_parse("main"), *id);
  EXPECT_EQ(source.rev_parse("task"), *id);
  EXPECT_EQ(source.rev_parse(*id + "^"), base_tip);
  // The line holds two 40-digit ids, a space and a newline: 40 + 1 + 40 + 1 = 82. A second parent
  // would make it 123.
  EXPECT_EQ(source.git({"rev-list", "--parents", "-n1", *id}).size(), 82u);  // one parent
  EXPECT_EQ(source.git({"log", "-1", "--format=%s", *id}), "Squash: task\n");

  // Phantom files follow the branch (the deleted one too); the user's edit stays.
  EXPECT_EQ(source.read("edit.txt"), "task\n");
  EXPECT_EQ(source.read("added.txt"), "new\n");
  EXPECT_FALSE(fs::exists(source.path() / "gone.txt"));
  EXPECT_EQ(source.read("user.txt"), "the user's own edit\n");
  // Its index still holds the old base version: the user sees the branch's change there too.
  EXPECT_EQ(source.git({"status", "--porcelain"}), "MM user.txt\n");
}

TEST_F(ServiceSquashMerge, BaseBranchAheadOfTheTaskIsRefused) {
  source.write("keep.txt", "moved\n");
  source.commit_all("main moves");
  auto r = svc.merge_changes(source.path(), wt, "task", "main", "msg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::BranchesDiverged);
  EXPECT_EQ(r.error().to_string(),
            "Branches diverged: Cannot merge: base branch 'main' is 1 commits ahead of task branch 'task'. The base "
            "branch has moved forward since the task was created.");
}

TEST_F(ServiceSquashMerge, BaseCheckedOutInAnotherWorktreeMergesThereWithItsChangesStashed) {
  auto t = test::GitRepo::at(wt);
  t.write("edit.txt", "task\n");
  task_commit("task work");
  // The user's checkout moves to another branch; main lives in a second worktree.
  source.git({"checkout", "-q", "-b", "elsewhere"});
  fs::path main_wt = tmp / "main-wt";
  // git refuses to check out one branch in two worktrees, so this works only because the source
  // repository has left main.
  source.git({"worktree", "add", "-q", main_wt.string(), "main"});
  auto m = test::GitRepo::at(main_wt);
  // An unstaged edit to a file that the task does not change, so it can be stashed and put back
  // without a conflict.
  m.write("keep.txt", "local change\n");

  auto id = svc.merge_changes(source.path(), wt, "task", "main", "Squash via CLI");
  ASSERT_TRUE(id) << id.error().to_string();
  EXPECT_EQ(source.rev_parse("main"), *id);
  EXPECT_EQ(source.rev_parse("task"), *id);
  EXPECT_EQ(m.read("edit.txt"), "task\n");
  EXPECT_EQ(m.read("keep.txt"), "local change\n");
  // An empty list shows that the stash was restored and dropped, not merely created.
  EXPECT_EQ(m.git({"stash", "list"}), "");

  // Staged changes there stop the merge before anything happens.
  t.write("edit.txt", "task 2\n");
  // The first merge left the task branch at main's tip, so this commit sits directly on top of it.
  // The divergence check passes and the staged change is what stops the merge.
  task_commit("more");
  m.git({"add", "keep.txt"});
  auto dirty = svc.merge_changes(source.path(), wt, "task", "main", "again");
  ASSERT_FALSE(dirty);
  EXPECT_EQ(dirty.error().to_string(), "main has uncommitted changes: staged changes present");
}

TEST_F(ServiceSquashMerge, SyncDoesNothingWhenTheBranchIsNotCheckedOutThere) {
  auto t = test::GitRepo::at(wt);
  t.write("edit.txt", "task\n");
  std::string id = task_commit("task work");
  id.pop_back();
  // "task" is checked out in the other worktree, so the sync returns before it compares or
  // restores a file here.
  svc.sync_source_worktree_after_ref_update(source.path(), "task", id);
  EXPECT_EQ(source.read("edit.txt"), "base\n");
  EXPECT_EQ(source.git({"status", "--porcelain"}), "");
}

}  // namespace
}  // namespace zq::git
