/*
 * Drives the working-tree queries and worktree commands of GitService on a real repository with
 * one committed file. Conflict states come from an actual failed cherry-pick and then from state
 * files written by hand into .git. The worktree test follows one worktree from creation through a
 * move to removal, each step relying on the one before.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "git/service/git_service.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

using Kind = GitServiceError::Kind;

class ServiceWorktreeState : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("a.txt", "a\n");
    repo.commit_all("init");
  }
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  GitService svc;
};

TEST_F(ServiceWorktreeState, UntrackedFilesKeepAWorktreeClean) {
  repo.write("new.txt", "n\n");
  EXPECT_TRUE(svc.is_worktree_clean(repo.path()).value());
  EXPECT_EQ(svc.get_worktree_change_counts(repo.path()).value(), (std::pair<std::size_t, std::size_t>{0, 1}));
  // a.txt is tracked, so editing it makes the tree dirty and raises the first count; new.txt still
  // accounts for the second.
  repo.write("a.txt", "edited\n");
  EXPECT_FALSE(svc.is_worktree_clean(repo.path()).value());
  EXPECT_EQ(svc.get_worktree_change_counts(repo.path()).value(), (std::pair<std::size_t, std::size_t>{1, 1}));
  auto status = svc.get_worktree_status(tmp / "nowhere");
  ASSERT_FALSE(status);
  // Finding the text at position 0 tests for a prefix. The error kind's own label comes before the
  // service's prefix.
  EXPECT_EQ(status.error().to_string().rfind("Invalid repository: git status failed: ", 0), 0u);
}

TEST_F(ServiceWorktreeState, ConflictOperationsInOrder) {
  EXPECT_EQ(svc.detect_conflict_op(repo.path()), std::nullopt);
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("a.txt", "side\n");
  repo.commit_all("side");
  repo.git({"checkout", "-q", "main"});
  repo.write("a.txt", "main\n");
  repo.commit_all("main");
  // Both branches changed the same line of a.txt, so the pick stops on a conflict and git's
  // nonzero exit makes the helper throw.
  EXPECT_ANY_THROW(repo.git({"cherry-pick", "side"}));
  EXPECT_EQ(svc.detect_conflict_op(repo.path()), ConflictOp::cherry_pick);
  EXPECT_EQ(svc.get_conflicted_files(repo.path()).value(), std::vector<std::string>{"a.txt"});
  // A rebase state beside other operations is reported first.
  std::filesystem::create_directories(repo.path() / ".git/rebase-merge");
  // The cherry-pick is still unfinished, so three states now exist together and only the order of
  // the checks selects rebase.
  std::ofstream(repo.path() / ".git/MERGE_HEAD") << repo.head() << "\n";
  EXPECT_EQ(svc.detect_conflict_op(repo.path()), ConflictOp::rebase);
  EXPECT_TRUE(svc.is_rebase_in_progress(repo.path()).value());
}

TEST_F(ServiceWorktreeState, WorktreeOperationsCarryTheCommandText) {
  repo.git({"branch", "task"});
  ASSERT_TRUE(svc.add_worktree(repo.path(), tmp / "wt", "task", false));
  EXPECT_TRUE(svc.is_worktree_clean(tmp / "wt").value());
  // Git refuses to check out "task" a second time while the first worktree holds it.
  auto again = svc.add_worktree(repo.path(), tmp / "wt2", "task", false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Kind::InvalidRepository);
  EXPECT_EQ(again.error().message.rfind("git command failed: ", 0), 0u);
  ASSERT_TRUE(svc.move_worktree(repo.path(), tmp / "wt", tmp / "wt3"));
  ASSERT_TRUE(svc.remove_worktree(repo.path(), tmp / "wt3", false));
  ASSERT_TRUE(svc.prune_worktrees(repo.path()));
  // Deleting comes last, since git keeps a branch that a worktree has checked out.
  ASSERT_TRUE(svc.delete_branch(repo.path(), "task"));
}

}  // namespace
}  // namespace zq::git
