/*
 * Runs the directory, branch and registration queries of GitService against real repositories made
 * by git in a temporary directory. Each test gets a fresh repository with one commit, whose id is
 * kept as the reference point for branch positions. Linked worktrees and bare repositories are
 * made with git itself, so the service's answers are compared with git's own layout.
 */
#include <gtest/gtest.h>

#include "git/service/git_service.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

using Kind = GitServiceError::Kind;

class WorktreeSetup : public ::testing::Test {
 protected:
  WorktreeSetup() {
    repo.write("a.txt", "a");
    base = repo.commit_all("base");
  }
  // Declared before repo, whose path is built from it; members are constructed in this order and
  // destroyed in reverse.
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  std::string base;
  GitService svc;
};

TEST_F(WorktreeSetup, DirectoriesOfMainLinkedAndBareRepositories) {
  repo.git({"worktree", "add", "-q", "-b", "task", (tmp / "wt").string()});
  test::run_git(tmp.path(), {"init", "-q", "--bare", (tmp / "bare.git").string()});

  auto main = svc.get_repo_dirs(repo.path());
  ASSERT_TRUE(main);
  EXPECT_EQ(main->workdir, repo.path());
  EXPECT_EQ(main->common_dir, repo.path() / ".git");
  EXPECT_EQ(main->git_dir, repo.path() / ".git");
  auto linked = svc.get_repo_dirs(tmp / "wt");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->workdir, tmp / "wt");
  EXPECT_EQ(linked->common_dir, repo.path() / ".git");
  // Git names the entry after the last part of the worktree's path, here "wt", not after the
  // branch "task".
  EXPECT_EQ(linked->git_dir, repo.path() / ".git" / "worktrees" / "wt");
  auto bare = svc.get_repo_dirs(tmp / "bare.git");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->workdir);
  EXPECT_EQ(bare->common_dir, tmp / "bare.git");
  EXPECT_EQ(svc.get_repo_dirs(tmp / "missing").error().kind, Kind::Git);
}

TEST_F(WorktreeSetup, BranchesAreLookedUpLocallyAndCreatedAtTheBaseCommit) {
  // The origin is added before the second commit, so origin/main stays at base while main moves to
  // ahead. That lets the two bases below give different commits.
  repo.add_origin(tmp / "origin.git");
  repo.write("b.txt", "b");
  const std::string ahead = repo.commit_all("ahead");
  EXPECT_EQ(svc.local_branch_exists(repo.path(), "main"), true);
  EXPECT_EQ(svc.local_branch_exists(repo.path(), "origin/main"), false) << "remote-tracking only";

  ASSERT_TRUE(svc.create_branch_from(repo.path(), "from-head", "HEAD"));
  EXPECT_EQ(repo.rev_parse("from-head"), ahead);
  ASSERT_TRUE(svc.create_branch_from(repo.path(), "from-remote", "origin/main"));
  EXPECT_EQ(repo.rev_parse("from-remote"), base);

  auto missing = svc.create_branch_from(repo.path(), "x", "nope");
  ASSERT_FALSE(missing);
  // An unknown base fails while it is being resolved, before any branch is created.
  EXPECT_EQ(missing.error().to_string(), "Branch not found: nope");
  auto exists = svc.create_branch_from(repo.path(), "from-head", "main");
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().kind, Kind::Git) << "never forced over an existing branch";
  EXPECT_EQ(repo.rev_parse("from-head"), ahead);
}

TEST_F(WorktreeSetup, RegisteredWorktreesAreFoundByInternalName) {
  // Branch and directory have different names, so finding "wt" shows that the lookup goes by the
  // worktree's name.
  repo.git({"worktree", "add", "-q", "-b", "task", (tmp / "wt").string()});
  EXPECT_EQ(svc.is_worktree_registered(repo.path(), "wt"), true);
  EXPECT_EQ(svc.is_worktree_registered(repo.path(), "other"), false);
  EXPECT_EQ(svc.is_worktree_registered(tmp / "missing", "wt").error().kind, Kind::Git);
}

}  // namespace
}  // namespace zq::git
